#include "kitbase/unix/lthreadidentity.h"

#include <pthread.h>
#include <unistd.h>

namespace {

// Each thread asks the kernel once (the windows and the level meters ask on every call): 0 not
// asked yet, 1 the main thread, 2 another one.
thread_local int tlsMainThread = 0;

// The thread's id, asked of the kernel once (every trace line wants it); 0 not asked yet.
thread_local int32_t tlsThreadId = 0;

// A child made by fork runs on the thread that forked, which is the child's main thread whatever
// it was in the parent, and has an id of its own: it asks again.
void ForgetAfterFork()
{
    tlsMainThread = 0;
    tlsThreadId = 0;
}

void ForgetInForkedChildren()
{
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetAfterFork) == 0;
    (void)registered;
}

} // namespace

int32_t LGetCurrentThreadId()
{
    if (tlsThreadId == 0) {
        ForgetInForkedChildren();
        tlsThreadId = (int32_t)gettid();
    }
    return tlsThreadId;
}

bool LIsMainThread()
{
    if (tlsMainThread == 0) {
        ForgetInForkedChildren();
        tlsMainThread = gettid() == getpid() ? 1 : 2;
    }
    return tlsMainThread == 1;
}
