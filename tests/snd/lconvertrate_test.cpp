#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "kitbase/snd/lconvchannels.h"
#include "kitbase/snd/fft.h"
#include "kitbase/snd/lconvertrate.h"
#include "support/tracecapture.h"

namespace {

const samplerate_t kRates[] = {6000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};

// A sine of a given frequency and amplitude, positioned anywhere (negative positions too).
struct Tone : LSoundSourceBase {
    double step;
    double amplitude;
    sampleposition_t position = 0, end;
    Tone(samplerate_t rate, chancount_t ch, double hz, double amp, sampleposition_t length)
        : LSoundSourceBase(rate, ch, 0x7FFF0), step(2 * M_PI * hz / rate), amplitude(amp), end(length)
    {
    }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t f = 0; f < frames; f++, position++)
            for (chancount_t c = 0; c < nChans; c++)
                *buffer++ = (sample_t)std::lround(amplitude * std::sin(step * (double)position) * (c ? -1 : 1));
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return end; }
    void Seek(sampleposition_t p) override { position = p; }
};

int32_t RowSum(const LConvertRateBase& f, int p)
{
    return std::accumulate(f.coefficients + p * f.nTaps, f.coefficients + (p + 1) * f.nTaps, 0);
}

} // namespace

TEST(ConvertRate, FilterDesignFigures)
{
    LConvertRateBase up(44100, 48000, 63, false, false);
    EXPECT_EQ(up.dem, 160);
    EXPECT_EQ(up.subposdelta, 147);
    EXPECT_EQ(up.coefficients[31], 63898);
    EXPECT_EQ(RowSum(up, 0), 65548);

    LConvertRateBase down(48000, 44100, 63, false, false);
    EXPECT_EQ(down.dem, 147);
    EXPECT_EQ(down.subposdelta, 160);
    EXPECT_DOUBLE_EQ(down.fc, 0.871875);
    EXPECT_DOUBLE_EQ(down.beta, 4.538);
    EXPECT_EQ(down.coefficients[31], 57139);

    LConvertRateBase half(44100, 22050, 63, false, false);
    EXPECT_EQ(half.dem, 1);
    EXPECT_EQ(half.subposdelta, 2);
    EXPECT_DOUBLE_EQ(half.fc, 0.453125);

    LConvertRateBase wide(48000, 44100, 63, true, false);
    EXPECT_DOUBLE_EQ(wide.fc, 0.871875 - 0.046875);

    // Every row is close to unity gain.
    for (int p = 0; p < up.dem; p++)
        EXPECT_NEAR(RowSum(up, p), 65536, 200) << p;

    LConvertRateBase approx(44100, 48000, 15, false, true);
    EXPECT_EQ(approx.dem, 160);
    EXPECT_EQ(approx.subposdelta, 147);
    LConvertRateBase odd(44100, 44101, 15, false, true);
    EXPECT_LE(odd.dem, 255);
    EXPECT_EQ(odd.subposdelta, odd.dem); // the nearest ratio of at most 255 phases is 1
}

TEST(ConvertRate, BadRatesAreRepaired)
{
    TraceCapture trace;
    LSPConvertRate process(0);
    EXPECT_EQ(process.GetTargetRate(), 44100);
    EXPECT_TRUE(trace.Contains("SampleRate <= 0 ERROR"));
    LSoundSource in(new LSilenceSourceBase(8000, 1, 100));
    LSRCConvertRate converter(in, -5, false, false);
    EXPECT_EQ(converter.GetSampleRate(), 44100);
    EXPECT_EQ(converter.GetErrorCode(), LSOUNDSOURCE_ERROR_FORMAT);
    EXPECT_TRUE(trace.Contains("LSoundSourceBase::SetSampleRate SampleRate <= 0 ERROR"));
}

TEST(ConvertRate, OpenSourceStagesAndPassThrough)
{
    LSoundSource same(new LSilenceSourceBase(44100, 2, 100));
    EXPECT_EQ(LSPConvertRate(44100).OpenSource(same).get(), same.get());
    LSoundSource failed = LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FILE);
    EXPECT_EQ(LSPConvertRate(8000).OpenSource(failed).get(), failed.get());

    LSoundSource cd(new LSilenceSourceBase(44100, 1, 100000));
    LSoundSourceBase* original = cd.get();
    LSoundSource phone = LSPConvertRate(8000).OpenSource(cd);
    EXPECT_EQ(phone.GetSampleRate(), 8000);
    EXPECT_EQ(cd.GetSampleRate(), 16000); // the caller's handle is the first stage now
    EXPECT_NE(cd.get(), original);

    LSoundSource dat(new LSilenceSourceBase(48000, 1, 100000));
    LSoundSource quarter = LSPConvertRate(12000).OpenSource(dat);
    EXPECT_EQ(dat.GetSampleRate(), 48000); // one stage
    EXPECT_EQ(quarter.GetSampleRate(), 12000);
}

