/*
 * Keeps a resizable window's controls laid out to its size and turns the platform's resize, zoom
 * and minimise events into the toolkit's own messages and commands. ResizableInitCharUnits must
 * come first, as it binds the window that the event methods check against. A resize may first be
 * offered to the window for adjustment; then the size is compared with the last one laid out, and
 * LayoutControls runs if it changed.
 */
#include "kitbase/mac/lresizable.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lmacwindowmanager.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"

namespace {

int Round(double value)
{
    return (int)(value + 0.5);
}

} // namespace

LResizable::LResizable()
{
    LDebug::Log("LResizable::LResizable()", false);
}

// Sizes come in characters and are turned into pixels: a width of 60 with 8-pixel characters is
// 480. The minimum is set before the window's size is restored under the given name.
void LResizable::ResizableInitCharUnits(LWindow& window, const char* name, int width, int height, int minWidth,
                                        int minHeight)
{
    LDebug::Log("LResizable::ResizableInitCharUnits", false);
    LDebug::Log("LResizable::ResizableInitCommon", false);
    float cw = window.charWidthPixels;
    float ch = window.charHeightPixels;
    pThis = LCocoaWindow::GetThisProperty(window.hwndDlg);
    if (pThis) {
        pThis->ResizableHandlerSet(this);
        pThis->MinimumSizeSet(Round(cw * minWidth), Round(ch * minHeight));
    } else {
        LDebug::Log("LResizable::ResizableInitCommon this property has not been set for resizable window", true);
    }
    window.WindowSizeSettingsRestore(name, Round(width * cw), Round(height * ch), Round(minWidth * cw),
                                     Round(minHeight * ch), false);
}

void LResizable::RelayoutControls(LWindow& window)
{
    LTRACEPF("%s", "");
    // Resize events can arrive while the window is still being built, before there are controls to
    // lay out.
    if (!window.bInitialised || !window.IsWindowValid())
        return;
    if (appkit::Window* cocoa = window.wndw) {
        appkit::Rect frame = cocoa->Frame();
        appkit::Screen screen;
        if (cocoa->GetScreen(screen))
            frame = appkit::Window::ConstrainFrameRect(frame, screen);
        double scale = cocoa->BackingScaleFactor();
        // Edges are moved inward to whole device pixels: at scale 2, a left edge at 10.3 becomes
        // 10.5.
        cocoa->SetFrame(appkit::BackingAlignedRect(frame, scale < 1 ? 1 : scale, appkit::kAlignAllEdgesInward), true);
    }
    int width = 0;
    int height = 0;
    window.GetClientSize(width, height);
    // While this is down, LProgressDialog::_Open refuses the window as a parent, so layout code
    // cannot start a modal dialog halfway through.
    window.bCanLaunchModal = false;
    LayoutControls(width, height);
    window.bCanLaunchModal = true;
}

// Works out which side was dragged. The origin is the bottom left corner, so a changed height with
// a fixed origin means the top moved. From (100, 100) sized 400 by 300 to (100, 80) sized 400 by
// 320 gives the bottom edge. An unchanged frame falls into the first case and yields
// kResizeEdgeTop.
int LResizable::ResizeEdge(const appkit::Rect& current, const appkit::Rect& previous)
{
    bool sameOrigin = current.origin.x == previous.origin.x && current.origin.y == previous.origin.y;
    if (current.size.width == previous.size.width)
        return sameOrigin ? kResizeEdgeTop : kResizeEdgeBottom;
    if (current.size.height == previous.size.height)
        return sameOrigin ? kResizeEdgeRight : kResizeEdgeLeft;
    // Both sizes changed, so a corner was dragged. From the same start, (90, 100) sized 410 by 310
    // moves MinX and MaxY, which is the top left.
    bool left = current.MinX() != previous.MinX();
    bool right = current.MaxX() != previous.MaxX();
    bool bottom = current.MinY() != previous.MinY();
    bool top = current.MaxY() != previous.MaxY();
    if (left && bottom)
        return kResizeEdgeBottomLeft;
    if (right && bottom)
        return kResizeEdgeBottomRight;
    if (left && top)
        return kResizeEdgeTopLeft;
    if (right && top)
        return kResizeEdgeTopRight;
    LDebug::Log("Invalid resizing condition", true);
    return kResizeEdgeUndetermined;
}

