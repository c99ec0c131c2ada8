/*
 * Tests MP3 encoding through LAME, from the stored settings to the finished file. Some tests open
 * a sink with OpenMp3Sink and look at the encoder handle behind it; others run an LMp3EncodeSource
 * through Process and decode the file with mpg123, ffmpeg and libsndfile. The last group makes the
 * output path, the encoder library or the disk space fail and checks the error state, the trace
 * text and what is left on disk. The tests share state outside themselves: the "MP3Encoder"
 * settings section, the component at ComponentPath() and the global name of the system library,
 * which ScopedOverride swaps for the length of a test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/lcomponent.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/audiounittest.h"
#include "kitbase/snd/lmp3encodesettings.h"
#include "kitbase/snd/lmp3encodesink.h"
#include "kitbase/snd/lmp3source.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/forkedchild.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// Used as the source of copied and linked components, so those tests need LAME installed at this
// multiarch path.
const char* const kSystemLame = "/usr/lib/x86_64-linux-gnu/libmp3lame.so.0";

// Joins the component folder with the key by literal concatenation, so LLAME_COMPONENT_KEY has to
// stay a string literal macro.
std::string ComponentPath()
{
    char folder[LSTR];
    EXPECT_TRUE(LComponentGetFolder(folder));
    return std::string(folder) + "/" LLAME_COMPONENT_KEY;
}

// The constructor loads the stored settings, so the fields not assigned here, such as HighQuality
// or ErrorProtection, come from the "MP3Encoder" section or its defaults.
LMp3EncodeSettings Cbr(uint16_t rate, uint8_t mode = LMP3_CHANNELMODE_AUTO)
{
    LMp3EncodeSettings s;
    s.ConstantBitRate = true;
    s.CBRBitRate = rate;
    s.ChannelMode = mode;
    return s;
}

// Sets the two limits and leaves VBRQuality and the rest as the constructor loaded them.
LMp3EncodeSettings Vbr(uint16_t low, uint16_t high)
{
    LMp3EncodeSettings s;
    s.ConstantBitRate = false;
    s.VBRMinBitRate = low;
    s.VBRMaxBitRate = high;
    return s;
}

// Gives null when the sink is of another class, as the error sink is, so check Error() or the
// pointer before following it. The pointer is borrowed and is good only while the sink lives.
LMp3EncodeSinkDLL* Mp3(const LSoundSink& sink)
{
    return dynamic_cast<LMp3EncodeSinkDLL*>(sink.get());
}

// A tone whose loudness swells and falls a few times a second, with a silent stretch: an
// envelope that a wrong gain, a shift or lost blocks would change.
PcmAudio Swell(int rate, int channels, double seconds)
{
    PcmAudio a;
    a.rate = rate;
    a.channels = channels;
    // The cast drops a partial frame. Four seconds at 44100 make 176400 frames, and twice as many
    // samples in stereo, since the channels are interleaved.
    size_t frames = (size_t)(seconds * rate);
    a.samples.resize(frames * (size_t)channels);
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / rate;
        // The envelope runs from 0.05 to 0.95, so the peak is 0.95 * 30000 = 28500 and fits a
        // short without clipping.
        double envelope = (t > 1.0 && t < 1.4) ? 0.0 : 0.5 + 0.45 * std::sin(2 * M_PI * 1.7 * t);
        for (int c = 0; c < channels; c++) {
            // The channels carry different tones, 440 Hz in the first and 660 Hz in the second, so
            // they are not copies of each other.
            double tone = std::sin(2 * M_PI * (c ? 660.0 : 440.0) * t);
            a.samples[i * (size_t)channels + (size_t)c] = (short)std::lround(envelope * tone * 30000);
        }
    }
    return a;
}

} // namespace

// ---- Settings

TEST(Mp3EncodeSettings, NothingStoredGivesTheDefaults)
{
    // Without this, values saved by an earlier test or run would load in place of the defaults.
    LUserSettingDeleteSection("MP3Encoder");
    LMp3EncodeSettings s;
    EXPECT_TRUE(s.ConstantBitRate);
    EXPECT_EQ(s.CBRBitRate, 224);
    EXPECT_TRUE(s.HighQuality);
    EXPECT_EQ(s.VBRMinBitRate, 32);
    EXPECT_EQ(s.VBRMaxBitRate, 320);
    EXPECT_EQ(s.VBRQuality, 3);
    EXPECT_FALSE(s.ErrorProtection);
    EXPECT_EQ(s.ChannelMode, 4);
    EXPECT_EQ(s.Quality, 3);
    EXPECT_EQ(s.BitRateControlMethod, 1);
    EXPECT_EQ(s.Lowpass, 0);
    EXPECT_EQ(s.ABRBitRate, 224);
}

TEST(Mp3EncodeSettings, StoredTextsLoadAsTheStoreReadsThem)
{
    // Clears the section before storing the given pairs, so keys from the previous call cannot
    // leak into the next, then lets the constructor read the store back.
    auto load = [](std::initializer_list<std::pair<const char*, const char*>> values) {
        LUserSettingDeleteSection("MP3Encoder");
        for (auto& kv : values)
            LUserSettingSetString("MP3Encoder", kv.first, kv.second);
        return LMp3EncodeSettings();
    };
    // The stored minimum is judged against the maximum. Beside 192 a minimum of 8 becomes 32,
    // while beside 160 it stays 8. In layer III, 160 is the highest bit rate of the MPEG-2 table
    // and 32 the lowest of MPEG-1.
    LMp3EncodeSettings s = load({{"VBRMaxBitRate", "192"}, {"VBRMinBitRate", "8"}});
    EXPECT_EQ(s.VBRMinBitRate, 32);
    EXPECT_EQ(s.VBRMaxBitRate, 192);
    s = load({{"VBRMaxBitRate", "160"}, {"VBRMinBitRate", "8"}});
    EXPECT_EQ(s.VBRMinBitRate, 8);
    // A flag is false for "0", but "no" reads as true. ErrorProtection shows this best: its
    // default is false, so the true can only come from the stored text.
    s = load({{"ConstantBitRate", "no"}, {"ErrorProtection", "no"}, {"HighQuality", "0"}});
    EXPECT_TRUE(s.ConstantBitRate);
    EXPECT_TRUE(s.ErrorProtection);
    EXPECT_FALSE(s.HighQuality);
    s = load({{"ConstantBitRate", "0"}, {"ErrorProtection", ""}});
    EXPECT_FALSE(s.ConstantBitRate);
    EXPECT_FALSE(s.ErrorProtection);
    // Numbers are read up to the first character that does not fit, then cut to the width of the
    // field. "abc" gives 0, " +3x" gives 3, 70000 wraps in 16 bits to 4464, and -1 becomes 255 in
    // 8 bits.
    s = load({{"CBRBitRate", "abc"}, {"ABRBitRate", "70000"}, {"ChannelMode", " +3x"}, {"VBRQuality", "-1"}});
    EXPECT_EQ(s.CBRBitRate, 0);
    EXPECT_EQ(s.ABRBitRate, 70000 % 65536);
    EXPECT_EQ(s.ChannelMode, 3);
    EXPECT_EQ(s.VBRQuality, 255);
}

TEST(Mp3EncodeSettings, SavedRecordLoadsBackField)
{
    // Each value differs from its default, so a field that was not saved or not loaded would come
    // back as the default and show up. 65535 and 255 are the largest values their fields hold.
    LMp3EncodeSettings s;
    s.ConstantBitRate = false;
    s.CBRBitRate = 65535;
    s.HighQuality = false;
    s.VBRMinBitRate = 40;
    s.VBRMaxBitRate = 128;
    s.VBRQuality = 255;
    s.ErrorProtection = true;
    s.ChannelMode = 2;
    s.Quality = 9;
    s.BitRateControlMethod = 2;
    s.Lowpass = 200;
    s.ABRBitRate = 1000;
    s.SaveAsDefaultSettings();
    char text[LSTR];
    LUserSettingGetString("MP3Encoder", "ConstantBitRate", "", text);
    EXPECT_STREQ(text, "0");
    LUserSettingGetString("MP3Encoder", "CBRBitRate", "", text);
    EXPECT_STREQ(text, "65535");
    // A fresh record, filled from the store by its constructor and not from s.
    LMp3EncodeSettings t;
    EXPECT_EQ(t.ConstantBitRate, s.ConstantBitRate);
    EXPECT_EQ(t.CBRBitRate, s.CBRBitRate);
    EXPECT_EQ(t.HighQuality, s.HighQuality);
    EXPECT_EQ(t.VBRMinBitRate, s.VBRMinBitRate);
    EXPECT_EQ(t.VBRMaxBitRate, s.VBRMaxBitRate);
    EXPECT_EQ(t.VBRQuality, s.VBRQuality);
    EXPECT_EQ(t.ErrorProtection, s.ErrorProtection);
    EXPECT_EQ(t.ChannelMode, s.ChannelMode);
    EXPECT_EQ(t.Quality, s.Quality);
    EXPECT_EQ(t.BitRateControlMethod, s.BitRateControlMethod);
    EXPECT_EQ(t.Lowpass, s.Lowpass);
    EXPECT_EQ(t.ABRBitRate, s.ABRBitRate);
}

// ---- Output rate and encoder parameters

TEST(Mp3EncodeSink, OutputRateFollowsTheTable)
{
    // Neighbouring inputs pin the edges of the table: 16000 stays, 16001 goes up to 22050 and
    // 15999 down to 11025. The bit rate has a say too: 8000 Hz stays at 127 kbit/s but becomes
    // 22050 at 128, and 44100 Hz drops to 22050 at 16 kbit/s. Zero and negative rates end at 8000,
    // the lowest.
    struct Case {
        int rate;
        LMp3EncodeSettings settings;
        int expected;
    } cases[] = {
        {44100, Cbr(32), 44100},      {44100, Cbr(320), 44100},    {44100, Vbr(32, 320), 44100},
        {44100, Cbr(8), 22050},       {44100, Cbr(16), 22050},     {96000, LMp3EncodeSettings(), 48000},
        {12000, Cbr(64), 11025},      {8000, Cbr(128), 22050},     {22050, Vbr(32, 320), 44100},
        {48000, Cbr(64), 48000},      {47999, Cbr(64), 44100},     {32001, Cbr(64), 44100},
        {31999, Cbr(64), 32000},      {24000, Cbr(64), 24000},     {23999, Cbr(64), 22050},
        {16001, Cbr(64), 22050},      {16000, Cbr(64), 16000},     {15999, Cbr(64), 11025},
        {11024, Cbr(64), 11025},      {8001, Cbr(64), 11025},      {7999, Cbr(64), 8000},
        {0, Cbr(64), 8000},           {-5, Cbr(64), 8000},         {8000, Cbr(127), 8000},
        {16000, Vbr(8, 128), 16000},  {48000, Vbr(8, 64), 22050},  {30000, Vbr(32, 160), 32000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LMp3EncodeSinkDLL::ChooseOutputRate(c.rate, c.settings), c.expected) << "rate " << c.rate;

    // The sink reports what it chose; the encoder runs at it.
    std::string path = ScratchPath("rate.mp3");
    // At 8 kbit/s the 44100 Hz asked for becomes 22050, and callers must feed the sink at the rate
    // it reports. The encoder's input and output rates are equal, so LAME itself does no
    // resampling.
    LSoundSink sink = OpenMp3Sink(path.c_str(), Cbr(8), 44100, 2);
    ASSERT_FALSE(sink.Error());
    EXPECT_EQ(sink.GetSampleRate(), 22050);
    const LLameDLLInterface& lame = Mp3(sink)->Encoder.Interface;
    EXPECT_EQ(lame.lame_get_out_samplerate(Mp3(sink)->hLame), 22050);
    EXPECT_EQ(lame.lame_get_in_samplerate(Mp3(sink)->hLame), 22050);
}

TEST(Mp3EncodeSink, ChannelsModesAndBitRatesReachTheEncoder)
{
    // What the encoder holds once it started. The bit rate is passed as a compression ratio of
    // 1411.2 kbit/s and as a rate; the encoder derives its rate from the ratio, so one channel
    // asked for twice the setting ends at the setting itself.
    struct Case {
        // For one channel at 128 the sink passes 256, a ratio of 1411.2 / 256 = 5.5125, and LAME
        // works back to 44100 * 16 / 5.5125 = 128000 bit/s. For two channels it passes 128, a
        // ratio of 11.025, and 44100 * 32 / 11.025 is 128000 again.
        unsigned char channels;
        LMp3EncodeSettings settings;
        // The mode numbers are LAME's own: 0 stereo, 1 joint stereo, 3 mono. One channel ends as
        // mono whatever mode is set, an unknown mode such as 9 falls to plain stereo, and six
        // channels are brought down to two.
        int sinkChannels, mode, forceMs;
        double passedRate;
        int brate;
    } cases[] = {
        {1, Cbr(128, LMP3_CHANNELMODE_AUTO), 1, 3, 0, 256, 128},
        {1, Cbr(64, LMP3_CHANNELMODE_STEREO), 1, 3, 0, 128, 64},
        {2, Cbr(128, LMP3_CHANNELMODE_AUTO), 2, 0, 0, 128, 128},
        {2, Cbr(128, LMP3_CHANNELMODE_STEREO), 2, 0, 0, 128, 128},
        {2, Cbr(128, LMP3_CHANNELMODE_JOINTSTEREO), 2, 1, 0, 128, 128},
        {2, Cbr(128, LMP3_CHANNELMODE_FORCEMS), 2, 1, 1, 128, 128},
        {2, Cbr(128, 9), 2, 0, 0, 128, 128},
        {6, Cbr(192, LMP3_CHANNELMODE_JOINTSTEREO), 2, 1, 0, 192, 192},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.channels << " channel(s), mode " << (int)c.settings.ChannelMode);
        std::string path = ScratchPath("modes" + std::to_string(n++) + ".mp3");
        LSoundSink sink = OpenMp3Sink(path.c_str(), c.settings, 44100, c.channels);
        ASSERT_FALSE(sink.Error());
        EXPECT_EQ(sink.GetChannels(), c.sinkChannels);
        LMp3EncodeSinkDLL* mp3 = Mp3(sink);
        ASSERT_NE(mp3, nullptr);
        const LLameDLLInterface& lame = mp3->Encoder.Interface;
        EXPECT_EQ(lame.lame_get_num_channels(mp3->hLame), c.sinkChannels);
        EXPECT_EQ(lame.lame_get_mode(mp3->hLame), c.mode);
        EXPECT_EQ(lame.lame_get_force_ms(mp3->hLame), c.forceMs);
        EXPECT_EQ(lame.lame_get_VBR(mp3->hLame), 0);
        // The encoder holds the ratio as a float, hence a tolerance and not an exact match.
        EXPECT_NEAR(lame.lame_get_compression_ratio(mp3->hLame), 1411.2 / c.passedRate, 1e-4);
        EXPECT_EQ(lame.lame_get_brate(mp3->hLame), c.brate);
        EXPECT_EQ(lame.lame_get_quality(mp3->hLame), 2);
    }
    {
        // Turning HighQuality off moves LAME from quality 2, seen in the cases above, to 5. On
        // LAME's scale a lower number is slower and better.
        LMp3EncodeSettings low = Cbr(128);
        low.HighQuality = false;
        low.ErrorProtection = true;
        LSoundSink sink = OpenMp3Sink(ScratchPath("low.mp3").c_str(), low, 44100, 2);
        ASSERT_FALSE(sink.Error());
        const LLameDLLInterface& lame = Mp3(sink)->Encoder.Interface;
        EXPECT_EQ(lame.lame_get_quality(Mp3(sink)->hLame), 5);
        EXPECT_EQ(lame.lame_get_error_protection(Mp3(sink)->hLame), 1);
    }
    {
        LMp3EncodeSettings vbr = Vbr(40, 256);
        vbr.VBRQuality = 6;
        LSoundSink sink = OpenMp3Sink(ScratchPath("vbr.mp3").c_str(), vbr, 44100, 2);
        ASSERT_FALSE(sink.Error());
        LMp3EncodeSinkDLL* mp3 = Mp3(sink);
        const LLameDLLInterface& lame = mp3->Encoder.Interface;
        // 4 is LAME's vbr_mtrh, while the constant rate cases above read 0, vbr_off. The limits
        // and the quality arrive unchanged.
        EXPECT_EQ(lame.lame_get_VBR(mp3->hLame), 4);
        EXPECT_EQ(lame.lame_get_VBR_min_bitrate_kbps(mp3->hLame), 40);
        EXPECT_EQ(lame.lame_get_VBR_max_bitrate_kbps(mp3->hLame), 256);
        EXPECT_EQ(lame.lame_get_VBR_q(mp3->hLame), 6);
        EXPECT_EQ(lame.lame_get_error_protection(mp3->hLame), 0);
    }
}

TEST(Mp3EncodeSink, FileHeldByAnotherWriterFailsTheSink)
{
    std::string path = ScratchPath("held.mp3");
    // This sink has to stay open until the end of the test, because its hold on the file is what
    // makes the second open fail.
    LSoundSink first = OpenMp3Sink(path.c_str(), Cbr(128), 44100, 2);
    ASSERT_FALSE(first.Error());
    TraceCapture trace;
    LSoundSink second = OpenMp3Sink(path.c_str(), Cbr(128), 44100, 2);
    EXPECT_TRUE(second.Error());
    EXPECT_TRUE(trace.Contains("Unable to open file " + path));
}

// ---- Round trip through the peer decoder

TEST(Mp3EncodeSink, EncodedFileDecodesByMpg123ToTheSameEnvelope)
{
    struct Case {
        int channels;
        LMp3EncodeSettings settings;
    } cases[] = {{2, Cbr(224)}, {1, Cbr(64, LMP3_CHANNELMODE_MONO)}, {2, Vbr(32, 320)}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        PcmAudio original = Swell(44100, c.channels, 4.0);
        std::string wav = ScratchPath("swell" + std::to_string(n) + ".wav");
        ASSERT_TRUE(WritePcmWav(wav, original));
        std::string mp3 = ScratchPath("swell" + std::to_string(n) + ".mp3");
        // The counter moves on only with the last of the three names, so the files of one case
        // share a number.
        std::string decoded = ScratchPath("decoded" + std::to_string(n++) + ".wav");

        LMp3EncodeSource job;
        job.lssSource = MemorySource(original);
        job.szMp3OutFilePath = mp3.c_str();
        job.Settings = c.settings;
        CapturingProcessInterface p;
        ASSERT_EQ(Process(p, job), LPROCESS_COMPLETE);
        job.lssSource.Close();
        EXPECT_THAT(p.errors, testing::IsEmpty());
        EXPECT_TRUE(std::any_of(p.statusLines.begin(), p.statusLines.end(),
                                [](const auto& l) { return l.text == "Codificando mp3"; }));

        // mpg123 shares no code with the program's own reader, so a mistake made alike in writing
        // and reading cannot cancel out here.
        ChildResult r = RunProgram({"mpg123", "-q", "-w", decoded, mp3});
        ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
        PcmAudio back;
        ASSERT_TRUE(ReadPcmWav(decoded, back));
        EXPECT_EQ(back.rate, 44100);
        EXPECT_EQ(back.channels, c.channels);

        CapturingProcessInterface compare;
        // The comparison reports through the process interface and returns nothing used here, so
        // an empty error list is the pass.
        LAudioUnitTest::CompareFiles(compare, wav.c_str(), mp3.c_str(), MemorySource(original), MemorySource(back),
                                     true, true, 200, 0.07);
        EXPECT_THAT(compare.errors, testing::IsEmpty());
    }
    // The comparison notices another envelope: the same audio played backwards.
    PcmAudio backwards = Swell(44100, 2, 4.0);
    // Reversing the interleaved samples also swaps the two channels. The silent stretch at 1.0 to
    // 1.4 s moves to 2.6 to 3.0 s, far enough to be seen as another envelope.
    std::reverse(backwards.samples.begin(), backwards.samples.end());
    CapturingProcessInterface differs;
    LAudioUnitTest::CompareFiles(differs, "a", "b", MemorySource(Swell(44100, 2, 4.0)), MemorySource(backwards),
                                 true, true, 200, 0.07);
    EXPECT_THAT(differs.errors, testing::Not(testing::IsEmpty()));
}

// The encoder reserves an empty first frame for its tag (frame count, encoder delay and padding)
// and hands it over after the flush. Written there, every peer decodes a recording to the length
// it was given; left empty, the frame plays as silence and a variable rate stream is sized from
// its first frame.
TEST(Mp3EncodeSink, RecordingsDecodeToTheirLengthInEveryPeer)
{
    // The low rates too: their frames are smaller than the tag, which goes in a frame of a
    // higher bit rate.
    struct Case {
        int channels;
        LMp3EncodeSettings settings;
        // Cases that name no rate run at 44100.
        int rate = 44100;
    } cases[] = {{2, Cbr(128)},
                 {1, Cbr(64, LMP3_CHANNELMODE_MONO)},
                 {2, Vbr(32, 320)},
                 {1, Vbr(32, 160)},
                 {2, Cbr(32), 22050},
                 {2, Cbr(8)},
                 {2, Cbr(24)},
                 {1, Cbr(8, LMP3_CHANNELMODE_MONO)},
                 {2, Cbr(32), 8000},
                 {2, Vbr(8, 32)},
                 {2, Cbr(320), 48000}};
    // One MPEG-1 layer III frame holds 1152 samples. Frames at the lower MPEG-2 rates hold 576, so
    // there the same tolerance spans two frames.
    const int kFrame = 1152;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n << (c.settings.ConstantBitRate ? " CBR" : " VBR"));
        PcmAudio original = Swell(c.rate, c.channels, 3.0);
        std::string mp3 = ScratchPath("length" + std::to_string(n) + ".mp3");
        // Opened just to learn the rate. The temporary sink is gone at the end of this statement,
        // which frees rate.mp3 for the next case; a sink still holding it would make that open
        // fail.
        const int outRate = OpenMp3Sink(ScratchPath("rate.mp3").c_str(), c.settings, c.rate, (unsigned char)c.channels)
                                .GetSampleRate();
        // The length is expected at the output rate: 3 s at 44100 are 132300 frames, which become
        // 66150 when the sink chooses 22050.
        const double frames = (double)original.Frames() * outRate / c.rate;
        {
            // Job and source end with this block, before the file is read back below.
            LMp3EncodeSource job;
            job.lssSource = MemorySource(original);
            job.szMp3OutFilePath = mp3.c_str();
            job.Settings = c.settings;
            CapturingProcessInterface p;
            ASSERT_EQ(Process(p, job), LPROCESS_COMPLETE);
        }

        // The first frame is the tag: Xing (variable) or Info (constant) after the side
        // information, with the LAME extension 120 bytes behind it.
        std::string bytes = ReadWholeFile(mp3);
        // The furthest read below ends at byte 36 + 120 + 4 = 160, so this check keeps substr from
        // throwing on a short file.
        ASSERT_GT(bytes.size(), 200u);
        // Bits 3 and 4 of the second header byte are the MPEG version, and 3 means MPEG-1. A byte
        // of 0xFB gives 3 and 0xF3 gives 2. The mask also removes the sign bits that come from a
        // signed char.
        const bool mpeg1 = ((bytes[1] >> 3) & 3) == 3;
        // Skips the 4 header bytes and the side information, whose size depends on version and
        // channels. MPEG-1 stereo puts the tag at 4 + 32 = 36, MPEG-1 mono at 21, and MPEG-2 mono
        // at 13.
        size_t tag = 4 + (mpeg1 ? (c.channels == 1 ? 17 : 32) : (c.channels == 1 ? 9 : 17));
        EXPECT_EQ(bytes.substr(tag, 4), c.settings.ConstantBitRate ? "Info" : "Xing");
        EXPECT_EQ(bytes.substr(tag + 120, 4), "LAME");

        std::string fromMpg123 = ScratchPath("mpg123-" + std::to_string(n) + ".wav");
        ChildResult r = RunProgram({"mpg123", "-q", "-w", fromMpg123, mp3});
        ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
        std::string fromFfmpeg = ScratchPath("ffmpeg-" + std::to_string(n++) + ".wav");
        r = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", mp3, "-f", "wav", fromFfmpeg});
        ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
        // The first two peers left a WAV file to read. The libsndfile entry is the MP3 itself,
        // decoded inside ReadPcmWav.
        struct Peer {
            const char* name;
            std::string path;
        } peers[] = {{"mpg123", fromMpg123}, {"ffmpeg", fromFfmpeg}, {"libsndfile", mp3}};
        for (const Peer& peer : peers) {
            PcmAudio back;
            ASSERT_TRUE(ReadPcmWav(peer.path, back)) << peer.name;
            EXPECT_EQ(back.rate, outRate) << peer.name;
            EXPECT_EQ(back.channels, c.channels) << peer.name;
            EXPECT_NEAR((double)back.Frames(), frames, kFrame) << peer.name;
        }
        // And our own reader, by the tag's count, delay and padding.
        EXPECT_NEAR((double)LMP3File::OpenSource(mp3.c_str(), false).GetEndSample(), frames, kFrame);
    }
}

TEST(Mp3EncodeSink, NoBytesFromTheEncoderIsBufferingNotFailure)
{
    std::string path = ScratchPath("short.mp3");
    LSoundSink sink = OpenMp3Sink(path.c_str(), Cbr(128), 44100, 2);
    ASSERT_FALSE(sink.Error());
    // The count passed to Write is in frames, so 100 stereo frames need 200 values. Both writes
    // together give 200 frames, well short of the 1152 that fill an MP3 frame, so LAME returns 0
    // bytes while the samples still count as written.
    std::vector<sample_t> block(2 * 100, 0x1000);
    TraceCapture trace;
    sink.Write(block.data(), 100);
    sink.Write(block.data(), 100);
    EXPECT_EQ(Mp3(sink)->nBytesEncoded, 0);
    EXPECT_EQ(sink.GetSamplesWritten(), 200);
    EXPECT_FALSE(sink.Error());
    EXPECT_FALSE(trace.Contains("failed"));
    sink.Close();
    // The flush writes what was held back.
    EXPECT_GT(ReadWholeFile(path).size(), 0u);
}

TEST(Mp3EncodeSink, NegativeResultFromTheEncoderIsTracedAndNotCounted)
{
    std::string path = ScratchPath("negative.mp3");
    LSoundSink sink = OpenMp3Sink(path.c_str(), Cbr(128), 44100, 2);
    ASSERT_FALSE(sink.Error());
    // 4096 frames hold more than three MP3 frames, so the second write has output to deliver. At
    // 128 kbit/s a frame takes about 417 bytes, far more than the 16 allowed below.
    std::vector<sample_t> block(2 * 4096, 0x1000);
    sink.Write(block.data(), 4096);
    // Taken before the failing write: a negative result must leave this count where it was.
    const int64_t counted = sink.GetSamplesWritten();
    // An output buffer too small for a frame is the encoder's own failure (-1).
    Mp3(sink)->nOutputSize = 16;
    TraceCapture trace;
    sink.Write(block.data(), 4096);
    EXPECT_LT(Mp3(sink)->nBytesEncoded, 0);
    EXPECT_TRUE(trace.Contains("LMp3EncodeSinkDLL::Write LameDLLMP3Encoder.EncodeFloatIEEEInterleaved failed, "
                               "BytesEncoded=" + std::to_string(Mp3(sink)->nBytesEncoded)));
    EXPECT_EQ(sink.GetSamplesWritten(), counted);
    // The real size goes back before the sink is destroyed, so closing does not run with the tiny
    // buffer.
    Mp3(sink)->nOutputSize = LMP3ENCODE_BUFFERBYTES;
}

// ---- Failures

TEST(Mp3EncodeSink, FolderThatCannotBeWrittenGivesTheErrorSink)
{
    std::string path = ScratchPath("no-such-folder/out.mp3");
    // The request for 22050 Hz stereo differs from the 44100 Hz mono checked below, so those
    // values belong to the error sink and were not echoed from the request.
    LSoundSink sink = OpenMp3Sink(path.c_str(), LMp3EncodeSettings(), 22050, 2);
    EXPECT_TRUE(sink.Error());
    EXPECT_EQ(sink.GetSampleRate(), 44100);
    EXPECT_EQ(sink.GetChannels(), 1);
    EXPECT_EQ(Mp3(sink), nullptr);
}

TEST(Mp3EncodeSink, ProbeIsCreatedExclusivelyAndOnlyOursIsDeleted)
{
    std::string folder = MakeScratchFolder("probe");
    char name[64];
    // The probe's name is built from the calling thread's id in hexadecimal, so the sink must be
    // opened on this same thread for the names to collide.
    snprintf(name, sizeof(name), "%zx__wt", (size_t)pthread_self());
    std::string theirs = folder + "/" + name;
    std::string victim = MakeScratchFolder("victim") + "/keep.txt";
    WriteWholeFile(victim, "keep");
    // The second round puts a symbolic link in the probe's place. Exclusive creation refuses an
    // existing name and does not follow a link there, so neither their file nor the link's target
    // may change, and the sink must still open.
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link in the probe's place" : "a file in the probe's place");
        // Clears what the previous round left, since symlink fails on an existing name. In the
        // first round there is nothing to remove and the result is ignored.
        unlink(theirs.c_str());
        if (link)
            ASSERT_EQ(symlink(victim.c_str(), theirs.c_str()), 0);
        else
            WriteWholeFile(theirs, "someone else's");
        LSoundSink sink = OpenMp3Sink((folder + "/out.mp3").c_str(), Cbr(128), 44100, 2);
        EXPECT_FALSE(sink.Error());
        EXPECT_TRUE(PathExists(theirs));
        if (!link) {
            EXPECT_EQ(ReadWholeFile(theirs), "someone else's");
        }
        EXPECT_EQ(ReadWholeFile(victim), "keep");
        sink.Close();
    }
    // Ours is gone: only the recording and the file that was there before stay.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        entries++;
    }
    // The link from the last round counts as one entry and out.mp3 as the other; the victim lives
    // in a folder of its own.
    EXPECT_EQ(entries, 2);
}

TEST(Mp3EncodeSink, MissingEncoderFailsTheSinkAndLeavesTheFileAlone)
{
    // With a library name that does not exist, the fallback finds nothing. The trace expected
    // below also needs ComponentPath() to be empty.
    ScopedOverride<const char*> none(gszLLameSystemLibrary, "libkelvaro-no-such-encoder.so.0");
    std::string path = ScratchPath("missing.mp3");
    // The old content survives only if the encoder is loaded before the output is opened and
    // truncated.
    WriteWholeFile(path, "an older recording");
    TraceCapture trace;
    LMp3EncodeSource job;
    job.lssSource = MemorySource(Swell(44100, 2, 0.5));
    job.szMp3OutFilePath = path.c_str();
    CapturingProcessInterface p;
    EXPECT_EQ(Process(p, job), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("LLameDLLMP3Encoder::LLameDLLMP3Encoder, Library file not found at: " + ComponentPath()));
    EXPECT_TRUE(trace.Contains("Failed to initialize LAME mp3 encoder"));
    EXPECT_EQ(ReadWholeFile(path), "an older recording");

    // The same order seen with a new name: a failed load must not leave an empty file behind.
    LSoundSink sink = OpenMp3Sink(ScratchPath("new.mp3").c_str(), Cbr(128), 44100, 2);
    EXPECT_TRUE(sink.Error());
    EXPECT_FALSE(PathExists(ScratchPath("new.mp3")));
}

TEST(Mp3EncodeSink, ComponentIsLoadedOnlyWhenTrusted)
{
    // Takes away the system library, which would otherwise step in for a refused component and
    // hide the refusal.
    ScopedOverride<const char*> none(gszLLameSystemLibrary, "libkelvaro-no-such-encoder.so.0");
    const std::string component = ComponentPath();
    const std::string out = ScratchPath("trust.mp3");
    // Opens a fresh sink per call and drops it on return, so the component is examined again each
    // time. Error() is asked first, which keeps Mp3() from being followed on an error sink.
    auto opens = [&]() {
        LSoundSink sink = OpenMp3Sink(out.c_str(), Cbr(128), 44100, 2);
        return !sink.Error() && Mp3(sink) && Mp3(sink)->Encoder.IsUsable();
    };
    auto copyLame = [&]() {
        // copy_file refuses an existing target by default, so the old entry goes first. On the
        // first call that entry is a link, and unlink removes the link and not the library it
        // names.
        unlink(component.c_str());
        std::filesystem::copy_file(kSystemLame, component);
        chmod(component.c_str(), 0755);
    };

    // A link to the file the package manager installed.
    ASSERT_EQ(symlink(kSystemLame, component.c_str()), 0);
    EXPECT_TRUE(opens());

    // A copy: only with the digest recorded when it was installed.
    copyLame();
    {
        TraceCapture trace;
        EXPECT_FALSE(opens());
        EXPECT_TRUE(trace.Contains("has no recorded digest"));
        EXPECT_TRUE(trace.Contains("LLameDLLMP3Encoder::LLameDLLMP3Encoder, Loading dynamic library failed"));
    }
    ASSERT_TRUE(LComponentRecordDigest(LLAME_COMPONENT_KEY, component.c_str()));
    EXPECT_TRUE(opens());

    // Writable by others: refused although the digest matches.
    chmod(component.c_str(), 0757);
    {
        TraceCapture trace;
        EXPECT_FALSE(opens());
        EXPECT_TRUE(trace.Contains("is writable by others"));
    }
    // Write access for the group is refused as well. Going back to 0755 makes the component load
    // again, which shows that the mode alone was the reason and that the digest still holds.
    chmod(component.c_str(), 0775);
    EXPECT_FALSE(opens());
    chmod(component.c_str(), 0755);
    EXPECT_TRUE(opens());

    // Changed after it was installed.
    {
        // One byte at the end changes the digest but not the mode, and the dynamic loader would
        // ignore it, so the digest is what stops the load.
        int fd = open(component.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
        TraceCapture trace;
        EXPECT_FALSE(opens());
        EXPECT_TRUE(trace.Contains("does not match the digest recorded when it was installed"));
    }

    // In a folder others may write to: they could swap it.
    std::string shared = MakeScratchFolder("shared");
    // The library has mode 0755 and its digest is recorded below, which leaves the folder's mode
    // as the one reason to refuse it.
    chmod(shared.c_str(), 0777);
    std::string inOpen = shared + "/liblame.so";
    std::filesystem::copy_file(kSystemLame, inOpen);
    chmod(inOpen.c_str(), 0755);
    unlink(component.c_str());
    ASSERT_EQ(symlink(inOpen.c_str(), component.c_str()), 0);
    ASSERT_TRUE(LComponentRecordDigest(LLAME_COMPONENT_KEY, component.c_str()));
    {
        TraceCapture trace;
        EXPECT_FALSE(opens());
        EXPECT_TRUE(trace.Contains("its folder is writable by others"));
    }
}

// A component the program cannot trust (a copy nothing recorded, one changed since) leaves MP3 to
// the distribution's library, which the package manager vouches for.
TEST(Mp3EncodeSink, AnUntrustedComponentLeavesTheWorkToTheSystemLibrary)
{
    // The system library's name is not overridden here, so the fallback can work. The two rounds
    // cover a copy with no digest recorded in this test and one altered after recording.
    const std::string component = ComponentPath();
    const std::string out = ScratchPath("fallback.mp3");
    for (bool recordedThenChanged : {false, true}) {
        SCOPED_TRACE(recordedThenChanged ? "changed since it was recorded" : "never recorded");
        unlink(component.c_str());
        std::filesystem::copy_file(kSystemLame, component);
        chmod(component.c_str(), 0755);
        if (recordedThenChanged) {
            ASSERT_TRUE(LComponentRecordDigest(LLAME_COMPONENT_KEY, component.c_str()));
            int fd = open(component.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "x", 1), 1);
            close(fd);
        }
        TraceCapture trace;
        LSoundSink sink = OpenMp3Sink(out.c_str(), Cbr(128), 44100, 2);
        ASSERT_FALSE(sink.Error());
        ASSERT_NE(Mp3(sink), nullptr);
        EXPECT_TRUE(Mp3(sink)->Encoder.IsUsable());
        EXPECT_TRUE(trace.Contains("is used instead"));
        // Falling back is worth a trace line but not an error, since the recording goes ahead.
        EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
    }
    // A component left here would be picked up by later tests, one of which writes its own content
    // to this path.
    unlink(component.c_str());
}

TEST(Mp3EncodeSink, UnloadableComponentFailsTheSink)
{
    ScopedOverride<const char*> none(gszLLameSystemLibrary, "libkelvaro-no-such-encoder.so.0");
    const std::string component = ComponentPath();
    const std::string out = ScratchPath("unloadable.mp3");

    // Not a library at all.
    WriteWholeFile(component, "not a shared library");
    // The mode and the recorded digest pass the earlier checks, so the failure comes from the
    // dynamic loader itself.
    chmod(component.c_str(), 0644);
    ASSERT_TRUE(LComponentRecordDigest(LLAME_COMPONENT_KEY, component.c_str()));
    {
        TraceCapture trace;
        LSoundSink sink = OpenMp3Sink(out.c_str(), Cbr(128), 44100, 2);
        EXPECT_TRUE(sink.Error());
        EXPECT_TRUE(trace.Contains("Error loading library \"" + component + "\", error: \""));
        EXPECT_TRUE(trace.Contains("LLameDLLInterface::LoadLibrary - Failed to load library"));
    }

    // A library without the encoder's functions.
    unlink(component.c_str());
    // libgsm is a real library that loads without trouble, so the failure moves on to the lookup
    // of lame_init. It has to be installed at this path.
    ASSERT_EQ(symlink("/usr/lib/x86_64-linux-gnu/libgsm.so.1", component.c_str()), 0);
    {
        TraceCapture trace;
        LSoundSink sink = OpenMp3Sink(out.c_str(), Cbr(128), 44100, 2);
        EXPECT_TRUE(sink.Error());
        EXPECT_TRUE(trace.Contains("LDLLLoad Error loading function \"lame_init\", error: \""));
    }
}

TEST(Mp3EncodeSink, OutputThatCannotBeOpenedFailsTheSink)
{
    // The folder is writable, but the file's place holds a folder.
    std::string folder = MakeScratchFolder("out");
    std::string path = folder + "/taken.mp3";
    // The folder test passes here, unlike with a folder that does not exist, so the job gets as
    // far as opening the file itself.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    LMp3EncodeSource job;
    job.lssSource = MemorySource(Swell(44100, 2, 0.5));
    job.szMp3OutFilePath = path.c_str();
    CapturingProcessInterface p;
    TraceCapture trace;
    EXPECT_EQ(Process(p, job), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("Unable to open file " + path));
}

TEST(Mp3EncodeSink, FullDiskFailsTheSink)
{
    std::string path = ScratchPath("full.mp3");
    // The callback answers with its return value, 0 when the job failed as it should. At the
    // default 224 kbit/s two seconds need about 56000 bytes, so the limit of 4096 is reached early
    // in the job.
    int status = RunWithFileSizeLimit(4096, [&]() {
        LMp3EncodeSource job;
        job.lssSource = MemorySource(Swell(44100, 2, 2.0));
        job.szMp3OutFilePath = path.c_str();
        CapturingProcessInterface p;
        return Process(p, job) == LPROCESS_FAILED ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // The file ends after the last whole block.
    EXPECT_LE(ReadWholeFile(path).size(), 4096u);
}

TEST(Mp3EncodeSink, SelfTestPasses)
{
    // The self test hands back its complaints, so an empty result is the pass.
    EXPECT_THAT(RunRegisteredSelfTest("LMP3Encode"), testing::IsEmpty());
}
