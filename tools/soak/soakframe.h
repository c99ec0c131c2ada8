#pragma once
// The soak signal: every stereo frame carries its own index, so each frame of a recording can be
// placed in the played sequence. The index (26 bits, about 25 minutes at 44.1 kHz) and a 4-bit
// check are scrambled into 30 bits, 15 per channel, so the signal sounds like noise rather than
// a ramp; each sample lies in -16384..16383, where the server's 16-bit to float conversion and
// the driver's conversion back to 16 bits give the same value again. Silence (0, 0) carries no
// index, so inserted silence is told from the signal.

#include <cstdint>

struct SoakFrame {
    int16_t left;
    int16_t right;
};

constexpr int kSoakIndexBits = 26;
constexpr int64_t kSoakMaxFrames = int64_t(1) << kSoakIndexBits;
constexpr int kSoakSampleLowest = -16384;
constexpr int kSoakSampleHighest = 16383;

// The frame that carries index (0 <= index < kSoakMaxFrames).
SoakFrame SoakEncodeFrame(uint32_t index);

// The index a frame carries, or -1 when its check does not hold.
int64_t SoakDecodeFrame(int16_t left, int16_t right);
