// The thread priority self test: six threads do the same work at the six priorities and, where
// the priorities really took effect on one shared processor, finish from the highest down.

#include <sched.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/gen/lunittest.h"

namespace {

class LThreadPriorityTest : public LThread {
public:
    LThreadPriorityTest(const char* name, LSignalObjectRef go) : LThread(name), soGo(go) {}
    // The function reads this object's members, so the wait comes before they go.
    ~LThreadPriorityTest() override { StopThreadNow(); }

    void ThreadFunction() override
    {
        // All six start counting together, once their priorities have been read back: a
        // real-time thread sharing the processor would otherwise finish before it can be read.
        if (ProcessWaitSignalForever(soGo) != LPROCESS_COMPLETE)
            return;
        uint32_t start = LDebug::TickCount();
        double f = 0;
        for (uint32_t i = 1000000001u; i != 0; i -= 13) {
            for (int k = 0; k < 13; k++)
                f += 1.00000001;
        }
        uTickCountEnd = LDebug::TickCount();
        LTRACEF("Thread end. Name:%s, Time elapsed:%d, f:%f", GetName(), (int)(uTickCountEnd - start), f);
    }

    std::atomic<uint32_t> uTickCountEnd{0};

private:
    LSignalObjectRef soGo;
};

// The processor all the threads are bound to, or -1 when they may run on more than one (or one
// has finished already, so its binding cannot be read).
int SharedProcessor(LThreadPriorityTest* const* threads, int count)
{
    int shared = -1;
    for (int i = 0; i < count; i++) {
        int32_t tid = threads[i]->GetThreadId();
        cpu_set_t set;
        CPU_ZERO(&set);
        if (tid < 0 || sched_getaffinity(tid, sizeof(set), &set) != 0 || CPU_COUNT(&set) != 1)
            return -1;
        int cpu = 0;
        while (!CPU_ISSET(cpu, &set))
            cpu++;
        if (i > 0 && cpu != shared)
            return -1;
        shared = cpu;
    }
    return shared;
}

class LUnitTestThreadPriority : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "ThreadPriority"; }

    void RunTest(LUTInterface& p) override
    {
        LDebug::Log("LUnitTestThreadPriority::RunTest", false);
        p.SetStatus("Running LUnitTestThreadPriority", 0);

        LSignalObject go;
        LThreadPriorityTest idle("StartIdle", go), low("StartLow", go), belowNormal("StartBelowNormal", go),
            normal("StartNormal", go), high("StartHigh", go), realTime("StartRealTime", go);
        LThreadPriorityTest* threads[] = {&idle, &low, &belowNormal, &normal, &high, &realTime};
        const int priorities[] = {LTHREAD_PRIORITY_IDLE,   LTHREAD_PRIORITY_LOW,  LTHREAD_PRIORITY_BELOWNORMAL,
                                  LTHREAD_PRIORITY_NORMAL, LTHREAD_PRIORITY_HIGH, LTHREAD_PRIORITY_REALTIME};
        const char* const labels[] = {"IDLE", "LOW", "BELOWNORMAL", "NORMAL", "HIGH", "REALTIME"};
        constexpr int kCount = 6;

        for (int i = 0; i < kCount; i++)
            threads[i]->Start(priorities[i]);

        bool applied = true;
        for (int i = 0; i < kCount; i++) {
            pthread_t handle = threads[i]->GetThreadHandle();
            int priority = handle ? LThread::GetPriority(handle) : -1;
            if (priority != priorities[i])
                p.SetErrorF("ThreadPriority Unit Test Failed. %s thread priority = %d, Expected = %d", labels[i],
                            priority, priorities[i]);
            if (!handle || !LThread::IsPriorityApplied(handle))
                applied = false;
        }
        // Finishing order proves something only when the priorities took effect and the threads
        // compete for one processor; anything else would pass or fail by chance.
        int processor = SharedProcessor(threads, kCount);
        go.Signal();

        for (int i = kCount - 1; i >= 0; i--) {
            p.SetStatusF(0, "Waiting for %s to stop.", threads[i]->GetName());
            for (;;) {
                if (p.IsToStop())
                    return;
                if (!threads[i]->soStarted.IsSignaled())
                    break;
                if (threads[i]->soFinished.WaitSignal(100))
                    break;
            }
        }

        if (applied && processor >= 0) {
            for (int i = 0; i + 1 < kCount; i++) {
                uint32_t end = threads[i]->uTickCountEnd, higherEnd = threads[i + 1]->uTickCountEnd;
                if (end < higherEnd)
                    p.SetErrorF("ThreadPriority Unit Test Failed. %s finished before %s. %s.uTickCountEnd = %d.  "
                                "%s.uTickCountEnd = %d",
                                threads[i]->GetName(), threads[i + 1]->GetName(), threads[i]->GetName(), (int)end,
                                threads[i + 1]->GetName(), (int)higherEnd);
            }
            LTRACEF("ThreadPriority finishing order checked on processor %d", processor);
        } else {
            const char* why = applied ? "the threads may run on more than one processor"
                                      : "the system did not apply every priority";
            LTRACEF("ThreadPriority finishing order not checked: %s", why);
            p.SetStatusF(0, "Finishing order not checked: %s.", why);
        }
        LDebug::Log("LUnitTestThreadPriority::~RunTest", false);
    }
};

LUnitTestThreadPriority gLUnitTestThreadPriority;

} // namespace
