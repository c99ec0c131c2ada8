/*
 * Binds a recording paint control to a view in a shown window and checks what reaches it: paints,
 * sizes, moves, keys and visibility. The control keeps a pointer to its view from Init until it is
 * destroyed, the window is torn down or the view goes, and without a view its requests do nothing.
 * Some tests let the window system paint; others draw the view into a bitmap context and read the
 * pixels back. A test run on a double-scale screen covers the conversions between points and
 * pixels.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoapaintcontrolimpl.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lpaintcontrol.h"
#include "lwindowtestsupport.h"
#include "platform/coregraphics/context.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

constexpr int kPaint = 61;

// Remembers what each paint saw; fills the paint rectangle's whole view in opaque red.
class RecordingPaint : public LPaintControl {
public:
    int paints = 0;
    int sizes = 0;
    cg::Rect lastPs;
    cg::AffineTransform lastCtm;
    float lastAlpha = 0;
    double lastContextAlpha = 0;
    std::vector<std::string> moves;
    std::vector<std::string> shows;

    void Paint(LPaintContext& pd) override
    {
        // The state is noted before the fill, as Paint finds it, so a test can compare it with the
        // context's state after the drawing.
        paints++;
        lastPs = pd.ps;
        lastCtm = pd.cgContext->GetCTM();
        lastAlpha = pd.fAlpha;
        lastContextAlpha = pd.cgContext->Alpha();
        pd.cgContext->SetRGBFillColor(1, 0, 0, 1);
        // Fills the full size whatever the dirty rectangle is, so the pixels show what the opacity
        // and the clip let through.
        pd.cgContext->FillRect(cg::MakeRect(0, 0, widthPixels, heightPixels));
    }
    void EvSize() override { sizes++; }
    void EvMouseMove(int x, int y) override { moves.push_back(std::to_string(x) + "," + std::to_string(y)); }
    void EvShow(bool visible) override { shows.push_back(visible ? "shown" : "hidden"); }
};

class PaintControlTest : public ShownWindowTest {
protected:
    void SetUp() override
    {
        ShownWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Init is left to the tests, since one of them has to set bScrollable before it.
        view = static_cast<LCocoaPaintControlImpl*>(window.AddPaintControl(kPaint, 10, 10, 100, 20, LPaintControlFlags{}));
    }

    std::unique_ptr<cg::Context> DrawInto(const cg::Rect& dirty) { return DrawViewInto(window, view, dirty); }

    LCocoaPaintControlImpl* view = nullptr;
    RecordingPaint control;
};

unsigned AlphaAt(cg::Context& context, int x, int y)
{
    // Alpha is the top byte of the 32-bit pixel, 0 to 255.
    return context.PixelAt(x, y) >> 24;
}

} // namespace

TEST_F(PaintControlTest, TheWindowSystemsPaintReachesPaint)
{
    control.Init(window, kPaint);
    ui::RunPending();
    // Paints already pending have run by now, so a rise in the count comes from Update, whose
    // request is served by the next RunPending.
    int before = control.paints;
    control.Update();
    ui::RunPending();
    EXPECT_GT(control.paints, before);
    EXPECT_EQ(control.widthPixels, 100);
    EXPECT_EQ(control.heightPixels, 20);
}

TEST_F(PaintControlTest, BindingToTheWrongKindOfViewLeavesTheControlUnbound)
{
    TraceCapture trace;
    // The view is not a scrollable one, so Init refuses it and hControl stays null. Update then
    // makes no display request and UpdateSize leaves the width at 0.
    control.bScrollable = true;
    control.Init(window, kPaint);
    EXPECT_TRUE(trace.Contains("Invalid scrollable control"));
    EXPECT_EQ(control.hControl, nullptr);
    EXPECT_FALSE(control.IsEnabled());
    int requests = view->DisplayRequests();
    control.Update();
    EXPECT_EQ(view->DisplayRequests(), requests);
    control.UpdateSize();
    EXPECT_EQ(control.widthPixels, 0);
    control.bScrollable = false;

    RecordingPaint other;
    other.Init(window, 999);
    EXPECT_TRUE(trace.Contains("cr != nil"));
    EXPECT_TRUE(trace.Contains("Invalid control"));
}

TEST_F(PaintControlTest, ASecondInitIsReportedOnce)
{
    TraceCapture trace;
    control.Init(window, kPaint);
    control.Init(window, kPaint);
    EXPECT_EQ(trace.Count("!bIsInitCalled"), 1);
    // Destroying clears the mark that Init sets, so the next Init is a first one again and the
    // count stays at 1.
    control.DestroyPaintControl();
    control.Init(window, kPaint);
    EXPECT_EQ(trace.Count("!bIsInitCalled"), 1);
}

TEST_F(PaintControlTest, ADisabledControlPaintsAtHalfOpacity)
{
    control.Init(window, kPaint);
    // Half opacity needs both dim and disabled. 0.5 x 255 is 127.5, hence 128 with a tolerance of
    // 1.
    struct {
        bool dim, enabled;
        float alpha;
        unsigned pixelAlpha;
    } const cases[] = {{true, true, 1, 255}, {true, false, 0.5f, 128}, {false, false, 1, 255}};
    for (const auto& c : cases) {
        control.bDimWhenDisabled = c.dim;
        view->SetEnabled(c.enabled);
        EXPECT_EQ(control.IsEnabled(), c.enabled);
        auto context = DrawInto(view->Bounds());
        EXPECT_EQ(control.lastAlpha, c.alpha) << c.dim << c.enabled;
        EXPECT_EQ(control.lastContextAlpha, c.alpha) << c.dim << c.enabled;
        EXPECT_NEAR(AlphaAt(*context, 50, 10), c.pixelAlpha, 1) << c.dim << c.enabled;
    }
    control.Enable();
    EXPECT_TRUE(control.IsEnabled());
}

TEST_F(PaintControlTest, MovesOutsideTheControlAreDroppedUnlessItHoldsTheMouse)
{
    control.Init(window, kPaint);
    // The control is 100 x 20, so x runs from 0 to 99 and y from 0 to 19; 100 and 20 are already
    // outside.
    for (auto [x, y] : {std::pair{-1, 5}, std::pair{100, 5}, std::pair{5, -1}, std::pair{5, 20}, std::pair{0, 0},
                        std::pair{99, 19}})
        control.mouseHandler.EvMouseMove(x, y);
    EXPECT_THAT(control.moves, ElementsAre("0,0", "99,19"));
    control.moves.clear();
    // While the control's mouse handler holds the capture, outside moves arrive with their
    // coordinates unclipped, -1 included. After the release they are dropped again.
    LCocoaMouseCaptureImpl::sharedMouseCapture().setCapture(&control.mouseHandler, view);
    control.mouseHandler.EvMouseMove(-1, 5);
    control.mouseHandler.EvMouseMove(100, 5);
    LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture();
    control.mouseHandler.EvMouseMove(-1, 5);
    EXPECT_THAT(control.moves, ElementsAre("-1,5", "100,5"));
}

TEST_F(PaintControlTest, FrameChangesResizeTheControlOnlyWhenItsPixelsChange)
{
    control.Init(window, kPaint);
    // Init may already have reported a size, so the count starts again to cover the frame changes
    // alone.
    control.sizes = 0;
    view->SetFrame(appkit::MakeRect(10, 10, 120, 30));
    EXPECT_EQ(control.sizes, 1);
    EXPECT_EQ(control.widthPixels, 120);
    // Moved only.
    view->SetFrame(appkit::MakeRect(15, 12, 120, 30));
    EXPECT_EQ(control.sizes, 1);
}

TEST_F(PaintControlTest, HidingAndShowingTheViewTellsTheControl)
{
    control.Init(window, kPaint);
    view->SetHidden(true);
    view->SetHidden(false);
    EXPECT_THAT(control.shows, ElementsAre("hidden", "shown"));
}

TEST_F(PaintControlTest, CharacterUnitsBecomePixels)
{
    control.Init(window, kPaint);
    window.charWidthPixels = 16;
    window.charHeightPixels = 17;
    // 2.5 x 16 is 40; 1.5 x 17 is 25.5 and rounds to 26. The character sizes change after Init, so
    // they are read at the time of the call.
    EXPECT_EQ(control.MapCharacterUnitsToPixelsX(2.5f), 40);
    EXPECT_EQ(control.MapCharacterUnitsToPixelsY(1.5f), 26);
}

// The window's teardown unbinds the control, and a view that goes first leaves the control
// without views: neither reaches a released view afterwards.
TEST_F(PaintControlTest, TeardownInEitherOrderLeavesNothingDangling)
{
    control.Init(window, kPaint);
    // The parent gives up its reference here, so the test does not touch view again. The control
    // has dropped its pointer, and the two calls below find nothing to work on.
    view->RemoveFromSuperview();
    EXPECT_EQ(control.hControl, nullptr);
    control.Update();
    control.UpdateSize();
    EXPECT_EQ(control.widthPixels, 0);

    RecordingPaint second;
    window.AddPaintControl(kPaint + 1);
    second.Init(window, kPaint + 1);
    EXPECT_TRUE(second.bIsInitCalled);
    // The window unbinds the control by itself: the test makes no DestroyPaintControl call, yet
    // both the mark and the pointer are cleared.
    window.DestroyCommon();
    EXPECT_FALSE(second.bIsInitCalled);
    EXPECT_EQ(second.hControl, nullptr);
}

namespace {

class KeyPaint : public RecordingPaint {
public:
    // The answer of both key methods: true keeps the key, false lets it go on to the view's key
    // handler.
    bool take = false;
    std::vector<std::string> keys;
    bool EvKeyDown(LKey key) override
    {
        keys.push_back("down " + std::to_string(key.uKey));
        return take;
    }
    bool EvKeyRepeat(LKey key) override
    {
        keys.push_back("repeat " + std::to_string(key.uKey));
        return take;
    }
};

// Sees what the control leaves.
class PassedOn : public LKeyHandler {
public:
    int downs = 0;
    bool EvKeyDown(LKey) override
    {
        downs++;
        return true;
    }
};

} // namespace

// A key the control does not take goes on; a repeated key is a repeat; Shift-a is 'A' with Shift.
TEST_F(PaintControlTest, KeysTheControlLeavesGoOn)
{
    KeyPaint keyed;
    keyed.Init(window, kPaint);
    PassedOn next;
    view->setKeyHandler(&next);
    appkit::Event event;
    event.type = appkit::kEventKeyDown;
    event.keyCode = appkit::kKeyCodeA;
    event.charactersIgnoringModifiers = "a";
    event.modifierFlags = appkit::kEventModifierShift;
    view->KeyDown(event);
    EXPECT_EQ(next.downs, 1);
    keyed.take = true;
    event.isARepeat = true;
    view->KeyDown(event);
    EXPECT_EQ(next.downs, 1);
    // The event says "a", but the key value holds the capital letter with the Shift bit added, for
    // the first press and the repeat alike.
    std::string shiftA = std::to_string('A' | LKey::kShift);
    EXPECT_THAT(keyed.keys, ElementsAre("down " + shiftA, "repeat " + shiftA));
    // next is a local, so the view must not keep it past this test.
    view->setKeyHandler(nullptr);
}

// At scale 2: dirty points reach Paint as pixels in a matrix scaled by one half; sizes round
// differently in the two routines; repaint requests go back to points; the corner clip.
TEST_F(PaintControlTest, DISABLED_ScaleTwoChild)
{
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 2);
    control.Init(window, kPaint);

    // 10 points are 20 pixels and 5 are 10. The context's factor 2 times one half makes a 1, so
    // Paint works in pixels; the -1 in d flips the y axis.
    auto context = DrawInto(appkit::MakeRect(10, 10, 5, 5));
    EXPECT_EQ(control.lastPs, cg::MakeRect(20, 20, 10, 10));
    EXPECT_EQ(control.lastCtm.a, 1);
    EXPECT_EQ(control.lastCtm.d, -1);
    // The paint's own state is gone afterwards.
    EXPECT_EQ(context->GetCTM().a, 2);

    // 100.4 points are 200.8 pixels: the frame change makes 201 of them, UpdateSize 200.
    view->SetFrame(appkit::MakeRect(10, 10, 100.4, 20));
    EXPECT_EQ(control.widthPixels, 201);
    control.UpdateSize();
    EXPECT_EQ(control.widthPixels, 200);

    control.Update(0, 0, 10, 10);
    EXPECT_EQ(view->DirtyRects().back(), appkit::MakeRect(0, 0, 5, 5));
    control.Scroll(10, 0);
    ASSERT_FALSE(view->Scrolls().empty());
    EXPECT_EQ(view->Scrolls().back().width, 5);
    EXPECT_EQ(view->Scrolls().back().height, 0);

    // Corner radius 4 on 100 x 20 points: the clip runs from 1 to 199 across and 1 to 39 down,
    // its corners rounded.
    view->SetFrame(appkit::MakeRect(10, 10, 100, 20));
    control.cornerRadius = 4;
    context = DrawInto(view->Bounds());
    // The view is 200 x 40 pixels. Points on row 20 and column 100 test the straight edges; (1, 1)
    // and (198, 38) lie within those edges but in the rounded-off corners.
    struct {
        int x, y;
        bool painted;
    } const pixels[] = {
        {0, 20, false},  {1, 20, true},  {198, 20, true}, {199, 20, false}, {100, 0, false}, {100, 1, true},
        {100, 38, true}, {100, 39, false}, {1, 1, false}, {198, 38, false}, {5, 5, true},    {2, 20, true},
    };
    for (const auto& p : pixels) {
        unsigned alpha = AlphaAt(*context, p.x, p.y);
        // Limits of 200 and 60, not 255 and 0, leave room for pixels that the clip covers in part.
        if (p.painted)
            EXPECT_GT(alpha, 200u) << p.x << "," << p.y;
        else
            EXPECT_LT(alpha, 60u) << p.x << "," << p.y;
    }
}

TEST(PaintControlAtScaleTwo, PaintsInDevicePixels)
{
    ExpectPassesOnScreen("PaintControlTest.DISABLED_ScaleTwoChild", "one-1440x900-2x");
}
