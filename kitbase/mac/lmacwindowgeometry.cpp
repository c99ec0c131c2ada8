// Window geometry and units: window pixels are points times the backing scale factor, with a
// top-left origin and y growing downward; Cocoa works in points with y growing upward. Each
// operation keeps its own rounding: r(v) = v + 0.5 truncated, t(v) = v truncated.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcocoawindowimpl.h"
#include "kitbase/mac/lembeddedwindow.h"
#include "kitbase/mac/lmacwindowmanager.h"
#include "kitbase/mac/ltoolbar.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace {

// Halves go up for positive values: 2.5 gives 3 and 2.4 gives 2. The cast cuts toward zero, so
// below zero -2.6 becomes -2.1 and then -2.
int R(double value)
{
    return (int)(value + 0.5);
}

int T(double value)
{
    return (int)value;
}

// The height of the status bar where it counts: while it exists and is not hidden.
int StatusBarHeightPixels(LWindowHandle view, const appkit::Window* window)
{
    LWindowHandle bar = LMacWindow::GetControlHandle(view, kStatusBarControlId);
    if (!bar || bar->IsHidden() || !window)
        return 0;
    // The bar is 30 points high, so 60 pixels at scale 2.
    return T(30 * window->BackingScaleFactor());
}

} // namespace

double LMacWindow::GetBackingScaleFactor() const
{
    return GetBackingScaleFactor(hwndDlg);
}

// A window that is on no screen falls back to the main screen. False means there was no screen at
// all, and callers must then not use screen.
bool LMacWindow::GetScreen(const appkit::Window* window, appkit::Screen& screen)
{
    if (window && window->GetScreen(screen))
        return true;
    if (appkit::MainScreen(screen))
        return true;
    LASSERTTEXT(false, "screen != nil");
    return false;
}

namespace {

// The content view's size in pixels, r of each.
bool ContentSizePixels(const LMacWindow& window, int& width, int& height)
{
    // Both are zeroed first, so callers that ignore the result still hand out 0 x 0 when there is
    // no content view.
    width = height = 0;
    if (!window.hwndDlg)
        return false;
    double s = window.GetBackingScaleFactor();
    appkit::Size content = window.hwndDlg->Frame().size;
    width = R(content.width * s);
    height = R(content.height * s);
    return true;
}

} // namespace

// In a top-level window the client area counts the toolbar too: content 600 points high at scale 2
// with an 80-pixel toolbar gives 1200 + 80 = 1280. The size is read first, so nothing is added
// when there is no content view.
void LMacWindow::GetClientSize(int& width, int& height) const
{
    if (ContentSizePixels(*this, width, height) && bTopLevel)
        height += LToolBar::GetToolBarHeight(hwndDlg);
}

void LMacWindow::GetClientSizeMinusToolbarMinusStatusBar(int& width, int& height) const
{
    // The toolbar lies outside the content view.
    if (ContentSizePixels(*this, width, height))
        height -= StatusBarHeightPixels(hwndDlg, wndw);
}

// Measures the outermost thing that stands for this window: the Cocoa frame with its title bar, or
// for an embedded window the scroll container if it has one in use, or else the view itself.
void LMacWindow::GetWindowSize(int& width, int& height) const
{
    width = height = 0;
    double s = GetBackingScaleFactor();
    if (!IsEmbeddedWindow()) {
        appkit::Window* window = GetCocoaWindow(hwndDlg);
        if (!window)
            return;
        width = R(window->Frame().size.width * s);
        height = R(window->Frame().size.height * s);
        return;
    }
    if ((bEmbeddedHorzScroller || bEmbeddedVertScroller) && pEmbeddedScrollContainer) {
        width = R(pEmbeddedScrollContainer->Frame().size.width * s);
        height = R(pEmbeddedScrollContainer->Frame().size.height * s);
        return;
    }
    _GetControlSizePixels(hwndDlg, width, height);
}

