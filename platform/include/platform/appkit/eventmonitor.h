#pragma once
// Event monitors. A local monitor sees the application's own mouse and key events of the kinds
// in its mask before they reach their view (keys also before the windows' key equivalents and the
// menu bar), and may take them; a global monitor hears of clicks in other applications, which
// here is the application stopping being the active one (the window system tells of no other
// program's input). Main thread only.

#include <cstdint>
#include <functional>

#include "platform/appkit/event.h"

namespace appkit {

class View;

// Mask bits: 1 << event type.
constexpr uint64_t EventMaskFor(int type)
{
    return uint64_t(1) << type;
}
constexpr int kEventCursorUpdate = 17;

// The event and the view it is on its way to (null when it is no view's); true takes the event.
using LocalEventHandler = std::function<bool(const Event& event, View* target)>;
using GlobalEventHandler = std::function<void(const Event& event)>;

// Tokens are never 0.
uint64_t AddLocalMonitorForEvents(uint64_t mask, LocalEventHandler handler);
uint64_t AddGlobalMonitorForEvents(uint64_t mask, GlobalEventHandler handler);
void RemoveMonitor(uint64_t token);
// How many monitors of each kind are installed.
int LocalMonitorCount();
int GlobalMonitorCount();

} // namespace appkit
