#include "ctpassreporter.h"

#include "ctengine.h"

void CTPassReporter::Forget()
{
    bTold = false;
    toldStream = toldMic = 0;
    toldElapsedMs = -1;
    toldNs = 0;
}

void CTPassReporter::KeepLoudest(LDBMC& loudest, const LDBMC& levels)
{
    if (loudest.GetChannels() != levels.GetChannels()) {
        loudest = levels;
        return;
    }
    for (chancount_t c = 0; c < levels.GetChannels(); c++)
        if (levels[c].Get() > loudest[c].Get())
            loudest[c] = levels[c];
}

void CTPassReporter::AddLevels(const LDBMC& stream, const LDBMC& mic)
{
    if (!bMeasured) {
        streamLoudest = stream;
        micLoudest = mic;
        bMeasured = true;
        return;
    }
    KeepLoudest(streamLoudest, stream);
    KeepLoudest(micLoudest, mic);
}

void CTPassReporter::AddElapsed(long ms)
{
    elapsedMs = ms;
}

bool CTPassReporter::Take(int64_t nowNs, bool last, CTEnginePassReport& report)
{
    const long stream = bMeasured ? CTEnginePackLevels(streamLoudest) : 0;
    const long mic = bMeasured ? CTEnginePackLevels(micLoudest) : 0;
    const bool levelsChanged = bMeasured && (!bTold || stream != toldStream || mic != toldMic);
    const bool timeChanged =
        elapsedMs >= 0 && (!bTold || toldElapsedMs < 0 ||
                           (last ? elapsedMs != toldElapsedMs : Tenths(elapsedMs) != Tenths(toldElapsedMs)));
    if (!levelsChanged && !timeChanged) {
        // The window shows these already: the loudest start again with the next pass. A time
        // within the tenth shown waits, to the millisecond, for the last message.
        bMeasured = false;
        if (last)
            elapsedMs = -1;
        return false;
    }
    // The stretch of the clock of the last message: what the passes bring meanwhile joins this.
    if (!last && bTold && nowNs / kIntervalNs == toldNs / kIntervalNs)
        return false;
    report.streamLevels = stream;
    report.micLevels = mic;
    report.elapsedMs = elapsedMs;
    if (bMeasured) {
        toldStream = stream;
        toldMic = mic;
    }
    if (elapsedMs >= 0)
        toldElapsedMs = elapsedMs;
    toldNs = nowNs;
    bTold = true;
    bMeasured = false;
    elapsedMs = -1;
    return true;
}
