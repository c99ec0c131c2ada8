#pragma once
// The one pair of conversions between Cocoa global rectangles (bottom-left origin, y up, doubles)
// and the window system's virtual desktop (top-left origin, y down, whole logical pixels).

#include <QRect>
#include <QRectF>

#include "platform/appkit/geometry.h"

namespace appkit {

// Height of the primary screen in points; 0 without one.
double PrimaryScreenHeight();
// Cocoa global to Qt global: the edges rounded, never the size.
QRect QtRectFromCocoa(const Rect& rect);
Rect CocoaRectFromQt(const QRectF& rect);

} // namespace appkit
