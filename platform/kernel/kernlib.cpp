#include "platform/kernel/kernlib.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kern {

std::function<void(const char* text)> gLogSink;

void IOLog(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (gLogSink) {
        gLogSink(text);
        return;
    }
    size_t length = size_t(n) < sizeof text ? size_t(n) : sizeof text - 1;
    // One write per piece, so lines of several threads do not mix.
    ssize_t ignored = write(STDERR_FILENO, text, length);
    (void)ignored;
}

void* IOMalloc(size_t size)
{
    return malloc(size);
}

void IOFree(void* p, size_t)
{
    free(p);
}

struct CAPABILITY("mutex") IOLock {
    std::mutex mutex;
};

IOLock* IOLockAlloc()
{
    return new IOLock;
}

void IOLockFree(IOLock* lock)
{
    delete lock;
}

// The lock's own steps: the analysis takes them as taking and giving back the lock, which it
// cannot see in the standard mutex that stands for it.
void IOLockLock(IOLock* lock) NO_THREAD_SAFETY_ANALYSIS
{
    lock->mutex.lock();
}

void IOLockUnlock(IOLock* lock) NO_THREAD_SAFETY_ANALYSIS
{
    lock->mutex.unlock();
}

} // namespace kern
