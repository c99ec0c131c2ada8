/*
 * Checks the conversions between whole decibels and fixed-point linear values in both directions,
 * including rounding and the limits at both ends. The tables are indexed by level plus 128, so
 * -128 is entry 0. The last test covers levels held per channel.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kitbase/snd/ldb.h"
#include "support/tracecapture.h"

TEST(Decibels, AmplitudeAndPowerTables)
{
    const LdBTables& t = LdB<signed char>::GetTable();
    // 0 dB is 1 << 24, so 42 dB (factor about 125.9) still fits in 31 bits and 43 dB (about 141)
    // is held at 2147483647. -127 is forced to 0, where the formula would round to 7.
    struct Case {
        int db;
        int32_t amplitude;
    } cases[] = {{-48, 66791}, {-20, 1677722}, {-12, 4214246}, {0, 16777216}, {12, 66791300},
                 {42, 2112126356}, {43, 2147483647}, {-127, 0}, {-128, 0}, {126, 2147483647}, {127, 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(t.amplitude[c.db + 128], c.amplitude) << c.db << " dB";
    EXPECT_EQ(t.power[0 + 128], 16777216);
    EXPECT_EQ(t.power[-10 + 128], 1677722);
    EXPECT_LT(t.power[21 + 128], 2147483647);
    EXPECT_EQ(t.power[22 + 128], 2147483647);
    EXPECT_EQ(t.power[-127 + 128], 0);
    EXPECT_EQ(LdB<signed char>(-20).ToLinear(), 1677722);
}

TEST(Decibels, TablesAreBuiltOnceFromAnyThread)
{
    TraceCapture trace;
    std::vector<std::thread> threads;
    std::atomic<const LdBTables*> seen[4];
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&seen, i] { seen[i] = &LdB<signed char>::GetTable(); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(seen[i].load(), seen[0].load());
}

TEST(Decibels, LevelsFromLinearAndMeanSquare)
{
    // An amplitude of 1 lies near -144 dB and is raised to -127, the same answer as for 0 and
    // negative input.
    struct Linear {
        int32_t amplitude;
        int db;
    } linear[] = {{16777216, 0}, {0, -127}, {-5, -127}, {2147483647, 42}, {1677722, -20}, {1, -127}, {66791, -48}};
    for (const Linear& c : linear)
        EXPECT_EQ(LdB<signed char>::FromLinear(c.amplitude).Get(), c.db) << c.amplitude;

    struct Square {
        uint32_t meanSquare;
        int db;
    } squares[] = {{8388626, 0}, {0, -127}, {838863, -10}, {83886260, 10}, {0xFFFFFFFF, 27}, {1, -69}};
    for (const Square& c : squares)
        EXPECT_EQ(LdB<signed char>::FromMeanSquare(c.meanSquare).Get(), c.db) << c.meanSquare;
}

TEST(Decibels, MultiChannelLevels)
{
    LDBMC levels(2);
    levels[0] = LdB<signed char>(-6);
    levels[1] = LdB<signed char>(-12);
    EXPECT_EQ(levels.GetChannelDB(1).Get(), -12);
    EXPECT_EQ(levels.GetChannels(), 2);
    // The bad index is traced and the call returns, so the test can go on to look at the message.
    TraceCapture trace;
    (void)levels.GetChannelDB(2);
    EXPECT_TRUE(trace.Contains("chan < nChans"));
}
