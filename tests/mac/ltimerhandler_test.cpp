/*
 * Checks when LTimerHandler's timers fire, with a virtual clock in place of the real one so that
 * the expected times are exact. A test arms ids with TimerSet, moves the clock with AdvanceMs and
 * compares the id and time pairs that EvTimer wrote down; the times count from 0 in each test
 * because the fixture makes a new clock. An arming from a worker thread is queued for the main
 * thread, so ui::RunPending has to run before the clock is moved.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "kitbase/mac/ltimerhandler.h"
#include "platform/corefoundation/runloop.h"
#include "support/tracecapture.h"
#include "support/ui.h"
#include "support/virtualtime.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Writes down each firing with the virtual time it came at.
class RecordingTimers : public LTimerHandler {
public:
    explicit RecordingTimers(VirtualTime& clock) : time(clock) {}
    ~RecordingTimers() override
    {
        if (destroyOnExit)
            TimerDestroy();
    }
    void EvTimer(int id) override
    {
        // Written down before the callback runs, so a callback that looks at fired.size() already
        // counts the firing it is in.
        fired.emplace_back(id, time.NowMs());
        if (onTimer)
            onTimer(id);
    }

    VirtualTime& time;
    std::vector<std::pair<int, uint64_t>> fired;
    std::function<void(int)> onTimer;
    bool destroyOnExit = true;
};

class TimerTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
        time = std::make_unique<VirtualTime>();
    }
    void TearDown() override
    {
        // Runs after a skipped SetUp too, when time is still null. What is still queued is run
        // here so that it does not reach the next test.
        time.reset();
        ui::RunPending();
    }
    std::unique_ptr<VirtualTime> time;
};

using Firing = std::pair<int, uint64_t>;

} // namespace

TEST_F(TimerTest, ArmingAnArmedIdMovesItInsteadOfDoublingIt)
{
    RecordingTimers timers(*time);
    timers.TimerSet(5, 100);
    time->AdvanceMs(50);
    // Moves the due time from 100 to 50 + 100 = 150, so nothing may have fired yet at 50 + 99 =
    // 149.
    timers.TimerSet(5, 100);
    time->AdvanceMs(99);
    EXPECT_THAT(timers.fired, IsEmpty());
    time->AdvanceMs(1000);
    EXPECT_THAT(timers.fired, ElementsAre(Firing{5, 150}));
}

TEST_F(TimerTest, TwoIdsFireOnceEach)
{
    RecordingTimers timers(*time);
    timers.TimerSet(5, 100);
    timers.TimerSet(6, 100);
    time->AdvanceMs(1000);
    EXPECT_THAT(timers.fired, ElementsAre(Firing{5, 100}, Firing{6, 100}));
}

TEST_F(TimerTest, ATimerThatArmsItselfAgainFiresEveryPeriodOnTheSameTimer)
{
    RecordingTimers timers(*time);
    timers.onTimer = [&](int id) {
        // Firings 1 to 3 arm the id again and the fourth does not, so the list ends at 400
        // although the clock runs on to 1000.
        if (timers.fired.size() < 4)
            timers.TimerSet(id, 100);
    };
    timers.TimerSet(5, 100);
    time->AdvanceMs(1000);
    EXPECT_THAT(timers.fired, ElementsAre(Firing{5, 100}, Firing{5, 200}, Firing{5, 300}, Firing{5, 400}));
}

TEST_F(TimerTest, NothingFiresAfterTimerDestroyAndAKnownIdCanBeArmedAfresh)
{
    RecordingTimers timers(*time);
    timers.TimerSet(5, 100);
    timers.TimerSet(6, 200);
    time->AdvanceMs(100);
    timers.TimerDestroy();
    time->AdvanceMs(1000);
    EXPECT_THAT(timers.fired, ElementsAre(Firing{5, 100}));

    // The clock stands at 100 + 1000 = 1100 here, hence the second firing at 1200.
    timers.TimerSet(5, 100);
    time->AdvanceMs(1000);
    EXPECT_THAT(timers.fired, ElementsAre(Firing{5, 100}, Firing{5, 1200}));
}

TEST_F(TimerTest, ATimerDestroyedFromItsOwnEvTimerStopsTheOthers)
{
    RecordingTimers timers(*time);
    // Both ids are due at 100; 5 was armed first and fires first, and its callback stops 6 before
    // its turn.
    timers.onTimer = [&](int) { timers.TimerDestroy(); };
    timers.TimerSet(5, 100);
    timers.TimerSet(6, 100);
    time->AdvanceMs(1000);
    EXPECT_THAT(timers.fired, ElementsAre(Firing{5, 100}));
}

TEST_F(TimerTest, ANegativeIdIsRefusedAndNeverFires)
{
    TraceCapture trace;
    RecordingTimers timers(*time);
    timers.TimerSet(-1, 100);
    time->AdvanceMs(1000);
    EXPECT_THAT(timers.fired, IsEmpty());
    EXPECT_EQ(trace.Count("timerID is less than 0"), 1);
}

TEST_F(TimerTest, DestroyingAnObjectWithArmedTimersReportsItAndNothingReachesIt)
{
    TraceCapture trace;
    {
        RecordingTimers timers(*time);
        timers.destroyOnExit = false;
        timers.TimerSet(5, 100);
    }
    time->AdvanceMs(1000);
    EXPECT_EQ(trace.Count("TimerDestroy was not called"), 1);
}

TEST_F(TimerTest, AnIdArmedFromAWorkerThreadFiresOnTheMainThread)
{
    RecordingTimers timers(*time);
    bool onMain = false;
    timers.onTimer = [&](int) { onMain = cf::RunLoop::IsMainThread(); };
    std::thread worker([&] { timers.TimerSet(7, 100); });
    worker.join();
    ui::RunPending();
    time->AdvanceMs(1000);
    EXPECT_THAT(timers.fired, ElementsAre(Firing{7, 100}));
    EXPECT_TRUE(onMain);
}

TEST_F(TimerTest, AnArmingQueuedFromAWorkerForAnObjectGoneMeanwhileIsDropped)
{
    // Firings are written down outside the objects, so one reaching a gone object shows.
    std::vector<Firing> firings;
    auto timers = std::make_unique<RecordingTimers>(*time);
    timers->onTimer = [&](int id) { firings.emplace_back(id, time->NowMs()); };
    std::thread worker([&] { timers->TimerSet(7, 100); });
    worker.join();
    // The arming of 7 is still in the queue at this point: joining the worker only ensures that it
    // was queued.
    timers.reset();
    // Another object's arming, queued the same way behind it, still goes through.
    RecordingTimers other(*time);
    other.onTimer = [&](int id) { firings.emplace_back(id + 100, time->NowMs()); };
    std::thread second([&] { other.TimerSet(8, 100); });
    second.join();
    ui::RunPending();
    time->AdvanceMs(1000);
    EXPECT_THAT(firings, ElementsAre(Firing{108, 100}));
    EXPECT_THAT(other.fired, ElementsAre(Firing{8, 100}));
}
