// The soak signal and its checker: frames carry their index through the server's and the
// driver's conversions, the checker places a recording's frames in the played sequence and
// counts gaps, jumps, repeats and altered frames, and reads the recorder's WAV and the server's
// float capture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "soakanalysis.h"
#include "soakframe.h"
#include "soakinput.h"
#include "soakmicrophone.h"
#include "support/audiofiles.h"
#include "support/nulldriver.h"
#include "support/scratchfiles.h"

namespace {

TEST(SoakFrame, EveryIndexComesBackFromItsFrameWithinTheSafeRange)
{
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < 100000; i++)
        indices.push_back(i);
    for (uint32_t i = 100000; i < kSoakMaxFrames; i += 4099)
        indices.push_back(i);
    indices.push_back(uint32_t(kSoakMaxFrames - 1));
    for (uint32_t index : indices) {
        SoakFrame frame = SoakEncodeFrame(index);
        ASSERT_GE(frame.left, kSoakSampleLowest) << index;
        ASSERT_LE(frame.left, kSoakSampleHighest) << index;
        ASSERT_GE(frame.right, kSoakSampleLowest) << index;
        ASSERT_LE(frame.right, kSoakSampleHighest) << index;
        ASSERT_EQ(SoakDecodeFrame(frame.left, frame.right), int64_t(index));
    }
}

TEST(SoakFrame, SilenceAndSamplesOutsideTheRangeCarryNoIndex)
{
    // No index is ever played as silence, since silence decodes to none.
    EXPECT_EQ(SoakDecodeFrame(0, 0), -1);
    SoakFrame frame = SoakEncodeFrame(12345);
    EXPECT_EQ(SoakDecodeFrame(20000, frame.right), -1);
    EXPECT_EQ(SoakDecodeFrame(frame.left, -20000), -1);
    EXPECT_EQ(SoakDecodeFrame(-32768, 32767), -1);
}

// Every sample value the signal uses survives the sound server's conversion to floats (a
// division by 32768) and the driver's conversion back to 16 bits.
TEST(SoakFrame, SampleValuesSurviveTheServersFloatsAndTheDriversConversion)
{
    NullDriver driver;
    ASSERT_TRUE(driver.Load());
    std::vector<float> mix;
    for (int v = kSoakSampleLowest; v <= kSoakSampleHighest; v++)
        mix.push_back(float(v) * (1.0f / 32768.0f));
    if (mix.size() % 2)
        mix.push_back(0.0f);
    std::vector<int16_t> out(mix.size());
    kern::IOAudioStreamFormat format = driver.Engine()->getAudioStream(0)->getFormat();
    ASSERT_EQ(format.numChannels, 2u);
    driver.Engine()->clipOutputSamples(mix.data(), out.data(), 0, uint32_t(mix.size() / 2), &format, nullptr);
    for (int v = kSoakSampleLowest; v <= kSoakSampleHighest; v++)
        ASSERT_EQ(out[size_t(v - kSoakSampleLowest)], v);
}

// A recording as a list of pieces: runs of signal frames, silence or raw frames.
struct Piece {
    enum Kind { kSignal, kSilence, kRaw } kind;
    int64_t from = 0; // signal: first index; silence: frames
    int64_t to = 0;   // signal: last index
    SoakFrame raw{0, 0};
};

Piece Signal(int64_t from, int64_t to)
{
    return Piece{Piece::kSignal, from, to};
}

Piece Silence(int64_t frames)
{
    return Piece{Piece::kSilence, frames, 0};
}

Piece Raw(SoakFrame frame)
{
    return Piece{Piece::kRaw, 0, 0, frame};
}

std::vector<int16_t> Render(const std::vector<Piece>& pieces)
{
    std::vector<int16_t> samples;
    auto put = [&samples](SoakFrame f) {
        samples.push_back(f.left);
        samples.push_back(f.right);
    };
    for (const Piece& p : pieces) {
        if (p.kind == Piece::kSignal)
            for (int64_t i = p.from; i <= p.to; i++)
                put(SoakEncodeFrame(uint32_t(i)));
        else if (p.kind == Piece::kSilence)
            for (int64_t i = 0; i < p.from; i++)
                put(SoakFrame{0, 0});
        else
            put(p.raw);
    }
    return samples;
}