// A view that belongs to no LWindow gives 0 x 0.
void LMacWindow::GetWindowSize(LWindowHandle view, int& width, int& height)
{
    width = height = 0;
    if (LWindow* window = GetThisProperty(view))
        window->GetWindowSize(width, height);
}

void LMacWindow::GetWindowMinSizePixels(int& width, int& height) const
{
    width = height = 0;
    // The window is expected to be resizable, but the minimum is still read when it is not; only a
    // missing window gives 0 x 0.
    LASSERTTEXT(wndw && (wndw->StyleMask() & appkit::kWindowStyleResizable), "IsWindowResizable()");
    if (!wndw)
        return;
    double s = GetBackingScaleFactor();
    width = R(wndw->MinSize().width * s);
    height = R(wndw->MinSize().height * s);
}

void LMacWindow::MinimumSizeSet(int width, int height)
{
    LTRACEPF("%d x %d", width, height);
    if (!wndw)
        return;
    double s = GetBackingScaleFactor();
    // The division is done in floating point, so odd pixel sizes survive: 801 pixels at scale 2
    // are stored as 400.5 points, and GetWindowMinSizePixels reads 801 again.
    wndw->SetMinSize(appkit::Size{width / s, height / s});
}

void LMacWindow::SizeWindowPixels(int width, int height)
{
    SizeDialogPixelsMac(width, height, false);
}

// x and y name the top-left corner in pixels from the top of the screen. A window that is neither
// embedded nor top-level is left alone.
void LMacWindow::MoveWindowPixels(int x, int y, int width, int height, bool keepOnScreen)
{
    LTRACEPF("%s", "");
    if (IsEmbeddedWindow()) {
        // Embedded windows are moved by their own code, which lays out their scroll container.
        if (auto* embedded = dynamic_cast<LEmbeddedWindow*>(this))
            embedded->MovePixels(x, y, width, height);
        return;
    }
    if (!bTopLevel)
        return;
    if (!wndw)
        return;
    appkit::Rect rect = ConvertToCocoaRectWindow(x, y, width, height, true);
    if (keepOnScreen) {
        appkit::Screen screen;
        if (GetScreen(wndw, screen)) {
            // Constraining comes before aligning. Rounding the edges inward then puts them on
            // whole pixels without pushing the frame back outside the limits just applied.
            rect = appkit::Window::ConstrainFrameRect(rect, screen);
            rect = appkit::BackingAlignedRect(rect, screen.backingScaleFactor, appkit::kAlignAllEdgesInward);
        }
    }
    // The same mark WindowSizeSettingsRestore sets for a window that has been given its place.
    iPlacement = 3;
    wndw->SetFrame(rect, true);
}

void LMacWindow::SetControlHeightPixels(int id, int height)
{
    LWindowHandle control = GetControlHandle(hwndDlg, id);
    if (!control)
        return;
    double s = GetBackingScaleFactor();
    appkit::Rect frame = control->Frame();
    // Flipped views: the top edge stays where it is.
    control->SetFrame(appkit::MakeRect(frame.origin.x, frame.origin.y, control->Bounds().size.width, height / s));
    control->SetNeedsDisplay();
}

// Takes the difference between the frame and the content a plain titled window of that frame would
// have, so a toolbar is not counted. With a frame of 628 points and content of 600 at scale 2, the
// result is 1256 - 1200 = 56. Embedded windows have no title bar and give 0.
int LMacWindow::GetTitlebarHeightPixels(LWindowHandle view)
{
    LWindow* owner = GetThisProperty(view);
    if (!owner) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true,
                                   "GetThisProperty FAILED. There is no valid LWindow for handle: %p", (void*)view);
        return 0;
    }
    if (owner->IsEmbeddedWindow())
        return 0;
    appkit::Window* window = GetCocoaWindow(view);
    if (!window)
        return 0;
    double s = owner->GetBackingScaleFactor();
    appkit::Rect frame = window->Frame();
    appkit::Rect content = appkit::Window::ContentRectForFrameRect(frame, appkit::kWindowStyleTitled);
    return T(frame.size.height * s + 0.5) - T(content.size.height * s + 0.5);
}

