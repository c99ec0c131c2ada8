/*
 * Checks backward playback and cross-mixing with computed sources, where a sample value tells
 * which frame and channel it came from. The reversed source plays down from the position its inner
 * source has when it is opened, so the tests seek the inner source to its end first. The cross-mix
 * tests blend an unprocessed and a modified source over four frames at either end, with weights
 * that move in steps of a quarter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kitbase/snd/lcrossmix.h"
#include "kitbase/snd/lreverse.h"
#include "support/tracecapture.h"

namespace {

// A source whose sample is value + frame number (+ 1000 for the second channel).
struct Frames : LSoundSourceBase {
    sample_t base;
    sampleposition_t position = 0, end;
    Frames(chancount_t ch, sampleposition_t length, sample_t value = 0)
        : LSoundSourceBase(8000, ch, 0x7FFF0), base(value), end(length)
    {
    }
    // Doesn't stop at the end: position simply runs on past it, so limiting the read is up to the
    // source under test.
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t f = 0; f < frames; f++, position++)
            for (chancount_t c = 0; c < nChans; c++)
                *buffer++ = base + (sample_t)position + 1000 * c;
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return end; }
    void Seek(sampleposition_t p) override { position = p; }
};

// A constant source.
struct Level : Frames {
    Level(sampleposition_t length, sample_t value) : Frames(1, length, value) {}
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        // The value doesn't depend on position, but advancing it keeps GetPositionSample right for
        // the mixer. One sample per frame is enough because Level is mono.
        for (samplecount_t f = 0; f < frames; f++, position++)
            *buffer++ = base;
    }
};

} // namespace

TEST(Reverse, PlaysBackwardsFromThePosition)
{
    LSoundSource inner(new Frames(1, 10));
    // The position lies between frames: at 10, the first frame played backwards is 9.
    inner.Seek(10);
    LSPReverse reverse;
    LSoundSource back = reverse.OpenSource(inner);
    std::vector<sample_t> buffer(8, -1);
    back.Read(buffer.data(), 4);
    EXPECT_EQ(std::vector<sample_t>(buffer.begin(), buffer.begin() + 4), (std::vector<sample_t>{9, 8, 7, 6}));
    // The inner source ends up below the frames already played, 10 - 4 = 6, while the reversed
    // position counts upwards.
    EXPECT_EQ(inner.GetPositionSample(), 6);
    EXPECT_EQ(back.GetPositionSample(), 4);
    // Six frames are left, 5 down to 0, so the last two samples are silence.
    back.Read(buffer.data(), 8);
    EXPECT_EQ(buffer, (std::vector<sample_t>{5, 4, 3, 2, 1, 0, 0, 0}));
    EXPECT_EQ(inner.GetPositionSample(), 0);
    EXPECT_EQ(back.GetPositionSample(), back.GetEndSample());
    // Frame 0 of the reversed source is still inner frame 9, although the inner source has since
    // moved to 0.
    back.Seek(0);
    back.Read(buffer.data(), 1);
    EXPECT_EQ(buffer[0], 9);
}

TEST(Reverse, StereoFramesKeepTheirChannelOrderAndLongReadsWork)
{
    LSoundSource inner(new Frames(2, 20000));
    inner.Seek(20000);
    // The LSPReverse temporary is gone after this statement, so the source it returned has to work
    // without it.
    LSoundSource back = LSPReverse().OpenSource(inner);
    std::vector<sample_t> buffer(10000 * 2);
    back.Read(buffer.data(), 10000);
    // Frames are reversed as whole pairs: left 19999 comes before right 20999.
    EXPECT_EQ(buffer[0], 19999);
    EXPECT_EQ(buffer[1], 19999 + 1000);
    EXPECT_EQ(buffer[9999 * 2], 10000);
    EXPECT_EQ(buffer[9999 * 2 + 1], 11000);
    EXPECT_EQ(back.GetPositionSample(), 10000);
}

TEST(CrossMix, StartTransitionFadesFromTheUnprocessedSource)
{
    // With a split, the second read starts halfway through the fade and has to carry on at weight
    // 0.5 instead of starting again.
    for (int split : {0, 2}) {
        LSPCrossMix mix;
        mix.transition = 4;
        mix.unprocessed = LSoundSource(new Level(100, 1000));
        LSoundSource modified(new Level(100, 0));
        LSoundSource out = mix.OpenSource(modified);
        std::vector<sample_t> buffer(6, -1);
        if (split) {
            out.Read(buffer.data(), 2);
            out.Read(buffer.data() + 2, 2);
        } else
            out.Read(buffer.data(), 6);
        std::vector<sample_t> want = {1000, 750, 500, 250, 0, 0};
        // Just four frames were read in this case, so the last two keep their fill of -1.
        if (split)
            want = {1000, 750, 500, 250, -1, -1};
        EXPECT_EQ(buffer, want) << split;
    }
}

TEST(CrossMix, EndTransitionFadesIntoTheUnprocessedEnd)
{
    // The two sources are aligned at their ends: modified frame 6 of 10 meets unprocessed frame 46
    // of 50.
    LSoundSource unprocessed(new Frames(1, 50, 1000)); // 1000 + frame
    LSoundSource modified(new Level(10, 0));
    LSRCCrossMix* mixer = new LSRCCrossMix(unprocessed, modified, 4);
    LSoundSource out(mixer);
    std::vector<sample_t> buffer(10);
    out.Read(buffer.data(), 3);
    out.Read(buffer.data() + 3, 7); // crosses from the middle into the end transition
    // Frames 6..9 take the unprocessed frames 46..49 at weights 0, 0.25, 0.5, 0.75.
    EXPECT_EQ(buffer[5], 0);
    EXPECT_EQ(buffer[6], 0);
    // The cast cuts off the fraction: 261.75 becomes 261.
    EXPECT_EQ(buffer[7], (sample_t)(1047 * 0.25f));
    EXPECT_EQ(buffer[8], (sample_t)(1048 * 0.5f));
    EXPECT_EQ(buffer[9], (sample_t)(1049 * 0.75f));

    TraceCapture trace;
    // A nonzero fill shows that a read past the 10 mixed frames still clears the buffer.
    std::vector<sample_t> past(3, 77);
    out.Read(past.data(), 3);
    EXPECT_TRUE(trace.Contains("Incorrect operation of cross mix read routine"));
    EXPECT_EQ(past, (std::vector<sample_t>{0, 0, 0}));
}
