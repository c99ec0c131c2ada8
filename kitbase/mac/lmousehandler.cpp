/*
 * Turns AppKit mouse events into handler calls with pixel positions, and adds clickable regions,
 * pointer queries and mouse capture on top. A handler is fed in one of two ways, chosen at
 * initialisation: its view forwards events to it, with positions relative to that view, or a local
 * event monitor calls it with positions on the main screen. Click regions build on the handler and
 * post commands to the window when a region is clicked or entered. Capture is one shared object
 * that diverts events to a single view until it is released, and a handler being destroyed gives
 * up its own capture.
 */
#include "kitbase/mac/lmousehandler.h"

#include <cmath>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/ltoolbar.h"
#include "kitbase/mac/ltooltip.h"
#include "platform/appkit/application.h"
#include "platform/appkit/cursor.h"
#include "platform/appkit/eventmonitor.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/scrollview.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

// A view that carries an associated pointer under this key gets its events through a monitor
// instead of through setMouseHandler. Only the presence of the pointer is tested.
const char kHandleMouseEventsDirectly[] = "kHandleMouseEventsDirectly";

namespace {

// The text is passed as an argument to "%s", so a percent sign in it is not taken for a format.
void Trace(const char* function, const char* text)
{
    LDebug::LogPrettyFunctionF(function, false, "%s", text);
}

// The enclosing scroll view of which the view is the document view, or null.
appkit::ScrollView* DocumentScrollView(const appkit::View* view)
{
    // The search ends at the nearest scroll view. A view nested deeper than the document view gets
    // null, even if another scroll view lies further out.
    for (appkit::View* up = view ? view->Superview() : nullptr; up; up = up->Superview())
        if (auto* scroll = dynamic_cast<appkit::ScrollView*>(up))
            return scroll->DocumentView() == view ? scroll : nullptr;
    return nullptr;
}

// The window the user works in: the key window, or the window whose panel or child is key.
bool IsMainWindow(appkit::Window* window)
{
    appkit::Window* key = appkit::Application::KeyWindow();
    return window && key && (key == window || key->ParentWindow() == window);
}

} // namespace

LMouseHandler::LMouseHandler()
{
    LDebug::Log("LMouseHandler::LMouseHandler()", false);
}

// Both steps remove pointers to this object that would outlive it: the one in the shared capture,
// and those held by the view and the event monitor.
LMouseHandler::~LMouseHandler()
{
    LDebug::Log("virtual LMouseHandler::~LMouseHandler()", false);
    if (LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture() == this)
        LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture();
    MouseHandlerDestroy();
}

double LMouseHandler::ScaleFactor() const
{
    return LMacWindow::GetBackingScaleFactor(pWindow ? pWindow->hwndDlg : nullptr);
}

void LMouseHandler::MouseHandlerInit(LWindow& window)
{
    Trace(__PRETTY_FUNCTION__, "");
    auto* view = dynamic_cast<LCocoaViewBase*>(window.hwndDlg);
    if (!view) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid cocoa view");
        pWindow = nullptr;
        return;
    }
    cocoaView = view;
    pWindow = &window;
    if (!view->AssociatedPointer(kHandleMouseEventsDirectly)) {
        view->setMouseHandler(this);
        return;
    }
    // The window is remembered as it is now, and MonitorEvent compares the source of each event
    // with it.
    appkit::Window* installedOn = view->GetWindow();
    uint64_t mask = appkit::EventMaskFor(appkit::kEventLeftMouseDown) | appkit::EventMaskFor(appkit::kEventLeftMouseUp) |
                    appkit::EventMaskFor(appkit::kEventRightMouseDown) |
                    appkit::EventMaskFor(appkit::kEventRightMouseUp) | appkit::EventMaskFor(appkit::kEventMouseMoved) |
                    appkit::EventMaskFor(appkit::kEventMouseEntered) |
                    appkit::EventMaskFor(appkit::kEventMouseExited) | appkit::EventMaskFor(appkit::kEventScrollWheel);
    // Initialising twice must not leave the earlier monitor running, or each event would reach the
    // handler twice.
    if (eventMonitor)
        appkit::RemoveMonitor(eventMonitor);
    // The monitor only watches: every event goes on unchanged.
    eventMonitor = appkit::AddLocalMonitorForEvents(mask, [this, installedOn](const appkit::Event& event, appkit::View*) {
        MonitorEvent(event, installedOn);
        return false;
    });
}

