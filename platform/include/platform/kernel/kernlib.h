#pragma once
// The kernel services the driver uses, in user space: the kernel log, sleeping, memory, locks
// and the uptime clock.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kitbase/gen/lthreadannotations.h"

namespace kern {

// One piece of the kernel log, formatted like printf (the driver's standard error).
void IOLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Where log text goes instead of standard error while set (tests catch the lines with it).
extern std::function<void(const char* text)> gLogSink;

// Nanoseconds since the machine started: CLOCK_MONOTONIC, or a test's ManualClock.
uint64_t UptimeNanoseconds();
// Sleeps ms milliseconds of that clock.
void IOSleep(unsigned ms);

namespace detail {
struct ClockSlot;
}

// A sleep on the same clock that another thread can end early. A wake that comes while nobody
// sleeps ends the next sleep at once. One thread sleeps on it at a time.
class IOWakeableSleep {
public:
    IOWakeableSleep();
    ~IOWakeableSleep();
    IOWakeableSleep(const IOWakeableSleep&) = delete;
    IOWakeableSleep& operator=(const IOWakeableSleep&) = delete;

    // Sleeps ms milliseconds, or until woken.
    void Sleep(unsigned ms);
    void Wake();

private:
    detail::ClockSlot* slot;
};

void* IOMalloc(size_t size);
void IOFree(void* p, size_t size);

// A plain mutex.
struct CAPABILITY("mutex") IOLock;
IOLock* IOLockAlloc();
void IOLockFree(IOLock* lock);
void IOLockLock(IOLock* lock) ACQUIRE(lock);
void IOLockUnlock(IOLock* lock) RELEASE(lock);

} // namespace kern
