#pragma once
// What the engine's passes tell the window: the meters' levels and the recording's elapsed time.
//
// The engine passes every 20 ms; the window needs no more than the eye takes in. A message goes
// only when it would change what the window shows (a level in whole decibels, or the time in
// tenths of a second, the window's read-out), and at most one in each kIntervalNs of the clock:
// twenty a second while the levels move, ten while a steady sound records (the time), none while
// it only plays. The levels a message carries are the loudest of each channel over the passes
// since the last message, so that a short peak between two messages is still shown.
//
// The engine's thread alone uses it.

#include <cstdint>

#include "kitbase/snd/ldb.h"

// The levels (CTEnginePackLevels; 0, no channels, when no pass measured any since the last
// message) and the elapsed time of the recording (-1 when no pass wrote since then).
struct CTEnginePassReport {
    long streamLevels = 0;
    long micLevels = 0;
    long elapsedMs = -1;
};

class CTPassReporter {
public:
    // One message at most in each stretch of the clock this long: twenty a second.
    static constexpr int64_t kIntervalNs = 50 * int64_t(1000000);

    // What the window shows is not known (the thread starts, or the window has put its meters
    // and time back, as it does when the stream stops): the next pass that measured or wrote is
    // told at once.
    void Forget();
    // A pass measured these levels (a message carries the loudest since the last one, changed
    // or not).
    void AddLevels(const LDBMC& stream, const LDBMC& mic);
    // A pass wrote: the recording's elapsed time now.
    void AddElapsed(long ms);
    // Whether a message is due at nowNs (the library's monotonic clock), and what it says; what
    // it says then counts as shown. last: the stream stops or the thread ends, so that nothing
    // is held back for a later message: whatever differs from what was told goes now, the time
    // to the millisecond.
    bool Take(int64_t nowNs, bool last, CTEnginePassReport& report);

private:
    // The loudest of each channel since the last message.
    static void KeepLoudest(LDBMC& loudest, const LDBMC& levels);
    // The time as the window shows it: tenths of a second, rounded to the nearest.
    static long Tenths(long ms) { return (ms + 50) / 100; }

    // Since the last message.
    bool bMeasured = false;
    LDBMC streamLoudest;
    LDBMC micLoudest;
    long elapsedMs = -1;
    // What the window was told last (packed levels, 0 none), and when.
    bool bTold = false;
    long toldStream = 0;
    long toldMic = 0;
    long toldElapsedMs = -1;
    int64_t toldNs = 0;
};
