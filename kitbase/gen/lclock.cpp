#include "kitbase/gen/lclock.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<LClockSource*> gInstalled{nullptr};

} // namespace

int64_t LClockMonotonicNs()
{
    if (LClockSource* clock = gInstalled.load(std::memory_order_acquire))
        return clock->MonotonicNs();
    struct timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    return (int64_t)boot.tv_sec * 1000000000 + boot.tv_nsec;
}

struct timeval LClockWallTime()
{
    if (LClockSource* clock = gInstalled.load(std::memory_order_acquire))
        return clock->WallTime();
    struct timeval now;
    gettimeofday(&now, nullptr);
    return now;
}

LClockSource* LClockInstall(LClockSource* clock)
{
    return gInstalled.exchange(clock, std::memory_order_acq_rel);
}
