/*
 * Checks the reference-counted handles LSoundSource and LSoundSink and the objects behind them.
 * Probe and ProbeSink count their living instances, so a test can see when the last handle lets
 * go, and they log the size of each block that reaches them, which shows how a handle splits or
 * shortens a request before forwarding it. A closed or default source handle still holds an
 * object, one in error, so it can be called without a null check. The remaining tests cover
 * construction with a bad format and the silence, saw and sine sources.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"
#include "support/tracecapture.h"

namespace {

// A source that counts its objects and records the size of every Read it is given.
struct Probe : LSoundSourceBase {
    // A leak leaves this above zero and a double delete takes it below. It is not atomic, so the
    // threads in the test further down copy handles but never create a Probe.
    static int alive;
    std::vector<samplecount_t> reads;
    sampleposition_t position = 0;

    Probe(chancount_t channels = 2) : LSoundSourceBase(44100, channels, 0x7FFF0) { alive++; }
    ~Probe() override { alive--; }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        reads.push_back(frames);
        // Each value is its own running index in the interleaved stream, so a block that is lost,
        // repeated or swapped shows up as a jump.
        for (samplecount_t i = 0; i < frames * nChans; i++)
            buffer[i] = (sample_t)(position * nChans + i);
        position += frames;
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return 1000000; }
};
int Probe::alive = 0;

struct ProbeSink : LSoundSinkBase {
    static int alive;
    std::vector<samplecount_t> writes;
    std::vector<sample_t> data;

    ProbeSink() : LSoundSinkBase(48000, 2, -1) { alive++; }
    ~ProbeSink() override { alive--; }
    void Write(const sample_t* buffer, samplecount_t frames) override
    {
        writes.push_back(frames);
        data.insert(data.end(), buffer, buffer + frames * nChans);
        SamplesWritten += frames;
    }
};
int ProbeSink::alive = 0;

} // namespace

TEST(SoundSource, BadFormatAtConstruction)
{
    TraceCapture trace;
    LSoundSource source(new LSilenceSourceBase(0, 0, 10));
    EXPECT_EQ(source.GetSampleRate(), 44100);
    EXPECT_EQ(source.GetChannels(), 1);
    EXPECT_EQ(source.GetErrorCode(), LSOUNDSOURCE_ERROR_FORMAT);
    EXPECT_TRUE(trace.Contains("LSoundSourceBase::LSoundSourceBase SampleRate <= 0 ERROR"));
    EXPECT_TRUE(trace.Contains("LSoundSourceBase::LSoundSourceBase nChans == 0 ERROR"));
}

TEST(SoundSource, DefaultAndClosedHandlesHoldErrorSources)
{
    LSoundSource source;
    EXPECT_EQ(source.GetErrorCode(), LSOUNDSOURCE_ERROR_NOSOURCE);
    EXPECT_EQ(source.GetSampleRate(), 11025);
    EXPECT_EQ(source.GetChannels(), 1);
    EXPECT_EQ(source.GetPeak(), 0x200000);
    sample_t buffer[4] = {1, 2, 3, 4};
    source.Read(buffer, 4);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(source.GetEndSample(), 0);

    source = LSoundSource(new Probe);
    ASSERT_EQ(Probe::alive, 1);
    source.Close();
    EXPECT_EQ(Probe::alive, 0);
    LSoundSourceBase* first = source.get();
    EXPECT_TRUE(source.Error());
    // Closing a handle twice must again leave a source in error, not a null pointer.
    source.Close();
    EXPECT_NE(source.get(), nullptr);
    EXPECT_EQ(source.GetErrorCode(), LSOUNDSOURCE_ERROR_NOSOURCE);
    (void)first;

    EXPECT_EQ(LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FILE).GetErrorCode(), LSOUNDSOURCE_ERROR_FILE);
    EXPECT_TRUE(LSoundSink().Error());
    EXPECT_EQ(LSoundSink().GetSampleRate(), 44100);
}

TEST(SoundSource, HandlesCountTheirObject)
{
    {
        LSoundSource a(new Probe);
        LSoundSource b(a);
        LSoundSource c;
        c = b;
        LSoundSource& same = a;
        a = same; // self-assignment keeps the object
        EXPECT_EQ(Probe::alive, 1);
        a.Close();
        b.Close();
        EXPECT_EQ(Probe::alive, 1);
        // The new probe exists before the assignment releases the old one, so the count passes
        // through 2 and must be back at 1 afterwards.
        c = LSoundSource(new Probe); // the last handle of the first object moves on
        EXPECT_EQ(Probe::alive, 1);
    }
    EXPECT_EQ(Probe::alive, 0);

    {
        LSoundSink a(new ProbeSink);
        LSoundSink b = a;
        LSoundSink& same = a;
        a = same;
        a.Close();
        EXPECT_EQ(ProbeSink::alive, 1);
        EXPECT_TRUE(a.Error());
        EXPECT_FALSE(b.Error());
    }
    EXPECT_EQ(ProbeSink::alive, 0);
}

TEST(SoundSource, HandlesCopiedAndDroppedOnManyThreads)
{
    LSoundSource shared(new Probe);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; i++) {
                LSoundSource copy(shared);
                LSoundSource other;
                other = copy;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Probe::alive, 1);
    shared.Close();
    EXPECT_EQ(Probe::alive, 0);
}

TEST(SoundSource, TheCountNeverWraps)
{
    LSoundSource first(new Probe);
    TraceCapture trace;
    std::vector<LSoundSource> many(65535, first); // the 65,536th handle
    EXPECT_TRUE(trace.Contains("iPointerCount < 65535"));
    // The copies must not take the object with them: first still refers to it, and a count that
    // had wrapped to 0 would free it too soon.
    many.clear();
    EXPECT_EQ(Probe::alive, 1);
    first.Close();
    EXPECT_EQ(Probe::alive, 0);
}

TEST(SoundSource, LongRequestsAreSplit)
{
    // The handle owns the probe; this raw pointer is only for looking at the log and is good while
    // source holds the object.
    Probe* probe = new Probe;
    LSoundSource source(probe);
    std::vector<sample_t> buffer(20000 * 2);
    TraceCapture trace;
    source.Read(buffer.data(), 20000);
    EXPECT_TRUE(trace.Contains("LSoundSource::Read called with Samples > LS_MAXAUDBUF"));
    EXPECT_EQ(probe->reads, (std::vector<samplecount_t>{8192, 8192, 3616}));
    for (size_t i = 0; i < buffer.size(); i++)
        ASSERT_EQ(buffer[i], (sample_t)i);
    EXPECT_EQ(source.GetPositionSample(), 20000);

    ProbeSink* probeSink = new ProbeSink;
    LSoundSink sink(probeSink);
    sink.Write(buffer.data(), 8193);
    EXPECT_TRUE(trace.Contains("LSoundSink::Write called with Samples > LS_MAXAUDBUF"));
    EXPECT_EQ(probeSink->writes, (std::vector<samplecount_t>{8192, 1}));
    EXPECT_EQ(sink.GetSamplesWritten(), 8193);
    EXPECT_EQ(probeSink->data, std::vector<sample_t>(buffer.begin(), buffer.begin() + 8193 * 2));
}

TEST(SoundSource, ArraysTooSmallAreNeverOverrun)
{
    Probe* probe = new Probe;
    LSoundSource source(probe);
    std::vector<sample_t> block(12, -1);
    TraceCapture trace;
    // Ten elements hold 5 whole stereo frames, so the 100 asked for are cut to 5. The block really
    // has 12 elements, and the last two keep their -1 unless Read overruns.
    source.Read(LArrayRef<sample_t>(block.data(), 10), 100);
    EXPECT_TRUE(trace.Contains("not big enough"));
    EXPECT_TRUE(trace.Contains("LSoundSource::Read Samples=100"));
    EXPECT_TRUE(trace.Contains("LSoundSource::Read ArraySize=10"));
    EXPECT_EQ(probe->reads, (std::vector<samplecount_t>{5}));
    EXPECT_EQ(block[10], -1);

    ProbeSink* probeSink = new ProbeSink;
    LSoundSink sink(probeSink);
    // Three elements hold one whole stereo frame; the odd sample is left out.
    sink.Write(LArrayRef<sample_t>(block.data(), 3), 4);
    EXPECT_TRUE(trace.Contains("LSoundSink::Write GetChannels=2"));
    EXPECT_EQ(probeSink->writes, (std::vector<samplecount_t>{1}));
}

TEST(SoundSource, ControlMessagesGoUnansweredWithoutDecorators)
{
    LSoundSource source(new Probe);
    intptr_t offset = -300;
    EXPECT_FALSE(source.ControlMessage(LSOUNDCONTROL_TRANSLATEOFFSET, &offset));
    EXPECT_EQ(offset, -300);
    EXPECT_FALSE(source.IsStreaming());
}

TEST(SoundSource, SilenceAndTestSourcesRunPastTheirEnd)
{
    LSoundSource silence(new LSilenceSourceBase(8000, 2, 10));
    // Filled with 7 so that the zeros can only come from Read, including those for the 10 frames
    // past the end.
    std::vector<sample_t> buffer(40, 7);
    silence.Read(buffer.data(), 20);
    EXPECT_EQ(buffer, std::vector<sample_t>(40, 0));
    EXPECT_EQ(silence.GetPositionSample(), 20);
    EXPECT_EQ(silence.GetEndSample(), 10);
    silence.Seek(3);
    EXPECT_EQ(silence.GetPositionSample(), 3);

    LSoundSource saw(new LTestSourceBase(44100, 2, 2205, 2205));
    std::vector<sample_t> wave(2206 * 2);
    saw.Read(wave.data(), 2205);
    EXPECT_EQ(saw.GetPositionSample(), 2205);
    EXPECT_EQ(wave[0], 0);
    // 16777216 x 2204 / 2205 truncates to 16769607, and the shift by 5 makes 524050, just under
    // the 524288 that a full period would give.
    sample_t last = (sample_t)std::trunc(2204.0 / 2205.0 * 16777216.0) >> 5;
    EXPECT_EQ(wave[2204 * 2], last);
    EXPECT_EQ(wave[2204 * 2 + 1], last);
    saw.Read(wave.data(), 1);
    EXPECT_EQ(wave[0], 0); // a new period

    LSoundSource sine(new LTestSourceSin(44100, 1, 410, 220500));
    std::vector<sample_t> tone(44100);
    sine.Read(tone.data(), 44100);
    // No sample lands exactly on a crest: the nearest gives 16777211, and 16777211 >> 7 is only
    // 131071. The peak of 0x20000 (131072) comes from the troughs, where shifting a negative
    // number right rounds it down.
    EXPECT_EQ(GetBufferPeak(tone.data(), 44100, 1), 0x20000);
    EXPECT_EQ(tone[0], 0);
    EXPECT_EQ(tone[1], (sample_t)std::trunc(std::sin(2 * M_PI * 410.0 / 44100.0) * 16777216.0) >> 7);
    EXPECT_EQ(sine.GetEndSample(), 220500);
}
