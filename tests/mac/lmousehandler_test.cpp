/*
 * Plays pointer, button and wheel events into views and checks what mouse handlers and click
 * regions make of them. A recording handler turns notifications into lines of text; most tests
 * bind it with MouseHandlerInit, send events and compare the lines. Binding to a child view, to
 * the content view or through an event monitor takes different paths, and the monitor rounds wheel
 * lines in its own way. Region commands are posted, so pending work must run before they are read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lmousehandler.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/cursor.h"
#include "platform/appkit/window.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Writes down every notification with its position.
class RecordingMouse : public LMouseHandler {
public:
    std::vector<std::string> log;
    void EvMouseIn() override { log.push_back("In"); }
    void EvMouseOut() override { log.push_back("Out"); }
    void EvLButtonDown(int x, int y) override { Add("LDown", x, y); }
    void EvDoubleClick(int x, int y) override { Add("Double", x, y); }
    void EvLButtonUp(int x, int y) override { Add("LUp", x, y); }
    void EvRButtonDown(int x, int y) override { Add("RDown", x, y); }
    void EvRButtonUp(int x, int y) override { Add("RUp", x, y); }
    void EvMouseWheel(int, int, int delta) override { log.push_back("Wheel " + std::to_string(delta)); }
    void EvMouseHWheel(int, int, int delta) override { log.push_back("HWheel " + std::to_string(delta)); }

    // The button and wheel notifications only.
    std::vector<std::string> Buttons() const
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line != "In" && line != "Out")
                out.push_back(line);
        return out;
    }

private:
    void Add(const char* what, int x, int y) { log.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y)); }
};

class MouseTest : public ShownWindowTest {
protected:
    void SetUp() override
    {
        ShownWindowTest::SetUp();
        // A skip in the base SetUp returns here like any other call, so without this check the
        // lines below would use a window that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        view = new LCocoaViewBase(appkit::MakeRect(20, 30, 200, 100), &window);
        window.hwndDlg->AddSubview(view);
        // AddSubview keeps its own reference, so the one from new is given up and view is borrowed
        // from here on.
        view->Release();
    }
    void TearDown() override
    {
        // Runs also for tests that never bound mouse or have already unbound it, so
        // MouseHandlerDestroy has to bear both.
        mouse.MouseHandlerDestroy();
        ShownWindowTest::TearDown();
    }

    LCocoaViewBase* view = nullptr;
    RecordingMouse mouse;
};

} // namespace

TEST_F(MouseTest, ClicksReachTheHandlerInViewPixels)
{
    mouse.MouseHandlerInit(window, view);
    ui::MousePress(*view, 10, 11);
    ui::MouseRelease(*view, 10, 11);
    // One point up: the row above the pointer's, as the window system's base coordinates count.
    EXPECT_THAT(mouse.Buttons(), ElementsAre("LDown 10,10", "LUp 10,10"));
}

TEST_F(MouseTest, AControlClickIsARightButtonDownWhoseUpIsTheLeftButtons)
{
    // Control turns the press into RDown but leaves the release alone, so code that waits for RUp
    // after RDown gets LUp.
    mouse.MouseHandlerInit(window, view);
    ui::MousePress(*view, 10, 11, appkit::kEventModifierControl);
    ui::MouseRelease(*view, 10, 11, appkit::kEventModifierControl);
    EXPECT_THAT(mouse.Buttons(), ElementsAre("RDown 10,10", "LUp 10,10"));
}

TEST_F(MouseTest, TheSecondClickOfADoubleClickIsTheDoubleClick)
{
    mouse.MouseHandlerInit(window, view);
    ui::MouseDoubleClick(*view, 10, 11);
    EXPECT_THAT(mouse.Buttons(), ElementsAre("LDown 10,10", "LUp 10,10", "Double 10,10", "LUp 10,10"));
}

// Wheel lines round away from zero and make 8 steps each; exact distances are steps as they are;
// a vertical turn wins over a horizontal one in the same event.
TEST_F(MouseTest, WheelDeltasBecomeSteps)
{
    mouse.MouseHandlerInit(window, view);
    // 120 is one line: 36 is 0.3 lines, rounded to 1, and times 8 gives 8. A pixel distance skips
    // both the rounding and the factor, so 1 stays 1.
    struct {
        int vertical, horizontal;
        bool pixels;
        const char* expected;
    } const cases[] = {
        {36, 0, false, "Wheel 8"},   // 0.3 lines
        {-36, 0, false, "Wheel -8"}, // -0.3 lines
        {240, 0, false, "Wheel 16"}, // two notches
        {1, 0, true, "Wheel 1"},     // one exact pixel
        {0, 36, false, "HWheel 8"},
        {120, 120, false, "Wheel 8"},
    };
    for (const auto& c : cases) {
        mouse.log.clear();
        ui::Wheel(*view, 10, 10, c.vertical, c.horizontal, c.pixels);
        EXPECT_THAT(mouse.Buttons(), ElementsAre(c.expected)) << c.vertical << " " << c.horizontal;
    }
}

// A window view marked to handle its events directly is watched through a monitor, which rounds
// wheel lines to the nearest whole one and passes every event on.
TEST_F(MouseTest, TheMonitorRoundsWheelLinesToTheNearest)
{
    // Set before Init, which then installs the monitor and leaves the content view without a
    // handler of its own.
    window.hwndDlg->SetAssociatedPointer(kHandleMouseEventsDirectly, (void*)1);
    RecordingMouse other;
    other.MouseHandlerInit(window, view);
    mouse.MouseHandlerInit(window);
    EXPECT_NE(mouse.eventMonitor, 0u);
    EXPECT_EQ(static_cast<LCocoaViewBase*>(window.hwndDlg)->mouseHandler(), nullptr);
    // 36 is 0.3 lines and rounds to 0, yet the notification still comes, with delta 0. 60 is half
    // a line and goes up to 1, so 8 steps.
    struct {
        int vertical;
        const char* expected;
    } const cases[] = {{36, "Wheel 0"}, {72, "Wheel 8"}, {-72, "Wheel -8"}, {60, "Wheel 8"}};
    for (const auto& c : cases) {
        mouse.log.clear();
        other.log.clear();
        ui::Wheel(*view, 10, 10, c.vertical);
        EXPECT_THAT(mouse.Buttons(), ElementsAre(c.expected)) << c.vertical;
        // Handed on: the view's own handler still has it.
        EXPECT_EQ(other.Buttons().size(), 1u);
    }
    mouse.MouseHandlerDestroy();
    EXPECT_EQ(mouse.eventMonitor, 0u);
    mouse.log.clear();
    ui::Wheel(*view, 10, 10, 120);
    EXPECT_THAT(mouse.log, IsEmpty());
    // other is a local and goes before TearDown, so it is unbound while the view still stands.
    other.MouseHandlerDestroy();
    window.hwndDlg->SetAssociatedPointer(kHandleMouseEventsDirectly, nullptr);
}

TEST_F(MouseTest, AnUnboundHandlerReportsAnInvalidWindowAndNothingElse)
{
    TraceCapture trace;
    LMouseHandler handler;
    appkit::Event event;
    // Without a window the call fails and x keeps its -5, so a caller must look at the result
    // before using the position.
    int x = -5, y = -5;
    EXPECT_FALSE(handler.MousePositionGet(event, x, y));
    EXPECT_EQ(x, -5);
    EXPECT_TRUE(trace.Contains("Invalid window"));

    RecordingWindow bare;
    handler.MouseHandlerInit(bare);
    EXPECT_TRUE(trace.Contains("Invalid cocoa view"));
    EXPECT_EQ(handler.pWindow, nullptr);
}

// The content view counts from the content's top, toolbar included: a click right below a
// 30-point toolbar is at y 30.
TEST_F(MouseTest, TheContentViewCountsTheToolbar)
{
    window.wndw->SetToolbarHeight(30);
    ui::RunPending();
    mouse.MouseHandlerInit(window);
    // y 1 moves one point up to 0, then the toolbar's 30 are added.
    ui::MousePress(*window.hwndDlg, 40, 1);
    ui::MouseRelease(*window.hwndDlg, 40, 1);
    EXPECT_THAT(mouse.Buttons(), ElementsAre("LDown 40,30", "LUp 40,30"));
}

TEST_F(MouseTest, ARegionPostsItsEnterCommandOnceAndItsClickCommandOnAClick)
{
    constexpr int kRegionA = 31, kRegionB = 32;
    constexpr int kCmEnterA = 5001, kCmClickA = 5002, kCmClickB = 5003, kCmClickOver = 5004;
    auto place = [&](int cid, double x, double y, double w, double h) {
        auto* control = new appkit::View(appkit::MakeRect(x, y, w, h));
        control->SetTag(cid);
        window.hwndDlg->AddSubview(control);
        control->Release();
    };
    // A spans x 10 to 60 and B 100 to 150. Region 33 spans 120 to 130, inside B, so x 110 hits B
    // alone and x 125 hits both.
    place(kRegionA, 10, 150, 50, 20);
    place(kRegionB, 100, 150, 50, 20);
    // A later region over part of B takes B's clicks there.
    place(33, 120, 150, 10, 20);
    LMouseClickRegions regions;
    regions.MouseClickRegionsInit(window);
    // The id comes first, then the click command, then the enter command, where 0 posts nothing on
    // entry. The order of these calls decides who gets a click where regions overlap.
    regions.AddMouseClickControl(kRegionA, kCmClickA, kCmEnterA);
    regions.AddMouseClickControl(kRegionB, kCmClickB, 0);
    regions.AddMouseClickControl(33, kCmClickOver, 0);
    window.log.clear();

    // The steps are one continuous walk: each begins where the last left the pointer, so moving
    // them around changes which ones count as entering.
    struct Step {
        const char* what;
        int x, y;
        std::vector<std::string> commands;
        appkit::CursorKind cursor;
        int current;
    } const steps[] = {
        {"move outside", 5, 5, {}, appkit::CursorKind::Arrow, 0},
        {"move into A", 20, 160, {"Command 5001"}, appkit::CursorKind::PointingHand, kRegionA},
        {"move inside A", 30, 161, {}, appkit::CursorKind::PointingHand, kRegionA},
        {"move out", 80, 160, {}, appkit::CursorKind::Arrow, 0},
        {"move into A again", 20, 160, {"Command 5001"}, appkit::CursorKind::PointingHand, kRegionA},
        {"move into B, no enter command", 110, 160, {}, appkit::CursorKind::PointingHand, kRegionB},
        {"click A", 20, 160, {"Command 5002"}, appkit::CursorKind::PointingHand, kRegionA},
        {"click outside", 5, 5, {}, appkit::CursorKind::Arrow, 0},
        // The click goes to the newest region; entering walks them all, so the older one is current.
        {"click the overlap", 125, 160, {"Command 5004"}, appkit::CursorKind::PointingHand, kRegionB},
    };
    for (const Step& step : steps) {
        window.log.clear();
        // The step's name picks the action: one that starts with "click" also presses and
        // releases.
        bool click = std::string(step.what).rfind("click", 0) == 0;
        ui::MouseMove(*window.hwndDlg, step.x, step.y);
        if (click) {
            ui::MousePress(*window.hwndDlg, step.x, step.y);
            ui::MouseRelease(*window.hwndDlg, step.x, step.y);
        }
        ui::RunPending();
        std::vector<std::string> commands = window.Commands();
        if (click) {
            // Only the click's command: the move before it may have entered.
            std::vector<std::string> clicks;
            // The pointer comes to A from B, so the move posts 5001 ahead of the click's 5002.
            for (const std::string& line : commands)
                if (line != "Command 5001")
                    clicks.push_back(line);
            commands = clicks;
        }
        EXPECT_EQ(commands, step.commands) << step.what;
        EXPECT_EQ(appkit::CurrentCursor(), step.cursor) << step.what;
        EXPECT_EQ(regions.currentRegionId, step.current) << step.what;
    }
    regions.MouseHandlerDestroy();
}

TEST_F(MouseTest, TheMouseRectangleIsCursorSized)
{
    TraceCapture trace;
    LRectangle rect{1, 2, 3, 4};
    auto* loose = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
    LMouseGetRect(rect, loose);
    loose->Release();
    EXPECT_TRUE(trace.Contains("Invalid window"));
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 4);

    // A view in a window and a null view both give 11 x 17; a view in no window leaves the
    // rectangle as it was.
    LMouseGetRect(rect, view);
    EXPECT_EQ(rect.Width(), 11);
    EXPECT_EQ(rect.Height(), 17);
    LMouseGetRect(rect, nullptr);
    EXPECT_EQ(rect.Width(), 11);
    EXPECT_EQ(rect.Height(), 17);
}

// At scale 2 a view point (10, 10.5) is the pixel (20, 19).
TEST_F(MouseTest, DISABLED_ScaleTwoPositionChild)
{
    // The expected pixels hold at scale 2, so another screen stops the test here.
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 2);
    mouse.MouseHandlerInit(window, view);
    appkit::Event event;
    event.type = appkit::kEventLeftMouseDown;
    event.clickCount = 1;
    event.window = window.wndw;
    // One point up from 10.5 is 9.5, and times 2 is 19. The half point shows that the fraction
    // lasts until the scaling: cut to 10 first, y would come out as 18.
    event.locationInWindow = view->ConvertRectToBase(appkit::MakeRect(10, 10.5, 0, 0)).origin;
    view->MouseDown(event);
    EXPECT_THAT(mouse.Buttons(), ElementsAre("LDown 20,19"));
}

TEST(MouseAtScaleTwo, APointIsCountedInDevicePixels)
{
    ExpectPassesOnScreen("MouseTest.DISABLED_ScaleTwoPositionChild", "one-1440x900-2x");
}
