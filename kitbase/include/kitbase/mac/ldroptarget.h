#pragma once
// A window's drop target: the drag format it is made for ('hfs ' for files), the window that owns
// it, and where a drag is over that window. A view that has a target hands it the drags that
// reach it. Main thread only.

#include "kitbase/gen/lgeometry.h"
#include "platform/appkit/geometry.h"

namespace appkit {
struct DraggingInfo;
class View;
} // namespace appkit

class LWindow;

// The drag format of files.
constexpr unsigned kLDragFormatFiles = 0x68667320; // 'hfs '

class LDropTargetBase {
public:
    explicit LDropTargetBase(unsigned format) : dropFormat(format) {}
    virtual ~LDropTargetBase() = default;
    unsigned GetDropFormat() const { return dropFormat; }

private:
    unsigned dropFormat;
};

class LDropTarget : public LDropTargetBase {
public:
    LDropTarget(LWindow* owner, unsigned format) : LDropTargetBase(format), pWindow(owner) {}

    // The drag's location (in its window's base coordinates: points from the bottom-left, as a
    // drag tells its destination) in the owning window's pixels: its view's points times the
    // scale of the view's screen, below the toolbar band in a top-level window. (0, 0), with a
    // trace line, without an owning window.
    LPointI GetWindowMousePosition(const appkit::Point& draggingLocation) const;

    // A drag over a view that passes its drags here. Reading the dragged items is the window's
    // own target's work: this one takes no drop, answers no operation, and only keeps where the
    // drag was last.
    // The drag came in over the view: the operation the drop would be.
    virtual unsigned EvDraggingEntered(const appkit::DraggingInfo& info, appkit::View* view);
    // The drag moved: its position in the window's pixels is kept.
    virtual void EvDraggingUpdated(const appkit::DraggingInfo& info);
    // The drag left the view; its session ends.
    virtual void EvDraggingExited();
    virtual void EvDraggingEnded() {}
    // The drop: true when it was taken.
    virtual bool EvPerformDragOperation(const appkit::DraggingInfo& info, appkit::View* view);

    LWindow* pWindow;
    // Where the drag was last, in the window's pixels.
    LPointI lastDragPosition;
};
