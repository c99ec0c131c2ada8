// Self test of the signal objects: one signal, a group, many waiters of one signal, and the
// dual and triple waits with and without time-outs, all across threads.

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/lsignalobject.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/gen/lunittest.h"

namespace {

// A thread that runs a function.
class FunctionThread : public LThread {
public:
    FunctionThread(const char* name, std::function<void(LThread&)> function)
        : LThread(name), body(std::move(function))
    {
    }
    // The stop belongs in this destructor, while body and this class's ThreadFunction still exist.
    // By the time the base destructor runs, body is already destroyed.
    ~FunctionThread() { StopThreadNow(); }
    void ThreadFunction() override { body(*this); }

private:
    std::function<void(LThread&)> body;
};

// When enabled, sleeps for 0 to 99 ms: a rand() remainder of 37 gives 37000 microseconds.
void RandomSleep(bool enabled)
{
    if (enabled)
        usleep((useconds_t)(rand() % 100) * 1000);
}

class LUnitTestSignalObject : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestSignalObject"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestSignalObject", 0);
        if (!TestSingle(p) || p.IsToStop())
            return;
        if (!TestGroup(p) || p.IsToStop())
            return;
        if (!TestMultipleListeners(p) || p.IsToStop())
            return;
        // The result can be dropped: a failed CHECK has already put its error into p, and no stage
        // follows.
        TestMultipleSignals(p);
    }