void LMacWindow::GetWindowPosition(int& x, int& y) const
{
    x = y = 0;
    // A window that is not top-level reports where its own content starts on the screen, not the
    // frame of the window around it.
    if (!bTopLevel) {
        LPoint point{0, LToolBar::GetToolBarHeight(hwndDlg)};
        ClientToScreen(hwndDlg, &point);
        x = point.x;
        y = point.y;
        return;
    }
    if (!wndw)
        return;
    appkit::Screen screen;
    if (!GetScreen(wndw, screen))
        return;
    double s = GetBackingScaleFactor();
    appkit::Rect frame = wndw->Frame();
    x = R(frame.origin.x * s);
    // Cocoa gives the bottom edge counted upward, while callers want the top edge counted
    // downward. On a screen 900 points high, a frame at y = 100 and 600 high has its top at 700,
    // so y is (900 - 700) * 2 = 400 pixels at scale 2.
    y = R((screen.frame.size.height - (frame.origin.y + frame.size.height)) * s);
}

// Converts the point in place. Without a valid window, view or point nothing is changed, but when
// no screen can be found the point becomes (0, 0).
void LMacWindow::ClientToScreen(LWindowHandle view, LPoint* point) const
{
    appkit::Window* window = IsWindowValid() && view && point ? view->GetWindow() : nullptr;
    if (!window)
        return;
    double s = GetBackingScaleFactor();
    // The point travels as a square one pixel wide, which is half a point at scale 2, because
    // after the flip to upward y its top and bottom edges must be told apart.
    appkit::Rect square = appkit::MakeRect(point->x / s, point->y / s, 1 / s, 1 / s);
    appkit::Rect onScreen = window->ConvertRectToScreen(view->ConvertRectToBase(square));
    appkit::Screen screen;
    if (!GetScreen(window, screen)) {
        point->x = point->y = 0;
        return;
    }
    appkit::Rect backing = appkit::ConvertRectToBacking(onScreen, screen.backingScaleFactor);
    point->x = T(backing.origin.x);
    // The square's top edge, measured down from the screen's top: its bottom edge would name the
    // pixel below the point.
    point->y = R(screen.frame.size.height * s) - T(backing.origin.y + backing.size.height);
}

// The way back from ClientToScreen, also in place. For y = 400 on a screen 1800 pixels high, the
// flip gives 1800 - 400 - 1 = 1399, the bottom edge of the same one-pixel square. The view is
// flipped, so the converted origin is the top-left corner again.
void LMacWindow::ScreenToClient(LWindowHandle view, LPoint* point) const
{
    appkit::Window* window = IsWindowValid() && view && point ? view->GetWindow() : nullptr;
    if (!window)
        return;
    double s = GetBackingScaleFactor();
    appkit::Rect onScreen = ConvertToCocoaRectWindow(point->x, point->y, 1, 1, true);
    appkit::Rect inView = view->ConvertRectFromBase(window->ConvertRectFromScreen(onScreen));
    point->x = R(inView.origin.x * s);
    point->y = R(inView.origin.y * s);
}

// Returns a point in Cocoa screen coordinates, as menus need it, or the zero point when the view
// is in no window.
appkit::Point LMacWindow::ConvertToCocoaPointScreen(int x, int y) const
{
    appkit::Window* window = hwndDlg ? hwndDlg->GetWindow() : nullptr;
    if (!window)
        return appkit::Point{};
    double s = GetBackingScaleFactor();
    double px = x / s;
    appkit::Point base;
    if (bTopLevel) {
        int title = GetTitlebarHeightPixels(hwndDlg);
        // y counts down from below the title bar, whereas base coordinates count up from the
        // bottom of the window. With a frame 628 points high, a title of 56 pixels and y = 44 at
        // scale 2, the result is 628 - 100 / 2 = 578.
        base = appkit::Point{px, window->Frame().size.height - (title + y) / s};
    } else {
        // A child view does not start at the window's top edge, so its own conversion accounts for
        // its offset and its flipped axis.
        appkit::Rect inBase = hwndDlg->ConvertRectToBase(appkit::MakeRect(px, y / s, 0, 0));
        base = inBase.origin;
    }
    return window->ConvertRectToScreen(appkit::MakeRect(base.x, base.y, 1, 1)).origin;
}