// Frame 500 with its left sample one step off: a level change, not a played frame.
SoakFrame Nudged()
{
    SoakFrame f = SoakEncodeFrame(500);
    f.left = int16_t(f.left + 1);
    return f;
}

struct AnalysisCase {
    const char* name;
    std::vector<Piece> pieces;
    // What the report must say.
    int64_t gaps, gapFrames, longestGap, jumps, missing, repeated, stepsBack, altered;
    int64_t missingAtStart, missingAtEnd, leading, trailing;
    bool whole;
};

TEST(SoakAnalysis, CountsWhatARecordingLostAndGained)
{
    ASSERT_EQ(SoakDecodeFrame(Nudged().left, Nudged().right), -1);
    const AnalysisCase cases[] = {
        {"clean", {Signal(0, 999)}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true},
        {"silence around it is no gap", {Silence(50), Signal(0, 999), Silence(70)}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50,
         70, true},
        {"silence inserted", {Signal(0, 499), Silence(100), Signal(500, 999)}, 1, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0,
         false},
        {"two gaps", {Signal(0, 299), Silence(30), Signal(300, 599), Silence(80), Signal(600, 999)}, 2, 110, 80, 0, 0,
         0, 0, 0, 0, 0, 0, 0, false},
        {"jump", {Signal(0, 499), Signal(600, 999)}, 0, 0, 0, 1, 100, 0, 0, 0, 0, 0, 0, 0, false},
        {"silence in place of frames", {Signal(0, 499), Silence(100), Signal(600, 999)}, 1, 100, 100, 1, 100, 0, 0, 0,
         0, 0, 0, 0, false},
        {"repeat", {Signal(0, 499), Signal(400, 999)}, 0, 0, 0, 0, 0, 100, 1, 0, 0, 0, 0, 0, false},
        {"start missing", {Silence(10), Signal(16, 999)}, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 10, 0, false},
        {"end missing", {Signal(0, 989), Silence(5)}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 5, false},
        {"altered frame", {Signal(0, 499), Raw(Nudged()), Signal(501, 999)}, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0,
         false},
        {"index beyond the played", {Signal(0, 999), Signal(2000, 2000)}, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, false},
        {"nothing but silence", {Silence(300)}, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0, 300, 0, false},
    };
    for (const AnalysisCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> samples = Render(c.pieces);
        SoakAnalysis analysis(1000);
        // In uneven slices, as files and reads cut a recording.
        size_t frames = samples.size() / 2, at = 0, slice = 1;
        while (at < frames) {
            size_t n = std::min(slice, frames - at);
            analysis.Add(samples.data() + 2 * at, n);
            at += n;
            slice = slice * 3 + 1;
        }
        SoakReport r = analysis.Finish();
        EXPECT_EQ(r.played, 1000);
        EXPECT_EQ(r.recorded, int64_t(frames));
        EXPECT_EQ(r.gaps, c.gaps);
        EXPECT_EQ(r.gapFrames, c.gapFrames);
        EXPECT_EQ(r.longestGap, c.longestGap);
        EXPECT_EQ(r.jumps, c.jumps);
        EXPECT_EQ(r.missingFrames, c.missing);
        EXPECT_EQ(r.repeatedFrames, c.repeated);
        EXPECT_EQ(r.stepsBack, c.stepsBack);
        EXPECT_EQ(r.altered, c.altered);
        EXPECT_EQ(r.MissingAtStart(), c.missingAtStart);
        EXPECT_EQ(r.MissingAtEnd(), c.missingAtEnd);
        EXPECT_EQ(r.leadingSilence, c.leading);
        EXPECT_EQ(r.trailingSilence, c.trailing);
        EXPECT_EQ(r.Whole(), c.whole);
    }
}

