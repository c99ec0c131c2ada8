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


// The fast stages need the real and imaginary parts in separate memory; a caller may pass one
// array as both (the self test does), which takes the plain stages.
bool Disjoint(const double* re, const double* im, uint64_t N)
{
    return re + N <= im || im + N <= re;
}

#define LFFT_INLINE inline __attribute__((always_inline))

// One butterfly exactly as the radix-2 stage computes it: the lower value times the twiddle,
// added to and subtracted from the upper value.
LFFT_INLINE void Butterfly(double* __restrict re, double* __restrict im, size_t u, size_t l, double cv, double sv)
{
    double wr = cv * re[l] + sv * im[l];
    double wi = cv * im[l] - sv * re[l];
    double ru = re[u], iu = im[u];
    re[l] = ru - wr;
    im[l] = iu - wi;
    re[u] = ru + wr;
    im[u] = iu + wi;
}

typedef double V4 __attribute__((vector_size(32)));
#define AVX2_LFFT_INLINE __attribute__((target("avx2"))) LFFT_INLINE

AVX2_LFFT_INLINE V4 Load4(const double* p)
{
    V4 v;
    memcpy(&v, p, sizeof v);
    return v;
}

AVX2_LFFT_INLINE void Store4(double* p, V4 v) { memcpy(p, &v, sizeof v); }

// Rows of four to columns of four (and back: the transpose is its own inverse).
AVX2_LFFT_INLINE void Transpose(V4& a, V4& b, V4& c, V4& d)
{
    V4 t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6), t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    V4 t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6), t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

AVX2_LFFT_INLINE void Butterfly4(V4& ru, V4& iu, V4& rl, V4& il, V4 cv, V4 sv)
{
    V4 wr = cv * rl + sv * il;
    V4 wi = cv * il - sv * rl;
    rl = ru - wr;
    il = iu - wi;
    ru = ru + wr;
    iu = iu + wi;
}

// The last two stages over four consecutive blocks of four: transposed so that each vector holds
// the same position of the four blocks, every lane computes its block's butterflies.
AVX2_LFFT_INLINE void LastStagesFourBlocks(double* re, double* im, const double* c0, const double* s0, const double* c1,
                                      const double* s1)
{
    V4 r0 = Load4(re), r1 = Load4(re + 4), r2 = Load4(re + 8), r3 = Load4(re + 12);
    V4 i0 = Load4(im), i1 = Load4(im + 4), i2 = Load4(im + 8), i3 = Load4(im + 12);
    Transpose(r0, r1, r2, r3);
    Transpose(i0, i1, i2, i3);
    const V4 cv = Load4(c0), sv = Load4(s0);
    Butterfly4(r0, i0, r2, i2, cv, sv);
    Butterfly4(r1, i1, r3, i3, cv, sv);
    const V4 ca = Load4(c1), cb = Load4(c1 + 4), sa = Load4(s1), sb = Load4(s1 + 4);
    Butterfly4(r0, i0, r1, i1, __builtin_shufflevector(ca, cb, 0, 2, 4, 6), __builtin_shufflevector(sa, sb, 0, 2, 4, 6));
    Butterfly4(r2, i2, r3, i3, __builtin_shufflevector(ca, cb, 1, 3, 5, 7), __builtin_shufflevector(sa, sb, 1, 3, 5, 7));
    Transpose(r0, r1, r2, r3);
    Transpose(i0, i1, i2, i3);
    Store4(re, r0);
    Store4(re + 4, r1);
    Store4(re + 8, r2);
    Store4(re + 12, r3);
    Store4(im, i0);
    Store4(im + 4, i1);
    Store4(im + 8, i2);
    Store4(im + 12, i3);
}

