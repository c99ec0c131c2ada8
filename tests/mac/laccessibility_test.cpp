// What the program asks of the system before it drives other programs: whether the system is
// newer than the build knows, and whether it may use the accessibility interface.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "kitbase/mac/laccessibility.h"
#include "kitbase/mac/lsystemversion.h"
#include "platform/appkit/accessibility.h"
#include "support/scopedoverride.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

namespace {

// Release reads these two at the time of the call, so a test can move the system to another
// version between two calls. They keep their values after a test, which is why each test here sets
// both before it asks anything.
unsigned gMajor = 10;
unsigned gMinor = 14;

void Release(unsigned& major, unsigned& minor)
{
    major = gMajor;
    minor = gMinor;
}

// Seconds of the local time of day given.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date. With 0, a
    // July time in a zone with summer time would come out an hour off.
    local.tm_isdst = -1;
    // mktime reads the fields in the zone of the machine, so the limits tested below are local
    // midnights wherever the test runs.
    return (int64_t)mktime(&local);
}

const char kUpdateLine[] = "May need to update this now for a recently announced new macOS release";

} // namespace

TEST(SystemRelease, LaterThanSupportedMeansNewerThan10_14)
{
    ScopedOverride<LSystemReleaseFunction> release(gpfnLSystemRelease, Release);
    // The two numbers must be compared as a pair. 11.0 is later although its minor 0 is below 14,
    // and 9.20 is not although its minor 20 is above it.
    struct Case {
        unsigned major, minor;
        bool later;
    } const cases[] = {{10, 13, false}, {10, 14, false}, {10, 15, true}, {11, 0, true}, {9, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        gMajor = c.major;
        gMinor = c.minor;
        EXPECT_EQ(IsOSLaterThanSupported(), c.later);
    }
}

TEST(SystemRelease, FromTheFirstOfJuly2019OnTheTraceSaysTheKnownReleaseMayNeedUpdating)
{
    ScopedOverride<LSystemReleaseFunction> release(gpfnLSystemRelease, Release);
    // The release stays at the newest known one, 10.14, so the answer is false in every case and
    // only the date decides whether the line is written.
    gMajor = 10;
    gMinor = 14;
    struct Case {
        int64_t when;
        bool said;
    } const cases[] = {
        {LocalTime(2019, 6, 30, 23, 59, 59), false},
        {LocalTime(2019, 7, 1, 0, 0, 0), true},
        {LocalTime(2026, 1, 15, 12, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        TestClock clock(c.when, 1000);
        // A new capture for each case keeps the line of an earlier date out of the count.
        TraceCapture trace;
        EXPECT_FALSE(IsOSLaterThanSupported());
        EXPECT_EQ(trace.Count(kUpdateLine), c.said ? 1 : 0);
    }
}

TEST(Accessibility, Before10_14ItIsAllowedWithoutAskingFromThenOnTheSystemAnswers)
{
    ScopedOverride<LSystemReleaseFunction> release(gpfnLSystemRelease, Release);
    // For 10.13 the query would answer no, yet access is allowed with 0 questions, which shows
    // that the query is not consulted there.
    struct Case {
        unsigned minor;
        bool trusted;
        bool allowed;
        int asked;
        const char* traced;
    } const cases[] = {
        {13, false, true, 0, nullptr},
        {14, true, true, 1, "AssistiveDevices is allowed"},
        {14, false, false, 1, "Accessibility is not allowed"},
        {15, true, true, 1, "AssistiveDevices is allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minor) + (c.trusted ? " trusted" : " not trusted"));
        gMajor = 10;
        gMinor = c.minor;
        int asked = 0;
        bool prompted = false;
        // Declared after the two locals that its lambda changes by reference, so the override is
        // gone before they are.
        ScopedOverride<appkit::AccessibilityTrustQuery> query(appkit::gIsProcessTrustedForAccessibility,
                                                              [&](bool prompt) {
                                                                  asked++;
                                                                  prompted = prompt;
                                                                  return c.trusted;
                                                              });
        TraceCapture trace;
        EXPECT_EQ(IsAccessibilityAllowed(nullptr), c.allowed);
        EXPECT_EQ(asked, c.asked);
        // The system may show its request to the user.
        EXPECT_EQ(prompted, c.asked > 0);
        // A null text, as for 10.13, requires both counts to be 0 even though access is allowed.
        // In the other cases exactly one of the two lines must appear, once.
        EXPECT_EQ(trace.Count("AssistiveDevices is allowed"), c.traced && c.allowed ? 1 : 0);
        EXPECT_EQ(trace.Count("Accessibility is not allowed"), c.traced && !c.allowed ? 1 : 0);
    }
}

TEST(Accessibility, TurningOnAssistiveDevicesIsTheSystemsAnswerWithItsRequest)
{
    // Both answers must come through unchanged, and the request must be asked for in both.
    for (bool trusted : {true, false}) {
        bool prompted = false;
        ScopedOverride<appkit::AccessibilityTrustQuery> query(appkit::gIsProcessTrustedForAccessibility,
                                                              [&](bool prompt) {
                                                                  prompted = prompt;
                                                                  return trusted;
                                                              });
        EXPECT_EQ(LTurnOnAssistiveDevices(nullptr), trusted);
        EXPECT_TRUE(prompted);
    }
}
