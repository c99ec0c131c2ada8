#pragma once
// Watching mouse-down events without taking them: a local monitor sees every press of a mouse
// button in this application's windows before the window does; a global one is told of presses
// in other applications. Linux tells no application of another's clicks: the application
// stopping being the active one stands for them. Main thread only.

#include <cstdint>
#include <functional>

namespace appkit {

// Left, right and other mouse-down events (Cocoa's mask bits 1, 3 and 25).
constexpr unsigned long long kEventMaskMouseDown = 0x200000A;

// The handler runs for each press; the event goes on to the window afterwards. Returns a token
// (never 0) for RemoveEventMonitor; 0 without a widget application.
uint64_t AddLocalMouseDownMonitor(std::function<void()> handler);
uint64_t AddGlobalMouseDownMonitor(std::function<void()> handler);
// Ends a monitor; 0 and unknown tokens are ignored.
void RemoveEventMonitor(uint64_t token);

} // namespace appkit
