/*
 * Counts references atomically, so that threads can share an object.
 */
#include "platform/corefoundation/object.h"

namespace cf {

const Object* Retain(const Object* object)
{
    if (object)
        object->count.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void Release(const Object* object)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (object && object->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete object;
}

long GetRetainCount(const Object* object)
{
    return object ? object->count.load(std::memory_order_relaxed) : 0;
}

} // namespace cf
