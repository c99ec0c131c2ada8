#include "cttimeline.h"

#include <algorithm>

void CTTimeline::Reset(samplerate_t rate, samplecount_t room)
{
    if (rate <= 0)
        rate = 44100;
    streamWait = std::min(samplecount_t(rate) * kStreamWaitMs / 1000, room / 2);
    giveUp = samplecount_t(rate) * kGiveUpMs / 1000;
    lateRun = 0;
    micLead = samplecount_t(rate) * kMicLeadMs / 1000;
    // A microphone that owes more than a second has stopped delivering; when it comes back it
    // starts where the stream then is.
    maxOwed = samplecount_t(rate);
    owed = 0;
    leadIn = lateIn = 0;
    micSilence = 0;
    micDroppedAll = 0;
}

void CTTimeline::AlignAtStreamStart(samplecount_t micBefore)
{
    leadIn = micBefore > 0 ? micBefore : 0;
    lateIn = micBefore < 0 ? -micBefore : 0;
    owed = 0;
    lateRun = 0;
}

samplecount_t CTTimeline::Repay(samplecount_t micHeld, Pass& pass)
{
    const samplecount_t repaid = std::min(owed, micHeld);
    owed -= repaid;
    pass.micDropped += repaid;
    micDroppedAll += uint64_t(repaid);
    lateRun += repaid;
    if (lateRun > giveUp) {
        // It is always this late: better heard late than never.
        owed = 0;
        lateRun = 0;
    }
    return micHeld - repaid;
}

void CTTimeline::Fill(Pass& pass, samplecount_t micHeld)
{
    pass.mic = std::min(pass.frames, micHeld);
    if (pass.mic > 0)
        lateRun = 0;
    const samplecount_t missing = pass.frames - pass.mic;
    micSilence += uint64_t(missing);
    owed = std::min(owed + missing, maxOwed);
}

CTTimeline::Pass CTTimeline::Next(samplecount_t streamHeld, samplecount_t micHeld, bool streamActive, bool micLive)
{
    Pass pass;
    if (!micLive) {
        owed = 0;
        leadIn = lateIn = 0;
        pass.frames = pass.stream = streamHeld;
        return pass;
    }
    if (!streamActive) {
        // The microphone alone: no stream to wait for.
        owed = 0;
        leadIn = lateIn = 0;
        pass.frames = pass.mic = micHeld;
        return pass;
    }
    if (leadIn > 0) {
        const samplecount_t n = std::min(leadIn, micHeld);
        if (n > 0) {
            leadIn -= n;
            pass.frames = pass.mic = n;
            return pass;
        }
        // On its way (a microphone that hands its sound over late): the stream waits, as long
        // as it would for the rest.
        if (streamHeld <= streamWait)
            return pass;
        leadIn = 0;
    }
    if (lateIn > 0 && streamHeld > 0) {
        const samplecount_t n = std::min(lateIn, streamHeld);
        lateIn -= n;
        pass.frames = pass.stream = n;
        return pass;
    }
    micHeld = Repay(micHeld, pass);
    if (micHeld >= streamHeld) {
        pass.frames = pass.stream = pass.mic = streamHeld;
        if (streamHeld > 0)
            lateRun = 0;
        // A stream later than the microphone may be waited for, not forever.
        const samplecount_t lead = micHeld - streamHeld;
        if (lead > micLead) {
            pass.micDropped += lead - micLead;
            micDroppedAll += uint64_t(lead - micLead);
            // The frames dropped are the oldest: the ones the pass would mix come after them.
            pass.mic = streamHeld;
        }
        return pass;
    }
    if (streamHeld - micHeld <= streamWait) {
        // The microphone lags: what the stream has beyond it waits.
        pass.frames = pass.stream = pass.mic = micHeld;
        if (micHeld > 0)
            lateRun = 0;
        return pass;
    }
    pass.frames = pass.stream = streamHeld;
    Fill(pass, micHeld);
    return pass;
}

CTTimeline::Pass CTTimeline::Flush(samplecount_t streamHeld, samplecount_t micHeld, bool micLive)
{
    Pass pass;
    leadIn = lateIn = 0;
    pass.frames = pass.stream = streamHeld;
    if (micLive) {
        micHeld = Repay(micHeld, pass);
        Fill(pass, micHeld);
    }
    return pass;
}
