#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/coreaudiosoundsource.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/laiffile.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lwavefile.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/mp3testdata.h"
#include "support/sanitizer.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

std::string Path(const std::string& name) { return ScratchPath("cass-" + name); }

// A file of interleaved samples (left-justified 32-bit values) in a libsndfile format.
bool WriteSndfile(const std::string& path, int format, int rate, int channels, const std::vector<int>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t frames = (sf_count_t)samples.size() / channels;
    const bool ok = sf_writef_int(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

bool WriteSndfileDoubles(const std::string& path, int format, const std::vector<double>& samples)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const bool ok = sf_writef_double(f, samples.data(), (sf_count_t)samples.size()) == (sf_count_t)samples.size();
    return sf_close(f) == 0 && ok;
}

// frames of the moving tone as left-justified 32-bit samples, with low bits that only a 24 or
// 32-bit file keeps.
std::vector<int> ToneSamples(int rate, int channels, size_t frames)
{
    PcmAudio tone = MovingTone(rate, channels, (double)frames / rate + 0.01);
    std::vector<int> out(frames * (size_t)channels);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (int)((uint32_t)(uint16_t)tone.samples[i] << 16 | (uint32_t)((i * 2654435761u) >> 16));
    return out;
}

std::vector<sample_t> ReadAll(LSoundSource& source)
{
    source.Seek(0);
    return ReadSourceFrames(source, source.GetEndSample(), 8192);
}

// The self test's data below root: its WAV and AIFF files written by libsndfile, its GSM and AU
// files by sox, and the MP3 Source files (of which it reads seven).
void WriteSelfTestData(const std::string& root)
{
    const std::string wav = root + "/kitbase/snd/testwavefileopen";
    const std::string gen = root + "/kitbase/snd/gensource";
    ASSERT_EQ(RunProgram({"mkdir", "-p", wav, gen}).ExitCode(), 0);
    struct {
        int rate, channels, bits;
    } waves[] = {{8000, 1, 8},   {8000, 1, 16},  {8000, 2, 8},   {11025, 1, 16}, {11025, 2, 8},  {16000, 1, 24},
                 {16000, 2, 16}, {22050, 1, 8},  {22050, 2, 16}, {22050, 2, 24}, {32000, 1, 32}, {32000, 2, 16},
                 {44100, 1, 16}, {44100, 2, 16}, {44100, 2, 24}, {44100, 2, 32}, {48000, 2, 32}, {48000, 8, 16}};
    for (const auto& w : waves) {
        const int sub = w.bits == 8    ? SF_FORMAT_PCM_U8
                        : w.bits == 16 ? SF_FORMAT_PCM_16
                        : w.bits == 24 ? SF_FORMAT_PCM_24
                                       : SF_FORMAT_PCM_32;
        char name[32];
        snprintf(name, sizeof name, "%05d_%d_%02d.wav", w.rate, w.channels, w.bits);
        // Not a whole number of blocks of 8,192 frames.
        const size_t frames = (size_t)w.rate * 13 / 10 + 17;
        ASSERT_TRUE(WriteSndfile(wav + "/" + name, SF_FORMAT_WAV | sub, w.rate, w.channels,
                                 ToneSamples(w.rate, w.channels, frames)));
    }
    ASSERT_TRUE(WriteSndfile(gen + "/stereo_44100_a.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2,
                             ToneSamples(44100, 2, 30001)));
    ASSERT_TRUE(WriteSndfile(gen + "/stereo_44100_b.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2,
                             ToneSamples(44100, 2, 8192 * 3)));
    ASSERT_TRUE(WriteSndfile(gen + "/mono_22050.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1,
                             ToneSamples(22050, 1, 20000)));
    // The other formats from one 16-bit input per rate and channel count.
    for (const auto& input : {std::make_pair(8000, 1), std::make_pair(11025, 1), std::make_pair(44100, 2),
                              std::make_pair(44100, 1)}) {
        const std::string path =
            gen + "/input_" + std::to_string(input.first) + "_" + std::to_string(input.second) + ".wav";
        ASSERT_TRUE(WritePcmWav(path, MovingTone(input.first, input.second, 2.0)));
    }
    const std::vector<std::vector<std::string>> sox = {
        {"input_8000_1.wav", "-e", "gsm-full-rate", "gsm_08000.wav"},
        {"input_11025_1.wav", "-e", "gsm-full-rate", "gsm_11025.wav"},
        {"input_44100_2.wav", "au_44100_stereo.au"},
        {"input_44100_1.wav", "au_44100_mono.au"},
        {"input_8000_1.wav", "-e", "u-law", "au_08000_ulaw.au"},
        {"input_8000_1.wav", "au_08000_mono.au"},
    };
    for (const auto& args : sox) {
        // No dither: the same input makes the same file every time.
        std::vector<std::string> command = {"sox", "-D", gen + "/" + args[0]};
        for (size_t i = 1; i + 1 < args.size(); i++)
            command.push_back(args[i]);
        command.push_back(gen + "/" + args.back());
        ChildResult r = RunProgram(command);
        ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
    }
    WriteMp3SourceFiles(Mp3SourceFolder(root));
}

} // namespace

