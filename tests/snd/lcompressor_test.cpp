/*
 * Tests the compressor at two levels: LSRCCompressorSimple, the source that computes the gain and
 * changes the samples, and LSPDRCSimple, the process that holds the settings and opens such a
 * source over an input. The source is checked through its output level and gain curve, the process
 * through its presets, indexed parameters, copies and saved form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kitbase/snd/lcompressor.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

TEST(Compressor, SelfTestCasesHoldTheirLevels)
{
    EXPECT_EQ(RunRegisteredSelfTest("Dynamic Range Compressor"), std::vector<std::string>{});
}

TEST(Compressor, NeutralSettingsPassTheInputAndErrorsReadSilence)
{
    LSoundSource input(new LTestSourceSin(44100, 1, 410, 1000));
    LSPDRCSimple neutral;
    // With these three settings OpenSource returns the input itself instead of wrapping it, hence
    // the comparison of pointers. A ratio of 0.999 is already enough to bring in a compressor.
    neutral.threshold = LdB<signed char>(-48);
    neutral.limit = LdB<signed char>(12);
    neutral.ratio = 1.0;
    EXPECT_EQ(neutral.OpenSource(input).get(), input.get());
    neutral.ratio = 0.999;
    EXPECT_NE(neutral.OpenSource(input).get(), input.get());

    LSoundSource broken(new LSilenceSourceBase(0, 1, 10)); // error code 3
    LSoundSource compressed = neutral.OpenSource(broken);
    EXPECT_EQ(compressed.GetErrorCode(), LSOUNDSOURCE_ERROR_INNER);
    // Filled with 5 so that the zeros afterwards prove Read wrote silence and did not leave the
    // buffer alone.
    std::vector<sample_t> out(100, 5);
    compressed.Read(out.data(), 100);
    EXPECT_EQ(out, std::vector<sample_t>(100, 0));
}

// The tolerance is needed because -12 dB is a factor of about 0.2512, not exactly a quarter:
// 0.2512 * 131072 is about 32924, some 156 above the expected 32768.
TEST(Compressor, ShortInputKeepsItsFirstGain)
{
    // 1,000 frames at 44,100 Hz: the look-ahead at the first block change finds fewer than 882.
    LSoundSource input(new LTestSourceSin(44100, 1, 410, 1000));
    LSRCCompressorSimple compressor(input, LdB<signed char>(-20), LSPDRCSimple::RatioFromCompression(4), 0, 0,
                                    LdB<signed char>(-12));
    std::vector<sample_t> out(1000);
    compressor.Read(out.data(), 1000);
    EXPECT_EQ(compressor.GetPositionSample(), 1000);
    // A 0 dB sine held at -12 dB: a quarter of its amplitude.
    EXPECT_NEAR(GetBufferPeak(out.data(), 1000, 1), 0x20000 / 4, 200);
}

TEST(Compressor, GainCurveShape)
{
    LSoundSource input(new LSilenceSourceBase(44100, 1, 10));
    double rho = LSPDRCSimple::RatioFromCompression(4);
    LSRCCompressorSimple c(input, LdB<signed char>(-20), rho, 0, 0, LdB<signed char>(-12));
    // Output = level + gain: 1:1 below the threshold, slope 1/4 up to the limit, held above it.
    struct Case {
        // The outputs include a fixed 6 dB of make-up gain. From -20 up to the limit at -12 the
        // curve rises 8 / 4 = 2 dB to -18, and 6 dB more brings that point to -12. So -40 becomes
        // -34, and -16 becomes -20 + 1 + 6 = -13.
        int level;
        int output;
    } cases[] = {{-40, -34}, {-20, -14}, {-16, -13}, {-12, -12}, {0, -12}, {20, -12}};
    for (const Case& k : cases)
        EXPECT_EQ(k.level + c.GainDB(LdB<signed char>((signed char)k.level)), k.output) << k.level;
}

TEST(Compressor, PresetsAndParameters)
{
    LSPDRCSimple p;
    char name[LSTR];
    EXPECT_STREQ(p.GetName(name), "Compresor");
    EXPECT_EQ(p.GetSoundProcessType(), 2);
    p.GetPresetsName(1, name);
    EXPECT_STREQ(name, "Anuncio de TV / Radio");
    // Presets leave the decay alone: 777 survives SetPreset, and preset 1 is still recognised with
    // it. The attack does count, so changing it below gives -1, no preset.
    p.decay = LSoundTime(777);
    p.SetPreset(1);
    EXPECT_EQ(p.GetIndexInPreset(), 1);
    EXPECT_EQ(p.decay.GetMilliseconds(), 777);
    p.SetPreset(0);
    EXPECT_EQ(p.GetIndexInPreset(), 0);
    p.attack = LSoundTime(101);
    EXPECT_EQ(p.GetIndexInPreset(), -1);

    LSoundProcessParameter parameter;
    p.GetParameterByIndex(1, &parameter);
    EXPECT_STREQ(parameter.name, "Relación");
    EXPECT_EQ(parameter.Get<double>(parameter.current), 1.0); // rho 1.0 gives 0, clamped up to 1
    // Values go in by address, each in the type its parameter takes: double for the ratio, signed
    // char for the threshold, int32_t milliseconds for the decay, which reads back as an
    // LSoundTime. The 2 is stored as a factor of about 0.794.
    double two = 2.0;
    p.SetParameterByIndex(1, &two);
    EXPECT_NEAR(p.ratio, std::pow(10.0, -0.1), 1e-12);
    signed char db = -30;
    p.SetParameterByIndex(0, &db);
    EXPECT_EQ(p.threshold.Get(), -30);
    int32_t ms = 250;
    p.SetParameterByIndex(4, &ms);
    EXPECT_EQ(p.decay.GetMilliseconds(), 250);
    p.GetParameterByIndex(4, &parameter);
    EXPECT_STREQ(parameter.name, "Tiempo de decaimiento");
    EXPECT_EQ(parameter.Get<LSoundTime>(parameter.current).GetMilliseconds(), 250);
    // Has to exist before the call below to catch its message.
    TraceCapture trace;
    p.SetParameterByIndex(9, &ms);
    EXPECT_TRUE(trace.Contains("LSPCompressor::SetParameterByIndex - invalid parameter index"));

    // The caller owns the copy and deletes it.
    LSoundProcess* copy = p.GetNewCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NEAR(static_cast<LSPDRCSimple*>(copy)->ratio, p.ratio, 1e-12);
    EXPECT_FALSE(copy->bBypass);
    delete copy;
}

TEST(Compressor, SavedFormRoundTrips)
{
    std::string path = ScratchPath("compressor.sdf");
    LSPDRCSimple saved;
    saved.bBypass = true;
    saved.threshold = LdB<signed char>(-33);
    saved.limit = LdB<signed char>(42);
    saved.ratio = 0.8;
    saved.attack = LSoundTime(12);
    saved.decay = LSoundTime(345);
    {
        // The inner block destroys the writer and then the stream, so the file is closed before it
        // is opened for reading.
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        LSDFWriter<LOutputStreamFile> w;
        // The reader below has to be opened with the same 43.
        w.Open(out, 43, 1);
        saved.SaveToSDF(w);
        ASSERT_TRUE(w.Close());
    }
    LInputStreamFile in;
    ASSERT_TRUE(in.Open(path.c_str()));
    LSDFReader<LInputStreamFile> r;
    ASSERT_TRUE(r.Open(in, 43));
    LSDFReaderChunkIterator<LInputStreamFile> it(r);
    LSPDRCSimple loaded;
    loaded.LoadFromSDF(r, it);
    EXPECT_TRUE(r.Close());
    EXPECT_TRUE(loaded.bBypass);
    EXPECT_EQ(loaded.threshold.Get(), -33);
    EXPECT_EQ(loaded.limit.Get(), 42);
    // The ratio is saved in single precision, so 0.8 comes back as the nearest float and would not
    // equal the double 0.8.
    EXPECT_EQ(loaded.ratio, (double)0.8f);
    EXPECT_EQ(loaded.attack.GetMilliseconds(), 12);
    EXPECT_EQ(loaded.decay.GetMilliseconds(), 345);
}
