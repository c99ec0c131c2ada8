#pragma once
// The kernel's object model in user space: counted objects, services started and stopped by
// their provider, a work loop (one thread) and the timers that run on it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kern {

using IOReturn = int32_t;
constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = IOReturn(0xE00002BC);
constexpr IOReturn kIOReturnNoMemory = IOReturn(0xE00002BD);
constexpr IOReturn kIOReturnBadArgument = IOReturn(0xE00002C2);
constexpr IOReturn kIOReturnIsoTooOld = IOReturn(0xE00002EE);

// A counted object: made with one reference; the last release calls free(), whose base deletes.
class OSObject {
public:
    OSObject() = default;
    OSObject(const OSObject&) = delete;
    OSObject& operator=(const OSObject&) = delete;

    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            free();
    }

protected:
    virtual ~OSObject() = default;
    virtual void free() { delete this; }

private:
    std::atomic<int> refs{1};
};

class IOService : public OSObject {
public:
    virtual bool start(IOService* provider);
    virtual void stop(IOService* provider);
};

class IOWorkLoop;

class IOEventSource : public OSObject {
public:
    IOWorkLoop* getWorkLoop() const { return workLoop.load(); }

protected:
    friend class IOWorkLoop;
    OSObject* owner = nullptr;
    std::atomic<IOWorkLoop*> workLoop{nullptr};
};

class IOTimerEventSource : public IOEventSource {
public:
    using Action = void (*)(OSObject* owner, IOTimerEventSource* sender);
    static IOTimerEventSource* timerEventSource(OSObject* owner, Action action);

    // Fires once, us microseconds of uptime from now; a time already passed (zero or less)
    // fires at once.
    IOReturn setTimeoutUS(int64_t us);
    // Fires once at the given uptime (at once when it has passed).
    IOReturn wakeAtTimeNs(uint64_t uptimeNs);
    void cancelTimeout();

private:
    friend class IOWorkLoop;
    Action action = nullptr;
    bool armed = false;
    uint64_t deadline = 0;
};

// What a work loop's thread waits in instead of the clock, for a loop that also serves a source of
// its own (the sound server's connection of the system side): Wait returns by the deadline (uptime
// in ns; UINT64_MAX for none), or earlier once it has handled something or Wake was called (from
// any thread; a wake given before the wait begins is kept for it).
class IOWaitSource {
public:
    virtual ~IOWaitSource() = default;
    virtual void Wait(uint64_t deadlineNs) = 0;
    virtual void Wake() = 0;
};

// One thread that runs its timers' actions and the commands given to it, one at a time.
class IOWorkLoop : public OSObject {
public:
    static IOWorkLoop* workLoop();

    IOReturn addEventSource(IOEventSource* source);
    // Returns once an action of the source that is running has ended; it never runs again.
    IOReturn removeEventSource(IOEventSource* source);

    // Runs fn on the loop's thread, after what is running; RunCommandAndWait waits for its end
    // (on the loop's own thread, as from a wait source's handler, it runs fn at once).
    void runCommand(std::function<void()> fn);
    void runCommandAndWait(std::function<void()> fn);
    // The thread waits in source (none: the clock) between its actions from now on. Only on the
    // loop's thread (a command); the source stays valid until it is replaced there.
    void setWaitSource(IOWaitSource* source);
    // Called on the loop's thread after every timer action (the audio family mixes there).
    void setAfterTimerHook(std::function<void()> hook);
    bool onThread() const;

protected:
    ~IOWorkLoop() override;
    void free() override;

private:
    friend class IOTimerEventSource;
    IOWorkLoop() = default;
    bool startThread();
    static void ThreadMain(void* self);
    void Loop();
    void Wake();

    struct Impl;
    Impl* impl = nullptr;
};

} // namespace kern
