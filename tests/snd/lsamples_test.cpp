/*
 * Checks the helpers that measure, scale and clear interleaved sample buffers, including how they
 * treat zero, negative and out-of-range arguments. Counts are in frames, so the number of samples
 * touched is frames times channels. Refused arguments leave a trace line, which the tests capture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kitbase/snd/lsamples.h"
#include "support/tracecapture.h"

TEST(Samples, PeakOfBuffers)
{
    // Counts of zero or less give a peak of 0. INT32_MIN has no positive counterpart in 32 bits,
    // so its peak is held at INT32_MAX.
    struct Case {
        std::vector<sample_t> samples;
        samplecount_t frames;
        sample_t peak;
    } cases[] = {
        {{-0x80000}, 1, 0x80000},
        {{5, 7, 3}, 3, 7},
        {{-5, -7}, 2, 7},
        {{5, 7}, 0, 0},
        {{5, 7}, -3, 0},
        {{INT32_MIN}, 1, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetBufferPeak(c.samples.data(), c.frames, 1), c.peak) << c.samples[0];
}

TEST(Samples, PerChannelMeasuresPickTheirChannel)
{
    const sample_t stereo[] = {1, -100, 2, 50, -3, 7};
    EXPECT_EQ(GetBufferPeak(stereo, 3, 2), 100);
    EXPECT_EQ(GetBufferPeakChan(0, stereo, 3, 2), 3);
    EXPECT_EQ(GetBufferPeakChan(1, stereo, 3, 2), 100);
    // (32000 / 32)^2 = 1,000,000, kept in whole steps of 8,192.
    const sample_t loud[] = {32000, 0, 32000, 0};
    EXPECT_EQ(GetBufferMeanSquareChan(0, loud, 2, 2), 122u * 8192);
    EXPECT_EQ(GetBufferMeanSquareChan(1, loud, 2, 2), 0u);
    // The silent channel halves the mean to 500,000, and 500,000 / 8192 cut to a whole number is
    // 61.
    EXPECT_EQ(GetBufferMeanSquare(loud, 2, 2), 61u * 8192);
    // (320 / 32)^2 = 100 is less than one step of 8192.
    const sample_t quiet[] = {320};
    EXPECT_EQ(GetBufferMeanSquare(quiet, 1, 1), 0u);
    TraceCapture trace;
    // Valid channel indexes here are 0 and 1.
    EXPECT_EQ(GetBufferPeakChan(2, stereo, 3, 2), 0);
    EXPECT_FALSE(trace.ErrorLines().empty());
}

TEST(Samples, MeanSquareDropsTheLowBitsOfTheSplitSum)
{
    const sample_t one[] = {0x7FFF0};
    // 0x7FFF0 / 32 is cut to 16383, whose square 268402689 drops to the next multiple of 8192
    // below.
    EXPECT_EQ(GetBufferMeanSquare(one, 1, 1), 268402688u);
    EXPECT_EQ(GetBufferMeanSquare(one, 0, 1), 0u);
    EXPECT_EQ(GetBufferMeanSquareChan(0, one, -1, 2), 0u);

    // A full block of full-scale stereo sums without overflow.
    std::vector<sample_t> block(LS_MAXAUDBUF * 2, -0x80000);
    EXPECT_EQ(GetBufferMeanSquare(block.data(), LS_MAXAUDBUF, 2), 16384u * 16384u);
}

TEST(Samples, QuickGain)
{
    sample_t buffer[] = {-1, 3, 0x7FFF0, -0x80000};
    // 512 is unity gain.
    GainAudioBufferQuick(512, buffer, 4);
    EXPECT_EQ(buffer[0], -1);
    EXPECT_EQ(buffer[2], 0x7FFF0);
    GainAudioBufferQuick(256, buffer, 4);
    // The result is rounded down, not toward zero: half of -1 stays -1, and half of 3 is 1.
    EXPECT_EQ(buffer[0], -1);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(buffer[2], 0x3FFF8);
    EXPECT_EQ(buffer[3], -0x40000);
}

TEST(Samples, ClearAndSizes)
{
    sample_t buffer[6] = {1, 2, 3, 4, 5, 6};
    // Two stereo frames cover samples 0 to 3.
    ClearAudioBuffer(buffer, 2, 2);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(buffer[4], 5);
    EXPECT_EQ(GetBytesFromSamples(3), 12);
    EXPECT_EQ(GetBytesFromSamples(3, 2), 24);

    TraceCapture trace;
    ClearAudioBuffer(buffer, -1);
    EXPECT_EQ(buffer[4], 5);
    EXPECT_TRUE(trace.Contains("Samples >= 0"));
}

TEST(Samples, SampleArrayHoldsFramesTimesChannels)
{
    LSampleArray array(100, 2);
    EXPECT_EQ(array.DebugArraySize, 200u);
    EXPECT_EQ(array[199], 0);
    TraceCapture trace;
    LSampleArray none(-1, 2);
    EXPECT_EQ(none.DebugArraySize, 0u);
    EXPECT_TRUE(trace.Contains("nSamples >= 0"));
}
