/*
 * Measures, scales and clears buffers of interleaved samples. Whole-buffer measures walk the
 * samples as one run with stride 1, while single-channel measures start at the channel's offset
 * and step by the channel count, so both go through the same two strided loops. Frame counts below
 * 1 measure as 0.
 */
#include "kitbase/snd/lsamples.h"

#include <cstring>

LSampleArray::LSampleArray(samplecount_t nSamples, chancount_t nChans)
{
    LASSERT(nSamples >= 0, "LSampleArray::LSampleArray");
    SetArraySize(nSamples > 0 ? (size_t)nSamples * nChans : 0);
}

namespace {

// Samples measured for a frame count; 0 when there is nothing to measure.
inline samplecount_t Measured(samplecount_t frames, chancount_t nChans) { return frames < 1 ? 0 : frames * nChans; }

// Both extremes start at 0, so an empty buffer gives 0 and the result is never negative.
sample_t PeakStrided(const sample_t* buffer, samplecount_t n, samplecount_t stride)
{
    sample_t hi = 0, lo = 0;
    for (samplecount_t i = 0; i < n; i++) {
        sample_t s = buffer[i * stride];
        hi = s > hi ? s : hi;
        lo = s < lo ? s : lo;
    }
    // -lo in 64 bits: a buffer holding INT32_MIN has no 32-bit magnitude.
    int64_t neg = -(int64_t)lo;
    return neg > hi ? (sample_t)(neg > INT32_MAX ? INT32_MAX : neg) : hi;
}

// Gives the mean of the squared samples after a shift right by 5. The sum is kept in two 32-bit
// parts, the low 13 bits of each square and the rest, so that no 64-bit arithmetic is needed.
uint32_t MeanSquareStrided(const sample_t* buffer, samplecount_t n, samplecount_t stride)
{
    if (n < 1)
        return 0;
    uint32_t lo = 0, hi = 0;
    for (samplecount_t i = 0; i < n; i++) {
        // The unsigned square is exact for a negative q too, as long as its magnitude stays below
        // 65536.
        int32_t q = buffer[i * stride] >> 5;
        uint32_t p = (uint32_t)q * (uint32_t)q;
        lo += p & 0x1FFF;
        hi += p >> 13;
    }
    hi += lo >> 13;
    uint32_t n32 = (uint32_t)n;
    // Scaling the remainder separately keeps the fraction of the division: hi 5 over 2 samples
    // gives 16384 + 4096 = 20480.
    return (hi / n32) * 8192 + ((hi % n32) * 8192) / n32;
}

// A measure over one channel of an interleaved buffer; 0 for a channel the buffer does not have.
template <class Measure>
auto OneChannel(Measure measure, chancount_t chan, const sample_t* buffer, samplecount_t frames, chancount_t nChans)
{
    if (chan >= nChans) {
        LDebug::LogPrettyFunctionF("OneChannel", true, "channel %u of %u", (unsigned)chan, (unsigned)nChans);
        return decltype(measure(buffer, 0, 1))(0);
    }
    return measure(buffer + chan, frames < 1 ? 0 : frames, nChans);
}

} // namespace

sample_t GetBufferPeak(const sample_t* buffer, samplecount_t frames, chancount_t nChans)
{
    return PeakStrided(buffer, Measured(frames, nChans), 1);
}

uint32_t GetBufferMeanSquare(const sample_t* buffer, samplecount_t frames, chancount_t nChans)
{
    return MeanSquareStrided(buffer, Measured(frames, nChans), 1);
}

sample_t GetBufferPeakChan(chancount_t chan, const sample_t* buffer, samplecount_t frames, chancount_t nChans)
{
    return nChans == 1 ? GetBufferPeak(buffer, frames, 1) : OneChannel(PeakStrided, chan, buffer, frames, nChans);
}

uint32_t GetBufferMeanSquareChan(chancount_t chan, const sample_t* buffer, samplecount_t frames, chancount_t nChans)
{
    return nChans == 1 ? GetBufferMeanSquare(buffer, frames, 1)
                       : OneChannel(MeanSquareStrided, chan, buffer, frames, nChans);
}

void GainAudioBufferQuick(sndgainquick_t gain, sample_t* buffer, samplecount_t samples)
{
    // A gain of 512 is unity. The cast to signed comes before the shift, so the sign survives:
    // gain 256 on -1000 gives -256000 >> 9 = -500.
    for (samplecount_t i = 0; i < samples; i++)
        buffer[i] = (int32_t)((uint32_t)gain * (uint32_t)buffer[i]) >> 9;
}

void ClearAudioBuffer(sample_t* buffer, samplecount_t samples)
{
    LASSERT(samples >= 0, "Samples >= 0");
    if (samples > 0)
        memset(buffer, 0, (size_t)samples * sizeof(sample_t));
}

void ClearAudioBuffer(sample_t* buffer, samplecount_t frames, chancount_t nChans)
{
    ClearAudioBuffer(buffer, frames * nChans);
}

int64_t GetBytesFromSamples(samplecount_t samples)
{
    LASSERT(samples >= 0, "Samples >= 0");
    return samples * (int64_t)sizeof(sample_t);
}

int64_t GetBytesFromSamples(samplecount_t frames, chancount_t nChans)
{
    return GetBytesFromSamples(frames * nChans);
}
