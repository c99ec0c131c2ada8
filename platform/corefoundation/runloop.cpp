#include "platform/corefoundation/runloop.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>

#include "kitbase/gen/lmutex.h"

namespace cf {

namespace {

// Longest slice a Qt timer can hold; longer slices wait without limit.
constexpr double kLongestSliceSeconds = INT_MAX / 1000.0;

bool OnProcessMainThread()
{
    return gettid() == getpid();
}

// Work posted through Post that has not run yet. A nested pass delivers it itself: the glib
// dispatcher does not hand a pass nested inside the delivery of a posted call the calls that were
// already queued behind it (it only wakes for new posts).
std::atomic<int> gPendingPosts{0};

// Set by Stop and by a signal; Run consumes it.
std::atomic<bool> gStopRequested{false};
// Written by StopFromSignal, watched on the main thread: the one wake-up a signal handler may
// give. -1 until the main thread has set the watch up.
std::atomic<int> gStopEventFd{-1};

// Told of a stop on the main thread; only touched there.
std::function<void()> gStopHandler;

// On the main thread: watch the stop descriptor (once per process). A descriptor fires in every
// pass, nested ones too, where work posted before a nested pass began may wait for it to end.
void WatchStopDescriptor()
{
    if (gStopEventFd.load() != -1)
        return;
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd == -1)
        return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [fd] {
        uint64_t count = 0;
        while (read(fd, &count, sizeof(count)) == -1 && errno == EINTR) {
        }
        gStopRequested.store(true);
        if (gStopHandler) {
            // A copy: the handler may replace itself.
            std::function<void()> handler = gStopHandler;
            handler();
        }
    });
    gStopEventFd.store(fd);
}

void WakeForStop()
{
    int fd = gStopEventFd.load();
    if (fd != -1) {
        uint64_t one = 1;
        ssize_t written = write(fd, &one, sizeof(one));
        (void)written;
    }
}

// Qt is not built with the thread sanitizer, so the tool does not see the lock of Qt's event
// queue: the call that invokeMethod builds on the posting thread and the main thread's reading of
// it when it runs look unordered. Under the tool a post holds this lock while it builds and
// queues the call, and the call takes it before it reads what it carries, which makes the order
// the queue gives visible. Without the tool it is nothing.
class SCOPED_CAPABILITY PostHandOff {
public:
#if defined(__SANITIZE_THREAD__)
    PostHandOff() ACQUIRE(Lock()) { Lock().Lock(); }
    ~PostHandOff() RELEASE() { Lock().UnLock(); }

private:
    // Held while a post builds and queues its call and as the call begins; taken after any lock
    // the posting thread holds.
    static LMutex& Lock()
    {
        static LMutex lock;
        return lock;
    }
#else
    PostHandOff() {}
#endif
};

// What a thread waiting in PostAndWait waits for: told when the posted call has run, or when Qt
// drops it unrun (the last copy of the call holding it goes), so the wait always ends.
class WaitedCall {
public:
    struct State {
        // Guards finished and ran; taken alone.
        LMutex mutex;
        std::condition_variable signal;
        bool finished GUARDED_BY(mutex) = false;
        bool ran GUARDED_BY(mutex) = false;
    };
    explicit WaitedCall(State& s) : state(&s) {}
    ~WaitedCall()
    {
        LMutexLocker hold(state->mutex);
        state->finished = true;
        state->signal.notify_all();
    }

private:
    State* state;
};

} // namespace

bool RunLoop::Prepare()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (app->thread() != QThread::currentThread())
            return false;
        WatchStopDescriptor();
        return true;
    }
    if (!OnProcessMainThread())
        return false;
    // The application object keeps a reference to its argument count; it lives as long as the
    // process, since workers may post until the very end.
    static int argc = 1;
    static char name[] = "kelvaro";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    WatchStopDescriptor();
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
    gPendingPosts.fetch_add(1);
    bool queued;
    {
        PostHandOff handOff;
        queued = QMetaObject::invokeMethod(
            app,
            [work = std::move(work)] {
                { PostHandOff received; }
                gPendingPosts.fetch_sub(1);
                work();
            },
            Qt::QueuedConnection);
    }
    if (!queued)
        gPendingPosts.fetch_sub(1);
    return queued;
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
    // Through Post, so the hand-off stays visible to race detectors, waiting on a condition of our
    // own rather than Qt's blocking connection, which they cannot see.
    WaitedCall::State state;
    auto call = std::make_shared<WaitedCall>(state);
    bool queued = Post([work = std::move(work), call, &state] {
        work();
        LMutexLocker hold(state.mutex);
        state.ran = true;
    });
    call.reset();
    LMutexLocker wait(state.mutex);
    state.signal.wait(wait.ForWait(), [&]() REQUIRES(state.mutex) { return state.finished; });
    return queued && state.ran;
}