// Two stages over one block, four quarters at a time: the first stage pairs quarters (0, 2) and
// (1, 3) with the block's twiddle, the second (0, 1) and (2, 3) with its two halves' twiddles.
LFFT_INLINE void Radix4(double* __restrict x0, double* __restrict x1, double* __restrict x2, double* __restrict x3,
                        double* __restrict y0, double* __restrict y1, double* __restrict y2, double* __restrict y3,
                        uint64_t Q, double cv, double sv, double cva, double sva, double cvb, double svb)
{
    for (uint64_t j = 0; j < Q; j++) {
        double r0 = x0[j], r1 = x1[j], r2 = x2[j], r3 = x3[j];
        double i0 = y0[j], i1 = y1[j], i2 = y2[j], i3 = y3[j];
        // Stage g: (0, 2) and (1, 3) with the block's twiddle.
        double wr = cv * r2 + sv * i2, wi = cv * i2 - sv * r2;
        r2 = r0 - wr;
        i2 = i0 - wi;
        r0 = r0 + wr;
        i0 = i0 + wi;
        wr = cv * r3 + sv * i3;
        wi = cv * i3 - sv * r3;
        r3 = r1 - wr;
        i3 = i1 - wi;
        r1 = r1 + wr;
        i1 = i1 + wi;
        // Stage g + 1: (0, 1) in the first half block, (2, 3) in the second.
        wr = cva * r1 + sva * i1;
        wi = cva * i1 - sva * r1;
        r1 = r0 - wr;
        i1 = i0 - wi;
        r0 = r0 + wr;
        i0 = i0 + wi;
        wr = cvb * r3 + svb * i3;
        wi = cvb * i3 - svb * r3;
        r3 = r2 - wr;
        i3 = i2 - wi;
        r2 = r2 + wr;
        i2 = i2 + wi;
        x0[j] = r0;
        x1[j] = r1;
        x2[j] = r2;
        x3[j] = r3;
        y0[j] = i0;
        y1[j] = i1;
        y2[j] = i2;
        y3[j] = i3;
    }
}

// The stages with separate real and imaginary arrays. Two stages at a time where both have at
// least four butterflies per block (each value is loaded and stored once per pair of stages), and
// the last two stages block of four by block of four; every butterfly is the radix-2 one above.
// cs and ss hold the twiddles stage by stage (stage g's block b at 2^g - 1 + b).
LFFT_INLINE void WideStages(double* __restrict re, double* __restrict im, uint64_t n, uint64_t N,
                                const double* __restrict cs, const double* __restrict ss)
{
    uint64_t g = 0;
    // Stages whose half span H = N >> (g + 1) is at least 4: g <= n - 3.
    const uint64_t wide = n >= 2 ? n - 2 : 0;
    if (wide & 1) {
        // An odd count: the first stage alone (one block).
        const double cv = cs[0], sv = ss[0];
        const uint64_t H = N / 2;
        for (uint64_t j = 0; j < H; j++)
            Butterfly(re, im, j, j + H, cv, sv);
        g = 1;
    }
    for (; g + 1 < wide; g += 2) {
        const uint64_t L = N >> g, H = L / 2, Q = H / 2, blocks = (uint64_t)1 << g;
        const double* c0 = cs + (blocks - 1);
        const double* s0 = ss + (blocks - 1);
        const double* c1 = cs + (2 * blocks - 1);
        const double* s1 = ss + (2 * blocks - 1);
        for (uint64_t b = 0; b < blocks; b++) {
            double* r = re + b * L;
            double* i = im + b * L;
            const double cv = c0[b], sv = s0[b];
            const double cva = c1[2 * b], sva = s1[2 * b];
            const double cvb = c1[2 * b + 1], svb = s1[2 * b + 1];
            Radix4(r, r + Q, r + H, r + H + Q, i, i + Q, i + H, i + H + Q, Q, cv, sv, cva, sva, cvb, svb);
        }
    }
}

// The last two stages (half spans 2 and 1) from block b of four on.
LFFT_INLINE void LastStages(double* __restrict re, double* __restrict im, uint64_t n, uint64_t N,
                            const double* __restrict cs, const double* __restrict ss, uint64_t b)
{
    if (n >= 2) {
        const uint64_t blocks = N / 4;
        const double* c0 = cs + (blocks - 1);
        const double* s0 = ss + (blocks - 1);
        const double* c1 = cs + (2 * blocks - 1);
        const double* s1 = ss + (2 * blocks - 1);
        for (; b < blocks; b++) {
            const uint64_t e = 4 * b;
            Butterfly(re, im, e, e + 2, c0[b], s0[b]);
            Butterfly(re, im, e + 1, e + 3, c0[b], s0[b]);
            Butterfly(re, im, e, e + 1, c1[2 * b], s1[2 * b]);
            Butterfly(re, im, e + 2, e + 3, c1[2 * b + 1], s1[2 * b + 1]);
        }
    } else if (n == 1)
        Butterfly(re, im, 0, 1, cs[0], ss[0]);
}

void FastStagesDefault(double* re, double* im, uint64_t n, uint64_t N, const double* cs, const double* ss)
{
    WideStages(re, im, n, N, cs, ss);
    LastStages(re, im, n, N, cs, ss, 0);
}

