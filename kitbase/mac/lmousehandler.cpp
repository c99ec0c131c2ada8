#include "kitbase/mac/lmousehandler.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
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

void LCocoaMouseCaptureImpl::releaseCapture()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    holder = nullptr;
}