// Turns a pixel rectangle on the screen into points. With flip, y counts down from the screen's
// top; without it, y is taken as already counting upward. With no screen the result is an empty
// rectangle.
appkit::Rect LMacWindow::ConvertToCocoaRectWindow(int x, int y, int width, int height, bool flip) const
{
    appkit::Window* window = hwndDlg ? hwndDlg->GetWindow() : wndw;
    appkit::Screen screen;
    if (!GetScreen(window, screen))
        return appkit::Rect{};
    double s = GetBackingScaleFactor();
    double top = y;
    // Cocoa wants the bottom edge, so the height comes off as well: y = 400 and height 1256 on a
    // screen 1800 pixels high give 144, which is 72 points at scale 2.
    if (flip)
        top = R(screen.frame.size.height * s) - y - height;
    return appkit::ConvertRectFromBacking(appkit::MakeRect(x, top, width, height), screen.backingScaleFactor);
}

void LMacWindow::WindowSizeSettingsStore(const char* name)
{
    WindowSizeSettingsStoreExcluding(name, 0);
}

// Stores the place and the content size without toolbar, status bar or excludedHeight.
// WindowSizeSettingsRestore adds the two bars back, so they must stay out here or the window would
// grow with each store and restore.
void LMacWindow::WindowSizeSettingsStoreExcluding(const char* name, int excludedHeight)
{
    if (!IsWindowValid())
        return;
    // A window without the resizable style is stored as not maximised, whatever IsZoomed says.
    bool maximised = wndw && (wndw->StyleMask() & appkit::kWindowStyleResizable) && wndw->IsZoomed();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    GetWindowPosition(x, y);
    GetClientSizeMinusToolbarMinusStatusBar(width, height);
    height -= excludedHeight;
    LTRACEPF("bMaximised = %s, X = %d, Y = %d, Width = %d, Height = %d", maximised ? "true" : "false", x, y, width,
             height);
    char value[32];
    LUserSettingSetString(name, "Maximized", maximised ? "1" : "0");
    snprintf(value, sizeof(value), "%d", x);
    LUserSettingSetString(name, "X", value);
    snprintf(value, sizeof(value), "%d", y);
    LUserSettingSetString(name, "Y", value);
    snprintf(value, sizeof(value), "%d", width);
    LUserSettingSetString(name, "Width", value);
    snprintf(value, sizeof(value), "%d", height);
    LUserSettingSetString(name, "Height", value);
}

namespace {

// A stored number, or the default when nothing (or an empty value) is stored.
int StoredNumber(const char* section, const char* key, int fallback)
{
    char value[LSTR];
    LUserSettingGetString(section, key, "", value);
    // Text that does not begin with a number reads as 0, not as the default; the callers clamp the
    // result into range.
    return value[0] ? atoi(value) : fallback;
}

// The lower limit is applied last and wins if the limits cross: Clamp(5, 10, 3) goes to 3 and then
// to 10.
int Clamp(int value, int low, int high)
{
    if (value > high)
        value = high;
    if (value < low)
        value = low;
    return value;
}

} // namespace

