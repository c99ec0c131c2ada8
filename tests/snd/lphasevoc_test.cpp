/*
 * Tests the phase vocoder source, which changes a sound's length without changing its pitch, by
 * feeding it synthetic tones and measuring what comes out. A Tone is wrapped either by
 * LSPPhaseVoc, which picks the vocoder, the plain speed source or an error source from the ratio,
 * or directly by LSRCPhaseVoc when internal state is inspected. Reading the outer source drives
 * NextBuffer, which pulls input from the Tone and synthesises one step of output. Two subclasses
 * override NextBuffer to count frames or to compare phase state before and after each one. Reads
 * continue from the current position, so the order of reads within a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kitbase/snd/lphasevoc.h"
#include "kitbase/snd/lreverse.h"
#include "kitbase/snd/lsrcspeed.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

namespace {

// A tone of the given frequency and amplitude from frame onset to frame stop (silence around),
// on every channel; remembers the offsets it was asked to translate.
struct Tone : LSoundSourceBase {
    double hz, amplitude;
    sampleposition_t position = 0, end, onset, stop;
    bool streaming = false;
    std::vector<intptr_t> messages;
    // A negative `to` means the tone sounds until the end. Otherwise the source goes on in silence
    // up to `length`, which lets a test see where the tone stops.
    Tone(samplerate_t rate, chancount_t ch, double frequency, sampleposition_t length, double level = 100000,
         sampleposition_t from = 0, sampleposition_t to = -1)
        : LSoundSourceBase(rate, ch, 0x7FFF0), hz(frequency), amplitude(level), end(length), onset(from),
          stop(to < 0 ? length : to)
    {
    }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t f = 0; f < frames; f++, position++) {
            double v = position >= onset && position < stop
                           ? amplitude * std::sin(2 * M_PI * hz * (double)position / SampleRate)
                           : 0;
            for (chancount_t c = 0; c < nChans; c++)
                *buffer++ = (sample_t)std::lround(v);
        }
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return end; }
    void Seek(sampleposition_t p) override { position = p; }
    bool IsStreaming() const override { return streaming; }
    bool ControlMessage(int message, intptr_t* data) override
    {
        // Other messages are logged as -1, so a stray one would show up in the comparison.
        // Returning false lets a test tell the wrapper's answer from the inner source's.
        messages.push_back(message == LSOUNDCONTROL_TRANSLATEOFFSET ? *data : -1);
        return false;
    }
};

// Counts the frames it synthesises.
struct CountingVocoder : LSRCPhaseVoc {
    int calls = 0;
    using LSRCPhaseVoc::LSRCPhaseVoc;
    void NextBuffer() override
    {
        calls++;
        LSRCPhaseVoc::NextBuffer();
    }
};

// Reads on from where the source stands, without seeking, so successive calls give consecutive
// stretches of the output.
std::vector<sample_t> ReadAll(LSoundSource& s, samplecount_t frames)
{
    std::vector<sample_t> out((size_t)(frames * s.GetChannels()));
    for (samplecount_t done = 0; done < frames;) {
        samplecount_t n = std::min<samplecount_t>(frames - done, 4096);
        s.Read(out.data() + done * s.GetChannels(), n);
        done += n;
    }
    return out;
}

// The frequency of one channel by least squares on the zero crossings' positions (interpolated).
double MeasuredFrequency(const std::vector<sample_t>& x, int ch, double rate, size_t from, size_t to)
{
    // Only rising crossings count, one per period, and a sample of exactly 0 ends a crossing but
    // cannot start another. Samples of -3 at index 9 and 1 at index 10 place the crossing at 9.75.
    // `ch` is the stride between samples of the first channel.
    std::vector<double> up;
    for (size_t i = from + 1; i < to; i++) {
        double a = x[(i - 1) * ch], b = x[i * ch];
        if (a < 0 && b >= 0)
            up.push_back((double)(i - 1) + a / (a - b));
    }
    // Two crossings are the least that span a period; with fewer, the division below would have
    // nothing to measure.
    if (up.size() < 2)
        return 0;
    return rate * (double)(up.size() - 1) / (up.back() - up.front());
}

// The range must not be empty, since the sum is divided by its length.
double Rms(const std::vector<sample_t>& x, int ch, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; i++)
        sum += (double)x[i * ch] * x[i * ch];
    return std::sqrt(sum / (double)(to - from));
}

} // namespace

TEST(PhaseVoc, SizesFromTheRateAndRatio)
{
    // The frame step is an eighth of the frame length, and the analysis step is that times the
    // ratio, rounded down: 256 / 3 gives 85. At ratio 8 the analysis step equals the whole frame.
    struct Case {
        samplerate_t rate;
        double ratio;
        int64_t N, frameStep, analysisStep;
    } cases[] = {{8000, 1, 256, 32, 32},         {11025, 1, 512, 64, 64},      {16000, 1, 512, 64, 64},
                 {22050, 0.5, 1024, 128, 64},    {44100, 1, 2048, 256, 256},   {48000, 2, 2048, 256, 512},
                 {96000, 1, 4096, 512, 512},     {44100, 8, 2048, 256, 2048},  {44100, 1.0 / 3, 2048, 256, 85}};
    for (const Case& c : cases) {
        LSoundSource inner(new Tone(c.rate, 2, 440, c.rate));
        LSRCPhaseVoc v(inner, c.ratio, false, 3);
        EXPECT_FALSE(v.Error());
        EXPECT_EQ(v.GetFrameLength(), c.N) << c.rate;
        EXPECT_EQ(v.GetFrameStep(), c.frameStep) << c.rate;
        EXPECT_EQ(v.GetAnalysisStep(), c.analysisStep) << c.rate << " " << c.ratio;
    }
    LSoundSource inner(new Tone(44100, 1, 440, 44100));
    EXPECT_DOUBLE_EQ(LSRCPhaseVoc(inner, 1, false, 3).GetGain(), 1.45);
    EXPECT_DOUBLE_EQ(LSRCPhaseVoc(inner, 1, false, 3).GetBeta(), 1.0);
    // The three beta values fit 2/3 + 1/(3 * ratio): ratio 2 gives 2/3 + 1/6 = 5/6, and ratio 0.5
    // gives 2/3 + 2/3 = 4/3.
    EXPECT_DOUBLE_EQ(LSRCPhaseVoc(inner, 2, false, 3).GetBeta(), 5.0 / 6);
    EXPECT_DOUBLE_EQ(LSRCPhaseVoc(inner, 0.5, false, 3).GetBeta(), 4.0 / 3);
}

TEST(PhaseVoc, FirstReadSynthesisesTwoFramesBeforeTheFirstSample)
{
    LSoundSource inner(new Tone(44100, 2, 440, 44100));
    auto* v = new CountingVocoder(inner, 1.0, false, 3);
    LSoundSource out(v);
    EXPECT_EQ(v->calls, 0);
    std::vector<sample_t> b(2);
    out.Read(b.data(), 1);
    EXPECT_EQ(v->calls, 2);
    // At 44100 Hz a step yields 256 frames. The single frame read above and these 255 use up the
    // first step, so the next frame forces a third synthesis.
    ReadAll(out, 255);
    EXPECT_EQ(v->calls, 2);
    ReadAll(out, 1);
    EXPECT_EQ(v->calls, 3);
}

TEST(PhaseVoc, RatioChoosesTheProcess)
{
    struct Case {
        double ratio;
        bool vocoder;
    } cases[] = {{8, true}, {8.0001, false}, {-1, true}, {0.25, true}, {-9, false}};
    for (const Case& c : cases) {
        auto* tone = new Tone(44100, 1, 440, 88200);
        LSoundSource inner(tone);
        // Starting in the middle leaves input on both sides: 4096 output frames at ratio -9 walk
        // back about 36900 frames, still short of the beginning.
        inner.Seek(44100);
        LSPPhaseVoc process;
        process.ratio = c.ratio;
        LSoundSource out = process.OpenSource(inner);
        EXPECT_FALSE(out.Error()) << c.ratio;
        EXPECT_EQ(dynamic_cast<LSRCPhaseVoc*>(out.get()) != nullptr, c.vocoder) << c.ratio;
        EXPECT_EQ(dynamic_cast<LSRCSpeed*>(out.get()) != nullptr, !c.vocoder) << c.ratio;
        ReadAll(out, 4096);
        // Reversed sources walk the inner source backwards from where it stood.
        if (c.ratio < 0)
            EXPECT_LT(tone->position, 44100) << c.ratio;
        else
            EXPECT_GT(tone->position, 44100) << c.ratio;
    }
}

TEST(PhaseVoc, RefusedRatiosAndMissingMemoryGiveAnErrorSource)
{
    for (double ratio : {0.0, 0.001, std::nan("")}) {
        TraceCapture trace;
        LSoundSource inner(new Tone(44100, 2, 440, 44100));
        LSPPhaseVoc process;
        process.ratio = ratio;
        LSoundSource out = process.OpenSource(inner);
        EXPECT_TRUE(out.Error()) << ratio;
        EXPECT_TRUE(trace.Contains("refused")) << ratio;
        // The buffer is filled with 7 beforehand, so zeros afterwards prove that the error source
        // writes silence instead of leaving the buffer alone.
        std::vector<sample_t> b(32 * out.GetChannels(), 7);
        out.Read(b.data(), 32);
        EXPECT_THAT(b, ::testing::Each(0));
    }
    // While this override is in place large arrays are refused, so a valid ratio must still end in
    // an error source.
    ScopedOverride<LArrayLargeAllocationTest> refuse(gpfnLArrayLargeAllocationTest, [](size_t) { return false; });
    LSoundSource inner(new Tone(44100, 2, 440, 44100));
    LSoundSource out = LSPPhaseVoc().OpenSource(inner);
    EXPECT_TRUE(out.Error());
    std::vector<sample_t> b(32 * out.GetChannels(), 7);
    out.Read(b.data(), 32);
    EXPECT_THAT(b, ::testing::Each(0));
}

TEST(PhaseVoc, PositionsEndsAndOffsets)
{
    auto* tone = new Tone(44100, 2, 440, 441000);
    LSoundSource inner(tone);
    auto* v = new LSRCPhaseVoc(inner, 2.0, false, 3);
    LSoundSource out(v);
    out.Seek(44100);
    EXPECT_EQ(out.GetPositionSample(), 44100);
    v->NextBuffer();
    // Without scaled positions the vocoder counts in input frames, so one synthesised step moves
    // it by the analysis step, 256 * 2.
    EXPECT_EQ(out.GetPositionSample(), 44100 + 512);
    EXPECT_EQ(out.GetEndSample(), 441000);
    intptr_t offset = -1000;
    EXPECT_TRUE(out.ControlMessage(LSOUNDCONTROL_TRANSLATEOFFSET, &offset));
    EXPECT_EQ(offset, -2000);
    // The offset reaches the inner source already translated, and the vocoder reports success
    // although the Tone answered false.
    EXPECT_EQ(tone->messages, std::vector<intptr_t>{-2000});
    EXPECT_FALSE(out.ControlMessage(LSOUNDCONTROL_ADDDELAY, &offset));
    tone->streaming = true;
    // For a streaming source the end is brought back by one frame length.
    EXPECT_EQ(out.GetEndSample(), 441000 - 2048);

    LSoundSource scaledInner(new Tone(44100, 2, 440, 441000));
    LSoundSource scaled(new LSRCPhaseVoc(scaledInner, 2.0, true, 3));
    // With scaled positions the end is counted in output frames, 441000 / 2, and offsets are left
    // untranslated.
    EXPECT_EQ(scaled.GetEndSample(), 220500);
    offset = -1000;
    EXPECT_FALSE(scaled.ControlMessage(LSOUNDCONTROL_TRANSLATEOFFSET, &offset));
    EXPECT_EQ(offset, -1000);
    scaled.Seek(10000);
    // Output position 10000 is input position 20000; the inner source stands half a frame (1024)
    // further on.
    EXPECT_EQ(scaledInner.GetPositionSample(), 20000 + 1024);
}

// A tone at ratio 1 comes back as itself: same frequency, same level within a decibel.
TEST(PhaseVoc, ToneAtRatioOneKeepsFrequencyAndLevel)
{
    for (double hz : {440.0, 1000.0, 3150.0}) {
        LSoundSource inner(new Tone(44100, 2, hz, 44100 * 4));
        LSoundSource out = LSPPhaseVoc().OpenSource(inner);
        std::vector<sample_t> x = ReadAll(out, 44100 * 2);
        for (int q = 0; q < 2; q++) {
            std::vector<sample_t> channel(x.size() / 2);
            for (size_t i = 0; i < channel.size(); i++)
                channel[i] = x[2 * i + q];
            EXPECT_NEAR(MeasuredFrequency(channel, 1, 44100, 8192, channel.size()), hz, hz * 0.002) << hz;
            // A sine's RMS is its amplitude over the square root of 2, about 70711 here, so one
            // decibel allows roughly 63000 to 79300. The first 8192 frames, four frame lengths,
            // are left out so that the start does not count.
            double level = 20 * std::log10(Rms(channel, 1, 8192, channel.size()) / (100000 / std::sqrt(2.0)));
            EXPECT_NEAR(level, 0, 1.0) << hz;
        }
    }
}

// Stretched to half and to one and a half times its length, a 1 kHz tone keeps its pitch and
// lasts as long as the ratio says.
TEST(PhaseVoc, StretchKeepsPitchAndChangesLength)
{
    for (double length : {0.5, 1.5}) {
        const sampleposition_t toneEnd = 44100;
        LSoundSource inner(new Tone(44100, 1, 1000, 44100 * 3, 100000, 0, toneEnd));
        LSPPhaseVoc process;
        // The ratio is speed, the inverse of length: 0.5 needs ratio 2. Mere resampling would move
        // the tone to 2000 Hz, or to about 667 Hz at length 1.5.
        process.ratio = 1.0 / length;
        process.bScaledPositions = true;
        LSoundSource out = process.OpenSource(inner);
        EXPECT_EQ(out.GetEndSample(), (sampleposition_t)std::trunc(44100 * 3 / process.ratio)) << length;
        std::vector<sample_t> x = ReadAll(out, (samplecount_t)(44100 * 3 * length));
        size_t last = 0;
        for (size_t i = 0; i < x.size(); i++)
            if (std::abs(x[i]) > 50000)
                last = i;
        // The last sample above half the amplitude marks the tone's end, expected at frame 22050
        // or 66150, give or take 1323.
        EXPECT_NEAR((double)last, toneEnd * length, 44100 * 0.03) << length;
        EXPECT_NEAR(MeasuredFrequency(x, 1, 44100, 4096, (size_t)(toneEnd * length) - 4096), 1000, 2) << length;
    }
}

TEST(PhaseVoc, RegionsSplitBetweenPeaksTiesGoingUp)
{
    // Bin 2 (0.375) is nearer to the peak at 0.25, while bin 3 (0.5) is 0.25 away from both peaks
    // and so opens the upper region. The entry after the last region holds the bin count, which
    // closes it.
    const double f[] = {0, 0.25, 0.375, 0.5, 0.625, 0.75, 0.8, 0.9};
    const int peaks[] = {1, 5};
    int starts[8] = {};
    LSRCPhaseVoc::FindRegionStarts(f, peaks, 2, 8, starts);
    EXPECT_EQ(starts[0], 1);
    EXPECT_EQ(starts[1], 3);
    EXPECT_EQ(starts[2], 8);
    // All closer to the lower peak: the upper region starts at its peak.
    const double g[] = {0, 0.1, 0.1, 0.1, 0.9, 0};
    const int near[] = {1, 4};
    LSRCPhaseVoc::FindRegionStarts(g, near, 2, 6, starts);
    EXPECT_EQ(starts[1], 4);
    // Without peaks there is still one region, from bin 1 to the end, so the array needs room for
    // two entries.
    LSRCPhaseVoc::FindRegionStarts(g, near, 0, 6, starts);
    EXPECT_EQ(starts[0], 1);
    EXPECT_EQ(starts[1], 6);
}

// Silence (no peaks) sets the first-frame flag; the tone clears it again.
TEST(PhaseVoc, FrameWithoutPeaksStartsTrackingAfresh)
{
    LSoundSource inner(new Tone(22050, 1, 1000, 22050 * 4, 100000, 0, 22050));
    auto* v = new LSRCPhaseVoc(inner, 1.0, false, 3);
    LSoundSource out(v);
    ReadAll(out, 11025);
    EXPECT_FALSE(v->GetChannel(0).bFirstFrame);
    EXPECT_GT(v->GetPeakCount(), 0);
    // This takes the output to frame 33075, half a second after the tone stopped and many
    // 1024-sample frames into the silence.
    ReadAll(out, 22050);
    EXPECT_TRUE(v->GetChannel(0).bFirstFrame);
    EXPECT_EQ(v->GetPeakCount(), 0);
}

namespace {

// Watches every frame: regions whose centre of gravity is past 0.7, and the resets after them.
struct WatchingVocoder : LSRCPhaseVoc {
    int transientFrames = 0, resets = 0;
    using LSRCPhaseVoc::LSRCPhaseVoc;
    void NextBuffer() override
    {
        // Must be gathered before the base call, so that it shows the transient flags earlier
        // frames left on channel 0 and not those of this frame.
        bool pending = false;
        for (int i = 0; i < (int)GetFrameLength() / 2; i++)
            pending = pending || GetChannel(0).transient.p[i];
        LSRCPhaseVoc::NextBuffer();
        bool seen = false;
        for (int r = 0; r < GetPeakCount(); r++) {
            double cog = GetCentresOfGravity().p[r];
            if (cog > 0.7)
                seen = true;
            else if (pending && cog <= 0.7) {
                // A reset counts only if both the synthesis and the previous phases are zero in
                // every bin of the region.
                bool zero = true;
                for (int k = GetRegionStarts().p[r]; k < GetRegionStarts().p[r + 1]; k++)
                    zero = zero && GetChannel(0).synthesisPhases.p[k] == 0 && GetChannel(0).previousPhases.p[k] == 0;
                resets += zero;
            }
        }
        transientFrames += seen;
    }
};

} // namespace

// A tone that starts abruptly: the frames that see its onset near their end are transient, and
// once the onset is past the centre the region's phases start again from zero.
TEST(PhaseVoc, TransientOnsetResetsThePhases)
{
    // With 1024-sample frames 128 apart, the onset at 11025 falls inside eight successive frames,
    // moving from the end of the frame towards its start.
    LSoundSource inner(new Tone(22050, 1, 1000, 22050 * 2, 100000, 11025));
    auto* v = new WatchingVocoder(inner, 1.0, false, 3);
    LSoundSource out(v);
    ReadAll(out, 22050);
    EXPECT_GT(v->transientFrames, 0);
    EXPECT_GT(v->resets, 0);
}
