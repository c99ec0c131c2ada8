// The driver's thread, signal and log classes.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ke/ldebug.h"
#include "ke/lthread.h"
#include "platform/kernel/kernlib.h"
#include "platform/kernel/manualclock.h"
#include "support/nulldriver.h"

namespace {

// A thread function that looks at its stop request every `period` ms, then marks that it ended.
class PollingThread : public kvad::LThread {
public:
    explicit PollingThread(unsigned p) : period(p) {}
    // The function is this class's: its thread ends before this part of the object goes.
    ~PollingThread() override
    {
        StopThreadTimed(50);
        Join();
    }
    void ThreadFunction() override
    {
        started = true;
        while (period && !IsToStop())
            kern::IOSleep(period);
        ended = true;
    }
    unsigned period;
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
};

} // namespace

TEST(DriverThread, StoppingAThreadNeverStartedLogsOnlyItsFirstLine)
{
    DriverLog log;
    PollingThread t(10);
    log.Clear();
    t.StopThreadTimed(50);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"LThread::StopThreadTimed: 50"});
}

TEST(DriverThread, StartWhileActiveChangesNothing)
{
    DriverLog log;
    PollingThread t(10);
    t.Start(91);
    EXPECT_EQ(t.GetPriority(), 91);
    while (!t.started)
        kern::IOSleep(1);
    t.Start(5);
    EXPECT_EQ(log.Count("LThread::Start called when currently active"), 1);
    EXPECT_EQ(t.GetPriority(), 91);
    EXPECT_EQ(log.Count("LThread::ThreadCallback thread starting"), 1) << "a second thread was started";
}

// The thread's end is a flag: a thread that ended before the stop waits is seen at once, not
// after a wait that runs out.
TEST(DriverThread, AThreadThatEndedBeforeTheStopIsSeenEnded)
{
    DriverLog log;
    PollingThread t(0);
    t.Start(91);
    while (!t.ended || t.IsActive())
        kern::IOSleep(1);
    t.StopThreadTimed(50);
    EXPECT_EQ(log.Count("timed out"), 0);
    // Started again, it runs again.
    t.ended = false;
    t.Start(91);
    t.StopThreadTimed(5000);
    EXPECT_TRUE(t.ended);
}

// Whatever the timed waits saw, the thread has ended once joined: its owner may then free what the
// thread uses.
TEST(DriverThread, JoinWaitsForAThreadSlowerThanTheTimedStop)
{
    DriverLog log;
    PollingThread t(200);
    t.Start(91);
    while (!t.started)
        kern::IOSleep(1);
    t.StopThreadTimed(1);
    t.Join();
    EXPECT_TRUE(t.ended);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(log.Count("LThread::ThreadCallback ... thread stopped."), 1);
}

TEST(DriverLog, LinesAreCutAt511CharactersAndErrorsMarked)
{
    DriverLog log;
    std::string text(600, 'x');
    LTRACEF("%s", text.c_str());
    LDEBUGF("failed %d", 7);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(511, 'x'));
    EXPECT_EQ(lines[1], "** failed 7");
}

namespace {

// Sleeps once on a wakeable sleep and notes on which clock time it woke.
class SleepingThread : public kvad::LThread {
public:
    SleepingThread(kern::IOWakeableSleep& s, unsigned ms) : sleep(s), period(ms) {}
    ~SleepingThread() override
    {
        StopThreadTimed(50);
        Join();
    }
    void ThreadFunction() override
    {
        sleep.Sleep(period);
        wokeAtNs = kern::UptimeNanoseconds();
    }
    kern::IOWakeableSleep& sleep;
    unsigned period;
    std::atomic<uint64_t> wokeAtNs{0};
};

} // namespace

// A wakeable sleep lasts its time on the kernel clock unless woken; a wake given before the sleep
// began ends it at once.
TEST(DriverClock, AWakeableSleepEndsAtItsTimeOrWhenWoken)
{
    struct Case {
        const char* name;
        bool wakeBefore;
        uint64_t wakeAfterMs; // 0: never woken while asleep
        uint64_t wokeAfterMs;
    };
    const Case cases[] = {
        {"not woken", false, 0, 300},
        {"woken while asleep", false, 120, 120},
        {"woken before it slept", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kern::ManualClock clock;
        kern::IOWakeableSleep sleep;
        if (c.wakeBefore)
            sleep.Wake();
        const uint64_t start = clock.NowNs();
        SleepingThread t(sleep, 300);
        t.Start(91);
        clock.Settle();
        for (uint64_t ms = 10; ms <= 400 && t.wokeAtNs == 0; ms += 10) {
            if (ms == c.wakeAfterMs + 10 && c.wakeAfterMs)
                sleep.Wake();
            else
                clock.AdvanceMs(10);
            clock.Settle();
        }
        ASSERT_NE(t.wokeAtNs.load(), 0u);
        EXPECT_EQ((t.wokeAtNs - start) / 1000000, c.wokeAfterMs);
    }
}
