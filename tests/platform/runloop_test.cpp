/*
 * Drives the main-thread run loop and its timers from the test's own thread: work is posted or a
 * timer armed, a bounded run lets the loop deliver it, and the recorded effects are compared.
 * Nothing posted from the main thread is expected to run until the loop is run, so each check
 * depends on the order of posting, running and reading. Closures capture test locals by reference,
 * so they have to be delivered before the test returns. The loop is reached through static calls,
 * so work left pending by one test could surface in the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/corefoundation/runloop.h"

using cf::RunLoop;

namespace {

class RunLoopTest : public testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs on an
    // unprepared loop.
    void SetUp() override { ASSERT_TRUE(RunLoop::Prepare()); }
};

// Waits (running the loop) until the count reaches n; a generous limit keeps a fault from hanging.
bool RunUntilCount(const std::atomic<int>& count, int n)
{
    // At least n, not exactly n: a repeating timer may overshoot between two checks. False means
    // the limit passed first.
    return RunLoop::RunUntil([&] { return count.load() >= n; }, 30000);
}

} // namespace

TEST_F(RunLoopTest, PrepareIsRefusedOffTheMainThread)
{
    // Both start as true, so false can only come from the thread. The join orders its writes
    // before the reads below.
    bool prepared = true;
    bool main = true;
    std::thread([&] {
        prepared = RunLoop::Prepare();
        main = RunLoop::IsMainThread();
    }).join();
    EXPECT_FALSE(prepared);
    EXPECT_FALSE(main);
    EXPECT_TRUE(RunLoop::IsMainThread());
}

TEST_F(RunLoopTest, PostOnTheMainThreadNeverRunsInsideTheCaller)
{
    int ran = 0;
    ASSERT_TRUE(RunLoop::Post([&] { ran++; }));
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(RunLoop::RunUntil([&] { return ran == 1; }, 30000));
    // One post, one run.
    RunLoop::RunOnce(0);
    EXPECT_EQ(ran, 1);
}

TEST_F(RunLoopTest, PostAndWaitOnTheMainThreadRunsAtOnce)
{
    int ran = 0;
    // The loop is not run here. Queueing the work and waiting would block the very thread that has
    // to run it.
    EXPECT_TRUE(RunLoop::PostAndWait([&] { ran++; }));
    EXPECT_EQ(ran, 1);
}

TEST_F(RunLoopTest, PostsFromWorkersRunOnTheMainThreadInPostingOrder)
{
    constexpr int kWorkers = 3;
    constexpr int kPosts = 2000;
    // Needs no lock: the workers only post, and the closures that append are expected on the main
    // thread.
    std::vector<std::vector<int>> seen(kWorkers);
    std::atomic<int> total{0};
    std::atomic<int> offMain{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; w++)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPosts; i++)
                if (!RunLoop::Post([&, w, i] {
                        if (!RunLoop::IsMainThread())
                            offMain++;
                        seen[w].push_back(i);
                        // Counted after the append, so a total of 3 * 2000 = 6000 means every
                        // entry is in place.
                        total++;
                    }))
                    refused++;
        });
    // Joined before the loop runs, so Post has to queue without waiting for the main thread.
    for (auto& t : workers)
        t.join();
    ASSERT_TRUE(RunUntilCount(total, kWorkers * kPosts));
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(offMain.load(), 0);
    // Order is checked for each worker separately; how the workers' posts interleave is left open.
    for (int w = 0; w < kWorkers; w++) {
        ASSERT_EQ(seen[w].size(), (size_t)kPosts);
        for (int i = 0; i < kPosts; i++)
            ASSERT_EQ(seen[w][i], i) << "worker " << w;
    }
}

TEST_F(RunLoopTest, PostAndWaitFromAWorkerReturnsAfterTheWorkRan)
{
    std::atomic<bool> workRan{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> sawItRun{false};
    std::thread worker([&] {
        bool ok = RunLoop::PostAndWait([&] {
            ranOnMain = RunLoop::IsMainThread();
            workRan = true;
        });
        sawItRun = ok && workRan.load();
    });
    // The loop has to run before the join. Joining first would leave the worker waiting for work
    // that only this thread can run.
    EXPECT_TRUE(RunLoop::RunUntil([&] { return workRan.load(); }, 30000));
    worker.join();
    EXPECT_TRUE(sawItRun.load());
    EXPECT_TRUE(ranOnMain.load());
}

TEST_F(RunLoopTest, RunOnceOffTheMainThreadRunsNothing)
{
    RunLoop::RunResult result = RunLoop::kRunHandledSource;
    bool until = true;
    std::thread([&] {
        result = RunLoop::RunOnce(0);
        // The condition is true, yet false is expected: being off the main thread outweighs it.
        until = RunLoop::RunUntil([] { return true; });
    }).join();
    EXPECT_EQ(result, RunLoop::kRunFinished);
    EXPECT_FALSE(until);
}

TEST_F(RunLoopTest, RunOnceReportsTheSliceEndingOrTheWorkHandled)
{
    // Whatever the start-up left pending is handled first.
    for (int i = 0; i < 100 && RunLoop::RunOnce(0) != RunLoop::kRunTimedOut; i++) {
    }
    EXPECT_EQ(RunLoop::RunOnce(0.01), RunLoop::kRunTimedOut);
    bool ran = false;
    RunLoop::Post([&] { ran = true; });
    // The slice is long: the pass ends because the work was handled.
    EXPECT_EQ(RunLoop::RunOnce(1000), RunLoop::kRunHandledSource);
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, RunUntilEndsByConditionOrTimeout)
{
    // Counts evaluations of the condition, not passes of the loop.
    int passes = 0;
    // A condition already true ends it before any pass.
    EXPECT_TRUE(RunLoop::RunUntil([&] {
        passes++;
        return true;
    }, 0));
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(RunLoop::RunUntil([] { return false; }, 20));
    EXPECT_FALSE(RunLoop::RunUntil([] { return false; }, 0));

    // A worker makes the condition true: the wait ends without a time-out.
    std::atomic<bool> flag{false};
    std::thread worker([&] { RunLoop::Post([&] { flag = true; }); });
    EXPECT_TRUE(RunLoop::RunUntil([&] { return flag.load(); }));
    worker.join();
}

TEST_F(RunLoopTest, NestedRunsDeliverLaterPostsAndReturnToTheOuterRun)
{
    std::vector<int> order;
    bool innerDone = false;
    RunLoop::Post([&] {
        order.push_back(1);
        RunLoop::Post([&] { order.push_back(2); });
        // The inner run delivers 2 and ends at size 2; only then is 3 added, and the outer run
        // sees size 3 once this closure has returned.
        innerDone = RunLoop::RunUntil([&] { return order.size() == 2; }, 30000);
        order.push_back(3);
    });
    EXPECT_TRUE(RunLoop::RunUntil([&] { return order.size() == 3; }, 30000));
    EXPECT_TRUE(innerDone);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, NestedRunsDeliverWhatWasQueuedBehindTheRunningPost)
{
    std::vector<int> order;
    RunLoop::Post([&] {
        order.push_back(1);
        EXPECT_TRUE(RunLoop::RunUntil([&] { return order.size() == 3; }, 30000));
        order.push_back(4);
    });
    // Already queued when the first closure starts its nested run. If the outer run kept them to
    // itself, the inner wait for size 3 would time out.
    RunLoop::Post([&] { order.push_back(2); });
    RunLoop::Post([&] { order.push_back(3); });
    EXPECT_TRUE(RunLoop::RunUntil([&] { return order.size() == 4; }, 30000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(RunLoopTest, SingleShotTimerFiresOnceOnTheMainThread)
{
    std::atomic<int> fired{0};
    bool onMain = false;
    cf::Timer timer([&] {
        onMain = RunLoop::IsMainThread();
        fired++;
    });
    EXPECT_FALSE(timer.IsActive());
    ASSERT_TRUE(timer.Start(1));
    EXPECT_TRUE(timer.IsActive());
    ASSERT_TRUE(RunUntilCount(fired, 1));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(timer.IsActive());
    // A condition that is never true keeps the loop running for the whole limit, long enough for a
    // timer of 1 to fire again.
    RunLoop::RunUntil([] { return false; }, 30);
    EXPECT_EQ(fired.load(), 1);
}

TEST_F(RunLoopTest, RepeatingTimerFiresUntilStopped)
{
    std::atomic<int> fired{0};
    cf::Timer timer([&] { fired++; });
    ASSERT_TRUE(timer.Start(1, true));
    ASSERT_TRUE(RunUntilCount(fired, 3));
    timer.Stop();
    EXPECT_FALSE(timer.IsActive());
    // Read after stopping, since the count may have passed 3 by then.
    int atStop = fired.load();
    RunLoop::RunUntil([] { return false; }, 30);
    EXPECT_EQ(fired.load(), atStop);
}

TEST_F(RunLoopTest, StoppedOrDestroyedTimersNeverFire)
{
    std::atomic<int> fired{0};
    cf::Timer stopped([&] { fired++; });
    ASSERT_TRUE(stopped.Start(5));
    stopped.Stop();
    {
        cf::Timer destroyed([&] { fired++; });
        ASSERT_TRUE(destroyed.Start(5));
    }
    // A later timer as a marker: once it has fired, the earlier ones would have too.
    std::atomic<int> marker{0};
    cf::Timer last([&] { marker++; });
    ASSERT_TRUE(last.Start(40));
    ASSERT_TRUE(RunUntilCount(marker, 1));
    EXPECT_EQ(fired.load(), 0);
}

TEST_F(RunLoopTest, TimerMayDestroyItselfWhileFiring)
{
    std::atomic<int> fired{0};
    cf::Timer* timer = nullptr;
    // The closure holds the pointer variable by reference, so it sees the value assigned after
    // construction.
    timer = new cf::Timer([&] {
        fired++;
        delete timer;
        timer = nullptr;
    });
    // Repeating, so a timer that survived its deletion would fire again during the wait of 30.
    ASSERT_TRUE(timer->Start(1, true));
    ASSERT_TRUE(RunUntilCount(fired, 1));
    RunLoop::RunUntil([] { return false; }, 30);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(timer, nullptr);
}

TEST_F(RunLoopTest, TimersAreArmedOnTheMainThreadOnly)
{
    cf::Timer timer([] {});
    bool started = true;
    std::thread([&] { started = timer.Start(1); }).join();
    EXPECT_FALSE(started);
    EXPECT_FALSE(timer.IsActive());
}

TEST_F(RunLoopTest, StopEndsRunFromAnyThreadAndAnEarlyStopIsKept)
{
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        // Ask only once the loop has run a pass.
        while (!stopped.load())
            std::this_thread::yield();
        RunLoop::Stop();
    });
    // Handled only inside Run, so the flag releases the stopper while the loop is running.
    RunLoop::Post([&] { stopped = true; });
    EXPECT_TRUE(RunLoop::Run());
    stopper.join();

    // No run is in progress, so the request has to be remembered; otherwise the next Run would
    // have nothing to end it.
    RunLoop::Stop();
    EXPECT_TRUE(RunLoop::Run());

    bool offMain = true;
    std::thread([&] { offMain = RunLoop::Run(); }).join();
    EXPECT_FALSE(offMain);
}
