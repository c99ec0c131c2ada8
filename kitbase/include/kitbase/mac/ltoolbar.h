#pragma once
// The window's toolbar, as far as the window geometry needs it: its height.

#include "kitbase/mac/lcocoawindow.h"

class LToolBar {
public:
    // The height in pixels of the visible toolbar of the window whose content view is the view:
    // the content rectangle's height for the window's frame less the view's height, times the
    // backing scale factor, truncated. 0 for a null view, a view that is not its window's content
    // view, or a window without a toolbar.
    static int GetToolBarHeight(LWindowHandle view);
};
