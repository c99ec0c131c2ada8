// The usage query: the common parameters from the settings (every value one encoded value of the
// query), the usage value of one command counter, and the days since the first install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/halvex/ltrackingparameters.h"
#include "support/scopedoverride.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "usagetestsupport.h"

namespace {

// Checks the exact text of the usage query's parts against settings and command counters that each
// test sets up. Common and Usage run the code under test into a local buffer and return it as a
// string, so a case is one comparison. Settings and counters are shared by the whole program, so
// the fixture resets them around each test and the loops replace them for each case. The counter
// choice and the clock are replaced where a result must be predictable.
std::string Common()
{
    char out[2085];
    {
        LFixedLengthStringWriter writer(out, sizeof(out));
        LTrackingParametersAppendCommon(writer);
    }
    return out;
}

std::string Usage()
{
    // Room for the 7 characters of "&usage=", 6 hex digits and the terminator, 14 in all.
    char out[16];
    LOptionsCountBuildString(out);
    return out;
}

unsigned PickFirst(unsigned)
{
    return 0;
}

} // namespace

using TrackingParameters = UsageTest;

TEST_F(TrackingParameters, CommonParametersFromTheSettingsEachOneEncodedValue)
{
    const std::string head = "?software=Kelvaro&appname=Kelvaro&version=6.19MAC&base=kelvaro&domain=halvex";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
        std::string expected;
    };
    const Case cases[] = {
        {"a fresh installation", {}, head + "&instby=dl&iid=&help=0"},
        {"everything set",
         {{"Ref", "partner7"}, {"SVar", "b2"}, {"InstalledBy", "pkg"}, {"IID", "4F2A"}, {"HelpOpens", "7"}},
         head + "&ref=partner7&svar=b2&instby=pkg&iid=4F2A&help=7"},
        // A value cannot end its own parameter or the query, nor add one.
        {"values that would add parameters",
         {{"Ref", "a&b"}, {"SVar", "x#y=z w"}, {"IID", "1&help=99"}},
         head + "&ref=a%26b&svar=x%23y%3Dz%20w&instby=dl&iid=1%26help%3D99&help=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the third case would inherit "pkg" and 7 from the second, as it sets
        // neither InstalledBy nor HelpOpens.
        ClearUsageSettings();
        for (const auto& setting : c.settings)
            LUserSettingSetString("Software", setting.first, setting.second);
        EXPECT_EQ(Common(), c.expected);
    }
}

TEST_F(TrackingParameters, TheUsageValueIsOneCounterWithItsCountLimited)
{
    ScopedOverride pick(gpfnLOptionsCountPick, PickFirst);
    struct Case {
        const char* name;
        std::vector<CmdCount> counts;
        std::string expected;
    };
    // The value is four hex digits of id and two of count: 0x1F4 and 12 give 01F4 and 0C. A count
    // of 300 stops at 255 (FF), and 0x12345 loses its leading 1.
    const Case cases[] = {
        {"no counter in use", {}, ""},
        {"id 0x1F4 used 12 times", {{0x1F4, 12}}, "&usage=01F40C"},
        {"used 300 times", {{0x1F4, 300}}, "&usage=01F4FF"},
        {"only the id's low 16 bits", {{0x12345, 1}}, "&usage=234501"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCommandCounts(c.counts);
        EXPECT_EQ(Usage(), c.expected);
    }
}

TEST_F(TrackingParameters, TheRandomChoiceFallsOnCountersInUseOnly)
{
    // The free record in fourth place ends the list: the picker gets 3, and n - 1 = 2 selects id
    // 3. A search that went past it would reach id 5.
    SetCommandCounts({{1, 1}, {2, 2}, {3, 3}, {0, 0}, {5, 5}});
    {
        ScopedOverride pick(gpfnLOptionsCountPick, [](unsigned n) { return n - 1; });
        EXPECT_EQ(Usage(), "&usage=000303");
    }

    // The system's generator, seeded from the time of day: always one of the three.
    ScopedOverride pick(gpfnLOptionsCountPick, LOptionsCountPickRandom);
    TestClock clock(1700000000, 1000);
    std::set<std::string> seen;
    for (int i = 0; i < 200; i++) {
        // Moves the time the seed comes from, so the calls do not all start from one seed.
        clock.AdvanceMs(7);
        seen.insert(Usage());
    }
    EXPECT_THAT(seen, testing::IsSubsetOf({"&usage=000101", "&usage=000202", "&usage=000303"}));
    // The subset check alone would also pass if one counter came up 200 times.
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(TrackingParameters, DaysSinceTheFirstInstallRoundHalfUp)
{
    const int64_t now = 1700000000;
    TestClock clock(now, 1000);
    struct Case {
        const char* name;
        int64_t hoursAgo;
        int days;
    };
    // 36 hours are 1.5 days and 12 hours 0.5, both rounded up; 11 hours are about 0.46 and give 0.
    const Case cases[] = {
        {"36 hours", 36, 2},
        {"11 hours", 11, 0},
        {"12 hours", 12, 1},
        {"ten days", 240, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LUserSettingSetString("Settings", "InstallDateFirst", std::to_string(now - c.hoursAgo * 3600).c_str());
        int days = -1;
        EXPECT_TRUE(LAppGetDaysSinceFirstInstalled(days));
        EXPECT_EQ(days, c.days);
    }

    // With no install date the call fails, yet still overwrites the -1 with 0.
    LUserSettingDeleteItem("Settings", "InstallDateFirst");
    TraceCapture trace;
    int days = -1;
    EXPECT_FALSE(LAppGetDaysSinceFirstInstalled(days));
    EXPECT_EQ(days, 0);
    EXPECT_TRUE(trace.Contains("InstallDateFirst was not set"));
}

TEST_F(TrackingParameters, LongTermParametersCarryTheRuns)
{
    char out[64];
    {
        LFixedLengthStringWriter writer(out, sizeof(out));
        LTrackingParametersAppendLongTerm(writer, 3);
    }
    EXPECT_STREQ(out, "&days=3&runs=0");
    // The count of runs comes from the setting, the days from the argument alone.
    LUserSettingSetString("Settings", "Runs", "41");
    {
        LFixedLengthStringWriter writer(out, sizeof(out));
        LTrackingParametersAppendLongTerm(writer, 0);
    }
    EXPECT_STREQ(out, "&days=0&runs=41");
}
