#pragma once
// Mouse handling of a view: a handler attached to a library view receives the view's mouse
// events as window-pixel positions. The shared mouse capture lets one handler take the mouse
// until it lets go.

#include "platform/appkit/event.h"

class LWindow;
class LCocoaViewBase;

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

// The one mouse capture of the application.
class LCocoaMouseCaptureImpl {
public:
    static LCocoaMouseCaptureImpl& sharedMouseCapture();
    LMouseHandler* getCapture() const { return holder; }
    void setCapture(LMouseHandler* handler) { holder = handler; }
    void releaseCapture();

private:
    LMouseHandler* holder = nullptr;
};