// ---- Opening

TEST(CoreAudioSoundSource, MissingFileGivesTheErrorSource)
{
    TraceCapture trace;
    const std::string path = Path("missing.wav");
    LSoundSource source = OpenCoreAudioSoundSource(path.c_str());
    EXPECT_EQ(source.GetErrorCode(), 1);
    EXPECT_EQ(source.GetSampleRate(), 11025);
    EXPECT_EQ(source.GetChannels(), 1);
    EXPECT_EQ(source.GetPeak(), 0x200000);
    EXPECT_TRUE(trace.Contains("LOpenCoreAudioSoundSourceBase:: file does not exist: [" + path + "]"));
    // A file the service cannot read at all.
    WriteWholeFile(Path("text.wav"), "this is not audio");
    EXPECT_EQ(OpenCoreAudioSoundSource(Path("text.wav").c_str()).GetErrorCode(), 1);
    EXPECT_TRUE(trace.Contains("LOpenCoreAudioSoundSourceBase:: ExtAudioFileOpenURL() FAILED, status="));
}

// A file of 64-bit samples has no converter: its open fails with the width in the trace (never
// a read of the wrong size later).
TEST(CoreAudioSoundSource, SixtyFourBitSamplesAreRefused)
{
    const std::string path = Path("double.wav");
    ASSERT_TRUE(WriteSndfileDoubles(path, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {0.5, -0.5, 0.25}));
    TraceCapture trace;
    LOpenCoreAudioSoundSourceBase decoder(path.c_str());
    EXPECT_EQ(decoder.GetErrorCode(), 4);
    EXPECT_TRUE(trace.Contains("LOpenCoreAudioSoundSourceBase::Read: unknown SampleSizeBits value: [64]"));
    EXPECT_EQ(OpenCoreAudioSoundSource(path.c_str()).GetErrorCode(), 1);
}

// ---- Samples