// Where each gap and jump lies in the signal, in the signal's order whatever the order found,
// and how many of them fall in its first 10 s (a skip at the start is the one a listener notices).
TEST(SoakAnalysis, SaysWhereTheGapsAndJumpsAre)
{
    constexpr int64_t s = 44100;
    std::vector<int16_t> samples = Render({Signal(0, s - 1), Signal(s + 441, 5 * s - 1), Silence(882),
                                           Signal(5 * s, 11 * s - 1), Signal(11 * s + 4410, 12 * s - 1)});
    SoakAnalysis analysis(12 * s);
    analysis.Add(samples.data(), samples.size() / 2);
    SoakReport r = analysis.Finish();
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_FALSE(r.events[0].gap);
    EXPECT_EQ(r.events[0].at, s + 441);
    EXPECT_EQ(r.events[0].frames, 441);
    EXPECT_TRUE(r.events[1].gap);
    EXPECT_EQ(r.events[1].at, 5 * s);
    EXPECT_EQ(r.events[1].frames, 882);
    EXPECT_FALSE(r.events[2].gap);
    EXPECT_EQ(r.events[2].at, 11 * s + 4410);
    EXPECT_EQ(r.events[2].frames, 4410);
    EXPECT_EQ(r.eventsInFirst10s, 2);
}

// A live microphone in both channels alike is taken out again: the recording is then checked as
// without it (its gap and its jump still seen), and the windows holding it are counted.
TEST(SoakMicrophone, IsTakenOutAndItsWindowsCounted)
{
    const int64_t kPlayed = 88200;
    // The microphone alone for a while, the signal with a gap and a jump, then the microphone
    // falls silent for the last 0.3 s.
    std::vector<int16_t> samples = Render({Silence(8820), Signal(0, 29999), Silence(441), Signal(31000, kPlayed - 1)});
    const size_t frames = samples.size() / 2;
    const size_t micEnd = (frames / 4410 - 3) * 4410;
    for (size_t f = 0; f < micEnd; f++) {
        const int m = int(std::lround(600 * std::sin(2 * M_PI * 440.0 * double(f) / 44100.0)));
        samples[2 * f] = int16_t(samples[2 * f] + m);
        samples[2 * f + 1] = int16_t(samples[2 * f + 1] + m);
    }
    const SoakMicReport mic = SoakRemoveMicrophone(samples, kPlayed);
    EXPECT_EQ(mic.unplaced, 0);
    EXPECT_EQ(mic.windows, int64_t(frames / 4410));
    EXPECT_EQ(mic.micWindows, int64_t(micEnd / 4410));
    SoakAnalysis analysis(kPlayed);
    analysis.Add(samples.data(), frames);
    const SoakReport r = analysis.Finish();
    EXPECT_EQ(r.leadingSilence, 8820);
    EXPECT_EQ(r.gaps, 1);
    EXPECT_EQ(r.gapFrames, 441);
    EXPECT_EQ(r.jumps, 1);
    EXPECT_EQ(r.missingFrames, 1000);
    EXPECT_EQ(r.altered, 0);
    EXPECT_EQ(r.MissingAtStart(), 0);
    EXPECT_EQ(r.MissingAtEnd(), 0);
}

// What the server's own capture of the monitor missed at the start is allowed, and no more.
TEST(SoakAnalysis, AllowsAtTheStartWhatTheServersCaptureMissed)
{
    std::vector<int16_t> samples = Render({Silence(10), Signal(16, 999)});
    SoakAnalysis analysis(1000);
    analysis.Add(samples.data(), samples.size() / 2);
    SoakReport r = analysis.Finish();
    EXPECT_FALSE(r.Whole(0));
    EXPECT_FALSE(r.Whole(15));
    EXPECT_TRUE(r.Whole(16));
    EXPECT_TRUE(r.Whole(882));
}

PcmAudio SignalAudio(uint32_t frames)
{
    PcmAudio audio;
    audio.rate = 44100;
    audio.channels = 2;
    for (uint32_t i = 0; i < frames; i++) {
        SoakFrame f = SoakEncodeFrame(i);
        audio.samples.push_back(f.left);
        audio.samples.push_back(f.right);
    }
    return audio;
}

