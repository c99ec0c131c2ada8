#pragma once
// Within platform/kernel: waiting on the kernel clock. Kernel threads (kernel_thread_start) are
// counted while they run; a thread waiting here does not count, so a ManualClock knows when
// every thread has handled a step.

#include <condition_variable>
#include <cstdint>

namespace kern::detail {

constexpr uint64_t kNoDeadline = UINT64_MAX;

// One waiter's place; a wake given before the wait begins is kept for it.
struct ClockSlot {
    std::condition_variable cv;
    uint64_t deadline = kNoDeadline;
    bool waiting = false;
    bool woken = false;
    bool counted = false; // counted as running again on its behalf before it woke
};

// Waits until the clock reaches deadline (kNoDeadline: no deadline) or a wake comes.
void ClockWait(ClockSlot& slot, uint64_t deadline);
void ClockWake(ClockSlot& slot);

// Kernel threads: counted from their start (by the starter) until their function returns.
void ThreadStarting();
void ThreadStartFailed();
void ThreadEnded();
void MarkKernelThread();

} // namespace kern::detail
