/*
 * Lets a view draw its own content inside its native widget. The constructor puts an event filter
 * on the widget; on a paint event the filter wraps a QPainter in a drawing context, sets the
 * transform from points to pixels and calls the view's DrawRect. SetNeedsDisplayInRect asks the
 * widget for an update, which leads back to the filter.
 */
#include "platform/appkit/paintview.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <cmath>

#include "../coregraphics/context_p.h"
#include "nativewidget_p.h"

namespace appkit {

namespace {

// A flipped view's drawing context: user space in points from the top left.
void FlipForView(cg::Context& context, double scale, double heightPoints)
{
    // With scale 2 and a height of 100 points, user point (10, 0) maps to (20, 200) and (10, 100)
    // to (20, 0).
    context.impl()->state.ctm = QTransform(scale, 0, 0, -scale, 0, scale * heightPoints);
}

// Paints the view from inside its widget's paint event.
class PaintFilter : public QObject {
public:
    PaintFilter(PaintView* owner, QObject* parent) : QObject(parent), view(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Other events go on to the widget; a paint event ends here, since returning true keeps
        // the widget's own painting from running.
        if (event->type() != QEvent::Paint)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        QRect area = static_cast<QPaintEvent*>(event)->rect();
        QPainter painter(widget);
        double scale = widget->devicePixelRatioF();
        Size size = view->Frame().size;
        // Rounded to the nearest pixel: 100.5 points at scale 1.5 are 150.75, so 151 pixels.
        int widthPixels = (int)std::lround(size.width * scale);
        int heightPixels = (int)std::lround(size.height * scale);
        // The context draws through the painter, so it is declared after it and destroyed before
        // it.
        cg::Context context(std::make_unique<cg::Context::Impl>(&painter, widthPixels, heightPixels, scale));
        FlipForView(context, scale, size.height);
        view->DrawRect(context, MakeRect(area.x(), area.y(), area.width(), area.height()));
        return true;
    }

private:
    PaintView* view;
};

} // namespace

PaintView::PaintView(const Rect& frameRect) : View(frameRect)
{
    // The widget is the filter's QObject parent and deletes it with itself. A view without a
    // widget gets no filter.
    if (QWidget* widget = WidgetOf(this))
        widget->installEventFilter(new PaintFilter(this, widget));
}

void PaintView::SetNeedsDisplayInRect(const Rect& rect)
{
    dirtyRects.push_back(rect);
    if (QWidget* widget = WidgetOf(this))
        widget->update(QRect((int)std::floor(rect.origin.x), (int)std::floor(rect.origin.y),
                             (int)std::ceil(rect.size.width), (int)std::ceil(rect.size.height)));
}

} // namespace appkit
