#pragma once
// The audio pipeline's vocabulary: samples, frames, counts, the per-call limit, owning sample
// arrays and the measurements taken on buffers.
//
// A sample_t carries a 16-bit value shifted left by 4, so nominal full scale is 0x7FFF0 upwards
// and -0x80000 downwards; larger values are legal inside the pipeline. Frames are interleaved:
// sample k of frame f lies at f * channels + k. Counts and positions are in frames unless a name
// says samples.
//
// Nothing here allocates except LSampleArray: the measurements and the gain run on every block of
// the audio threads.

#include <cstdint>

#include "kitbase/gen/larray.h"

typedef int32_t sample_t;
typedef int64_t samplecount_t;
typedef int64_t sampleposition_t;
typedef int32_t samplerate_t;
typedef uint8_t chancount_t;
// Gain in units of 1/512: 512 is unity.
typedef int32_t sndgainquick_t;
// Every sink in this system passes -1.
typedef int32_t LSpeakerLayout;

// The most frames one Read or Write moves.
#define LS_MAXAUDBUF 8192

// Owns frames x channels samples, zeroed.
class LSampleArray : public LArray<sample_t> {
public:
    LSampleArray(samplecount_t nSamples, chancount_t nChans);
};

// max(largest, -smallest) over frames x channels samples; 0 for no samples.
sample_t GetBufferPeak(const sample_t* buffer, samplecount_t frames, chancount_t nChans);
// The same over one channel of an interleaved buffer.
sample_t GetBufferPeakChan(chancount_t chan, const sample_t* buffer, samplecount_t frames, chancount_t nChans);
// Mean square in units of (sample / 32)^2, summed in split 32-bit accumulators.
uint32_t GetBufferMeanSquare(const sample_t* buffer, samplecount_t frames, chancount_t nChans);
uint32_t GetBufferMeanSquareChan(chancount_t chan, const sample_t* buffer, samplecount_t frames, chancount_t nChans);

// Each sample becomes (gain * s) >> 9 in wrapping 32-bit arithmetic; no clamping.
void GainAudioBufferQuick(sndgainquick_t gain, sample_t* buffer, samplecount_t samples);

// s x gain, the gain in Q24 (16,777,216 is 1.0), from 12-bit halves so that every product stays
// in 32 bits: (sHi * gHi) + ((sLo * gHi) >> 12) + ((gLo * sHi) >> 12), wrapping like 32-bit
// arithmetic for samples far outside the pipeline's range.
inline sample_t MultiplyQ24(sample_t s, int32_t gain)
{
    int32_t sHi = s >> 12, sLo = s & 0xFFF, gHi = gain >> 12, gLo = gain & 0xFFF;
    return (int32_t)((uint32_t)((int64_t)sHi * gHi) + (uint32_t)((sLo * gHi) >> 12) +
                     (uint32_t)((int32_t)((int64_t)gLo * sHi) >> 12));
}

void ClearAudioBuffer(sample_t* buffer, samplecount_t frames, chancount_t nChans);
void ClearAudioBuffer(sample_t* buffer, samplecount_t samples);

int64_t GetBytesFromSamples(samplecount_t samples);
int64_t GetBytesFromSamples(samplecount_t frames, chancount_t nChans);