// Here the caller names the view, which may be another than the window's own. This form always
// uses the view route and installs no monitor.
void LMouseHandler::MouseHandlerInit(LWindow& window, LCocoaViewBase* view)
{
    Trace(__PRETTY_FUNCTION__, "");
    cocoaView = view;
    if (!view) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid cocoa view");
        pWindow = nullptr;
        return;
    }
    pWindow = &window;
    view->setMouseHandler(this);
}

// Detaches from both routes. The fields are cleared on the way, so calling it again, as the
// destructor may do, finds nothing left to undo.
void LMouseHandler::MouseHandlerDestroy()
{
    Trace(__PRETTY_FUNCTION__, "");
    if (eventMonitor)
        appkit::RemoveMonitor(eventMonitor);
    eventMonitor = 0;
    if (pWindow || cocoaView) {
        // Another handler may have taken over the view since, and its registration must stay.
        if (cocoaView && cocoaView->mouseHandler() == this)
            cocoaView->setMouseHandler(nullptr);
        cocoaView = nullptr;
        pWindow = nullptr;
    }
}

// Converts the event's window position to pixels in the view, or in the enclosing scroll view when
// the view is its document. Returns false without a window or view, and also for a point above the
// top of a content view; in that last case x and y are set all the same.
bool LMouseHandler::MousePositionGet(const appkit::Event& event, int& x, int& y)
{
    if (!pWindow) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window");
        return false;
    }
    if (!cocoaView) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "cocoaView != nil", __FILE__, __LINE__);
        return false;
    }
    appkit::Window* own = cocoaView->GetWindow();
    appkit::Point point = event.locationInWindow;
    // The location is relative to the window that got the event, so coordinates from another
    // window mean nothing here until converted.
    if (event.window && event.window != own) {
        // Through the screen into this view's window.
        if (own) {
            appkit::Rect onScreen = event.window->ConvertRectToScreen(appkit::MakeRect(point.x, point.y, 0, 0));
            point = own->ConvertRectFromScreen(onScreen).origin;
        } else {
            point = appkit::Point{};
        }
    }
    bool content = own && own->ContentView() == cocoaView;
    appkit::View* into = cocoaView;
    // In a scrolled control the position is relative to the visible area.
    if (!content)
        if (appkit::ScrollView* scroll = DocumentScrollView(cocoaView))
            into = scroll;
    point = into->ConvertRectFromBase(appkit::MakeRect(point.x, point.y, 0, 0)).origin;
    double s = ScaleFactor();
    x = (int)(point.x * s);
    // One point is taken off before scaling, so at scale 2 it is worth two pixels: y = 21 gives
    // 40.
    y = (int)((point.y - 1) * s);
    if (content) {
        // For a content view, y counts from the top of the toolbar: with a toolbar height of 76,
        // the 40 above becomes 116.
        y += LToolBar::GetToolBarHeight(pWindow->hwndDlg);
        return point.y >= 0;
    }
    return true;
}

bool LMouseHandler::EvMouseDown(const appkit::Event& event)
{
    int x = 0;
    int y = 0;
    if (!MousePositionGet(event, x, y))
        return false;
    // Control is tested before the click count, so a double click with Control held is still a
    // right click. Only a count of exactly 2 is a double click; a third quick click arrives as a
    // plain left press.
    if (event.modifierFlags & appkit::kEventModifierControl) {
        Trace(__PRETTY_FUNCTION__, "Right click");
        EvRButtonDown(x, y);
    } else if (event.clickCount == 2) {
        Trace(__PRETTY_FUNCTION__, "Double click");
        EvDoubleClick(x, y);
    } else {
        Trace(__PRETTY_FUNCTION__, "");
        EvLButtonDown(x, y);
    }
    return false;
}

bool LMouseHandler::EvMouseUp(const appkit::Event& event)
{
    Trace(__PRETTY_FUNCTION__, "");
    int x = 0;
    int y = 0;
    if (MousePositionGet(event, x, y))
        EvLButtonUp(x, y);
    return false;
}

bool LMouseHandler::EvRightMouseDown(const appkit::Event& event)
{
    Trace(__PRETTY_FUNCTION__, "");
    int x = 0;
    int y = 0;
    if (MousePositionGet(event, x, y))
        EvRButtonDown(x, y);
    return false;
}

bool LMouseHandler::EvRightMouseUp(const appkit::Event& event)
{
    Trace(__PRETTY_FUNCTION__, "");
    int x = 0;
    int y = 0;
    if (MousePositionGet(event, x, y))
        EvRButtonUp(x, y);
    return false;
}

