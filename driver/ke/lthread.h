#pragma once
// The driver's thread: a kernel thread running ThreadFunction, with a stop request that the
// function looks at between its steps.

#include <atomic>
#include <cstdint>

#include "lprocessinterface.h"
#include "lsignalobject.h"

namespace kern {
struct KernelThread;
}

namespace kvad {

class LThread : public LProcessInterface {
public:
    LThread();
    // Stops the thread (50 ms) and waits for its end.
    ~LThread() override;

    void Start(int priority);
    // Asks the thread to stop and waits at most ms milliseconds for its function to return.
    void StopThreadTimed(unsigned int ms);
    // Waits until the thread function has returned and the thread is gone. An owner calls it
    // before it frees anything the thread uses.
    void Join();
    bool IsToStop() override { return soStopRequest.IsSet(); }
    bool IsActive() const { return bActive.load(); }
    int GetPriority() const { return iPriority; }

    virtual void ThreadFunction() = 0;

protected:
    // Called by StopThreadTimed once the stop is asked for: a thread that sleeps on something
    // other than its stop request wakes itself here.
    virtual void StopRequested() {}

private:
    static void ThreadCallback(void* p);

    LSignalObject soStopped;
    LSignalObject soStopRequest;
    kern::KernelThread* thread = nullptr;
    std::atomic<bool> bActive{false};
    int32_t iPriority = 1;
};

} // namespace kvad