private:
// Needs a p in scope and returns false from the enclosing function, so the thread bodies below,
// which return nothing, report through a signal or a counter instead.
#define CHECK(cond)                                                                               \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            p.SetErrorF("Condition [%s] failed at [%s:%i]", #cond, __FILE__, __LINE__);           \
            return false;                                                                         \
        }                                                                                         \
    } while (0)

    bool TestSingle(LUTInterface& p)
    {
        LSignalObject first, second;
        CHECK(!first.IsSignaled());
        first.Signal();
        // The wait leaves the signal set, which is why the Reset has to follow before it can read
        // as clear.
        CHECK(first.WaitSignal(100));
        first.Reset();
        CHECK(!first.IsSignaled());
        // Both signals are declared before the thread, so they outlive it: locals are destroyed in
        // reverse order, and the lambda holds references to them.
        FunctionThread thread("single", [&](LThread&) {
            if (second.WaitSignal(3000))
                first.Signal();
        });
        CHECK(thread.Start(20));
        // This wait is meant to time out, as nobody has set second yet. It uses about 1000 of the
        // thread's 3000 ms, leaving some two seconds for the Signal below to arrive in time.
        CHECK(!first.WaitSignal(1000));
        CHECK(thread.IsActive());
        second.Signal();
        CHECK(first.WaitSignal(60000));
        CHECK(first.IsSignaled());
        first.Reset();
        second.Reset();
        CHECK(!first.IsSignaled() && !second.IsSignaled());
        return true;
    }

    bool TestGroup(LUTInterface& p)
    {
        LSignalObject members[16];
        LSignalObject answer;
        LSignalObjectGroup group;
        // The group stores the members' read descriptors, not the objects, so the members must
        // stay alive as long as the group is waited on.
        for (LSignalObject& member : members)
            group.Add(member);
        FunctionThread thread("group", [&](LThread&) {
            if (group.WaitSignalGroup(3000))
                answer.Signal();
        });
        CHECK(thread.Start(20));
        CHECK(!answer.WaitSignal(1000));
        CHECK(thread.IsActive());
        // One member out of sixteen, neither first nor last, must be enough to end the group wait.
        members[7].Signal();
        CHECK(answer.WaitSignal(5000));
        answer.Reset();
        for (LSignalObject& member : members)
            member.Reset();
        CHECK(!answer.IsSignaled());
        for (LSignalObject& member : members)
            CHECK(!member.IsSignaled());
        return true;
    }

    // One Signal must wake six waiting threads, since a wait takes nothing out of the signal. A
    // seventh thread, started afterwards, must find it still set.
    bool TestMultipleListeners(LUTInterface& p)
    {
        LSignalObject signal;
        std::atomic<int> woken{0};
        static const char* const kNames[] = {"thread0", "thread1", "thread2", "thread3", "thread4", "thread5"};
        auto listen = [&](LThread& self) {
            // The stop signal gives the endless wait a second way out. The IsSignaled check then
            // counts the wake only if signal itself is set.
            LSignalObjectRef stop = self.soStop;
            if (signal.WaitSignalDualForever(stop) && signal.IsSignaled())
                woken++;
        };
        std::vector<std::unique_ptr<FunctionThread>> threads;
        for (const char* name : kNames) {
            threads.push_back(std::make_unique<FunctionThread>(name, listen));
            CHECK(threads.back()->Start(20));
        }
        CHECK(woken.load() == 0);
        signal.Signal();
        // Polls the counter for at most 500 * 10 ms, about five seconds, and leaves early once the
        // six have counted.
        for (int i = 0; i < 500 && woken.load() < 6; i++)
            usleep(10000);
        if (woken.load() <= 5) {
            p.SetErrorF("LSignalObject::Signal is broken for this platform, it does not signal all waiting threads, "
                        "count=%d",
                        woken.load());
            return false;
        }
        threads.push_back(std::make_unique<FunctionThread>("threadAlreadySignaled", listen));
        CHECK(threads.back()->Start(20));
        CHECK(threads.back()->soFinished.WaitSignal(5000));
        // Six earlier wakes plus the late thread's make 7. Waiting for soFinished first means its
        // increment is already in.
        CHECK(woken.load() == 7);
        return true;
    }

    bool TestMultipleSignals(LUTInterface& p)
    {
        // Ten passes of four runs: pass 0 goes without sleeps, passes 1 to 9 shift the timing of
        // both sides with random ones.
        for (int pass = 0; pass < 10 && !p.IsToStop(); pass++)
            for (int run = 0; run < 4; run++)
                if (!RunMultiple(p, run, pass > 0))
                    return false;
        return true;
    }

    // One run: the thread checks a timed-out wait, then a wait that an internal or an external
    // signal ends, then its own process waits on its own and on outside signals.
    bool RunMultiple(LUTInterface& p, int run, bool randomSleeps)
    {
        LSignalObject internal, external, extra, step, done;
        std::atomic<int> failures{0};
        FunctionThread thread("multiple", [&](LThread& self) {
            // Nothing set: a short wait times out.
            if (run < 2 ? internal.WaitSignalDual(external, 100) : internal.WaitSignalTriple(external, extra, 100))
                failures++;
            // Tells the main thread that the timed-out wait is over. A signal set before this
            // point could end that 100 ms wait and be counted as a failure.
            step.Signal();
            bool woke;
            switch (run) {
            case 0:
                woke = internal.WaitSignalDualForever(external);
                break;
            case 1:
                woke = internal.WaitSignalDual(external, 5000);
                break;
            case 2:
                woke = internal.WaitSignalTripleForever(external, extra);
                break;
            default:
                woke = internal.WaitSignalTriple(external, extra, 5000);
                break;
            }
            // Runs 0 and 2 expect internal, runs 1 and 3 external, the same parity by which the
            // main thread picks the signal to set.
            bool expectInternal = run % 2 == 0;
            if (!woke || (expectInternal ? !internal.IsSignaled() : !external.IsSignaled()))
                failures++;
            RandomSleep(randomSleeps);
            if (self.ProcessWaitSignal(extra, 10000) != LPROCESS_COMPLETE)
                failures++;
            // The earlier waits consumed nothing, so the signal that ended the first one is still
            // set and ends the group wait as well.
            LSignalObjectGroup group;
            group.Add(internal);
            group.Add(external);
            if (self.ProcessWaitSignalObjectGroup(group, 10000) != LPROCESS_COMPLETE)
                failures++;
            done.Signal();
        });
        CHECK(thread.Start(20));
        CHECK(step.WaitSignal(5000));
        RandomSleep(randomSleeps);
        (run % 2 == 0 ? internal : external).Signal();
        RandomSleep(randomSleeps);
        // Set after the chosen signal: if extra is what wakes a triple wait, the signal the thread
        // then checks for is already there.
        extra.Signal();
        // In runs 1 and 3 the thread's remaining waits may take 5 + 10 + 10 seconds, which these
        // 30 cover. Because done is set last, failures is final when it is read below.
        CHECK(done.WaitSignal(30000));
        CHECK(failures.load() == 0);
        return true;
    }

#undef CHECK
};

LUnitTestSignalObject gUnitTestSignalObject;

} // namespace
