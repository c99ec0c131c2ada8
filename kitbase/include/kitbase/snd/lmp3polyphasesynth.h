#pragma once
// The polyphase synthesis filter bank of the MP3 decoder (ISO/IEC 11172-3): each time slot, 32
// subband samples per channel become 32 output samples.
//
// The V history of each channel is never shifted: the window of 1,024 values moves down by 64
// each slot and is copied back once every 16 slots. Output is sample_t with 2^19 for a decoded
// amplitude of 1.0, truncated toward zero and not clamped. Synthesize allocates nothing.

#include <cstdint>

#include "kitbase/snd/lsamples.h"

class LMP3LookupTables;

class LMP3PolyphaseSynth {
public:
    LMP3PolyphaseSynth();
    LMP3PolyphaseSynth(const LMP3PolyphaseSynth&) = delete;
    LMP3PolyphaseSynth& operator=(const LMP3PolyphaseSynth&) = delete;

    // Offset 1,088 and a history of zeros (construction and every seek).
    void Reset();

    // One slot: channel 0's subband samples at in[0..31], channel 1's at in[32..63] when
    // bStereo; 32 frames into out, interleaved when bStereo.
    void Synthesize(const float* in, sample_t* out, bool bStereo);

    // The standard's synthesis window D[0..511].
    static const float D[512];

    // Row i of the matrixing with the output scale: sum over k of N[i][k] x in[k].
    static float MatrixMultiplyNoOpt(int row, const float* in);
    // Output i of one channel: the 16-term sum of D and V of the standard (V with the output
    // scale, as MatrixMultiplyNoOpt makes it).
    static float VectorWindowSumNoOpt(const float* V, int i);

    // Channel c's history at c x 2,048.
    alignas(64) float Buffer[4096];
    int32_t iOffset = 1088;

private:
    const LMP3LookupTables* pTables;

    // The matrixing of one channel's 32 subband samples into V at the offset (unscaled: the
    // scale is in the window).
    void Matrix(const float* in, float* V);
    // The 32 outputs of one channel, every `stride`-th sample of out.
    void WindowSum(const float* V, sample_t* out, int stride);
};
