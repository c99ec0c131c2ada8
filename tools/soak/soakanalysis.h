#pragma once
// Places every frame of a recording of the soak signal in the played sequence and counts what
// went wrong on the way: silence inserted between signal frames, frames that never arrived,
// frames that came twice, and frames that carry no index (changed on the way).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct SoakReport {
    int64_t played = 0;          // frames of signal played
    int64_t recorded = 0;        // frames in the recording, whatever they hold
    int64_t signalFrames = 0;    // frames that carry an index of the played sequence
    int64_t firstIndex = -1;     // the lowest and highest index recorded; -1 when none was
    int64_t lastIndex = -1;
    int64_t leadingSilence = 0;  // silent frames before the first signal frame
    int64_t trailingSilence = 0; // silent frames after the last one
    int64_t gaps = 0;            // runs of silence after the first signal frame, not at the end
    int64_t gapFrames = 0;
    int64_t longestGap = 0;
    int64_t jumps = 0;           // runs of indices between the first and the last never recorded
    int64_t missingFrames = 0;
    int64_t stepsBack = 0;       // places where the index went back
    int64_t repeatedFrames = 0;  // signal frames whose index had been recorded before
    int64_t altered = 0;         // frames that are neither silence nor a played frame
    // Where the gaps and jumps are: the index of the first frame after each, in order of index,
    // the first kListed of them.
    struct Event {
        bool gap;       // silence inserted (else frames missing)
        int64_t at;     // index of the played frame that follows
        int64_t frames; // its length
    };
    static constexpr size_t kListed = 12;
    std::vector<Event> events;
    int64_t eventsInFirst10s = 0; // gaps and jumps within the first 10 s of the signal

    // Frames missing before the first signal frame and after the last.
    int64_t MissingAtStart() const { return signalFrames ? firstIndex : played; }
    int64_t MissingAtEnd() const { return signalFrames ? played - 1 - lastIndex : 0; }
    // Nothing inserted, lost or changed: every played frame is there, once, in order. A capture
    // of a sink's monitor misses the first frames of a stream that starts (the sink rewinds to
    // play it at once, and what the monitor had handed out is not taken back): startAllowed is
    // what the server's own capture of the same monitor missed.
    bool Whole(int64_t startAllowed = 0) const
    {
        return signalFrames > 0 && gaps == 0 && missingFrames == 0 && MissingAtStart() <= startAllowed &&
               MissingAtEnd() == 0 && repeatedFrames == 0 && stepsBack == 0 && altered == 0;
    }
    void Print(FILE* out, const char* name) const;
};

class SoakAnalysis {
public:
    explicit SoakAnalysis(int64_t playedFrames);

    // The next frames of the recording, interleaved stereo.
    void Add(const int16_t* samples, size_t frames);
    // Once, after the last frames.
    SoakReport Finish();

private:
    SoakReport report;
    std::vector<bool> seen;
    void AddEvent(bool gap, int64_t at, int64_t frames);

    int64_t previous = -1;   // the last signal frame's index
    int64_t silentRun = 0;   // silent frames since the last frame that was not silence
};
