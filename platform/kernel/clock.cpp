#include "clock_p.h"

#include <time.h>

#include <mutex>
#include <set>

#include "platform/kernel/kernlib.h"
#include "platform/kernel/manualclock.h"

namespace kern {

namespace {

std::mutex gMutex;
std::condition_variable gSettled;
bool gManual = false;
uint64_t gManualNow = 0;
// Added to the system clock once a manual clock has gone, so the uptime never steps back.
int64_t gOffset = 0;
int gRunning = 0;
std::set<detail::ClockSlot*> gWaiting;
thread_local bool tKernelThread = false;

uint64_t SystemNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// With gMutex held.
uint64_t NowLocked()
{
    return gManual ? gManualNow : uint64_t(int64_t(SystemNs()) + gOffset);
}

// With gMutex held: lets every waiter whose deadline has come run again.
void ReleaseDue()
{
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
    std::lock_guard<std::mutex> lock(gMutex);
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
    std::unique_lock<std::mutex> lock(gMutex);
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
    for (;;) {
        if (slot.woken)
            break;
        if (gManual) {
            if (gManualNow >= deadline)
                break;
            slot.cv.wait(lock);
        } else {
            uint64_t now = NowLocked();
            if (now >= deadline)
                break;
            if (deadline == kNoDeadline)
                slot.cv.wait(lock);
            else
                slot.cv.wait_for(lock, std::chrono::nanoseconds(deadline - now));
        }
    }
    gWaiting.erase(&slot);
    slot.waiting = false;
    slot.woken = false;
    // A waiter released by a step or a wake was counted as running already.
    const bool wasCounted = slot.counted;
    slot.counted = false;
    if (counts) {
        if (!wasCounted)
            gRunning++;
    } else if (wasCounted && --gRunning == 0) {
        gSettled.notify_all();
    }
}

void ClockWake(ClockSlot& slot)
{
    std::lock_guard<std::mutex> lock(gMutex);
    slot.woken = true;
    if (slot.waiting && !slot.counted) {
        slot.counted = true;
        gRunning++;
    }
    slot.cv.notify_all();
}

void ThreadStarting()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gRunning++;
}

void ThreadStartFailed()
{
    ThreadEnded();
}

void ThreadEnded()
{
    std::lock_guard<std::mutex> lock(gMutex);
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
    std::lock_guard<std::mutex> lock(gMutex);
    gManualNow = NowLocked();
    gManual = true;
}

ManualClock::~ManualClock()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gOffset = int64_t(gManualNow) - int64_t(SystemNs());
    gManual = false;
    for (detail::ClockSlot* slot : gWaiting)
        slot->cv.notify_all();
}

void ManualClock::Settle()
{
    std::unique_lock<std::mutex> lock(gMutex);
    gSettled.wait(lock, [] { return gRunning <= 0; });
}

void ManualClock::AdvanceNs(uint64_t ns)
{
    std::unique_lock<std::mutex> lock(gMutex);
    gSettled.wait(lock, [] { return gRunning <= 0; });
    gManualNow += ns;
    ReleaseDue();
    gSettled.wait(lock, [] { return gRunning <= 0; });
}

uint64_t ManualClock::NowNs() const
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gManualNow;
}

} // namespace kern
