#pragma once
// The backend that serves a platform service for the whole process: the real one, made on first
// use, unless a test installed another. Safe from any thread.

#include <memory>

#include "kitbase/gen/lmutex.h"

namespace platform {

template <class T>
class BackendSlot {
public:
    using Maker = std::shared_ptr<T> (*)();
    // Constant-initialised, so static objects of any unit may use it.
    constexpr explicit BackendSlot(Maker makeReal) : make(makeReal) {}

    // The installed backend, or the real one made now.
    std::shared_ptr<T> Get()
    {
        LMutexLocker hold(mutex);
        if (!current)
            current = make();
        return current;
    }
    // Installs a backend (null: the real one again, made on next use); returns the one replaced.
    std::shared_ptr<T> Set(std::shared_ptr<T> backend)
    {
        LMutexLocker hold(mutex);
        std::shared_ptr<T> previous = std::move(current);
        current = std::move(backend);
        return previous;
    }

private:
    Maker make;
    // Guards the backend, which is made under it: a backend's own locks come after it.
    LMutex mutex;
    std::shared_ptr<T> current GUARDED_BY(mutex);
};

} // namespace platform
