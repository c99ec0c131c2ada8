/*
 * Checks the peak limiter with sources whose correct output can be worked out by hand: constants,
 * a ramp of frame numbers and a loud sawtooth. Tests wrap an inner source either through
 * LSPPeakLimit, which may hand back the same source, or directly in LSRCPeakLimit when the
 * limiter's own figures matter. The limiter reads ahead in whole blocks, so position tests compare
 * the inner source's position with the wrapper's. Block size, look-ahead, reported position and
 * live end all depend on one another here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/snd/lpeaklimit.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// A source of one constant value, or of a ramp of frame numbers when value is 0; it can claim to
// be streaming.
struct Constant : LSoundSourceBase {
    sample_t value;
    sampleposition_t position = 0;
    bool streaming;
    // The declared peak is 0x3FFFFF whatever the value, so even a source of fives counts as loud
    // when the limit is lower.
    Constant(samplerate_t rate, chancount_t ch, sample_t v, bool stream = false)
        : LSoundSourceBase(rate, ch, 0x3FFFFF), value(v), streaming(stream)
    {
    }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t f = 0; f < frames; f++, position++)
            for (chancount_t c = 0; c < nChans; c++)
                *buffer++ = value ? value : (sample_t)position;
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return 100000; }
    void Seek(sampleposition_t p) override { position = p; }
    bool IsStreaming() const override { return streaming; }
};

} // namespace

TEST(PeakLimit, SelfTest)
{
    EXPECT_EQ(RunRegisteredSelfTest("Peak Limiter"), std::vector<std::string>{});
}

TEST(PeakLimit, QuietSourcesPassUnchangedAndTheLimitIsCapped)
{
    LSoundSource quiet(new Constant(44100, 1, 5));
    LSPPeakLimit limit(0x3FFFFF);
    EXPECT_EQ(limit.OpenSource(quiet).get(), quiet.get());
    LSPPeakLimit lower(0x7FFF0);
    LSoundSource limited = lower.OpenSource(quiet);
    EXPECT_NE(limited.get(), quiet.get());
    EXPECT_EQ(limited.GetPeak(), 0x7FFF0);
    EXPECT_EQ(LSoundSource(new LSRCPeakLimit(quiet, 0x7FFFFF)).GetPeak(), 0x3FFFFF);
    LSoundSource failed = LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FILE);
    EXPECT_EQ(lower.OpenSource(failed).get(), failed.get());
}

TEST(PeakLimit, BlockSizes)
{
    // The expected blocks are rate / 35, or rate / 70 when streaming, rounded down: 8000 / 35
    // gives 228 and 192000 / 70 gives 2742. The last two rows pin the bounds: 400 / 35 would be 11
    // but gives 16, and 1000000 / 35 is cut to 8192.
    struct Case {
        samplerate_t rate;
        bool streaming;
        samplecount_t block;
    } cases[] = {{44100, false, 1260}, {44100, true, 630}, {8000, false, 228}, {192000, true, 2742},
                 {400, false, 16}, {1000000, false, 8192}};
    for (const Case& c : cases) {
        LSoundSource in(new Constant(c.rate, 2, 1, c.streaming));
        LSRCPeakLimit limiter(in, 0x7FFF0);
        EXPECT_EQ(limiter.GetBlockFrames(), c.block) << c.rate;
        intptr_t held = 0;
        EXPECT_TRUE(limiter.ControlMessage(LSOUNDCONTROL_LOOKAHEAD, &held));
        EXPECT_EQ(held, 0);
    }
}

TEST(PeakLimit, ConstantInputSettlesUnderTheLimit)
{
    LSoundSource in(new Constant(44100, 2, 0x100000));
    LSPPeakLimit limit(0x7FFF0);
    LSoundSource out = limit.OpenSource(in);
    // The 64 pushes the divisor up so that the gain errs low: 268427264 / 16385 gives 16382, and
    // shifted by 9 that is 8387584, just under one half in Q24. Applied to 0x100000 it yields
    // 524224, below the limit of 524272.
    const int32_t settled = ((0x7FFF0 << 9) / ((0x100000 + 64) >> 6)) << 9;
    EXPECT_EQ(LSRCPeakLimit::BlockGain(0x100000, 0x7FFF0), settled);
    std::vector<sample_t> buffer(4000 * 2);
    for (int pass = 0; pass < 5; pass++) {
        out.Read(buffer.data(), 4000);
        EXPECT_LE(GetBufferPeak(buffer.data(), 4000, 2), 0x7FFF0) << pass;
    }
    // The gain applied: s * G in Q24 through the split product.
    int32_t s = 0x100000, sHi = s >> 12, sLo = s & 0xFFF, gHi = settled >> 12, gLo = settled & 0xFFF;
    EXPECT_EQ(buffer.back(), sHi * gHi + ((sLo * gHi) >> 12) + ((gLo * sHi) >> 12));
}

TEST(PeakLimit, LoudPassagesNeverPassTheLimit)
{
    // A sawtooth of twice full scale with changing periods.
    LSoundSource in(new LTestSourceBase(44100, 2, 777, 200000));
    LSPPeakLimit limit(0x7FFF0 / 4);
    LSoundSource out = limit.OpenSource(in);
    std::vector<sample_t> buffer(LS_MAXAUDBUF * 2);
    for (int pass = 0; pass < 20; pass++) {
        // Odd passes read 38 to 704 frames, so reads also begin and end inside a block.
        samplecount_t n = pass % 2 ? 1 + pass * 37 : LS_MAXAUDBUF;
        out.Read(buffer.data(), n);
        ASSERT_LE(GetBufferPeak(buffer.data(), n, 2), 0x7FFF0 / 4) << pass;
    }
}

TEST(PeakLimit, PositionsAndSeekAccountForTheLookAhead)
{
    LSoundSource in(new Constant(44100, 1, 0)); // frame numbers
    LSRCPeakLimit* limiter = new LSRCPeakLimit(in, 0x3FFFFF);
    LSoundSource out(limiter);
    EXPECT_EQ(out.GetPositionSample(), 0);
    std::vector<sample_t> buffer(3000);
    out.Read(buffer.data(), 3000);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[2999], 2999);
    EXPECT_EQ(out.GetPositionSample(), 3000);
    // The first output block needs three blocks of input (3780 frames) and each later one needs
    // one more. 3000 frames touch three output blocks, so the input stands at 6300 and 3300 frames
    // are held.
    EXPECT_EQ(in.GetPositionSample(), 3780 + 1260 * 2);
    intptr_t held = 0;
    out.ControlMessage(LSOUNDCONTROL_LOOKAHEAD, &held);
    EXPECT_EQ(held, in.GetPositionSample() - 3000);
    intptr_t delay = 100;
    EXPECT_TRUE(out.ControlMessage(LSOUNDCONTROL_ADDDELAY, &delay));
    EXPECT_EQ(delay, 100 + held);

    out.Seek(1000);
    EXPECT_EQ(out.GetPositionSample(), 1000);
    out.Read(buffer.data(), 1);
    EXPECT_EQ(buffer[0], 1000);

    LSoundSource live(new Constant(44100, 1, 1, true));
    LSoundSource limitedLive(new LSRCPeakLimit(live, 0x7FFF0));
    // A live source's end is brought back by the three blocks of look-ahead, here 1890 frames.
    EXPECT_EQ(limitedLive.GetEndSample(), 100000 - 3 * 630);
    EXPECT_TRUE(limitedLive.IsStreaming());
}

TEST(PeakLimit, BadCallsAreReported)
{
    LSoundSource in(new Constant(44100, 1, 1));
    LSRCPeakLimit limiter(in, 0x7FFF0);
    TraceCapture trace;
    limiter.Read(nullptr, 10);
    EXPECT_TRUE(trace.Contains("Buffer is nullptr."));
    sample_t one;
    limiter.Read(&one, -1);
    EXPECT_TRUE(trace.Contains("Samples >= 0"));
}
