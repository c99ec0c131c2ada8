/*
 * Checks the Fourier transform, its frame helper, the window functions, the peak finder and phase
 * unwrapping against values worked out by hand or by the plain sum. The transform tests fill the
 * real and imaginary arrays of a Frame, transform them in place, compare, then run the inverse
 * over the same arrays and expect the input back. That round trip rests on one convention: the
 * forward direction divides by N and the inverse does not.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "kitbase/snd/fft.h"
#include "kitbase/snd/signalproc.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// Gives indexed access to both arrays without a bounds check. SetLength has to run first to size
// them, and the impulse test counts on the elements starting at zero.
struct Frame {
    LFFTFrame f;
    explicit Frame(size_t n) { f.SetLength(n); }
    double& re(size_t i) { return f.real.p[i]; }
    double& im(size_t i) { return f.imaginary.p[i]; }
};

// The array is sized before the copy because the loop writes through its raw pointer.
void Fill(LArray<double>& a, const std::vector<double>& v)
{
    a.SetArraySize(v.size());
    for (size_t i = 0; i < v.size(); i++)
        a.p[i] = v[i];
}

} // namespace

TEST(FFT, OnePointIsTheIdentity)
{
    // The argument is the power of two, not the length: 0 gives 1 point, 5 gives 32.
    LFFT fft(0);
    EXPECT_EQ(fft.GetFrameLengthSamples(), 1u);
    Frame x(1);
    x.re(0) = 3.5;
    x.im(0) = -2;
    fft.DoFFTNoOpt(x.f.real.p, x.f.imaginary.p);
    EXPECT_EQ(x.re(0), 3.5);
    EXPECT_EQ(x.im(0), -2);
    fft.DoInverseFFT(x.f.real.p, x.f.imaginary.p);
    EXPECT_EQ(x.re(0), 3.5);
}

TEST(FFT, ImpulseGivesOneOverNInEveryBinAndComesBack)
{
    LFFT fft(5);
    Frame x(32);
    // The impulse adds 1 to the sum of each bin, which the division by 32 turns into 0.03125. On
    // the way back those 32 equal values add up to 1 at t = 0 and cancel elsewhere.
    x.re(0) = 1;
    fft.DoFFTNoOpt(x.f.real.p, x.f.imaginary.p);
    for (size_t k = 0; k < 32; k++) {
        EXPECT_DOUBLE_EQ(x.re(k), 1.0 / 32) << k;
        EXPECT_EQ(x.im(k), 0) << k;
    }
    fft.DoInverseFFT(x.f.real.p, x.f.imaginary.p);
    for (size_t t = 0; t < 32; t++) {
        EXPECT_NEAR(x.re(t), t == 0 ? 1.0 : 0.0, 1e-15) << t;
        EXPECT_NEAR(x.im(t), 0.0, 1e-15) << t;
    }
}

// Against the textbook sum, both directions, in natural order.
TEST(FFT, MatchesTheDiscreteFourierSum)
{
    // The fixed seed repeats the same input on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    for (size_t n : {1, 2, 3, 6, 10}) {
        const size_t N = (size_t)1 << n;
        LFFT fft(n);
        Frame x(N);
        std::vector<std::complex<double>> input(N);
        for (size_t t = 0; t < N; t++) {
            input[t] = {value(random), value(random)};
            x.re(t) = input[t].real();
            x.im(t) = input[t].imag();
        }
        fft.DoFFTNoOpt(x.f.real.p, x.f.imaginary.p);
        for (size_t k = 0; k < N; k++) {
            std::complex<double> sum = 0;
            // Taking k * t modulo N keeps the angle within one turn and the reference sum
            // accurate: for N = 1024 and k = t = 1023 the product 1046529 becomes 1.
            for (size_t t = 0; t < N; t++)
                sum += input[t] * std::polar(1.0, -2 * M_PI * (double)(k * t % N) / (double)N);
            sum /= (double)N;
            EXPECT_NEAR(x.re(k), sum.real(), 1e-12) << "N " << N << " bin " << k;
            EXPECT_NEAR(x.im(k), sum.imag(), 1e-12) << "N " << N << " bin " << k;
        }
        fft.DoInverseFFT(x.f.real.p, x.f.imaginary.p);
        for (size_t t = 0; t < N; t++) {
            EXPECT_NEAR(x.re(t), input[t].real(), 1e-12) << "N " << N << " t " << t;
            EXPECT_NEAR(x.im(t), input[t].imag(), 1e-12) << "N " << N << " t " << t;
        }
    }
}

TEST(FFT, MirrorTopHalfConjugatesTheLowerBins)
{
    Frame x(8);
    for (size_t i = 0; i < 8; i++) {
        x.re(i) = (double)i;
        x.im(i) = 10.0 + (double)i;
    }
    // Bin 4 + j takes the conjugate of bin 4 - j, so bin 5 becomes 3 - 13i from bin 3. Bins 0 and
    // 4 have no partner and keep their values.
    x.f.MirrorTopHalf(8);
    std::vector<double> re(x.f.real.p, x.f.real.p + 8), im(x.f.imaginary.p, x.f.imaginary.p + 8);
    EXPECT_EQ(re, (std::vector<double>{0, 1, 2, 3, 4, 3, 2, 1}));
    EXPECT_EQ(im, (std::vector<double>{10, 11, 12, 13, 14, -13, -12, -11}));

    // With two points there is no bin above the middle one, so nothing may change.
    Frame two(2);
    two.re(0) = 1, two.re(1) = 2, two.im(0) = 3, two.im(1) = 4;
    two.f.MirrorTopHalf(2);
    EXPECT_EQ(two.re(1), 2);
    EXPECT_EQ(two.im(1), 4);

    TraceCapture trace;
    Frame odd(7);
    for (size_t i = 0; i < 7; i++)
        odd.re(i) = (double)i, odd.im(i) = (double)i;
    // An odd length is reported but still mirrored, around bin 7 / 2 = 3: bin 4 takes bin 2 and
    // bin 6 takes bin 0.
    odd.f.MirrorTopHalf(7);
    EXPECT_TRUE(trace.Contains("LFFTFrame::MirrorTopHalf something is wrong with sFrameLength"));
    EXPECT_EQ(odd.re(4), 2);
    EXPECT_EQ(odd.im(6), -0.0);
    EXPECT_EQ(odd.re(6), 0);
}

TEST(FFT, WindowsAndLoadingOneChannel)
{
    // The Hann weights have a period of 4, so the last is 0.5 and not 0, while the cosine window
    // of 5 falls to 0 at both ends.
    LHanningWindow hann(4);
    EXPECT_NEAR(hann.weights[0], 0, 1e-15);
    EXPECT_NEAR(hann.weights[1], 0.5, 1e-15);
    EXPECT_NEAR(hann.weights[2], 1, 1e-15);
    EXPECT_NEAR(hann.weights[3], 0.5, 1e-15);
    LCosineWindow cosine(5);
    EXPECT_NEAR(cosine.weights[0], 0, 1e-15);
    EXPECT_NEAR(cosine.weights[2], 1, 1e-15);
    EXPECT_NEAR(cosine.weights[4], 0, 1e-15);

    // Stereo frames; the second channel through the Hann window.
    std::vector<sample_t> stereo = {1, 100, 2, 200, 3, 300, 4, 400};
    Frame x(4);
    x.im(3) = 9;
    // Channel 1 holds 100, 200, 300, 400, which the weights 0, 0.5, 1, 0.5 turn into 0, 100, 300,
    // 200. The 9 set before shows that loading clears the imaginary part.
    x.f.LoadRealSamples(stereo.data(), 4, hann, 2, 1);
    EXPECT_NEAR(x.re(1), 100.0, 1e-12);
    EXPECT_NEAR(x.re(2), 300.0, 1e-12);
    EXPECT_NEAR(x.re(3), 200.0, 1e-12);
    EXPECT_EQ(x.im(3), 0);
}

TEST(FFT, FindPeaks)
{
    // The cases fit one rule: a peak is no lower than the bin before it, higher than the bin after
    // it, and that next bin lies within 40 dB. A silent bin before it does no harm.
    struct Case {
        std::vector<double> mag;
        std::vector<int> peaks;
    } cases[] = {
        {{0, 4, 2, 0}, {1}},            // bin 2 at -6 dB
        {{0, 4, 0.03, 0}, {}},          // bin 2 at -43 dB
        {{0, 1, 0}, {}},                // the bin after is silent
        {{0, 1, 1, 0}, {}},             // the plateau's second bin, silent after
        {{0, 1, 1, 0.5, 0}, {2}},       // the plateau's second bin
        {{0, 2, 2, 2, 0}, {}},          // three-bin plateau
        {{0, 0, 0, 0, 0}, {}},          // all zero
        {{0, 3, 2, 3, 2, 1}, {1, 3}},   // two peaks
        {{5, 1}, {}},                   // too short
    };
    for (const Case& c : cases) {
        LArray<double> mag;
        Fill(mag, c.mag);
        LArray<int> peaks(c.mag.size());
        // Starts at -1 so that a count left unset cannot pass for an empty result; the comparison
        // below treats it as zero to keep the range valid.
        int count = -1;
        FindPeaks(mag, (int32_t)c.mag.size(), peaks, count, LdB<signed char>(-40));
        EXPECT_EQ(std::vector<int>(peaks.p, peaks.p + (count > 0 ? count : 0)), c.peaks)
            << ::testing::PrintToString(c.mag);
    }
}

TEST(FFT, UnwrapPhase)
{
    LArray<double> in, out(2);
    Fill(in, {3.0, -3.0});
    UnwrapPhase(in, out, 2);
    EXPECT_EQ(out[0], 3.0);
    EXPECT_DOUBLE_EQ(out[1], -3.0 + 2 * M_PI);
    LArray<double> down, back(3);
    // The step from -3 to 3 exceeds pi, so 2 pi is taken off; the step back adds it again, and the
    // last value returns to -3.
    Fill(down, {-3.0, 3.0, -3.0});
    UnwrapPhase(down, back, 3);
    EXPECT_DOUBLE_EQ(back[1], 3.0 - 2 * M_PI);
    EXPECT_DOUBLE_EQ(back[2], -3.0);
}

TEST(FFT, SelfTestPasses) { EXPECT_THAT(RunRegisteredSelfTest("LUnitTestFFT"), ::testing::IsEmpty()); }
