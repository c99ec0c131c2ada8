/*
 * Changes the sample rate of a sound source with a windowed-sinc filter held as a table, one row
 * of taps per fractional position. LConvertRateBase reduces the rates to a fraction and computes
 * the rows. LSRCConvertRate keeps a buffer of input frames, and its Filter steps through it by
 * subposdelta / dem input frames per output frame, calling ReadBuffer when the window runs past
 * the data. Samples in the buffer are scaled to 16 bits, and the shift used is undone on output.
 * LSPConvertRate::OpenSource builds one or two such converters.
 */
#include "kitbase/snd/lconvertrate.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>

namespace {

// The modified Bessel function of order 0 from the first seven terms of its series.
double BesselI0(double x)
{
    double q = x * x / 4, term = 1, sum = 1;
    for (int k = 1; k <= 6; k++) {
        // Builds (x*x/4)^k / (k!)^2 from the term before it, without computing factorials.
        term *= q / ((double)k * k);
        sum += term;
    }
    return sum;
}

int32_t RoundAway(double v) { return (int32_t)(v >= 0 ? v + 0.5 : v - 0.5); }

} // namespace

LConvertRateBase::LConvertRateBase(samplerate_t a, samplerate_t b, int32_t taps, bool bWideTransition,
                                   bool bApproximateRatio)
    : nTaps(taps)
{
    // An odd tap count gives the filter a centre tap, which the half computed below points to.
    LASSERT(taps >= 15, "N >= 15");
    LASSERT(taps & 1, "N & 1");
    if (b <= 0) {
        LDebug::Log("SampleRate <= 0 ERROR", true);
        b = 44100;
    }
    if (a <= 0)
        a = 44100; // sources never have one (their base repairs it); kept safe for direct use
    if (!bApproximateRatio) {
        // From 48000 to 44100 the divisor is 300, so dem is 147 and subposdelta 160: an output
        // frame advances the input by 160/147.
        int32_t g = std::gcd(a, b);
        dem = b / g;
        subposdelta = a / g;
    } else {
        // Looks for the denominator up to 255 that comes closest to the ratio, which bounds the
        // table. The exact form needs a row per unit of dem, and that can reach the full target
        // rate when the rates have no common factor.
        double ratio = (double)a / b;
        double best = ratio;
        int32_t bestI = 1;
        for (int32_t i = 1; i <= 255; i++) {
            double n = std::trunc(ratio * i + 0.5);
            double error = std::fabs(ratio - n / i);
            if (error < best) {
                best = error;
                bestI = i;
                if (error < 1e-5)
                    break;
            }
        }
        dem = bestI;
        subposdelta = (int32_t)std::trunc(ratio * dem + 0.5);
    }
    // Happens when the ratio is so small that its numerator rounds to 0. A step of 0 would keep
    // the input position from moving.
    if (subposdelta == 0) {
        LDebug::Log("LConvertRateBase::LConvertRateBase subposdelta == 0. Possible corrupt sample rate.", true);
        subposdelta = 1;
    }
    LASSERT(nTaps > 0, "N > 0");
    LASSERT(dem > 0, "dem > 0");
    if (a < b) {
        fc = 0.975;
        beta = 5.6;
    } else {
        // When the rate goes down, the cutoff must lie below half the new rate or higher tones
        // would fold back. From 48000 to 44100 it is 0.91875 - 0.046875 = 0.871875 of the input's
        // half rate.
        fc = (double)b / a - (bWideTransition ? 0.09375 : 0.046875);
        beta = 4.538;
    }
    coefficients = new (std::nothrow) int32_t[(size_t)dem * nTaps];
    if (!coefficients) {
        LDEBUGPF("no memory for %d phases", dem);
        return;
    }
    const int32_t half = nTaps / 2;
    // The largest distance t is half + (dem - 1) / dem, just below R, so the square root in the
    // window never gets a negative argument.
    const double R = half + 1;
    const double i0Beta = BesselI0(beta);
    for (int32_t p = 0; p < dem; p++) {
        int32_t* row = coefficients + (size_t)p * nTaps;
        for (int32_t j = 0; j < nTaps; j++) {
            double t = (j - half) - (double)p / dem;
            // Reached at the centre tap of row 0, where sin(x) / x would be 0 / 0; its limit is 1.
            // Taps are scaled by 65536.
            if (t == 0) {
                row[j] = (int32_t)std::trunc(65536.0 * fc + 0.5);
                continue;
            }
            double x = M_PI * fc * t;
            double v = BesselI0(beta * std::sqrt(1 - t * t / (R * R))) * std::sin(x) / x * 65536.0 * fc / i0Beta;
            row[j] = RoundAway(v);
        }
    }
}

