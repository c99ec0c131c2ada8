#include "kitbase/mac/lmousehandler.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "platform/appkit/eventmonitor.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

LMouseHandler::~LMouseHandler()
{
    if (LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture() == this)
        LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture();
    if (view && view->mouseHandler() == this)
        view->setMouseHandler(nullptr);
}

void LMouseHandler::EvMouseDown(const appkit::Event& event)
{
    int x = 0;
    int y = 0;
    MousePositionGet(event, x, y);
    if (event.modifierFlags & appkit::kEventModifierControl)
        EvRButtonDown(x, y);
    else if (event.clickCount == 2)
        EvDoubleClick(x, y);
    else
        EvLButtonDown(x, y);
}

void LMouseHandler::EvMouseWheel(const appkit::Event& event)
{
    int x = 0;
    int y = 0;
    MousePositionGet(event, x, y);
    if (event.scrollingDeltaY != 0)
        EvMouseWheel(x, y, (int)event.scrollingDeltaY);
    if (event.scrollingDeltaX != 0)
        EvMouseHWheel(x, y, (int)event.scrollingDeltaX);
}

bool LMouseHandler::MousePositionGet(const appkit::Event& event, int& x, int& y)
{
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    if (!pWindow || !window) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window");
        return false;
    }
    double scale = window->BackingScaleFactor();
    if (scale < 1)
        scale = 1;
    double contentHeight = window->ContentRectForFrameRect(window->Frame()).size.height;
    // Window pixels from the content's top left.
    double top = contentHeight - event.locationInWindow.y;
    x = (int)(event.locationInWindow.x * scale);
    y = (int)(top * scale);
    if (window->ContentView() == view)
        return y >= 0;
    return true;
}

void LMouseHandler::MouseHandlerDestroy()
{
    if (view)
        view->setMouseHandler(nullptr);
    view = nullptr;
    pWindow = nullptr;
}

LCocoaMouseCaptureImpl& LCocoaMouseCaptureImpl::sharedMouseCapture()
{
    static LCocoaMouseCaptureImpl* shared = new LCocoaMouseCaptureImpl();
    return *shared;
}

void LCocoaMouseCaptureImpl::setCapture(LMouseHandler* handler, appkit::View* view)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (!handler)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "_pMouseHandler != nil", __FILE__, __LINE__);
    if (pMouseHandler)
        releaseCapture();
    pMouseHandler = handler;
    if (view && !capturedView) {
        capturedView = view;
        capturedView->Retain();
    }
    appkit::View* target = capturedView;
    if (!lclEvMonitor && target) {
        uint64_t mask = 0x203FE;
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
    if (!glbEvMonitor && target)
        glbEvMonitor = appkit::AddGlobalMonitorForEvents(appkit::EventMaskFor(appkit::kEventLeftMouseDown),
                                                         [target](const appkit::Event& event) { target->MouseDown(event); });
}

void LCocoaMouseCaptureImpl::releaseCapture()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (lclEvMonitor)
        appkit::RemoveMonitor(lclEvMonitor);
    if (glbEvMonitor)
        appkit::RemoveMonitor(glbEvMonitor);
    lclEvMonitor = 0;
    glbEvMonitor = 0;
    pMouseHandler = nullptr;
    if (appkit::View* view = capturedView) {
        capturedView = nullptr;
        view->Release();
    }
}
