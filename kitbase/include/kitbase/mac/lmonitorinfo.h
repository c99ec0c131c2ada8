#pragma once
// The screens in device pixels (points times each screen's backing scale factor): a monitor's
// size and rectangle, the whole desktop's, and the work area of the screen that shows a window.
// Monitors are numbered from 1 in the system's order (1 has the menu bar); 0 is the desktop.
// Main thread only.

#include "kitbase/gen/lgeometry.h"

namespace appkit {
class View;
}

class LMonitorInfo {
public:
    // The size of one monitor, or of the desktop for 0 (mirrored screens count once). A number
    // below 0 or above the number of screens is traced and leaves width and height unchanged.
    static void GetMonitorResolution(int monitor, int& width, int& height);
    // The rectangle of one monitor (its origin as the system gives it: bottom-left, y up), or of
    // the desktop for 0 (at 0, 0). All zeros for an unknown number.
    static void GetMonitorRect(int monitor, LRectangle& rect);
    // The work area (without the menu bar and the Dock) of the screen that shows the view's
    // window, else of the main screen; its top counts down from the top of that screen. Zeros
    // without a screen.
    static void GetMonitorRect(appkit::View* view, LRectangle& rect);
    // Screens the window system knows (0 before it runs).
    static int GetMonitorCount();
};