// The event is never read, so null will do, and the handler gets no position.
bool LMouseHandler::EvMouseEntered(const appkit::Event* event)
{
    (void)event;
    Trace(__PRETTY_FUNCTION__, "");
    EvMouseIn();
    return false;
}

bool LMouseHandler::EvMouseExited(const appkit::Event* event)
{
    (void)event;
    Trace(__PRETTY_FUNCTION__, "");
    EvMouseOut();
    return false;
}

// Rounds a scroll delta to whole steps, either to the nearest or away from zero, so that the
// smallest movement still counts. An imprecise delta of 0.3 gives 8 away from zero and 0 to the
// nearest; a precise 2.4 gives 3 or 2.
int LMouseHandler::WheelSteps(double delta, bool precise, bool nearest)
{
    // Narrowing to float drops tiny excesses: 1.0000000001 becomes 1, where rounding up the double
    // would give 2.
    float value = (float)delta;
    double whole = nearest ? std::round(value) : (value < 0 ? std::floor(value) : std::ceil(value));
    if (!precise)
        whole *= 8;
    return (int)whole;
}

bool LMouseHandler::EvMouseWheel(const appkit::Event& event)
{
    Trace(__PRETTY_FUNCTION__, "");
    int x = 0;
    int y = 0;
    if (!MousePositionGet(event, x, y))
        return false;
    // One event scrolls one way only: the horizontal delta is used just when the vertical one is
    // zero.
    if (event.scrollingDeltaY != 0)
        EvMouseWheel(x, y, WheelSteps(event.scrollingDeltaY, event.hasPreciseScrollingDeltas, false));
    else if (event.scrollingDeltaX != 0)
        EvMouseHWheel(x, y, WheelSteps(event.scrollingDeltaX, event.hasPreciseScrollingDeltas, false));
    return false;
}

// Sees the masked events of the whole application, so most of the work is deciding which ones
// concern this handler. Those that pass carry a position in main screen pixels, not in view
// coordinates as on the other route.
void LMouseHandler::MonitorEvent(const appkit::Event& event, appkit::Window* installedOn)
{
    // The handler's window first: the window kept at installation is only asked while it lives.
    if (!pWindow || !pWindow->hwndDlg || !pWindow->hwndDlg->IsInHierarchy() || pWindow->bClosing)
        return;
    appkit::Window* from = event.window;
    // An event from another window counts only if that window is key and not modal, and the
    // installed window is itself key or the parent of the key window. This lets a child panel's
    // events through.
    if (from != installedOn) {
        if (!IsMainWindow(installedOn) || (from && from == appkit::Application::ModalWindow()) ||
            !from || !from->IsKeyWindow())
            return;
    }
    // Events from the installed window itself count only while it is key and enabled.
    if (!installedOn || !installedOn->IsEnabled() || (from == installedOn && !installedOn->IsKeyWindow()))
        return;
    appkit::Screen main;
    if (!appkit::MainScreen(main) || main.backingScaleFactor == 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid NSScreen mainScreen or backingScaleFactor");
        return;
    }
    appkit::Point location = appkit::MouseLocation();
    double s = main.backingScaleFactor;
    int x = (int)(location.x * s);
    // AppKit counts y from the bottom of the main screen, the handler from the top: with a height
    // of 900, a location of 700 and scale 2, y is 400.
    int y = (int)((main.frame.size.height - location.y) * s);
    switch (event.type) {
    case appkit::kEventLeftMouseDown:
        EvLButtonDown(x, y);
        break;
    case appkit::kEventLeftMouseUp:
        EvLButtonUp(x, y);
        break;
    case appkit::kEventRightMouseDown:
        EvRButtonDown(x, y);
        break;
    case appkit::kEventRightMouseUp:
        EvRButtonUp(x, y);
        break;
    case appkit::kEventMouseMoved:
        EvMouseMove(x, y);
        break;
    case appkit::kEventMouseEntered:
        EvMouseIn();
        break;
    case appkit::kEventMouseExited:
        EvMouseOut();
        break;
    case appkit::kEventScrollWheel:
        if (event.scrollingDeltaY != 0)
            EvMouseWheel(x, y, WheelSteps(event.scrollingDeltaY, event.hasPreciseScrollingDeltas, true));
        else if (event.scrollingDeltaX != 0)
            EvMouseHWheel(x, y, WheelSteps(event.scrollingDeltaX, event.hasPreciseScrollingDeltas, true));
        break;
    default:
        break;
    }
}

