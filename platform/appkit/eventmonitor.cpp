#include "platform/appkit/eventmonitor.h"

#include <QApplication>
#include <QEvent>
#include <map>

#include "platform/appkit/application.h"
#include "platform/corefoundation/notificationcenter.h"

namespace appkit {

namespace {

struct Monitor {
    std::function<void()> handler;
    // The observer of the application's resignation (global monitors), else 0.
    uint64_t observer = 0;
};

std::map<uint64_t, Monitor>& Monitors()
{
    static auto* monitors = new std::map<uint64_t, Monitor>();
    return *monitors;
}

uint64_t gNextToken = 1;

// Sees each press once, where the window system delivers it: at the top-level window.
class PressFilter : public QObject {
public:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && target->isWindowType()) {
            // A copy: a handler may end monitors.
            std::map<uint64_t, Monitor> now = Monitors();
            for (auto& [token, monitor] : now)
                if (!monitor.observer && Monitors().count(token))
                    monitor.handler();
        }
        return false;
    }
};

bool EnsureFilter()
{
    static PressFilter* filter = nullptr;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    if (!filter) {
        filter = new PressFilter();
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
    return true;
}

} // namespace

uint64_t AddLocalMouseDownMonitor(std::function<void()> handler)
{
    if (!EnsureFilter() || !handler)
        return 0;
    uint64_t token = gNextToken++;
    Monitors()[token] = Monitor{std::move(handler), 0};
    return token;
}

uint64_t AddGlobalMouseDownMonitor(std::function<void()> handler)
{
    if (!EnsureFilter() || !handler)
        return 0;
    uint64_t token = gNextToken++;
    Monitor monitor;
    monitor.handler = handler;
    monitor.observer = cf::NotificationCenter::Default().AddObserver(
        kApplicationDidResignActiveNotification, nullptr, [token](const std::string&, const void*) {
            auto found = Monitors().find(token);
            if (found == Monitors().end())
                return;
            std::function<void()> run = found->second.handler;
            run();
        });
    Monitors()[token] = std::move(monitor);
    return token;
}

void RemoveEventMonitor(uint64_t token)
{
    auto found = Monitors().find(token);
    if (found == Monitors().end())
        return;
    if (found->second.observer)
        cf::NotificationCenter::Default().RemoveObserver(found->second.observer);
    Monitors().erase(found);
}

} // namespace appkit
