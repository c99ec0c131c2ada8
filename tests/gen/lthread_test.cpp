/*
 * Checks the life of a thread object: start, stop on request, waits, priorities, and detached
 * threads run by an owner. The helper classes differ in when their thread function returns: Waiter
 * and a waiting Detached block until a stop request, Quick ends at once, and Idle is never started
 * and only lends its waits to the test's own thread. Failures are provoked by replacing the
 * creation function or by using up the descriptors. Many results are also checked against the
 * captured trace, so the wording of those trace lines is part of what is tested.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/lthread.h"
#include "support/descriptors.h"
#include "support/scopedoverride.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// Runs until asked to stop, counting its runs.
class Waiter : public LThread {
public:
    explicit Waiter(const char* name = "Waiter") : LThread(name) {}
    // The stop has to be here and not be left to the base class: once this destructor is done,
    // runs and onOwnThread are gone, and the thread function may still be using them.
    ~Waiter() override { StopThreadNow(); }
    void ThreadFunction() override
    {
        runs++;
        // The id is the kernel's thread id, not the pthread handle, so it is compared with gettid.
        onOwnThread = GetThreadId() == (int32_t)gettid();
        // A wait that ends for a reason other than a stop goes round again.
        while (ProcessWaitUntilStopped() != LPROCESS_STOPPED) {
        }
    }
    // Atomic because the thread writes it while the test reads it from another thread.
    std::atomic<int> runs{0};
    std::atomic<bool> onOwnThread{false};
};

// Returns at once.
class Quick : public LThread {
public:
    ~Quick() override { StopThreadNow(); }
    void ThreadFunction() override { runs++; }
    std::atomic<int> runs{0};
};

// A thread object that is never started: its waits work from any thread.
class Idle : public LThread {
public:
    void ThreadFunction() override {}
};

} // namespace

TEST(Thread, NamedThreadStartsStopsOnRequestAndIsAwaited)
{
    TraceCapture capture;
    {
        Waiter thread("Worker");
        EXPECT_FALSE(thread.IsActive());
        thread.Start(LTHREAD_PRIORITY_NORMAL);
        EXPECT_TRUE(thread.IsActive());
        // Already signalled when Start returns, so the handle and the id can be read right away.
        EXPECT_TRUE(thread.soStarted.IsSignaled());
        EXPECT_NE(thread.GetThreadHandle(), (pthread_t)0);
        // Kept before the stop, because GetThreadId gives -1 afterwards while the trace line names
        // the old id.
        int32_t id = thread.GetThreadId();
        EXPECT_GT(id, 0);

        thread.StopThreadNow();
        EXPECT_EQ(thread.runs.load(), 1);
        EXPECT_TRUE(thread.onOwnThread.load());
        // Awaited: when StopThreadNow returns, the function has returned and the thread is done.
        EXPECT_FALSE(thread.IsActive());
        EXPECT_TRUE(thread.soFinished.IsSignaled());
        EXPECT_EQ(thread.GetThreadHandle(), (pthread_t)0);
        EXPECT_EQ(thread.GetThreadId(), -1);
        EXPECT_TRUE(capture.Contains("LThread::StopThreadNow " + std::to_string(id) + " \"Worker\""));
    }
    // Counted after the block, since the destructor's line is written only when the object goes.
    EXPECT_EQ(capture.Count("  LThread::LThread(Worker)"), 1);
    EXPECT_EQ(capture.Count("  LThread::Start priority=20"), 1);
    EXPECT_EQ(capture.Count("LThread::_ThreadCallback Thread starting ..."), 1);
    EXPECT_EQ(capture.Count("LThread::ThreadCallback ... thread stopped."), 1);
    EXPECT_EQ(capture.Count("  LThread::~LThread"), 1);
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST(Thread, UnnamedThreadIsCalledUnknown)
{
    TraceCapture capture;
    Idle thread;
    EXPECT_STREQ(thread.GetName(), "Unknown");
    EXPECT_EQ(capture.Count("  LThread::LThread"), 1);
}

TEST(Thread, StartOnARunningThreadLeavesItRunning)
{
    TraceCapture capture;
    Waiter thread;
    thread.Start(LTHREAD_PRIORITY_NORMAL);
    pthread_t first = thread.GetThreadHandle();
    // The unchanged handle and the single run below show that no second thread was made.
    thread.Start(LTHREAD_PRIORITY_NORMAL);
    EXPECT_EQ(capture.Count("LThread::Start Thread is already running"), 1);
    EXPECT_EQ(thread.GetThreadHandle(), first);
    EXPECT_TRUE(thread.IsActive());
    thread.StopThreadNow();
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(Thread, FinishedThreadStartsAgainWithClearedSignals)
{
    Quick thread;
    for (int run = 1; run <= 20; run++) {
        thread.Start(LTHREAD_PRIORITY_NORMAL);
        // Right after a quick run the next Start may find the earlier thread still finishing.
        ASSERT_TRUE(thread.soFinished.WaitSignal(30000));
        // The count shows that the wait saw the new run. If soFinished were still signalled from
        // the run before, the wait could return early with the count one short.
        EXPECT_EQ(thread.runs.load(), run);
        EXPECT_FALSE(thread.soStop.IsSignaled());
    }
}

TEST(Thread, FailedCreationLeavesTheThreadInactive)
{
    TraceCapture capture;
    Quick thread;
    {
        ScopedOverride failing(gpfnLThreadCreate,
                               [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; });
        thread.Start(LTHREAD_PRIORITY_NORMAL);
    }
    EXPECT_FALSE(thread.IsActive());
    EXPECT_EQ(thread.runs.load(), 0);
    EXPECT_TRUE(capture.Contains("LTRACEUNIXERRORMSG LThread::Start: pthread_create failed errno="));
    // Nothing to wait for, and a later Start works.
    thread.Start(LTHREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(thread.soFinished.WaitSignal(30000));
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(Thread, StartFailsCleanlyWhenDescriptorsRunOut)
{
    // A thread made while no descriptor is left has no signals to start on: Start says so at
    // once instead of waiting for ever on a signal that can never come.
    TraceCapture capture;
    // The order matters: the capture comes first, while there are descriptors to be had, and the
    // thread object comes after the last one is taken, so that its signals cannot be made.
    ExhaustedDescriptors exhausted;
    ASSERT_TRUE(exhausted.IsExhausted());
    Quick thread;
    EXPECT_FALSE(thread.Start(LTHREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(thread.IsActive());
    EXPECT_EQ(thread.runs.load(), 0);
    // With descriptors back (the capture reads its file) the same object starts.
    exhausted.Release();
    EXPECT_EQ(capture.Count("  LThread::Start: no signal objects (out of descriptors?), thread not started"), 1)
        << capture.Text();
    EXPECT_TRUE(thread.Start(LTHREAD_PRIORITY_NORMAL));
    EXPECT_TRUE(thread.soFinished.WaitSignal(30000));
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(Thread, DestroyingWithoutARunningThreadDoesNotWait)
{
    // Neither a never-started object nor one whose thread has finished has anything to wait
    // for; a wrong wait here would hang the test.
    {
        Idle never;
    }
    Quick* finished = new Quick;
    finished->Start(LTHREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(finished->soFinished.WaitSignal(30000));
    delete finished;
}

TEST(Thread, ProcessWaitSignalResults)
{
    struct Case {
        bool stop, signal;
        lprresult_t expected;
    };
    // A stop wins when both are set. With neither, the 50 milliseconds run out and the result is
    // LPROCESS_FAILED.
    const Case cases[] = {
        {true, true, LPROCESS_STOPPED},
        {true, false, LPROCESS_STOPPED},
        {false, true, LPROCESS_COMPLETE},
        {false, false, LPROCESS_FAILED},
    };
    for (const Case& c : cases) {
        Idle thread;
        LSignalObject signal;
        if (c.stop)
            thread.StopThreadSoon();
        if (c.signal)
            signal.Signal();
        EXPECT_EQ(thread.ProcessWaitSignal(signal, 50), c.expected) << "stop " << c.stop << " signal " << c.signal;
        // Waiting never clears the signal.
        EXPECT_EQ(signal.IsSignaled(), c.signal);
    }
}

TEST(Thread, ProcessWaitEndsOnStop)
{
    Idle thread;
    EXPECT_FALSE(thread.IsToStop());
    // A plain wait that runs its full time is LPROCESS_COMPLETE, unlike a wait for a signal, where
    // running out of time is a failure.
    EXPECT_EQ(thread.ProcessWait(0), LPROCESS_COMPLETE);
    thread.StopThreadSoon();
    EXPECT_TRUE(thread.IsToStop());
    // This comes back only because the stop was requested before; without it the wait would have
    // no end.
    EXPECT_EQ(thread.ProcessWait(LINFINITE), LPROCESS_STOPPED);
    EXPECT_EQ(thread.ProcessWaitUntilStopped(), LPROCESS_STOPPED);
}

TEST(Thread, StopRequestEndsAWaitOnAnotherThread)
{
    Waiter thread;
    thread.Start(LTHREAD_PRIORITY_NORMAL);
    // The thread is blocked in ProcessWaitUntilStopped; only the stop request ends it.
    thread.StopThreadSoon();
    // The test waits for soFinished itself and does not assume that the thread has ended when the
    // stop request returns.
    EXPECT_TRUE(thread.soFinished.WaitSignal(30000));
}

TEST(Thread, InvalidDescriptorsAreReportedAndNeverCountAsTheSignal)
{
    TraceCapture capture;
    Idle thread;
    // A closed descriptor: poll reports it invalid.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    close(fds[1]);
    LSignalObjectRef closed;
    // The object keeps the numbers of the closed pipe. A descriptor opened and kept open from here
    // on could take one of these numbers again, and poll would then no longer find it invalid.
    closed.filedes[0] = fds[0];
    closed.filedes[1] = fds[1];
    EXPECT_EQ(thread.ProcessWaitSignal(closed, 50), LPROCESS_FAILED);
    EXPECT_EQ(capture.Count("LThread::ProcessWaitSignal Error POLLNVAL"), 1);
    // No pipe at all.
    LSignalObjectRef none;
    EXPECT_EQ(thread.ProcessWaitSignal(none, 10), LPROCESS_FAILED);
    EXPECT_EQ(capture.Count("ASSERTION FAILED so.filedes[0] >= 0"), 1);
    // A stop still wins.
    thread.StopThreadSoon();
    EXPECT_EQ(thread.ProcessWaitSignal(closed, 50), LPROCESS_STOPPED);
}

TEST(Thread, GroupWaitLeavesTheCallersGroupAlone)
{
    Idle thread;
    LSignalObject a, b, c;
    LSignalObjectGroup group;
    group.Add(a);
    group.Add(b);
    group.Add(c);
    EXPECT_EQ(thread.ProcessWaitSignalObjectGroup(group, 10), LPROCESS_FAILED);
    // The wait has to watch for a stop as well as for the three signals; the unchanged count shows
    // that it adds nothing to the caller's group.
    EXPECT_EQ(group.GetCount(), 3u);
    // One signal is enough to complete the wait, and it need not be the first in the group.
    b.Signal();
    EXPECT_EQ(thread.ProcessWaitSignalObjectGroup(group, 1000), LPROCESS_COMPLETE);
    thread.StopThreadSoon();
    EXPECT_EQ(thread.ProcessWaitSignalObjectGroup(group, 1000), LPROCESS_STOPPED);
    // Waited on many times, the group never fills up.
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(thread.ProcessWaitSignalObjectGroup(group, 0), LPROCESS_STOPPED);
    EXPECT_EQ(group.GetCount(), 3u);
}

TEST(Thread, PrioritiesAreAppliedAndReadBack)
{
    const int priorities[] = {LTHREAD_PRIORITY_IDLE,   LTHREAD_PRIORITY_LOW,  LTHREAD_PRIORITY_BELOWNORMAL,
                              LTHREAD_PRIORITY_NORMAL, LTHREAD_PRIORITY_HIGH, LTHREAD_PRIORITY_REALTIME};
    // Matches priorities by index. The last value is not used, because the real-time case checks
    // the scheduling policy instead.
    const int nices[] = {19, 10, 5, 0, -5, 0};
    for (size_t i = 0; i < sizeof(priorities) / sizeof(priorities[0]); i++) {
        SCOPED_TRACE(priorities[i]);
        Waiter thread;
        thread.Start(priorities[i]);
        // Kept in a variable because GetThreadHandle gives 0 after the stop, and the last check in
        // the loop still needs it.
        pthread_t handle = thread.GetThreadHandle();
        int32_t tid = thread.GetThreadId();
        EXPECT_EQ(LThread::GetPriority(handle), priorities[i]);
        // Raising a priority above normal takes rights the test process may not have, so the
        // system's own values are compared only where the priority was applied. GetPriority must
        // give back the requested one in either case.
        if (LThread::IsPriorityApplied(handle)) {
            int policy = sched_getscheduler(tid);
            if (priorities[i] == LTHREAD_PRIORITY_REALTIME) {
                EXPECT_EQ(policy, SCHED_FIFO);
            } else {
                EXPECT_EQ(policy, SCHED_OTHER);
                errno = 0;
                // On Linux the nice value belongs to the single thread, so its id is passed where
                // a process id is usually given.
                EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)tid), nices[i]);
            }
        }
        thread.StopThreadNow();
        // A finished thread's record is gone.
        EXPECT_FALSE(LThread::IsPriorityApplied(handle));
    }
}

namespace {

// In a child process: takes away the right to real-time scheduling, starts two real-time
// threads and exits with 0 when both ran at normal priority and the refusal was traced once.
void RealTimeRefusedChild()
{
    // Linux grants real-time scheduling through this limit or through CAP_SYS_NICE, so both have
    // to go for the refusal to be certain.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface passes two 32-bit halves, and CAP_SYS_NICE lies in the
    // first. The current sets are read first, so that only this one bit changes.
    struct __user_cap_data_struct data[2] = {};
    syscall(SYS_capget, &header, data);
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    // Taken out of the permitted set too, or the process could make it effective again.
    data[0].permitted &= ~(1u << CAP_SYS_NICE);
    syscall(SYS_capset, &header, data);

    TraceCapture capture;
    bool ok = true;
    // Two threads are refused but the trace is expected once, so the second refusal must stay
    // silent.
    for (int i = 0; i < 2; i++) {
        Waiter thread;
        thread.Start(LTHREAD_PRIORITY_REALTIME);
        pthread_t handle = thread.GetThreadHandle();
        // The requested priority is still reported after the refusal; only IsPriorityApplied and
        // the scheduling policy tell that the thread runs at normal.
        ok = ok && LThread::GetPriority(handle) == LTHREAD_PRIORITY_REALTIME;
        ok = ok && !LThread::IsPriorityApplied(handle);
        ok = ok && sched_getscheduler(thread.GetThreadId()) == SCHED_OTHER;
    }
    ok = ok && capture.Count("real-time scheduling refused") == 1;
    ok = ok && capture.ErrorLines().empty();
    // Leaves without running exit handlers or the destructors of global objects, and the exit code
    // is the only result handed to the parent.
    _exit(ok ? 0 : 1);
}

} // namespace

TEST(Thread, RealTimeRefusalRunsAtNormalPriorityAndIsTracedOnce)
{
    // In this style the child runs the test program afresh instead of going on from a fork of the
    // parent. It therefore starts without the parent's threads, and a refusal already traced by an
    // earlier test does not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RealTimeRefusedChild(), testing::ExitedWithCode(0), "");
}

TEST(Thread, PriorityOfAThreadNeverGivenOne)
{
    EXPECT_EQ(LThread::GetPriority(pthread_self()), LTHREAD_PRIORITY_NORMAL);
    TraceCapture capture;
    EXPECT_EQ(LThread::GetPriority((pthread_t)0), LTHREAD_PRIORITY_NORMAL);
    EXPECT_EQ(capture.Count("**LThread::GetPriority is not supported"), 1);
}

namespace {

// These counters live outside the class because a detached thread may delete itself, after which
// the object can no longer be asked. They are shared by the tests, so each test resets the ones it
// checks.
std::atomic<int> gDetachedAlive{0};
std::atomic<int> gDetachedMade{0};
std::atomic<int> gDetachedDeleted{0};

// Either returns at once or runs until stopped.
class Detached : public LDetachedThread {
public:
    explicit Detached(bool waitForRelease) : LDetachedThread("Detached"), waits(waitForRelease)
    {
        gDetachedAlive++;
        gDetachedMade++;
    }
    ~Detached() override
    {
        // This also runs when a finished thread deletes itself, so the call must return even
        // though the thread function has already ended.
        StopThreadNow();
        // Counted down only after the stop, so a count of 0 means that the thread functions have
        // returned as well.
        gDetachedAlive--;
        gDetachedDeleted++;
    }
    void ThreadFunction() override
    {
        if (waits)
            ProcessWaitUntilStopped();
    }
    bool waits;
};

} // namespace

TEST(DetachedThread, FinishedThreadDeletesItself)
{
    TraceCapture capture;
    LDetachedThreadsOwner owner;
    gDetachedDeleted = 0;
    owner.StartThread(new Detached(false), LTHREAD_PRIORITY_NORMAL);
    // There is no signal to wait on, since the object may vanish at any moment, so the counter is
    // polled: 3000 times 10 milliseconds, at most about 30 seconds.
    for (int i = 0; i < 3000 && gDetachedDeleted.load() == 0; i++)
        usleep(10000);
    EXPECT_EQ(gDetachedDeleted.load(), 1);
    EXPECT_TRUE(capture.Contains("static void *LDetachedThread::_ThreadCallback(void *)"));
    EXPECT_TRUE(capture.Contains("  LDetachedThreadsOwner::Destruct"));
    EXPECT_TRUE(capture.Contains("  LDetachedThread::~LDetachedThread"));
}

TEST(DetachedThread, OwnerDeletesAThreadThatCouldNotStart)
{
    TraceCapture capture;
    gDetachedAlive = 0;
    LDetachedThreadsOwner owner;
    // A running thread is listed first, to show that the failed starts below remove only their own
    // objects.
    owner.StartThread(new Detached(true), LTHREAD_PRIORITY_NORMAL);
    {
        ExhaustedDescriptors exhausted;
        ASSERT_TRUE(exhausted.IsExhausted());
        // The object is made and handed over although it cannot start. The owner deletes it, so
        // the caller must not use or delete the pointer after a false result.
        EXPECT_FALSE(owner.StartThread(new Detached(true), LTHREAD_PRIORITY_NORMAL));
    }
    // The same when the signals are made and the system refuses the thread itself.
    {
        ScopedOverride failing(gpfnLThreadCreate,
                               [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; });
        EXPECT_FALSE(owner.StartThread(new Detached(true), LTHREAD_PRIORITY_NORMAL));
    }
    // The failed one is gone at once; the running one stays listed.
    EXPECT_EQ(gDetachedAlive.load(), 1);
    EXPECT_EQ(owner.GetThreadCount(), 1);
    EXPECT_TRUE(owner.StartThread(new Detached(true), LTHREAD_PRIORITY_NORMAL));
    EXPECT_EQ(owner.GetThreadCount(), 2);
    owner.StopThreadsNow();
    EXPECT_EQ(gDetachedAlive.load(), 0);
    EXPECT_EQ(owner.GetThreadCount(), 0);
}

TEST(DetachedThread, OwnerStopsAwaitsAndDeletesItsThreads)
{
    TraceCapture capture;
    gDetachedAlive = 0;
    {
        LDetachedThreadsOwner owner;
        for (int i = 0; i < 3; i++)
            owner.StartThread(new Detached(true), LTHREAD_PRIORITY_NORMAL);
        // All three wait for a stop, so none can have ended by itself before this check.
        EXPECT_EQ(gDetachedAlive.load(), 3);
        owner.StopThreadsNow();
        EXPECT_EQ(gDetachedAlive.load(), 0);
    }
    // Threads that end before the owner reaches them take themselves out and delete themselves;
    // the owner awaits the others.
    int awaited = capture.Count("LDetachedThreadsOwner::StopThreadsNow waiting for child detached thread to stop");
    // How many are awaited depends on timing, so only the pairing of the two lines is checked,
    // while the three destructions are certain.
    EXPECT_EQ(capture.Count("LDetachedThreadsOwner::StopThreadsNow wait complete (child has stopped)"), awaited);
    EXPECT_EQ(capture.Count("  LDetachedThread::~LDetachedThread"), 3);
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST(DetachedThread, StressEveryThreadIsDeletedExactlyOnce)
{
    TraceCapture capture;
    gDetachedAlive = 0;
    gDetachedMade = 0;
    gDetachedDeleted = 0;
    for (int round = 0; round < 200; round++) {
        LDetachedThreadsOwner owner;
        // Starters race the threads' own ends and the owner's stop.
        std::vector<std::thread> starters;
        for (int s = 0; s < 2; s++)
            starters.emplace_back([&, s] {
                // About a third of the threads wait for a stop and the others end at once. In
                // round 0 the first starter makes i = 0, 3 and 6 wait and the second i = 2 and 5,
                // so 5 of 16.
                for (int i = 0; i < 8; i++)
                    owner.StartThread(new Detached((i + s + round) % 3 == 0), LTHREAD_PRIORITY_NORMAL);
            });
        // In odd rounds the stop request comes while the starters are still running, so some
        // threads may be started after it.
        if (round % 2)
            owner.StopThreadsSoon();
        // The starters hold the owner by reference, so they must be done before it leaves scope at
        // the end of the round.
        for (auto& t : starters)
            t.join();
        if (round % 3 == 0)
            owner.StopThreadsNow();
        // The rest goes with the owner.
    }
    // Two starters with 8 threads each make 16 a round. The counts are checked after the last
    // owner is gone; as many deletions as objects made, with none alive, rules out both a leak and
    // a second deletion.
    EXPECT_EQ(gDetachedMade.load(), 200 * 16);
    EXPECT_EQ(gDetachedDeleted.load(), 200 * 16);
    EXPECT_EQ(gDetachedAlive.load(), 0);
    EXPECT_EQ(capture.Count("deleted twice"), 0);
    EXPECT_TRUE(capture.ErrorLines().empty());
}

namespace {

// Binds the calling thread (and so the threads it starts) to the processor it runs on.
class OneProcessor {
public:
    OneProcessor()
    {
        // The old mask is saved first, so that the destructor can put it back. The 0 stands for
        // the calling thread.
        bound = sched_getaffinity(0, sizeof(saved), &saved) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        // True only if both calls worked, which the test asserts before it relies on the binding.
        bound = bound && sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~OneProcessor()
    {
        // Without success there is nothing to undo, and the saved mask may never have been filled.
        if (bound)
            sched_setaffinity(0, sizeof(saved), &saved);
    }
    bool bound = false;

private:
    cpu_set_t saved;
};

} // namespace

TEST(ThreadPrioritySelfTest, OnOneProcessor)
{
    // Must come before the self-test starts its threads, because they take over the processor mask
    // of the thread that creates them.
    OneProcessor pin;
    ASSERT_TRUE(pin.bound);
    TraceCapture capture;
    std::vector<std::string> errors = RunRegisteredSelfTest("ThreadPriority");
    // The message is evaluated only when the check fails, so front is never called on an empty
    // vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(capture.Count("Thread end. Name:"), 6);
    // When the system did not apply the priorities the order proves nothing, so the test is
    // skipped and not failed.
    if (capture.Contains("finishing order not checked"))
        GTEST_SKIP() << "the system did not apply every priority: the finishing order was not checked";
    EXPECT_TRUE(capture.Contains("ThreadPriority finishing order checked on processor"));
}

TEST(ThreadPrioritySelfTest, SaysSoWhenTheOrderCannotBeChecked)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    // The test needs threads that can run side by side; with a single processor in the mask the
    // self-test might check the order after all, and the expected line would be absent.
    if (CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "one processor only";
    TraceCapture capture;
    std::vector<std::string> errors = RunRegisteredSelfTest("ThreadPriority");
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(capture.Contains("ThreadPriority finishing order not checked"));
}
