#pragma once
// The default notification centre: observers of a name (and optionally of one sender object)
// are called, in the order they were added, on the posting thread before Post returns.

#include <cstdint>
#include <functional>
#include <string>

namespace cf {

class NotificationCenter {
public:
    using Observer = std::function<void(const std::string& name, const void* object)>;

    static NotificationCenter& Default();

    // object null: every sender. Returns the token that removes the observer.
    uint64_t AddObserver(const std::string& name, const void* object, Observer observer);
    void RemoveObserver(uint64_t token);
    // Every observation of notifications from that sender (not those of every sender).
    void RemoveObserversOfObject(const void* object);
    void Post(const std::string& name, const void* object);

private:
    NotificationCenter() = default;
};

} // namespace cf
