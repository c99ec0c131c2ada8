#pragma once
// Sources for the waveform and player tests: a sine of a chosen amplitude, a source whose samples
// tell the frame they came from, and a slow source that counts its reads.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "kitbase/snd/lsoundsource.h"

// A sine of the amplitude (in the library's sample units) on every channel; the declared peak is
// the amplitude.
class ToneSource : public LGeneratedSourceBase {
public:
    ToneSource(samplerate_t rate, chancount_t channels, sampleposition_t frames, sample_t a, double hz)
        : LGeneratedSourceBase(rate, channels, frames), amplitude(a), step(2 * M_PI * hz / rate)
    {
        Peak = a;
    }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t f = 0; f < frames; f++, position++) {
            const sample_t v =
                position < 0 || position >= end ? 0 : (sample_t)std::lround(amplitude * std::sin(step * (double)position));
            for (chancount_t c = 0; c < nChans; c++)
                *buffer++ = v;
        }
    }

private:
    sample_t amplitude;
    double step;
};

// Stereo samples that carry their frame number: the left channel its low 15 bits, the right the
// next 15, each shifted left by 4 (within full scale).
class PositionSource : public LGeneratedSourceBase {
public:
    PositionSource(samplerate_t rate, sampleposition_t frames) : LGeneratedSourceBase(rate, 2, frames)
    {
        Peak = 0x7FFF0;
    }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t f = 0; f < frames; f++, position++) {
            const int64_t p = std::clamp<int64_t>(position, 0, end);
            *buffer++ = (sample_t)((p & 0x7FFF) << 4);
            *buffer++ = (sample_t)(((p >> 15) & 0x7FFF) << 4);
        }
    }
    // The frame number of a device frame played at 0 dB (each sample times 4096).
    static int64_t Decode(int32_t left, int32_t right)
    {
        return (int64_t)((left >> 16) & 0x7FFF) | ((int64_t)((right >> 16) & 0x7FFF) << 15);
    }
};

// Silence that takes a while over each read and counts the reads.
class SlowSource : public LGeneratedSourceBase {
public:
    SlowSource(samplerate_t rate, sampleposition_t frames, std::atomic<int>& readCount)
        : LGeneratedSourceBase(rate, 2, frames), reads(readCount)
    {
    }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        reads.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::fill(buffer, buffer + (size_t)frames * nChans, 0);
        position += frames;
    }

private:
    std::atomic<int>& reads;
};