// Each stored kind through its converter: width, byte order, sign, and floats by value.
TEST(CoreAudioSoundSource, StoredSamplesConvertByWidthByteOrderAndSign)
{
    const int top = 0x7FFF0000;
    struct Case {
        const char* name;
        int format;
        std::vector<int> stored;
        std::vector<sample_t> expected;
        uint32_t bits;
    } cases[] = {
        // An unsigned 8-bit 0xFF (libsndfile's left-justified 127 << 24).
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, {127 << 24, -128 * (1 << 24), 0}, {127 * 4096, -128 * 4096, 0}, 8},
        {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, {127 << 24, -1 << 24}, {127 * 4096, -4096}, 8},
        {"le16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {top, INT32_MIN}, {0x7FFF0, -0x80000}, 16},
        {"be16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {top, 0x00010000}, {0x7FFF0, 16}, 16},
        {"le24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, {top, 0x00000100}, {0x7FFF0, 0}, 24},
        {"be24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {top, 0x00001000}, {0x7FFF0, 1}, 24},
        // A 32-bit sample equal to 0x7FFF0 << 12, little- and big-endian (bytes 7F FF 00 00).
        {"le32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, {top, 0x7FFF0 << 12 | 0x800}, {0x7FFF0, 0x7FFF1}, 32},
        {"be32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, {top, 0x7FFF0 << 12 | 0x7FF}, {0x7FFF0, 0x7FFF0}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        ASSERT_TRUE(WriteSndfile(path, c.format, 8000, 1, c.stored));
        LSoundSource source = OpenCoreAudioSoundSource(path.c_str());
        ASSERT_EQ(source.GetErrorCode(), 0);
        intptr_t bits = 0;
        EXPECT_TRUE(source.ControlMessage(LSOUNDCONTROL_BITSPERSAMPLE, &bits));
        EXPECT_EQ(bits, (intptr_t)c.bits);
        intptr_t untouched = 12345;
        EXPECT_FALSE(source.ControlMessage(LSOUNDCONTROL_LOOKAHEAD, &untouched));
        EXPECT_EQ(untouched, 12345);
        EXPECT_EQ(ReadSourceFrames(source, (sampleposition_t)c.expected.size(), 8192), c.expected);
    }
    // Floats by their value, not their bit pattern, in either byte order.
    ASSERT_TRUE(WriteSndfileDoubles(Path("f32.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, {0.5, -0.25}));
    ASSERT_TRUE(WriteSndfileDoubles(Path("f32.aiff"), SF_FORMAT_AIFF | SF_FORMAT_FLOAT, {0.5, -0.25}));
    for (const char* name : {"f32.wav", "f32.aiff"}) {
        SCOPED_TRACE(name);
        LSoundSource source = OpenCoreAudioSoundSource(Path(name).c_str());
        ASSERT_EQ(source.GetErrorCode(), 0);
        std::vector<sample_t> s = ReadSourceFrames(source, 2, 2);
        EXPECT_NEAR(s[0], 0x40000, 8);
        EXPECT_NEAR(s[1], -0x20000, 8);
    }
}

// Frames past the end are zero-filled and counted: the position moves by the frames asked for.
TEST(CoreAudioSoundSource, ReadPastTheEndZeroFillsAndAdvances)
{
    const std::string path = Path("short.wav");
    std::vector<int> samples = ToneSamples(8000, 2, 1100);
    ASSERT_TRUE(WriteSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, samples));
    LSoundSource source = OpenCoreAudioSoundSource(path.c_str());
    ASSERT_EQ(source.GetEndSample(), 1100);
    source.Seek(1000);
    EXPECT_EQ(source.GetPositionSample(), 1000);
    TraceCapture trace;
    std::vector<sample_t> s(8192 * 2, 77);
    source.Read(s.data(), 8192);
    EXPECT_EQ(source.GetPositionSample(), 1000 + 8192);
    EXPECT_TRUE(trace.Contains("LOpenCoreAudioSoundSourceBase::Read: clearing buffer, FramesToRead=[8092]"));
    for (size_t i = 0; i < 200; i++)
        EXPECT_EQ(s[i], (samples[2000 + i] >> 16) * 16) << i;
    EXPECT_EQ(std::vector<sample_t>(s.begin() + 200, s.end()), std::vector<sample_t>(8092 * 2, 0));
    // Beyond the end the service's position is followed, and reads give silence.
    source.Seek(5000);
    EXPECT_EQ(source.GetPositionSample(), 5000);
    EXPECT_EQ(ReadSourceFrames(source, 100, 100), std::vector<sample_t>(200, 0));
    // Back inside: the samples are there again.
    source.Seek(10);
    EXPECT_EQ(ReadSourceFrames(source, 1, 1)[0], (samples[20] >> 16) * 16);
}

// ---- The formats the service decodes, and the program's own MP3 decoder

// GSM in WAV and AU made by sox decode as 16-bit samples; an MP3 file reads as the program's own
// decoder reads it.
TEST(CoreAudioSoundSource, FilesSoxMakesAndMp3FilesRead)
{
    const std::string input = Path("input.wav");
    ASSERT_TRUE(WritePcmWav(input, MovingTone(8000, 1, 1.5)));
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {{"gsm.wav", {"-e", "gsm-full-rate"}}, {"ulaw.au", {"-e", "u-law"}}, {"pcm.au", {}}};
    PcmAudio original;
    ASSERT_TRUE(ReadPcmWav(input, original));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command = {"sox", "-D", input};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.push_back(Path(c.name));
        ASSERT_EQ(RunProgram(command).ExitCode(), 0);
        LSoundSource source = OpenCoreAudioSoundSource(Path(c.name).c_str());
        ASSERT_EQ(source.GetErrorCode(), 0);
        EXPECT_EQ(source.GetSampleRate(), 8000);
        EXPECT_EQ(source.GetChannels(), 1);
        intptr_t bits = 0;
        EXPECT_TRUE(source.ControlMessage(LSOUNDCONTROL_BITSPERSAMPLE, &bits));
        EXPECT_EQ(bits, 16);
        // libsndfile's own decoding of the file, sample for sample.
        PcmAudio peer;
        ASSERT_TRUE(ReadPcmWav(Path(c.name), peer));
        ASSERT_EQ((size_t)source.GetEndSample(), peer.Frames());
        EXPECT_GE(peer.Frames(), original.Frames());
        std::vector<sample_t> decoded = ReadAll(source);
        ASSERT_EQ(decoded.size(), peer.samples.size());
        for (size_t i = 0; i < decoded.size(); i++)
            ASSERT_EQ(decoded[i], peer.samples[i] * 16) << i;
    }

    const std::string mp3 = LameEncode(input, Path("tone.mp3"), {"-b", "32"});
    LSoundSource source = OpenCoreAudioSoundSource(mp3.c_str());
    ASSERT_EQ(source.GetErrorCode(), 0);
    LSoundSource own = LMP3File::OpenSource(mp3.c_str(), true);
    EXPECT_EQ(source.GetEndSample(), own.GetEndSample());
    intptr_t value = 0;
    EXPECT_TRUE(source.ControlMessage(LSOUNDCONTROL_BITSPERSAMPLE, &value));
    EXPECT_EQ(value, 16);
    EXPECT_TRUE(source.ControlMessage(LSOUNDCONTROL_BITRATE, &value));
    EXPECT_EQ(value, 32000);
    EXPECT_EQ(ReadAll(source), ReadAll(own));
    source.Seek(5000);
    own.Seek(5000);
    EXPECT_EQ(ReadSourceFrames(source, 3000, 3000), ReadSourceFrames(own, 3000, 3000));

    // MP3 data in a WAV file (format tag 85) reads as the WAV reader reads it.
    std::string fmt = Le16(85) + Le16(1) + Le32(8000) + Le32(4000) + Le16(1) + Le16(0) + Le16(12) + Le16(1) + Le32(2) +
                      Le16(144) + Le16(1) + Le16(1393);
    std::string data = ChunkLe("fmt ", fmt) + ChunkLe("data", ReadWholeFile(mp3));
    const std::string inWave = Path("mp3data.wav");
    WriteWholeFile(inWave, "RIFF" + Le32((uint32_t)(4 + data.size())) + "WAVE" + data);
    LSoundSource wave = OpenCoreAudioSoundSource(inWave.c_str());
    ASSERT_EQ(wave.GetErrorCode(), 0);
    LSoundSource reader = LWaveFile::OpenSource(inWave.c_str());
    EXPECT_EQ(wave.GetEndSample(), reader.GetEndSample());
    EXPECT_EQ(ReadAll(wave), ReadAll(reader));
}

// ---- The self test

TEST(CoreAudioSoundSource, SelfTestPassesOnItsData)
{
    const std::string root = MakeScratchFolder("unittesting");
    WriteSelfTestData(root);
    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, (root + "/").c_str()));
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestCoreAudioSoundSource"), testing::IsEmpty());
    ChildResult program = RunProgram(
        {KELVARO_BINARY_DIR "/kelvaro/kelvaro", "-unittest", "LUnitTestCoreAudioSoundSource", "-unittestnoalerts"});
    EXPECT_EQ(program.ExitCode(), 0) << program.stderrText;

    // A file that is not what the table says (24 bits where it lists 16) ends the test at the
    // first check that fails.
    const std::string wav = root + "/kitbase/snd/testwavefileopen/08000_1_16.wav";
    ASSERT_TRUE(WriteSndfile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 8000, 1, ToneSamples(8000, 1, 1000)));
    const std::vector<std::string> errors = RunRegisteredSelfTest("LUnitTestCoreAudioSoundSource");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], testing::HasSubstr("(uint32_t)(bits & 0xFF) == f.uBitsPerSample"));
}

TEST(CoreAudioSoundSource, SelfTestWithoutItsDataSaysWhichFolder)
{
    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, "/nonexistent/"));
    const std::vector<std::string> errors = RunRegisteredSelfTest("LUnitTestCoreAudioSoundSource");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0],
                testing::StartsWith("Test data folder not available: /nonexistent/kitbase/snd/testwavefileopen"));
}
