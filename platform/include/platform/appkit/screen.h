#pragma once
// The screens of the window system, in Cocoa global coordinates (points, origin at the
// bottom-left of the primary screen, y up). Main thread only; empty without a widget
// application object.

#include <functional>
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
    // The screen shows the same picture as one listed before it (mirroring: the same place
    // on the virtual desktop); the first of such a set mirrors nothing.
    bool mirrorsAnother = false;
};

// What the desktop's bars take from a screen's edges, in points (the menu bar's strip on top).
using ScreenInsets = EdgeInsets;

// The window system answers every screen's visible frame as its whole frame where no bar
// reserves room (offscreen always does): a hook may take the bars' strips from it. Given the
// screen's name; empty, nothing is taken.
using ScreenInsetHook = std::function<ScreenInsets(const std::string& screenName)>;
extern ScreenInsetHook gScreenInsetHook;

std::vector<Screen> Screens();
// The primary screen; false when there is none.
bool MainScreen(Screen& screen);
// The screen that holds most of the rectangle (the main screen when none does); false without
// screens.
bool ScreenForRect(const Rect& rect, Screen& screen);
// Where the pointer is, in Cocoa global coordinates.
Point MouseLocation();

} // namespace appkit