std::vector<int16_t> ReadAll(SoakInput& input)
{
    std::vector<int16_t> all, block(2 * 1000);
    while (size_t n = input.Read(block.data(), 1000))
        all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * n));
    return all;
}

TEST(SoakInput, ReadsTheRecordersWaveFileAsWritten)
{
    PcmAudio audio = SignalAudio(4410);
    std::string path = ScratchPath("soak.wav");
    ASSERT_TRUE(WritePcmWav(path, audio));
    SoakInput input;
    ASSERT_TRUE(input.Open(path)) << input.Error();
    EXPECT_EQ(ReadAll(input), std::vector<int16_t>(audio.samples.begin(), audio.samples.end()));
}

// A file whose writer never came back to its header: the data runs to the end of the file.
TEST(SoakInput, ReadsAnUnfinishedWaveFileToItsEnd)
{
    PcmAudio audio = SignalAudio(1000);
    std::string data(reinterpret_cast<const char*>(audio.samples.data()), audio.samples.size() * 2);
    std::string format = Le16(1) + Le16(2) + Le32(44100) + Le32(176400) + Le16(4) + Le16(16);
    for (uint32_t size : {0u, 0xFFFFFFFFu}) {
        std::string path = ScratchPath("unfinished.wav");
        // An odd byte after the data stands for a frame cut short.
        std::string chunks = ChunkLe("fmt ", format) + ChunkLe("LIST", "abc") + std::string(1, '\0');
        WriteWholeFile(path, "RIFF" + Le32(0) + "WAVE" + chunks + "data" + Le32(size) + data + "x");
        SoakInput input;
        ASSERT_TRUE(input.Open(path)) << input.Error();
        EXPECT_EQ(ReadAll(input), std::vector<int16_t>(audio.samples.begin(), audio.samples.end())) << size;
    }
}

TEST(SoakInput, RefusesFilesInAnotherFormatSayingWhy)
{
    struct Case {
        std::string image;
        const char* says;
    };
    auto format = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
        return ChunkLe("fmt ", Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * channels * bits / 8) +
                                   Le16(uint16_t(channels * bits / 8)) + Le16(bits));
    };
    auto wave = [](const std::string& chunks) { return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks; };
    const Case cases[] = {
        {wave(format(1, 1, 44100, 16) + ChunkLe("data", std::string(8, '\1'))), "1 channels"},
        {wave(format(1, 2, 48000, 16) + ChunkLe("data", std::string(8, '\1'))), "48000 Hz"},
        {wave(format(3, 2, 44100, 32) + ChunkLe("data", std::string(8, '\1'))), "format 3"},
        {wave(ChunkLe("data", std::string(8, '\1'))), "data before the format"},
        {wave(format(1, 2, 44100, 16)), "no data chunk"},
        {"RIFX" + std::string(40, '\0'), "not a WAV file"},
    };
    for (const Case& c : cases) {
        std::string path = ScratchPath("other.wav");
        WriteWholeFile(path, c.image);
        SoakInput input;
        EXPECT_FALSE(input.Open(path)) << c.says;
        EXPECT_NE(input.Error().find(c.says), std::string::npos) << input.Error();
    }
    SoakInput missing;
    EXPECT_FALSE(missing.Open(ScratchPath("none.wav")));
    EXPECT_NE(missing.Error().find("none.wav"), std::string::npos);
}

// The server's own capture, taken as floats: every value the signal uses comes back exactly.
TEST(SoakInput, ReadsTheServersFloatCaptureBackToTheSamplesPlayed)
{
    std::vector<float> floats;
    std::vector<int16_t> expected;
    for (int v = kSoakSampleLowest; v <= kSoakSampleHighest; v++) {
        floats.push_back(float(v) / 32768.0f);
        expected.push_back(int16_t(v));
    }
    std::string path = ScratchPath("capture.f32");
    // A partial frame at the end is left out.
    WriteWholeFile(path, std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * 4) + "abcd");
    SoakInput input;
    ASSERT_TRUE(input.Open(path)) << input.Error();
    EXPECT_EQ(ReadAll(input), expected);
}

} // namespace