// ---- Click regions

LMouseClickRegions::~LMouseClickRegions()
{
    // The tip's view goes with regionTip.
    cursorHolder.Restore();
    regionList.Clear();
}

// Call this before AddMouseClickControl, which can measure a control only once the window is set.
void LMouseClickRegions::MouseClickRegionsInit(LWindow& window)
{
    MouseHandlerInit(window);
    pWindow = &window;
    bOverRegion = false;
    currentRegionId = 0;
}

void LMouseClickRegions::AddMouseClickControl(int cid, int commandOnClick, int commandOnEnter)
{
    auto* region = new LMouseClickRegion();
    region->controlId = cid;
    region->commandOnClick = commandOnClick;
    region->commandOnEnter = commandOnEnter;
    // The rectangle is measured once, so a control that moves or resizes later must be added again
    // to be hit in its new place. An enter command of 0 means none.
    if (pWindow)
        pWindow->GetControlPixels(cid, region->x, region->y, region->width, region->height);
    regionList.AddTop(region);
}

// For a top-level window, replaces the caller's position with that of the event being handled. The
// result is ignored on purpose of fallback: when no position can be worked out, x and y keep the
// values passed in.
void LMouseClickRegions::CurrentEventPosition(int& x, int& y)
{
    if (pWindow && pWindow->bTopLevel)
        if (const appkit::Event* current = appkit::Application::CurrentEvent())
            MousePositionGet(*current, x, y);
}

void LMouseClickRegions::EvLButtonDown(int x, int y)
{
    if (!pWindow)
        return;
    CurrentEventPosition(x, y);
    // The first region in the list that holds the point takes the click, so overlapping regions
    // never post two commands.
    for (LMouseClickRegion* region = regionList.pHead; region; region = (LMouseClickRegion*)region->pNext)
        if (region->Contains(x, y)) {
            pWindow->PostCommand(region->commandOnClick);
            return;
        }
}

void LMouseClickRegions::EvMouseMove(int x, int y)
{
    if (!pWindow)
        return;
    CurrentEventPosition(x, y);
    bool wasOverRegion = bOverRegion;
    bOverRegion = false;
    // The walk does not stop at a hit, because the region the mouse has just left may come later
    // and its tip has to be hidden.
    for (LMouseClickRegion* region = regionList.pHead; region; region = (LMouseClickRegion*)region->pNext) {
        if (region->Contains(x, y)) {
            // AppKit counts hide and unhide calls, so unhiding happens only when the flag says the
            // cursor is hidden.
            if (LGuiCursor::bHidden) {
                appkit::CursorUnhide();
                LGuiCursor::bHidden = false;
            }
            appkit::CursorSet(appkit::CursorKind::PointingHand);
            bOverRegion = true;
            // The remembered id makes the enter command go out once per visit and not on every
            // move inside the region.
            if (currentRegionId != region->controlId) {
                if (region->commandOnEnter != 0)
                    pWindow->PostCommand(region->commandOnEnter);
                currentRegionId = region->controlId;
            }
        } else if (currentRegionId == region->controlId && pWindow->hwndDlg && pWindow->hwndDlg->IsInHierarchy() &&
                   !pWindow->bClosing) {
            if (regionTip.cocoaTipImpl)
                regionTip.cocoaTipImpl->hide();
        }
    }
    // Runs only on the move that leaves all regions. Clearing the id lets the same region post its
    // enter command again on the next visit.
    if (wasOverRegion && !bOverRegion) {
        cursorHolder.Restore();
        currentRegionId = 0;
    }
}

// ---- The mouse outside events

void LMouseGetPosition(LPoint& point)
{
    appkit::Screen main;
    if (!appkit::MainScreen(main))
        return;
    double s = main.backingScaleFactor;
    appkit::Point location = appkit::MouseLocation();
    // Adding 0.5 rounds to the nearest pixel: x = 100.3 at scale 2 is 200.6 and gives 201. Without
    // a main screen the point is left as it was.
    point.x = (int)(s * location.x + 0.5);
    point.y = (int)(s * (main.frame.size.height - location.y) + 0.5);
}

