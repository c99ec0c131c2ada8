// The driver's thread, signal and log classes.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ke/ldebug.h"
#include "ke/lthread.h"
#include "platform/kernel/kernlib.h"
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
