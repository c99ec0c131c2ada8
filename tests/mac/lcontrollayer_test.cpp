/*
 * Checks how controls are placed, found, shown and given the mouse, and how message boxes are put
 * up. Most tests create a recording window, add views to its content view and compare frames,
 * lookups or logs with fixed values. Placement takes window pixels, adds the control class's
 * inset, takes off the toolbar's height and divides by the screen scale to get a frame in points.
 * Tests at scale 1 can read pixels as points; the scale 2 test needs another screen and is run in
 * a child process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "kitbase/mac/lcocoacontrolcontainer.h"
#include "kitbase/mac/lcocoapulldownlistimpl.h"
#include "kitbase/mac/lcocoatabviewimpl.h"
#include "kitbase/mac/lcontrolinsets.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lmousehandler.h"
#include "kitbase/mac/ltoolbar.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/eventmonitor.h"
#include "platform/appkit/view.h"
#include "support/childprocess.h"
#include "support/tracecapture.h"

namespace {

// One row of the inset table: the layout size w by h and, in expected, what is added to the
// layout's position and size in pixels. Negative x and y move the frame up and left, and positive
// w and h make it larger.
struct InsetCase {
    LControlInsetKind kind;
    double scale;
    float cy;
    int w, h;
    LControlInset expected;
};

// Adds nothing of its own; the lookup test nests two of these to see how deep the search goes.
class Container : public LCocoaControlContainer {
public:
    using LCocoaControlContainer::LCocoaControlContainer;
};

// A view that writes down the mouse events it is given.
class MouseLogView : public appkit::View {
public:
    // The sink is held by reference and shared by several views, so one log shows which view got
    // an event and in what order. It has to live as long as events can arrive.
    MouseLogView(const appkit::Rect& rect, std::vector<std::string>& sink, const char* viewName)
        : appkit::View(rect), log(sink), name(viewName)
    {
    }
    void MouseDown(const appkit::Event&) override { log.push_back(name + " down"); }
    void MouseUp(const appkit::Event&) override { log.push_back(name + " up"); }

private:
    std::vector<std::string>& log;
    std::string name;
};

// Has no behaviour of its own: the capture test needs two distinct handlers to tell by address
// which one holds the capture.
class CaptureHandler : public LMouseHandler {};

// The frame in points, within the parent view. An unknown id gives an empty rectangle, so a
// comparison fails instead of a null view being used.
appkit::Rect FrameOf(LWindow& window, int cid)
{
    LWindowHandle view = LMacWindow::GetControlHandle(window.hwndDlg, cid);
    return view ? view->Frame() : appkit::Rect{};
}

} // namespace

// Every product of the scale and a number of points is truncated on its own; the rows at scale 2
// put a push button laid out at 100, 50, 80 x 21 on the frame 88, 48, 104 x 27 pixels.
TEST(ControlInsets, EachRowAtScaleTwoAndItsTruncationAtOneAndAHalf)
{
    // At 1.5 the push button's -6, -1, 12 and 3 points become -9, -1.5, 18 and 4.5, which give -9,
    // -1, 18 and 4: truncation goes toward zero for negative values as well. The group's -3 and 6
    // points become -4 and 9, so its width no longer grows by exactly twice the offset. Rounding,
    // or scaling a sum, would change these rows.
    const InsetCase cases[] = {
        {kInsetPushButton, 2, 34, 80, 21, {-12, -2, 24, 6}},
        {kInsetCheckButton, 2, 34, 80, 21, {-4, -2, 8, 6}},
        {kInsetCoolButton, 2, 34, 80, 21, {-4, -4, 8, 8}},
        {kInsetButtonPlain, 2, 34, 80, 21, {0, 0, 0, 0}},
        {kInsetComboBox, 2, 34, 80, 21, {0, 0, 6, 6}},
        {kInsetPullDownList, 2, 34, 80, 21, {-6, 0, 12, 6}},
        {kInsetTabView, 2, 34, 80, 21, {-14, -12, 28, 32}},
        {kInsetGroup, 2, 34, 80, 21, {-6, 0, 12, 0}},
        {kInsetVolumeSlider, 2, 29, 80, 21, {0, 15, 0, 0}},
        {kInsetNone, 2, 34, 80, 21, {0, 0, 0, 0}},
        // A horizontal bar 40 high around a 30-pixel scroller moves down by half the difference;
        // a vertical bar 41 wide moves left by 5 (integer halving); a thin bar stays.
        {kInsetScrollBar, 2, 34, 200, 40, {0, -5, 0, 0}},
        {kInsetScrollBar, 2, 34, 41, 200, {-5, 0, 0, 0}},
        {kInsetScrollBar, 2, 34, 20, 200, {0, 0, 0, 0}},
        {kInsetPushButton, 1.5, 25, 80, 21, {-9, -1, 18, 4}},
        {kInsetCheckButton, 1.5, 25, 80, 21, {-3, -1, 6, 4}},
        {kInsetGroup, 1.5, 25, 80, 21, {-4, 0, 9, 0}},
        {kInsetTabView, 1.5, 25, 80, 21, {-10, -9, 21, 24}},
    };
    for (const InsetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at scale " << c.scale);
        // The last argument is the scroller's thickness in points, 30 pixels at scale 2. The bar
        // 40 high gives (30 - 40) / 2 = -5; the one 41 wide gives -11 / 2, also -5 because integer
        // division drops the half; the one 20 wide is thinner than the scroller and gets 0.
        LControlInset got = LControlInsetPixels(c.kind, c.scale, c.cy, c.w, c.h, 15);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.w, c.expected.w);
        EXPECT_EQ(got.h, c.expected.h);
    }
}

TEST_F(WindowTest, ControlsAreFoundByIdOneContainerDeepFirstInOrder)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    appkit::View* first = AddPlainControl(window.hwndDlg, 7);
    // The same id a second time: the lookup must return the view added first.
    AddPlainControl(window.hwndDlg, 7);
    // A container can be found by its own id, and so can its direct children. The search stops
    // there: 21 and 30 lie directly in the group and are found, while 31 lies in the inner
    // container and is not.
    auto* group = new Container(appkit::MakeRect(0, 0, 100, 100));
    group->SetTag(20);
    window.hwndDlg->AddSubview(group);
    group->Release();
    appkit::View* inGroup = AddPlainControl(group, 21);
    auto* inner = new Container(appkit::MakeRect(0, 0, 50, 50));
    inner->SetTag(30);
    group->AddSubview(inner);
    inner->Release();
    AddPlainControl(inner, 31);
    // A negative id (a four-character code with the top bit set) is compared whole.
    appkit::View* negative = AddPlainControl(window.hwndDlg, (int)0x80000001u);

    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 7), first);
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 21), inGroup);
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 30), inner);
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 31), nullptr);
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, (int)0x80000001u), negative);
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 1), nullptr);
    // A null window handle is allowed and finds nothing.
    EXPECT_EQ(LMacWindow::GetControlHandle(nullptr, 7), nullptr);
}

TEST_F(WindowTest, UnknownIdIsReportedAndMovesNothing)
{
    TraceCapture trace;
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    AddPlainControl(window.hwndDlg, 7);
    window.MoveControlPixels(99, 10, 10, 10, 10);
    // Still the frame the control was created with, so the failed move did not fall back on
    // another control.
    EXPECT_EQ(FrameOf(window, 7), appkit::MakeRect(0, -300, 500, 30));
    std::vector<std::string> errors = trace.ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], testing::HasSubstr("MoveControlPixels"));
    EXPECT_THAT(errors[0], testing::HasSubstr("Invalid control id"));

    // Starting at -1 shows that the call itself writes the zeros for an unknown id. The y is 0
    // here because this window has no toolbar.
    int x = -1, y = -1, w = -1, h = -1;
    window.GetControlPixels(99, x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// A toolbar of 60 pixels lies above the content view: a control placed at y 60 of the window is
// at the content view's top, and reads back at 60.
TEST_F(WindowTest, ToolbarRoundTrip)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create(400, 300));
    // The numbers below are pixels on one side and points on the other, and agree only at scale 1.
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 1);
    window.wndw->SetToolbarHeight(60);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), 60);
    // The toolbar takes its height from the content view: 300 - 60 = 240.
    EXPECT_EQ(window.hwndDlg->Frame().size.height, 240);
    appkit::View* control = AddPlainControl(window.hwndDlg, 7);
    // Asked of a view that is not the window's content view, the height is 0.
    EXPECT_EQ(LToolBar::GetToolBarHeight(control), 0);

    window.MoveControlPixels(7, 10, 60, 120, 25);
    // Window y 60 less the toolbar's 60 is y 0 in the content view; x and the size are not
    // touched.
    EXPECT_EQ(control->Frame(), appkit::MakeRect(10, 0, 120, 25));
    int x = 0, y = 0, w = 0, h = 0;
    window.GetControlPixels(7, x, y, w, h);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 60);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 25);
    // An unknown control reads at the toolbar's height.
    window.GetControlPixels(99, x, y, w, h);
    EXPECT_EQ(y, 60);

    window.wndw->SetToolbarHeight(0);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), 0);
    // The toolbar's height is looked up at each placement: the same call that gave y 0 before now
    // gives y 60.
    window.MoveControlPixels(7, 10, 60, 120, 25);
    EXPECT_EQ(control->Frame(), appkit::MakeRect(10, 60, 120, 25));
}

TEST_F(WindowTest, ShownHiddenAndFocusedControls)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    appkit::View* plain = AddPlainControl(window.hwndDlg, 7);
    window.AddPullDownList(8);
    window.ShowControl(7, false);
    EXPECT_TRUE(plain->IsHidden());
    window.ShowControl(7, true);
    EXPECT_FALSE(plain->IsHidden());
    // An unknown id is tolerated here; the call just has to return.
    window.ShowControl(99, false);

    // A plain view cannot take the focus; the pull-down can.
    EXPECT_FALSE(window.IsControlFocus(7));
    EXPECT_FALSE(window.IsControlFocus(8));
    ASSERT_TRUE(window.wndw->MakeFirstResponder(LMacWindow::GetControlHandle(window.hwndDlg, 8)));
    EXPECT_TRUE(window.IsControlFocus(8));
    // With the focus on control 8, an unknown id must still answer false rather than match
    // whatever has the focus.
    EXPECT_FALSE(window.IsControlFocus(99));

    EXPECT_TRUE(window.IsControlPullDownList(8));
    EXPECT_FALSE(window.IsControlPullDownList(7));
    EXPECT_FALSE(window.IsControlPullDownList(99));
    // The class of the view decides, so a pull-down list does not pass for a combo box.
    EXPECT_FALSE(window.IsControlComboBox(8));
}

// A new capture first gives up the old one: its monitors go, and the mouse reaches only the new
// view; a click elsewhere (the application going inactive) reaches it as a mouse down.
TEST_F(WindowTest, ReplacedCaptureRemovesTheOldMonitors)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    std::vector<std::string> log;
    auto* first = new MouseLogView(appkit::MakeRect(0, 0, 50, 50), log, "first");
    auto* second = new MouseLogView(appkit::MakeRect(60, 0, 50, 50), log, "second");
    auto* elsewhere = new MouseLogView(appkit::MakeRect(0, 100, 100, 50), log, "elsewhere");
    for (appkit::View* view : {(appkit::View*)first, (appkit::View*)second, (appkit::View*)elsewhere}) {
        window.hwndDlg->AddSubview(view);
        view->Release();
    }
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));

    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    CaptureHandler one, two;
    // Other monitors may already be installed, so the counts are compared with these starting
    // values instead of with fixed numbers.
    int localBefore = appkit::LocalMonitorCount();
    int globalBefore = appkit::GlobalMonitorCount();
    capture.setCapture(&one, first);
    EXPECT_EQ(appkit::LocalMonitorCount(), localBefore + 1);
    EXPECT_EQ(appkit::GlobalMonitorCount(), globalBefore + 1);
    // No release in between: were the first capture's monitors left in place, the counts would be
    // two above the start instead of one.
    capture.setCapture(&two, second);
    EXPECT_EQ(capture.getCapture(), &two);
    EXPECT_EQ(appkit::LocalMonitorCount(), localBefore + 1);
    EXPECT_EQ(appkit::GlobalMonitorCount(), globalBefore + 1);

    // The click is aimed at the third view, yet both events land in the second, and the third logs
    // nothing: a captured event is redirected, not copied.
    ui::MousePress(*elsewhere, 10, 10);
    ui::MouseRelease(*elsewhere, 10, 10);
    EXPECT_THAT(log, testing::ElementsAre("second down", "second up"));
    log.clear();
    ui::SetApplicationActive(false);
    EXPECT_THAT(log, testing::ElementsAre("second down"));
    // The active state belongs to the whole application, so it is put back for the steps and tests
    // that follow.
    ui::SetApplicationActive(true);

    // The capture refers to a handler on this function's stack, so it must be given up before the
    // function ends. Afterwards both monitor counts are back at the start and clicks reach the
    // view under the mouse again.
    capture.releaseCapture();
    EXPECT_EQ(capture.getCapture(), nullptr);
    EXPECT_FALSE(capture.hasMonitors());
    EXPECT_EQ(appkit::LocalMonitorCount(), localBefore);
    EXPECT_EQ(appkit::GlobalMonitorCount(), globalBefore);
    log.clear();
    ui::MousePress(*elsewhere, 10, 10);
    ui::MouseRelease(*elsewhere, 10, 10);
    EXPECT_THAT(log, testing::ElementsAre("elsewhere down", "elsewhere up"));
    window.DestroyCommon();
}

// At scale 2 layouts are in device pixels and frames in points; the widget of a control takes
// its body, the frame less the class's insets.
TEST_F(WindowTest, DISABLED_ScaleTwoPlacementChild)
{
    // The DISABLED_ prefix keeps this out of ordinary runs, where the screen may have another
    // scale; the test after it starts it on a suitable one.
    RecordingWindow window;
    ASSERT_TRUE(window.Create(800, 600));
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 2);
    window.AddPullDownList(8);
    window.AddTabControl(9);
    AddPlainControl(window.hwndDlg, 7);

    window.MoveControlPixels(8, 100, 50, 80, 21);
    // The pull-down's inset of -6, 0, 12, 6 turns 100, 50, 80 x 21 into 94, 50, 92 x 27 pixels,
    // and half of that is the frame.
    EXPECT_EQ(FrameOf(window, 8), appkit::MakeRect(47, 25, 46, 13.5));
    window.MoveControlPixels(9, 100, 50, 400, 300);
    // The tab view's inset of -14, -12, 28, 32 gives 86, 38, 428 x 332 pixels, halved to points.
    EXPECT_EQ(FrameOf(window, 9), appkit::MakeRect(43, 19, 214, 166));
    window.MoveControlPixels(7, 101, 51, 81, 21);
    // A plain view has no inset, and odd pixels become half points: 101 / 2 = 50.5. Rounding to
    // whole points here would lose a pixel.
    EXPECT_EQ(FrameOf(window, 7), appkit::MakeRect(50.5, 25.5, 40.5, 10.5));
    // The view form never applies an inset.
    window.MoveControlPixels(LMacWindow::GetControlHandle(window.hwndDlg, 8), 100, 50, 80, 21);
    EXPECT_EQ(FrameOf(window, 8), appkit::MakeRect(50, 25, 40, 10.5));

    // Read back: the frame as it is, position rounded, size truncated.
    int x = 0, y = 0, w = 0, h = 0;
    window.MoveControlPixels(9, 100, 50, 400, 300);
    window.GetControlPixels(9, x, y, w, h);
    // The inset is not taken off again, so this is not the 100, 50, 400 x 300 that was passed in.
    // Handing these values back to MoveControlPixels by id would apply the inset a second time and
    // enlarge the control.
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({86, 38, 428, 332}));

    // A 30-point toolbar is 60 pixels: the round trip holds in pixels.
    window.wndw->SetToolbarHeight(30);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), 60);
    window.MoveControlPixels(7, 0, 60, 100, 40);
    EXPECT_EQ(FrameOf(window, 7), appkit::MakeRect(0, 0, 50, 20));
    window.GetControlPixels(7, x, y, w, h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 60, 100, 40}));
}

TEST(ControlLayer, PlacesInPixelsAtScaleTwo)
{
    // The screen platform is chosen through the environment when a process starts, so scale 2
    // needs a process of its own. The name has to match the disabled test above, letter for
    // letter.
    ChildResult child = RunTestInChild("WindowTest.DISABLED_ScaleTwoPlacementChild",
                                       {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform("one-1440x900-2x")}});
    // The exit code means something only after a normal exit, so that is checked first; a child
    // ended by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
}

TEST_F(WindowTest, PopupBoxesShowOneAcceptButton)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    std::vector<std::string> shown;
    // Answers each box in place of a user, so nothing waits for a click. It writes down the style,
    // the title, the text and the buttons, and whether the box belongs to this window's content
    // view.
    appkit::SetAlertScript([&](appkit::Alert& alert) {
        std::string buttons;
        for (const std::string& button : alert.buttons)
            buttons += "[" + button + "]";
        shown.push_back(std::to_string(alert.style) + " " + alert.messageText + ": " + alert.informativeText + " " +
                        buttons + (alert.parentView == window.hwndDlg ? " over the window" : ""));
        return (long)appkit::kAlertFirstButtonReturn;
    });
    // Without a title argument the box gets a default one; the second call passes its own. The
    // text comes first in the call but second in the recorded line.
    window.PopupBoxError("Sin espacio");
    window.PopupBoxError("Sin espacio", "Grabar");
    window.PopupBoxInfo("Hecho", "Copia");
    // The script refers to local variables of this test, so it must be removed before they go.
    appkit::SetAlertScript(nullptr);
    EXPECT_THAT(shown, testing::ElementsAre("2 Kelvaro: Sin espacio [Aceptar] over the window",
                                            "2 Grabar: Sin espacio [Aceptar] over the window",
                                            "1 Copia: Hecho [Aceptar] over the window"));
}

// A scrolled control is found as its scroll view, which carries its id, takes no inset and passes
// its enabled state on to the control.
TEST_F(WindowTest, AScrolledControlIsFoundAsItsScrollView)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    auto* scroll = new LCustomCocoaScrollView(appkit::MakeRect(0, -300, 500, 30), 40);
    window.hwndDlg->AddSubview(scroll);
    scroll->Release();
    // Without a control inside, the scroll view still answers for itself and counts as enabled.
    EXPECT_FALSE(scroll->hasSubView());
    EXPECT_TRUE(scroll->IsEnabled());
    auto* control = new LCocoaPullDownListImpl(appkit::MakeRect(0, 0, 200, 300), &window);
    // The scroll view keeps its own reference, so the creating one can be released. The control
    // becomes both its document view and its direct subview.
    scroll->setSubView(control);
    control->Release();
    EXPECT_TRUE(scroll->hasSubView());
    EXPECT_EQ(scroll->DocumentView(), control);
    EXPECT_EQ(control->Superview(), scroll);

    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, 40), scroll);
    // The id leads to the scroll view, so the class check says no although the control inside is a
    // pull-down list.
    EXPECT_FALSE(window.IsControlPullDownList(40));
    window.MoveControlPixels(40, 10, 20, 100, 50);
    // Exactly the rectangle passed in. With the pull-down's inset, at scale 1 -3, 0, 6, 3, it
    // would have been 7, 20, 106 x 53.
    EXPECT_EQ(scroll->Frame(), appkit::MakeRect(10, 20, 100, 50));

    // Switched both ways and read on both views, since the scroll view and its control must not
    // disagree.
    scroll->SetEnabled(false);
    EXPECT_FALSE(control->IsEnabled());
    EXPECT_FALSE(scroll->IsEnabled());
    scroll->SetEnabled(true);
    EXPECT_TRUE(control->IsEnabled());
    EXPECT_TRUE(scroll->IsEnabled());
}
