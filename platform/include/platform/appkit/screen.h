#pragma once
// The screens of the window system, in Cocoa global coordinates (points, origin at the
// bottom-left of the primary screen, y up). Main thread only; empty without a widget
// application object.

#include <string>
#include <vector>

#include "platform/appkit/geometry.h"

namespace appkit {

struct Screen {
    std::string name;
    Rect frame;
    // The part of the frame windows may use.
    Rect visibleFrame;
    // Device pixels per point (at least 1 on a working screen; 0 stands for an unknown one).
    double backingScaleFactor = 1;
};

std::vector<Screen> Screens();
// The primary screen; false when there is none.
bool MainScreen(Screen& screen);
// The screen that holds most of the rectangle (the main screen when none does); false without
// screens.
bool ScreenForRect(const Rect& rect, Screen& screen);

} // namespace appkit
