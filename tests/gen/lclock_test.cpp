/*
 * Compares the monotonic and wall clock readings with the system's own calls, then with test
 * clocks that replace them while in scope. Test clocks nest: the innermost one answers, and when
 * it goes the one before is back, so the braces in a test decide where a reading comes from.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "support/testclock.h"

TEST(Clock, TheMonotonicClockCountsFromTheMachinesStart)
{
    // The reading is taken between two system readings, so it must lie between them however slowly
    // the test runs.
    struct timespec before;
    struct timespec after;
    clock_gettime(CLOCK_BOOTTIME, &before);
    int64_t ns = LClockMonotonicNs();
    clock_gettime(CLOCK_BOOTTIME, &after);
    EXPECT_LE((int64_t)before.tv_sec * 1000000000 + before.tv_nsec, ns);
    EXPECT_LE(ns, (int64_t)after.tv_sec * 1000000000 + after.tv_nsec);
    EXPECT_LE(ns, LClockMonotonicNs());
}

TEST(Clock, TheWallClockIsTheTimeOfDay)
{
    time_t before = time(nullptr);
    struct timeval now = LClockWallTime();
    time_t after = time(nullptr);
    EXPECT_LE(before, now.tv_sec);
    EXPECT_LE(now.tv_sec, after);
    EXPECT_GE(now.tv_usec, 0);
    EXPECT_LT(now.tv_usec, 1000000);
}

TEST(Clock, AnInstalledClockAnswersUntilItGoes)
{
    int64_t systemBefore = LClockMonotonicNs();
    {
        TestClock outer(1000, 5000);
        EXPECT_EQ(LClockMonotonicNs(), 5000 * 1000000LL);
        EXPECT_EQ(LClockWallTime().tv_sec, 1000);
        // One step moves both clocks: 5000 + 1500 = 6500 ms monotonic, and 1000 s + 1.5 s = 1001 s
        // and 500000 us.
        outer.AdvanceMs(1500);
        EXPECT_EQ(LClockMonotonicNs(), 6500 * 1000000LL);
        EXPECT_EQ(LClockWallTime().tv_sec, 1001);
        EXPECT_EQ(LClockWallTime().tv_usec, 500000);
        // The trace's millisecond clock is the wall clock's.
        EXPECT_EQ(LDebug::TickCount(), 1001500u);
        {
            TestClock inner(2000, 1);
            EXPECT_EQ(LClockWallTime().tv_sec, 2000);
        }
        // The one before is back, not the system's.
        EXPECT_EQ(LClockWallTime().tv_sec, 1001);
        outer.SetWall(10, 999999);
        outer.SetMonotonicMs(7);
        EXPECT_EQ(LClockWallTime().tv_usec, 999999);
        EXPECT_EQ(LClockMonotonicNs(), 7000000);
    }
    EXPECT_GE(LClockMonotonicNs(), systemBefore);
    // The outer clock last said 10 s, so a value this large comes from the system.
    EXPECT_GT(LClockWallTime().tv_sec, 1000000000);
}

TEST(Clock, ReadingsFromOtherThreadsSeeTheSteps)
{
    TestClock testClock(0, 0);
    std::thread stepper([&testClock] {
        for (int i = 0; i < 1000; i++)
            testClock.AdvanceMs(1);
    });
    int64_t last = 0;
    for (int i = 0; i < 1000; i++) {
        int64_t now = LClockMonotonicNs();
        // The stepper may run before, during or after this loop, so equal readings are fine and
        // going back is not.
        EXPECT_GE(now, last);
        last = now;
    }
    stepper.join();
    EXPECT_EQ(LClockMonotonicNs(), 1000 * 1000000LL);
}
