#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>
#include <vector>

#include "kitbase/snd/lsinkconvert.h"
#include "support/memorysink.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// The classes of a chain from the writer's end to the real sink.
std::vector<const std::type_info*> ChainOf(const LSoundSink& sink)
{
    std::vector<const std::type_info*> chain;
    LSoundSinkBase* s = sink.get();
    while (s) {
        chain.push_back(&typeid(*s));
        if (auto* rate = dynamic_cast<LSinkConvertRateBase*>(s))
            s = rate->GetInnerSink().get();
        else if (auto* adapter = dynamic_cast<LSinkConvertChannelsBase*>(s))
            s = adapter->GetInnerSink().get();
        else
            s = nullptr;
    }
    return chain;
}

} // namespace

TEST(SinkConvert, ChainShapesPutTheRateStageOnTheFewerChannels)
{
    struct Case {
        int writerRate;
        chancount_t writerChannels;
        int sinkRate;
        chancount_t sinkChannels;
        std::vector<const std::type_info*> chain; // before the real sink
    } cases[] = {
        {44100, 2, 44100, 2, {}},
        {44100, 1, 48000, 2, {&typeid(LSinkConvertRateBase), &typeid(LSinkConvertStereoToMono)}},
        {48000, 2, 44100, 1, {&typeid(LSinkConvertMonoToStereo), &typeid(LSinkConvertRateBase)}},
        {44100, 2, 44100, 1, {&typeid(LSinkConvertMonoToStereo)}},
        {8000, 1, 8000, 2, {&typeid(LSinkConvertStereoToMono)}},
        {22050, 2, 44100, 2, {&typeid(LSinkConvertRateBase)}},
        {44100, 2, 44100, 6, {&typeid(LSinkConvert6ToStereo)}},
        {96000, 2, 48000, 4, {&typeid(LSinkConvertRateBase), &typeid(LSinkConvert4ToStereo)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.writerRate << "/" << int(c.writerChannels) << " into " << c.sinkRate
                                        << "/" << int(c.sinkChannels));
        auto* real = new MemorySink(c.sinkRate, c.sinkChannels);
        LSoundSink sink(real);
        LSinkConvertRateChannels(c.writerRate, c.writerChannels, sink);
        EXPECT_EQ(sink.GetSampleRate(), c.writerRate);
        EXPECT_EQ(sink.GetChannels(), c.writerChannels);
        std::vector<const std::type_info*> chain = ChainOf(sink);
        ASSERT_EQ(chain.size(), c.chain.size() + 1);
        for (size_t i = 0; i < c.chain.size(); i++)
            EXPECT_EQ(*chain[i], *c.chain[i]) << i;
        EXPECT_EQ(sink.get() == real, c.chain.empty());
        EXPECT_FALSE(sink.Error());
    }
}

TEST(SinkConvert, AChannelPairNoAdapterServesEndsInAnErrorSink)
{
    TraceCapture trace;
    auto* real = new MemorySink(44100, 3);
    LSoundSink sink(real);
    LSinkConvertRateChannels(44100, 2, sink);
    // The up-mix stands in front of the error sink that ends the chain.
    std::vector<const std::type_info*> chain = ChainOf(sink);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(*chain.back(), typeid(LSoundSinkError));
    auto* adapter = dynamic_cast<LSinkConvertChannelsBase*>(sink.get());
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(adapter->GetInnerSink().Error());
    EXPECT_EQ(trace.Count("LSinkConvertChannels::OpenSink INVALID uFromChannels=3"), 1);
    EXPECT_EQ(trace.Count("LSinkConvertChannels::OpenSink INVALID uToChannels=2"), 1);
    sample_t frame[2] = {100, 200};
    sink.Write(frame, 1);
}

TEST(SinkConvert, ChannelAdaptersWriteTheirTableRule)
{
    struct Case {
        chancount_t sinkChannels;
        std::vector<sample_t> in; // writer frames
        std::vector<sample_t> out;
    } cases[] = {
        // Stereo writer into mono: the mean, truncated toward zero.
        {1, {3, -4, -3, -4, 0x7FFF0, 0x7FFF0}, {0, -3, 0x7FFF0}},
        // Mono writer into stereo.
        {2, {5, -7}, {5, 5, -7, -7}},
        {6, {1, 2, -3, 4}, {1, 2, 1, 1, 1, 1, -3, 4, -3, -3, -3, -3}},
        {4, {1, 2}, {1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        auto* real = new MemorySink(44100, c.sinkChannels);
        LSoundSink keep(real);
        LSoundSink sink(keep);
        chancount_t writer = c.sinkChannels == 2 ? 1 : 2;
        LSinkConvertRateChannels(44100, writer, sink);
        sink.Write(c.in.data(), (samplecount_t)(c.in.size() / writer));
        EXPECT_EQ(real->Content(), c.out) << int(c.sinkChannels);
        EXPECT_EQ(sink.GetSamplesWritten(), (int64_t)(c.in.size() / writer));
        // Seeking goes to the real sink and takes its count.
        sink.Seek(1);
        EXPECT_EQ(real->Seeks(), std::vector<sampleposition_t>{1});
        EXPECT_EQ(sink.GetSamplesWritten(), 1);
    }
}

TEST(SinkConvert, RateStageDeliversEveryFrameCentredOnWhatWasWritten)
{
    struct Case {
        int from, to;
        // How near a constant comes through (the short filter passes less of it when it must cut
        // far below the writer's rate); 0: not checked.
        double tolerance;
    } cases[] = {{44100, 48000, 0.01}, {48000, 44100, 0.01}, {8000, 44100, 0.03}, {96000, 11025, 0}, {11025, 44100, 0.03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        auto* real = new MemorySink(c.to, 1);
        LSoundSink keep(real);
        int64_t L = 0;
        int64_t dem = 0, delta = 0;
        {
            LSoundSink sink(keep);
            LSinkConvertRateChannels(c.from, 1, sink);
            auto* stage = dynamic_cast<LSinkConvertRateBase*>(sink.get());
            ASSERT_NE(stage, nullptr);
            dem = stage->GetFilter().dem;
            delta = stage->GetFilter().subposdelta;
            EXPECT_EQ(dem * c.from, delta * c.to);
            // Writes of several sizes, the largest a whole call.
            std::vector<sample_t> block(8192, 0x10000);
            for (int n : {1, 8192, 1000, 15, 3000}) {
                sink.Write(block.data(), n);
                L += n;
            }
            EXPECT_EQ(sink.GetSamplesWritten(), L);
        }
        // Output frame k is centred on input frame k * delta / dem; all those up to L - 1.
        int64_t expected = (L * dem - 1) / delta + 1;
        std::vector<sample_t> out = real->Content();
        ASSERT_EQ((int64_t)out.size(), expected);
        // A constant comes through at unity gain once the window is inside the audio.
        for (int64_t k = 20; c.tolerance && k < expected - 20; k += 97)
            EXPECT_NEAR(out[k], 0x10000, 0x10000 * c.tolerance) << k;
    }
}

TEST(SinkConvert, RateStageKeepsASineAtItsFrequencyAndLevel)
{
    auto* real = new MemorySink(48000, 2);
    LSoundSink keep(real);
    {
        LSoundSink sink(keep);
        LSinkConvertRateChannels(44100, 2, sink);
        std::vector<sample_t> block(2 * 4410);
        int64_t f = 0;
        for (int i = 0; i < 10; i++) {
            for (int k = 0; k < 4410; k++, f++) {
                sample_t v = (sample_t)std::lround(0x40000 * std::sin(2 * M_PI * 1000.0 * f / 44100));
                block[2 * k] = v;
                block[2 * k + 1] = -v;
            }
            sink.Write(block.data(), 4410);
        }
    }
    std::vector<sample_t> out = real->Content();
    ASSERT_EQ(out.size(), 2u * 48000);
    // Crossings of zero upwards in the left channel over the steady part: 1000 a second.
    int crossings = 0;
    double squares = 0;
    for (size_t f = 1000; f < 47000; f++) {
        if (out[2 * (f - 1)] < 0 && out[2 * f] >= 0)
            crossings++;
        squares += (double)out[2 * f] * out[2 * f];
        // The 16-bit reduction floors, so a value and its negation may differ by about one step.
        EXPECT_NEAR(out[2 * f], -out[2 * f + 1], 24);
    }
    EXPECT_NEAR(crossings, 1000.0 * 46000 / 48000, 2);
    double rms = std::sqrt(squares / 46000);
    EXPECT_NEAR(rms, 0x40000 / std::sqrt(2.0), 0x40000 * 0.01);
}

// High tones at full scale once took the 32-bit half sums past their range: samples far beyond
// the tone's amplitude (up to twice it at the input's Nyquist frequency) instead of the tone.
TEST(SinkConvert, RateStageKeepsHighTonesNearFullScaleWithinTheirAmplitude)
{
    struct Case {
        samplerate_t from, to;
        double hz;
    } cases[] = {{44100, 48000, 17000}, {44100, 48000, 19800}, {22050, 44100, 9900}, {48000, 44100, 18000}, {44100, 48000, 22050}, {22050, 44100, 11025}};
    for (const Case& c : cases) {
        const double amp = 0x7FFF0;
        auto* real = new MemorySink(c.to, 1);
        LSoundSink keep(real);
        {
            LSoundSink sink(keep);
            LSinkConvertRateChannels(c.from, 1, sink);
            std::vector<sample_t> block(c.from / 10);
            int64_t f = 0;
            for (int i = 0; i < 10; i++) {
                for (sample_t& v : block)
                    v = (sample_t)std::lround(amp * std::cos(2 * M_PI * c.hz * (double)f++ / c.from));
                sink.Write(block.data(), (samplecount_t)block.size());
            }
        }
        std::vector<sample_t> out = real->Content();
        ASSERT_GT(out.size(), (size_t)c.to / 2);
        sample_t peak = 0;
        double squares = 0;
        for (size_t k = 100; k + 100 < out.size(); k++) {
            peak = std::max(peak, (sample_t)std::abs(out[k]));
            squares += (double)out[k] * out[k];
        }
        EXPECT_LT(peak, amp * 1.1) << c.from << " -> " << c.to << " at " << c.hz << " Hz";
        // Nor is the tone's power raised (the filter only takes from it).
        EXPECT_LT(std::sqrt(squares / (double)(out.size() - 200)), amp / std::sqrt(2.0) * 1.02)
            << c.from << " -> " << c.to << " at " << c.hz << " Hz";
    }
}

TEST(SinkConvert, RateStageSeekFlushesThenPositionsTheSinkInItsOwnFrames)
{
    auto* real = new MemorySink(48000, 1);
    LSoundSink keep(real);
    LSoundSink sink(keep);
    LSinkConvertRateChannels(44100, 1, sink);
    std::vector<sample_t> block(4410, 0x10000);
    sink.Write(block.data(), 4410);
    int64_t before = real->Position();
    sink.Seek(1000);
    // The pending frames reached the sink before it moved.
    EXPECT_EQ(real->Writes().empty(), false);
    int64_t flushed = 0;
    for (samplecount_t n : real->Writes())
        flushed += n;
    EXPECT_EQ(flushed, (4410 * 160 - 1) / 147 + 1);
    EXPECT_GT(flushed, before);
    EXPECT_EQ(real->Seeks(), std::vector<sampleposition_t>{1000 * 160 / 147});
    EXPECT_EQ(sink.GetSamplesWritten(), 1000);
}

TEST(SinkConvert, RateStageStartsCountingFromTheSinksTime)
{
    auto* real = new MemorySink(48000, 1);
    LSoundSink keep(real);
    std::vector<sample_t> block(8000, 0);
    for (int i = 0; i < 10; i++)
        keep.Write(block.data(), 8000);
    keep.Seek(72000); // 1.5 s
    LSoundSink sink(keep);
    LSinkConvertRateChannels(44100, 1, sink);
    EXPECT_EQ(sink.GetSamplesWritten(), 44100 + 22050);
}

// Every rate to stereo and back through WAV files, against a generated reference.
TEST(SinkConvert, SelfTestRunsEveryRateAgainstItsReference)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestSinkConvertRateChannels"), ::testing::IsEmpty());
}
