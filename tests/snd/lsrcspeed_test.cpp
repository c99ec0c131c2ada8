#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kitbase/snd/lsrcspeed.h"
#include "support/tracecapture.h"

namespace {

// Every sample is its frame number (+ 100000 on the second channel); keeps what it was asked.
struct Counting : LSoundSourceBase {
    sampleposition_t position = 0, end;
    std::vector<samplecount_t> reads;
    std::vector<intptr_t> messages;
    Counting(samplerate_t rate, chancount_t ch, sampleposition_t length)
        : LSoundSourceBase(rate, ch, 0x7FFF0), end(length)
    {
    }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        reads.push_back(frames);
        for (samplecount_t f = 0; f < frames; f++, position++)
            for (chancount_t c = 0; c < nChans; c++)
                *buffer++ = (sample_t)(position % 400000) + 100000 * c;
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return end; }
    void Seek(sampleposition_t p) override { position = p; }
    bool ControlMessage(int message, intptr_t* data) override
    {
        if (message == LSOUNDCONTROL_TRANSLATEOFFSET)
            messages.push_back(*data);
        return false;
    }
};

struct Rig {
    Counting* inner;
    LSoundSource handle;
    LSRCSpeed* speed;
    LSoundSource out;
    Rig(samplerate_t rate, chancount_t ch, double first, double second, int64_t rampMs, sampleposition_t at = 0,
        bool scaled = false)
        : inner(new Counting(rate, ch, 1LL << 40)), handle(inner)
    {
        inner->position = at;
        speed = new LSRCSpeed(handle, first, second, LSoundTime(rampMs), scaled);
        out = LSoundSource(speed);
    }
    std::vector<sample_t> Read(samplecount_t frames)
    {
        std::vector<sample_t> b((size_t)(frames * out.GetChannels()));
        for (samplecount_t done = 0; done < frames;) {
            samplecount_t n = std::min<samplecount_t>(frames - done, 4096);
            out.Read(b.data() + done * out.GetChannels(), n);
            done += n;
        }
        return b;
    }
};

} // namespace

TEST(Speed, GrainBufferAndFadeFromTheRate)
{
    Rig stereo(44100, 2, 1.0, 1.0, 0);
    EXPECT_EQ(stereo.speed->GetGrain(), 980);
    EXPECT_EQ(stereo.speed->GetInBufferSize(), 7840);
    for (int i = 0; i <= 490; i++)
        ASSERT_EQ(stereo.speed->GetFade(i), 1 << 24) << i;
    EXPECT_LT(stereo.speed->GetFade(491), 1 << 24);
    EXPECT_GT(stereo.speed->GetFade(979), 0);
    EXPECT_LT(stereo.speed->GetFade(979), 1000);
    struct {
        samplerate_t rate;
        samplecount_t grain;
    } cases[] = {{1000, 20}, {1799, 20}, {1800, 20}, {8000, 88}, {300000, 2730}};
    for (auto c : cases)
        EXPECT_EQ(Rig(c.rate, 1, 1.0, 1.0, 0).speed->GetGrain(), c.grain) << c.rate;
}

// At speed 1 the grains join without a seam: the input comes out unchanged (up to the Q24 mix's
// rounding), across every refill.
TEST(Speed, SpeedOneReproducesTheInput)
{
    Rig rig(8000, 2, 1.0, 1.0, 0, 5000);
    std::vector<sample_t> out = rig.Read(20000);
    for (size_t f = 0; f < 20000; f++) {
        ASSERT_NEAR(out[2 * f], 5000 + (sample_t)f, 4) << f;
        ASSERT_NEAR(out[2 * f + 1], 105000 + (sample_t)f, 4) << f;
    }
}

TEST(Speed, FastForwardRampsFromOneAndAHalfToSevenInEightSeconds)
{
    Rig rig(44100, 2, 1.5, 7, 8000);
    EXPECT_EQ(rig.speed->GetStep(), 1470);
    samplecount_t last = 1470;
    for (int g = 0; g < 720; g++) {
        rig.Read(490);
        samplecount_t s = rig.speed->GetStep();
        ASSERT_EQ(s % 2, 0) << "grain " << g;
        ASSERT_GE(s, last) << "grain " << g;
        last = s;
    }
    EXPECT_LT(rig.speed->GetStep(), 6860);
    rig.Read(490);
    EXPECT_EQ(rig.speed->GetStep(), 6860);
    // Meanwhile the output has moved ahead through the input at the average speed.
    EXPECT_GT(rig.out.GetPositionSample(), 721 * 490 * 4);
}

