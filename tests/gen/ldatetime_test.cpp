/*
 * Checks date parsing, printing, month arithmetic, build dates and system release dates, mostly in
 * local time and once per zone in the table below. The fixtures set the zone before a test body
 * runs, and the helpers convert between calendar fields, text and time_t in that zone, so expected
 * values are written as local dates. Errors are not returned but traced: a TraceCapture has to
 * exist before the call whose lines a test looks for. The tests at the ends of the number types
 * partly have no expectation, because there the arithmetic itself is what is exercised.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <limits>
#include <string>
#include <tuple>

#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "support/scopedlocale.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// Zones with daylight saving time on both hemispheres, a half-hour one and UTC, as POSIX rules so
// that no zone database is needed.
const char* const kZones[] = {
    "UTC0",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "EST5EDT,M3.2.0,M11.1.0",
    "AEST-10AEDT,M10.1.0,M4.1.0/3",
    "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
};

class ZoneFixture : public ::testing::TestWithParam<const char*> {
protected:
    // As a member it is set up before the test body, so a Local() or Decode() call in the body
    // already uses the zone, and it goes with the fixture.
    ScopedTimeZone zone{GetParam()};
};

// Calendar values as people write them: the full year, and months and days from 1, unlike struct
// tm.
struct Fields {
    int year, month, day, hour, minute, second;
};

// Splits the time in the current local zone. Zero counts as unset and makes the decoder trace a
// failed assertion, so a test that counts error lines should not decode it.
Fields Decode(time_t t)
{
    LDateTimeDecoder d(t);
    return {d.GetYear(), d.GetMonth(), d.GetDay(), d.GetHour(), d.GetMinute(), d.GetSecond()};
}

// Zero-padded like the product's text form, so results can be compared as strings and a mismatch
// is readable in the test output.
std::string Text(const Fields& f)
{
    char s[64];
    snprintf(s, sizeof(s), "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", f.year, f.month, f.day, f.hour, f.minute, f.second);
    return s;
}

std::string Text(time_t t)
{
    return Text(Decode(t));
}

// Starts from 0 because SetDateTime leaves its target alone when the date cannot be represented:
// such a date gives 0 here, not a random value.
time_t Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    time_t t = 0;
    LDateTime::SetDateTime(t, year, month, day, hour, minute, second);
    return t;
}

} // namespace

using DateTimeParse = ZoneFixture;
INSTANTIATE_TEST_SUITE_P(Zones, DateTimeParse, ::testing::ValuesIn(kZones));

TEST_P(DateTimeParse, TextFormAndYearRule)
{
    // Years below 70 get 2000 added and the others below 1900 get 1900: 69 gives 2069, 70 gives
    // 1970, and 1899 gives 3799. The time is read from offset 11. In \"2021-3-9 7:05:00\" that is
    // the 05 of the minutes, so it becomes the hour; in \"99-12-31 23:59:59\" it is a colon, so
    // the time stays at midnight.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"2010-01-04 12:00:00", "2010-01-04 12:00:00"},
        {"2021", "2021-01-01 00:00:00"},
        {"2021-07", "2021-07-01 00:00:00"},
        // The time is read from its fixed place, whatever the width of the date.
        {"2021-3-9 7:05:00", "2021-03-09 05:00:00"},
        {"99-12-31 23:59:59", "1999-12-31 00:00:00"},
        {"05-01-02 00:00:00", "2005-01-02 00:00:00"},
        {"69-06-01 00:00:00", "2069-06-01 00:00:00"},
        {"70-06-01 00:00:00", "1970-06-01 00:00:00"},
        {"1899-06-01 00:00:00", "3799-06-01 00:00:00"},
        {"1900-06-01 00:00:00", "1900-06-01 00:00:00"},
        // Nothing after the date: no time is read past the end.
        {"2010-01-04 ", "2010-01-04 00:00:00"},
        {"2010-01-04x", "2010-01-04 00:00:00"},
        {"2010-01-04 1", "2010-01-04 01:00:00"},
        // A mismatch keeps what was read so far and the defaults for the rest.
        {"2010/05/06 10:11:12", "2010-01-01 10:11:12"},
        {"2010-05-xx 10:11:12", "2010-05-01 10:11:12"},
        {"2010-05-06 10-11-12", "2010-05-06 10:00:00"},
        // Out-of-range fields are normalised by the system.
        {"2010-01-32 00:00:00", "2010-02-01 00:00:00"},
        {"2010-13-01 00:00:00", "2011-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        // A value that is neither 0 nor an expected result, so a call that does not write its
        // target is noticed.
        time_t t = 12345;
        LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(t, c.text);
        EXPECT_EQ(Text(t), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST_P(DateTimeParse, EmptyTextIsUnset)
{
    time_t t = 12345;
    LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(t, "");
    EXPECT_EQ(t, 0);
}

TEST_P(DateTimeParse, UnrepresentableTimeLeavesTargetUnchanged)
{
    // The month carries the year past the largest int.
    time_t t = 12345;
    LDateTime::SetDateTime(t, INT_MAX - 1, INT_MAX, 1, 0, 0, 0);
    EXPECT_EQ(t, 12345);
}

TEST_P(DateTimeParse, PrintsTheTextFormAndABlankWhenUnset)
{
    char out[LSTR];
    LDateTime unset;
    unset.GetDateTime(out);
    // The one-buffer form prints a single blank for an unset time, while the form with separate
    // date and time buffers below gives two empty strings.
    EXPECT_STREQ(out, " ");

    LDateTime dt(Local(2010, 1, 4, 12, 0, 0));
    dt.GetDateTime(out);
    EXPECT_STREQ(out, "2010-01-04 12:00:00");

    // Ten characters of date and eight of time, each with room for the terminating zero.
    char date[11];
    char time[9];
    LDateTime::GetDateTime(Local(1999, 12, 31, 23, 59, 59), date, time);
    EXPECT_STREQ(date, "1999-12-31");
    EXPECT_STREQ(time, "23:59:59");
    LDateTime::GetDateTime(0, date, time);
    EXPECT_STREQ(date, "");
    EXPECT_STREQ(time, "");
}

TEST_P(DateTimeParse, TextRoundTripsThroughTheTime)
{
    // A leap day, the last second of a year, a summer time and, read as UTC, the first second past
    // the range of a signed 32-bit time.
    const char* texts[] = {"2000-02-29 00:00:00", "2023-12-31 23:59:59", "2038-01-19 03:14:08", "1985-07-13 18:30:05"};
    for (const char* text : texts) {
        time_t t = 0;
        LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(t, text);
        char out[LSTR];
        LDateTime(t).GetDateTime(out);
        EXPECT_STREQ(out, text);
    }
}

using MonthArithmetic = ZoneFixture;
INSTANTIATE_TEST_SUITE_P(Zones, MonthArithmetic, ::testing::ValuesIn(kZones));

TEST_P(MonthArithmetic, AcrossYearEndsAndShortMonths)
{
    // The day is cut to the length of the target month: January 31 plus 1 is February 29 in 2000
    // but 28 in 2001 and in 1900, which is no leap year. Negative steps cross year ends too:
    // counting January as 0, 2000 * 12 - 13 = 23987 = 1998 * 12 + 11, which is December 1998.
    struct Case {
        Fields from;
        int months;
        Fields to;
    } cases[] = {
        {{2000, 1, 1, 0, 0, 0}, 6, {2000, 7, 1, 0, 0, 0}},
        {{2000, 12, 1, 0, 0, 0}, 6, {2001, 6, 1, 0, 0, 0}},
        {{2000, 6, 1, 0, 0, 0}, 18, {2001, 12, 1, 0, 0, 0}},
        {{2000, 1, 31, 12, 34, 56}, 1, {2000, 2, 29, 12, 34, 56}},
        {{2001, 1, 31, 12, 34, 56}, 1, {2001, 2, 28, 12, 34, 56}},
        {{2000, 3, 31, 8, 0, 0}, -1, {2000, 2, 29, 8, 0, 0}},
        {{2000, 1, 15, 0, 0, 0}, -1, {1999, 12, 15, 0, 0, 0}},
        {{2000, 1, 15, 0, 0, 0}, -13, {1998, 12, 15, 0, 0, 0}},
        {{2000, 1, 15, 0, 0, 0}, -12, {1999, 1, 15, 0, 0, 0}},
        {{2000, 1, 15, 0, 0, 0}, -24, {1998, 1, 15, 0, 0, 0}},
        {{2000, 12, 15, 0, 0, 0}, -12, {1999, 12, 15, 0, 0, 0}},
        {{2000, 12, 15, 0, 0, 0}, 1, {2001, 1, 15, 0, 0, 0}},
        {{2000, 12, 15, 0, 0, 0}, 12, {2001, 12, 15, 0, 0, 0}},
        {{2000, 12, 15, 0, 0, 0}, 13, {2002, 1, 15, 0, 0, 0}},
        {{2000, 12, 31, 0, 0, 0}, 2, {2001, 2, 28, 0, 0, 0}},
        {{2000, 8, 31, 0, 0, 0}, 1, {2000, 9, 30, 0, 0, 0}},
        {{2000, 10, 31, 0, 0, 0}, 1, {2000, 11, 30, 0, 0, 0}},
        {{2004, 2, 29, 0, 0, 0}, 12, {2005, 2, 28, 0, 0, 0}},
        {{2004, 2, 29, 0, 0, 0}, 48, {2008, 2, 29, 0, 0, 0}},
        {{1900, 1, 31, 0, 0, 0}, 1, {1900, 2, 28, 0, 0, 0}},
        {{2010, 5, 17, 9, 30, 0}, 0, {2010, 5, 17, 9, 30, 0}},
        // Across a daylight-saving change the local time of day stays.
        {{2010, 3, 15, 12, 0, 0}, 1, {2010, 4, 15, 12, 0, 0}},
        {{2010, 10, 15, 12, 0, 0}, 1, {2010, 11, 15, 12, 0, 0}},
    };
    for (const Case& c : cases) {
        LDateTime from(Local(c.from.year, c.from.month, c.from.day, c.from.hour, c.from.minute, c.from.second));
        LDateTime to = from.AdjustByMonths(c.months);
        EXPECT_EQ(Text(to.ttTime), Text(c.to)) << Text(c.from) << " + " << c.months << " months";
    }
}

TEST(MonthArithmeticUnset, ReportsTheDecoderAssertion)
{
    TraceCapture capture;
    LDateTime().AdjustByMonths(1);
    // The text names dt.ttTime, so this is the decoder constructor that takes an LDateTime. The
    // next test reaches the one for a plain time_t, whose line says tt.
    EXPECT_TRUE(capture.Contains("LDateTimeDecoder::LDateTimeDecoder ASSERTION FAILED dt.ttTime != 0")) << capture.Text();
}

TEST(DateTimeDecoder, ZeroIsReportedAndStillDecoded)
{
    TraceCapture capture;
    // The cast picks the time_t constructor.
    LDateTimeDecoder d((time_t)0);
    EXPECT_TRUE(capture.Contains("LDateTimeDecoder::LDateTimeDecoder ASSERTION FAILED tt != 0")) << capture.Text();
    // No zone is set in this test, and the start of 1970 in UTC is still 1969 in zones west of it.
    EXPECT_GE(d.GetYear(), 1969);
    EXPECT_LE(d.GetYear(), 1970);
}

// The ends of int and time_t: refused or saturated, never overflowing (the sanitizer build
// checks the arithmetic).
TEST(DateTimeExtremes, FieldsAndTimesAtTheEndsOfTheirTypes)
{
    // With UTC as the local zone, the times made with timegm below mean the same fields to the
    // local-time code.
    ScopedTimeZone zone("UTC0");
    time_t t = 12345;
    LDateTime::SetDateTime(t, 2020, INT_MIN, 1, 0, 0, 0);
    EXPECT_EQ(t, 12345);
    // No result is expected for this call and the next. They run so that the sanitizer sees the
    // arithmetic on the largest month and, through the text parser, on the smallest.
    LDateTime::SetDateTime(t, 2020, INT_MAX, 1, 0, 0, 0);
    LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(t, "2020--2147483648-01 00:00:00");

    // A year INT_MAX - 100 is a time_t, but no int holds its year plus 1900.
    struct tm far = {};
    far.tm_year = INT_MAX - 100;
    far.tm_mday = 1;
    time_t farTime = timegm(&far);
    // -1 is how timegm reports failure, so the loop below is sure to get a real time.
    ASSERT_NE(farTime, (time_t)-1);
    for (time_t tt : {farTime, std::numeric_limits<time_t>::max(), std::numeric_limits<time_t>::min()}) {
        // A time whose year does not fit is decoded like a struct tm full of zeros: the year is 0
        // + 1900 and the day 0, which no real date has.
        LDateTimeDecoder d(tt);
        EXPECT_EQ(d.GetYear(), 1900) << tt;
        EXPECT_EQ(d.GetDay(), 0) << tt;
    }

    LDateTime last(Local(2020, 12, 15));
    // The steps lie at or next to the ends of int, where adding a month index or negating the step
    // could overflow. The results are not compared.
    for (int months : {INT_MAX, INT_MIN, INT_MAX - 11, INT_MIN + 1})
        last.AdjustByMonths(months);
    // Years at the ends of int: the result is a time the system cannot represent.
    struct tm high = {};
    // December of the calendar year INT_MAX. One more month would need the year INT_MAX + 1, so
    // the result is -1. SetDateTime differs here: it leaves its target as it was.
    high.tm_year = INT_MAX - 1900;
    high.tm_mon = 11;
    high.tm_mday = 1;
    time_t highTime = timegm(&high);
    ASSERT_NE(highTime, (time_t)-1);
    EXPECT_EQ(LDateTime(highTime).AdjustByMonths(1).ttTime, (time_t)-1);
    EXPECT_EQ(LDateTime(highTime).AdjustByMonths(INT_MAX).ttTime, (time_t)-1);
}

TEST(DateTimeExtremes, BuildDateAgainstAClockAtEitherEnd)
{
    ScopedTimeZone zone("UTC0");
    // The smallest time minus a 2020 date, and the largest minus a date before 1970, do not fit a
    // time_t. In the third case the difference fits, but its number of days is too large for an
    // int. The warnings must still point the right way.
    struct Case {
        const char* text;
        time_t now;
        const char* error;
    } cases[] = {
        {"Sep 23 2020", std::numeric_limits<time_t>::min(), "Build Date seems to be in the future"},
        {"Sep 23 1960", std::numeric_limits<time_t>::max(), "iDaysSinceBuild > 900"},
        {"Sep 23 2020", std::numeric_limits<time_t>::max(), "iDaysSinceBuild > 900"},
    };
    for (const Case& c : cases) {
        TraceCapture capture;
        LDateTime::GetBuildDate(c.text, c.now);
        EXPECT_TRUE(capture.Contains(c.error)) << c.text << " " << c.now;
    }
}

TEST(DateTimeMonths, DaysInMonth)
{
    // 1900 and 2100 are centuries not divisible by 400 and have 28 days in February, while 2000
    // has 29. The other months of 2023 complete the table.
    struct Case {
        int year, month, days;
    } cases[] = {
        {1900, 2, 28}, {2000, 2, 29}, {2024, 2, 29}, {2023, 2, 28}, {2100, 2, 28}, {2023, 4, 30},
        {2023, 6, 30}, {2023, 9, 30}, {2023, 11, 30}, {2023, 1, 31}, {2023, 3, 31}, {2023, 5, 31},
        {2023, 7, 31}, {2023, 8, 31}, {2023, 10, 31}, {2023, 12, 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LDateTime::GetNumberOfDaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST(DateTimeMonths, InvalidMonthIsAnErrorLine)
{
    // 0 and 13 are the nearest values outside 1 to 12.
    for (int month : {0, 13, -1}) {
        // A new capture for each month, so the count of one error line belongs to this call alone.
        TraceCapture capture;
        EXPECT_EQ(LDateTime::GetNumberOfDaysInMonth(2023, month), 0);
        auto errors = capture.ErrorLines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("LDateTime::GetNumberOfDaysInMonth  Invalid month: " + std::to_string(month)),
                  std::string::npos)
            << errors[0];
    }
}

TEST(DateTimeMonths, MonthNames)
{
    // The table is indexed from 0, while GetNumberOfDaysInMonth takes months from 1. The spelling
    // matches the month names in the compiler's __DATE__.
    const char* expected[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; i++)
        EXPECT_STREQ(LDateTime::szMonths[i], expected[i]);
}

using BuildDate = ZoneFixture;
INSTANTIATE_TEST_SUITE_P(Zones, BuildDate, ::testing::ValuesIn(kZones));

TEST_P(BuildDate, ParsesTheCompilersDateAndWarnsAtTheLimits)
{
    time_t build = Local(2020, 9, 23);
    // Whole days count, rounded toward zero. 77846400 s is 901 days and warns, and one second less
    // is still 900. Likewise 172800 s before the build is two days and warns, while one second
    // less counts as one day and is let through.
    struct Case {
        const char* text;
        time_t now;
        const char* error;
    } cases[] = {
        {"Sep 23 2020", build + 86400, nullptr},
        {"Sep 23 2020", build + 77846399, nullptr},
        {"Sep 23 2020", build + 77846400, "iDaysSinceBuild > 900 - is this broken or wrong version run"},
        {"Sep 23 2020", build - 172799, nullptr},
        {"Sep 23 2020", build - 172800, "Build Date seems to be in the future"},
    };
    for (const Case& c : cases) {
        TraceCapture capture;
        LDateTime dt = LDateTime::GetBuildDate(c.text, c.now);
        // The date is returned even when a warning is traced, so a wrong clock does not change the
        // result.
        EXPECT_EQ(dt.ttTime, build);
        EXPECT_TRUE(capture.Contains("LDateTime::GetBuildDate"));
        auto errors = capture.ErrorLines();
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u) << c.now - build;
            EXPECT_NE(errors[0].find(c.error), std::string::npos);
        } else {
            EXPECT_TRUE(errors.empty()) << c.now - build;
        }
    }
    // The compiler pads a one-digit day with a blank.
    EXPECT_EQ(Text(LDateTime::GetBuildDate("Jan  4 2010", Local(2010, 1, 5)).ttTime), "2010-01-04 00:00:00");
    // The clock passed in is a day after the build date, across a year's end, and the two-digit
    // day has no padding.
    EXPECT_EQ(Text(LDateTime::GetBuildDate("Dec 31 1999", Local(2000, 1, 1)).ttTime), "1999-12-31 00:00:00");
}

TEST(BuildDateOfThisProgram, IsALocalMidnightNotAfterToday)
{
    LDateTime dt = LDateTime::GetBuildDate();
    Fields f = Decode(dt.ttTime);
    EXPECT_EQ(f.hour, 0);
    EXPECT_EQ(f.minute, 0);
    EXPECT_EQ(f.second, 0);
    // Holds on the day of the build itself too, since the build date is that day's midnight.
    EXPECT_LE(dt.ttTime, time(nullptr));
}

using OSRelease = ZoneFixture;
INSTANTIATE_TEST_SUITE_P(Zones, OSRelease, ::testing::ValuesIn(kZones));

TEST_P(OSRelease, TableAndUnknownVersions)
{
    // The last second before the date from which the next test expects a reminder, so the reminder
    // cannot mix into these captures.
    time_t before = Local(2020, 10, 14, 23, 59, 59);
    // A row has either a date or an error, and the null one selects the branch below. The major
    // number is compared first: 9.99 is too old although its minor is high, and 11.0 is unknown
    // although its minor is low.
    struct Case {
        unsigned char major, minor;
        const char* date;
        const char* error;
    } cases[] = {
        {10, 15, "2019-10-07", nullptr}, {10, 14, "2018-09-24", nullptr}, {10, 13, "2017-09-25", nullptr},
        {10, 12, "2016-09-20", nullptr}, {10, 11, "2015-09-30", nullptr}, {10, 10, "2014-10-16", nullptr},
        {10, 9, "2013-10-22", nullptr},
        {10, 16, nullptr, "Unrecognised OS version"}, {11, 0, nullptr, "Unrecognised OS version"},
        {255, 255, nullptr, "Unrecognised OS version"},
        {10, 8, nullptr, "Unsupported old macOS version"}, {9, 99, nullptr, "Unsupported old macOS version"},
        {0, 0, nullptr, "Unsupported old macOS version"},
    };
    for (const Case& c : cases) {
        TraceCapture capture;
        LDateTime dt = LDateTime::OSReleaseDate(c.major, c.minor, before);
        auto errors = capture.ErrorLines();
        if (c.date) {
            EXPECT_EQ(Text(dt.ttTime), std::string(c.date) + " 00:00:00");
            EXPECT_TRUE(errors.empty());
        } else {
            // Too old and too new versions both give the largest signed 32-bit time, so the traced
            // line is what tells them apart.
            EXPECT_EQ(dt.ttTime, 2147483647);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        }
    }
}

TEST_P(OSRelease, RemindsToUpdateFromTheCutOffDate)
{
    TraceCapture capture;
    LDateTime::OSReleaseDate(10, 15, Local(2020, 10, 15));
    EXPECT_EQ(capture.Count("May need to update this now for a new macOS release"), 1);

    // Made while the first capture still exists, so it has to hold just the lines traced after its
    // own start to count 0. Midnight itself belongs to the reminder and the second before it does
    // not.
    TraceCapture quiet;
    LDateTime::OSReleaseDate(10, 15, Local(2020, 10, 15) - 1);
    EXPECT_EQ(quiet.Count("May need to update this now for a new macOS release"), 0);
}

TEST(OSReleaseRunning, GivesATableDateOrTheLargestTime)
{
    // The answer depends on the system the test runs on, so the check is merely that some date is
    // set.
    LDateTime dt = LDateTime::OSReleaseDate();
    EXPECT_NE(dt.ttTime, 0);
}

// Members are built in order and destroyed in reverse, so the locale is restored before the zone.
class DateTimeSelfTest : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
protected:
    ScopedTimeZone zone{std::get<0>(GetParam())};
    ScopedLocale locale{std::get<1>(GetParam())};
};
// Five zones with two locales make ten runs of the self test.
INSTANTIATE_TEST_SUITE_P(ZonesAndLocales, DateTimeSelfTest,
                         ::testing::Combine(::testing::ValuesIn(kZones), ::testing::Values("C", KELVARO_TEST_COMMA_LOCALE)));

TEST_P(DateTimeSelfTest, Passes)
{
    // A missing locale skips the run instead of failing it, because the self test would otherwise
    // pass without having met the comma locale.
    if (!locale.IsSet())
        GTEST_SKIP() << "locale " << std::get<1>(GetParam()) << " is not installed (scripts/setup generates it)";
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestDateTime"), ::testing::IsEmpty());
}
