/*
 * Runs an IOWorkLoop, a thread that carries out commands handed over by other threads and the
 * actions of timers when they fall due. Callers change the shared state under the loop's mutex and
 * then wake the thread; it picks one command or the earliest due timer at a time and runs it with
 * the mutex released. Because one thread does all this, queued commands and timer actions of a
 * loop never overlap, and removeEventSource waits for an action in progress before it lets a timer
 * go.
 */
#include "platform/kernel/iokit.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "clock_p.h"
#include "kitbase/gen/lmutex.h"
#include "platform/kernel/kernlib.h"
#include "platform/kernel/kernthread.h"

namespace kern {

bool IOService::start(IOService*)
{
    return true;
}

void IOService::stop(IOService*) {}

struct IOWorkLoop::Impl {
    // Guards the loop's sources, commands and state between the loop's thread and the callers;
    // taken before the clock's lock (a wake), never while a timer's action or a command runs.
    LMutex mutex;
    std::condition_variable idle;
    std::vector<IOTimerEventSource*> timers GUARDED_BY(mutex);
    std::deque<std::function<void()>> commands GUARDED_BY(mutex);
    std::function<void()> afterTimer GUARDED_BY(mutex);
    IOEventSource* running GUARDED_BY(mutex) = nullptr;
    bool quit GUARDED_BY(mutex) = false;
    KernelThread* thread = nullptr;
    std::thread::id threadId GUARDED_BY(mutex);
    detail::ClockSlot slot;
    // Set and cleared on the loop's thread, read under the mutex elsewhere.
    IOWaitSource* waitSource GUARDED_BY(mutex) = nullptr;
};

IOWorkLoop* IOWorkLoop::workLoop()
{
    IOWorkLoop* loop = new IOWorkLoop;
    loop->impl = new Impl;
    if (!loop->startThread()) {
        loop->release();
        return nullptr;
    }
    return loop;
}

bool IOWorkLoop::startThread()
{
    impl->thread = kernel_thread_start(ThreadMain, this);
    return impl->thread != nullptr;
}

void IOWorkLoop::free()
{
    if (impl) {
        {
            LMutexLocker lock(impl->mutex);
            // Loop looks at quit before every step, so commands still queued now are dropped, not
            // run.
            impl->quit = true;
        }
        Wake();
        kernel_thread_join(impl->thread);
        std::vector<IOTimerEventSource*> timers;
        {
            LMutexLocker lock(impl->mutex);
            timers.swap(impl->timers);
        }
        for (IOTimerEventSource* t : timers) {
            // Whoever still holds the timer then gets an error from wakeAtTimeNs instead of
            // reaching a deleted loop.
            t->workLoop = nullptr;
            t->release();
        }
        delete impl;
        impl = nullptr;
    }
    OSObject::free();
}

IOWorkLoop::~IOWorkLoop() = default;

void IOWorkLoop::ThreadMain(void* self)
{
    static_cast<IOWorkLoop*>(self)->Loop();
}

void IOWorkLoop::Wake()
{
    // Under the mutex: a source is not let go of while it is being woken.
    LMutexLocker lock(impl->mutex);
    // The loop sleeps in the wait source if one is set, otherwise in the clock slot, so the wake
    // has to go to the same one.
    if (impl->waitSource)
        impl->waitSource->Wake();
    else
        detail::ClockWake(impl->slot);
}

void IOWorkLoop::setWaitSource(IOWaitSource* source)
{
    LMutexLocker lock(impl->mutex);
    impl->waitSource = source;
}

bool IOWorkLoop::onThread() const
{
    LMutexLocker lock(impl->mutex);
    return impl->threadId == std::this_thread::get_id();
}

void IOWorkLoop::Loop()
{
    LMutexLocker lock(impl->mutex);
    impl->threadId = std::this_thread::get_id();
    while (!impl->quit) {
        // Commands go before timers, even those that are due.
        if (!impl->commands.empty()) {
            std::function<void()> fn = std::move(impl->commands.front());
            impl->commands.pop_front();
            lock.UnLock();
            fn();
            lock.Lock();
            continue;
        }
        IOTimerEventSource* next = nullptr;
        // Of timers with equal deadlines, the one added first goes first.
        for (IOTimerEventSource* t : impl->timers)
            if (t->armed && (!next || t->deadline < next->deadline))
                next = t;
        const uint64_t deadline = next ? next->deadline : detail::kNoDeadline;
        if (next && deadline <= UptimeNanoseconds()) {
            // Disarmed before the action, so a new time set by the action itself holds.
            next->armed = false;
            impl->running = next;
            IOTimerEventSource::Action action = next->action;
            OSObject* owner = next->owner;
            std::function<void()> after = impl->afterTimer;
            lock.UnLock();
            action(owner, next);
            if (after)
                after();
            lock.Lock();
            impl->running = nullptr;
            impl->idle.notify_all();
            continue;
        }
        // The source is only changed on this thread.
        IOWaitSource* source = impl->waitSource;
        // A wake between this unlock and the start of a wait on the slot is not lost: ClockSlot
        // keeps it and ClockWait returns at once.
        lock.UnLock();
        if (source)
            source->Wait(deadline);
        else
            detail::ClockWait(impl->slot, deadline);
        lock.Lock();
    }
}

IOReturn IOWorkLoop::addEventSource(IOEventSource* source)
{
    if (!source)
        return kIOReturnBadArgument;
    IOTimerEventSource* timer = dynamic_cast<IOTimerEventSource*>(source);
    if (!timer)
        return kIOReturnBadArgument;
    {
        LMutexLocker lock(impl->mutex);
        // Adding a timer again succeeds without a second reference, so one removal is enough.
        if (std::find(impl->timers.begin(), impl->timers.end(), timer) != impl->timers.end())
            return kIOReturnSuccess;
        timer->retain();
        timer->workLoop = this;
        impl->timers.push_back(timer);
    }
    Wake();
    return kIOReturnSuccess;
}

IOReturn IOWorkLoop::removeEventSource(IOEventSource* source)
{
    IOTimerEventSource* timer = dynamic_cast<IOTimerEventSource*>(source);
    if (!timer)
        return kIOReturnBadArgument;
    {
        LMutexLocker lock(impl->mutex);
        auto it = std::find(impl->timers.begin(), impl->timers.end(), timer);
        if (it == impl->timers.end())
            return kIOReturnBadArgument;
        // Once this wait is over the action is no longer running, and the caller may let go of the
        // timer's owner after the removal. On the loop's own thread the wait would be for itself
        // and never end.
        if (impl->threadId != std::this_thread::get_id())
            impl->idle.wait(lock.ForWait(), [&]() REQUIRES(impl->mutex) { return impl->running != timer; });
        // The wait lets go of the mutex, so the list may have changed and the iterator found
        // before cannot be relied on.
        impl->timers.erase(std::find(impl->timers.begin(), impl->timers.end(), timer));
        timer->armed = false;
        timer->workLoop = nullptr;
    }
    timer->release();
    return kIOReturnSuccess;
}

void IOWorkLoop::runCommand(std::function<void()> fn)
{
    {
        LMutexLocker lock(impl->mutex);
        impl->commands.push_back(std::move(fn));
    }
    Wake();
}

void IOWorkLoop::runCommandAndWait(std::function<void()> fn)
{
    // Queued from the loop's own thread, the command would wait for a thread that is itself
    // waiting.
    if (onThread()) {
        fn();
        return;
    }
    struct Done {
        // Guards done; taken alone.
        LMutex mutex;
        std::condition_variable cv;
        bool done GUARDED_BY(mutex) = false;
    } finished;
    // The references stay valid because the caller waits for done; notifying under the mutex keeps
    // finished from being destroyed before notify_all has returned.
    runCommand([&] {
        fn();
        LMutexLocker lock(finished.mutex);
        finished.done = true;
        finished.cv.notify_all();
    });
    LMutexLocker lock(finished.mutex);
    finished.cv.wait(lock.ForWait(), [&]() REQUIRES(finished.mutex) { return finished.done; });
}

void IOWorkLoop::setAfterTimerHook(std::function<void()> hook)
{
    LMutexLocker lock(impl->mutex);
    impl->afterTimer = std::move(hook);
}

IOTimerEventSource* IOTimerEventSource::timerEventSource(OSObject* owner, Action action)
{
    if (!action)
        return nullptr;
    IOTimerEventSource* t = new IOTimerEventSource;
    t->owner = owner;
    t->action = action;
    return t;
}

IOReturn IOTimerEventSource::setTimeoutUS(int64_t us)
{
    const uint64_t now = UptimeNanoseconds();
    // Zero or less means due at once; 1500 gives now + 1500000 ns.
    return wakeAtTimeNs(us <= 0 ? now : now + uint64_t(us) * 1000);
}

IOReturn IOTimerEventSource::wakeAtTimeNs(uint64_t uptimeNs)
{
    IOWorkLoop* loop = workLoop;
    if (!loop)
        return kIOReturnError;
    bool onLoopThread;
    {
        LMutexLocker lock(loop->impl->mutex);
        // A timer has one deadline, so arming it again replaces the earlier time.
        deadline = uptimeNs;
        armed = true;
        onLoopThread = loop->impl->threadId == std::this_thread::get_id();
    }
    // The loop's own thread (a timer's action setting its next time, as the engine's tick does)
    // looks at the deadlines again before it waits: a wake would only cost the wait source a
    // write and a read of its wake-up pipe.
    if (!onLoopThread)
        loop->Wake();
    return kIOReturnSuccess;
}

void IOTimerEventSource::cancelTimeout()
{
    IOWorkLoop* loop = workLoop;
    if (!loop)
        return;
    LMutexLocker lock(loop->impl->mutex);
    // An action already running is not waited for, and the loop is not woken: at the old deadline
    // it finds this timer unarmed and waits again.
    armed = false;
}

} // namespace kern
