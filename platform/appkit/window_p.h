#pragma once
// What the rest of the platform layer reaches inside a window.

#include <QWidget>

#include "platform/appkit/window.h"

namespace appkit {

// The top-level widget; null once the window is gone.
QWidget* WindowWidgetOf(const Window& window);
// A view leaves the window's tree: it no longer is first responder.
void WindowForgetView(Window& window, View* view);

} // namespace appkit
