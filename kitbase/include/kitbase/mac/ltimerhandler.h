#pragma once
// Timers by id: a class derives from LTimerHandlerBase (owner-drawn controls) or LTimerHandler
// (windows), arms an id with TimerSet and receives EvTimer(id) once per arming, on the main
// thread. Arming an armed id moves it; a periodic timer arms itself again from EvTimer. The owner
// calls TimerDestroy on the main thread before it goes.

#include <cstdint>
#include <list>
#include <memory>

#include "kitbase/gen/ltypes.h"
#include "kitbase/unix/llockobject.h"

namespace cf {
class Timer;
}

class LWindow;

class LTimerHandlerBase {
public:
    typedef int tid;

    LTimerHandlerBase();
    virtual ~LTimerHandlerBase();
    LTimerHandlerBase(const LTimerHandlerBase&) = delete;
    LTimerHandlerBase& operator=(const LTimerHandlerBase&) = delete;

    // Arms the id to fire once after delay ms. From any thread: off the main thread the arming
    // is handed to the main thread (the run loop's timers are touched there only).
    void TimerSet(tid id, utimems_t delay);
    // Removes every timer of this object; none fires afterwards. Main thread.
    void TimerDestroy();

    virtual void EvTimer(int id) = 0;

private:
    struct Entry {
        tid id;
        // Null once removed.
        std::unique_ptr<cf::Timer> timer;
        // Tells the firing timer's entry apart.
        uint64_t serial;
    };

    void TimerAction(uint64_t serial);

    // Guards the entries and the serial numbers between the threads that arm and kill timers and
    // the main thread that fires them; taken alone, never while a timer's action runs.
    LLockObject lock;
    // At most one entry per id; new ones at the head.
    std::list<Entry> timers GUARDED_BY(lock);
    uint64_t nextSerial GUARDED_BY(lock) = 1;
    // Gone with the object: an arming queued from another thread checks it on the main thread.
    std::shared_ptr<int> alive;
};

class LTimerHandler : public LTimerHandlerBase {
public:
    void TimerInit(LWindow& window);
    void TimerDestroy(LWindow& window);
    using LTimerHandlerBase::TimerDestroy;
};
