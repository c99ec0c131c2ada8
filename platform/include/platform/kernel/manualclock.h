#pragma once
// A kernel clock that moves only when the test steps it. While one lives, the uptime, IOSleep
// and the timers of the work loops follow it; a step returns when every kernel thread has handled
// what came due and waits again (or has ended), so the test sees the outcome of each step.
// Waits with a time-out in real time (semaphores) are not affected.

#include <cstdint>

namespace kern {

class ManualClock {
public:
    // Starts at the current uptime.
    ManualClock();
    // The system clock again, going on from where this one stood.
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void AdvanceNs(uint64_t ns);
    void AdvanceMs(uint64_t ms) { AdvanceNs(ms * 1000000); }
    // Returns when every kernel thread waits on the clock (or has ended).
    void Settle();
    uint64_t NowNs() const;
};

} // namespace kern