TEST(ConvertRate, LengthsAndPeaks)
{
    LSoundSource in(new LSilenceSourceBase(44100, 2, 10000));
    LSRCConvertRate up(in, 48000, false, false);
    EXPECT_EQ(up.GetEndSample(), 10884);
    EXPECT_EQ(up.GetPeak(), 0x200000); // above 0x100000: kept
    LSoundSource loud(new Tone(44100, 1, 1000, 0x7FFF0, 100000));
    LSRCConvertRate keep(loud, 48000, false, false);
    EXPECT_EQ(keep.GetPeak(), 0x7FFF0 * 2);

    LSoundSource silent(new LSilenceSourceBase(44100, 2, 10000));
    LSRCConvertRate quiet(silent, 22050, false, false);
    std::vector<sample_t> out(4000 * 2, 7);
    quiet.Read(out.data(), 4000);
    EXPECT_EQ(GetBufferPeak(out.data(), 4000, 2), 0);
}

TEST(ConvertRate, SeekAndPositionAreInversesForEveryRatePair)
{
    for (samplerate_t from : kRates)
        for (samplerate_t to : kRates) {
            if (from == to)
                continue;
            LSoundSource source(new LSilenceSourceBase(from, 1, 5000));
            LSPConvertSourceRateChannels(to, 1, source);
            ASSERT_EQ(source.GetSampleRate(), to);
            for (sampleposition_t p = 0; p < 10000; p += (p < 300 ? 1 : 97)) {
                source.Seek(p);
                ASSERT_EQ(source.GetPositionSample(), p) << from << " -> " << to;
            }
            // Reading moves the position on by what was read.
            source.Seek(1234);
            sample_t block[500];
            source.Read(block, 500);
            ASSERT_EQ(source.GetPositionSample(), 1734) << from << " -> " << to;
        }
}

TEST(ConvertRate, ATonePassesAtTheRightFrequencyAndLevel)
{
    struct Case {
        samplerate_t from, to;
        chancount_t channels;
    } cases[] = {{44100, 48000, 2}, {48000, 44100, 1}, {8000, 44100, 1}, {44100, 8000, 2}, {22050, 16000, 3}};
    for (const Case& c : cases) {
        const double hz = 1000, amp = 0x40000;
        LSoundSource in(new Tone(c.from, c.channels, hz, amp, 1000000));
        LSoundSource out = LSPConvertRate(c.to).OpenSource(in);
        const int n = c.to; // one second
        std::vector<sample_t> got((size_t)n * c.channels);
        for (int done = 0; done < n; done += 4000)
            out.Read(got.data() + (size_t)done * c.channels, std::min(4000, n - done));
        // Compare with the ideal tone at the new rate, away from the start.
        double err = 0, power = 0;
        for (int k = 1000; k < n; k++) {
            double want = amp * std::sin(2 * M_PI * hz * k / c.to);
            for (int ch = 0; ch < c.channels; ch++) {
                double d = got[(size_t)k * c.channels + ch] - want * (ch ? -1 : 1);
                err += d * d;
                power += want * want;
            }
        }
        EXPECT_LT(10 * std::log10(err / power), -40) << c.from << " -> " << c.to;
    }
}

TEST(ConvertRate, FullScaleIsPreShiftedAndHugeSamplesSaturate)
{
    LSoundSource loud(new Tone(44100, 1, 1000, 0x7FFF0, 100000));
    LSRCConvertRate converter(loud, 48000, false, false);
    sample_t out[100];
    converter.Read(out, 100);
    EXPECT_EQ(converter.GetInputShift(), 4);
    EXPECT_EQ(converter.GetOutputShift(), 11);
    EXPECT_EQ(converter.GetOutputRound(), 1024);

    // Samples far beyond the pipeline's range would need a shift past 15.
    LSoundSource huge(new Tone(44100, 1, 1000, 2.0e9, 100000));
    LSRCConvertRate saturating(huge, 48000, false, false);
    std::vector<sample_t> big(8000);
    saturating.Read(big.data(), 8000);
    EXPECT_EQ(saturating.GetInputShift(), 15);
    EXPECT_EQ(saturating.GetOutputShift(), 0);
    sample_t peak = GetBufferPeak(big.data(), 8000, 1);
    EXPECT_GT(peak, 1000000000);
}

