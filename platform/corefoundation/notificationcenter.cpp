/*
 * Keeps one list of observers for the whole process and calls them synchronously on the thread
 * that posts. Registration, removal and the matching step of a post share one mutex. Tokens count
 * up from 1, and observers run in the order they were added.
 */
#include "platform/corefoundation/notificationcenter.h"

#include <vector>

#include "kitbase/gen/lmutex.h"

namespace cf {

namespace {

struct Entry {
    uint64_t token;
    std::string name;
    const void* object;
    NotificationCenter::Observer observer;
};

// Guards the observers; taken alone, never while an observer runs.
LMutex gMutex;
std::vector<Entry> gEntries GUARDED_BY(gMutex);
uint64_t gNextToken GUARDED_BY(gMutex) = 1;

} // namespace

NotificationCenter& NotificationCenter::Default()
{
    static NotificationCenter center;
    return center;
}

uint64_t NotificationCenter::AddObserver(const std::string& name, const void* object, Observer observer)
{
    LMutexLocker hold(gMutex);
    uint64_t token = gNextToken++;
    gEntries.push_back(Entry{token, name, object, std::move(observer)});
    return token;
}

void NotificationCenter::RemoveObserver(uint64_t token)
{
    LMutexLocker hold(gMutex);
    for (auto it = gEntries.begin(); it != gEntries.end(); ++it)
        if (it->token == token) {
            gEntries.erase(it);
            return;
        }
}

void NotificationCenter::RemoveObserversOfObject(const void* object)
{
    // Null marks an entry that listens to every object, so going on would remove all of those.
    if (!object)
        return;
    LMutexLocker hold(gMutex);
    for (auto it = gEntries.begin(); it != gEntries.end();)
        it = it->object == object ? gEntries.erase(it) : it + 1;
}

void NotificationCenter::Post(const std::string& name, const void* object)
{
    // Observers run without the lock, so that they may add or remove observers.
    std::vector<Entry> matching;
    {
        LMutexLocker hold(gMutex);
        // An entry with an object is matched by pointer, so a post with a null object reaches only
        // entries without one.
        for (const Entry& entry : gEntries)
            if (entry.name == name && (!entry.object || entry.object == object))
                matching.push_back(entry);
    }
    // This runs over a snapshot: an observer removed meanwhile is still called, so what it uses
    // must outlive the removal.
    for (const Entry& entry : matching)
        entry.observer(name, object);
}

} // namespace cf
