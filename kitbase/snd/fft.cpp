/*
 * Transforms split real and imaginary arrays in place and prepares windowed input for them. The
 * LFFT constructor builds the tables once; a transform then runs Stages, which takes its input in
 * natural order and leaves the result bit-reversed, and Reorder, which restores the order. The
 * forward direction divides by N and the inverse does not, so running one after the other gives
 * back the input, up to rounding. An LFFTFrame has to be sized before it is loaded, and the window
 * must be at least as long as the samples loaded through it.
 */
#include "kitbase/snd/fft.h"

#include <cmath>
#include <cstring>

namespace {

const double kTwoPi = 6.283185307179586;

// One stage's blocks of span L: every butterfly of a block shares the block's twiddle, so the
// inner loop runs over plain arrays and vectorises. re and im may be the same array (the self
// test transforms one array as both parts), so they are not declared unaliased.
inline void Butterflies(double* re, double* im, uint64_t H, double cv, double sv)
{
    double* reL = re + H;
    double* imL = im + H;
    // Multiplies the second half by cv - i*sv, then stores the sum in the first half and the
    // difference in the second. The four inputs of a step are read before its first write, so the
    // step still sees unmodified values when re and im are one array.
    for (uint64_t j = 0; j < H; j++) {
        double wr = cv * reL[j] + sv * imL[j];
        double wi = cv * imL[j] - sv * reL[j];
        double ru = re[j], iu = im[j];
        reL[j] = ru - wr;
        imL[j] = iu - wi;
        re[j] = ru + wr;
        im[j] = iu + wi;
    }
}

} // namespace

LFFT::LFFT(size_t log2Size) : n(log2Size), N((uint64_t)1 << log2Size)
{
    bitReversal.SetArraySize(N);
    cosine.SetArraySize(N);
    sine.SetArraySize(N);
    // Entry i holds the lowest n bits of i in reverse: with n = 3, 3 (011) becomes 6 (110).
    for (uint64_t i = 0; i < N; i++) {
        unsigned long r = 0;
        for (uint64_t b = 0; b < n; b++)
            if (i & ((uint64_t)1 << b))
                r |= 1UL << (n - 1 - b);
        bitReversal.p[i] = r;
        double angle = (kTwoPi / (double)N) * (double)i;
        cosine.p[i] = std::cos(angle);
        sine.p[i] = std::sin(angle);
    }
}

// The span L halves at each stage, from N down to 2, while the number of blocks doubles. A
// sineSign of 1 gives the forward transform; -1 conjugates the twiddles and gives the inverse.
void LFFT::Stages(FFTPrecision* re, FFTPrecision* im, double sineSign) const
{
    const unsigned long* br = bitReversal.p;
    for (uint64_t g = 0; g < n; g++) {
        uint64_t L = N >> g, H = L / 2, blocks = N / L;
        if (H == 1) {
            // The last stage: one butterfly per block, the loop kept flat.
            for (uint64_t b = 0; b < blocks; b++) {
                unsigned long t = br[2 * b];
                double cv = cosine.p[t], sv = sineSign * sine.p[t];
                uint64_t u = 2 * b, l = u + 1;
                double wr = cv * re[l] + sv * im[l];
                double wi = cv * im[l] - sv * re[l];
                double ru = re[u], iu = im[u];
                re[l] = ru - wr;
                im[l] = iu - wi;
                re[u] = ru + wr;
                im[u] = iu + wi;
            }
            continue;
        }
        for (uint64_t b = 0; b < blocks; b++) {
            // Blocks come in bit-reversed frequency order, so the twiddle index is reversed too:
            // with N = 8, block 1 uses br[2] = 2, a quarter turn.
            unsigned long t = br[2 * b];
            Butterflies(re + b * L, im + b * L, H, cosine.p[t], sineSign * sine.p[t]);
        }
    }
}

