#pragma once
// The system's clocks, read through one place so that the library never names a clock id.

#include <cstdint>

namespace cf {

// A clock that never steps back (nor with the wall clock) and stands still while the machine
// sleeps: for time-outs and intervals.
uint64_t MonotonicNanoseconds();
// Time since the machine started, sleep included.
uint64_t BootNanoseconds();

} // namespace cf
