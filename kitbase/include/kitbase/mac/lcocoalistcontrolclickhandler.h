#pragma once
// Clicks in a list or tree control as the window's commands: a local monitor of the
// application's left and right mouse-downs posts the click, double-click or right-click command
// for a press inside the control's rows, while the control's window is key, valid and visible
// and the control is enabled and shown. The monitor never takes an event: the control handles it
// as ever. Made by the outline-view manager when the first of the three commands is set.
// Main thread only.

#include <cstdint>

namespace appkit {
struct Event;
}

class LWindow;
class LCustomCocoaScrollView;

class LCocoaListControlClickHandler {
public:
    // The control (by id, its scroll view) and its window. A null window ("Invalid window") or an
    // id that names no scrolled control ("Invalid control") leaves the handler without monitor.
    LCocoaListControlClickHandler(int cid, LWindow* window);
    ~LCocoaListControlClickHandler();
    LCocoaListControlClickHandler(const LCocoaListControlClickHandler&) = delete;
    LCocoaListControlClickHandler& operator=(const LCocoaListControlClickHandler&) = delete;

    // -1: none.
    int clickCommand() const { return _clickCommand; }
    void setClickCommand(int command) { _clickCommand = command; }
    int doubleClickCommand() const { return _doubleClickCommand; }
    void setDoubleClickCommand(int command) { _doubleClickCommand = command; }
    int rightClickCommand() const { return _rightClickCommand; }
    void setRightClickCommand(int command) { _rightClickCommand = command; }

    // Removes the monitor (once) and forgets the window and the control.
    void invalidate();
    bool isMonitoring() const { return clickEventMonitor != 0; }

private:
    void createEventMonitor();
    void handleMouseDown(const appkit::Event& event);

    // Not held: the control's manager invalidates the handler before the control goes.
    LCustomCocoaScrollView* hControl = nullptr;
    LWindow* pWindow = nullptr;
    uint64_t clickEventMonitor = 0;
    int _clickCommand = -1;
    int _doubleClickCommand = -1;
    int _rightClickCommand = -1;
};
