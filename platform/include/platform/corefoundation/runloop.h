#pragma once
// The process's one run loop. It runs on the main thread over the Qt event loop; other threads
// hand work to it. A program with windows creates its QApplication before the first use,
// otherwise Prepare makes a plain (display-less) application object.

#include <cstdint>
#include <functional>
#include <memory>

namespace cf {

class RunLoop {
public:
    enum RunResult {
        kRunFinished = 1,      // nothing ran: called off the main thread or before Prepare
        kRunTimedOut = 3,      // the slice ended
        kRunHandledSource = 4, // work, a timer or an event was handled before the slice ended
    };
    static constexpr uint32_t kNoTimeout = 0xFFFFFFFF;

    // Sets the run loop up; only on the process's main thread. True when it is ready (also when
    // it was ready already).
    static bool Prepare();
    static bool IsReady();
    // True on the thread the run loop runs on.
    static bool IsMainThread();

    // Queues the work for the main thread and returns at once; the work never runs inside the
    // caller, even on the main thread. Work from one thread runs in posting order, also inside
    // nested runs. False when the run loop is not ready (the work is dropped).
    static bool Post(std::function<void()> work);
    // Runs the work on the main thread and returns after it has run; on the main thread it runs
    // at once. False when the run loop is not ready (the work did not run).
    static bool PostAndWait(std::function<void()> work);

    // One pass on the main thread: handles what is pending, or waits up to the slice for
    // something to handle. A slice of infinity (or above 24 days) waits without limit. On
    // virtual time a pass never waits: it handles what is pending and answers that the slice
    // ended.
    static RunResult RunOnce(double seconds);
    // Runs passes until the condition is true (tested before each pass) or the time passed.
    // True when the condition became true; false on time-out or off the main thread.
    static bool RunUntil(const std::function<bool()>& condition, uint32_t timeoutMs = kNoTimeout);

    // The application's loop: runs passes on the main thread until Stop. A stop asked for before
    // Run makes it return at once. False off the main thread or before the run loop is ready.
    static bool Run();
    // Ends Run (main thread or any other thread).
    static void Stop();
    // Stop from a signal handler: only async-signal-safe calls. False when the process has no
    // run loop yet, so the caller knows nothing will end.
    static bool StopFromSignal();
    // Runs on the main thread as soon as a stop is asked for, in whatever pass runs then (a
    // nested one included), before Run returns; null for none. Set on the main thread.
    static void SetStopHandler(std::function<void()> handler);
};

// A descriptor as a source of the main run loop: while armed, its becoming readable ends a pass
// that waits. Firing disarms it (so a descriptor left readable does not keep waking every pass);
// Arm again before the next wait. It never reads or closes the descriptor. Made, armed and
// destroyed on the main thread only.
class DescriptorSource {
public:
    // readable, when given, runs on the main thread each time the armed source fires.
    explicit DescriptorSource(int fd, std::function<void()> readable = nullptr);
    ~DescriptorSource();
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    void Arm();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// A run-loop timer. Created, armed, stopped and destroyed on the main thread only; it fires there.
class Timer {
public:
    explicit Timer(std::function<void()> fire);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Arms the timer: one firing after ms, or one every ms when repeating. Arming an armed timer
    // moves it. False off the main thread or before the run loop is ready.
    bool Start(uint32_t ms, bool repeat = false);
    void Stop();
    bool IsActive() const;

private:
    friend class VirtualTime;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Tests: the run loop's timers on virtual time. While it is on, timers never fire by themselves:
// Advance moves the time on and fires, on the main thread, every timer whose deadline it passes,
// in deadline order (equal deadlines in the order they were armed); a timer armed or re-armed by
// a firing one fires within the same Advance when its deadline is reached. Switch it on before
// the first timer is armed and off after the last one is gone. Main thread only.
class VirtualTime {
public:
    static void Enable(bool on);
    static bool IsEnabled();
    // step (may be empty) is told each time the time moves on, before the timers due then fire,
    // so that a clock kept beside this one reads the firing time in the callbacks.
    static void Advance(uint32_t ms, const std::function<void(uint32_t stepMs)>& step = nullptr);
    // Milliseconds of virtual time since it was first switched on.
    static uint64_t NowMs();
};

} // namespace cf