// Sizes the window first and places it afterwards, since the limits for x and y depend on the
// final width and height. Sizes and limits are in pixels of the screen's visible area, which
// leaves out the menu bar and the Dock.
void LMacWindow::WindowSizeSettingsRestore(const char* name, int defaultWidth, int defaultHeight, int minimumWidth,
                                           int minimumHeight, bool defaultMaximized)
{
    if (!IsWindowValid() || !wndw)
        return;
    appkit::Screen screen;
    bool haveScreen = GetScreen(wndw, screen);
    double screenScale = haveScreen ? screen.backingScaleFactor : 1;
    appkit::Rect visible = haveScreen ? appkit::ConvertRectToBacking(screen.visibleFrame, screenScale) : appkit::Rect{};
    int vx = T(visible.origin.x);
    int vw = T(visible.size.width);
    int vh = T(visible.size.height);

    // The minimums are cut to the visible area first. A minimum of 1600 on an area 1440 wide would
    // otherwise win in Clamp and make the window too wide.
    if (minimumWidth > vw)
        minimumWidth = vw;
    if (minimumHeight > vh)
        minimumHeight = vh;
    int width = Clamp(StoredNumber(name, "Width", defaultWidth), minimumWidth, vw);
    int height = Clamp(StoredNumber(name, "Height", defaultHeight), minimumHeight, vh);
    // The stored height leaves the bars out, so they are added after clamping. The sum can exceed
    // the visible height again, which is why it is capped once more.
    height += LToolBar::GetToolBarHeight(hwndDlg) + StatusBarHeightPixels(hwndDlg, wndw);
    if (height > vh)
        height = vh;
    LTRACEPF("restoring window to width: %d, height: %d", width, height);
    SizeDialogPixelsMac(width, height, false);
    // Placed: a window restored to a stored place while it is built is not centred again
    // afterwards; one with no stored place yet is still centred at its first opening.
    char storedX[LSTR];
    LUserSettingGetString(name, "X", "", storedX);
    if (storedX[0])
        iPlacement = 3;

    char stored[LSTR];
    LUserSettingGetString(name, "Maximized", "", stored);
    // A stored value counts as maximised unless it begins with '0'; the default applies only when
    // nothing is stored.
    bool maximised = stored[0] ? stored[0] != '0' : defaultMaximized;
    if (maximised) {
        // Zooming chooses the frame itself, so the stored x and y are not applied in this case.
        wndw->Zoom();
        return;
    }

    double s = GetBackingScaleFactor();
    // The top of the visible area, counted down from the screen's top. On a screen 900 points high
    // whose visible part ends at 875, this is 1800 - 1750 = 50 pixels at scale 2.
    int top = R(screen.frame.size.height * s) - T(visible.origin.y + visible.size.height);
    // The upper limit keeps the right edge on the screen: with vx = 0, vw = 2880 and a width of
    // 2000, a stored x of 1500 becomes 880.
    int x = Clamp(StoredNumber(name, "X", 200), vx, vx + vw - width);
    int y = Clamp(StoredNumber(name, "Y", 200), top, top + vh - height);
    LTRACEPF("window position: %d, %d", x, y);

    // The full frame is measured here, title bar included, because the flip needs the whole height
    // to find the bottom-left corner that SetFrameOrigin takes.
    appkit::Rect frame = appkit::ConvertRectToBacking(wndw->Frame(), screenScale);
    appkit::Rect placed = ConvertToCocoaRectWindow(x, y, T(frame.size.width), T(frame.size.height), true);
    wndw->SetFrameOrigin(placed.origin);
    // While the window is still being built it is placed but not shown.
    if (bInitialised)
        ShowWindow(true);
}

void LMacWindow::SetFocus(int id)
{
    LWindowHandle control = GetControlHandle(hwndDlg, id);
    LASSERTTEXT(control != nullptr, "hControl != nil");
    if (!control || !wndw)
        return;
    // The control may refuse the focus; that is only traced, and the caller is not told.
    if (!wndw->MakeFirstResponder(control))
        LTRACEPF("Can't set focus on control");
}

void LMacWindow::EnableControl(LWindowHandle view, bool enable)
{
    // Views without an enabled state, such as plain containers, are left untouched.
    if (!view || !view->HasEnabledState())
        return;
    view->SetEnabled(enable);
    view->SetNeedsDisplay();
}

