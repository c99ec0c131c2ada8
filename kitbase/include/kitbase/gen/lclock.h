#pragma once
// The library's clocks. Everything that tells the time of day or measures how long something took
// reads one of these two, so a test can install a clock of its own and step it.
//
// Waits with a timeout (poll, condition variables) use the system's clock directly: they must
// end in real time whatever the installed clock says.

#include <sys/time.h>

#include <cstdint>

// Nanoseconds from the machine's start (counting time asleep); never goes back.
int64_t LClockMonotonicNs();
// The time of day: seconds and microseconds since 1970-01-01 00:00 UTC.
struct timeval LClockWallTime();

// A clock that answers in place of the system's while installed.
class LClockSource {
public:
    virtual ~LClockSource() = default;
    virtual int64_t MonotonicNs() = 0;
    virtual struct timeval WallTime() = 0;
};

// Makes clock the one the library reads (nullptr: the system's again); returns the one before.
// Each reading is safe from any thread.
LClockSource* LClockInstall(LClockSource* clock);
