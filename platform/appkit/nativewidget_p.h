#pragma once
// The widget behind a view. The view deletes it; the widget only forwards to the view.

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "platform/appkit/view.h"

namespace appkit {


class NativeWidget {
public:
    explicit NativeWidget(QWidget* adopted) : widget(adopted) {}
    // Hides and detaches the widget, then deletes it once control is back in the event loop, so
    // that a view released from inside its own widget's event handler is safe.
    ~NativeWidget()
    {
        if (!widget)
            return;
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    NativeWidget(const NativeWidget&) = delete;
    NativeWidget& operator=(const NativeWidget&) = delete;

    QPointer<QWidget> widget;
};

inline QWidget* WidgetOf(const View* view)
{
    return view && view->Native() ? view->Native()->widget.data() : nullptr;
}

// Window base coordinates of a point of the widget: points from the content's bottom-left, y up.
Point LocationInWindow(const QWidget* widget, const QPointF& local);
// A mouse event of the widget in Cocoa's terms (one click; the view gives the window).
Event MouseEventFromQt(const QWidget* widget, const QMouseEvent& event, int type, View* view);

// Paints a view that draws itself from its widget's paint event: DrawRect gets a flipped context
// over the widget in points at the window's scale, and the dirty rectangle.
void PaintThroughDrawRect(QWidget* widget, View* view, const QRect& dirty);

// A button went down on the widget: the view's MouseDown or RightMouseDown runs with the event as
// the application's current event.
void DeliverMousePress(const QWidget* widget, const QMouseEvent& event, View* view, int clicks);

// A widget of the toolkit's own kind whose button presses reach its view first; the toolkit's
// handling follows.
template <class Base>
class PressForwardingWidget : public Base {
public:
    View* view = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (view)
            DeliverMousePress(this, *event, view, 1);
        Base::mousePressEvent(event);
    }
};

// The view whose own widget this is, or that of the nearest ancestor widget that is a view's;
// null when none is.
View* ViewOfWidget(QWidget* widget);

} // namespace appkit