LConvertRateBase::~LConvertRateBase() { delete[] coefficients; }

// ---- The source-side converter

LSRCConvertRate::LSRCConvertRate(LSoundSource& input, samplerate_t targetRate, bool bWideTransition,
                                 bool bApproximateRatio)
    : LSoundProcessBase(input),
      LConvertRateBase(input.GetSampleRate(), targetRate, kTaps, bWideTransition, bApproximateRatio)
{
    if (targetRate <= 0) {
        LDebug::Log("LSoundSourceBase::SetSampleRate SampleRate <= 0 ERROR", true);
        // Matches the 44100 that LConvertRateBase falls back to, so the reported rate and the
        // filter agree.
        SampleRate = 44100;
        ErrorCode = LSOUNDSOURCE_ERROR_FORMAT;
    } else
        SampleRate = targetRate;
    if (Peak <= 0x100000)
        Peak *= 2;
    buffer.SetArrayCapacityLarge((size_t)kBufferFrames * nChans);
    // The base constructor returns without a table when memory runs out; that is turned into an
    // error here, and Read then delivers silence.
    if (!buffer.IsValid() || !coefficients) {
        LDebug::LogPrettyFunctionF("LSRCConvertRate::LSRCConvertRate(LSoundSource &, samplerate_t, bool, bool)", true,
                                   "Failed to allocate audio buffer!");
        ErrorCode = LSOUNDSOURCE_ERROR_FORMAT;
        return;
    }
    memset(buffer.p, 0, (size_t)kBufferFrames * nChans * sizeof(sample_t));
}

