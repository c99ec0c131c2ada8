#include "kitbase/unix/lthreadidentity.h"

#include <unistd.h>

int32_t LGetCurrentThreadId()
{
    // Not cached: a forked child's thread gets a new id.
    return (int32_t)gettid();
}

bool LIsMainThread()
{
    return gettid() == getpid();
}