TEST(Speed, RewindsFromTheStartPosition)
{
    Rig rig(44100, 1, -0.5, -7, 8000, 100000);
    std::vector<sample_t> first = rig.Read(490);
    EXPECT_NEAR(first[489], 99999, 2);
    EXPECT_NEAR(first[0], 100000 - 490, 2);
    // The next grain fades in half a grain earlier.
    std::vector<sample_t> second = rig.Read(490);
    EXPECT_NEAR(second[489], 100000 - 490 - 245 + 489, 2);
    EXPECT_LT(rig.out.GetPositionSample(), 100000);
}

// At 7 grains a grain and more, each grain seeks and reads just its two grains.
TEST(Speed, SevenAndAboveAlwaysJump)
{
    for (double speed : {7.0, 9.5}) {
        Rig rig(8000, 1, speed, speed, 0);
        rig.Read(88);
        size_t before = rig.inner->reads.size();
        rig.Read(88 * 50);
        ASSERT_EQ(rig.inner->reads.size() - before, 50u) << speed;
        for (size_t i = before; i < rig.inner->reads.size(); i++)
            EXPECT_EQ(rig.inner->reads[i], 2 * 88) << speed;
        // And the grains come from where the speed says.
        std::vector<sample_t> grain = rig.Read(44);
        EXPECT_NEAR(grain[0], (sample_t)(50 * (samplecount_t)(speed * 88) + 88), 2) << speed;
    }
    // Slower than that, the buffer slides and is topped up instead.
    Rig slow(8000, 1, 3, 3, 0);
    slow.Read(88 * 50);
    for (samplecount_t r : slow.inner->reads)
        EXPECT_NE(r, 2 * 88);
}

TEST(Speed, OffsetsTranslateThroughTheRecords)
{
    Rig rig(44100, 2, 1.5, 7, 8000);
    rig.Read(490);
    intptr_t offset = -490;
    EXPECT_TRUE(rig.out.ControlMessage(LSOUNDCONTROL_TRANSLATEOFFSET, &offset));
    EXPECT_EQ(offset, -735);
    ASSERT_EQ(rig.inner->messages.size(), 1u);
    EXPECT_EQ(rig.inner->messages[0], -735);
    // Half a record, then past the records at the first speed.
    EXPECT_EQ(rig.speed->AdjustOffsetFromPosition(-245, rig.out.GetPositionSample()), -367);
    EXPECT_EQ(rig.speed->AdjustOffsetFromPosition(-590, rig.out.GetPositionSample()), -735 - 150);

    TraceCapture trace;
    EXPECT_EQ(rig.speed->AdjustOffsetFromPosition(10, rig.out.GetPositionSample()), 10);
    EXPECT_TRUE(trace.Contains("We do not yet support positive offsets."));
    EXPECT_FALSE(rig.out.ControlMessage(LSOUNDCONTROL_TRANSLATEOFFSET, nullptr));
    EXPECT_TRUE(trace.Contains("pData is nullptr."));
}

// Fast-forward for minutes keeps a bounded number of records, which still cover the last seconds.
TEST(Speed, OffsetRecordsStayBounded)
{
    Rig rig(44100, 2, 1.5, 7, 8000);
    for (int s = 0; s < 12; s++)
        rig.Read(44100);
    size_t settled = rig.speed->GetOffsetRecordCount();
    EXPECT_GT(settled, 0u);
    for (int s = 0; s < 600; s++)
        rig.Read(44100);
    EXPECT_LT(rig.speed->GetOffsetRecordCount(), 2 * settled);
    // Five seconds back at speed 7 are 35 s of input.
    EXPECT_NEAR((double)rig.speed->AdjustOffsetFromPosition(-5 * 44100, rig.out.GetPositionSample()),
                -35.0 * 44100, 44100 * 0.01);
}

// Scaled positions read back what was sought (the lag behind the inner source is scaled too).
TEST(Speed, ScaledPositionsAndSeek)
{
    Rig rig(8000, 1, 2, 2, 0, 0, true);
    EXPECT_EQ(rig.out.GetEndSample(), (1LL << 40) / 2);
    rig.out.Seek(1000);
    EXPECT_EQ(rig.inner->position, 2000 + 8 * 88);
    EXPECT_EQ(rig.out.GetPositionSample(), 1000);
    std::vector<sample_t> out = rig.Read(1);
    EXPECT_NEAR(out[0], 2000, 1);
}