// Appends up to LS_MAXAUDBUF input frames. The buffer holds sCurrentBufferSize + kTaps valid
// frames, so a window starting at an index below sCurrentBufferSize lies wholly within them.
void LSRCConvertRate::ReadBuffer()
{
    const int ch = nChans;
    sample_t* b = buffer.p;
    LASSERT(index >= sCurrentBufferSize, "index >= sCurrentBufferSize");
    if (sCurrentBufferSize > 32511) { // the history moves back only now and then
        // The last kTaps frames are kept because windows that begin in them reach into the new
        // data. index is moved by the same amount to stay on the same frame.
        memmove(b, b + sCurrentBufferSize * ch, (size_t)kTaps * ch * sizeof(sample_t));
        index -= sCurrentBufferSize;
        sCurrentBufferSize = 0;
    }
    sample_t* history = b + sCurrentBufferSize * ch;
    // The history still has the scale of the previous block. It is shifted back up so that it and
    // the raw new samples can be measured and scaled as one.
    if (inputShift) {
        for (int i = 0; i < kTaps * ch; i++)
            history[i] = (sample_t)((uint32_t)history[i] << inputShift);
    }
    samplecount_t L = 4 * LS_MAXAUDBUF - sCurrentBufferSize;
    if (sInput.IsStreaming()) {
        samplecount_t left = sInput.GetEndSample() - sInput.GetPositionSample();
        if (left <= 0) {
            LDebug::Log("LSRCConvertRate::ReadBuffer we are streaming but an attempt has been made to read past the end. "
                        "Check end handling.",
                        true);
            // Past the end of a stream the read is kept short, but it is not 0, since the loop in
            // Filter needs the buffer to grow.
            L = L < 64 ? L : 64;
        } else if (left < L)
            L = left;
    }
    if (L > LS_MAXAUDBUF)
        L = LS_MAXAUDBUF;
    sInput.Read(history + kTaps * ch, L);

    const samplecount_t n = (kTaps + L) * ch;
    sample_t peak = GetBufferPeak(history, n, 1);
    // Finds the smallest shift that brings the peak into 16 bits. A peak of 8000000 gives s = 8
    // (31250), so outputShift is 7 and outputRound 64.
    int s = 0;
    while (s < 15 && (peak >> s) > 32767)
        s++;
    inputShift = (uint8_t)s;
    outputShift = (uint8_t)(15 - s);
    outputRound = (1 << (15 - s)) >> 1;
    if (s > 0) {
        const int32_t half = (1 << s) >> 1;
        for (samplecount_t i = 0; i < n; i++) {
            // Rounding can also step over the edge: 65535 with a shift of 1 becomes 32768, which
            // is cut to 32767.
            int64_t v = ((int64_t)history[i] + half) >> s;
            // Beyond what a shift of 15 brings into 16 bits: saturated, so products still fit.
            history[i] = (sample_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
        }
    }
    sCurrentBufferSize += L;
}

inline sample_t LSRCConvertRate::Output(int64_t h1, int64_t h2) const
{
    // The taps add 16 bits and the halving removes one, so a shift of 15 - s restores the input's
    // scale. With s = 8 and unit gain, 31250 * 65536 / 2 >> 7 is 8000000.
    const int64_t v = ((h1 >> 1) + (h2 >> 1) + outputRound) >> outputShift;
    return (sample_t)(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// Fixed = 0: any channel count; mono and stereo get loops of their own.
template <int Fixed>
void LSRCConvertRate::Filter(sample_t* out, samplecount_t frames)
{
    const int Channels = Fixed ? Fixed : nChans;
    for (samplecount_t f = 0; f < frames; f++) {
        // Carries whole input frames from subpos into index; the remainder picks the table row.
        // With dem 147 and a step of 160, the second frame moves index by 1 and uses row 13. Doing
        // this before output means input is read when a frame needs it, not in advance.
        index += subpos / dem;
        subpos %= dem;
        // A loop, because a large step can pass over more than one refill.
        while (index >= sCurrentBufferSize)
            ReadBuffer();
        const int32_t* c = coefficients + (size_t)subpos * kTaps;
        const sample_t* w = buffer.p + index * Channels;
        // 16-bit samples times 16-bit-scaled taps: a half-filter's sum reaches past 32 bits for
        // high tones near full scale (its gain there is close to 1 with a centre tap near 65536),
        // so the sums are 64-bit. Halving each half keeps the results of sums that fit exactly
        // what they were.
        if constexpr (Fixed == 2) {
            int64_t l1 = 0, r1 = 0, l2 = 0, r2 = 0;
            for (int j = 0; j < 32; j++) {
                l1 += (int64_t)w[2 * j] * c[j];
                r1 += (int64_t)w[2 * j + 1] * c[j];
            }
            for (int j = 32; j < kTaps; j++) {
                l2 += (int64_t)w[2 * j] * c[j];
                r2 += (int64_t)w[2 * j + 1] * c[j];
            }
            *out++ = Output(l1, l2);
            *out++ = Output(r1, r2);
        } else {
            for (int ch = 0; ch < Channels; ch++) {
                int64_t h1 = 0, h2 = 0;
                for (int j = 0; j < 32; j++)
                    h1 += (int64_t)w[j * Channels + ch] * c[j];
                for (int j = 32; j < kTaps; j++)
                    h2 += (int64_t)w[j * Channels + ch] * c[j];
                *out++ = Output(h1, h2);
            }
        }
        subpos += subposdelta;
    }
}

void LSRCConvertRate::Read(sample_t* out, samplecount_t frames)
{
    if (!out) {
        LDebug::LogAssert("Buffer != nullptr", "Buffer is nullptr.", __FILE__, __LINE__);
        return;
    }
    if (frames < 0) {
        LDebug::LogAssert("Samples >= 0", "LSRCConvertRate::Read", __FILE__, __LINE__);
        return;
    }
    LASSERT(frames <= LS_MAXAUDBUF, "Samples <= LS_MAXAUDBUF");
    if (!buffer.p || !coefficients) {
        ClearAudioBuffer(out, frames, nChans);
        return;
    }
    switch (nChans) {
    case 1: Filter<1>(out, frames); break;
    case 2: Filter<2>(out, frames); break;
    default: Filter<0>(out, frames); break;
    }
}

void LSRCConvertRate::Seek(sampleposition_t p)
{
    int64_t q = p / dem, r = p % dem;
    // Computes p * subposdelta / dem in two parts to avoid a large product. With 160/147 and p =
    // 1000, q is 6 and r is 118, so P = 960 + 128 = 1088 and subpos is 64.
    int64_t P = q * subposdelta + r * subposdelta / dem;
    subpos = r * subposdelta % dem;
    // The centre tap lies 31 frames into the window, so reading starts that far before P.
    if (P - 31 >= 0)
        sInput.Seek(P - 31);
    else {
        // Starts one frame earlier and adds a whole input frame to subpos; Filter turns that into
        // a step of index, so the output position is the same.
        sInput.Seek(P - 32);
        subpos += dem;
        LASSERT(subpos >= 0, "subpos >= 0");
    }
    // Frames 32 to 62 receive the 31 frames before P. With sCurrentBufferSize at 0, the first
    // Filter call refills, and ReadBuffer appends the frames from P on behind the history.
    index = 32;
    sCurrentBufferSize = 0;
    inputShift = 0;
    if (buffer.p)
        sInput.Read(buffer.p + 32 * nChans, 31);
}

sampleposition_t LSRCConvertRate::GetPositionSample() const
{
    const int64_t d = subposdelta;
    // The input frame under the centre tap: the input's position less what has been read but not
    // yet passed.
    int64_t pin = sInput.GetPositionSample() - 32 - sCurrentBufferSize + index;
    // floor((pin * dem + subpos) / d) without overflow; divisions truncate.
    return pin / d * dem + (pin % d * dem + subpos) / d;
}

sampleposition_t LSRCConvertRate::GetEndSample() const
{
    const int64_t d = subposdelta;
    bool streaming = sInput.IsStreaming();
    // While streaming, frames the filter needs beyond its centre may not have arrived, so 33 input
    // frames and one output frame are held back. Otherwise 48000 frames at 160/147 give 300 * 147
    // = 44100.
    int64_t e = sInput.GetEndSample() - (streaming ? 33 : 0);
    return e / d * dem + e % d * dem / d - (streaming ? 1 : 0);
}

bool LSRCConvertRate::ControlMessage(int message, intptr_t* data)
{
    if (!data)
        return false;
    return sInput.ControlMessage(message, data);
}

// ---- The process

LSPConvertRate::LSPConvertRate(samplerate_t SampleRate, bool bApproximateRatio)
    : targetRate(SampleRate), bApproximate(bApproximateRatio)
{
    if (SampleRate <= 0) {
        LDebug::LogAssert("SampleRate > 0", "LSPConvertRate::LSPConvertRate", __FILE__, __LINE__);
        LDebug::Log("SampleRate <= 0 ERROR", true);
        targetRate = 44100;
    }
}

// Returns the source itself if it is in error or already has the target rate.
LSoundSource LSPConvertRate::OpenSource(LSoundSource& source)
{
    if (source.Error() || source.GetSampleRate() == targetRate)
        return source;
    // A drop to less than a quarter is done in two stages, the first to twice the target: 192000
    // to 44100 goes through 88200. Because source is a reference, the caller's variable then holds
    // the intermediate stage.
    if (targetRate < (source.GetSampleRate() >> 2))
        source = LSoundSource(new LSRCConvertRate(source, targetRate * 2, false, bApproximate));
    return LSoundSource(new LSRCConvertRate(source, targetRate, false, bApproximate));
}
