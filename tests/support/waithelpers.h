#pragma once
// Waiting helpers for tests that run threads or child processes.

#include <chrono>
#include <functional>
#include <thread>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lsignalobject.h"
#include "platform/corefoundation/runloop.h"

// Polls until the condition holds; false when it still does not after the bound, which only
// keeps a broken build from hanging (no test asserts how long anything takes).
template <class F>
bool Eventually(F condition, int seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the main loop in short slices until the condition holds. What changes it may be a worker
// that never wakes the loop, where cf::RunLoop::RunUntil would sleep until something else did;
// the bound only keeps a broken build from hanging.
inline bool RunUntil(const std::function<bool()>& condition, int seconds = 30)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        cf::RunLoop::RunOnce(0.005);
    }
    return true;
}

// A job runner whose stop request the test sets; waits end on the stop as a thread's do.
class StoppableInterface : public LProcessInterfaceVoid {
public:
    LSignalObject stop;
    bool IsToStop() override { return stop.IsSignaled(); }
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override
    {
        if (!stop.WaitSignalDual(signal, ms))
            return LPROCESS_FAILED;
        return stop.IsSignaled() ? LPROCESS_STOPPED : LPROCESS_COMPLETE;
    }
    // Asks for the stop from another thread a little later, while the job waits.
    std::thread StopSoon()
    {
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stop.Signal();
        });
    }
};
