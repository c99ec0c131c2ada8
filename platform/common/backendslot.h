#pragma once
// The backend that serves a platform service for the whole process: the real one, made on first
// use, unless a test installed another. Safe from any thread.

#include <memory>
#include <mutex>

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
        std::lock_guard<std::mutex> hold(mutex);
        if (!current)
            current = make();
        return current;
    }
    // Installs a backend (null: the real one again, made on next use); returns the one replaced.
    std::shared_ptr<T> Set(std::shared_ptr<T> backend)
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::shared_ptr<T> previous = std::move(current);
        current = std::move(backend);
        return previous;
    }

private:
    Maker make;
    std::mutex mutex;
    std::shared_ptr<T> current;
};

} // namespace platform
