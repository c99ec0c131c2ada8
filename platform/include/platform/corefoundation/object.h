#pragma once
// Counted objects of the foundation: strings, URLs, bundles and dictionaries. A Create or Copy
// call hands the caller one count; a Get call lends an object that the caller retains before
// keeping it. The last Release deletes the object. Counts may change on any thread.

#include <atomic>

namespace cf {

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

protected:
    Object() = default;
    virtual ~Object() = default;

private:
    friend const Object* Retain(const Object* object);
    friend void Release(const Object* object);
    friend long GetRetainCount(const Object* object);
    mutable std::atomic<long> count{1};
};

// Null is passed through and does nothing.
const Object* Retain(const Object* object);
void Release(const Object* object);
// 0 for null.
long GetRetainCount(const Object* object);

} // namespace cf