// The list ends at the first 0, so 0 cannot be used as an id in it. Ids with no control are passed
// over, as _ShowControl ignores a null view.
void LMacWindow::ShowControlList(const int* ids, bool show)
{
    if (!ids)
        return;
    for (; *ids != 0; ids++)
        _ShowControl(GetControlHandle(hwndDlg, *ids), show);
}

void LMacWindow::ShowControlRange(int first, int last, bool show)
{
    // Both ends are included. The counter is a long, which is wider than int on 64-bit macOS, so
    // it can step past last even when last is the largest int.
    for (long id = first; id <= last; id++)
        _ShowControl(GetControlHandle(hwndDlg, (int)id), show);
}

// A view taken out of its superview counts as not visible, and so does one with a hidden ancestor.
// Whether the window itself is on screen is not looked at.
bool LMacWindow::_IsControlVisible(LWindowHandle view)
{
    return view && view->Superview() && !view->IsHiddenOrHasHiddenAncestor();
}

bool LMacWindow::IsWindowInFullScreen() const
{
    return wndwMgr && wndwMgr->isWindowInFullScreen();
}

namespace {

// Associated pointers are looked up by the address of this array, not by its text.
const char kLWindowAlreadyShownKey[] = "";

} // namespace

// A minimised window is never visible. For a window's content view the occlusion state decides, so
// a window wholly covered by others gives false once it has been seen; for other views the owning
// LWindow answers.
bool LMacWindow::IsWindowReallyVisible(LWindowHandle view)
{
    LWindow* owner = GetThisProperty(view);
    if (owner && owner->wndw && owner->wndw->IsMiniaturized())
        return false;
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    if (window && window->ContentView() == view) {
        if (window->OcclusionState() & appkit::kWindowOcclusionStateVisible) {
            // Remembers that the window has been seen. Only non-null matters, so the view itself
            // serves as the value.
            view->SetAssociatedPointer(kLWindowAlreadyShownKey, view);
            return true;
        }
        // Not yet seen on screen counts as visible: the window is on its way there.
        if (!view->AssociatedPointer(kLWindowAlreadyShownKey))
            return true;
        return false;
    }
    return owner ? owner->IsWindowVisible() : false;
}

void LMacWindow::SetForegroundWindow(LWindowHandle view)
{
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    if (window)
        window->MakeKeyAndOrderFront();
}

// Sets each tooltip again on all views below the given one, at every depth; the given view's own
// tooltip is not touched.
void UpdateChildViewTooltips(appkit::View* view)
{
    if (!view)
        return;
    for (appkit::View* sub : view->Subviews()) {
        if (sub->HasToolTip()) {
            // The text is copied before the tooltip is cleared, because it has to outlive the
            // clearing to be set again.
            std::string copy = sub->ToolTip();
            sub->SetToolTip(nullptr);
            sub->SetToolTip(copy.c_str());
        }
        UpdateChildViewTooltips(sub);
    }
}

void LMacWindow::DisplayPopupMenu(LPopupMenu& menu, bool rightAlign)
{
    appkit::Point at = appkit::MouseLocation();
    // Moves the left edge so that the menu ends at the mouse: with the mouse at x = 500 and a menu
    // 180 points wide, it opens at 320.
    if (rightAlign && menu.GetMenu())
        at.x -= menu.GetMenu()->MenuSize().width;
    menu.ShowPopupMenu(static_cast<LWindow*>(this), nullptr, at, true);
}

// point is in this window's pixels, unlike the mouse position in DisplayPopupMenu, which is
// already in screen points; hence the conversion.
void LMacWindow::DisplayPopupMenuAtPointLeftAlign(LPopupMenu& menu, const LPoint& point)
{
    menu.ShowPopupMenu(static_cast<LWindow*>(this), nullptr, ConvertToCocoaPointScreen(point.x, point.y), true);
}
