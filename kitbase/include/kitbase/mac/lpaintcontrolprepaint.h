#pragma once
// Refinements of the paint control: LPaintControlPrePaint paints through Prepaint after checking
// the thread; the scrollable template lives as the document view of a library scroll view and
// paints the visible part through PaintScrolled, which also measures the content; LPaintBackground
// paints a window's whole background when attached to its content view. Main thread only.

#include <algorithm>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoapaintcontrolimpl.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lpaintcontrol.h"
#include "kitbase/mac/lscrollview.h"

class LPaintControlPrePaint : public LPaintControl {
public:
    void Paint(LPaintContext& pd) override;
    virtual void Prepaint(LPaintContext& pd) = 0;
};

// Shared by every scrollable paint control: the scroll position in pixels of the window's scale,
// and the thickness of the scrollers shown.
int LScrollableOffset(const LScrollView& scroll, bool vertical);
int LScrollableScrollerPixels(const LScrollView& scroll, bool vertical);

template <class T>
class LPaintControlScrollableTemplate : public LScrollView, public T {
public:
    LPaintControlScrollableTemplate() = default;

    void MoveScrollViewPixels(int x, int y, int w, int h) override
    {
        LScrollView::MoveScrollViewPixels(x, y, w, h);
        this->widthPixels = w;
        this->heightPixels = h;
        int width = 0, height = 0;
        Measure(width, height);
        width = std::max(width, w);
        height = std::max(height, h);
        if (width > 0 && height > 0)
            SetContentSize(width, height);
    }
    void UpdateScroll() override
    {
        this->scrollOffsetX = GetScrollOffsetX();
        this->scrollOffsetY = GetScrollOffsetY();
        T::Update();
    }
    int GetScrollOffsetX() const override { return LScrollableOffset(*this, false); }
    int GetScrollOffsetY() const override { return LScrollableOffset(*this, true); }
    // Measuring (measureOnly, no context to draw into): sets the content size it needs, in pixels;
    // a value left alone counts as given. Painting: (0, 0) is the visible area's top left, and the
    // size is the paint rectangle's less the scrollers shown.
    virtual void PaintScrolled(LPaintContext& pd, int& height, int& width, bool measureOnly) = 0;

    void Init(LWindow& window, int cid)
    {
        LDebug::LogPrettyFunctionF("void LPaintControlScrollableTemplate<LPaintControlPrePaint>::Init(LWindow &, "
                                   "LWindow::cid) [T = LPaintControlPrePaint]",
                                   false, "ID: %d", cid);
        auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
        if (!scroll) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Not a scroll view");
            return;
        }
        if (!scroll->hasSubView() || !dynamic_cast<LCocoaPaintControlImpl*>(scroll->DocumentView())) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Not a valid paint control");
            return;
        }
        LScrollView::Init(window, cid, 0, 0);
        this->bScrollable = true;
        this->UpdateSize();
        T::Init(window, cid);
        int width = 0, height = 0;
        Measure(width, height);
        if (width > 0 && height > 0)
            SetContentSize(width, height);
    }
    // Measures again from the current content size; a size measured sets the content size and
    // repaints at once.
    void Update()
    {
        int width = GetContentSizeHorizontalPixels();
        int height = GetContentSizeVerticalPixels();
        Measure(width, height);
        if (width != 0 && height != 0) {
            SetContentSize(width, height);
            T::UpdateNow();
        }
    }
    using T::Update;

protected:
    void Measure(int& width, int& height)
    {
        LPaintContext pd;
        pd.hView = this->hControl;
        PaintScrolled(pd, height, width, true);
    }
};

class LPaintControlPrePaintScrollable : public LPaintControlScrollableTemplate<LPaintControlPrePaint> {
public:
    void Prepaint(LPaintContext& pd) override;
};

// A window's background, painted instead of the window's colour while attached to its content
// view (kPaintBackgroundKey); widthPixels and heightPixels hold the client size.
class LPaintBackground : public LPaintSurface {
public:
    LWindow* pWindow = nullptr;
    bool bResizePending = false;

    virtual void EvBackgroundSize(int width, int height) = 0;
    virtual void PaintBackground(LPaintContext& pd) = 0;

    // The content view's drawing: the context and its bounds in points.
    void EvPaint(cg::Context* context, const appkit::Rect& rect);
    // The content view's frame changed.
    void EvFrameChange();
};

// A content view's background (an LPaintBackground, not owned).
extern const char kPaintBackgroundKey[];
