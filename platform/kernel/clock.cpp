/*
 * Gives kernel threads their uptime and their sleeps, from the system's monotonic clock or from a
 * ManualClock that stands still until it is advanced. Sleeps and wakes meet in ClockWait and
 * ClockWake, which share one mutex and a count of the kernel threads that are running. When that
 * count falls to zero the threads have settled, and ManualClock uses this to return from a step
 * only after the threads it released have waited again or ended.
 */
#include "clock_p.h"

#include <time.h>

#include <set>

#include "kitbase/gen/lmutex.h"
#include "platform/kernel/kernlib.h"
#include "platform/kernel/manualclock.h"

namespace kern {

namespace {

// Guards the clock, the count of running kernel threads, the waiters and their slots; taken after
// a work loop's mutex (its wake), never while anything else is locked under it.
LMutex gMutex;
std::condition_variable gSettled;
bool gManual GUARDED_BY(gMutex) = false;
uint64_t gManualNow GUARDED_BY(gMutex) = 0;
// Added to the system clock once a manual clock has gone, so the uptime never steps back.
int64_t gOffset GUARDED_BY(gMutex) = 0;
int gRunning GUARDED_BY(gMutex) = 0;
std::set<detail::ClockSlot*> gWaiting GUARDED_BY(gMutex);
thread_local bool tKernelThread = false;

uint64_t SystemNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t NowLocked() REQUIRES(gMutex)
{
    return gManual ? gManualNow : uint64_t(int64_t(SystemNs()) + gOffset);
}

// Lets every waiter whose deadline has come run again.
void ReleaseDue() REQUIRES(gMutex)
{
    // The count goes up here, not when the thread wakes; otherwise AdvanceNs would still see zero
    // and return before the released thread had done anything.
    for (detail::ClockSlot* slot : gWaiting)
        if (!slot->counted && slot->deadline <= gManualNow) {
            slot->counted = true;
            gRunning++;
            slot->cv.notify_all();
        }
}

} // namespace

uint64_t UptimeNanoseconds()
{
    LMutexLocker lock(gMutex);
    return NowLocked();
}

void IOSleep(unsigned ms)
{
    detail::ClockSlot slot;
    detail::ClockWait(slot, UptimeNanoseconds() + uint64_t(ms) * 1000000);
}

IOWakeableSleep::IOWakeableSleep() : slot(new detail::ClockSlot) {}

IOWakeableSleep::~IOWakeableSleep()
{
    delete slot;
}

void IOWakeableSleep::Sleep(unsigned ms)
{
    detail::ClockWait(*slot, UptimeNanoseconds() + uint64_t(ms) * 1000000);
}

void IOWakeableSleep::Wake()
{
    detail::ClockWake(*slot);
}

namespace detail {

void ClockWait(ClockSlot& slot, uint64_t deadline)
{
    LMutexLocker lock(gMutex);
    // A wake that came before the wait is used up here, with the running count untouched.
    if (slot.woken) {
        slot.woken = false;
        return;
    }
    slot.deadline = deadline;
    slot.waiting = true;
    slot.counted = false;
    gWaiting.insert(&slot);
    const bool counts = tKernelThread;
    if (counts && --gRunning == 0)
        gSettled.notify_all();
    // The state is looked at again after each return, which covers spurious wakeups and a manual
    // clock that comes or goes during the wait.
    for (;;) {
        if (slot.woken)
            break;
        if (gManual) {
            if (gManualNow >= deadline)
                break;
            slot.cv.wait(lock.ForWait());
        } else {
            uint64_t now = NowLocked();
            if (now >= deadline)
                break;
            if (deadline == kNoDeadline)
                slot.cv.wait(lock.ForWait());
            else
                slot.cv.wait_for(lock.ForWait(), std::chrono::nanoseconds(deadline - now));
        }
    }
    gWaiting.erase(&slot);
    slot.waiting = false;
    slot.woken = false;
    // A waiter released by a step or a wake was counted as running already.
    const bool wasCounted = slot.counted;
    slot.counted = false;
    if (counts) {
        // With one thread running, waiting takes the count from 1 to 0; a release has put it back
        // to 1 already, a plain timeout has not.
        if (!wasCounted)
            gRunning++;
    } else if (wasCounted && --gRunning == 0) {
        gSettled.notify_all();
    }
}

void ClockWake(ClockSlot& slot)
{
    LMutexLocker lock(gMutex);
    slot.woken = true;
    // Two wakes before the thread gets going add only one to the count.
    if (slot.waiting && !slot.counted) {
        slot.counted = true;
        gRunning++;
    }
    slot.cv.notify_all();
}

void ThreadStarting()
{
    LMutexLocker lock(gMutex);
    gRunning++;
}

void ThreadStartFailed()
{
    ThreadEnded();
}

void ThreadEnded()
{
    LMutexLocker lock(gMutex);
    if (--gRunning == 0)
        gSettled.notify_all();
}

void MarkKernelThread()
{
    tKernelThread = true;
}

} // namespace detail

ManualClock::ManualClock()
{
    LMutexLocker lock(gMutex);
    gManualNow = NowLocked();
    gManual = true;
}

ManualClock::~ManualClock()
{
    LMutexLocker lock(gMutex);
    // If the manual clock ends at 9 s while the system's reads 4 s, the offset is 5 s and the
    // uptime goes on from 9 s.
    gOffset = int64_t(gManualNow) - int64_t(SystemNs());
    gManual = false;
    for (detail::ClockSlot* slot : gWaiting)
        slot->cv.notify_all();
}

void ManualClock::Settle()
{
    LMutexLocker lock(gMutex);
    gSettled.wait(lock.ForWait(), []() REQUIRES(gMutex) { return gRunning <= 0; });
}

void ManualClock::AdvanceNs(uint64_t ns)
{
    LMutexLocker lock(gMutex);
    // Threads must first reach their waits, so that deadlines counted from the present time are
    // set before the clock moves.
    gSettled.wait(lock.ForWait(), []() REQUIRES(gMutex) { return gRunning <= 0; });
    gManualNow += ns;
    ReleaseDue();
    gSettled.wait(lock.ForWait(), []() REQUIRES(gMutex) { return gRunning <= 0; });
}

uint64_t ManualClock::NowNs() const
{
    LMutexLocker lock(gMutex);
    return gManualNow;
}

} // namespace kern
