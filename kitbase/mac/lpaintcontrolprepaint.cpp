/*
 * Adds the steps between a paint event and the drawing code of plain, scrollable and background
 * painters. For scrollable controls the scroll position is read in device pixels, the context is
 * shifted by it, and the matrix is put back after PaintScrolled. Backgrounds take the window's
 * client size on a frame change and paint on the window's own view, with bResizePending linking
 * the two.
 */
#include "kitbase/mac/lpaintcontrolprepaint.h"

#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/window.h"

const char kPaintBackgroundKey[] = "kPaintBackgroundKey";

void LPaintControlPrePaint::Paint(LPaintContext& pd)
{
    LASSERTTEXT(LIsMainThread(), "LIsMainThread()");
    Prepaint(pd);
}

int LScrollableOffset(const LScrollView& scroll, bool vertical)
{
    if (!scroll.scrollWindow() || !scroll.scrollView())
        return 0;
    appkit::Point origin = scroll.scrollView()->DocumentVisibleRect().origin;
    double s = LMacWindow::GetBackingScaleFactor(scroll.scrollWindow()->hwndDlg);
    // The document origin is in points: 12.5 points at scale 2 give an offset of 25 pixels. A
    // fraction left after scaling is cut.
    return (int)((vertical ? origin.y : origin.x) * s);
}

int LScrollableScrollerPixels(const LScrollView& scroll, bool vertical)
{
    LCustomCocoaScrollView* view = scroll.scrollView();
    if (!view)
        return 0;
    // A scroller that exists but is hidden takes no room.
    bool shown = vertical ? view->HasVerticalScroller() && view->IsVerticalScrollerVisible()
                          : view->HasHorizontalScroller() && view->IsHorizontalScrollerVisible();
    if (!shown)
        return 0;
    double s = LMacWindow::GetBackingScaleFactor(scroll.scrollWindow() ? scroll.scrollWindow()->hwndDlg : nullptr);
    return (int)(appkit::ScrollView::ScrollerWidth() * s);
}

namespace {

// Puts the context's matrix back as it was, also when painting leaves by an exception.
class MatrixRestore {
public:
    explicit MatrixRestore(cg::Context* c) : context(c), saved(c ? c->GetCTM() : cg::AffineTransform{}) {}
    ~MatrixRestore()
    {
        if (!context)
            return;
        // Concatenating the inverse of the current matrix leaves the identity, so adding the saved
        // one brings the old matrix back. No graphics state is pushed, so a clip or colour set
        // while painting is not undone here.
        context->ConcatCTM(cg::AffineTransformInvert(context->GetCTM()));
        context->ConcatCTM(saved);
    }
    MatrixRestore(const MatrixRestore&) = delete;
    MatrixRestore& operator=(const MatrixRestore&) = delete;

private:
    cg::Context* context;
    cg::AffineTransform saved;
};

} // namespace

void LPaintControlPrePaintScrollable::Prepaint(LPaintContext& pd)
{
    LASSERTTEXT(LIsMainThread(), "LIsMainThread()");
    // The vertical scroller costs width, the horizontal one height.
    int width = pd.GetWidthPixels() - LScrollableScrollerPixels(*this, true);
    int height = pd.GetHeightPixels() - LScrollableScrollerPixels(*this, false);
    MatrixRestore restore(pd.cgContext);
    // With the view scrolled down by 200 pixels, drawing at y 0 lands at document y 200, the top
    // of what is visible.
    if (pd.cgContext)
        pd.cgContext->ConcatCTM(
            cg::AffineTransformMakeTranslation(LScrollableOffset(*this, false), LScrollableOffset(*this, true)));
    PaintScrolled(pd, height, width, false);
}

void LPaintBackground::EvFrameChange()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // Stays set until EvPaint has called PaintBackground, which can therefore still see that a
    // frame change came before it.
    bResizePending = true;
    if (!pWindow) {
        LDebug::LogPrettyFunctionF("void LPaintBackground::UpdateSizeAndPaint()", true, "Invalid window");
        return;
    }
    int width = 0, height = 0;
    pWindow->GetClientSize(width, height);
    widthPixels = width;
    heightPixels = height;
    // Every frame change reaches the size, changed or not.
    if (bResizePending)
        EvBackgroundSize(width, height);
}

void LPaintBackground::EvPaint(cg::Context* context, const appkit::Rect& rect)
{
    LASSERTTEXT(LIsMainThread(), "LIsMainThread()");
    if (!pWindow || !pWindow->IsWindowValid() || !context)
        return;
    double s = LMacWindow::GetBackingScaleFactor(pWindow->hwndDlg);
    appkit::Rect pixels = rect;
    if (s > 1)
        // The backing rectangle of a flipped view, its origin at the top left: points times the scale.
        pixels = appkit::MakeRect(rect.origin.x * s, rect.origin.y * s, rect.size.width * s, rect.size.height * s);
    bool saved = false;
    if (s > 1) {
        context->SaveGState();
        saved = true;
        context->ScaleCTM(1 / s, 1 / s);
    }
    LPaintContext pd;
    pd.hView = pWindow->hwndDlg;
    pd.cgContext = context;
    pd.ps = pixels;
    PaintBackground(pd);
    bResizePending = false;
    if (saved)
        context->RestoreGState();
}
