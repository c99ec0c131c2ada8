#pragma once
// The recorder's start-up and shut-down bookkeeping: the pause the virtual device needs after a
// previous run disconnected it, the run counter, and the time of the disconnection. Main thread.

#include <cstdint>

#include "kitbase/mac/lcocoawindow.h"

// The time of the engine's last disconnection, in whole seconds since the epoch ("%lld").
#define STARTUP_DISCONNECT_SECTION "VirtualAudioDevice"
#define STARTUP_DISCONNECT_KEY "LastDisconnectTime"
// The run counter, a decimal number, missing before the first run.
#define STARTUP_RUNTIMES_SECTION "Settings"
#define STARTUP_RUNTIMES_KEY "KelvaroRunTimes"
// The device needs this long after a disconnection before it is loaded again.
constexpr int kStartUpPauseSeconds = 10;

// A stored number: leading characters below '!' skipped, one sign, digits up to the first
// non-digit (none: 0); a value past the range of the type stops at its end.
int64_t StartUpParseSeconds(const char* text);

// Whole seconds still to wait at `now` after a disconnection at `stored`: none once the pause has
// passed; a time in the future (the clock was set back) counts as now, so never more than the
// whole pause.
int StartUpWaitSeconds(int64_t stored, int64_t now);

// Waits out the rest of the pause after the stored disconnection under a progress window over
// `window`, pumping its events in 100 ms slices; returns at once when there is nothing to wait.
void StartUpWaitAfterDisconnection(LCocoaWindow& window);

// Counts this run in the settings; returns the new count.
int StartUpCountRun();

// Repairs the WAV recordings in the recordings folder that an earlier run left open-ended (it
// died while recording): their sizes are set from their length. Each repair is written to the
// activity log and the trace; returns how many were repaired.
int StartUpRepairRecordings();

// Stores the time of day as the last disconnection.
void StartUpStoreDisconnectTime();
