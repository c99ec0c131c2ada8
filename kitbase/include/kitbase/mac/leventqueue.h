#pragma once
// Waits of the main thread that keep the windows working: they run the main run loop and
// dispatch window events in passes until a signal is set, a stop condition holds or a time-out
// passes. Each pass blocks until something happens or the time left runs out; elapsed time is
// measured on the monotonic clock, so a step of the time of day neither ends a wait early nor
// stretches it. Waits nest: each has its own start. Main thread only (off it the wait is
// reported and runs anyway).

#include <functional>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/gen/ltypes.h"

// True ends the wait.
typedef std::function<bool()> LEventQueueStopConditionBlock;

// 1 (LPROCESS_STOPPED) when the condition held, 2 (LPROCESS_FAILED) when the time-out passed;
// without useTimeout the time-out is ignored.
lprresult_t LEventQueueRunUntilStopConditionOrTimeout(const LEventQueueStopConditionBlock& condition, bool useTimeout,
                                                      utimems_t timeoutMs);
// Also 0 (LPROCESS_COMPLETE) when the signal is set; the condition is tested first.
lprresult_t LEventQueueRunUntilSignalOrStopConditionOrTimeout(LSignalObjectRef signal,
                                                              const LEventQueueStopConditionBlock& condition,
                                                              bool useTimeout, utimems_t timeoutMs);
// 0 when any member of the group is set.
lprresult_t LEventQueueRunUntilGroupSignalledOrStopConditionOrTimeout(LSignalObjectGroup& group,
                                                                      const LEventQueueStopConditionBlock& condition,
                                                                      bool useTimeout, utimems_t timeoutMs);
