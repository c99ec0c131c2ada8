/*
 * Drives a window's balloon, trackable and plain tooltips and reads back what the panels, views
 * and Qt widgets hold. A test builds one or more TipWindow objects, shows or sets tips, and
 * compares place, arrow and frame with screen geometry worked out here. A window has to be key
 * before its balloon or trackable tip can show, so Make reports that state and the tests assert
 * it. The clock is virtual: the ten-second display time passes only when a test advances it.
 * DestroyCommon closes each window before its test ends.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "appkit/nativewidget_p.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/ltooltip.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/keyboardlayout.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "support/keyboardlayout.h"
#include "support/tracecapture.h"
#include "support/virtualtime.h"

namespace {

// Tag of the window's first control. Tips find their control by this number, and kControl + 1 and
// kControl + 2 mark the further controls of the plain tooltip tests.
constexpr int kControl = 100;

// A shown window whose frame is set in points (no title band: the content fills the frame).
struct TipWindow : RecordingWindow {
    // Borrowed: Make gives up its own reference once the view is in hwndDlg, so the pointer must
    // not be used after the content view has let it go.
    appkit::View* control = nullptr;

    // Returns whether the window became key, not just whether it was created. Callers assert the
    // result, because a tip requested for a window that is not key is refused and later checks
    // would fail for the wrong reason.
    bool Make(const appkit::Rect& frame, const appkit::Rect& controlFrame = appkit::MakeRect(10, 10, 80, 20))
    {
        if (!CreateCocoaWindow(400, 300, kTitledClosable, false, nullptr))
            return false;
        // Replaces the 400 x 300 size used at creation, so the tests can place the window exactly
        // against a screen edge.
        wndw->SetFrame(frame, true);
        control = new appkit::View(controlFrame);
        control->SetTag(kControl);
        hwndDlg->AddSubview(control);
        // The superview holds the view from here on; this drops the reference that came with new.
        control->Release();
        InitCommon(LCocoaDialogCenterNone, true);
        // Becoming key takes events, so the window must be exposed and the queue drained before
        // the state is asked for.
        ui::WaitExposed(*wndw);
        ui::RunPending();
        return wndw->IsKeyWindow();
    }

    // The control's rectangle on the screen.
    appkit::Rect ControlOnScreen() const
    {
        // Two steps: the view's bounds to window coordinates, then to the screen. For a window at
        // x 400 and a control at x 100, the left edge comes out at 500.
        return wndw->ConvertRectToScreen(control->ConvertRectToBase(control->Bounds()));
    }
};

// Where the arrow's tip of a shown balloon lies on the screen.
appkit::Point ArrowTipOnScreen(LCocoaTooltipImpl& tip)
{
    // Screen y grows upwards and frame.origin is the lower corner, so the top is MaxY. With a
    // panel from y 500 to 560, an arrow tip at view y 0 lies at screen y 560.
    appkit::Rect frame = tip.Frame();
    appkit::Point inView = tip.tooltipView()->Shape().arrow[1];
    // The view is flipped: its y counts down from the panel's top.
    return appkit::Point{frame.origin.x + inView.x, frame.MaxY() - inView.y};
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; without a main
// screen the failure is recorded and the test goes on.
appkit::Rect MainScreenFrame()
{
    appkit::Screen main;
    EXPECT_TRUE(appkit::MainScreen(main));
    return main.frame;
}

// Touching edges count as inside, so a tip flush with the screen's border passes.
bool Inside(const appkit::Rect& outer, const appkit::Rect& inner)
{
    return inner.MinX() >= outer.MinX() && inner.MaxX() <= outer.MaxX() && inner.MinY() >= outer.MinY() &&
           inner.MaxY() <= outer.MaxY();
}

// Fixture that adds a virtual clock and an active application to the window set-up of WindowTest.
class TipTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base class only returns from the base SetUp. Without this check the clock
        // would be made for a test that will not run.
        if (IsSkipped())
            return;
        time = std::make_unique<VirtualTime>();
        // Tips hide when the application goes inactive, so every test has to begin with it active.
        ui::SetApplicationActive(true);
    }
    void TearDown() override
    {
        // Events still queued may need the virtual clock, so they run before it is dropped. After
        // a skipped set-up the pointer is null and reset does nothing.
        ui::RunPending();
        time.reset();
        WindowTest::TearDown();
    }
    std::unique_ptr<VirtualTime> time;
};

} // namespace

TEST_F(TipTest, ABalloonGoesBelowAboveLeftOrRightOfItsControlWhereItFits)
{
    struct Case {
        const char* name;
        appkit::Rect window;
        appkit::Rect control;
        // What getTooltipPlace reports for a balloon: 1 is below the control, 4 above, 7 to its
        // left and 6 to its right.
        int place;
        // The arrow sits on the side facing the control, so it is opposite to the place: a balloon
        // below has its arrow on top.
        int arrowSide;
    };
    // Each row takes away the places preferred before it. The second has no room below. The third
    // control is 900 points high like the screen, leaving neither below nor above. The fourth also
    // touches the left edge, so only the right remains.
    const Case cases[] = {
        {"room everywhere", appkit::MakeRect(300, 300, 400, 300), appkit::MakeRect(100, 100, 80, 20), 1, kArrowTop},
        {"at the screen's bottom edge", appkit::MakeRect(300, 0, 400, 300), appkit::MakeRect(100, 280, 80, 20), 4,
         kArrowBottom},
        {"as high as the screen", appkit::MakeRect(400, 0, 400, 900), appkit::MakeRect(100, 0, 80, 900), 7,
         kArrowRight},
        {"as high as the screen at its left edge", appkit::MakeRect(0, 0, 400, 900), appkit::MakeRect(0, 0, 80, 900),
         6, kArrowLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TipWindow window;
        ASSERT_TRUE(window.Make(c.window, c.control));
        LCocoaTooltipImpl& tip = *window.bubbleTip.cocoaTipImpl;
        window.BubbleTipShow(window.bubbleTip, kControl, "Introduzca una dirección electrónica válida de destinatario.",
                             1, "Entrada no válida");
        // The bubble tip remembers the view it found by tag, not the number.
        EXPECT_EQ(window.bubbleTip.hwndControl, window.control);
        // The panel's visibility and the tip's own shown state are asked separately and have to
        // agree.
        EXPECT_TRUE(tip.IsVisible());
        EXPECT_TRUE(tip.isShown());
        EXPECT_EQ(tip.getTooltipPlace(), c.place);
        EXPECT_EQ(tip.tooltipView()->getArrowSide(), c.arrowSide);
        EXPECT_TRUE(Inside(MainScreenFrame(), tip.Frame()));
        // The arrow points at the middle of the control's side the balloon lies on.
        appkit::Rect r = window.ControlOnScreen();
        // Indexed by place; the entries for places no row expects are left at zero. In the third
        // row the control spans x 500 to 580 and y 0 to 900, so entry 7 is (500, 450). In the
        // fourth it spans x 0 to 80, so entry 6 is (80, 450).
        appkit::Point expected[] = {{0, 0},
                                    {r.MinX() + r.size.width / 2, r.MinY()},
                                    {0, 0},
                                    {0, 0},
                                    {r.MinX() + r.size.width / 2, r.MaxY()},
                                    {0, 0},
                                    {r.MaxX(), r.MinY() + r.size.height / 2},
                                    {r.MinX(), r.MinY() + r.size.height / 2}};
        appkit::Point arrow = ArrowTipOnScreen(tip);
        EXPECT_DOUBLE_EQ(arrow.x, expected[c.place].x);
        EXPECT_DOUBLE_EQ(arrow.y, expected[c.place].y);
        // Closed within the loop, so that the next row's window does not share the screen with
        // this one.
        window.DestroyCommon();
    }
}

TEST_F(TipTest, ABalloonForAControlCoveringTheScreenGoesRightOfItsCentre)
{
    TipWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(0, 0, 1440, 900), appkit::MakeRect(0, 0, 1440, 900)));
    LCocoaTooltipImpl& tip = *window.bubbleTip.cocoaTipImpl;
    window.BubbleTipShow(window.bubbleTip, kControl, "Se requiere contraseña", 1, "");
    // No side of a 1440 x 900 control has room on a screen of that size. The place is still
    // "right", but the arrow points at the control's centre, 1440 / 2 = 720 and 900 / 2 = 450, not
    // at its right edge, which would push the balloon off the screen.
    EXPECT_EQ(tip.getTooltipPlace(), 6);
    appkit::Point arrow = ArrowTipOnScreen(tip);
    EXPECT_DOUBLE_EQ(arrow.x, 720);
    EXPECT_DOUBLE_EQ(arrow.y, 450);
    window.DestroyCommon();
}

TEST_F(TipTest, ATrackableTipTakesTheFirstPlaceThatFitsAroundItsPoint)
{
    struct Case {
        const char* name;
        int x;
        int y;
        // Names the part of the panel that lies on the point: 0 to 2 are the top edge's left
        // corner, middle and right corner, 3 to 5 the same along the bottom edge.
        int place;
    };
    // Screen pixels from the top-left of the 1440 x 900 screen.
    const Case cases[] = {
        {"middle", 700, 400, 0},
        {"right edge", 1435, 400, 2},
        {"bottom edge", 700, 895, 3},
        {"bottom-right corner", 1435, 895, 5},
    };
    TipWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LMacWindow::TrackableTip tip;
        // A TrackableTip brings its own panel as soon as it is constructed.
        ASSERT_NE(tip.cocoaTipImpl, nullptr);
        // With a null control the coordinates are taken as screen pixels, not as relative to a
        // view.
        window.TrackableTipShow(tip, nullptr, "Presione para visitar nuestro sitio web", c.x, c.y, "");
        LCocoaTooltipImpl& panel = *tip.cocoaTipImpl;
        EXPECT_TRUE(panel.IsVisible());
        EXPECT_EQ(panel.getTooltipPlace(), c.place);
        // The arrow side has to follow from the place, so the view is compared with the panel's
        // own mapping.
        EXPECT_EQ(panel.tooltipView()->getArrowSide(), panel.getArrowSideFor(c.place));
        EXPECT_TRUE(Inside(MainScreenFrame(), panel.Frame()));
        // The corner or edge middle named by the place is the point.
        appkit::Rect f = panel.Frame();
        // Both tables are indexed by place. For "bottom edge" the point (700, 895) is 900 - 895 =
        // 5 points above the screen's bottom, too little for a panel below it. Place 3 puts the
        // panel's lower left corner there: MinX is 700 and MinY is 5.
        double anchorX[] = {f.MinX(), f.MinX() + f.size.width / 2, f.MaxX(), f.MinX(), f.MinX() + f.size.width / 2,
                            f.MaxX()};
        double anchorY[] = {f.MaxY(), f.MaxY(), f.MaxY(), f.MinY(), f.MinY(), f.MinY()};
        EXPECT_DOUBLE_EQ(anchorX[c.place], c.x);
        // The point counts down from the top and the frame counts up from the bottom, hence 900 -
        // y.
        EXPECT_DOUBLE_EQ(anchorY[c.place], 900 - c.y);
    }
    window.DestroyCommon();
}

// A new text for a shown tip: the tip takes the text's size and stays where it points.
TEST_F(TipTest, ANewTextResizesAShownTipAroundThePointItShows)
{
    TipWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    LCocoaTooltipImpl& balloon = *window.bubbleTip.cocoaTipImpl;
    window.BubbleTipShow(window.bubbleTip, kControl, "Entrada no válida", 1, "");
    // The balloon must be below its control here; otherwise the arrow comparison would start from
    // another place.
    ASSERT_EQ(balloon.getTooltipPlace(), 1);
    // Copies taken before the text changes, as the panel's frame is different afterwards.
    const appkit::Point arrow = ArrowTipOnScreen(balloon);
    const double width = balloon.Frame().size.width;
    window.BubbleTipSetText(window.bubbleTip, "Introduzca una dirección electrónica válida de destinatario.");
    EXPECT_EQ(balloon.text(), "Introduzca una dirección electrónica válida de destinatario.");
    // The longer text must widen the panel. Its origin may move for that, but the arrow's tip may
    // not.
    EXPECT_GT(balloon.Frame().size.width, width);
    EXPECT_TRUE(balloon.IsVisible());
    EXPECT_EQ(window.bubbleTip.hwndControl, window.control);
    EXPECT_DOUBLE_EQ(ArrowTipOnScreen(balloon).x, arrow.x);
    EXPECT_DOUBLE_EQ(ArrowTipOnScreen(balloon).y, arrow.y);

    // Below and to the right of its point: the top-left corner stays on the point.
    LMacWindow::TrackableTip trackable;
    LCocoaTooltipImpl& panel = *trackable.cocoaTipImpl;
    window.TrackableTipShow(trackable, nullptr, "Presione", 700, 400, "");
    ASSERT_EQ(panel.getTooltipPlace(), 0);
    // With y growing upwards the top-left corner is MinX with MaxY. The origin's y would change
    // with the panel's height, so it is not what gets compared.
    const appkit::Rect before = panel.Frame();
    window.TrackableTipSetText(trackable, "Presione para visitar nuestro sitio web");
    EXPECT_EQ(panel.text(), "Presione para visitar nuestro sitio web");
    EXPECT_GT(panel.Frame().size.width, before.size.width);
    EXPECT_DOUBLE_EQ(panel.Frame().MinX(), before.MinX());
    EXPECT_DOUBLE_EQ(panel.Frame().MaxY(), before.MaxY());
    EXPECT_TRUE(panel.IsVisible());

    // A tip without its panel, and the tips of a closed window, take no text.
    {
        TraceCapture trace;
        // Unlike the window's own bubble tip, one constructed by itself has no panel; the call has
        // to trace that and return.
        LMacWindow::BubbleTip none;
        window.BubbleTipSetText(none, "Entrada no válida");
        EXPECT_TRUE(trace.Contains("bt.cocoaTipImpl = nil"));
    }
    window.DestroyCommon();
    // The panels outlive the closing of the window, so their old texts can still be read to show
    // that these calls changed nothing.
    window.BubbleTipSetText(window.bubbleTip, "Se requiere contraseña");
    window.TrackableTipSetText(trackable, "Se requiere contraseña");
    EXPECT_EQ(balloon.text(), "Introduzca una dirección electrónica válida de destinatario.");
    EXPECT_EQ(panel.text(), "Presione para visitar nuestro sitio web");
}

TEST_F(TipTest, AShownTipHidesAfterTenSecondsOnAClickAndWhenItsWindowStopsBeingKey)
{
    struct Case {
        const char* name;
        // Gets both windows, the one owning the tip and the other, so that one signature serves
        // all four causes.
        std::function<void(TipWindow& window, TipWindow& other)> act;
    };
    const Case cases[] = {
        {"ten seconds", [this](TipWindow&, TipWindow&) { time->AdvanceMs(10000); }},
        {"a click in its window",
         [](TipWindow& window, TipWindow&) {
             // The point (200, 200) is inside the 400 x 300 content but away from the control at
             // (10, 10, 80, 20), so the click itself, not its target, has to hide the tip.
             ui::MousePress(*window.hwndDlg, 200, 200);
             ui::MouseRelease(*window.hwndDlg, 200, 200);
         }},
        {"a click in another application", [](TipWindow&, TipWindow&) { ui::SetApplicationActive(false); }},
        {"another window becoming key",
         [](TipWindow&, TipWindow& other) {
             // The tip learns of the lost key state through events, so they are run before the
             // check.
             other.wndw->MakeKeyAndOrderFront();
             ui::RunPending();
         }},
    };
    // Balloons and trackable tips go through the same four causes, eight rounds in all.
    for (bool balloon : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (balloon ? ", balloon" : ", trackable tip"));
            // The round before may have left the application inactive.
            ui::SetApplicationActive(true);
            TipWindow other;
            // Made first, so that the window made after it ends up key and may show the tip.
            ASSERT_TRUE(other.Make(appkit::MakeRect(900, 100, 300, 200)));
            TipWindow window;
            ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
            LMacWindow::TrackableTip trackable;
            LCocoaTooltipImpl* panel = balloon ? window.bubbleTip.cocoaTipImpl : trackable.cocoaTipImpl;
            if (balloon)
                window.BubbleTipShow(window.bubbleTip, kControl, "'Hasta la fecha' debe estar después de 'desde la fecha'",
                                     2, "Entrada no válida");
            else
                window.TrackableTipShowDialog(trackable, kControl, "Presione para visitar nuestro sitio web", 50, 50,
                                              "");
            ASSERT_TRUE(panel->IsVisible());
            // Not a moment before its time.
            time->AdvanceMs(9999);
            // One millisecond is left here. In the last three cases the clock stands still from
            // now on, so hiding can only come from the action; in the first it goes on to 19999
            // ms, past the limit of 10000.
            ASSERT_TRUE(panel->IsVisible());
            c.act(window, other);
            EXPECT_FALSE(panel->IsVisible());
            EXPECT_FALSE(panel->isShown());
            window.DestroyCommon();
            other.DestroyCommon();
        }
    }
}

TEST_F(TipTest, ATipIsNeverShownWhileItsWindowIsNotKey)
{
    TipWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    // Making a second window takes the key state from the first.
    TipWindow other;
    ASSERT_TRUE(other.Make(appkit::MakeRect(900, 100, 300, 200)));
    ASSERT_FALSE(window.wndw->IsKeyWindow());
    TraceCapture trace;
    window.BubbleTipShow(window.bubbleTip, kControl, "Entrada no válida", 1, "");
    LMacWindow::TrackableTip trackable;
    window.TrackableTipShow(trackable, nullptr, "Presione para visitar nuestro sitio web", 500, 500, "");
    EXPECT_FALSE(window.bubbleTip.cocoaTipImpl->IsVisible());
    EXPECT_FALSE(trackable.cocoaTipImpl->IsVisible());
    // Both refused requests are traced, one for the balloon and one for the trackable tip.
    EXPECT_EQ(trace.Count("Parent window not in focus"), 2);
    // Nor does its time run out later, or a click, bring it back.
    time->AdvanceMs(20000);
    // Twice the display time has passed, so a timer started by the refused request would have
    // fired by now.
    EXPECT_FALSE(window.bubbleTip.cocoaTipImpl->IsVisible());
    other.DestroyCommon();
    window.DestroyCommon();
}

TEST_F(TipTest, BadBalloonRequestsAreTracedAndShowNothing)
{
    TipWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    LCocoaTooltipImpl& tip = *window.bubbleTip.cocoaTipImpl;
    {
        TraceCapture trace;
        // No view carries the tag 99, so the lookup fails before anything is shown and hwndControl
        // stays null.
        window.BubbleTipShow(window.bubbleTip, 99, "Entrada no válida", 1, "");
        EXPECT_TRUE(trace.Contains("Unable to find control  99"));
        EXPECT_FALSE(tip.IsVisible());
        EXPECT_EQ(window.bubbleTip.hwndControl, nullptr);
    }
    {
        // An empty text: a zero-sized tip that is not placed.
        TraceCapture trace;
        // Kept to show that the panel was not moved. Only the origin is compared, because the size
        // does go to zero.
        appkit::Rect before = tip.Frame();
        window.BubbleTipShow(window.bubbleTip, kControl, "", 1, "");
        EXPECT_TRUE(trace.Contains("Please set the text to place tooltip properly."));
        EXPECT_EQ(tip.tooltipView()->getSize().width, 0);
        EXPECT_EQ(tip.tooltipView()->getSize().height, 0);
        EXPECT_EQ(tip.Frame().origin.x, before.origin.x);
        EXPECT_EQ(tip.Frame().origin.y, before.origin.y);
    }
    window.DestroyCommon();
    // A closed window's tips do nothing.
    window.BubbleTipShow(window.bubbleTip, kControl, "Entrada no válida", 1, "");
    EXPECT_FALSE(tip.IsVisible());
}

TEST_F(TipTest, PlainTooltipsAreSetOnTheControlsAndRemoved)
{
    TipWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    appkit::View* second = new appkit::View(appkit::MakeRect(10, 40, 80, 20));
    second->SetTag(kControl + 1);
    window.hwndDlg->AddSubview(second);
    second->Release();
    LMacWindow::LToolTip tool;
    const LMacWindow::ToolListItem items[] = {{kControl, "Grabar"}, {kControl + 1, "Nivel actual: -12 dB"}};
    window.AddTools(tool, items, 2);
    EXPECT_EQ(window.control->ToolTip(), "Grabar");
    EXPECT_EQ(second->ToolTip(), "Nivel actual: -12 dB");
    // The text has to reach the QWidget behind the view as well, because Qt shows the tooltip from
    // there.
    EXPECT_EQ(appkit::WidgetOf(second)->toolTip().toStdString(), "Nivel actual: -12 dB");
    {
        TraceCapture trace;
        // An empty text is stored and traced, not treated as removal: the control still has a
        // tooltip, whose text is "". Only RemoveTool takes it away.
        window.UpdateTool(tool, kControl, "", nullptr);
        EXPECT_TRUE(trace.Contains("szTipText is empty, please use RemoveTool to remove the tooltip"));
        EXPECT_TRUE(window.control->HasToolTip());
        EXPECT_EQ(window.control->ToolTip(), "");
    }
    // Set again after the views were hidden: the same texts, also below the first level.
    appkit::View* nested = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
    nested->SetToolTip("Reproducir");
    second->AddSubview(nested);
    nested->Release();
    // Has to descend the whole tree: nested is a child of second, which is a child of hwndDlg.
    UpdateChildViewTooltips(window.hwndDlg);
    EXPECT_EQ(second->ToolTip(), "Nivel actual: -12 dB");
    EXPECT_EQ(appkit::WidgetOf(nested)->toolTip().toStdString(), "Reproducir");
    window.RemoveTool(tool, kControl + 1);
    // Removal must clear both the view's state and the widget's text.
    EXPECT_FALSE(second->HasToolTip());
    EXPECT_TRUE(appkit::WidgetOf(second)->toolTip().isEmpty());
    window.DestroyCommon();
}

TEST_F(TipTest, ATooltipNamesTheShortcutOfItsControlsCommand)
{
    // Shortcut names depend on the keyboard layout, so a fixed one keeps the expected texts the
    // same on every machine.
    ScopedKeyboardLayout layout(appkit::USKeyboardLayout());
    TipWindow window;
    ASSERT_TRUE(window.Make(appkit::MakeRect(300, 300, 400, 300)));
    AddPlainControl(window.hwndDlg, kControl + 1);
    AddPlainControl(window.hwndDlg, kControl + 2);
    // kControl is listed twice on purpose, and kControl + 2 not at all, so that one tooltip has to
    // choose and one has no shortcut to add.
    const LKeyToCommandMap keys[] = {
        {LKey(LKey::kCommand | 'R'), kControl},
        {LKey(LKey::kCommand | 'P'), kControl},
        {LKey(' '), kControl + 1},
    };
    LMacWindow::LToolTip tool;
    const LMacWindow::ToolListItem items[] = {{kControl, "Grabar"}, {kControl + 1, "Reproducir"}, {kControl + 2, "Nivel"}};
    window.AddTools(tool, items, 3, keys, 3);
    appkit::View* play = LMacWindow::GetControlHandle(window.hwndDlg, kControl + 1);
    appkit::View* level = LMacWindow::GetControlHandle(window.hwndDlg, kControl + 2);
    // The first entry for the id wins; the space is named in words.
    EXPECT_EQ(window.control->ToolTip(), "Grabar (Ctrl+R)");
    EXPECT_EQ(appkit::WidgetOf(window.control)->toolTip().toStdString(), "Grabar (Ctrl+R)");
    EXPECT_EQ(play->ToolTip(), "Reproducir (Barra espaciadora)");
    EXPECT_EQ(level->ToolTip(), "Nivel");
    // Without a key map the plain text.
    window.UpdateTool(tool, kControl, "Grabar", nullptr);
    EXPECT_EQ(window.control->ToolTip(), "Grabar");
    // A long text ends within 259 bytes, after its last whole character.
    std::string longText(256, 'x');
    window.UpdateTool(tool, kControl, longText.c_str(), nullptr, keys, 3);
    // The full text would be 256 bytes plus the 9 of " (Ctrl+R)", 265 in all. The limit of 259
    // leaves room for three of the nine.
    EXPECT_EQ(window.control->ToolTip(), longText + " (C");
    window.UpdateTool(tool, kControl, std::string(255, 'x').c_str(), nullptr, keys, 3);
    // 255 + 4 = 259: one byte less of text lets one more of the shortcut in.
    EXPECT_EQ(window.control->ToolTip(), std::string(255, 'x') + " (Ct");
    // A character of several bytes that would pass the bound is left out whole.
    window.UpdateTool(tool, kControl, (std::string(258, 'x') + "\xC3\xB1").c_str(), nullptr, keys, 3);
    // The last character takes two bytes in UTF-8, and 258 + 2 = 260 passes the limit. Cutting at
    // 259 would leave half a character, so the text ends at 258.
    EXPECT_EQ(window.control->ToolTip(), std::string(258, 'x'));
    window.DestroyCommon();
}
