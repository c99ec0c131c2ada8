/*
 * Starts and joins threads and provides a timed semaphore over a mutex and a condition variable. A
 * started thread enters through Run, which marks it and reports its end around the caller's
 * function. The semaphore carries a count, which a successful wait uses up, and a separate flag,
 * which stays set until it is cleared.
 */
#include "platform/kernel/kernthread.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>

#include "clock_p.h"
#include "kitbase/gen/lmutex.h"

namespace kern {

struct KernelThread {
    pthread_t thread;
    thread_continue_t fn;
    void* parameter;
};

namespace {

// Must not read t->thread: this may run before pthread_create has stored it. The record stays
// valid here because the join frees it only after the thread has ended.
void* Run(void* p)
{
    KernelThread* t = static_cast<KernelThread*>(p);
    detail::MarkKernelThread();
    t->fn(t->parameter);
    detail::ThreadEnded();
    return nullptr;
}

} // namespace

KernelThread* kernel_thread_start(thread_continue_t fn, void* parameter)
{
    KernelThread* t = new KernelThread{pthread_t(), fn, parameter};
    detail::ThreadStarting();
    // The driver's threads take no process signals: the program's main thread handles them.
    sigset_t all, before;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so the signals are blocked before the creation and
    // the caller's own mask is put back after it, on failure too.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int error = pthread_create(&t->thread, nullptr, Run, t);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (error != 0) {
        detail::ThreadStartFailed();
        delete t;
        return nullptr;
    }
    return t;
}

// Frees the record, so a thread is joined once and its pointer not used afterwards.
void kernel_thread_join(KernelThread* thread)
{
    if (!thread)
        return;
    pthread_join(thread->thread, nullptr);
    delete thread;
}

struct Semaphore {
    explicit Semaphore(int initial) : value(initial) {}

    // Guards the count, the waiters and the flag; taken alone.
    LMutex mutex;
    std::condition_variable cv;
    int value GUARDED_BY(mutex);
    int waiters GUARDED_BY(mutex) = 0;
    bool flag GUARDED_BY(mutex) = false;
};

Semaphore* semaphore_create(int value)
{
    return new Semaphore(value);
}

void semaphore_destroy(Semaphore* semaphore)
{
    delete semaphore;
}

void semaphore_signal(Semaphore* semaphore)
{
    LMutexLocker lock(semaphore->mutex);
    semaphore->value++;
    semaphore->cv.notify_one();
}

void semaphore_signal_all(Semaphore* semaphore)
{
    LMutexLocker lock(semaphore->mutex);
    // One count for each thread now waiting: a value of 0 with three waiters becomes 3. With no
    // waiters nothing is added, so a later wait is not let through.
    semaphore->value += semaphore->waiters;
    semaphore->cv.notify_all();
}

bool semaphore_wait_ms(Semaphore* semaphore, unsigned ms)
{
    LMutexLocker lock(semaphore->mutex);
    semaphore->waiters++;
    // The count is tested before sleeping, so a wait of 0 ms is a plain try.
    bool got = semaphore->cv.wait_for(lock.ForWait(), std::chrono::milliseconds(ms),
                                       [&]() REQUIRES(semaphore->mutex) { return semaphore->value > 0; });
    semaphore->waiters--;
    if (got)
        semaphore->value--;
    return got;
}

void semaphore_set_flag(Semaphore* semaphore, bool flag)
{
    LMutexLocker lock(semaphore->mutex);
    semaphore->flag = flag;
    semaphore->cv.notify_all();
}

bool semaphore_flag(Semaphore* semaphore)
{
    LMutexLocker lock(semaphore->mutex);
    return semaphore->flag;
}

bool semaphore_wait_flag_ms(Semaphore* semaphore, unsigned ms)
{
    LMutexLocker lock(semaphore->mutex);
    return semaphore->cv.wait_for(lock.ForWait(), std::chrono::milliseconds(ms),
                                  [&]() REQUIRES(semaphore->mutex) { return semaphore->flag; });
}

} // namespace kern
