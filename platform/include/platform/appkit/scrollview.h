#pragma once
// A scroll view: a document view seen through a clip area, with scrollers that show only when
// the document is larger than the area (when they are wanted at all). The document view is the
// scroll view's one subview. BoundsDidChange runs when the visible part moves. Main thread only.

#include <cstdint>

#include "platform/appkit/view.h"

namespace appkit {

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame);

    // Retained; an earlier document view is taken out.
    void SetDocumentView(View* view);
    View* DocumentView() const { return documentView; }
    void SetHasVerticalScroller(bool has);
    void SetHasHorizontalScroller(bool has);
    bool HasVerticalScroller() const { return vertical; }
    bool HasHorizontalScroller() const { return horizontal; }
    void SetScrollersEnabled(bool enabled);
    // The document view takes the visible area's size (a view that scrolls its own content): its
    // frame is the scroll view's bounds (less the alignment insets) from then on.
    void SetDocumentFollowsSize(bool follows);
    bool IsVerticalScrollerVisible() const;
    bool IsHorizontalScrollerVisible() const;
    // The visible part of the document, in its coordinates.
    Rect DocumentVisibleRect() const;
    // The size of the visible area (the frame less the visible scrollers), points.
    Size ContentSize() const;
    // Scrolls so that the document's point is the visible area's top left (as far as it goes).
    void ScrollPoint(const Point& point);
    // The thickness of a scroller, points.
    static double ScrollerWidth();

    virtual void BoundsDidChange() {}

protected:
    ~ScrollView() override;

private:
    friend struct ScrollViewAccess;
    void ApplyPolicies();
    // A document that follows the size is given the scroll view's size now.
    void FollowSize();

    View* documentView = nullptr;
    bool vertical = false;
    bool horizontal = false;
    bool follows = false;
    // The scrollers follow the frame's and the document's size at once.
    uint64_t frameObserver = 0;
    uint64_t documentObserver = 0;
};

} // namespace appkit
