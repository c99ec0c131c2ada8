/*
 * Answers questions about the displays and the mouse from the toolkit's state, in Cocoa
 * coordinates. Each call reads the QScreen objects afresh and returns copies, so a result does not
 * follow later changes. Without a GUI application that has a primary screen, the queries give an
 * empty list, false or a default point.
 */
#include "platform/appkit/screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "geometry_p.h"

namespace appkit {

ScreenInsetHook gScreenInsetHook;

namespace {

Screen FromQt(QScreen* screen)
{
    Screen out;
    out.name = screen->name().toStdString();
    out.frame = CocoaRectFromQt(QRectF(screen->geometry()));
    Rect visible = CocoaRectFromQt(QRectF(screen->availableGeometry()));
    if (gScreenInsetHook) {
        // Cocoa's y grows upward: the top strip shortens the rectangle, the bottom one lifts it.
        ScreenInsets insets = gScreenInsetHook(out.name);
        // With insets of 25 at the top and 50 at the bottom, a visible area of height 800 at y 0
        // becomes one of height 725 at y 50.
        visible = MakeRect(visible.origin.x + insets.left, visible.origin.y + insets.bottom,
                           visible.size.width - insets.left - insets.right,
                           visible.size.height - insets.top - insets.bottom);
    }
    out.visibleFrame = visible;
    out.backingScaleFactor = screen->devicePixelRatio();
    return out;
}

void MarkMirrors(std::vector<Screen>& screens)
{
    // Each screen is compared only with those before it, so the first of several equal frames
    // stays unmarked: frames A, A, B give false, true, false.
    for (size_t i = 0; i < screens.size(); i++)
        for (size_t j = 0; j < i && !screens[i].mirrorsAnother; j++)
            screens[i].mirrorsAnother = screens[j].frame == screens[i].frame;
}

bool HaveScreens()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen();
}

double OverlapArea(const Rect& a, const Rect& b)
{
    double w = std::min(a.MaxX(), b.MaxX()) - std::max(a.MinX(), b.MinX());
    double h = std::min(a.MaxY(), b.MaxY()) - std::max(a.MinY(), b.MinY());
    // Both sides must be positive: for rectangles apart in both directions, two negative gaps
    // would multiply to a positive area.
    return (w > 0 && h > 0) ? w * h : 0;
}

} // namespace

std::vector<Screen> Screens()
{
    std::vector<Screen> out;
    if (!HaveScreens())
        return out;
    // The primary screen first, as Cocoa lists the screen with the menu bar first.
    QScreen* primary = QGuiApplication::primaryScreen();
    out.push_back(FromQt(primary));
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            out.push_back(FromQt(screen));
    MarkMirrors(out);
    return out;
}

bool MainScreen(Screen& screen)
{
    if (!HaveScreens())
        return false;
    screen = FromQt(QGuiApplication::primaryScreen());
    return true;
}

bool ScreenForRect(const Rect& rect, Screen& screen)
{
    std::vector<Screen> all = Screens();
    if (all.empty())
        return false;
    double best = 0;
    // The primary screen is the answer for a rectangle that touches none, and on equal overlap the
    // earlier screen stays.
    screen = all[0];
    for (const Screen& candidate : all) {
        double area = OverlapArea(candidate.frame, rect);
        if (area > best) {
            best = area;
            screen = candidate;
        }
    }
    return true;
}

Point MouseLocation()
{
    if (!HaveScreens())
        return Point{};
    QPointF at = QCursor::pos();
    Rect rect = CocoaRectFromQt(QRectF(at, QSizeF(0, 0)));
    return rect.origin;
}

} // namespace appkit
