#include "kitbase/mac/ltimerhandler.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/corefoundation/runloop.h"

LTimerHandlerBase::LTimerHandlerBase() : alive(std::make_shared<int>(0))
{
    LTRACEPF("%p", (void*)this);
}

LTimerHandlerBase::~LTimerHandlerBase()
{
    if (!timers.empty()) {
        LDEBUGPF("TimerDestroy was not called");
        TimerDestroy();
    }
    alive.reset();
}

void LTimerHandlerBase::TimerSet(tid id, utimems_t delay)
{
    if (id < 0) {
        LDEBUGPF("timerID is less than 0");
        return;
    }
    if (!LIsMainThread()) {
        // The run loop's timers are armed on the main thread only; the arming goes there, and is
        // dropped when this object is gone by then (both go on the main thread, so the check
        // there cannot race the destruction).
        std::weak_ptr<int> watch = alive;
        cf::RunLoop::Post([this, watch, id, delay] {
            if (watch.lock())
                TimerSet(id, delay);
        });
        return;
    }
    LLockObjectScope hold(lock);
    Entry* entry = nullptr;
    for (Entry& candidate : timers)
        if (candidate.id == id) {
            entry = &candidate;
            break;
        }
    if (entry && entry->timer) {
        // Moved, not doubled: the idle or armed timer of the id fires once, delay from now.
        entry->timer->Start(delay);
        return;
    }
    if (!entry) {
        timers.push_front(Entry{id, nullptr, 0});
        entry = &timers.front();
    }
    uint64_t serial = nextSerial++;
    entry->serial = serial;
    entry->timer = std::make_unique<cf::Timer>([this, serial] { TimerAction(serial); });
    if (!entry->timer->Start(delay))
        LDEBUGPF("The timer could not be armed");
}

void LTimerHandlerBase::TimerAction(uint64_t serial)
{
    LASSERTFUNC(LIsMainThread());
    tid id = -1;
    lock.Lock();
    for (const Entry& entry : timers)
        if (entry.timer && entry.serial == serial) {
            id = entry.id;
            break;
        }
    lock.UnLock();
    // Not under the lock: EvTimer may arm again or destroy every timer.
    if (id >= 0)
        EvTimer(id);
}

void LTimerHandlerBase::TimerDestroy()
{
    LTRACEPF("%p", (void*)this);
    LASSERTFUNC(LIsMainThread());
    std::list<Entry> gone;
    lock.Lock();
    gone.swap(timers);
    lock.UnLock();
    // Removed outside the lock; a timer removed from inside its own firing is safe (cf::Timer).
    for (Entry& entry : gone)
        entry.timer.reset();
}

void LTimerHandler::TimerInit(LWindow& window)
{
    (void)window;
    LTRACEPF("%s", "");
}

void LTimerHandler::TimerDestroy(LWindow& window)
{
    (void)window;
    LTRACEPF("%s", "");
    LTimerHandlerBase::TimerDestroy();
}
