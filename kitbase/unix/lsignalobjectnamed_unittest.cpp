// Self test of the named signals, between this process and a worker process.

#include <unistd.h>

#include "kitbase/gen/lthread.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/unix/lsignalobjectnamed.h"

namespace {

const char* const kNameA = "LUnitTestSignalObjectNamedA";
const char* const kNameB = "LUnitTestSignalObjectNamedB";
constexpr int32_t kMagic = 0x4E414D45;

// Waits on A, answers on B, waits on A again.
class NamedWaitThread : public LThread {
public:
    NamedWaitThread() : LThread("LUnitTestSignalObjectNamed") {}
    // Stops the thread here because soReady and result are already destroyed when the base class
    // destructor runs.
    ~NamedWaitThread() { StopThreadNow(); }

    LSignalObject soReady;
    // Starts as failed, so a first wait that times out reports failure without setting it.
    lprresult_t result = LPROCESS_FAILED;

    lprresult_t ResultGet() const { return result; }

    void ThreadFunction() override
    {
        // The waiter on A must exist before soReady is signalled: RunTest starts the worker only
        // after that, so the worker's first signal finds a listener.
        LSignalObjectNamedWaiter waiter(kNameA);
        soReady.Signal();
        if (!waiter.WaitSignal(10000))
            return;
        char byte;
        // Reads until end of file or an error, and only then answers on B.
        while (read(waiter.connection, &byte, 1) > 0) {
        }
        LSignalObjectNamedSignaller(kNameB).Signal();
        result = waiter.WaitSignal(10000) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
    }
};

class LUnitTestSignalObjectNamed : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestSignalObjectNamed"; }
    int GetTestSpeed() const override { return 0; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestSignalObjectNamed", 0);
        if (!gpfnLProcessAsExeImpl) {
            p.SetError("LUnitTestSignalObjectNamed: this program runs no worker processes");
            return;
        }
        NamedWaitThread thread;
        if (!thread.Start(8) || !thread.soReady.WaitSignal(10000)) {
            p.SetError("Thread::WaitUntilReady() failed");
            return;
        }
        LUnitTestSignalObjectNamedProcessData data{kMagic};
        lprresult_t result =
            gpfnLProcessAsExeImpl(p, &data, sizeof(data), "LUnitTestSignalObjectNamedProcess", false);
        LUTCHECK(p, result != lprresult_t(2));
        // The thread waits at most twice for 10000, hence 20000 here. Nothing guards its result,
        // so it is read only after this wait and the stop.
        thread.soFinished.WaitSignal(20000);
        thread.StopThreadNow();
        LUTCHECK(p, thread.ResultGet() != lprresult_t(2));
    }
};

LUnitTestSignalObjectNamed gUnitTestSignalObjectNamed;

} // namespace

// The worker's half of the exchange: it signals A, waits for the answer on B, then signals A
// again. A wrong magic, a timeout or a stop request ends it as failed before the second signal.
lprresult_t Process(LProcessInterface& p, LUnitTestSignalObjectNamedProcessData& data)
{
    if (data.magic != kMagic)
        return LPROCESS_FAILED;
    // B listens before A is told, so the answer on B always finds it.
    LSignalObjectNamedWaiter waiter(kNameB);
    LSignalObjectNamedSignaller(kNameA).Signal();
    if (!waiter.WaitSignal(10000) || p.IsToStop())
        return LPROCESS_FAILED;
    char byte;
    while (read(waiter.connection, &byte, 1) > 0) {
    }
    // Ends the thread's second wait on A, the one that decides its result.
    LSignalObjectNamedSignaller(kNameA).Signal();
    return LPROCESS_COMPLETE;
}
