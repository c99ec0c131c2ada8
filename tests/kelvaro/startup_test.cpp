// The recorder's start-up pause after a recent disconnection, its run counter and the stored
// time of the disconnection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/progressindicator.h"
#include "platform/corefoundation/runloop.h"
#include "startup.h"
#include "support/scratchfiles.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/virtualtime.h"

namespace {

// Checks the pause the recorder makes at start-up when it was disconnected less than ten seconds
// ago, along with the run counter and the stored time behind them. The wait runs on virtual time:
// a step posted to the run loop watches the trace for each new 100 ms slice, notes what the
// progress window shows and then moves the clock on. The remaining tests call the parsing,
// counting and storing functions directly and read the results back from the settings.
std::string Setting(const char* section, const char* key)
{
    char value[LSTR] = {};
    LUserSettingGetString(section, key, "", value);
    return value;
}

// What the progress window showed on one 100 ms slice of the wait.
struct Slice {
    // The starting values are ones the test would refuse, so a bar or Cancel button that is not
    // found fails the check instead of passing unseen.
    double fraction = -1;
    std::string caption;
    std::string status;
    bool cancelShown = true;
};

class RecorderStartUpWaitTest : public WindowTest {
protected:
    ScopedProgramPictures pictures;

    // Runs the wait over a shown window on virtual time. Each slice of the wait moves the time
    // on by exactly its 100 ms, so the virtual time spent is the wait's own length.
    // The stored value is made from the time of day the wait will read.
    using Stored = std::function<std::string(int64_t now)>;
    uint64_t Wait(const Stored& stored, std::vector<Slice>& slices)
    {
        // Made before the time of day is read for the stored value, so that "3 seconds ago" and
        // the wait itself go by the same clock.
        VirtualTime time;
        RecordingWindow window;
        EXPECT_TRUE(window.Create(400, 300));
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ui::RunPending();
        EXPECT_TRUE(LUserSettingSetString(STARTUP_DISCONNECT_SECTION, STARTUP_DISCONNECT_KEY,
                                          stored((int64_t)LClockWallTime().tv_sec).c_str()));
        TraceCapture trace;
        bool done = false;
        int sliced = 0;
        std::function<void()> step = [&] {
            // Ends the chain of posts. Without it the step would go on posting itself after the
            // wait is over.
            if (done)
                return;
            // The step runs many times in a slice. Comparing the trace count with the slices
            // already noted lets each one be recorded once.
            if (trace.Count("LCocoaWindow::ProcessWait") > sliced) {
                sliced++;
                Slice slice;
                if (appkit::Window* modal = appkit::Application::ModalWindow()) {
                    slice.caption = modal->Title();
                    LWindowHandle content = modal->ContentView();
                    if (auto* bar = dynamic_cast<appkit::ProgressIndicator*>(
                            LMacWindow::GetControlHandle(content, kProgressDialogBarId)))
                        slice.fraction = bar->DoubleValue() / bar->MaxValue();
                    if (LWindow* dialog = LMacWindow::GetThisProperty(content)) {
                        char text[LSTR] = {};
                        dialog->GetStaticText(kProgressDialogStatus2Id, text);
                        slice.status = text;
                    }
                    if (appkit::View* cancel = LMacWindow::GetControlHandle(content, IDCANCEL))
                        slice.cancelShown = !cancel->IsHidden();
                }
                slices.push_back(slice);
                // Comes after the window has been read, so each entry shows the state at the start
                // of its slice. Moving the time on is what lets the wait go forward.
                time.AdvanceMs(100);
            }
            cf::RunLoop::Post(step);
        };
        cf::RunLoop::Post(step);
        const uint64_t start = time.NowMs();
        StartUpWaitAfterDisconnection(window);
        const uint64_t spent = time.NowMs() - start;
        done = true;
        EXPECT_EQ(appkit::Application::ModalWindow(), nullptr);
        EXPECT_THAT(trace.ErrorLines(), testing::IsEmpty());
        // One step is still queued and refers to the locals of this function. It is run off here,
        // while they exist, and returns at once because done is set.
        ui::RunPending();
        window.DestroyCommon();
        ui::RunPending();
        return spent;
    }