RunLoop::RunResult RunLoop::RunOnce(double seconds)
{
    if (!IsReady() || !IsMainThread())
        return kRunFinished;
    if (VirtualTime::IsEnabled()) {
        // The time moves only when the test moves it: waiting would wait for ever.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return kRunTimedOut;
    }
    if (gPendingPosts.load() > 0) {
        // Posted work is waiting: run it (in posting order), give the other sources one look,
        // and wait for nothing.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return kRunHandledSource;
    }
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

bool RunLoop::Run()
{
    if (!IsReady() || !IsMainThread())
        return false;
    WatchStopDescriptor();
    while (!gStopRequested.exchange(false))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return true;
}

void RunLoop::Stop()
{
    gStopRequested.store(true);
    // Wakes a pass that waits for events, and tells the stop handler.
    if (gStopEventFd.load() != -1)
        WakeForStop();
    else if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
}

bool RunLoop::StopFromSignal()
{
    if (!QCoreApplication::instance())
        return false;
    gStopRequested.store(true);
    WakeForStop();
    return true;
}

void RunLoop::SetStopHandler(std::function<void()> handler)
{
    if (IsMainThread())
        gStopHandler = std::move(handler);
}

struct DescriptorSource::Impl {
    QSocketNotifier* notifier = nullptr;
};

DescriptorSource::DescriptorSource(int fd, std::function<void()> readable) : impl(std::make_unique<Impl>())
{
    if (fd < 0 || !RunLoop::IsReady() || !RunLoop::IsMainThread())
        return;
    impl->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QSocketNotifier* notifier = impl->notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, readable] {
        notifier->setEnabled(false);
        if (readable)
            readable();
    });
}

DescriptorSource::~DescriptorSource()
{
    delete impl->notifier;
}

void DescriptorSource::Arm()
{
    if (impl->notifier)
        impl->notifier->setEnabled(true);
}

namespace {

// Virtual time: the clock and the armed timers (main thread only).
bool gVirtual = false;
uint64_t gVirtualNowMs = 0;
uint64_t gVirtualSequence = 0;

} // namespace

struct Timer::Impl {
    std::function<void()> fire;
    QTimer* timer = nullptr;
    // Set while the callback runs, so that a timer destroyed from its own callback does not
    // delete the Qt timer that is delivering the call.
    bool* destroyedWhileFiring = nullptr;
    // On virtual time: armed, its deadline, the order it was armed in and its period (0: once).
    bool virtualArmed = false;
    uint64_t virtualDeadline = 0;
    uint64_t virtualSequence = 0;
    uint32_t virtualPeriod = 0;

    static std::set<Impl*>& VirtualTimers()
    {
        static std::set<Impl*>* timers = new std::set<Impl*>();
        return *timers;
    }

    ~Impl()
    {
        VirtualTimers().erase(this);
        if (destroyedWhileFiring)
            *destroyedWhileFiring = true;
        if (!timer)
            return;
        timer->stop();
        if (destroyedWhileFiring) {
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
    if (gVirtual) {
        impl->virtualArmed = true;
        impl->virtualDeadline = gVirtualNowMs + ms;
        impl->virtualSequence = ++gVirtualSequence;
        // A period of 0 would fire for ever within one advance: the next millisecond instead.
        impl->virtualPeriod = repeat ? (ms ? ms : 1) : 0;
        Impl::VirtualTimers().insert(impl.get());
        return true;
    }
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
    impl->virtualArmed = false;
    Impl::VirtualTimers().erase(impl.get());
    if (impl->timer)
        impl->timer->stop();
}

bool Timer::IsActive() const
{
    return impl->virtualArmed || (impl->timer && impl->timer->isActive());
}

void VirtualTime::Enable(bool on)
{
    gVirtual = on;
}

bool VirtualTime::IsEnabled()
{
    return gVirtual;
}

uint64_t VirtualTime::NowMs()
{
    return gVirtualNowMs;
}

void VirtualTime::Advance(uint32_t ms, const std::function<void(uint32_t stepMs)>& step)
{
    if (!RunLoop::IsMainThread())
        return;
    const uint64_t target = gVirtualNowMs + ms;
    for (;;) {
        Timer::Impl* due = nullptr;
        for (Timer::Impl* candidate : Timer::Impl::VirtualTimers()) {
            if (!candidate->virtualArmed || candidate->virtualDeadline > target)
                continue;
            if (!due || candidate->virtualDeadline < due->virtualDeadline ||
                (candidate->virtualDeadline == due->virtualDeadline &&
                 candidate->virtualSequence < due->virtualSequence))
                due = candidate;
        }
        if (!due)
            break;
        if (step && due->virtualDeadline > gVirtualNowMs)
            step((uint32_t)(due->virtualDeadline - gVirtualNowMs));
        gVirtualNowMs = due->virtualDeadline;
        if (due->virtualPeriod) {
            due->virtualDeadline += due->virtualPeriod;
            due->virtualSequence = ++gVirtualSequence;
        } else {
            due->virtualArmed = false;
            Timer::Impl::VirtualTimers().erase(due);
        }
        due->Fire();
    }
    if (step && target > gVirtualNowMs)
        step((uint32_t)(target - gVirtualNowMs));
    gVirtualNowMs = target;
}

} // namespace cf
