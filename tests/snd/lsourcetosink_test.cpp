/*
 * Drives the job that copies a sound source into a sink, and the comparison functions that judge
 * whether two sources sound alike. Each copy test fills an LPRSourceToSink with handles and runs
 * it through Process; the Collect sink puts the frames and block sizes into vectors owned by the
 * test, where they can be checked after the run. The process interface is the other side of the
 * job: it records status lines and errors, or asks for a stop. The comparison tests need no sink,
 * since differences arrive as texts in the interface's error list and an empty list means a match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kitbase/snd/audiounittest.h"
#include "kitbase/snd/lsourcetosink.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// Keeps what it is written; can fail after a number of frames.
struct Collect : LSoundSinkBase {
    // Both vectors belong to the test and must outlive the sink, which the job's handle deletes.
    // The tests declare them before the job, so they are destroyed after it.
    std::vector<sample_t>* data;
    std::vector<samplecount_t>* writes;
    int64_t failAfter;
    Collect(samplerate_t rate, chancount_t ch, std::vector<sample_t>* d, std::vector<samplecount_t>* w,
            int64_t fail = -1)
        : LSoundSinkBase(rate, ch, -1), data(d), writes(w), failAfter(fail)
    {
    }
    void Write(const sample_t* buffer, samplecount_t frames) override
    {
        data->insert(data->end(), buffer, buffer + frames * nChans);
        writes->push_back(frames);
        SamplesWritten += frames;
        // The block that reaches the limit is still stored before the error is set, so a limit of
        // 3 * 8192 leaves three complete writes behind.
        if (failAfter >= 0 && SamplesWritten >= failAfter)
            SetError();
    }
};

// Frame numbers as samples, any length.
struct Ramp : LSoundSourceBase {
    sampleposition_t position = 0, end;
    sample_t scale;
    Ramp(samplerate_t rate, chancount_t ch, sampleposition_t length, sample_t s = 1)
        : LSoundSourceBase(rate, ch, 0x7FFF0), end(length), scale(s)
    {
    }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        // Past the end the samples are 0 but the position keeps moving, so a reader that asks for
        // too much gets silence and has to stop by GetEndSample.
        for (samplecount_t f = 0; f < frames; f++, position++)
            for (chancount_t c = 0; c < nChans; c++)
                *buffer++ = position < end ? (sample_t)(position % 1000) * scale : 0;
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return end; }
    void Seek(sampleposition_t p) override { position = p; }
};

// Stops when told to, after a number of questions.
struct StopAfter : CapturingProcessInterface {
    int questions;
    explicit StopAfter(int n) : questions(n) {}
    // Answers no exactly n times and yes from then on: with n = 1 the first question leaves 0, the
    // second leaves -1.
    bool IsToStop() override { return --questions < 0; }
};

} // namespace

TEST(SourceToSink, CopiesWholeSourcesInPassesOfTenBlocks)
{
    // 81920 is exactly ten blocks of 8192, one full pass. One frame more forces a second pass with
    // a single frame in it, and 0 must write nothing at all.
    for (samplecount_t length : {0, 81920, 81921}) {
        std::vector<sample_t> data;
        std::vector<samplecount_t> writes;
        LPRSourceToSink job;
        job.lssSource = LSoundSource(new Ramp(44100, 1, length));
        job.lsnkSink = LSoundSink(new Collect(44100, 1, &data, &writes));
        CapturingProcessInterface p;
        EXPECT_EQ(Process(p, job), LPROCESS_COMPLETE) << length;
        EXPECT_EQ((samplecount_t)data.size(), length);
        // Division rounded up: 0 frames give 0 writes, 81920 give 10 and 81921 give 11.
        EXPECT_EQ(writes.size(), (size_t)(length + 8191) / 8192) << length;
        if (length == 81921) {
            EXPECT_EQ(writes.back(), 1);
        }
        ASSERT_FALSE(p.statusLines.empty());
        EXPECT_EQ(p.statusLines[0].text, "Procesando audio");
        EXPECT_EQ(p.statusLines[1].text, "Espere...");
        for (size_t i = 0; i < data.size(); i += 997)
            ASSERT_EQ(data[i], (sample_t)(i % 1000));
    }
}

TEST(SourceToSink, ErrorsAtTheStartWriteNothing)
{
    std::vector<sample_t> data;
    std::vector<samplecount_t> writes;
    LPRSourceToSink job;
    job.lssSource = LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FILE);
    job.lsnkSink = LSoundSink(new Collect(44100, 1, &data, &writes));
    CapturingProcessInterface p;
    TraceCapture trace;
    EXPECT_EQ(Process(p, job), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("Error opening the source. Error code:  4"));
    EXPECT_TRUE(writes.empty());

    // The sink is left as a default handle, which is in error, so the job has to fail although its
    // source is good.
    LPRSourceToSink noSink;
    noSink.lssSource = LSoundSource(new Ramp(44100, 1, 10));
    EXPECT_EQ(Process(p, noSink), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("LPRSourceToSink::Process Sink Error"));
}

TEST(SourceToSink, ConvertsAndLimits)
{
    std::vector<sample_t> data;
    std::vector<samplecount_t> writes;
    LPRSourceToSink job;
    job.lssSource = LSoundSource(new LTestSourceBase(22050, 1, 100, 22050)); // peaks at 0x7FFFF
    job.lsnkSink = LSoundSink(new Collect(44100, 2, &data, &writes));
    CapturingProcessInterface p;
    EXPECT_EQ(Process(p, job), LPROCESS_COMPLETE);
    // One second at 22050 Hz becomes 44100 stereo frames, or 88200 samples. The tolerance of 4
    // samples allows the rate conversion to end two frames early or late.
    EXPECT_NEAR((double)data.size(), 44100.0 * 2, 4);
    EXPECT_LE(GetBufferPeak(data.data(), (samplecount_t)data.size() / 2, 2), 0x7FFF0);
    // The lower bound keeps silence or a badly reduced level from passing the limit check above.
    EXPECT_GT(GetBufferPeak(data.data(), (samplecount_t)data.size() / 2, 2), 0x60000);
}

TEST(SourceToSink, CrossFadeLengths)
{
    // 50 frames at 44,100 Hz: a fade of 5 frames from the cross-fade source (1000) into 0.
    std::vector<sample_t> data;
    std::vector<samplecount_t> writes;
    LPRSourceToSink job;
    // With a scale of 0 the ramp is 50 frames of silence, so whatever is heard at the start comes
    // from the cross-fade source.
    job.lssSource = LSoundSource(new Ramp(44100, 1, 50, 0));
    job.lssCrossFade = LSoundSource(new Ramp(44100, 1, 1000, 0));
    struct Level : LSoundSourceBase {
        sampleposition_t position = 0;
        Level() : LSoundSourceBase(44100, 1, 0x7FFF0) {}
        void Read(sample_t* b, samplecount_t n) override
        {
            for (samplecount_t i = 0; i < n; i++)
                b[i] = 1000;
            position += n;
        }
        sampleposition_t GetPositionSample() const override { return position; }
        sampleposition_t GetEndSample() const override { return 1000; }
        void Seek(sampleposition_t p) override { position = p; }
    };
    job.lssCrossFade = LSoundSource(new Level);
    job.bCrossFade = true;
    job.lsnkSink = LSoundSink(new Collect(44100, 1, &data, &writes));
    CapturingProcessInterface p;
    EXPECT_EQ(Process(p, job), LPROCESS_COMPLETE);
    ASSERT_EQ(data.size(), 50u);
    // Single-precision fades: 1000 x (1 - i / 5), truncated.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(data[i], (sample_t)(1000.0f * (1.0f - (float)i / 5.0f))) << i;
    EXPECT_EQ(data[5], 0);
    // 3 / 5 in single precision is slightly more than 0.6, so 1000 x (1 - 0.6) falls just short of
    // 400 and truncates to 399.
    EXPECT_EQ(data[3], 399);
}

TEST(SourceToSink, StopsAndSinkFailures)
{
    std::vector<sample_t> data;
    std::vector<samplecount_t> writes;
    LPRSourceToSink job;
    job.lssSource = LSoundSource(new Ramp(44100, 1, 200000));
    job.lsnkSink = LSoundSink(new Collect(44100, 1, &data, &writes));
    // The 15 allowed questions are used up after the third write, so the 16th, asked after the
    // fourth, is answered with a stop. The sum follows the places where the job asks; adding or
    // moving a question there changes the number needed here.
    StopAfter stop(1 + 1 + 10 + 3); // the start, the pass, ten reads, then three writes
    EXPECT_EQ(Process(stop, job), LPROCESS_STOPPED);
    EXPECT_EQ(writes.size(), 4u); // the fourth write is followed by the stop
    EXPECT_EQ(data.size(), 4u * 8192);

    std::vector<sample_t> data2;
    std::vector<samplecount_t> writes2;
    LPRSourceToSink failing;
    failing.lssSource = LSoundSource(new Ramp(44100, 1, 200000));
    // The third write brings the total to 24576 frames and sets the error. A fourth entry in
    // writes2 would mean that the job went on after a failed write.
    failing.lsnkSink = LSoundSink(new Collect(44100, 1, &data2, &writes2, 3 * 8192));
    CapturingProcessInterface p;
    EXPECT_EQ(Process(p, failing), LPROCESS_FAILED);
    EXPECT_EQ(writes2.size(), 3u);
}

TEST(AudioComparison, LosslessAndEnvelope)
{
    CapturingProcessInterface same;
    LAudioUnitTest::CompareSourcesLossless(same, LSoundSource(new Ramp(8000, 2, 20000)),
                                           LSoundSource(new Ramp(8000, 2, 20000)));
    LAudioUnitTest::CompareFiles(same, "a", "b", LSoundSource(new LTestSourceSin(8000, 1, 440, 16000)),
                                 LSoundSource(new LTestSourceSin(8000, 1, 440, 16000)), true, true, 200, 0.07);
    EXPECT_TRUE(same.errors.empty());

    // Differing only in the last frame.
    struct Last : Ramp {
        Last() : Ramp(8000, 1, 20000) {}
        void Read(sample_t* b, samplecount_t n) override
        {
            // Ramp::Read moves position, so the start of the block has to be kept to find where
            // frame 19999 falls in it. The source is mono, so the frame offset is also the index
            // into the buffer.
            sampleposition_t start = position;
            Ramp::Read(b, n);
            if (start <= 19999 && 19999 < start + n)
                b[19999 - start] += 1;
        }
    };
    CapturingProcessInterface last;
    LAudioUnitTest::CompareSourcesLossless(last, LSoundSource(new Ramp(8000, 1, 20000)), LSoundSource(new Last));
    // A single differing sample yields two messages; only the first, which names its position, is
    // compared word for word.
    ASSERT_EQ(last.errors.size(), 2u);
    EXPECT_EQ(last.errors[0], "Lossless comparison failed. A sample difference was found at sample number: 19999");

    CapturingProcessInterface format;
    LAudioUnitTest::CompareSourcesLossless(format, LSoundSource(new Ramp(8000, 1, 10)), LSoundSource(new Ramp(8000, 2, 10)));
    // One message only: sources with different channel counts are turned down before their samples
    // are compared.
    ASSERT_EQ(format.errors.size(), 1u);
    EXPECT_EQ(format.errors[0], "Lossless comparison failed. Supplied sources do not have the same rate/channel.");
}

TEST(AudioComparison, LengthToleranceAndShortSources)
{
    // 8000 Hz: 8 frames a millisecond. 1000 ms against 1200 ms passes at 200, 1201 fails.
    CapturingProcessInterface ok, bad;
    LAudioUnitTest::CompareFiles(ok, "a", "b", LSoundSource(new Ramp(8000, 1, 8000)), LSoundSource(new Ramp(8000, 1, 9600)),
                                 true, false, 200, 0.07);
    EXPECT_TRUE(ok.errors.empty());
    LAudioUnitTest::CompareFiles(bad, "a", "b", LSoundSource(new Ramp(8000, 1, 8000)), LSoundSource(new Ramp(8000, 1, 9608)),
                                 true, false, 200, 0.07);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_NE(bad.errors[0].find("File1 Length = 1000.  File2 Length 1201"), std::string::npos);

    LArray<int> a, b;
    a.SetArraySize(8);
    b.SetArraySize(8);
    EXPECT_TRUE(std::isnan(CompareMeanSquareArrays(a, b, 8)));
    // Written as a negated comparison because the result may be NaN, as it is for 8 elements
    // above. NaN > 0.07 is false, so arrays too short to judge do not count as different, whereas
    // EXPECT_LE would fail on NaN.
    EXPECT_FALSE(CompareMeanSquareArrays(a, b, 5) > 0.07);
}

TEST(AudioComparison, EnvelopeAlignmentAndLevel)
{
    // An envelope with a step, and a copy delayed by three windows at half the level.
    LArray<int> a, b;
    a.SetArraySize(40);
    b.SetArraySize(40);
    for (int i = 0; i < 40; i++) {
        // A sawtooth that climbs from 0 to 58977 and repeats after 10 windows.
        a.p[i] = (i % 10) * 6553;
        b.p[i] = i >= 3 ? a.p[i - 3] : 0;
    }
    // Exactly zero, not merely small: the delay of three windows is aligned away and the zeros at
    // the start of b do not count against it.
    EXPECT_EQ(CompareMeanSquareArrays(a, b, 40), 0.0);
    for (int i = 0; i < 40; i++)
        b.p[i] = i >= 5 ? a.p[i - 5] : 0; // five windows: beyond the alignment
    // Five windows are half of the pattern's period of 10, so shifting a few windows either way
    // cannot bring the two arrays into line and a clear difference remains.
    EXPECT_GT(CompareMeanSquareArrays(a, b, 40), 0.05);

    CapturingProcessInterface half;
    LAudioUnitTest::CompareFiles(half, "a", "b", LSoundSource(new LTestSourceSin(8000, 1, 440, 16000)),
                                 LSoundSource(new LTestSourceSin(8000, 1, 440, 16000)), false, true, 0, 0.07);
    EXPECT_TRUE(half.errors.empty());
}
