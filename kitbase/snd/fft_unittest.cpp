/*
 * Checks that loading and transforming the same samples twice gives the same result. Two frames
 * are filled from one sine through one window, transformed separately and compared after their
 * lowest bits are dropped; no reference spectrum is involved.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/fft.h"

class LUnitTestFFT : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestFFT"; }

    void RunTest(LUTInterface& p) override
    {
        LDebug::Log("LUnitTestFFT::RunTest", false);
        p.SetStatus("Running LUnitTestFFT", 0);
        const size_t kSamples = 44100, kBins = 8192;
        std::vector<sample_t> samples(kSamples);
        for (size_t i = 0; i < kSamples; i++)
            samples[i] = (sample_t)std::trunc(1024.0f * std::sin((float)i * 440.0f * (1.0f / 44100.0f)));
        // Size 7 means 128 points, so only the first 128 of the 8192 bins are transformed. The
        // comparison below runs to 1000 and so also covers bins that were merely loaded.
        LFFT fft(7);
        LFFTWindow hamming(kBins);
        for (size_t i = 0; i < kBins; i++)
            hamming.weights.p[i] = 0.54 - 0.46 * std::cos((double)i * 6.283185307179586 / (double)kBins);

        LFFTFrame first, second;
        first.SetLength(kBins);
        second.SetLength(kBins);
        first.LoadRealSamples(samples.data(), kBins, hamming);
        // The repeated load must replace the first one, not add to it, for the frames to match.
        first.LoadRealSamples(samples.data(), kBins, hamming);
        second.LoadRealSamples(samples.data(), kBins, hamming);
        fft.DoFFTNoOpt(first.real.p, first.imaginary.p);
        fft.DoFFTNoOpt(second.real.p, second.imaginary.p);
        // One array as both parts must neither fault nor disturb the frames.
        std::vector<double> copy(first.real.p, first.real.p + kBins);
        fft.DoFFTNoOpt(copy.data(), copy.data());

        for (size_t i = 0; i < 1000; i++) {
            double a = Coarse(first.real.p[i]), b = Coarse(second.real.p[i]);
            if (a - b > 2.220446049250313e-16 || b - a > 2.220446049250313e-16) {
                p.SetError("LUnitTestFFT::RunTest FAILED");
                break;
            }
        }
    }

private:
    // The value without the lowest 8 bits of its pattern.
    static double Coarse(double v)
    {
        // Copying through memcpy gives access to the bit pattern without breaking the aliasing
        // rules. Clearing 8 of the 52 mantissa bits moves the value slightly towards zero.
        uint64_t bits;
        memcpy(&bits, &v, sizeof bits);
        bits &= ~(uint64_t)0xFF;
        memcpy(&v, &bits, sizeof v);
        return v;
    }
} gLUnitTestFFT;
