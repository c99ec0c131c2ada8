/*
 * Rounds rectangles to device pixels and converts them between points and pixels, and between
 * Cocoa's y-up and Qt's y-down coordinates. The backing functions depend on their arguments alone,
 * while both Qt conversions mirror about the primary screen's height, read anew at each call.
 * Without a GUI application or a screen that height is 0.
 */
#include "platform/appkit/geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "geometry_p.h"

namespace appkit {

namespace {

// Round half up, the same in both directions of an edge.
double Nearest(double value)
{
    // Halves go up for negative values too: -2.5 gives -2, where std::round would give -3.
    return std::floor(value + 0.5);
}

} // namespace

Rect BackingAlignedRect(const Rect& rect, double scale, unsigned options)
{
    // Written as a negation so that NaN also falls back to 1.
    if (!(scale > 0))
        scale = 1;
    // At scale 2 a low edge of 10.2 is 20.4 pixels: nearest gives 10, inward gives 10.5.
    auto low = [&](double edge, unsigned inward) {
        return ((options & inward) ? std::ceil(edge * scale) : Nearest(edge * scale)) / scale;
    };
    auto high = [&](double edge, unsigned inward) {
        return ((options & inward) ? std::floor(edge * scale) : Nearest(edge * scale)) / scale;
    };
    double minX = low(rect.MinX(), kAlignMinXInward);
    double maxX = high(rect.MaxX(), kAlignMaxXInward);
    double minY = low(rect.MinY(), kAlignMinYInward);
    double maxY = high(rect.MaxY(), kAlignMaxYInward);
    return MakeRect(minX, minY, maxX - minX, maxY - minY);
}

Rect ConvertRectToBacking(const Rect& rect, double scale)
{
    return MakeRect(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale, rect.size.height * scale);
}

Rect ConvertRectFromBacking(const Rect& rect, double scale)
{
    if (!(scale > 0))
        scale = 1;
    return MakeRect(rect.origin.x / scale, rect.origin.y / scale, rect.size.width / scale, rect.size.height / scale);
}

double PrimaryScreenHeight()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

QRect QtRectFromCocoa(const Rect& rect)
{
    double h0 = PrimaryScreenHeight();
    // The Cocoa top edge is MaxY: on a 1080 high screen, y 100 to 150 becomes 930 to 980.
    double top = h0 - rect.MaxY();
    double bottom = h0 - rect.MinY();
    int left = (int)std::lround(rect.MinX());
    int right = (int)std::lround(rect.MaxX());
    int qtTop = (int)std::lround(top);
    int qtBottom = (int)std::lround(bottom);
    return QRect(left, qtTop, right - left, qtBottom - qtTop);
}

Rect CocoaRectFromQt(const QRectF& rect)
{
    double h0 = PrimaryScreenHeight();
    return MakeRect(rect.x(), h0 - (rect.y() + rect.height()), rect.width(), rect.height());
}

} // namespace appkit