#if defined(__x86_64__)
// The same code for processors with AVX2: four doubles at a time. Only AVX2 is enabled, never
// fused multiply-add, so every butterfly rounds exactly as above.
__attribute__((target("avx2"))) void FastStagesAvx2(double* re, double* im, uint64_t n, uint64_t N,
                                                    const double* cs, const double* ss)
{
    WideStages(re, im, n, N, cs, ss);
    uint64_t b = 0;
    if (n >= 4) {
        // Four blocks of four at a time; N >= 16 makes the block count a multiple of four.
        const uint64_t blocks = N / 4;
        for (; b < blocks; b += 4)
            LastStagesFourBlocks(re + 4 * b, im + 4 * b, cs + (blocks - 1) + b, ss + (blocks - 1) + b,
                                 cs + (2 * blocks - 1) + 2 * b, ss + (2 * blocks - 1) + 2 * b);
    }
    LastStages(re, im, n, N, cs, ss, b);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

LFFT::LFFT(size_t log2Size) : n(log2Size), N((uint64_t)1 << log2Size)
{
    bitReversal.SetArraySize(N);
    cosine.SetArraySize(N);
    sine.SetArraySize(N);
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
    swapCount = 0;
    for (uint64_t i = 0; i < N; i++)
        if (bitReversal.p[i] > i)
            swapCount++;
    if (swapCount) {
        swapPairs.SetArraySize(2 * swapCount);
        uint64_t k = 0;
        for (uint64_t i = 0; i < N; i++)
            if (bitReversal.p[i] > i) {
                swapPairs.p[2 * k] = (uint32_t)i;
                swapPairs.p[2 * k + 1] = (uint32_t)bitReversal.p[i];
                k++;
            }
    }
    if (N > 1) {
        stageCosine.SetArraySize(N - 1);
        stageSine.SetArraySize(N - 1);
        stageSineNegated.SetArraySize(N - 1);
        for (uint64_t g = 0; g < n; g++) {
            const uint64_t blocks = (uint64_t)1 << g;
            for (uint64_t b = 0; b < blocks; b++) {
                const unsigned long t = bitReversal.p[2 * b];
                stageCosine.p[blocks - 1 + b] = cosine.p[t];
                stageSine.p[blocks - 1 + b] = sine.p[t];
                stageSineNegated.p[blocks - 1 + b] = -sine.p[t];
            }
        }
    }
}

void LFFT::FastStages(FFTPrecision* re, FFTPrecision* im, bool inverse) const
{
    const double* ss = inverse ? stageSineNegated.p : stageSine.p;
#if defined(__x86_64__)
    if (HasAvx2()) {
        FastStagesAvx2(re, im, n, N, stageCosine.p, ss);
        return;
    }
#endif
    FastStagesDefault(re, im, n, N, stageCosine.p, ss);
}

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
            unsigned long t = br[2 * b];
            Butterflies(re + b * L, im + b * L, H, cosine.p[t], sineSign * sine.p[t]);
        }
    }
}

void LFFT::Reorder(FFTPrecision* re, FFTPrecision* im, bool scale) const
{
    if (re != im) {
        // The swaps from the list of pairs, then the scaling in a plain loop: each value is still
        // moved once and multiplied by 1/N once.
        const uint32_t* pair = swapPairs.p;
        for (uint64_t k = 0; k < swapCount; k++) {
            const uint32_t i = pair[2 * k], j = pair[2 * k + 1];
            double t = re[i];
            re[i] = re[j];
            re[j] = t;
            t = im[i];
            im[i] = im[j];
            im[j] = t;
        }
        if (scale) {
            const double inverseN = 1.0 / (double)N;
            for (uint64_t i = 0; i < N; i++)
                re[i] *= inverseN;
            for (uint64_t i = 0; i < N; i++)
                im[i] *= inverseN;
        }
        return;
    }
    const unsigned long* br = bitReversal.p;
    for (uint64_t i = 0; i < N; i++) {
        uint64_t j = br[i];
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
    if (Disjoint(re, im, N))
        FastStages(re, im, false);
    else
        Stages(re, im, 1.0);
    Reorder(re, im, true);
}

void LFFT::DoInverseFFT(FFTPrecision* re, FFTPrecision* im) const
{
    LASSERT(N != 0, "N != 0");
    if (N == 0)
        return;
    if (Disjoint(re, im, N))
        FastStages(re, im, true);
    else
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
    for (size_t i = 0; i < length; i++)
        weights.p[i] = (1.0 - std::cos((kTwoPi / (double)length) * (double)i)) * 0.5;
}

LCosineWindow::LCosineWindow(size_t length) : LFFTWindow(length)
{
    const double pi = 3.141592653589793;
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
    if (count > real.DebugArraySize || count > imaginary.DebugArraySize || count > window.weights.DebugArraySize)
        return;
    const double* w = window.weights.p;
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
    size_t h = N / 2;
    for (size_t i = h + 1; i < N; i++) {
        real.p[i] = real.p[N - i - (N & 1)];
        imaginary.p[i] = -imaginary.p[N - i - (N & 1)];
    }
}
