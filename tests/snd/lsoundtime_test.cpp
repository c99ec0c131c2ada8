/*
 * Checks the conversion of times between milliseconds, text and frame counts. Text with
 * milliseconds is exact, while text with tenths is rounded, and the rounding can carry up into
 * minutes and hours.
 */
#include <gtest/gtest.h>

#include <string>

#include "kitbase/snd/lsoundtime.h"
#include "support/tracecapture.h"

TEST(SoundTime, Texts)
{
    // INT64_MIN has no positive counterpart in 64 bits, so negating it to drop the sign would
    // overflow. 3599960 ms rounds to 3600.0 s, which must read 1:00:00.0 and not 0:59:60.0.
    struct Case {
        int64_t ms;
        const char* text;
        const char* tenths;
    } cases[] = {
        {3723456, "1:02:03.456", "1:02:03.5"},
        {-1500, "-0:00:01.500", "-0:00:01.5"},
        {3599960, "0:59:59.960", "1:00:00.0"},
        {0, "0:00:00.000", "0:00:00.0"},
        {49, "0:00:00.049", "0:00:00.0"},
        {360000000000, "100000:00:00.000", "100000:00:00.0"},
        {INT64_MIN, "-2562047788015:12:55.808", "-2562047788015:12:55.8"},
    };
    for (const Case& c : cases) {
        char text[32], tenths[32];
        LSoundTime(c.ms)._GetText(text);
        LSoundTime(c.ms)._GetTextHMMSSF(tenths);
        EXPECT_STREQ(text, c.text) << c.ms;
        EXPECT_STREQ(tenths, c.tenths) << c.ms;
    }
}

TEST(SoundTime, FramesAndMilliseconds)
{
    LSoundTime t;
    t.SetSamples(44100, 44100);
    EXPECT_EQ(t.GetMilliseconds(), 1000);
    t.SetSamples(1, 3);
    EXPECT_EQ(t.GetMilliseconds(), 333);
    t.SetSamples(44100LL * 3600 * 24 * 365, 44100); // a year does not overflow
    EXPECT_EQ(t.GetMilliseconds(), 1000LL * 3600 * 24 * 365);
    EXPECT_EQ(LSoundTime(1500).GetSamples(44100), 66150);
    EXPECT_EQ(LSoundTime(1).GetSamples(44100), 44);
    EXPECT_EQ(LSoundTime::Zero().GetMilliseconds(), 0);

    TraceCapture trace;
    // The previous value was a whole year, so the zero shows that a bad rate resets the time.
    t.SetSamples(100, 0);
    EXPECT_EQ(t.GetMilliseconds(), 0);
    EXPECT_TRUE(trace.Contains("LSoundTime::SetSamples samplerate <= 0"));
}
