/*
 * Checks the arithmetic between window frames, client sizes, pixels and screen positions, along
 * with the saving and restoring of a window's place. Cocoa frames are in points with y growing
 * upward, while the window class answers in pixels counted from the top left, so expected values
 * are often written as a product with the backing scale. Two shared checks run at scale one in
 * this process and at scale two in a child process started with another screen setup. Further
 * tests cover finding controls by id, showing and hiding them, and when a window counts as
 * visible. Settings go through the user settings store, so tests write the keys they depend on
 * first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoacontrolcontainer.h"
#include "kitbase/mac/lstatusbar.h"
#include "kitbase/mac/ltoolbar.h"
#include "kitbase/mac/lusersettings.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "support/childprocess.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

namespace {

constexpr unsigned kResizable = kTitledClosable | appkit::kWindowStyleResizable;

// The title band of every window for the life of a scope.
class TitleBand {
public:
    // The height belongs to the `Window` class and not to one window, so the old value is kept and
    // put back by the destructor, also when an `ASSERT` leaves the test early.
    explicit TitleBand(double points) : saved(appkit::Window::TitleBandHeight())
    {
        appkit::Window::SetTitleBandHeight(points);
    }
    ~TitleBand() { appkit::Window::SetTitleBandHeight(saved); }

private:
    double saved;
};

// A plain view added to the window's view with an id; the window keeps it.
appkit::View* AddControl(appkit::View* parent, int id, const appkit::Rect& frame)
{
    auto* view = new appkit::View(frame);
    view->SetTag(id);
    parent->AddSubview(view);
    // The parent took its own reference in `AddSubview`, so the creator's is given up here. The
    // returned pointer is borrowed and good only while the parent keeps the view.
    view->Release();
    return view;
}

// Adds nothing to the container; the lookup test needs an object of this kind because a plain view
// is not searched for controls.
class GroupView : public LCocoaControlContainer {
public:
    using LCocoaControlContainer::LCocoaControlContainer;
};

// A titled, resizable window whose frame is set in points.
struct GeometryWindow : RecordingWindow {
    // The 400 x 300 given at creation is only a start: `SetFrame` replaces it at once with the
    // caller's frame, which may hold fractions of a point and has its origin at the bottom left.
    bool Make(const appkit::Rect& frame)
    {
        if (!CreateCocoaWindow(400, 300, kResizable, false, nullptr))
            return false;
        wndw->SetFrame(frame, true);
        return true;
    }
};

// A missing key reads as an empty string, the default passed here.
std::string Setting(const char* section, const char* key)
{
    char value[LSTR];
    LUserSettingGetString(section, key, "", value);
    return value;
}

void StoreSetting(const char* section, const char* key, const char* value)
{
    LUserSettingSetString(section, key, value);
}

// Store, disturb, restore: the frame comes back, toolbar and status bar included.
void CheckStoreThenRestoreGivesTheSameFrame(const char* section)
{
    TitleBand band(22);
    GeometryWindow window;
    // The half point is deliberate: at scale 2 a width of 500.5 is exactly 1001 pixels, so a store
    // that kept whole points would lose a pixel there.
    ASSERT_TRUE(window.Make(appkit::MakeRect(130, 210, 500.5, 333)));
    window.wndw->SetToolbarHeight(38);
    AddControl(window.hwndDlg, kStatusBarControlId, appkit::MakeRect(0, 280, 500, 30));
    // Read after the toolbar and status bar are in place, so any effect they have on the frame is
    // part of the expected value.
    appkit::Rect before = window.wndw->Frame();
    window.WindowSizeSettingsStore(section);
    EXPECT_EQ(Setting(section, "Maximized"), "0");

    // Position and size both change, so a restore that did nothing could not pass.
    window.wndw->SetFrame(appkit::MakeRect(10, 20, 300, 200), true);
    // The first pair is the size used when nothing is stored, the second the smallest size
    // allowed. Both are far from the stored values, so falling back to either would show.
    window.WindowSizeSettingsRestore(section, 100, 100, 50, 50, false);
    appkit::Rect after = window.wndw->Frame();
    double s = window.GetBackingScaleFactor();
    // Whole pixels of the stored size: at scale 1 the half point goes.
    EXPECT_EQ(std::lround(after.origin.x * s), std::lround(before.origin.x * s));
    // Compares top edges, since the position is kept from the top of the screen while `origin.y`
    // is the bottom edge.
    EXPECT_EQ(std::lround(after.MaxY() * s), std::lround(before.MaxY() * s));
    EXPECT_EQ(std::lround(after.size.width * s), std::lround(before.size.width * s));
    EXPECT_EQ(std::lround(after.size.height * s), std::lround(before.size.height * s));
    window.DestroyCommon();
}

// A point of the client area to the screen and back is the same point, and the client's top-left
// corner lies just under the title.
void CheckClientScreenRoundTrip()
{
    TitleBand band(22);
    GeometryWindow window;
    // The top edge is at 300 + 322 = 622 points, and taking off the 22-point title leaves a client
    // area of 400 x 300.
    ASSERT_TRUE(window.Make(appkit::MakeRect(100, 300, 400, 322)));
    window.InitCommon(LCocoaDialogCenterNone, true);
    double s = window.GetBackingScaleFactor();
    int x = 0;
    int y = 0;
    window.GetWindowPosition(x, y);
    EXPECT_EQ(x, std::lround(100 * s));
    // On a screen 900 points high the top edge at 622 is 278 points from the top: 278 pixels at
    // scale 1, 556 at scale 2.
    EXPECT_EQ(y, std::lround((900 - 622) * s));
    LPoint corner{0, 0};
    window.ClientToScreen(window.hwndDlg, &corner);
    EXPECT_EQ(corner.x, x);
    // At scale 1 the client begins at 278 + 22 = 300, at scale 2 at 556 + 44 = 600.
    EXPECT_EQ(corner.y, y + window.GetTitlebarHeightPixels(window.hwndDlg));
    EXPECT_EQ(window.GetTitlebarHeightPixels(window.hwndDlg), std::lround(22 * s));
    // The same corner in Cocoa's screen points.
    appkit::Point cocoa = window.ConvertToCocoaPointScreen(0, 0);
    EXPECT_DOUBLE_EQ(cocoa.x, 100);
    EXPECT_DOUBLE_EQ(cocoa.y, 622 - 22);
    // At scale 1 the last point is the bottom right pixel of the 400 x 300 client, so both ends of
    // the range are tried.
    for (LPoint start : {LPoint{0, 0}, LPoint{17, 5}, LPoint{399, 299}}) {
        LPoint point = start;
        window.ClientToScreen(window.hwndDlg, &point);
        window.ScreenToClient(window.hwndDlg, &point);
        EXPECT_EQ(point.x, start.x);
        EXPECT_EQ(point.y, start.y);
    }
    window.DestroyCommon();
}

} // namespace

// Marked as disabled so that an ordinary run passes it by. It needs a screen of scale 2, which is
// chosen through the environment when the process starts, so the test after it launches it by name
// in a child.
TEST_F(WindowTest, DISABLED_GeometryAtScaleTwoChild)
{
    GeometryWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(100, 100, 300.25, 200)));
    // The pixel counts that follow are written out for scale 2 and mean nothing at another scale,
    // so the test stops here if the screen setup did not take effect.
    ASSERT_EQ(window.GetBackingScaleFactor(), 2);
    int width = 0;
    int height = 0;
    window.GetClientSize(width, height);
    EXPECT_EQ(width, 601);
    EXPECT_EQ(height, 400);
    appkit::View* control = AddControl(window.hwndDlg, 5, appkit::MakeRect(0, 0, 300.25, 20));
    window._GetControlSizePixels(control, width, height);
    // The same 300.25 points, or 600.5 pixels, gave 601 for the client but give 600 for a control,
    // so the two results must not be swapped for one another.
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 40);

    // A 38-point toolbar adds its band to the client height but not to the stored height.
    window.wndw->SetToolbarHeight(38);
    // Measured again after the toolbar is set, so the sums below start from the content view as it
    // now is.
    int contentHeight = std::lround(window.hwndDlg->Frame().size.height * 2);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), 76);
    window.GetClientSize(width, height);
    EXPECT_EQ(height, contentHeight + 76);
    appkit::View* statusBar = AddControl(window.hwndDlg, kStatusBarControlId, appkit::MakeRect(0, 0, 300, 30));
    window.GetClientSizeMinusToolbarMinusStatusBar(width, height);
    // The 30-point bar takes off 60 pixels, and the toolbar's 76 are not in this height, unlike in
    // `GetClientSize`.
    EXPECT_EQ(height, contentHeight - 60);
    // A hidden status bar takes no room, although it is still a subview with the same id.
    statusBar->SetHidden(true);
    window.GetClientSizeMinusToolbarMinusStatusBar(width, height);
    EXPECT_EQ(height, contentHeight);
    window.DestroyCommon();

    CheckStoreThenRestoreGivesTheSameFrame("GeometryScaleTwo");
    CheckClientScreenRoundTrip();
}

TEST(WindowGeometry, SizesAndConversionsAtScaleTwo)
{
    ChildResult child = RunTestInChild("WindowTest.DISABLED_GeometryAtScaleTwoChild",
                                       {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform("one-1440x900-2x")}});
    // A child ended by a signal has no exit code worth reading, so a normal exit is required
    // first; the child's error output is shown on failure.
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
}

TEST_F(WindowTest, StoreThenRestoreGivesTheSameFrameAtScaleOne)
{
    CheckStoreThenRestoreGivesTheSameFrame("GeometryScaleOne");
}

TEST_F(WindowTest, ClientPointsGoToTheScreenAndBackAtScaleOne)
{
    CheckClientScreenRoundTrip();
}

// "Maximized" says zoomed only for a window that can be resized; the stored height leaves out the
// status bar; a window that is not valid stores nothing.
TEST_F(WindowTest, StoringWritesTheClientWithoutTheStatusBarAndMaximizedOnlyWhenResizable)
{
    struct Case {
        const char* name;
        unsigned style;
        bool zoom;
        const char* maximized;
    } cases[] = {
        {"resizable, zoomed", kResizable, true, "1"},
        {"resizable", kResizable, false, "0"},
        {"fixed size, zoomed", kTitledClosable, true, "0"},
    };
    const char* section = "StoreCases";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that no store writes. Without it, the "1" or "0" left by an earlier case could
        // pass for this one's.
        StoreSetting(section, "Maximized", "unset");
        RecordingWindow window;
        ASSERT_TRUE(window.CreateCocoaWindow(400, 300, c.style, false, nullptr));
        LStatusBar bar;
        bar.StatusBarInit(window.hwndDlg, 0);
        if (c.zoom)
            window.wndw->Zoom();
        // Stored after the zoom, so in the zoomed cases the width and height written are those of
        // the enlarged window.
        window.WindowSizeSettingsStore(section);
        EXPECT_EQ(Setting(section, "Maximized"), c.maximized);
        int width = 0;
        int height = 0;
        window.GetClientSize(width, height);
        EXPECT_EQ(Setting(section, "Width"), std::to_string(width));
        // The status bar is 30 pixels high at this scale. Storing the height without it keeps the
        // saved size independent of whether a bar is there.
        EXPECT_EQ(Setting(section, "Height"), std::to_string(height - 30));
        window.DestroyCommon();
    }
    StoreSetting(section, "Maximized", "unset");
    RecordingWindow gone;
    ASSERT_TRUE(gone.CreateCocoaWindow(400, 300, kResizable, false, nullptr));
    // From here the window is no longer valid, so the store below must leave the "unset" value
    // alone.
    gone.DestroyCommon();
    gone.WindowSizeSettingsStore(section);
    EXPECT_EQ(Setting(section, "Maximized"), "unset");
}

TEST_F(WindowTest, RestoringClampsToTheVisibleFrameAndZoomsWhenMaximized)
{
    // The menu bar takes 22 points from the top of the 1440 x 900 screen.
    ScopedOverride<appkit::ScreenInsetHook> menuBar(appkit::gScreenInsetHook, [](const std::string&) {
        appkit::ScreenInsets insets;
        insets.top = 22;
        return insets;
    });
    struct Case {
        const char* name;
        const char* width;
        const char* height;
        const char* x;
        const char* y;
        const char* maximized;
        bool defaultMaximized;
        int expectWidth;
        int expectHeight;
        int expectX;
        int expectY;
        bool expectZoomed;
    };
    // Size is settled first, then position. 5000 wide becomes 1440, which leaves only x = 0. From
    // the far right, 500 x 300 comes back to x = 1440 - 500 = 940 and y = 900 - 300 = 600. A y of
    // -50 becomes 22, just under the menu bar. With 1300 x 800 the starting point (200, 200) would
    // run past the edges, so it moves to 140 and 100. Expected sizes of zero belong to zoomed rows
    // and are not compared.
    const Case cases[] = {
        {"as stored", "500", "300", "40", "60", "0", false, 500, 300, 40, 60, false},
        {"wider than the screen", "5000", "300", "40", "60", "", false, 1440, 300, 0, 60, false},
        {"below the minimum", "20", "10", "40", "60", "", false, 120, 80, 40, 60, false},
        {"left of and above the screen", "500", "300", "-700", "-50", "", false, 500, 300, 0, 22, false},
        {"right of and below the screen", "500", "300", "3000", "2000", "", false, 500, 300, 940, 600, false},
        {"nothing stored", "", "", "", "", "", false, 640, 480, 200, 200, false},
        {"nothing stored, too large for (200, 200)", "1300", "800", "", "", "", false, 1300, 800, 140, 100, false},
        {"maximized", "500", "300", "40", "60", "1", false, 0, 0, 0, 0, true},
        {"maximized by default", "500", "300", "40", "60", "", true, 0, 0, 0, 0, true},
        {"not maximized against the default", "500", "300", "40", "60", "0", true, 500, 300, 40, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* section = "RestoreCases";
        // All five keys are written for every case, so nothing stored for one row can reach the
        // next.
        StoreSetting(section, "Width", c.width);
        StoreSetting(section, "Height", c.height);
        StoreSetting(section, "X", c.x);
        StoreSetting(section, "Y", c.y);
        StoreSetting(section, "Maximized", c.maximized);
        GeometryWindow window;
        // No unzoomed row expects a width of 400, so a restore that left this frame alone would
        // fail them.
        ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
        window.WindowSizeSettingsRestore(section, 640, 480, 120, 80, c.defaultMaximized);
        EXPECT_EQ(window.wndw->IsZoomed(), c.expectZoomed);
        if (c.expectZoomed) {
            appkit::Screen screen;
            ASSERT_TRUE(window.wndw->GetScreen(screen));
            // Zoomed in place of being moved: the frame is the visible frame.
            EXPECT_EQ(window.wndw->Frame(), screen.visibleFrame);
        } else {
            int width = 0;
            int height = 0;
            window.GetClientSize(width, height);
            EXPECT_EQ(width, c.expectWidth);
            EXPECT_EQ(height, c.expectHeight);
            int x = 0;
            int y = 0;
            window.GetWindowPosition(x, y);
            EXPECT_EQ(x, c.expectX);
            EXPECT_EQ(y, c.expectY);
        }
        window.DestroyCommon();
    }
}

TEST_F(WindowTest, MovingKeepsTheTopOnTheVisibleFrameWhenAsked)
{
    ScopedOverride<appkit::ScreenInsetHook> menuBar(appkit::gScreenInsetHook, [](const std::string&) {
        appkit::ScreenInsets insets;
        insets.top = 22;
        return insets;
    });
    GeometryWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    // With the last argument false, y = 10 is accepted although it lies under the 22-point menu
    // bar. With true, the same call for y = -100 ends at 22, and x is left as asked.
    window.MoveWindowPixels(50, 10, 400, 300, false);
    int x = 0;
    int y = 0;
    window.GetWindowPosition(x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 10);
    EXPECT_EQ(window.iPlacement, 3);
    window.MoveWindowPixels(50, -100, 400, 300, true);
    window.GetWindowPosition(x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 22);
    window.DestroyCommon();
}

TEST_F(WindowTest, ControlsAreFoundByIdInTheWindowAndOneLevelIntoGroups)
{
    GeometryWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    // Two controls share the id 10, and the lookup must return the one added first.
    appkit::View* first = AddControl(window.hwndDlg, 10, appkit::MakeRect(0, 0, 10, 10));
    AddControl(window.hwndDlg, 10, appkit::MakeRect(0, 20, 10, 10));
    auto* group = new GroupView(appkit::MakeRect(0, 40, 100, 50));
    window.hwndDlg->AddSubview(group);
    group->Release();
    appkit::View* radio = AddControl(group, 20, appkit::MakeRect(0, 0, 10, 10));
    // A plain view, not a group: the controls nested in it stay out of reach even though their ids
    // are unique in the window.
    appkit::View* box = AddControl(window.hwndDlg, 30, appkit::MakeRect(0, 100, 100, 50));
    appkit::View* inner = AddControl(box, 31, appkit::MakeRect(0, 0, 100, 50));
    AddControl(inner, 32, appkit::MakeRect(0, 0, 10, 10));

    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 10), first);
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 20), radio);
    // Only groups are looked into, and only one level.
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 31), nullptr);
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 32), nullptr);
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 99), nullptr);
    window.DestroyCommon();
}

TEST_F(WindowTest, ShowingByListAndRangeTouchesOnlyTheIdsNamed)
{
    GeometryWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    std::vector<appkit::View*> controls;
    // The order here is the order of characters in the string built by `hidden`: the first stands
    // for id 8, the last for `INT_MAX`.
    for (int id : {8, 9, 10, 11, 12, INT_MAX})
        controls.push_back(AddControl(window.hwndDlg, id, appkit::MakeRect(0, 0, 10, 10)));
    auto hidden = [&] {
        std::string out;
        for (appkit::View* control : controls)
            out += control->IsHidden() ? "h" : "-";
        return out;
    };
    // A range whose first id is greater than its last is empty and changes nothing.
    window.ShowControlRange(10, 9, false);
    EXPECT_EQ(hidden(), "------");
    window.ShowControlRange(9, 11, false);
    EXPECT_EQ(hidden(), "-hhh--");
    // The last id of the int range ends the range.
    window.ShowControlRange(INT_MAX, INT_MAX, false);
    EXPECT_EQ(hidden(), "-hhh-h");
    // The zero ends the list, so 9 and 10 are shown while 11, which follows it, stays hidden.
    const int list[] = {9, 10, 0, 11};
    window.ShowControlList(list, true);
    EXPECT_EQ(hidden(), "---h-h");
    EXPECT_TRUE(LMacWindow::_IsControlVisible(controls[0]));
    EXPECT_FALSE(LMacWindow::_IsControlVisible(controls[3]));
    window.DestroyCommon();
}

TEST_F(WindowTest, TheTitleBarOfAViewWithoutWindowIsZeroAndTraced)
{
    // This view was never added to a window, so there is no title bar to measure; the call has to
    // answer without one.
    appkit::View* loose = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
    TraceCapture trace;
    EXPECT_EQ(LMacWindow::GetTitlebarHeightPixels(loose), 0);
    EXPECT_TRUE(trace.Contains("GetThisProperty FAILED. There is no valid LWindow for handle:"));
    loose->Release();
}

TEST_F(WindowTest, AWindowIsReallyVisibleOnlyWhileShownAndNotMiniaturized)
{
    GeometryWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    // Not yet seen on the screen: on its way there.
    EXPECT_TRUE(LMacWindow::IsWindowReallyVisible(window.hwndDlg));
    window.InitCommon(LCocoaDialogCenterNone, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    EXPECT_TRUE(LMacWindow::IsWindowReallyVisible(window.hwndDlg));
    window.wndw->Miniaturize();
    ui::RunPending();
    EXPECT_FALSE(LMacWindow::IsWindowReallyVisible(window.hwndDlg));
    // Brought back before it is hidden, so the second negative answer comes from hiding and not
    // from the earlier miniaturizing.
    window.wndw->Deminiaturize();
    window.ShowWindow(false);
    ui::RunPending();
    EXPECT_FALSE(LMacWindow::IsWindowReallyVisible(window.hwndDlg));
    window.DestroyCommon();
}
