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
    // something to handle. A slice of infinity (or above 24 days) waits without limit.
    static RunResult RunOnce(double seconds);
    // Runs passes until the condition is true (tested before each pass) or the time passed.
    // True when the condition became true; false on time-out or off the main thread.
    static bool RunUntil(const std::function<bool()>& condition, uint32_t timeoutMs = kNoTimeout);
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
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace cf
