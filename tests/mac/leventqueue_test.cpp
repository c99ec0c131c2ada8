/*
 * Checks how the waits that run the main event loop come to an end, and with which result:
 * LPROCESS_STOPPED for a true stop condition, LPROCESS_COMPLETE for a set signal, LPROCESS_FAILED
 * for a passed time-out. RunWait sends one set of arguments to one of three entry points, so that
 * a test can loop over the forms and expect the same of them. Where a time-out matters, the test's
 * own callback moves VirtualTime on, which makes the end times exact. Callbacks posted to the run
 * loop show whether a pass took place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kitbase/gen/lsignalobject.h"
#include "kitbase/mac/leventqueue.h"
#include "lwindowtestsupport.h"
#include "platform/corefoundation/runloop.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/virtualtime.h"

namespace {

using WaitTest = WindowTest;

// The three waits over one signal, as one call: the single-signal form, the group form over a
// group of that signal, or the form without signal.
enum class Form { kSignal, kGroup, kCondition };

// With kCondition the signal is ignored, so callers can pass one for any form.
lprresult_t RunWait(Form form, LSignalObject& signal, const LEventQueueStopConditionBlock& condition, bool useTimeout,
                    utimems_t ms)
{
    switch (form) {
    case Form::kSignal:
        return LEventQueueRunUntilSignalOrStopConditionOrTimeout(signal, condition, useTimeout, ms);
    case Form::kGroup: {
        // The group lives on this stack frame, which lasts until the wait has returned.
        LSignalObjectGroup group;
        group.Add(signal);
        return LEventQueueRunUntilGroupSignalledOrStopConditionOrTimeout(group, condition, useTimeout, ms);
    }
    case Form::kCondition:
        break;
    }
    return LEventQueueRunUntilStopConditionOrTimeout(condition, useTimeout, ms);
}

// kCondition is left out here because that form takes no signal and could not end with
// LPROCESS_COMPLETE through one.
const Form kSignalForms[] = {Form::kSignal, Form::kGroup};
const Form kAllForms[] = {Form::kSignal, Form::kGroup, Form::kCondition};

} // namespace

// Condition and signal are both ready, so the result tells which of them is looked at first.
TEST_F(WaitTest, AConditionAlreadyTrueEndsTheWaitBeforeAnyPassAndBeatsASetSignal)
{
    for (Form form : kAllForms) {
        SCOPED_TRACE((int)form);
        LSignalObject signal;
        signal.Signal();
        bool ran = false;
        ASSERT_TRUE(cf::RunLoop::Post([&] { ran = true; }));
        EXPECT_EQ(RunWait(form, signal, [] { return true; }, true, 1000), LPROCESS_STOPPED);
        EXPECT_FALSE(ran);
        ui::RunPending();
        EXPECT_TRUE(ran);
    }
}

TEST_F(WaitTest, ASignalAlreadySetEndsTheWaitBeforeAnyPassAndStaysSet)
{
    for (Form form : kSignalForms) {
        SCOPED_TRACE((int)form);
        LSignalObject signal;
        signal.Signal();
        bool ran = false;
        ASSERT_TRUE(cf::RunLoop::Post([&] { ran = true; }));
        // Without a time-out only the signal can end this wait; if it went unnoticed, the test
        // would hang instead of failing.
        EXPECT_EQ(RunWait(form, signal, [] { return false; }, false, 0), LPROCESS_COMPLETE);
        EXPECT_FALSE(ran);
        EXPECT_TRUE(signal.IsSignaled());
        // The posted callback holds a reference to ran, so it has to run before this iteration's
        // locals go.
        ui::RunPending();
    }
}

TEST_F(WaitTest, ATimeOutEndsTheWaitAtTheFirstPassEndAtOrAfterIt)
{
    // The condition is asked once per pass; here it also moves the time on by 100 ms.
    for (Form form : kAllForms) {
        SCOPED_TRACE((int)form);
        VirtualTime time;
        LSignalObject signal;
        const uint64_t start = time.NowMs();
        int passes = 0;
        // With a time-out of 500 ms the passes end at 100, 200, 300, 400 and 500 ms; the fifth is
        // the first to reach the deadline.
        auto step = [&] {
            passes++;
            time.AdvanceMs(100);
            return false;
        };
        TraceCapture trace;
        EXPECT_EQ(RunWait(form, signal, step, true, 500), LPROCESS_FAILED);
        EXPECT_EQ(time.NowMs() - start, 500u);
        EXPECT_EQ(passes, 5);
        EXPECT_TRUE(trace.Contains("Timed out"));
        // Running out of time is an ordinary end: it is traced, but not as an error.
        EXPECT_TRUE(trace.ErrorLines().empty());
    }
}

TEST_F(WaitTest, ATimeOutOfZeroEndsAfterOnePass)
{
    for (Form form : kAllForms) {
        SCOPED_TRACE((int)form);
        VirtualTime time;
        LSignalObject signal;
        int passes = 0;
        int posted = 0;
        ASSERT_TRUE(cf::RunLoop::Post([&] { posted++; }));
        EXPECT_EQ(RunWait(
                      form, signal,
                      [&] {
                          passes++;
                          return false;
                      },
                      true, 0),
                  LPROCESS_FAILED);
        // The deadline is already reached at the start, yet the condition is still asked once.
        EXPECT_EQ(passes, 1);
        // That one pass handled what was pending.
        EXPECT_EQ(posted, 1);
    }
}

TEST_F(WaitTest, AStepOfTheTimeOfDayNeitherEndsAWaitEarlyNorStretchesIt)
{
    // A deadline kept in time of day would pass at once with the step of +3600 s and come an hour
    // late with -3600 s.
    for (int64_t stepSeconds : {3600, -3600}) {
        SCOPED_TRACE(stepSeconds);
        VirtualTime time;
        TestClock clock;
        const uint64_t start = time.NowMs();
        bool stepped = false;
        auto condition = [&] {
            // The step is made once, inside the first pass, when the wait has already begun.
            if (!stepped) {
                struct timeval now = LClockWallTime();
                clock.SetWall(now.tv_sec + stepSeconds, now.tv_usec);
                stepped = true;
            }
            time.AdvanceMs(100);
            clock.AdvanceMs(100);
            return false;
        };
        EXPECT_EQ(LEventQueueRunUntilStopConditionOrTimeout(condition, true, 500), LPROCESS_FAILED);
        EXPECT_EQ(time.NowMs() - start, 500u);
    }
}

TEST_F(WaitTest, AWorkerSignalEndsAWaitWithoutTimeOutPromptly)
{
    // Nothing else wakes the main loop: without the signal's descriptor as a source this wait
    // would last until the bound of the time-out.
    for (Form form : kSignalForms) {
        SCOPED_TRACE((int)form);
        LSignalObject signal;
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            signal.Signal();
        });
        // The 60000 ms are only a bound on a failing run; LPROCESS_COMPLETE shows that the signal
        // ended the wait.
        EXPECT_EQ(RunWait(form, signal, [] { return false; }, true, 60000), LPROCESS_COMPLETE);
        // The worker uses signal by reference, so it must be finished before signal is destroyed.
        worker.join();
    }
}

// Nothing can signal an empty group, so two passes of 100 ms bring the wait to its 200 ms.
TEST_F(WaitTest, AnEmptyGroupIsReportedAndTheWaitEndsByItsTimeOut)
{
    VirtualTime time;
    LSignalObjectGroup group;
    TraceCapture trace;
    EXPECT_EQ(LEventQueueRunUntilGroupSignalledOrStopConditionOrTimeout(
                  group,
                  [&] {
                      time.AdvanceMs(100);
                      return false;
                  },
                  true, 200),
              LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("No objects in group"));
}

TEST_F(WaitTest, AWindowWaitEndsWhenAnEventClosesTheWindow)
{
    VirtualTime time;
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ui::RunPending();
    window.PostCommand(kCmCloseMe);
    // LPROCESS_STOPPED tells the closing of the window apart from the 30000 ms running out.
    EXPECT_EQ(window.ProcessWait(30000), LPROCESS_STOPPED);
    EXPECT_EQ(window.hwndDlg, nullptr);

    RecordingWindow open;
    ASSERT_TRUE(open.Create());
    open.InitCommon(LCocoaDialogCenterOnScreen, true);
    ui::RunPending();
    // Wait's time-out passes here: the window is still valid afterwards.
    cf::RunLoop::Post([&] { time.AdvanceMs(300); });
    EXPECT_TRUE(open.Wait(200));
    open.PostCommand(kCmCloseMe);
    EXPECT_FALSE(open.Wait(200));
}

// The outer wait's first pass runs the inner one, from 100 to 300 ms; two more passes of 100 ms
// then take the outer to 500. The inner wait's time counts against the outer deadline instead of
// extending it.
TEST_F(WaitTest, ANestedWaitReturnsToTheOuterWhichKeepsItsOwnDeadline)
{
    VirtualTime time;
    const uint64_t start = time.NowMs();
    uint64_t innerEnded = 0;
    lprresult_t inner = -1;
    ASSERT_TRUE(cf::RunLoop::Post([&] {
        inner = LEventQueueRunUntilStopConditionOrTimeout(
            [&] {
                time.AdvanceMs(50);
                return false;
            },
            true, 200);
        innerEnded = time.NowMs() - start;
    }));
    lprresult_t outer = LEventQueueRunUntilStopConditionOrTimeout(
        [&] {
            time.AdvanceMs(100);
            return false;
        },
        true, 500);
    EXPECT_EQ(inner, LPROCESS_FAILED);
    // The inner wait began after the outer's first 100 ms and ran its own 200.
    EXPECT_EQ(innerEnded, 300u);
    EXPECT_EQ(outer, LPROCESS_FAILED);
    EXPECT_EQ(time.NowMs() - start, 500u);
}

// The call is only reported: the true condition still gives its usual result on the worker.
TEST_F(WaitTest, AWaitOffTheMainThreadIsReported)
{
    TraceCapture trace;
    lprresult_t result = -1;
    std::thread worker([&] { result = LEventQueueRunUntilStopConditionOrTimeout([] { return true; }, true, 10); });
    // The join also makes the worker's write to result visible to the checks below.
    worker.join();
    EXPECT_EQ(result, LPROCESS_STOPPED);
    EXPECT_TRUE(trace.Contains("Called on a background thread!"));
}
