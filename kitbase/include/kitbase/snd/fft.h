#pragma once
// A small double-precision spectral toolkit for the phase vocoder: a radix-2 complex FFT whose
// tables are computed once, a frame of complex bins loaded from interleaved samples through an
// analysis window, and the windows themselves.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/loptimizations.h"
#include "kitbase/snd/lsamples.h"

typedef double FFTPrecision;

class LFFT {
public:
    // A transform of 2^n points.
    explicit LFFT(size_t n);

    uint64_t GetFrameLengthSamples() const { return N; }

    // Forward, in place, natural order in and out, divided by N.
    void DoFFTNoOpt(FFTPrecision* re, FFTPrecision* im) const;
    // Inverse, in place, natural order, not scaled: the forward transform's exact undoing.
    void DoInverseFFT(FFTPrecision* re, FFTPrecision* im) const;

private:
    void Stages(FFTPrecision* re, FFTPrecision* im, double sineSign) const;
    void Reorder(FFTPrecision* re, FFTPrecision* im, bool scale) const;

    uint64_t n;
    uint64_t N;
    LAlignedArray<16, unsigned long> bitReversal;
    LAlignedArray<16, double> cosine;
    LAlignedArray<16, double> sine;
};

class LFFTWindow {
public:
    LFFTWindow() = default;
    explicit LFFTWindow(size_t length);
    LFFTWindow(const LFFTWindow&) = delete;
    LFFTWindow& operator=(const LFFTWindow&) = delete;

    // Owners may reshape or rescale the weights in place.
    LAlignedArray<16, double> weights;
};

// Periodic Hann: 0 at i = 0, 1 at i = L/2.
class LHanningWindow : public LFFTWindow {
public:
    explicit LHanningWindow(size_t length);
};

// sin(i·π/(L − 1)): 0 at both ends, 1 in the middle.
class LCosineWindow : public LFFTWindow {
public:
    explicit LCosineWindow(size_t length);
};

// The owner sizes both arrays (normally to N); the frame keeps no length of its own.
class LFFTFrame {
public:
    LFFTFrame() = default;
    LFFTFrame(const LFFTFrame&) = delete;
    LFFTFrame& operator=(const LFFTFrame&) = delete;

    // Both arrays of length bins, zeroed.
    void SetLength(size_t bins);

    void LoadRealSamples(const sample_t* samples, size_t count, const LFFTWindow& window);
    // One channel of interleaved frames: stride is the channel count, offset the channel.
    void LoadRealSamples(const sample_t* samples, size_t count, const LFFTWindow& window, uint8_t stride,
                         uint8_t offset);
    // Rebuilds bins N/2 + 1 … N − 1 as the conjugates of N/2 − 1 … 1, so that the inverse is real.
    void MirrorTopHalf(size_t N);

    LAlignedArray<16, double> real;
    LAlignedArray<16, double> imaginary;
};