void LFFT::Reorder(FFTPrecision* re, FFTPrecision* im, bool scale) const
{
    const unsigned long* br = bitReversal.p;
    for (uint64_t i = 0; i < N; i++) {
        uint64_t j = br[i];
        // Bit reversal is its own inverse, so each pair must be swapped only once; without this
        // test the second visit would undo the first.
        if (j > i) {
            double t = re[i];
            re[i] = re[j];
            re[j] = t;
            t = im[i];
            im[i] = im[j];
            im[j] = t;
        }
    }
    if (scale) {
        const double inverseN = 1.0 / (double)N;
        for (uint64_t i = 0; i < N; i++) {
            re[i] *= inverseN;
            im[i] *= inverseN;
        }
    }
}

void LFFT::DoFFTNoOpt(FFTPrecision* re, FFTPrecision* im) const
{
    LASSERT(N != 0, "N != 0");
    if (N == 0) {
        LDEBUGPF("N is 0. This should not happen.");
        return;
    }
    Stages(re, im, 1.0);
    Reorder(re, im, true);
}

void LFFT::DoInverseFFT(FFTPrecision* re, FFTPrecision* im) const
{
    LASSERT(N != 0, "N != 0");
    if (N == 0)
        return;
    Stages(re, im, -1.0);
    Reorder(re, im, false);
}

LFFTWindow::LFFTWindow(size_t length)
{
    LASSERT(length > 0, "sFrameLength > 0");
    if (length > 0)
        weights.SetArraySize(length);
}

LHanningWindow::LHanningWindow(size_t length) : LFFTWindow(length)
{
    // Dividing by length rather than length - 1 makes the window periodic: for length 8 it starts
    // at 0, peaks at 1 for i = 4 and has no closing zero.
    for (size_t i = 0; i < length; i++)
        weights.p[i] = (1.0 - std::cos((kTwoPi / (double)length) * (double)i)) * 0.5;
}

LCosineWindow::LCosineWindow(size_t length) : LFFTWindow(length)
{
    const double pi = 3.141592653589793;
    // Symmetric, running from 0 through 1 in the middle back to 0. A length of 1 would divide 0 by
    // 0, so its single weight is set to 0.
    for (size_t i = 0; i < length; i++)
        weights.p[i] = length > 1 ? std::cos((double)i * pi / (double)(length - 1) - pi / 2) : 0.0;
}

void LFFTFrame::SetLength(size_t bins)
{
    real.SetArraySize(bins);
    imaginary.SetArraySize(bins);
    if (bins) {
        memset(real.p, 0, bins * sizeof(double));
        memset(imaginary.p, 0, bins * sizeof(double));
    }
}

void LFFTFrame::LoadRealSamples(const sample_t* samples, size_t count, const LFFTWindow& window)
{
    LoadRealSamples(samples, count, window, 1, 0);
}

void LFFTFrame::LoadRealSamples(const sample_t* samples, size_t count, const LFFTWindow& window, uint8_t stride,
                                uint8_t offset)
{
    LASSERT(count <= real.DebugArraySize && count <= window.weights.DebugArraySize,
            "count <= frame length && count <= window length");
    // A count that does not fit leaves the frame as it was. A shorter count is fine, but the bins
    // past it keep their old contents.
    if (count > real.DebugArraySize || count > imaginary.DebugArraySize || count > window.weights.DebugArraySize)
        return;
    const double* w = window.weights.p;
    // For interleaved input, stride 2 with offset 1 reads samples 1, 3, 5 and so on.
    const sample_t* s = samples + offset;
    for (size_t i = 0; i < count; i++)
        real.p[i] = (double)s[i * stride] * w[i];
    memset(imaginary.p, 0, count * sizeof(double));
}

void LFFTFrame::MirrorTopHalf(size_t N)
{
    if (N & 1)
        LDebug::Log("LFFTFrame::MirrorTopHalf something is wrong with sFrameLength", true);
    if (N > real.DebugArraySize || N > imaginary.DebugArraySize)
        return;
    // A real signal has a conjugate-symmetric spectrum, so the upper bins follow from the lower
    // ones: with N = 8, bins 5, 6 and 7 come from 3, 2 and 1, while 0 and 4 stay untouched.
    size_t h = N / 2;
    for (size_t i = h + 1; i < N; i++) {
        real.p[i] = real.p[N - i - (N & 1)];
        imaginary.p[i] = -imaginary.p[N - i - (N & 1)];
    }
}
