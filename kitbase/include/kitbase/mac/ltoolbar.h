#pragma once
// The window's toolbar, as the control layer sees it.

#include "kitbase/mac/lcocoawindow.h"

class LToolBar {
public:
    // Height in pixels of the visible toolbar of the window whose content view is the view; 0
    // when the view is null, is not its window's content view, or there is no visible toolbar.
    static int GetToolBarHeight(LWindowHandle view);
};
