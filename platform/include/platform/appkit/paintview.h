#pragma once
// A view whose content its owner paints: on every paint DrawRect gets a context whose user space
// is the view's points (flipped: origin top-left, y down) over device pixels at the window's
// scale, and the rectangle to paint. The mouse reaches it as any plain view. Main thread only.

#include <vector>

#include "platform/appkit/view.h"

namespace cg {
class Context;
}

namespace appkit {

class PaintView : public View {
public:
    explicit PaintView(const Rect& frame);

    virtual void DrawRect(cg::Context& context, const Rect& dirty)
    {
        (void)context;
        (void)dirty;
    }

    // Marks a part of the view for display; the rectangles are kept in points (tests read them).
    void SetNeedsDisplayInRect(const Rect& rect);
    const std::vector<Rect>& DirtyRects() const { return dirtyRects; }
    void ClearDirtyRects() { dirtyRects.clear(); }

private:
    std::vector<Rect> dirtyRects;
};

} // namespace appkit
