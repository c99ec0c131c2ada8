#pragma once
// The counting shared by the source and sink handles.

#include <atomic>
#include <cstdint>

#include "kitbase/gen/ldebug.h"

// Counts a handle up; a count that would pass 65,535 is reported (the count is wider, so it
// never wraps and never deletes an object that handles still hold).
inline void LSoundHandleCountUp(std::atomic<uint32_t>& count, const char* condition)
{
    if (count.fetch_add(1, std::memory_order_relaxed) >= 65535)
        LDebug::LogAssert(condition, "the handle count passed 65,535", __FILE__, __LINE__);
}

// Counts a handle down and deletes the object with the last one.
template <class Base>
void LSoundHandleRelease(Base*& base, std::atomic<uint32_t> Base::*count)
{
    Base* object = base;
    base = nullptr;
    if (object && (object->*count).fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete object;
}
