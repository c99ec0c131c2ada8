#pragma once
// Mouse handling of a view: a handler attached to a library view receives the view's mouse
// events as window-pixel positions. The shared mouse capture lets one handler take the mouse
// until it lets go.

#include <cstdint>

#include "platform/appkit/event.h"

class LWindow;
class LCocoaViewBase;
namespace appkit {
class View;
}

class LMouseHandler {
public:
    LWindow* pWindow = nullptr;
    LCocoaViewBase* view = nullptr;

    LMouseHandler() = default;
    virtual ~LMouseHandler();
    LMouseHandler(const LMouseHandler&) = delete;
    LMouseHandler& operator=(const LMouseHandler&) = delete;

    virtual void EvMouseIn() {}
    virtual void EvMouseOut() {}
    virtual void EvLButtonDown(int x, int y) { (void)x, (void)y; }
    virtual void EvDoubleClick(int x, int y) { (void)x, (void)y; }
    virtual void EvLButtonUp(int x, int y) { (void)x, (void)y; }
    virtual void EvRButtonUp(int x, int y) { (void)x, (void)y; }
    virtual void EvRButtonDown(int x, int y) { (void)x, (void)y; }
    virtual void EvMouseMove(int x, int y) { (void)x, (void)y; }
    virtual void EvMouseHover(int x, int y) { (void)x, (void)y; }
    virtual void EvMouseWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }
    virtual void EvMouseHWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }

    // A button went down: the right button with Control held, a double click, or a left click.
    void EvMouseDown(const appkit::Event& event);
    // A scroll-wheel event as EvMouseWheel (vertical) or EvMouseHWheel (horizontal).
    void EvMouseWheel(const appkit::Event& event);
    // The event's position in window pixels from the top left; false without a window (and, for
    // the window's content view, when the position lies above it).
    bool MousePositionGet(const appkit::Event& event, int& x, int& y);
    // Detaches from the view and forgets view and window.
    void MouseHandlerDestroy();
};

// The one mouse capture of the application: while a handler holds it, the application's mouse
// events go to the capturing view (entering and leaving only its own), and a click elsewhere
// reaches it as a mouse down.
class LCocoaMouseCaptureImpl {
public:
    static LCocoaMouseCaptureImpl& sharedMouseCapture();
    // An earlier capture is released first.
    void setCapture(LMouseHandler* handler, appkit::View* view);
    LMouseHandler* getCapture() const { return pMouseHandler; }
    void releaseCapture();
    // The monitors exist exactly while a capture is held.
    bool hasMonitors() const { return lclEvMonitor != 0 || glbEvMonitor != 0; }

private:
    LMouseHandler* pMouseHandler = nullptr;
    uint64_t lclEvMonitor = 0;
    uint64_t glbEvMonitor = 0;
    // Kept while the monitors deliver to it.
    appkit::View* capturedView = nullptr;
};
