#pragma once
// The one way tests replace a hook or a global: set for the life of a scope, restored by the
// destructor, so a failed ASSERT that leaves the test early still puts the original back.
//   ScopedOverride pause(gpfnLFileLockPause, [](unsigned) {});

#include <type_traits>
#include <utility>

template <class T>
class ScopedOverride {
public:
    ScopedOverride(T& place, std::type_identity_t<T> value) : target(place), saved(std::move(place))
    {
        target = std::move(value);
    }
    ~ScopedOverride() { target = std::move(saved); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

    // The value the scope replaced.
    const T& Saved() const { return saved; }

private:
    T& target;
    T saved;
};
