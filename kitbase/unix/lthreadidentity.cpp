#include "kitbase/unix/lthreadidentity.h"

#include <pthread.h>
#include <unistd.h>

namespace {

// Each thread asks the kernel once (the windows and the level meters ask on every call): 0 not
// asked yet, 1 the main thread, 2 another one.
thread_local int tlsMainThread = 0;

// A child made by fork runs on the thread that forked, which is the child's main thread whatever
// it was in the parent: it asks again.
void ForgetAfterFork()
{
    tlsMainThread = 0;
}

} // namespace

int32_t LGetCurrentThreadId()
{
    // Not cached: a forked child's thread gets a new id.
    return (int32_t)gettid();
}

bool LIsMainThread()
{
    if (tlsMainThread == 0) {
        static const bool registered = pthread_atfork(nullptr, nullptr, ForgetAfterFork) == 0;
        (void)registered;
        tlsMainThread = gettid() == getpid() ? 1 : 2;
    }
    return tlsMainThread == 1;
}
