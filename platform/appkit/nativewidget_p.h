#pragma once
// The widget behind a view. The view deletes it; the widget only forwards to the view.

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

// The view whose own widget this is, or that of the nearest ancestor widget that is a view's;
// null when none is.
View* ViewOfWidget(QWidget* widget);

} // namespace appkit
