/*
 * Checks how scrolling controls create or bind their scroll view, size its document and hand
 * painting the visible part. Small recording classes stand in for real controls: one answers the
 * measuring call with preset sizes and keeps what a real paint passes it. The tests paint through
 * DrawViewInto, so they decide when a paint happens and which part is dirty. Preset sizes are
 * filled in before Init, because binding a control already measures it. Pixels and points differ
 * only in the disabled test, which the last test runs on a scale 2 screen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoapaintcontrolimpl.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lpaintcontrolprepaint.h"
#include "kitbase/mac/lscrollview.h"
#include "lwindowtestsupport.h"
#include "platform/coregraphics/context.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

constexpr int kList = 71;

class CountingPrePaint : public LPaintControlPrePaint {
public:
    int prepaints = 0;
    // Compared with null and not followed: the context belongs to the paint that passed it.
    const LPaintContext* seen = nullptr;
    void Prepaint(LPaintContext& pd) override
    {
        prepaints++;
        seen = &pd;
    }
};

// Measures to the size it is given; remembers what painting saw.
class ScrolledList : public LPaintControlPrePaintScrollable {
public:
    // 0 means that measuring leaves this dimension as it was passed in.
    int measureWidth = 0;
    int measureHeight = 0;
    // -1 shows that no real paint has happened yet.
    int paintWidth = -1;
    int paintHeight = -1;
    cg::Rect paintPs;
    cg::AffineTransform paintCtm;
    // One method serves two calls. When measuring, height and width are results to fill in; when
    // painting, they are the size to paint in.
    void PaintScrolled(LPaintContext& pd, int& height, int& width, bool measureOnly) override
    {
        if (measureOnly) {
            EXPECT_EQ(pd.cgContext, nullptr);
            if (measureWidth)
                width = measureWidth;
            if (measureHeight)
                height = measureHeight;
            // Measuring comes without a drawing context, so it must leave before the matrix is
            // read from that context below.
            return;
        }
        paintWidth = width;
        paintHeight = height;
        paintPs = pd.ps;
        paintCtm = pd.cgContext->GetCTM();
    }
};

class SizedBackground : public LPaintBackground {
public:
    // Keeps every report, repeated sizes included, so that a test can count the calls as well as
    // read them.
    std::vector<std::string> sizes;
    void EvBackgroundSize(int width, int height) override
    {
        sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
    }
    void PaintBackground(LPaintContext&) override {}
};

using ScrollTest = ShownWindowTest;

} // namespace

TEST_F(ScrollTest, IdZeroMakesAScrollViewWithAPaintDocument)
{
    LScrollView scroll;
    scroll.Init(window, 0, 0, 0);
    ASSERT_NE(scroll.scrollView(), nullptr);
    EXPECT_EQ(scroll.scrollView()->Superview(), window.hwndDlg);
    EXPECT_EQ(scroll.scrollView()->kitbaseScrollView(), &scroll);
    auto* document = dynamic_cast<LCocoaPaintControlImpl*>(scroll.scrollView()->DocumentView());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->Frame(), appkit::MakeRect(0, 0, 500, 30));

    TraceCapture trace;
    // The second Init on the same object must be reported instead of building another view.
    scroll.Init(window, 0, 0, 0);
    EXPECT_TRUE(trace.Contains("Control is already initialized!"));
    LScrollView loose;
    // This view is given no parent, so Init has to turn it down and leave loose without a scroll
    // view. Release then drops the reference that came with new.
    auto* stray = new LCustomCocoaScrollView(appkit::MakeRect(0, 0, 10, 10), 5);
    loose.Init(window, stray, nullptr);
    stray->Release();
    EXPECT_TRUE(trace.Contains("Scroll view was not yet embedded in the parent window"));
    EXPECT_EQ(loose.scrollView(), nullptr);
    scroll.Destroy();
}

// Content smaller than the visible area keeps the document at the visible size.
TEST_F(ScrollTest, SmallContentKeepsTheDocumentAtTheVisibleSize)
{
    LScrollView scroll;
    scroll.Init(window, 0, 0, 0);
    scroll.MoveScrollViewPixels(0, 0, 200, 100);
    // 50 by 40 fits inside the 200 by 100 view, so the document takes the visible size in both
    // directions.
    scroll.SetContentSize(50, 40);
    appkit::Size visible = scroll.scrollView()->ContentSize();
    EXPECT_EQ(scroll.documentView()->Frame().size.width, visible.width);
    EXPECT_EQ(scroll.documentView()->Frame().size.height, visible.height);
    EXPECT_EQ(scroll.GetContentSizeVerticalPixels(), (int)visible.height);
    // Now the height exceeds the visible area and is taken as given.
    scroll.SetContentSize(50, 400);
    EXPECT_EQ(scroll.documentView()->Frame().size.height, 400);
    EXPECT_EQ(scroll.GetContentSizeVerticalPixels(), 400);
    scroll.Destroy();
}

TEST_F(ScrollTest, APrePaintControlPrepaintsOncePerPaintWithThePaintsContext)
{
    // The paint control must exist under its id before Init can bind to it by that id.
    auto* view = window.AddPaintControl(kList, 0, 0, 100, 20, LPaintControlFlags{});
    CountingPrePaint control;
    control.Init(window, kList);
    auto context = DrawViewInto(window, view, view->Bounds());
    EXPECT_EQ(control.prepaints, 1);
    EXPECT_NE(control.seen, nullptr);
    DrawViewInto(window, view, view->Bounds());
    EXPECT_EQ(control.prepaints, 2);
}

// A measure that leaves the width alone sets no content size at binding; moving the control
// raises it to the control's size.
TEST_F(ScrollTest, MeasuringSetsTheContentSizeOnlyWithBothDimensions)
{
    LPaintControlFlags flags;
    flags.bVertScroll = true;
    window.AddPaintControl(kList, 0, 0, 300, 200, flags);
    ScrolledList list;
    // measureWidth stays 0, so the measure gives a height but no width, and the 500 is not yet
    // taken over when Init returns.
    list.measureHeight = 500;
    list.Init(window, kList);
    EXPECT_TRUE(list.bScrollable);
    EXPECT_LT(list.GetContentSizeVerticalPixels(), 500);
    // The control's own width of 300 now supplies the missing dimension, and the measured height
    // of 500 counts.
    list.MoveScrollViewPixels(0, 0, 300, 200);
    EXPECT_EQ(list.GetContentSizeVerticalPixels(), 500);
    EXPECT_EQ(list.GetContentSizeHorizontalPixels(), 300);

    TraceCapture trace;
    ScrolledList wrong;
    // Made without bVertScroll, so there is no scroll view to bind to, and the control must be
    // left unbound.
    window.AddPaintControl(kList + 1, 0, 0, 10, 10, LPaintControlFlags{});
    wrong.Init(window, kList + 1);
    EXPECT_TRUE(trace.Contains("Not a scroll view"));
    EXPECT_EQ(wrong.hControl, nullptr);
}

TEST_F(ScrollTest, EveryFrameChangeReachesTheBackgroundsSize)
{
    SizedBackground background;
    TraceCapture trace;
    // pWindow is not set yet, so the call is reported and no size is passed on.
    background.EvFrameChange();
    EXPECT_TRUE(trace.Contains("Invalid window"));
    EXPECT_TRUE(background.sizes.empty());
    background.pWindow = &window;
    background.EvFrameChange();
    // Nothing changed between the two calls, yet both are passed on: equal sizes are not filtered
    // out.
    background.EvFrameChange();
    EXPECT_THAT(background.sizes, ElementsAre("400x300", "400x300"));
    // Attached, the content view's frame changes reach it too.
    window.hwndDlg->SetAssociatedPointer(kPaintBackgroundKey, &background);
    window.SizeWindowPixels(420, 300);
    // Detached by hand because the background is a local that goes away before the window does.
    window.hwndDlg->SetAssociatedPointer(kPaintBackgroundKey, nullptr);
    EXPECT_EQ(background.sizes.back(), "420x300");
}

// At scale 2, content scrolled down by 30 points paints in a matrix moved by 60 pixels, its
// dirty rectangle relative to the visible area, and a full-width paint beside the 15-point
// scroller has 370 of 400 pixels.
TEST_F(ScrollTest, DISABLED_ScaleTwoChild)
{
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 2);
    LPaintControlFlags flags;
    flags.bVertScroll = true;
    window.AddPaintControl(kList, 0, 0, 200, 100, flags);
    ScrolledList list;
    // Measured sizes are in pixels: 400 by 1000 makes a document of 200 by 500 points, five times
    // the visible height, so the scroller shows.
    list.measureWidth = 400;
    list.measureHeight = 1000;
    list.Init(window, kList);
    ui::RunPending();
    appkit::View* document = list.scrollView()->DocumentView();
    ASSERT_EQ(document->Frame().size.height, 500);
    ASSERT_TRUE(list.scrollView()->IsVerticalScrollerVisible());

    DrawViewInto(window, document, appkit::MakeRect(0, 0, 200, 10));
    // Kept as a baseline, so the later check depends on the shift alone and not on where the view
    // lies in its window.
    double unscrolledTy = list.paintCtm.ty;
    EXPECT_EQ(list.paintWidth, 370);

    // 60 pixels are 30 points, so the document's point row 30 becomes the top visible one.
    list.ScrollVerticallyToPixels(60);
    ui::RunPending();
    EXPECT_EQ(list.GetScrollOffsetY(), 60);
    EXPECT_EQ(list.scrollOffsetY, 60);
    // The dirty strip is given in document points and starts at that row, so painting must see it
    // at y 0, 400 by 20 pixels in size.
    DrawViewInto(window, document, appkit::MakeRect(0, 30, 200, 10));
    EXPECT_EQ(list.paintPs, cg::MakeRect(0, 0, 400, 20));
    EXPECT_EQ(list.paintCtm.ty, unscrolledTy - 60);
    EXPECT_EQ(list.paintWidth, 370);
}

// Runs the disabled test by its full name on the scale 2 screen it requires.
TEST(ScrollAtScaleTwo, PaintsTheVisiblePart)
{
    ExpectPassesOnScreen("ScrollTest.DISABLED_ScaleTwoChild", "one-1440x900-2x");
}
