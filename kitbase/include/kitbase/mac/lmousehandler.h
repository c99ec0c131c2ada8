#pragma once
// Mouse handling of a view: a handler bound to a library view receives the view's mouse events
// as device-pixel positions from the view's top left (window pixels, toolbar included, for a
// window's content view): buttons, double clicks, moves, entering and leaving, wheel steps. A
// window view marked with kHandleMouseEventsDirectly is watched through an event monitor
// instead, in screen pixels. LMouseClickRegions makes control rectangles of a window clickable.
// The shared mouse capture lets one handler take the mouse until it lets go. Main thread only.

#include <cstdint>

#include "kitbase/gen/lgeometry.h"
#include "kitbase/gen/llist.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lguiobjects.h"
#include "platform/appkit/event.h"

class LWindow;
class LCocoaViewBase;
namespace appkit {
class View;
class Window;
} // namespace appkit

// Present on a window view whose mouse handler watches the application's events itself.
extern const char kHandleMouseEventsDirectly[];

class LMouseHandler {
public:
    LWindow* pWindow = nullptr;
    LCocoaViewBase* cocoaView = nullptr;
    // The local event monitor's token; 0 without one.
    uint64_t eventMonitor = 0;

    LMouseHandler();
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

    // Binds to the window's view: the view routes its events here, or, when the view carries
    // kHandleMouseEventsDirectly, an event monitor watches the application's events.
    void MouseHandlerInit(LWindow& window);
    // Binds to a given view of the window (a paint control's).
    void MouseHandlerInit(LWindow& window, LCocoaViewBase* view);
    // Removes the monitor, detaches from the view and forgets view and window.
    void MouseHandlerDestroy();

    // What the view calls; each answers false.
    // A button went down: the right button with Control held, a double click, or a left click.
    bool EvMouseDown(const appkit::Event& event);
    bool EvMouseUp(const appkit::Event& event);
    bool EvRightMouseDown(const appkit::Event& event);
    bool EvRightMouseUp(const appkit::Event& event);
    bool EvMouseEntered(const appkit::Event* event);
    bool EvMouseExited(const appkit::Event* event);
    // A scroll-wheel event as EvMouseWheel (vertical, which wins) or EvMouseHWheel.
    bool EvMouseWheel(const appkit::Event& event);
    // The event's position in device pixels from the view's top left (relative to the visible
    // area for the document view of a scroll view; toolbar included for the window's content
    // view); false without a window, and for the content view when the point lies above it.
    bool MousePositionGet(const appkit::Event& event, int& x, int& y);

    // Wheel steps of a delta: whole lines rounded away from zero (to the nearest through the
    // monitor), 8 steps a line unless the delta is precise.
    static int WheelSteps(double delta, bool precise, bool nearest);

private:
    void MonitorEvent(const appkit::Event& event, appkit::Window* installedOn);
    double ScaleFactor() const;
};

// A clickable rectangle of a window: window pixels from the top left of the content area, the
// toolbar included.
class LMouseClickRegion : public LListable {
public:
    int controlId = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int commandOnClick = 0;
    // 0 for none.
    int commandOnEnter = 0;

    bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// A window's mouse handler that turns control rectangles into regions: the pointing-hand
// cursor over them, a command posted on entering one and another on clicking it. The window is
// the handler's own (pWindow).
class LMouseClickRegions : public LMouseHandler {
public:
    // The most recently added first.
    LList<LMouseClickRegion> regionList;
    LGuiCursor cursorHolder;
    bool bOverRegion = false;
    // The control id of the region last entered; 0 for none.
    int currentRegionId = 0;
    // A tip the window may show for the current region; hidden when the pointer leaves it.
    LMacWindow::TrackableTip regionTip;

    LMouseClickRegions() = default;
    ~LMouseClickRegions() override;

    void MouseClickRegionsInit(LWindow& window);
    // The control's rectangle as it is now becomes a region.
    void AddMouseClickControl(int cid, int commandOnClick, int commandOnEnter);

    void EvLButtonDown(int x, int y) override;
    void EvMouseMove(int x, int y) override;

private:
    // The position of the event being delivered, for a window of its own.
    void CurrentEventPosition(int& x, int& y);
};

// The mouse position in screen pixels (top left of the main screen).
void LMouseGetPosition(LPoint& point);
// A cursor-sized rectangle (11 x 17) at the mouse position: in the view's pixels, or in screen
// pixels without a view. A view in no window leaves the rectangle as it was.
void LMouseGetRect(LRectangle& rect, appkit::View* view);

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
