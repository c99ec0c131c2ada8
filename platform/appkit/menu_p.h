#pragma once
// What the rest of the platform layer reaches inside a menu.

#include <QMenu>

#include "platform/appkit/menu.h"

namespace appkit {

// The widget menu that backs the menu; null once it is gone.
QMenu* MenuWidgetOf(const Menu& menu);

} // namespace appkit