namespace {

// Strongest spectral line of a windowed stretch (4-term Blackman-Harris, sidelobes near -92 dB),
// in dB relative to a sine of the given amplitude, within [lowHz, highHz] and outside
// +-guardHz of skipHz.
struct Spectrum {
    std::vector<double> power; // per bin, relative to a sine of amplitude 1
    double binHz;

    Spectrum(const std::vector<double>& x, samplerate_t rate)
    {
        const size_t n = x.size(); // a power of two
        LFFT fft((size_t)std::log2((double)n));
        std::vector<double> re(n), im(n, 0.0);
        double gain = 0;
        for (size_t i = 0; i < n; i++) {
            double t = 2 * M_PI * (double)i / (double)n;
            double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
            re[i] = x[i] * w;
            gain += w;
        }
        fft.DoFFTNoOpt(re.data(), im.data()); // divided by n
        gain /= (double)n;
        power.resize(n / 2);
        for (size_t k = 0; k < n / 2; k++) {
            double a = 2 * std::hypot(re[k], im[k]) / gain; // a sine of amplitude A peaks at A
            power[k] = a * a;
        }
        binHz = (double)rate / (double)n;
    }
    double PeakDb(double amplitude, double skipHz, double guardHz) const
    {
        double best = 1e-30;
        for (size_t k = 1; k < power.size(); k++)
            if (std::fabs((double)k * binHz - skipHz) > guardHz)
                best = std::max(best, power[k]);
        return 10 * std::log10(best / (amplitude * amplitude));
    }
    double LevelDb(double amplitude, double hz) const
    {
        // Sum the main lobe (+-4 bins) so that a tone between bins reads its whole power.
        long centre = std::lround(hz / binHz);
        double sum = 0;
        for (long k = centre - 4; k <= centre + 4; k++)
            if (k > 0 && k < (long)power.size())
                sum += power[(size_t)k];
        // The window's main lobe holds its noise bandwidth (2.0044 bins) times the line's power.
        return 10 * std::log10(sum / 2.0044 / (amplitude * amplitude));
    }
};

// 1.5 s of a half-scale tone through the converter; the spectrum of 2^16 frames after the start.
Spectrum Converted(samplerate_t from, samplerate_t to, double hz)
{
    const double amp = 0x7FFF0 / 2.0;
    LSoundSource in(new Tone(from, 1, hz, amp, (sampleposition_t)from * 3 / 2));
    LSoundSource out = LSPConvertRate(to).OpenSource(in);
    const int n = 1 << 16, skip = 2000;
    std::vector<sample_t> got((size_t)(n + skip));
    for (int done = 0; done < n + skip; done += 4000)
        out.Read(got.data() + done, std::min(4000, n + skip - done));
    std::vector<double> x(got.begin() + skip, got.end());
    for (double& v : x)
        v /= amp;
    return Spectrum(x, to);
}

} // namespace

// High tones near full scale once took the filter's 32-bit half sums past their range: a comb of
// loud spurious tones instead of the tone. Tones at 0.8 to 0.9 of the input's Nyquist frequency,
// both ways and at the rates the program meets.
TEST(ConvertRate, HighTonesComeOutCleanForEveryRatePair)
{
    struct Case {
        samplerate_t from, to;
    } cases[] = {{44100, 48000}, {22050, 44100}, {32000, 48000}, {48000, 44100}};
    for (const Case& c : cases) {
        const double reference = Converted(c.from, c.to, 1000).LevelDb(1.0, 1000);
        // Where the filter passes the tone whole: all three up-sampling; down-sampling's cut-off
        // lies at 0.87 of the input's Nyquist frequency, so the higher two are in its transition.
        const double passBand = c.from < c.to ? c.from / 2.0 : 0.8 * c.from / 2 + 1;
        for (double share : {0.8, 0.85, 0.9}) {
            const double hz = share * c.from / 2;
            Spectrum s = Converted(c.from, c.to, hz);
            const bool inside = hz <= c.to / 2.0;
            // Everything but the tone (or, where the tone lies beyond the output's band, everything).
            const double spurious = s.PeakDb(1.0, inside ? hz : -1e9, inside ? 60 : 0);
            EXPECT_LT(spurious, -60) << c.from << " -> " << c.to << " at " << hz << " Hz";
            if (hz <= passBand) {
                EXPECT_NEAR(s.LevelDb(1.0, hz), reference, 1.0) << c.from << " -> " << c.to << " at " << hz << " Hz";
            }
        }
    }
}
