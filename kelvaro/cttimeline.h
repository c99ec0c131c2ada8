#pragma once
// Where the microphone meets the stream in a recording. The stream is the recording's clock:
// each microphone frame is mixed into the stream frame that played at the same moment, so a
// recording is as long as the stream and the voice lands where it was spoken.
//
// Both sides arrive in pieces of their own timing. What one side has beyond the other waits for
// the next pass: the stream waits for a lagging microphone up to kStreamWaitMs, then goes on with
// silence in the microphone's place (and the microphone's frames for that stretch, when they
// come, are dropped, so it stays in step; a microphone whose every frame comes too late for
// kGiveUpMs is let in late rather than never); the microphone waits for a late stream up to
// kMicLeadMs, then its oldest frames go. A side that has nothing at all (no stream, or the
// microphone off) is not waited for: the other goes alone.
//
// The decision only: the engine keeps the frames and does what a pass says.

#include <cstdint>

#include "kitbase/snd/lsamples.h"

class CTTimeline {
public:
    // Sound servers hand some microphones over in blocks of up to 2 s (a source of fixed latency,
    // such as a sine source or a network one): the stream waits that long and more for them.
    static constexpr int kStreamWaitMs = 2500;
    static constexpr int kMicLeadMs = 500;
    static constexpr int kGiveUpMs = 2000;

    // What one pass does.
    struct Pass {
        // Frames recorded now.
        samplecount_t frames = 0;
        // Of them, taken from the stream's (the rest of the stream waits); 0 or frames.
        samplecount_t stream = 0;
        // Taken from the microphone's, from the first frame on; the rest up to frames is silence.
        samplecount_t mic = 0;
        // Microphone frames dropped before the pass takes any.
        samplecount_t micDropped = 0;
    };

    // A new timeline at the recording's rate; the stream never waits for more than half of what
    // its buffer holds (room, in frames).
    void Reset(samplerate_t rate, samplecount_t room);

    // streamHeld and micHeld: frames each side has waiting. streamActive: the stream is running
    // (a quiet spell of it is waited for); micLive: the microphone records.
    Pass Next(samplecount_t streamHeld, samplecount_t micHeld, bool streamActive, bool micLive);
    // At a stream's start, from when each side's frames were captured: micBefore microphone
    // frames, counted from the first it holds, came before the stream's first frame (they go
    // first, alone, and the stream waits for them); a negative count is how much later the
    // microphone's first frame came (the stream's frames before it go without the microphone).
    void AlignAtStreamStart(samplecount_t micBefore);
    // Everything the stream holds goes now (it stopped, or the recording ends).
    Pass Flush(samplecount_t streamHeld, samplecount_t micHeld, bool micLive);

    // Microphone frames replaced by silence and dropped, since Reset.
    uint64_t GetMicSilenceFrames() const { return micSilence; }
    uint64_t GetMicDroppedFrames() const { return micDroppedAll; }

private:
    // Takes what the microphone owes first; answers what is left of micHeld.
    samplecount_t Repay(samplecount_t micHeld, Pass& pass);
    void Fill(Pass& pass, samplecount_t micHeld);

    samplecount_t streamWait = 22050;
    samplecount_t micLead = 22050;
    samplecount_t giveUp = 88200;
    // Microphone frames still to come for stretches the stream went on without.
    samplecount_t owed = 0;
    samplecount_t maxOwed = 44100;
    // Microphone frames dropped in a row for being late, none mixed since.
    samplecount_t lateRun = 0;
    // From the stream's start: microphone frames that came before it, still to go alone, and
    // stream frames that came before the microphone's first, still to go without it.
    samplecount_t leadIn = 0;
    samplecount_t lateIn = 0;
    uint64_t micSilence = 0;
    uint64_t micDroppedAll = 0;
};
