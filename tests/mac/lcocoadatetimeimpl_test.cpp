/*
 * Drives the date and time picker through the window that owns it and checks what it shows, what
 * it reads back and which commands it sends. The fixture builds one window with a picker and a
 * text input, registers the change command on the picker and empties the command log before the
 * test body runs. Times go in through DTPSetDateTime and come back through DTPGetDateTime, while
 * Commands() turns the window's log into ids and clears it. Times are seconds since 1970 in UTC,
 * so the test of local days sets its own time zone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoadatetimeimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcommands.h"
#include "lwindowtestsupport.h"
#include "support/scopedlocale.h"
#include "support/tracecapture.h"

using testing::Contains;
using testing::Each;
using testing::IsEmpty;

namespace {

constexpr int kPicker = 600;
constexpr int kInput = 601;
constexpr int kCmChanged = 4810;

// Spain's rule (the clocks go forward at 02:00 on the last Sunday of March and back at 03:00 on
// the last Sunday of October), and a rule whose clocks go forward at midnight (the second Sunday
// of March), so that the day starts at 01:00: POSIX rules need no zone database.
const char kSpain[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// The 5 counts hours west of UTC: standard time is UTC-5, summer time UTC-4. On 2024-03-10 the
// change comes at 05:00 UTC, when the clock jumps from 00:00 to 01:00.
const char kMidnightChange[] = "CST5CDT,M3.2.0/0,M11.1.0/1";

class DateTimeTest : public WindowTest {
protected:
    ApplicationStarted started;
    RecordingWindow window;

    void SetUp() override
    {
        WindowTest::SetUp();
        // The base class may skip the test in its own SetUp, and then no window must be created.
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(400, 200));
        window.AddDateTime(kPicker, LDateTimeFlags());
        window.AddInput(kInput, LInputFlags());
        window.HandleDTPChange(kPicker, kCmChanged);
        window.MoveControlPixels(kPicker, 10, 10, 200, 24);
        window.MoveControlPixels(kInput, 10, 50, 200, 21);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        ui::RunPending();
        // Building and showing the window may leave entries in the log; a test counts from here.
        window.log.clear();
    }
    void TearDown() override
    {
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    LCocoaDateTimeImpl& Picker()
    {
        // The cast is unchecked and relies on SetUp having created kPicker as a picker.
        return *static_cast<LCocoaDateTimeImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, kPicker));
    }
    std::vector<int> Commands()
    {
        std::vector<int> ids;
        // A line reads "Command 4810"; the word and its space take 8 characters, so "4810" is left
        // for stoi.
        for (const std::string& line : window.Commands())
            ids.push_back(std::stoi(line.substr(8)));
        window.log.clear();
        return ids;
    }
};

} // namespace

TEST_F(DateTimeTest, TheFlagsChooseTheElementsShown)
{
    // regex_match has to cover the whole text, so a date followed by a time does not pass as a
    // date alone.
    const std::regex date(R"(\d\d/\d\d/\d{4})");
    const std::regex time(R"(\d\d:\d\d:\d\d)");
    const std::regex both(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
    struct Case {
        uint32_t flags;
        const std::regex& shown;
    };
    // Bit 8 asks for the time, and 2 or 4 beside it adds the date: 0xA is 8 + 2. Without 8 the
    // date is shown, even for 0; bits 1 and 0x10 make no difference in these cases.
    const Case cases[] = {{0, date}, {2, date}, {4, date},   {8, time},
                          {9, time}, {0xA, both}, {0xC, both}, {0x12, date}};
    int cid = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        LDateTimeFlags flags;
        flags.flags = c.flags;
        window.AddDateTime(cid, flags);
        auto* picker = static_cast<LCocoaDateTimeImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->Style(), appkit::kDatePickerStyleTextFieldAndStepper);
        EXPECT_TRUE(std::regex_match(picker->ShownText(), c.shown)) << picker->ShownText();
        cid++;
    }
    // Date only, whatever it showed before.
    window.DTPInitDateOnly(703);
    // Ids follow the table from 700, so 703 is the fourth case, flags 8, created showing a time
    // only.
    auto* timeOnly = static_cast<LCocoaDateTimeImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, 703));
    EXPECT_EQ(timeOnly->ElementFlags(), appkit::kDatePickerElementFlagYearMonthDay);
    EXPECT_TRUE(std::regex_match(timeOnly->ShownText(), date)) << timeOnly->ShownText();
}

TEST_F(DateTimeTest, ASetTimeReadsBackExactlyAndSendsNothing)
{
    // 2023-11-14 22:13:20 UTC, and one on a day of a clock change.
    const time_t times[] = {1700000000, 1711879205};
    int cid = 710;
    // A date, a time, and both: a picker must keep the full second even when it shows just a part
    // of the time.
    for (uint32_t flags : {0u, 8u, 0xAu}) {
        LDateTimeFlags options;
        options.flags = flags;
        window.AddDateTime(cid, options);
        window.HandleDTPChange(cid, kCmChanged);
        for (time_t t : times) {
            SCOPED_TRACE(std::to_string(flags) + " " + std::to_string(t));
            window.DTPSetDateTime(cid, LDateTime(t));
            EXPECT_EQ(window.DTPGetDateTime(cid).ttTime, t);
        }
        cid++;
    }
    // The change command is registered on these pickers, so the empty log means that setting a
    // time from the program does not send it.
    EXPECT_THAT(Commands(), IsEmpty());
}

TEST_F(DateTimeTest, AUsersEditSendsTheChangeCommand)
{
    window.DTPSetDateTime(kPicker, LDateTime(1700000000));
    const std::string before = Picker().ShownText();
    // A click on the day, then the up arrow.
    ui::MousePress(Picker(), 8, 12);
    ui::MouseRelease(Picker(), 8, 12);
    EXPECT_EQ(window.wndw->FirstResponder(), &Picker());
    ui::KeyClick(*window.wndw, appkit::kKeyCodeUpArrow);
    std::vector<int> commands = Commands();
    EXPECT_THAT(commands, Contains(kCmChanged));
    // Each also holds for an empty list, so the Contains check is what proves that a command came.
    EXPECT_THAT(commands, Each(kCmChanged));
    EXPECT_NE(Picker().ShownText(), before);
    EXPECT_NE(window.DTPGetDateTime(kPicker).ttTime, 1700000000);
}

TEST_F(DateTimeTest, TheDayTimeCountsFromTheLocalMidnightThatStartsTheShownDay)
{
    struct Case {
        const char* zone;
        time_t shown;
        time_t startOfDay;
    };
    const Case cases[] = {
        // 2024-03-31 12:00 in Spain: 23 hours long, midnight + 86,399 s is 00:59:59 the next day.
        {kSpain, 1711879200, 1711839600},
        // 2024-10-27 12:00 in Spain: 25 hours long, midnight + 86,399 s is 22:59:59.
        {kSpain, 1730026800, 1729980000},
        // 2024-03-10 12:00 where the clocks go forward at midnight: the day starts at 01:00.
        {kMidnightChange, 1710086400, 1710046800},
        // The first second of a day is its own day.
        {kSpain, 1711839600, 1711839600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.shown));
        ScopedTimeZone zone(c.zone);
        window.DTPSetDateTime(kPicker, LDateTime(c.shown));
        // Midnight can't be had by taking the shown clock time off. In the first case noon is
        // 1711879200 - 1711839600 = 39,600 s, 11 hours, after midnight; going back 12 hours would
        // land at 23:00 the day before.
        EXPECT_EQ(window.DTPGetDateTime(kPicker, LDayTime(0)).ttTime, c.startOfDay);
        EXPECT_EQ(window.DTPGetDateTime(kPicker, LDayTime(86399)).ttTime, c.startOfDay + 86399);
        // Asking with a day time must leave the picker's own value as it was.
        EXPECT_EQ(window.DTPGetDateTime(kPicker).ttTime, c.shown);
    }
}

TEST_F(DateTimeTest, ANewPickerShowsNow)
{
    const time_t before = time(nullptr);
    window.AddDateTime(720, LDateTimeFlags());
    const time_t after = time(nullptr);
    // The bounds are taken around the creation, so the check holds even when the second turns in
    // between.
    const time_t shown = window.DTPGetDateTime(720).ttTime;
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
}

TEST_F(DateTimeTest, AnInvalidTimeIsLoggedAndShownAllTheSame)
{
    TraceCapture trace;
    window.DTPSetDateTime(kPicker, LDateTime(0));
    EXPECT_TRUE(trace.Contains("dt.IsValid()"));
    EXPECT_EQ(Picker().DateValue(), 0);
    EXPECT_THAT(Commands(), IsEmpty());
}

TEST_F(DateTimeTest, AnIdThatIsNoPickerReadsZeroAndTakesNothing)
{
    // kInput is a control of another type and 4242 is no control; the reads must answer 0 for
    // both.
    window.DTPSetDateTime(kInput, LDateTime(1700000000));
    window.DTPInitDateOnly(kInput);
    EXPECT_EQ(window.DTPGetDateTime(kInput).ttTime, 0);
    EXPECT_EQ(window.DTPGetDateTime(kInput, LDayTime(3600)).ttTime, 0);
    EXPECT_EQ(window.DTPGetDateTime(4242).ttTime, 0);
    TraceCapture trace;
    window.HandleDTPChange(4242, kCmChanged);
    EXPECT_TRUE(trace.Contains("handle != nil"));
}