// Gives a box with its top-left corner at the pointer, in the view's pixels, or in main screen
// pixels when the view is null. A view without a window leaves the rectangle unchanged.
void LMouseGetRect(LRectangle& rect, appkit::View* view)
{
    int x = 0;
    int y = 0;
    if (view) {
        appkit::Window* window = view->GetWindow();
        if (!window) {
            LDebug::LogPrettyFunctionF("void LMouseGetRect(LRectangle &, LControlHandle)", true, "Invalid window");
            return;
        }
        appkit::Rect onScreen = appkit::MakeRect(appkit::MouseLocation().x, appkit::MouseLocation().y, 0, 0);
        appkit::Point inWindow = window->ConvertRectFromScreen(onScreen).origin;
        appkit::Point point = view->ConvertRectFromBase(appkit::MakeRect(inWindow.x, inWindow.y, 0, 0)).origin;
        double s = window->BackingScaleFactor();
        x = (int)(s * point.x);
        y = (int)(s * point.y);
    } else {
        LPoint at;
        LMouseGetPosition(at);
        x = at.x;
        y = at.y;
    }
    rect.left = x;
    rect.top = y;
    // The box is 11 by 17 pixels at any scale factor.
    rect.right = x + 11;
    rect.bottom = y + 17;
}

LCocoaMouseCaptureImpl& LCocoaMouseCaptureImpl::sharedMouseCapture()
{
    // Allocated once and never deleted, so a handler destroyed late, during exit, can still ask it
    // for the current capture.
    static LCocoaMouseCaptureImpl* shared = new LCocoaMouseCaptureImpl();
    return *shared;
}

// Events go to the view, not to the handler, which is stored only so that getCapture can tell who
// holds the capture. A null handler is logged and the capture still goes ahead.
void LCocoaMouseCaptureImpl::setCapture(LMouseHandler* handler, appkit::View* view)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (!handler)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "_pMouseHandler != nil", __FILE__, __LINE__);
    // The old monitors are bound to the old view, so they must be removed before new ones can be
    // installed.
    if (pMouseHandler)
        releaseCapture();
    pMouseHandler = handler;
    if (view && !capturedView) {
        capturedView = view;
        // The monitors below hold a bare pointer to the view; this reference keeps it alive until
        // releaseCapture.
        capturedView->Retain();
    }
    appkit::View* target = capturedView;
    if (!lclEvMonitor && target) {
        uint64_t mask = 0x203FE;
        // Returning true withholds the event from normal delivery. The view has already been
        // called directly, so letting it pass could deliver the same click twice.
        lclEvMonitor = appkit::AddLocalMonitorForEvents(mask, [target](const appkit::Event& event, appkit::View* to) {
            switch (event.type) {
            case appkit::kEventLeftMouseDown:
                target->MouseDown(event);
                return true;
            case appkit::kEventLeftMouseUp:
                target->MouseUp(event);
                return true;
            case appkit::kEventRightMouseDown:
                target->RightMouseDown(event);
                return true;
            case appkit::kEventRightMouseUp:
                target->RightMouseUp(event);
                return true;
            case appkit::kEventMouseMoved:
                target->MouseMoved(event);
                return true;
            case appkit::kEventLeftMouseDragged:
                target->MouseDragged(event);
                return true;
            case appkit::kEventRightMouseDragged:
                target->RightMouseDragged(event);
                return true;
            case appkit::kEventMouseEntered:
            case appkit::kEventMouseExited:
                // Only the capturing view's own crossings go on.
                return to != target;
            case appkit::kEventCursorUpdate:
                return true;
            default:
                return false;
            }
        });
    }
    // A local monitor sees only this application's events. The global one reports left presses in
    // other applications, so the capturing view learns of clicks outside too.
    if (!glbEvMonitor && target)
        glbEvMonitor = appkit::AddGlobalMonitorForEvents(appkit::EventMaskFor(appkit::kEventLeftMouseDown),
                                                         [target](const appkit::Event& event) { target->MouseDown(event); });
}

void LCocoaMouseCaptureImpl::releaseCapture()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // The monitors go before the view is released, since their callbacks use it. With no capture
    // active nothing happens here.
    if (lclEvMonitor)
        appkit::RemoveMonitor(lclEvMonitor);
    if (glbEvMonitor)
        appkit::RemoveMonitor(glbEvMonitor);
    lclEvMonitor = 0;
    glbEvMonitor = 0;
    pMouseHandler = nullptr;
    if (appkit::View* view = capturedView) {
        // The field is cleared before the release because dropping the last reference may destroy
        // the view and lead back here; a nested call then finds nothing to release a second time.
        capturedView = nullptr;
        view->Release();
    }
}
