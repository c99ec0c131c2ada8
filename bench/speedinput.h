/*
 * Synthesises the test sound once, on the first call of SpeedInput::Get, and keeps it for the rest
 * of the process. SpeedInputSource plays the integer copy by reference with its own position, so
 * each new source starts at frame 0 without copying the data.
 */
#pragma once
// The 60 s of 44.1 kHz stereo the speed changers are measured on: a few drifting tones with a
// little noise and a beat, the same samples as sample_t (1.0 = 2^19) and as float.

#include <cmath>
#include <random>
#include <vector>

#include "kitbase/snd/lsoundsource.h"

struct SpeedInput {
    static const int kRate = 44100, kSeconds = 60;
    std::vector<sample_t> s;
    std::vector<float> f;
    SpeedInput()
    {
        const long frames = (long)kRate * kSeconds;
        s.resize(frames * 2);
        f.resize(frames * 2);
        // The fixed seed repeats the same noise on every run, keeping results comparable.
        std::mt19937 random(3);
        std::uniform_real_distribution<double> noise(-0.02, 0.02);
        double p1 = 0, p2 = 0, p3 = 0;
        for (long i = 0; i < frames; i++) {
            double t = (double)i / kRate;
            // The phase is summed step by step because the frequency drifts between 200 and 240
            // Hz; each step adds only the current frequency's share, so the wave has no jumps.
            p1 += 2 * M_PI * (220 + 20 * std::sin(t * 0.5)) / kRate;
            p2 += 2 * M_PI * (660 + 50 * std::sin(t * 0.3)) / kRate;
            p3 += 2 * M_PI * 1870.0 / kRate;
            // Sounds in the first 50 ms of each half second, falling from 0.3 to about 0.015.
            double beat = std::fmod(t, 0.5) < 0.05 ? 0.3 * std::exp(-std::fmod(t, 0.5) * 60) : 0;
            double l = 0.3 * std::sin(p1) + 0.15 * std::sin(p2) + 0.05 * std::sin(p3) + noise(random) + beat;
            double r = 0.25 * std::sin(p1 + 0.3) + 0.2 * std::sin(p2) + noise(random) + beat;
            f[2 * i] = (float)l;
            f[2 * i + 1] = (float)r;
            // The parts of the left channel add up to at most 0.82, about 429,916 here, which
            // stays below the 0x7FFF0 given to the source's base.
            s[2 * i] = (sample_t)std::lround(l * 524288.0);
            s[2 * i + 1] = (sample_t)std::lround(r * 524288.0);
        }
    }
    static const SpeedInput& Get()
    {
        static SpeedInput input;
        return input;
    }
};

// A stereo source over the input; silence past its end.
struct SpeedInputSource : LSoundSourceBase {
    // Only a reference: the vector must outlive the source.
    const std::vector<sample_t>& data;
    sampleposition_t position = 0;
    explicit SpeedInputSource(const std::vector<sample_t>& d) : LSoundSourceBase(SpeedInput::kRate, 2, 0x7FFF0), data(d) {}
    void Read(sample_t* out, samplecount_t frames) override
    {
        const sampleposition_t end = (sampleposition_t)data.size() / 2;
        // The position also advances through the silence, so it can pass GetEndSample.
        for (samplecount_t i = 0; i < frames; i++, position++) {
            bool inside = position >= 0 && position < end;
            out[2 * i] = inside ? data[2 * position] : 0;
            out[2 * i + 1] = inside ? data[2 * position + 1] : 0;
        }
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return (sampleposition_t)data.size() / 2; }
    void Seek(sampleposition_t p) override { position = p; }
};
