/*
 * Gives monotonic and wall time from an installed clock source, or from the system when there is
 * none; one atomic pointer is shared by all callers.
 */
#include "kitbase/gen/lclock.h"

#include <atomic>
#include <sys/time.h>

#include "platform/corefoundation/clock.h"

namespace {

std::atomic<LClockSource*> gInstalled{nullptr};

} // namespace

int64_t LClockMonotonicNs()
{
    if (LClockSource* clock = gInstalled.load(std::memory_order_acquire))
        return clock->MonotonicNs();
    return (int64_t)cf::BootNanoseconds();
}

struct timeval LClockWallTime()
{
    if (LClockSource* clock = gInstalled.load(std::memory_order_acquire))
        return clock->WallTime();
    struct timeval now;
    gettimeofday(&now, nullptr);
    return now;
}

// Null brings the system clock back. The previous source is returned, not deleted.
LClockSource* LClockInstall(LClockSource* clock)
{
    return gInstalled.exchange(clock, std::memory_order_acq_rel);
}
