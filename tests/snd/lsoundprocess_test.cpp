/*
 * Runs a processing step over a sound source and checks what the step's decorator adds and what it
 * passes on. OpenSource wraps the input in a Gain, whose Read pulls frames from the input and then
 * scales them in place, while rate, channels, peak, length and position come from the input. In
 * bypass the step hands back the input handle itself. The other tests save and reload the bypass
 * flag through a scratch file and try the base class defaults and the typed parameter values.
 */
#include <gtest/gtest.h>

#include <string>

#include "kitbase/snd/lsoundprocess.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

struct Gain : LSoundProcessBase {
    explicit Gain(LSoundSource& input) : LSoundProcessBase(input) {}
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        sInput.Read(buffer, frames);
        // The gain counts samples, not frames, so a stereo read of 2 frames scales 4 values.
        GainAudioBufferQuick(1024, buffer, frames * nChans);
    }
};

// A process that honours bBypass.
struct GainProcess : LSoundProcess {
    LSoundSource OpenSource(LSoundSource& input) override
    {
        // An input already in error is returned unwrapped, so the caller sees its own error code
        // and not LSOUNDSOURCE_ERROR_INNER.
        if (bBypass || input.Error())
            return input;
        return LSoundSource(new Gain(input));
    }
};

} // namespace

TEST(SoundProcess, DecoratorsForwardToTheirInput)
{
    LSoundSource input(new LTestSourceBase(22050, 2, 100, 500));
    GainProcess process;
    LSoundSource out = process.OpenSource(input);
    EXPECT_NE(out.get(), input.get());
    EXPECT_EQ(out.GetSampleRate(), 22050);
    EXPECT_EQ(out.GetChannels(), 2);
    EXPECT_EQ(out.GetPeak(), 0x200000);
    EXPECT_EQ(out.GetEndSample(), 500);
    sample_t frames[4];
    out.Seek(50);
    out.Read(frames, 2);
    EXPECT_EQ(out.GetPositionSample(), 52);
    // Frame 50 is half way through the period of 100: 0.5 x 16777216 is 8388608, the shift by 5
    // gives 262144, and the gain of 1024 doubles it to 524288.
    EXPECT_EQ(frames[0], ((sample_t)(50.0 / 100 * 16777216) >> 5) * 2);
    intptr_t offset = -10;
    EXPECT_FALSE(out.ControlMessage(LSOUNDCONTROL_TRANSLATEOFFSET, &offset));
}

TEST(SoundProcess, BypassReturnsTheInputAndErrorsPropagate)
{
    LSoundSource input(new LTestSourceBase(22050, 1, 100, 500));
    GainProcess process;
    process.bBypass = true;
    {
        LSoundSource same = process.OpenSource(input);
        EXPECT_EQ(same.get(), input.get());
    }
    LSoundSource failed = LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FILE);
    // Built directly because OpenSource would return the failed input unwrapped.
    LSoundSource wrapped(new Gain(failed));
    EXPECT_EQ(wrapped.GetErrorCode(), LSOUNDSOURCE_ERROR_INNER);
    EXPECT_EQ(wrapped.GetSampleRate(), 11025);
    EXPECT_EQ(wrapped.GetPeak(), 0x200000);
}

TEST(SoundProcess, BypassIsSavedAndLoaded)
{
    std::string path = ScratchPath("process.sdf");
    // A fatal assertion returns from the function it stands in, so this lambda has to return void;
    // load returns a value and uses EXPECT instead.
    auto save = [&](bool bypass, bool withChunk) {
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        LSDFWriter<LOutputStreamFile> w;
        w.Open(out, 43, 1);
        GainProcess p;
        p.bBypass = bypass;
        if (withChunk)
            p.SaveToSDF(w);
        w.WriteInt(1, 5); // someone else's chunk is skipped
        ASSERT_TRUE(w.Close());
    };
    auto load = [&](bool initial) {
        LInputStreamFile in;
        EXPECT_TRUE(in.Open(path.c_str()));
        LSDFReader<LInputStreamFile> r;
        EXPECT_TRUE(r.Open(in, 43));
        LSDFReaderChunkIterator<LInputStreamFile> it(r);
        GainProcess p;
        p.bBypass = initial;
        p.LoadFromSDF(r, it);
        EXPECT_TRUE(r.Close());
        return p.bBypass;
    };
    // These two loads start from the opposite of the saved flag, so a match can only have come
    // from the file.
    save(true, true);
    EXPECT_TRUE(load(false));
    save(false, true);
    EXPECT_FALSE(load(true));
    save(false, false);
    EXPECT_TRUE(load(true)); // no chunk 0x2000: left as it was
}

TEST(SoundProcess, DefaultsAndParameters)
{
    GainProcess p;
    char name[LSTR];
    EXPECT_STREQ(p.GetName(name), "Efecto sin nombre");
    EXPECT_EQ(p.GetSoundProcessType(), 0);
    EXPECT_EQ(p.GetIndexInPreset(), -1);
    TraceCapture trace;
    EXPECT_EQ(p.GetNewCopy(), nullptr);
    EXPECT_TRUE(trace.Contains("virtual GetNewCopy() not implemented for this type!"));
    p.CloseEditor();
    EXPECT_TRUE(trace.Contains("LSoundProcess::CloseEditor -- not implemented"));

    LSoundProcessParameter parameter;
    parameter.Init(LSOUNDPROCESSPARAMETER_DB, LdB<signed char>(-60), LdB<signed char>(0), "Umbral", "dB");
    EXPECT_EQ(parameter.valueSize, 1);
    parameter.SetCurrent(LdB<signed char>(-12));
    EXPECT_EQ(parameter.Get<LdB<signed char>>(parameter.current).Get(), -12);
    // The second Init reuses the object, so size, limits and name must all be replaced: valueSize
    // goes from 1 byte to 8.
    parameter.Init(LSOUNDPROCESSPARAMETER_TIME, LSoundTime(1), LSoundTime(500), "Ataque", "ms");
    EXPECT_EQ(parameter.valueSize, 8);
    EXPECT_EQ(parameter.current.DebugArraySize, 8u);
    EXPECT_EQ(parameter.Get<LSoundTime>(parameter.maximum).GetMilliseconds(), 500);
    EXPECT_STREQ(parameter.name, "Ataque");
}
