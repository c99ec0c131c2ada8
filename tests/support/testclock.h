#pragma once
// A clock the test steps: installed as the library's clock (lclock.h) while the object lives,
// the system's clock (or the one before) again afterwards. Readings are safe from any thread.

#include <atomic>
#include <cstdint>

#include "kitbase/gen/lclock.h"

class TestClock : public LClockSource {
public:
    // Starts where the clock read before it stands (the trace's time column goes on as it was).
    TestClock();
    // Starts at the given time of day and time since the machine's start.
    TestClock(int64_t wallSeconds, int64_t monotonicMs);
    ~TestClock() override;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    // Sets the time of day.
    void SetWall(int64_t seconds, int64_t microseconds = 0);
    // Sets the time since the machine's start.
    void SetMonotonicMs(int64_t ms);
    // Moves both clocks on by ms.
    void AdvanceMs(int64_t ms);

    int64_t MonotonicNs() override;
    struct timeval WallTime() override;

private:
    std::atomic<int64_t> wallUs;
    std::atomic<int64_t> monotonicNs;
    LClockSource* before;
};
