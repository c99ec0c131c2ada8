#include "kitbase/mac/ldroptarget.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/ltoolbar.h"
#include "platform/appkit/outlineview.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

LPointI LDropTarget::GetWindowMousePosition(const appkit::Point& draggingLocation) const
{
    if (!pWindow || !pWindow->hwndDlg) {
        LDEBUGPF("Invalid window");
        return LPointI{};
    }
    LWindowHandle view = pWindow->hwndDlg;
    appkit::Point at = view->ConvertRectFromBase(appkit::MakeRect(draggingLocation.x, draggingLocation.y, 0, 0)).origin;
    appkit::Window* window = view->GetWindow();
    appkit::Screen screen;
    double scale = 1;
    if ((window && window->GetScreen(screen)) || appkit::MainScreen(screen))
        scale = screen.backingScaleFactor;
    if (!(scale >= 1)) {
        LDebug::Log("Invalid scale factor", true);
        scale = 1;
    }
    if (scale > 1) {
        at.x *= scale;
        at.y *= scale;
    }
    if (pWindow->bTopLevel)
        at.y += LToolBar::GetToolBarHeight(view);
    return LPointI{(int)at.x, (int)at.y};
}

unsigned LDropTarget::EvDraggingEntered(const appkit::DraggingInfo& info, appkit::View* view)
{
    (void)view;
    lastDragPosition = GetWindowMousePosition(info.locationInWindow);
    return appkit::kDragOperationNone;
}

void LDropTarget::EvDraggingUpdated(const appkit::DraggingInfo& info)
{
    lastDragPosition = GetWindowMousePosition(info.locationInWindow);
}

void LDropTarget::EvDraggingExited()
{
    EvDraggingEnded();
}

bool LDropTarget::EvPerformDragOperation(const appkit::DraggingInfo& info, appkit::View* view)
{
    (void)info;
    (void)view;
    return false;
}
