/*
 * Shows the application's mouse and key events to local monitors before the widgets get them, and
 * gives global monitors a made-up click when the application stops being active. Adding a monitor
 * calls Watch, which sets up one event filter and one observer for all of them. The filter
 * translates each Qt event and runs the local handlers whose mask has its kind, until one returns
 * true and so stops the event. Handlers run over a copy of the table, because they may add or
 * remove monitors themselves.
 */
#include "platform/appkit/eventmonitor.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <map>

#include "keycodes_p.h"
#include "nativewidget_p.h"
#include "platform/appkit/application.h"
#include "platform/corefoundation/notificationcenter.h"
#include "window_p.h"

namespace appkit {

namespace {

// Both tables map a token to a mask and its handler. Tokens come from one rising counter, so no
// token is in both tables, and walking a map in key order gives the order of adding.
struct Monitors {
    std::map<uint64_t, std::pair<uint64_t, LocalEventHandler>> local;
    std::map<uint64_t, std::pair<uint64_t, GlobalEventHandler>> global;
    uint64_t next = 1;
    uint64_t resignObserver = 0;
    QObject* filter = nullptr;
};

Monitors& All()
{
    // Allocated once and not freed, so events late in the process's end still find the tables.
    static Monitors* monitors = new Monitors();
    return *monitors;
}

// The Cocoa kind of a mouse event of the window system; 0 for other events.
int KindOf(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Any button but the right one counts as left, so a middle press is a left mouse down.
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton ? kEventRightMouseDown
                                                                              : kEventLeftMouseDown;
    case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton ? kEventRightMouseUp : kEventLeftMouseUp;
    case QEvent::MouseMove: {
        // A move has no button of its own, so the held buttons decide. Left wins when both are
        // down, and a move with only the middle button held is a plain move.
        Qt::MouseButtons buttons = static_cast<QMouseEvent*>(event)->buttons();
        if (buttons & Qt::LeftButton)
            return kEventLeftMouseDragged;
        if (buttons & Qt::RightButton)
            return kEventRightMouseDragged;
        return kEventMouseMoved;
    }
    case QEvent::Enter:
        return kEventMouseEntered;
    case QEvent::Leave:
        return kEventMouseExited;
    case QEvent::CursorChange:
        return kEventCursorUpdate;
    case QEvent::Wheel:
        return kEventScrollWheel;
    default:
        return 0;
    }
}

// A key down or up through the local monitors that asked for its kind, once per key: at its
// first stop on the way through the widgets (the focused widget, else the window). Modifier keys
// alone are changes of the flags, not keys.
bool KeyThroughMonitors(QObject* target, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || All().local.empty() || KeyHandedOn())
        return false;
    QWidget* focus = QApplication::focusWidget();
    // A key that a widget leaves unhandled goes on to its parent and passes the filter again; this
    // test keeps the monitors from seeing it twice.
    if (focus ? widget != focus : widget != widget->window())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (ModifierFlagOfQtKey(key->key()))
        return false;
    Event e = KeyEventFromQt(*key);
    e.window = WindowOfWidget(widget->window());
    View* view = ViewOfWidget(widget);
    // The copy keeps the loop valid while handlers change the table. The count check skips a
    // monitor removed by an earlier handler, and one added meanwhile waits for the next event.
    auto local = All().local;
    for (auto& [token, entry] : local)
        if ((entry.first & EventMaskFor(e.type)) && All().local.count(token) && entry.second(e, view))
            return true;
    return false;
}

// The application's mouse and key events through the local monitors, in the order they were
// added.
class MonitorFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            return KeyThroughMonitors(target, event);
        int kind = KindOf(event);
        auto* widget = qobject_cast<QWidget*>(target);
        if (!kind || !widget || All().local.empty())
            return false;
        Event e;
        e.type = kind;
        // Enter, leave and cursor change events are not mouse events in Qt's classes, so they keep
        // the default location and click count.
        if (auto* mouse = dynamic_cast<QMouseEvent*>(event)) {
            QWidget* top = widget->window();
            QPointF inTop = widget->mapTo(top, mouse->position());
            // Qt measures y down from the top, Cocoa up from the bottom: 30 below the top of a
            // window 300 high becomes 270.
            e.locationInWindow = Point{inTop.x(), top->height() - inTop.y()};
            e.clickCount = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
            e.modifierFlags = CocoaModifiers(mouse->modifiers());
        }
        if (auto* wheel = dynamic_cast<QWheelEvent*>(event)) {
            QWidget* top = widget->window();
            QPointF inTop = widget->mapTo(top, wheel->position());
            e.locationInWindow = Point{inTop.x(), top->height() - inTop.y()};
            e.modifierFlags = CocoaModifiers(wheel->modifiers());
            WheelDeltas(*wheel, e);
        }
        e.window = WindowOfWidget(widget->window());
        View* view = ViewOfWidget(widget);
        // A copy: a handler may remove monitors.
        auto local = All().local;
        for (auto& [token, entry] : local)
            if ((entry.first & EventMaskFor(kind)) && All().local.count(token) && entry.second(e, view))
                return true;
        return false;
    }
};

void Watch()
{
    Monitors& all = All();
    // The filter needs the application object. A monitor added earlier is only stored, and its
    // events start once a later add finds the application.
    if (!all.filter && Application::Exists()) {
        all.filter = new MonitorFilter(qApp);
        qApp->installEventFilter(all.filter);
    }
    if (!all.resignObserver)
        all.resignObserver = cf::NotificationCenter::Default().AddObserver(
            kApplicationDidResignActiveNotification, nullptr, [](const std::string&, const void*) {
                // Stands for a click outside the application. It has no window or location, since
                // only the loss of the active state is known.
                Event click;
                click.type = kEventLeftMouseDown;
                click.clickCount = 1;
                auto global = All().global;
                for (auto& [token, entry] : global)
                    if ((entry.first & EventMaskFor(kEventLeftMouseDown)) && All().global.count(token))
                        entry.second(click);
            });
}

} // namespace

uint64_t AddLocalMonitorForEvents(uint64_t mask, LocalEventHandler handler)
{
    Watch();
    uint64_t token = All().next++;
    All().local[token] = {mask, std::move(handler)};
    return token;
}

uint64_t AddGlobalMonitorForEvents(uint64_t mask, GlobalEventHandler handler)
{
    Watch();
    uint64_t token = All().next++;
    All().global[token] = {mask, std::move(handler)};
    return token;
}

void RemoveMonitor(uint64_t token)
{
    // The caller does not say which kind the token is, so both tables are tried; an unknown token
    // changes nothing. The filter and the observer stay in place.
    All().local.erase(token);
    All().global.erase(token);
}

int LocalMonitorCount()
{
    return (int)All().local.size();
}

int GlobalMonitorCount()
{
    return (int)All().global.size();
}

} // namespace appkit
