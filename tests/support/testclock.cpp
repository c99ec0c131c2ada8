/*
 * Keeps two atomic counters, wall microseconds and monotonic nanoseconds, which the setters change
 * and the library reads through the overrides.
 */
#include "support/testclock.h"

TestClock::TestClock()
{
    struct timeval now = LClockWallTime();
    wallUs = (int64_t)now.tv_sec * 1000000 + now.tv_usec;
    monotonicNs = LClockMonotonicNs();
    // Installed last, since the readings above must still come from the clock before.
    before = LClockInstall(this);
}

TestClock::TestClock(int64_t wallSeconds, int64_t monotonicMs)
    : wallUs(wallSeconds * 1000000), monotonicNs(monotonicMs * 1000000), before(LClockInstall(this))
{
}

TestClock::~TestClock()
{
    LClockInstall(before);
}

void TestClock::SetWall(int64_t seconds, int64_t microseconds)
{
    wallUs = seconds * 1000000 + microseconds;
}

void TestClock::SetMonotonicMs(int64_t ms)
{
    monotonicNs = ms * 1000000;
}

void TestClock::AdvanceMs(int64_t ms)
{
    wallUs += ms * 1000;
    monotonicNs += ms * 1000000;
}

int64_t TestClock::MonotonicNs()
{
    return monotonicNs;
}

struct timeval TestClock::WallTime()
{
    // One load, so seconds and microseconds belong to the same reading: 2500000 gives 2 and
    // 500000.
    int64_t us = wallUs;
    struct timeval tv;
    tv.tv_sec = (time_t)(us / 1000000);
    tv.tv_usec = (suseconds_t)(us % 1000000);
    return tv;
}
