/*
 * Tests changing the channel count of a source, alone and together with a rate change. The input
 * is a stub that repeats one known frame, so each output frame is simply the mix of that frame and
 * can be compared with a table. The later tests look at the class and identity of the returned
 * source to see which conversions were added and in what order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kitbase/snd/lconvchannels.h"
#include "kitbase/snd/lconvertrate.h"
#include "support/tracecapture.h"

namespace {

// Repeats one frame.
struct OneFrame : LSoundSourceBase {
    std::vector<sample_t> frame;
    sampleposition_t position = 0;
    // The base class is built before the member, so f.size() is read while f is still whole; the
    // move comes after.
    OneFrame(std::vector<sample_t> f, samplerate_t rate = 44100)
        : LSoundSourceBase(rate, (chancount_t)f.size(), 0x7FFF0), frame(std::move(f))
    {
    }
    // Never stops at the end position; the buffer must hold frames times the channel count.
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t i = 0; i < frames; i++, position++)
            for (sample_t s : frame)
                *buffer++ = s;
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return 1000; }
    void Seek(sampleposition_t p) override { position = p; }
};

std::vector<sample_t> Convert(std::vector<sample_t> frame, chancount_t target)
{
    LSoundSource in(new OneFrame(frame));
    LSoundSource out = LSPConvChannels(target).OpenSource(in);
    std::vector<sample_t> result((size_t)target * 3);
    out.Read(result.data(), 3);
    // The third frame must equal the first, which shows that the converter keeps in step across
    // frames.
    EXPECT_EQ(std::vector<sample_t>(result.begin() + target * 2, result.end()),
              std::vector<sample_t>(result.begin(), result.begin() + target));
    result.resize(target);
    return result;
}

} // namespace

TEST(ConvChannels, MixTable)
{
    using V = std::vector<sample_t>;
    // The mixes use integers: (1000 - 3) / 2 gives 498, and -3 / 2 gives -1, rounded towards zero.
    // Three channels to one divide before adding, so 1, 1, 1 gives 0. Going from 5.1 to stereo,
    // the centre counts 0.707 (512 becomes 362) and the fourth channel half, on both sides. From
    // eight channels to six, the fifth and seventh add up as 362 + 362 = 724. Where there is no
    // mix, channels are dropped or repeated in turn.
    struct Case {
        V in;
        chancount_t target;
        V out;
    } cases[] = {
        {{1000, -3}, 1, {498}},
        {{-3, 0}, 1, {-1}},
        {{77}, 2, {77, 77}},
        {{0, 0, 512, 0, 0, 0}, 2, {362, 362}},
        {{0, 0, 0, 512, 0, 0}, 2, {256, 256}},
        {{1, 2, 3, 4, 512, 0, 512, 0}, 6, {1, 2, 3, 4, 724, 0}},
        {{10, 20, 30}, 2, {10, 20}},
        {{5, 6}, 4, {5, 6, 5, 6}},
        {{1, 1, 1}, 1, {0}},
        {{30, 60, 90}, 1, {60}},
        {{100, 200, 300, 400}, 2, {200, 300}},
        {{0, 0, 512, 0, 0, 0, 0, 0}, 2, {362, 362}},
        {{0, 0, 0, 0, 0, 0, 512, 0}, 2, {256, 0}},
        {{0, 0, 512, 0, 0, 0, 0, 0}, 1, {362}},
        {{512, 512, 0, 0, 512, 512, 512, 512}, 1, {512 + 362 + 256}},
        {{512, 512, 0, 0, 0, 0}, 1, {512}},
        {{1, 2}, 3, {1, 2, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.in, c.target), c.out) << c.in.size() << " -> " << (int)c.target;
}

TEST(ConvChannels, PassThroughAndPositions)
{
    LSoundSource stereo(new OneFrame({1, 2}));
    EXPECT_EQ(LSPConvChannels(2).OpenSource(stereo).get(), stereo.get());
    EXPECT_EQ(LSPConvChannels(0).OpenSource(stereo).get(), stereo.get());
    LSoundSource mono = LSPConvChannels(1).OpenSource(stereo);
    // Seeking passes through to the input unchanged, since positions count frames and not samples.
    mono.Seek(40);
    EXPECT_EQ(stereo.GetPositionSample(), 40);
    EXPECT_EQ(mono.GetEndSample(), 1000);
}

TEST(ConvChannels, RateAndChannelsInTheCheapOrder)
{
    LSoundSource keep(new OneFrame({1, 2}));
    LSoundSourceBase* same = keep.get();
    // The source is passed by reference and replaced in place, so an unchanged pointer means
    // nothing was added.
    LSPConvertSourceRateChannels(44100, 2, keep);
    EXPECT_EQ(keep.get(), same);

    // 5.1 at 48 kHz to stereo 44.1 kHz: down-mix first, the rate after.
    LSoundSource surround(new OneFrame({0, 0, 512, 0, 0, 0}, 48000));
    LSPConvertSourceRateChannels(44100, 2, surround);
    EXPECT_EQ(surround.GetChannels(), 2);
    EXPECT_EQ(surround.GetSampleRate(), 44100);
    // The outermost source is the step that runs last. Converting the rate after the down-mix
    // handles 2 channels instead of 6, and before an up-mix 1 instead of 2.
    EXPECT_NE(dynamic_cast<LSRCConvertRate*>(surround.get()), nullptr);

    // 8 kHz mono to 44.1 kHz stereo: the rate first, up-mixing last.
    LSoundSource phone(new OneFrame({5}, 8000));
    LSPConvertSourceRateChannels(44100, 2, phone);
    EXPECT_EQ(phone.GetChannels(), 2);
    EXPECT_NE(dynamic_cast<LSRCConvMonoStereo*>(phone.get()), nullptr);

    LSoundSource zero(new OneFrame({1, 2}, 8000));
    // A target of 0 channels keeps the count of the input and changes the rate alone.
    LSPConvertSourceRateChannels(16000, 0, zero);
    EXPECT_EQ(zero.GetChannels(), 2);
    EXPECT_EQ(zero.GetSampleRate(), 16000);

    LSoundSource failed = LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FILE);
    LSoundSourceBase* error = failed.get();
    LSPConvertSourceRateChannels(8000, 2, failed);
    EXPECT_EQ(failed.get(), error);
    EXPECT_EQ(failed.GetErrorCode(), LSOUNDSOURCE_ERROR_FILE);
}

TEST(ConvChannels, MisuseIsReportedNotOverrun)
{
    LSoundSource quad(new OneFrame({1, 2, 3, 4}));
    // Built directly, without OpenSource choosing the class, so the four-channel input does not
    // fit. Read must then report it and fill the 20 samples, 10 stereo frames, with silence.
    LSRCConvChannels51Stereo wrong(quad, 2);
    TraceCapture trace;
    std::vector<sample_t> out(20, 9);
    wrong.Read(out.data(), 10);
    EXPECT_TRUE(trace.Contains("LSRCConvChannels51Stereo::Read - Input sound source must have 6 channels"));
    EXPECT_EQ(out, std::vector<sample_t>(20, 0));

    // Asking for no channels still reports 1, so that code dividing by the count keeps working,
    // and the error code carries the refusal.
    LSRCConvChannelsN zero(quad, 0);
    EXPECT_EQ(zero.GetChannels(), 1);
    EXPECT_EQ(zero.GetErrorCode(), LSOUNDSOURCE_ERROR_FORMAT);
}