    static Stored SecondsAgo(int64_t seconds)
    {
        // A negative count gives a time still to come: SecondsAgo(-3600) stores now + 3600.
        return [seconds](int64_t now) { return std::to_string((long long)(now - seconds)); };
    }
    static Stored Text(const std::string& text)
    {
        return [text](int64_t) { return text; };
    }
};

} // namespace

TEST_F(RecorderStartUpWaitTest, ThreeSecondsAfterADisconnectionTheRestOfTenIsWaitedWithTheBarRising)
{
    std::vector<Slice> slices;
    // Ten seconds less the three already gone leaves 7000 ms, which is 70 slices of 100 ms.
    EXPECT_EQ(Wait(SecondsAgo(3), slices), 7000u);
    ASSERT_EQ(slices.size(), 70u);
    for (size_t i = 0; i < slices.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slices[i].caption, "Kelvaro starting up ...");
        EXPECT_EQ(slices[i].status, "Please wait ...");
        EXPECT_FALSE(slices[i].cancelShown);
        // The bar covers the time still to wait and not the full ten seconds: it starts at 0 and
        // stands at 69/70 in the last slice.
        EXPECT_NEAR(slices[i].fraction, (double)i / 70.0, 1e-9);
    }
}

TEST_F(RecorderStartUpWaitTest, TheWaitIsNeverLongerThanThePause)
{
    struct Case {
        const char* name;
        Stored stored;
        uint64_t spentMs;
    } cases[] = {
        {"10 s ago", SecondsAgo(10), 0},
        {"9 s ago", SecondsAgo(9), 1000},
        {"now", SecondsAgo(0), 10000},
        {"an hour ago", SecondsAgo(3600), 0},
        // The clock was set back: a disconnection "in the future" counts as now.
        {"in an hour", SecondsAgo(-3600), 10000},
        {"the largest", Text("9223372036854775807"), 10000},
        // Past the range of the number: as far in the past as it goes, with no overflow.
        {"below the range", Text("-99999999999999999999999"), 0},
        // Unreadable: no wait.
        {"empty", Text(""), 0},
        {"no number", Text("later"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Slice> slices;
        EXPECT_EQ(Wait(c.stored, slices), c.spentMs);
        // 9 s ago leaves 1000 ms and so 10 slices. With nothing left to wait no slice is recorded
        // at all.
        EXPECT_EQ(slices.size(), c.spentMs / 100);
    }
}

TEST(RecorderStartUp, StoredNumbersAreReadAsSignedDecimals)
{
    // Leading white space and a single sign are accepted, and reading stops at the first character
    // that is no digit: "4 2" gives 4, "--42" gives 0. Values out of range stop at the nearest
    // limit.
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"", 0},
        {"1700000000", 1700000000},
        {" \t\n1700000000x5", 1700000000},
        {"+42", 42},
        {"-42", -42},
        {"--42", 0},
        {"4 2", 4},
        {"abc", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartUpParseSeconds(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(RecorderStartUp, TheRunCounterCountsOnFromWhatIsStored)
{
    // Text without a number counts as 0, so the first run gives 1. At 2147483647 the counter stays
    // where it is instead of wrapping to a negative number.
    struct Case {
        const char* stored;
        const char* after;
    } cases[] = {
        {"", "1"},
        {"41", "42"},
        {" 6", "7"},
        {"junk", "1"},
        {"2147483647", "2147483647"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LUserSettingSetString(STARTUP_RUNTIMES_SECTION, STARTUP_RUNTIMES_KEY, c.stored));
        EXPECT_EQ(std::to_string(StartUpCountRun()), c.after) << c.stored;
        EXPECT_EQ(Setting(STARTUP_RUNTIMES_SECTION, STARTUP_RUNTIMES_KEY), c.after) << c.stored;
    }
}

TEST(RecorderStartUp, TheDisconnectionIsStoredAsWholeSecondsOfTheTimeOfDay)
{
    TestClock clock(1765756800, 5000);
    // The fraction is just short of the next second, so rounding it instead of dropping it would
    // store 1765756801.
    clock.SetWall(1765756800, 999999);
    StartUpStoreDisconnectTime();
    EXPECT_EQ(Setting(STARTUP_DISCONNECT_SECTION, STARTUP_DISCONNECT_KEY), "1765756800");
}
