/*
 * Checks the process interface in layers. RecordingParent logs the calls it gets as text and
 * returns preset answers, so the tests can compare what the nested, sub-process and queue-item
 * adapters pass on. DefaultsOnly logs just the three timed waits, to show what the base class
 * builds on them. The void interface runs against real signal objects, a second thread and a POSIX
 * signal. Logs are compared as whole ordered lists, so an extra, lost or reordered call fails a
 * test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lsignalobject.h"
#include "support/tracecapture.h"

namespace {

// A parent that records every call it receives and answers with set results.
class RecordingParent : public LProcessInterface {
public:
    std::vector<std::string> calls;
    // Record returns this, so every wait does too; the nested tests look for this value coming
    // back through each adapter.
    lprresult_t answer = LPROCESS_STOPPED;
    bool stop = true;
    const void* lastGroup = nullptr;
    // -2 is neither a descriptor nor the usual -1 for "none", so a match with a signal's
    // filedes[0] must come from a forwarded wait.
    int lastSignalFd = -2;

    // The comma operator logs the call, drops Record's wait result and returns stop.
    bool IsToStop() override { return Record("IsToStop"), stop; }
    lprresult_t ProcessWait(utimems_t ms) override { return Record("ProcessWait " + std::to_string(ms)); }
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override
    {
        // The signal arrives as an LSignalObjectRef and not as the caller's object, so descriptors
        // are compared instead of addresses.
        lastSignalFd = signal.filedes[0];
        return Record("ProcessWaitSignal " + std::to_string(ms));
    }
    lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms) override
    {
        // The group comes by reference, so an equal address proves that the caller's own group
        // arrived and not a copy.
        lastGroup = &group;
        return Record("ProcessWaitSignalObjectGroup " + std::to_string(ms));
    }
    lprresult_t ProcessWaitUntilStopped() override { return Record("ProcessWaitUntilStopped"); }
    lprresult_t ProcessWaitSignalForever(LSignalObjectRef signal) override
    {
        lastSignalFd = signal.filedes[0];
        return Record("ProcessWaitSignalForever");
    }
    lprresult_t ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group) override
    {
        lastGroup = &group;
        return Record("ProcessWaitSignalObjectGroupForever");
    }
    void SetError(const char* text) override { Record(std::string("SetError ") + text); }
    void SetStatus(const char* text, int level) override
    {
        Record(std::string("SetStatus ") + text + " " + std::to_string(level));
    }
    // std::to_string prints a double with six decimals, so 0.75 is logged as "SetProgress
    // 0.750000"; expected texts must use that form.
    void SetProgress(double fraction) override { Record("SetProgress " + std::to_string(fraction)); }
    void SetProgressIndeterminateOn() override { Record("SetProgressIndeterminateOn"); }
    void SetProgressIndeterminateOff() override { Record("SetProgressIndeterminateOff"); }
    void ResetDelayWarningTimer() override { Record("ResetDelayWarningTimer"); }

private:
    // Returns answer so that a wait can log and return in one statement; the void overrides ignore
    // the result.
    lprresult_t Record(const std::string& call)
    {
        calls.push_back(call);
        return answer;
    }
};

// The interface's defaults only: the pure slots answer, the rest are the base's.
class DefaultsOnly : public LProcessInterface {
public:
    std::vector<std::string> waits;
    bool IsToStop() override { return false; }
    lprresult_t ProcessWait(utimems_t ms) override { return Record("ProcessWait", ms); }
    lprresult_t ProcessWaitSignal(LSignalObjectRef, utimems_t ms) override { return Record("ProcessWaitSignal", ms); }
    lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup&, utimems_t ms) override
    {
        return Record("ProcessWaitSignalObjectGroup", ms);
    }

private:
    // Logs the name together with the time, so a forever wait shows which timed wait it ended in
    // and what time it passed.
    lprresult_t Record(const char* name, utimems_t ms)
    {
        waits.push_back(std::string(name) + " " + std::to_string(ms));
        return LPROCESS_COMPLETE;
    }
};

// An empty handler, not SIG_IGN: an ignored signal would not disturb a sleeping call, while a
// handled one interrupts it.
void IgnoreSignal(int) {}

} // namespace

TEST(ProcessInterface, ForeverWaitsUseTheUnlimitedTime)
{
    DefaultsOnly p;
    LSignalObject so;
    LSignalObjectGroup group;
    p.ProcessWaitUntilStopped();
    p.ProcessWaitSignalForever(so);
    p.ProcessWaitSignalObjectGroupForever(group);
    // 4294967295 is the largest 32-bit unsigned value. ProcessWaitUntilStopped must end in
    // ProcessWait with it, and the two forever waits in their timed counterparts.
    EXPECT_EQ(p.waits, (std::vector<std::string>{"ProcessWait 4294967295", "ProcessWaitSignal 4294967295",
                                                 "ProcessWaitSignalObjectGroup 4294967295"}));
    // The reporting slots do nothing by default.
    p.SetError("e");
    p.SetStatus("s", 0);
    p.SetProgress(0.5);
    p.SetProgressIndeterminateOn();
    p.SetProgressIndeterminateOff();
    p.ResetDelayWarningTimer();
}

TEST(ProcessInterface, FormattedReports)
{
    RecordingParent p;
    // The level comes first here but last in SetStatus, so level 2 with the text "3" is logged as
    // "SetStatus 3 2".
    p.SetStatusF(2, "%d", 3);
    p.SetErrorF("Condition [%s] failed at [%s:%i]", "a == b", "x.cpp", 7);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"SetStatus 3 2", "SetError Condition [a == b] failed at [x.cpp:7]"}));

    // Longer texts are cut to 8191 characters.
    std::string longText(9000, 'x');
    p.calls.clear();
    p.SetErrorF("%s", longText.c_str());
    p.SetStatusF(0, "%s", longText.c_str());
    // An ASSERT, because indexing a shorter vector below would read past its end.
    ASSERT_EQ(p.calls.size(), 2u);
    EXPECT_EQ(p.calls[0], "SetError " + std::string(8191, 'x'));
    EXPECT_EQ(p.calls[1], "SetStatus " + std::string(8191, 'x') + " 0");
}

TEST(ProcessInterfaceVoid, NeverStopsAndWaitsOnSignals)
{
    LProcessInterfaceVoid p;
    EXPECT_FALSE(p.IsToStop());
    EXPECT_EQ(p.ProcessWait(0), LPROCESS_COMPLETE);
    EXPECT_EQ(p.ProcessWait(5), LPROCESS_COMPLETE);

    LSignalObject so;
    // Nothing has set the signal yet, so the 20 ms run out, which counts as LPROCESS_FAILED.
    EXPECT_EQ(p.ProcessWaitSignal(so, 20), LPROCESS_FAILED);
    so.Signal();
    // A time of 0 only polls, and succeeds because the signal is already set. The forever wait
    // that follows relies on this one leaving the signal set; otherwise it would never return.
    EXPECT_EQ(p.ProcessWaitSignal(so, 0), LPROCESS_COMPLETE);
    EXPECT_EQ(p.ProcessWaitSignalForever(so), LPROCESS_COMPLETE);
    // The wait leaves the signal set.
    EXPECT_TRUE(so.IsSignaled());
}

TEST(ProcessInterfaceVoid, SignalSetFromAnotherThreadEndsTheWait)
{
    LProcessInterfaceVoid p;
    LSignalObject so;
    std::thread setter([&] {
        // The delay makes it likely that the main thread is already waiting. If it is not, the
        // signal stays set and the wait still ends, so the result does not depend on timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        so.Signal();
    });
    EXPECT_EQ(p.ProcessWaitSignalForever(so), LPROCESS_COMPLETE);
    setter.join();
}

TEST(ProcessInterfaceVoid, GroupWaits)
{
    LProcessInterfaceVoid p;
    LSignalObjectGroup empty;
    TraceCapture capture;
    // An empty group fails. The trace must show both WaitSignalGroup and Select receiving the
    // caller's 10, and Select's report that it has no objects.
    EXPECT_EQ(p.ProcessWaitSignalObjectGroup(empty, 10), LPROCESS_FAILED);
    EXPECT_EQ(capture.Count("LSignalObjectGroup::WaitSignalGroup uTimeOut=10"), 1) << capture.Text();
    EXPECT_EQ(capture.Count("LSignalObjectGroup::Select uTimeOut=10"), 1);
    EXPECT_EQ(capture.Count("**LSignalObjectGroup::Select No objects in group"), 1);

    LSignalObject a, b;
    LSignalObjectGroup group;
    group.Add(a);
    group.Add(b);
    EXPECT_EQ(p.ProcessWaitSignalObjectGroup(group, 10), LPROCESS_FAILED);
    // One signalled member out of two is enough. b stays set after the timed wait, so the forever
    // wait below returns as well.
    b.Signal();
    EXPECT_EQ(p.ProcessWaitSignalObjectGroup(group, 10), LPROCESS_COMPLETE);
    EXPECT_EQ(p.ProcessWaitSignalObjectGroupForever(group), LPROCESS_COMPLETE);
    // The void interface adds nothing to the caller's group.
    EXPECT_EQ(group.GetCount(), 2u);
}

TEST(ProcessInterfaceVoid, SleepGoesOnAfterAnInterruption)
{
    struct sigaction action = {}, saved = {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    // The handler must be in place before the first pthread_kill, since the default action of
    // SIGUSR1 ends the process. action starts zeroed, so SA_RESTART is off and interrupted calls
    // are not resumed by the system. The former action is kept in saved and put back at the end.
    sigaction(SIGUSR1, &action, &saved);

    LSignalObject started;
    // Written by the sleeper and read only after join, which orders the two accesses, so no atomic
    // is needed.
    std::chrono::steady_clock::duration slept{};
    std::thread sleeper([&] {
        LProcessInterfaceVoid p;
        started.Signal();
        auto start = std::chrono::steady_clock::now();
        p.ProcessWait(300);
        slept = std::chrono::steady_clock::now() - start;
    });
    ASSERT_TRUE(started.WaitSignal(10000));
    // Ten signals about 5 ms apart cover roughly the first 50 ms of the 300 ms sleep, so the sleep
    // has to be taken up again several times.
    for (int i = 0; i < 10; i++) {
        pthread_kill(sleeper.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sleeper.join();
    sigaction(SIGUSR1, &saved, nullptr);
    // Only a lower bound: an interrupted sleep must not end early.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(slept).count(), 300);
}

TEST(ProcessInterfaceNested, ForwardsEverythingButIndeterminateProgress)
{
    LSignalObject so;
    LSignalObjectGroup group;
    RecordingParent parent;
    LProcessInterfaceNested nested(parent);
    // Start 0.5 and share 0.25: a progress of 1.0 reaches the parent as 0.5 + 1.0 * 0.25 = 0.75.
    LProcessInterfaceSubProcess sub(parent, 0.5, 0.25);
    LProcessInterfaceQueueItem item(parent, 0.5, 0.25);

    // Holds the two log lines that differ between the adapters: the sub-process raises the status
    // level by 1, and the two adapters with a share rescale the progress.
    struct Case {
        LProcessInterface* p;
        const char* status;
        const char* progress;
    } cases[] = {
        {&nested, "SetStatus x 0", "SetProgress 1.000000"},
        {&sub, "SetStatus x 1", "SetProgress 0.750000"},
        {&item, "SetStatus x 0", "SetProgress 0.750000"},
    };
    for (const Case& c : cases) {
        // All three adapters report to the same parent, so its log has to be emptied for each
        // case.
        parent.calls.clear();
        LProcessInterface& p = *c.p;
        EXPECT_TRUE(p.IsToStop());
        EXPECT_EQ(p.ProcessWait(7), LPROCESS_STOPPED);
        EXPECT_EQ(p.ProcessWaitSignal(so, 8), LPROCESS_STOPPED);
        EXPECT_EQ(parent.lastSignalFd, so.filedes[0]);
        EXPECT_EQ(p.ProcessWaitSignalObjectGroup(group, 9), LPROCESS_STOPPED);
        EXPECT_EQ(parent.lastGroup, &group);
        EXPECT_EQ(p.ProcessWaitUntilStopped(), LPROCESS_STOPPED);
        EXPECT_EQ(p.ProcessWaitSignalForever(so), LPROCESS_STOPPED);
        EXPECT_EQ(p.ProcessWaitSignalObjectGroupForever(group), LPROCESS_STOPPED);
        p.SetError("bad");
        p.SetStatus("x", 0);
        p.SetProgress(1.0);
        p.SetProgressIndeterminateOn();
        p.SetProgressIndeterminateOff();
        p.ResetDelayWarningTimer();
        // Thirteen calls go in and eleven lines come out, as the two indeterminate calls are
        // swallowed. The forever waits must arrive under their own names: an adapter relying on
        // the base's defaults would log timed waits of 4294967295 instead.
        EXPECT_EQ(parent.calls,
                  (std::vector<std::string>{"IsToStop", "ProcessWait 7", "ProcessWaitSignal 8",
                                            "ProcessWaitSignalObjectGroup 9", "ProcessWaitUntilStopped",
                                            "ProcessWaitSignalForever", "ProcessWaitSignalObjectGroupForever",
                                            "SetError bad", c.status, c.progress, "ResetDelayWarningTimer"}));
    }
}

TEST(ProcessInterfaceNested, SubJobsFillTheirShareAndNest)
{
    RecordingParent runner;
    // Sub-job 2 of 4 inside a sub-job that fills the second half of the runner's bar.
    LProcessInterfaceSubProcess half(runner, 0.5, 0.5);
    // Progress passes through both levels: 0 becomes 0.5 in half and 0.5 + 0.5 * 0.5 = 0.75 in the
    // runner; 1 becomes 0.75 and then 0.5 + 0.75 * 0.5 = 0.875. Each level also adds 1 to the
    // status level, so 0 arrives as 2.
    LProcessInterfaceSubProcess quarter(half, 2.0 / 4, 1.0 / 4);
    quarter.SetProgress(0.0);
    quarter.SetProgress(1.0);
    quarter.SetStatusF(0, "step %d", 1);
    EXPECT_EQ(runner.calls, (std::vector<std::string>{"SetProgress 0.750000", "SetProgress 0.875000",
                                                      "SetStatus step 1 2"}));
}
