/*
 * Reports the number of screens and their sizes and rectangles in pixels, which are points
 * multiplied by each screen's backing scale. Monitor numbers start at 1, and 0 stands for the
 * whole desktop. The screen list is fetched anew on each call, so nothing here needs refreshing
 * when a display is plugged in or removed.
 */
#include "kitbase/mac/lmonitorinfo.h"

#include <algorithm>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace {

bool IsKnown(int monitor, int count)
{
    // The count itself is a valid number because numbering starts at 1. Zero passes even with no
    // screens, so callers that index the list must handle that case themselves.
    if (monitor < 0 || monitor > count) {
        LDebug::Log("Monitor is not found:", monitor, false);
        return false;
    }
    return true;
}

appkit::Rect InPixels(const appkit::Rect& points, double scale)
{
    return appkit::ConvertRectToBacking(points, scale);
}

} // namespace

int LMonitorInfo::GetMonitorCount()
{
    return (int)appkit::Screens().size();
}

// Width and height stay untouched when the monitor is unknown or there is no screen, so callers
// should preset them.
void LMonitorInfo::GetMonitorResolution(int monitor, int& width, int& height)
{
    std::vector<appkit::Screen> screens = appkit::Screens();
    int count = (int)screens.size();
    if (!IsKnown(monitor, count) || count == 0)
        return;
    // With a single screen the desktop is that screen, and the max turns monitor 0 into index 0.
    if (monitor != 0 || count < 2) {
        const appkit::Screen& screen = screens[std::max(monitor - 1, 0)];
        width = (int)(screen.frame.size.width * screen.backingScaleFactor);
        height = (int)(screen.frame.size.height * screen.backingScaleFactor);
        return;
    }
    // The desktop: the smallest rectangle holding every screen that mirrors no other.
    bool empty = true;
    double left = 0, bottom = 0, right = 0, top = 0;
    for (const appkit::Screen& screen : screens) {
        if (screen.mirrorsAnother)
            continue;
        appkit::Rect r = InPixels(screen.frame, screen.backingScaleFactor);
        // The first screen seeds the edges, so the zeros above never count as a corner. At scale
        // 1, screens spanning 0 to 1920 and -1280 to 0 give a width of 3200.
        if (empty) {
            left = r.MinX();
            bottom = r.MinY();
            right = r.MaxX();
            top = r.MaxY();
            empty = false;
            continue;
        }
        left = std::min(left, r.MinX());
        bottom = std::min(bottom, r.MinY());
        right = std::max(right, r.MaxX());
        top = std::max(top, r.MaxY());
    }
    width = (int)(right - left);
    height = (int)(top - bottom);
}

void LMonitorInfo::GetMonitorRect(int monitor, LRectangle& rect)
{
    rect = LRectangle{};
    std::vector<appkit::Screen> screens = appkit::Screens();
    if (!IsKnown(monitor, (int)screens.size()))
        return;
    if (monitor == 0) {
        int width = 0;
        int height = 0;
        GetMonitorResolution(0, width, height);
        rect.right = width;
        rect.bottom = height;
        return;
    }
    const appkit::Screen& screen = screens[monitor - 1];
    appkit::Rect r = InPixels(screen.frame, screen.backingScaleFactor);
    rect.left = (int)r.origin.x;
    rect.top = (int)r.origin.y;
    rect.right = rect.left + (int)r.size.width;
    rect.bottom = rect.top + (int)r.size.height;
}

// Gives the part of the screen not taken by the menu bar and the Dock, for the screen the view's
// window is on. Without a view or window the main screen is used; if no screen is found the
// rectangle stays empty.
void LMonitorInfo::GetMonitorRect(appkit::View* view, LRectangle& rect)
{
    rect = LRectangle{};
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    appkit::Screen screen;
    bool found = window ? window->GetScreen(screen) : appkit::MainScreen(screen);
    if (!found)
        return;
    appkit::Rect visible = InPixels(screen.visibleFrame, screen.backingScaleFactor);
    appkit::Rect full = InPixels(screen.frame, screen.backingScaleFactor);
    rect.left = (int)visible.origin.x;
    // AppKit measures upwards from the bottom, the result downwards from the top. With a height of
    // 900 and a visible area starting at 70 and 805 high, the top is 900 - 875 = 25.
    rect.top = (int)(full.size.height - (visible.origin.y + visible.size.height));
    rect.right = rect.left + (int)visible.size.width;
    rect.bottom = rect.top + (int)visible.size.height;
}