namespace {

// The bound window, when it is valid and the platform window is its own; else traced.
LWindow* BoundWindow(LWindow* bound, const appkit::Window* window, bool error)
{
    if (!bound || !bound->IsWindowValid() || !window || bound->wndw != window) {
        LDebug::Log("Invalid window", error);
        return nullptr;
    }
    return bound;
}

} // namespace

void LResizable::EvWindowDidResize(appkit::Window* window, const appkit::Rect& previous)
{
    LTRACEPF("%s", "");
    LWindow* bound = BoundWindow(pThis, window, true);
    if (!bound)
        return;
    // A negative msgResizing means that no message is sent and the frame is taken as it is.
    if (msgResizing >= 0) {
        appkit::Rect frame = window->Frame();
        appkit::Screen screen;
        if (!window->GetScreen(screen))
            return;
        double scale = screen.backingScaleFactor;
        // Written this way round so that a NaN is caught as well.
        if (!(scale >= 1)) {
            LDebug::Log("Invalid scale factor", true);
            scale = 1;
        }
        int edge = ResizeEdge(frame, previous);
        LResizeRect rect;
        rect.left = (int32_t)(frame.origin.x * scale);
        // Flips the vertical axis to count from the top. On a screen 900 high at scale 2, a frame
        // at y 100 with height 300 has its top at (900 - 400) * 2 = 1000 and its bottom at 1600.
        rect.top = (int32_t)((screen.frame.size.height - (frame.origin.y + frame.size.height)) * scale);
        rect.right = rect.left + (int32_t)(frame.size.width * scale);
        rect.bottom = rect.top + (int32_t)(frame.size.height * scale);
        // The handler changes rect in place. It is a local variable, so the pointer must not be
        // kept after the call.
        LCocoaWindow::SendInterWinMessage(bound->hwndDlg, msgResizing, edge, (long)&rect);
        // The handler may have closed the window.
        if (!BoundWindow(pThis, window, true))
            return;
        appkit::Rect adjusted =
            bound->ConvertToCocoaRectWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
        if (!(adjusted == frame)) {
            LTRACEPF("Applying new frame");
            window->SetFrame(adjusted, true);
        }
    }
    CheckBoundsChanged(*bound);
    // pThis is tested again because the layout just run may have changed the binding.
    if (pThis && pThis->wndwMgr)
        pThis->wndwMgr->redraw();
}

void LResizable::CheckBoundsChanged(LWindow& window)
{
    LDebug::LogPrettyFunctionF("void LResizable::EvBoundsChanged(LWindow &)", false, "%s", "");
    int width = 0;
    int height = 0;
    window.GetWindowSize(width, height);
    if (width == iLastWidth && height == iLastHeight)
        return;
    RelayoutControls(window);
    // Records the size measured before the layout. If RelayoutControls then adjusts the frame to
    // another size, the next check sees a difference and lays out once more.
    iLastWidth = width;
    iLastHeight = height;
}

// Returning false stops the platform's own zoom, as the command sent does the work. Without a
// usable command id, true lets the platform zoom by itself.
bool LResizable::EvWindowShouldZoom(appkit::Window* window, const appkit::Rect& proposed)
{
    (void)proposed;
    LWindow* bound = BoundWindow(pThis, window, false);
    if (!bound)
        return false;
    int command = window->IsZoomed() ? cmdRestore : cmdMaximize;
    if (command < 1)
        return true;
    LViewSendCommandToWindow(command, 0, bound);
    return false;
}

// This is a notice and cannot refuse; a command id below 1 means that nothing is sent.
void LResizable::EvWindowWillMiniaturize(appkit::Window* window)
{
    LWindow* bound = BoundWindow(pThis, window, false);
    if (bound && cmdMinimize >= 1)
        LViewSendCommandToWindow(cmdMinimize, 0, bound);
}
