#pragma once
// A recording of the soak signal with a live microphone mixed in. The microphone is mono and the
// recorder adds the same value to both channels of a frame, so the difference of the channels is
// the signal's own: following the played sequence by that difference, each frame's signal (or
// silence) is found again and the rest is the microphone. The recording is then checked as one
// without it, and the microphone's presence is told window by window (100 ms).

#include <cstdint>
#include <cstdio>
#include <vector>

struct SoakMicReport {
    int64_t windows = 0;     // whole 100 ms windows of the recording
    int64_t micWindows = 0;  // those holding the microphone
    int64_t unplaced = 0;    // frames that neither the signal nor silence explains (left as they are)

    void Print(FILE* out, const char* name) const;
};

// Takes the microphone out of the interleaved stereo samples (the played sequence has `played`
// frames), in place, and reports where it was.
SoakMicReport SoakRemoveMicrophone(std::vector<int16_t>& samples, int64_t played);
