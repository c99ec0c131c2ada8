#pragma once
// A window's drop target: the drag format it is made for ('hfs ' for files), the window that owns
// it, and where a drag is over that window. A view that has a target hands it the drags that
// reach it. Main thread only.

#include "kitbase/gen/lgeometry.h"
#include "platform/appkit/geometry.h"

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

    LWindow* pWindow;
};
