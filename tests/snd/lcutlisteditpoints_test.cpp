/*
 * Checks the searches that move an edit position to a better place nearby: a zero crossing, a rise
 * in level or a segment boundary. Lists are built over scratch items that hold either samples or a
 * summary with one maximum per channel for 256 frames. The searches share a contract: position,
 * window and an output go in, and the result tells whether a place was found. Without a find the
 * output is the position itself. The summary that the level search relies on is also tested
 * directly, including ranges that cross segments or run into silence.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kitbase/snd/lcutlistsource.h"
#include "support/cutlistitems.h"
#include "support/tracecapture.h"

namespace {

const int S = LSOUND_CACHEITEM_SILENCE;

class CutListEditPointTest : public ::testing::Test {
protected:
    // A list over one item of the samples.
    void ListOf(LCutListAudio& list, chancount_t channels, const std::vector<sample_t>& samples)
    {
        // The handle is kept in the fixture, so the item outlives this helper whatever the list
        // does with it.
        items.push_back(CutListItemMake(channels, samples));
        list.SetSingleCutListSegment(
            LCutListSegment(items.back().Get(), (samplecount_t)samples.size() / channels, LSNDGAIN_UNITY, 0), 8000,
            channels);
    }
    // A list over one item whose summary holds the maxima (channels entries per summary frame).
    void SummaryListOf(LCutListAudio& list, chancount_t channels, const std::vector<uint8_t>& maxima)
    {
        // The list length follows from the summary: four maxima on one channel give 4 * 256 = 1024
        // frames, and on two channels 512.
        items.push_back(CutListGrfItemMake(channels, maxima));
        list.SetSingleCutListSegment(
            LCutListSegment(items.back().Get(), (samplecount_t)(maxima.size() / channels * 256), LSNDGAIN_UNITY, 0),
            8000, channels);
    }

    // Declared before items, so it is destroyed after them and the handles are released while the
    // cache still exists.
    ScratchSoundCache cache;
    std::vector<LSoundCacheItemHandle> items;
};

} // namespace

TEST_F(CutListEditPointTest, ZeroCrossingsRiseThroughZeroOnEveryChannelNearestToThePosition)
{
    // Untouched samples are 1, above zero, so a crossing exists only where a case sets a value at
    // or below zero.
    struct Case {
        const char* what;
        chancount_t channels;
        // Frames set to a value; every other sample is 1.
        std::vector<std::tuple<int, int, sample_t>> set; // frame, channel, value
        sampleposition_t pos, min, max;
        bool result;
        sampleposition_t found;
    };
    // The place found is the last frame at or below zero before the rise: with -5, 0, 7 at 99 to
    // 101 it is 100. When the channels rise at 500 and 504, the answer 502 lies midway. In the
    // tie, 280 and 320 are both 20 away from 300 and the earlier one wins.
    const Case cases[] = {
        {"from -5 through 0 to 7", 1, {{99, 0, -5}, {100, 0, 0}, {101, 0, 7}}, 120, 50, 150, true, 100},
        {"0, 0, then 3", 1, {{99, 0, 3}, {100, 0, 0}, {101, 0, 0}, {102, 0, 3}}, 120, 50, 150, true, 101},
        {"the channels apart", 2, {{500, 0, -1}, {504, 1, -1}}, 510, 400, 600, true, 502},
        {"a tie", 1, {{280, 0, -1}, {320, 0, -1}}, 300, 200, 400, true, 280},
        {"none in the window", 1, {{100, 0, -1}}, 300, 200, 400, false, 300},
    };
    for (const Case& c : cases) {
        std::vector<sample_t> samples(1000 * c.channels, 1);
        // Samples are interleaved: frame 504 on channel 1 of 2 is index 1009.
        for (const auto& [frame, channel, value] : c.set)
            samples[(size_t)(frame * c.channels + channel)] = value;
        LCutListAudio list;
        ListOf(list, c.channels, samples);
        // No case expects -7, so a search that leaves the output unset fails the comparison.
        sampleposition_t found = -7;
        EXPECT_EQ(c.result, list.ZeroCrossCutpointFind(c.pos, c.min, c.max, found)) << c.what;
        EXPECT_EQ(c.found, found) << c.what;
    }
}

TEST_F(CutListEditPointTest, PositionsBeforeTheStartPastTheEndOrOutsideTheWindow)
{
    LCutListAudio list;
    SummaryListOf(list, 1, {10, 20, 30, 40});
    LSoundSource source(new LCutListAudioSource(list));
    struct Case {
        sampleposition_t pos, min, max;
        bool result;
        sampleposition_t found;
    };
    // The list is 1024 frames long. A position at or before 0 gives 0, and one at or past 1024
    // gives 1024, both as successes even though they lie outside the window. A position inside the
    // list but outside the window fails and comes back unchanged.
    const Case cases[] = {
        {0, 100, 200, true, 0}, {-5, 100, 200, true, 0},     {1024, 0, 100, true, 1024},
        {5000, 0, 100, true, 1024}, {50, 100, 200, false, 50}, {300, 100, 200, false, 300},
    };
    for (const Case& c : cases) {
        sampleposition_t found = -7;
        EXPECT_EQ(c.result, list.PerfectEditpointFind(c.pos, c.min, c.max, true, found)) << c.pos;
        EXPECT_EQ(c.found, found) << c.pos;
        found = -7;
        EXPECT_EQ(c.result, LCutListAudio::ZeroCrossCutpointFind(source, c.pos, c.min, c.max, found)) << c.pos;
        EXPECT_EQ(c.found, found) << c.pos;
        found = -7;
        EXPECT_EQ(c.result, list.SegmentBoundaryFind(c.pos, c.min, c.max, found)) << c.pos;
        EXPECT_EQ(c.found, found) << c.pos;
    }
    // Only the two positions that miss the window are tried here; the trace names the side on
    // which each one missed.
    TraceCapture trace;
    sampleposition_t found;
    list.PerfectEditpointFind(50, 100, 200, true, found);
    list.PerfectEditpointFind(300, 100, 200, true, found);
    EXPECT_TRUE(trace.Contains("sPos:50 < sPosSearchMin:100"));
    EXPECT_TRUE(trace.Contains("sPos:300 > sPosSearchMax:200"));
}

TEST_F(CutListEditPointTest, RisesInLevelStartWhereTheSummaryClimbs)
{
    struct Case {
        const char* what;
        chancount_t channels;
        std::vector<uint8_t> maxima;
        sampleposition_t pos, min, max;
        bool nearest;
        bool result;
        sampleposition_t found;
    };
    // A rise is reported where its first higher summary frame starts. In the longest case 15
    // climbs to 30, 40 and 50 from index 4, which is 4 * 256 = 1024; the nearest to 100 is the
    // single step at index 1, so 256. A window starting at 256 has no earlier frame to compare 20
    // with, so that step no longer counts. The 200-frame window yields one summary frame and thus
    // no comparison.
    const Case cases[] = {
        // The rise at 5 follows straight on the fall at 4 and is skipped.
        {"skip after a fall", 1, {10, 10, 20, 30, 5, 40}, 1300, 0, 1536, true, true, 512},
        {"longest", 1, {10, 20, 15, 15, 30, 40, 50, 45}, 100, 0, 2048, false, true, 1024},
        {"nearest", 1, {10, 20, 15, 15, 30, 40, 50, 45}, 100, 0, 2048, true, true, 256},
        {"from the window's start", 1, {10, 20, 15, 15, 30, 40, 50, 45}, 900, 256, 2048, true, true, 256 + 768},
        {"one summary frame", 1, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, 2512, 2412, 2612, true, false,
         2512},
        {"flat", 1, {10, 10, 10, 10}, 500, 0, 1024, true, false, 500},
        {"the second channel's rise", 2, {10, 10, 10, 10, 10, 30, 10, 5}, 100, 0, 1024, true, true, 512},
        {"equally near on two channels", 2, {10, 10, 20, 10, 20, 10, 20, 30}, 512, 0, 1024, true, true, 256},
    };
    for (const Case& c : cases) {
        LCutListAudio list;
        SummaryListOf(list, c.channels, c.maxima);
        // Set anew for every case, so a result left over from the case before can't pass.
        sampleposition_t found = -7;
        EXPECT_EQ(c.result, list.PerfectEditpointFind(c.pos, c.min, c.max, c.nearest, found)) << c.what;
        EXPECT_EQ(c.found, found) << c.what;
    }
}

TEST_F(CutListEditPointTest, TheSummaryOfARangeTakesTheItemFrameHoldingEachFirstListFrame)
{
    // The maxima differ from one another, so the values returned show which item frames were used.
    LSoundCacheItemHandle x = CutListGrfItemMake(1, {1, 3, 4, 6});
    LSoundCacheItemHandle y = CutListGrfItemMake(1, {7, 2});
    auto maxima = [](const LArray<LCutListGrfFrame>& out, size_t n) {
        std::vector<int> v;
        // n counts entries, which is summary frames times channels, while GrfBufferGet returns
        // summary frames.
        for (size_t i = 0; i < n; i++)
            v.push_back(out[i].uMax);
        return v;
    };
    LArray<LCutListGrfFrame> out;
    LCutListAudio one;
    CutListAppend(one, x.Get(), 0, 1000);
    // 600 frames need three summary frames, the last one only partly filled.
    EXPECT_EQ(3u, one.GrfBufferGet(out, 0, 600));
    EXPECT_EQ(std::vector<int>({1, 3, 4}), maxima(out, 3));
    // Output frames start at 100, 356 and 612, which lie in item frames 0, 1 and 2. The first also
    // reaches into item frame 1 but still reports 1, not 3.
    EXPECT_EQ(3u, one.GrfBufferGet(out, 100, 600));
    EXPECT_EQ(std::vector<int>({1, 3, 4}), maxima(out, 3));

    // An output frame across two segments is the larger of the frames it touches.
    LCutListAudio two;
    CutListAppend(two, x.Get(), 0, 300);
    CutListAppend(two, y.Get(), 0, 500);
    // The second output frame covers 256 to 511. Up to 299 it lies in x's second frame (3), and
    // from 300 in y's first (7), so 7 is reported.
    EXPECT_EQ(2u, two.GrfBufferGet(out, 0, 512));
    EXPECT_EQ(std::vector<int>({1, 7}), maxima(out, 2));

    // Silence has no summary: the range ends there.
    LCutListAudio silent;
    CutListAppend(silent, x.Get(), 0, 300);
    CutListAppend(silent, S, 0, 300);
    TraceCapture trace;
    // The first 256 frames are complete. The second output frame meets silence at 300 and is not
    // counted.
    EXPECT_EQ(1u, silent.GrfBufferGet(out, 0, 600));
    EXPECT_TRUE(trace.Contains("Couldn't open grf file. Output buffer is NOT COMPLETE!"));
    // One frame more than the list's 600, so the whole request is refused instead of being
    // shortened.
    EXPECT_EQ(0u, silent.GrfBufferGet(out, 0, 601));
    EXPECT_TRUE(trace.Contains("Requested buffer is outside bounds of cut list"));

    // Two channels: two entries per summary frame.
    LSoundCacheItemHandle stereo = CutListGrfItemMake(2, {1, 2, 3, 4});
    LCutListAudio both;
    both.SetSingleCutListSegment(LCutListSegment(stereo.Get(), 512, LSNDGAIN_UNITY, 0), 8000, 2);
    // Two summary frames come back but four entries are filled, the two channels side by side.
    EXPECT_EQ(2u, both.GrfBufferGet(out, 0, 512));
    EXPECT_EQ(std::vector<int>({1, 2, 3, 4}), maxima(out, 4));
}

TEST_F(CutListEditPointTest, SegmentBoundariesNearestToThePositionInsideTheWindow)
{
    LCutListAudio list;
    // Two segments of silence are alike in content, so only the join between them at 1500 can be
    // found.
    CutListAppend(list, S, 0, 1500);
    CutListAppend(list, S, 0, 1500);
    struct Case {
        sampleposition_t pos, min, max;
        bool result;
        sampleposition_t found;
    };
    // Both ends of the window are included, as the window of 1500 to 1500 shows. The start of the
    // list counts as a boundary, so 200 moves to 0. The end does not: 3000 lies inside 2800 to
    // 3100, yet the search from 2900 fails.
    const Case cases[] = {
        {1480, 1300, 1700, true, 1500}, {1570, 1300, 1700, true, 1500}, {2000, 1900, 2100, false, 2000},
        {1500, 1400, 1600, true, 1500}, {1500, 1500, 1500, true, 1500}, {200, 0, 400, true, 0},
        {2900, 2800, 3100, false, 2900},
    };
    for (const Case& c : cases) {
        sampleposition_t found = -7;
        EXPECT_EQ(c.result, list.SegmentBoundaryFind(c.pos, c.min, c.max, found)) << c.pos;
        EXPECT_EQ(c.found, found) << c.pos;
    }
}
