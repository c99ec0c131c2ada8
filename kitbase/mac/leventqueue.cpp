/*
 * Blocks the caller while the run loop and event dispatch go on, until a stop condition, a signal
 * or a time-out ends the wait. The three public functions differ only in the descriptors and
 * signal test they hand to RunWait, and the LCocoaWindow waits use the disappearance of the window
 * as their condition. The result names the cause: LPROCESS_STOPPED for the condition,
 * LPROCESS_COMPLETE for the signal, LPROCESS_FAILED for the time-out.
 */
#include "kitbase/mac/leventqueue.h"

#include <memory>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lapplication.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/corefoundation/runloop.h"

namespace {

// A slice without a time-out, in seconds (the run loop waits without limit for it).
constexpr double kNoTimeoutSlice = 3.4028234663852886e35;

// The shared loop: condition, signal, one run-loop pass, dispatch, time-out; again. The
// descriptors wake a waiting pass when a signal is written from another thread.
lprresult_t RunWait(const char* name, const std::vector<int>& descriptors, const std::function<bool()>& signalled,
                    const LEventQueueStopConditionBlock& condition, bool useTimeout, utimems_t timeoutMs)
{
    LDebug::LogPrettyFunctionF(name, false, "%s", "");
    // A call from another thread is only logged; the wait still runs.
    if (!LIsMainThread())
        LDebug::LogPrettyFunctionF(name, true, "Called on a background thread!");
    const int64_t start = LClockMonotonicNs();
    std::vector<std::unique_ptr<cf::DescriptorSource>> sources;
    for (int fd : descriptors)
        sources.push_back(std::make_unique<cf::DescriptorSource>(fd));
    lprresult_t result;
    for (;;) {
        // Tested before the signal, so it wins when both hold. As both come before the first pass,
        // a wait that is already satisfied returns without running the loop.
        if (condition && condition()) {
            result = LPROCESS_STOPPED;
            break;
        }
        if (signalled && signalled()) {
            result = LPROCESS_COMPLETE;
            break;
        }
        // Armed anew for each pass.
        for (auto& source : sources)
            source->Arm();
        double slice = kNoTimeoutSlice;
        if (useTimeout) {
            // With a time-out of 250 ms and 100 ms gone, the slice is 0.15 seconds. The comparison
            // also keeps the unsigned subtraction from wrapping.
            uint64_t elapsed = (uint64_t)(LClockMonotonicNs() - start) / 1000000;
            // A pass that starts past the deadline only looks at what is pending.
            slice = elapsed < timeoutMs ? (double)(timeoutMs - elapsed) * 0.001 : 0;
        }
        if (cf::RunLoop::RunOnce(slice) == cf::RunLoop::kRunTimedOut)
            LDebug::LogPrettyFunctionF(name, false, "Timed out");
        LMacDispatchEvents();
        // Checked after the pass, so even a time-out of 0 gives one pass and one dispatch.
        if (useTimeout && (uint64_t)(LClockMonotonicNs() - start) / 1000000 >= timeoutMs) {
            result = LPROCESS_FAILED;
            break;
        }
    }
    return result;
}

} // namespace

lprresult_t LEventQueueRunUntilStopConditionOrTimeout(const LEventQueueStopConditionBlock& condition, bool useTimeout,
                                                      utimems_t timeoutMs)
{
    // With no descriptors, the condition is tested only when something else ends a pass.
    return RunWait(__PRETTY_FUNCTION__, {}, nullptr, condition, useTimeout, timeoutMs);
}

lprresult_t LEventQueueRunUntilSignalOrStopConditionOrTimeout(LSignalObjectRef signal,
                                                              const LEventQueueStopConditionBlock& condition,
                                                              bool useTimeout, utimems_t timeoutMs)
{
    std::vector<int> descriptors;
    // A negative descriptor is not watched; the signal is then noticed only between passes.
    if (signal.filedes[0] >= 0)
        descriptors.push_back(signal.filedes[0]);
    return RunWait(
        __PRETTY_FUNCTION__, descriptors, [signal] { return signal.IsSignaled(); }, condition, useTimeout, timeoutMs);
}

lprresult_t LEventQueueRunUntilGroupSignalledOrStopConditionOrTimeout(LSignalObjectGroup& group,
                                                                      const LEventQueueStopConditionBlock& condition,
                                                                      bool useTimeout, utimems_t timeoutMs)
{
    std::vector<int> descriptors;
    // Collected once, so members added to the group during the wait are not watched. The group is
    // held by reference and must outlive the call.
    for (size_t i = 0; i < group.GetCount(); i++)
        descriptors.push_back(group.fds[i].fd);
    return RunWait(
        __PRETTY_FUNCTION__, descriptors, [&group] { return group.IsSignaled(); }, condition, useTimeout,
        timeoutMs);
}

lprresult_t LCocoaWindow::ProcessWait(utimems_t timeoutMs)
{
    LTRACEPF("%u", timeoutMs);
    // Gives LPROCESS_STOPPED once the window is gone and LPROCESS_FAILED if the time runs out
    // first.
    return LEventQueueRunUntilStopConditionOrTimeout([this] { return !IsWindowValid(); }, true, timeoutMs);
}

bool LCocoaWindow::Wait(utimems_t timeoutMs)
{
    LTRACEPF("%u", timeoutMs);
    if (timeoutMs == 0)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "uTimeOutMS > 0", __FILE__, __LINE__);
    LEventQueueRunUntilStopConditionOrTimeout([this] { return !IsWindowValid(); }, true, timeoutMs);
    // True means that the window is still there, that is, the time ran out. The window itself is
    // asked, so one that vanished in the last pass counts as gone.
    return IsWindowValid();
}
