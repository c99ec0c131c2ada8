/*
 * Watches mouse presses in a list control and posts click, double click and right click commands
 * to its window. The constructor finds the control and installs an event monitor, whose callback
 * runs each press through the tests in handleMouseDown. The monitor holds a bare pointer to this
 * object, so invalidate(), which the destructor also calls, must remove it before the object goes.
 */
#include "kitbase/mac/lcocoalistcontrolclickhandler.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "platform/appkit/event.h"
#include "platform/appkit/eventmonitor.h"
#include "platform/appkit/outlineview.h"
#include "platform/appkit/window.h"

namespace {

// The right and bottom edges are outside: in a rectangle from 0 to 100, x 0 is in and x 100 is
// out, so two adjoining areas never both claim a point.
bool Contains(const appkit::Rect& rect, const appkit::Point& point)
{
    return point.x >= rect.MinX() && point.x < rect.MaxX() && point.y >= rect.MinY() && point.y < rect.MaxY();
}

// The window object above the view: the first ancestor that carries one.
LWindow* WindowObjectAbove(appkit::View* view)
{
    // The search begins at the view itself.
    for (appkit::View* at = view; at; at = at->Superview())
        if (LWindow* window = LCocoaWindow::GetThisProperty(at))
            return window;
    return nullptr;
}

} // namespace

LCocoaListControlClickHandler::LCocoaListControlClickHandler(int cid, LWindow* window) : pWindow(window)
{
    if (!window) {
        LDEBUGPF("Invalid window");
        return;
    }
    // A wrong id or a control of another class leaves both pointers null and no monitor, so the
    // handler exists but does nothing.
    hControl = dynamic_cast<LCustomCocoaScrollView*>(LMacWindow::GetControlHandle(window->hwndDlg, cid));
    if (!hControl) {
        LDEBUGPF("Invalid control");
        pWindow = nullptr;
        return;
    }
    createEventMonitor();
}

LCocoaListControlClickHandler::~LCocoaListControlClickHandler()
{
    invalidate();
}

// May be called more than once: the monitor's id is cleared as it is removed.
void LCocoaListControlClickHandler::invalidate()
{
    if (clickEventMonitor) {
        appkit::RemoveMonitor(clickEventMonitor);
        clickEventMonitor = 0;
    }
    pWindow = nullptr;
    hControl = nullptr;
}

void LCocoaListControlClickHandler::createEventMonitor()
{
    uint64_t mask = appkit::EventMaskFor(appkit::kEventLeftMouseDown) | appkit::EventMaskFor(appkit::kEventRightMouseDown);
    clickEventMonitor = appkit::AddLocalMonitorForEvents(mask, [this](const appkit::Event& event, appkit::View*) {
        handleMouseDown(event);
        // Seen, never taken: the control handles the press as ever.
        return false;
    });
}

void LCocoaListControlClickHandler::handleMouseDown(const appkit::Event& event)
{
    if (!hControl || !pWindow)
        return;
    appkit::Window* window = hControl->GetWindow();
    if (!window || !window->IsKeyWindow() || event.window != window)
        return;
    // Where the press is: in the rows' visible area (the clip), below the header.
    appkit::View* document = hControl->DocumentView();
    auto* outline = dynamic_cast<appkit::OutlineView*>(document);
    // Without an outline view inside, the scroll view itself gives the coordinates, and its
    // content size stands in for the visible area.
    appkit::View* clipOwner = outline ? static_cast<appkit::View*>(outline) : static_cast<appkit::View*>(hControl);
    appkit::Point at = clipOwner->ConvertRectFromBase(appkit::MakeRect(event.locationInWindow.x,
                                                                       event.locationInWindow.y, 0, 0))
                           .origin;
    appkit::Rect clip = outline ? outline->ClipRect()
                                : appkit::MakeRect(0, 0, hControl->ContentSize().width, hControl->ContentSize().height);
    if (!Contains(clip, at))
        return;
    // The window object is asked only once it is known to be the one the control lies in.
    if (WindowObjectAbove(hControl) != pWindow || !pWindow->IsWindowValid() || !pWindow->IsWindowVisible())
        return;
    if (!hControl->IsEnabled() || hControl->IsHidden())
        return;
    if (outline && Contains(outline->HeaderRect(), at))
        return;
    // The right button posts its command whatever the click count.
    if (event.type == appkit::kEventRightMouseDown) {
        LTRACEPF("Posting right click command");
        LViewPostControlCommand(_rightClickCommand, pWindow);
        return;
    }
    // A double click posts two commands, a click for its first press and a double click for its
    // second. A third press in a row posts nothing.
    if (event.clickCount == 1) {
        LTRACEPF("Posting click command");
        LViewPostControlCommand(_clickCommand, pWindow);
    } else if (event.clickCount == 2) {
        LTRACEPF("Posting double click command");
        LViewPostControlCommand(_doubleClickCommand, pWindow);
    }
}
