#include "platform/corefoundation/runloop.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <climits>
#include <cmath>
#include <unistd.h>

namespace cf {

namespace {

// Longest slice a Qt timer can hold; longer slices wait without limit.
constexpr double kLongestSliceSeconds = INT_MAX / 1000.0;

bool OnProcessMainThread()
{
    return gettid() == getpid();
}

} // namespace

bool RunLoop::Prepare()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return app->thread() == QThread::currentThread();
    if (!OnProcessMainThread())
        return false;
    // The application object keeps a reference to its argument count; it lives as long as the
    // process, since workers may post until the very end.
    static int argc = 1;
    static char name[] = "kelvaro";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    return true;
}

bool RunLoop::IsReady()
{
    return QCoreApplication::instance() != nullptr;
}

bool RunLoop::IsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->thread() == QThread::currentThread() : OnProcessMainThread();
}

bool RunLoop::Post(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !work)
        return false;
    return QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool RunLoop::PostAndWait(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !work)
        return false;
    if (app->thread() == QThread::currentThread()) {
        // A blocking queued call on the main thread would wait for itself.
        work();
        return true;
    }
    return QMetaObject::invokeMethod(app, std::move(work), Qt::BlockingQueuedConnection);
}

RunLoop::RunResult RunLoop::RunOnce(double seconds)
{
    if (!IsReady() || !IsMainThread())
        return kRunFinished;
    QTimer slice;
    bool timedOut = false;
    if (!(seconds >= kLongestSliceSeconds)) {
        slice.setSingleShot(true);
        slice.setTimerType(Qt::PreciseTimer);
        QObject::connect(&slice, &QTimer::timeout, [&timedOut] { timedOut = true; });
        slice.start(seconds > 0 ? (int)std::ceil(seconds * 1000.0) : 0);
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return timedOut ? kRunTimedOut : kRunHandledSource;
}

bool RunLoop::RunUntil(const std::function<bool()>& condition, uint32_t timeoutMs)
{
    if (!IsReady() || !IsMainThread())
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (condition && condition())
            return true;
        double slice = INFINITY;
        if (timeoutMs != kNoTimeout) {
            double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            slice = timeoutMs / 1000.0 - elapsed;
            if (slice <= 0)
                return false;
        }
        RunOnce(slice);
    }
}

struct Timer::Impl {
    std::function<void()> fire;
    QTimer* timer = nullptr;
    // Set while the callback runs, so that a timer destroyed from its own callback does not
    // delete the Qt timer that is delivering the call.
    bool* destroyedWhileFiring = nullptr;

    ~Impl()
    {
        if (!timer)
            return;
        timer->stop();
        if (destroyedWhileFiring) {
            *destroyedWhileFiring = true;
            QObject::disconnect(timer, nullptr, nullptr, nullptr);
            timer->deleteLater();
        } else {
            delete timer;
        }
    }

    void Fire()
    {
        bool destroyed = false;
        destroyedWhileFiring = &destroyed;
        // A copy, so that the callback lives on if it destroys its own timer.
        std::function<void()> call = fire;
        if (call)
            call();
        if (!destroyed)
            destroyedWhileFiring = nullptr;
    }
};

Timer::Timer(std::function<void()> fire) : impl(std::make_unique<Impl>())
{
    impl->fire = std::move(fire);
}

Timer::~Timer() = default;

bool Timer::Start(uint32_t ms, bool repeat)
{
    if (!RunLoop::IsReady() || !RunLoop::IsMainThread())
        return false;
    if (!impl->timer) {
        impl->timer = new QTimer();
        impl->timer->setTimerType(Qt::PreciseTimer);
        Impl* self = impl.get();
        QObject::connect(impl->timer, &QTimer::timeout, [self] { self->Fire(); });
    }
    impl->timer->setSingleShot(!repeat);
    impl->timer->start(ms > (uint32_t)INT_MAX ? INT_MAX : (int)ms);
    return true;
}

void Timer::Stop()
{
    if (impl->timer)
        impl->timer->stop();
}

bool Timer::IsActive() const
{
    return impl->timer && impl->timer->isActive();
}

} // namespace cf
