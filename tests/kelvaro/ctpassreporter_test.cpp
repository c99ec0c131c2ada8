// What the engine's passes tell the window: only what changes what the window shows, at most
// once in each CTPassReporter::kIntervalNs of the clock, the loudest levels since the last
// message, and the exact time before the stream stops. The passes' times are given, so every
// case is exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctengine.h"
#include "ctpassreporter.h"

namespace {

constexpr int kNone = 1000;

// One pass: when it ended, the level it measured on both stream channels (kNone: it measured
// nothing), the recording's time when it wrote (-1: it wrote nothing), whether the stream stops
// after it (last), whether the window put its meters and time back before it (forget); and the
// message expected (posted; its stream level, kNone for none; its time).
struct Step {
    int atMs;
    int level;
    long elapsedMs;
    bool last;
    bool forget;
    bool posted;
    int toldLevel;
    long toldElapsedMs;
};

struct ReporterCase {
    const char* name;
    std::vector<Step> steps;
};

LDBMC Levels(int db, chancount_t channels)
{
    LDBMC levels(channels);
    for (chancount_t c = 0; c < channels; c++)
        levels[c] = LdB<signed char>((signed char)db);
    return levels;
}

class PassReporterTest : public testing::TestWithParam<ReporterCase> {};

TEST_P(PassReporterTest, TellsTheWindowWhatChangedAtMostEveryInterval)
{
    CTPassReporter reporter;
    reporter.Forget();
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); i++) {
        const Step& s = steps[i];
        if (s.forget)
            reporter.Forget();
        if (s.level != kNone)
            reporter.AddLevels(Levels(s.level, 2), Levels(-127, 1));
        if (s.elapsedMs >= 0)
            reporter.AddElapsed(s.elapsedMs);
        CTEnginePassReport report;
        const bool posted = reporter.Take(int64_t(s.atMs) * 1000000, s.last, report);
        ASSERT_EQ(posted, s.posted) << "pass " << i;
        if (!posted)
            continue;
        if (s.toldLevel == kNone) {
            EXPECT_EQ(report.streamLevels, 0) << "pass " << i;
            EXPECT_EQ(report.micLevels, 0) << "pass " << i;
        } else {
            LDBMC stream, mic;
            CTEngineUnpackLevels(report.streamLevels, stream);
            CTEngineUnpackLevels(report.micLevels, mic);
            ASSERT_EQ(stream.GetChannels(), 2) << "pass " << i;
            EXPECT_EQ(stream[0].Get(), s.toldLevel) << "pass " << i;
            EXPECT_EQ(stream[1].Get(), s.toldLevel) << "pass " << i;
            ASSERT_EQ(mic.GetChannels(), 1) << "pass " << i;
            EXPECT_EQ(mic[0].Get(), -127) << "pass " << i;
        }
        EXPECT_EQ(report.elapsedMs, s.toldElapsedMs) << "pass " << i;
    }
}

// Passes 20 ms apart unless said; one message at most in each 50 ms of the clock (0-49, 50-99...).
INSTANTIATE_TEST_SUITE_P(
    Passes, PassReporterTest,
    testing::Values(
        ReporterCase{"NothingMeasuredOrWrittenTellsNothing",
                     {{0, kNone, -1, false, false, false, 0, -1}, {20, kNone, -1, true, false, false, 0, -1}}},
        ReporterCase{"TheFirstLevelsGoAtOnceThenOnlyChanges",
                     {{0, -6, -1, false, false, true, -6, -1},
                      {20, -6, -1, false, false, false, 0, -1},
                      {40, -6, -1, false, false, false, 0, -1},
                      {60, -6, -1, false, false, false, 0, -1},
                      {80, -9, -1, false, false, true, -9, -1}}},
        ReporterCase{"AChangeTooSoonWaitsAndBringsTheLoudestSince",
                     {{0, -20, -1, false, false, true, -20, -1},
                      {20, -3, -1, false, false, false, 0, -1},
                      {40, -30, -1, false, false, false, 0, -1},
                      {60, -30, -1, false, false, true, -3, -1},
                      // The loudest start again after each message.
                      {80, -30, -1, false, false, false, 0, -1},
                      {120, -30, -1, false, false, true, -30, -1}}},
        ReporterCase{"TheTimeGoesWhenItsTenthChanges",
                     // 0:00:00.0 up to 49 ms, .1 from 50 ms, .2 from 150 ms.
                     {{0, -6, 20, false, false, true, -6, 20},
                      {20, -6, 40, false, false, false, 0, -1},
                      {40, -6, 60, false, false, false, 0, -1},
                      {60, -6, 80, false, false, true, -6, 80},
                      {80, -6, 100, false, false, false, 0, -1},
                      {100, -6, 120, false, false, false, 0, -1},
                      {120, -6, 140, false, false, false, 0, -1},
                      {140, -6, 160, false, false, true, -6, 160}}},
        ReporterCase{"TheLastMessageTellsTheTimeToTheMillisecond",
                     {{0, -6, 20, false, false, true, -6, 20},
                      {20, -6, 40, false, false, false, 0, -1},
                      // The stream stops: what the window would show is the same, the time is not.
                      {25, kNone, -1, true, false, true, kNone, 40},
                      // Nothing new: nothing more.
                      {30, kNone, -1, true, false, false, 0, -1}}},
        ReporterCase{"TheLastMessageDoesNotWaitForTheInterval",
                     {{0, -6, 20, false, false, true, -6, 20},
                      {10, -12, 30, true, false, true, -12, 30}}},
        ReporterCase{"WhatTheWindowPutBackIsToldAgainAtOnce",
                     {{0, -6, 20, false, false, true, -6, 20},
                      {20, -6, -1, false, true, true, -6, -1},
                      {40, -6, -1, false, false, false, 0, -1}}},
        ReporterCase{"TheTimeOfANewRecordingGoesAtOnceItsTenthDiffering",
                     {{0, -6, 5000, false, false, true, -6, 5000},
                      {60, -6, 20, false, false, true, -6, 20}}}),
    [](const testing::TestParamInfo<ReporterCase>& info) { return std::string(info.param.name); });

// An hour's steady tone (the same levels every pass) told at ten messages a second, the time's
// tenths; music whose levels change every pass at twenty, the interval's. Passes every 20 ms.
TEST(PassReporterRateTest, ASteadyToneIsToldTenTimesASecondAndChangingLevelsTwenty)
{
    struct RateCase {
        bool changing;
        int perSecond;
    };
    for (const RateCase& c : {RateCase{false, 10}, RateCase{true, 20}}) {
        CTPassReporter reporter;
        reporter.Forget();
        const int kSeconds = 3600;
        int messages = 0;
        long lastTold = -1;
        for (int pass = 1; pass <= kSeconds * 50; pass++) {
            // Changing: rising through 50 dB again and again, so each pass is the loudest yet.
            reporter.AddLevels(Levels(c.changing ? -60 + pass % 50 : -6, 2), Levels(-127, 1));
            reporter.AddElapsed(long(pass) * 20);
            CTEnginePassReport report;
            if (reporter.Take(int64_t(pass) * 20 * 1000000, pass == kSeconds * 50, report)) {
                messages++;
                lastTold = report.elapsedMs;
            }
        }
        EXPECT_NEAR(messages, kSeconds * c.perSecond, 2) << c.changing;
        EXPECT_EQ(lastTold, long(kSeconds) * 1000) << c.changing;
    }
}

} // namespace
