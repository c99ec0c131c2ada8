/*
 * Compares what the X server shows of a widget with what the widget paints when asked directly.
 * ShownAsDrawn loops: it runs what is pending, has Grab take both pictures, and lets Difference
 * turn them into a text that is empty when they match. Once the bound has passed, it saves the
 * last pair and returns that text with the window's state.
 */
#include "support/xserverpixels.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <thread>

#include "support/ui.h"

namespace {

struct Pair {
    QImage shown;
    QImage drawn;
};

Pair Grab(QWidget* widget, const QRect& area)
{
    Pair pair;
    pair.shown = ShownPixels(widget, area);
    // Both pictures end up in the same format, so the comparison is of colours and not of how each
    // source stores them.
    pair.drawn = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    return pair;
}

std::string Difference(const Pair& pair)
{
    const QImage& a = pair.shown;
    const QImage& b = pair.drawn;
    if (a.size() != b.size())
        return "the server shows " + std::to_string(a.width()) + "x" + std::to_string(a.height()) +
               " pixels, the widget draws " + std::to_string(b.width()) + "x" + std::to_string(b.height());
    if (a == b)
        return {};
    int count = 0;
    QRect within;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                count++;
                // A null rectangle united with a pixel gives that pixel, so the first difference
                // starts the bounds. Pixels (3,5) and (7,6) give x 3..7, y 5..6, since right() and
                // bottom() are inclusive.
                within |= QRect(x, y, 1, 1);
            }
    return std::to_string(count) + " of " + std::to_string(a.width() * a.height()) +
           " pixels differ, within x " + std::to_string(within.x()) + ".." + std::to_string(within.right()) +
           ", y " + std::to_string(within.y()) + ".." + std::to_string(within.bottom());
}

} // namespace

QImage ShownPixels(QWidget* widget, QRect area)
{
    if (area.isEmpty())
        area = widget->rect();
    QWidget* top = widget->window();
    // The grab is made from the top-level window, so the area's corner is first mapped into that
    // window's coordinates.
    const QPoint at = widget->mapTo(top, area.topLeft());
    return widget->screen()
        ->grabWindow(top->winId(), at.x(), at.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

std::string ShownAsDrawn(QWidget* widget, const std::string& keepAs, QRect area, int seconds)
{
    if (area.isEmpty())
        area = widget->rect();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        ui::RunPending();
        const Pair pair = Grab(widget, area);
        const std::string difference = Difference(pair);
        if (difference.empty())
            return {};
        // Looked at after the comparison, so even a bound of 0 seconds compares once.
        if (std::chrono::steady_clock::now() > end) {
            const QString base = QString::fromStdString(keepAs);
            QDir().mkpath(QFileInfo(base).absolutePath());
            pair.shown.save(base + "-shown.png");
            pair.drawn.save(base + "-drawn.png");
            widget->screen()->grabWindow(0).save(base + "-screen.png");
            QWindow* handle = widget->window()->windowHandle();
            const QRect frame = widget->window()->frameGeometry();
            return difference + "; the window is " + (handle && handle->isExposed() ? "exposed" : "not exposed") +
                   ", " + (widget->window()->isVisible() ? "visible" : "hidden") + ", its frame at " +
                   std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " + std::to_string(frame.width()) +
                   "x" + std::to_string(frame.height()) + " (kept as " + keepAs +
                   "-shown.png, -drawn.png and the whole screen as -screen.png)";
        }
        // Leaves the server time to draw before the next pair is taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
