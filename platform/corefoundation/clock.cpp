/*
 * Reads two kernel clocks as whole nanoseconds; only the boot clock counts time spent suspended,
 * so their readings must not be mixed.
 */
#include "platform/corefoundation/clock.h"

#include <ctime>

namespace cf {

namespace {

uint64_t Read(clockid_t id)
{
    struct timespec now;
    clock_gettime(id, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

} // namespace

uint64_t MonotonicNanoseconds()
{
    return Read(CLOCK_MONOTONIC);
}

uint64_t BootNanoseconds()
{
    return Read(CLOCK_BOOTTIME);
}

} // namespace cf
