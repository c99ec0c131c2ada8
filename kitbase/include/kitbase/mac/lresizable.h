#pragma once
// The resize handler of a window whose controls are laid out for its client size: bound to the
// window, it lays the controls out again whenever the window's delegate asks (after the window's
// first run, after a scale change and whenever the window's size changed). It can let the window
// adjust a frame the user is dragging, through the message msgResizing, and turn the zoom and
// miniaturise buttons into commands. Main thread only.

#include <cstdint>

#include "platform/appkit/geometry.h"

namespace appkit {
class Window;
} // namespace appkit

class LWindow;

// Which edges of the frame a resize moved: the first argument of the resize message.
enum LResizeEdge : int {
    kResizeEdgeUndetermined = 0,
    kResizeEdgeLeft = 1,
    kResizeEdgeRight = 2,
    kResizeEdgeTop = 3,
    kResizeEdgeTopLeft = 4,
    kResizeEdgeTopRight = 5,
    kResizeEdgeBottom = 6,
    kResizeEdgeBottomLeft = 7,
    kResizeEdgeBottomRight = 8,
};

// The frame in screen pixels from the top left of the screen, as the resize message's second
// argument points at it; its handler may change it.
struct LResizeRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

class LResizable {
public:
    LResizable();
    virtual ~LResizable() = default;
    LResizable(const LResizable&) = delete;
    LResizable& operator=(const LResizable&) = delete;

    // Places the controls for a client size in pixels.
    virtual void LayoutControls(int width, int height) = 0;
    virtual void EvBoundsChanged() {}

    // Binds the handler to the window, sets its minimum size and restores its size from the
    // settings under name; all sizes in the window's character units.
    void ResizableInitCharUnits(LWindow& window, const char* name, int width, int height, int minWidth,
                                int minHeight);
    // Lays the controls out now for the window's client size (once the window's run has
    // initialised it). No modal window may be opened from inside the layout meanwhile.
    void RelayoutControls(LWindow& window);

    // The window's delegate: the frame's size changed (previous: the frame before the user's
    // resize began); the window asks to zoom (false: it does not); it is about to be miniaturised.
    void EvWindowDidResize(appkit::Window* window, const appkit::Rect& previous);
    bool EvWindowShouldZoom(appkit::Window* window, const appkit::Rect& proposed);
    void EvWindowWillMiniaturize(appkit::Window* window);
    // Lays the controls out again when the window's size is not the one of the last layout.
    void CheckBoundsChanged(LWindow& window);
    // Which edges moved from the previous frame to the current one (Cocoa's coordinates, y up).
    static int ResizeEdge(const appkit::Rect& current, const appkit::Rect& previous);

    // The window whose controls this lays out.
    LWindow* pThis = nullptr;
    // The window size of the last relayout.
    int32_t iLastWidth = 0;
    int32_t iLastHeight = 0;
    // The message sent while resizing, the commands sent instead of zooming, restoring and
    // miniaturising (below 0, or below 1 for the commands: none).
    int32_t msgResizing = -1;
    int32_t cmdMaximize = -1;
    int32_t cmdRestore = -1;
    int32_t cmdMinimize = -1;
};
