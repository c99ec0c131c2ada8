#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lwavefile.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/mp3frames.h"
#include "support/mp3testdata.h"
#include "support/scratchfiles.h"

// Where an MP3 stream's audio begins and ends, whatever surrounds its frames: tags at the end of
// the file, the chunks of a WAV file after its data, tags written by other encoders, counts that
// cannot be true, streams without a count.

namespace {

std::string Path(const std::string& name) { return ScratchPath("mp3ends-" + name); }

std::string Write(const std::string& name, const std::string& bytes)
{
    const std::string path = Path(name);
    WriteWholeFile(path, bytes);
    return path;
}

LMP3Source* Mp3(const LSoundSource& source) { return dynamic_cast<LMP3Source*>(source.get()); }

// Six seconds of the moving tone; loudFirst makes a variable rate's opening frames larger than
// the rest (an estimate from them falls short).
std::string ToneWav(bool loudFirst = false)
{
    const std::string path = Path(loudFirst ? "loud.wav" : "tone.wav");
    if (!PathExists(path)) {
        EXPECT_TRUE(WritePcmWav(path, MovingTone(44100, 2, 6.0, loudFirst)));
    }
    return path;
}

std::string Lame(const std::string& name, const std::vector<std::string>& options, bool loudFirst = false)
{
    const std::string path = Path(name);
    if (!PathExists(path))
        LameEncode(ToneWav(loudFirst), path, options);
    return path;
}

// Bytes that hold MP3 frames: a sync word in a tag is where a reader that decodes past the stream
// finds "audio".
std::string BinaryWithFrames(size_t size, const std::string& frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < size) {
        for (int i = 0; i < 3000 && bytes.size() < size; i++)
            bytes += (char)random();
        bytes += frames.substr(0, std::min(frames.size(), size - bytes.size()));
    }
    return bytes;
}

// An APEv2 tag with a header, one binary item (flags bit 1) and a text item, and its footer.
std::string ApeTag(const std::string& key, const std::string& value)
{
    std::string items = Le32((uint32_t)value.size()) + Le32(2) + key + std::string(1, '\0') + value;
    items += Le32(6) + Le32(0) + "Title" + std::string(1, '\0') + "Prueba";
    const uint32_t size = (uint32_t)items.size() + 32;
    auto part = [&](bool header) {
        return std::string("APETAGEX") + Le32(2000) + Le32(size) + Le32(2) +
               Le32(0x80000000u | (header ? 0x20000000u : 0)) + std::string(8, '\0');
    };
    return part(true) + items + part(false);
}

// A Lyrics3 version 2 tag: its fields, the six-digit size and "LYRICS200".
std::string Lyrics3Tag()
{
    std::string body = "LYRICSBEGIN" + std::string("IND00003") + "110" + "LYR00021" + "[00:01]la la \xFF\xFB\x90\x64 la";
    char size[8];
    snprintf(size, sizeof size, "%06zu", body.size());
    return body + size + "LYRICS200";
}

// Our samples beside mpg123's 16-bit ones, ours starting at the peer's frame `offset`: the
// signal to difference ratio in dB; a sample of ours past the peer's end counts as difference.
double SnrDb(const std::vector<sample_t>& ours, const PcmAudio& peer, size_t offset)
{
    double signal = 0, noise = 0;
    const size_t skip = offset * (size_t)peer.channels;
    for (size_t i = 0; i < ours.size(); i++) {
        const double a = ours[i] / 16.0;
        const double b = i + skip < peer.samples.size() ? peer.samples[i + skip] : 0;
        signal += b * b;
        noise += (a - b) * (a - b);
    }
    return noise > 0 ? 10 * std::log10(signal / noise) : 200;
}

// The whole stream as read from a fresh source.
std::vector<sample_t> ReadAll(LSoundSource& source)
{
    source.Seek(0);
    return ReadSourceFrames(source, source.GetEndSample(), 8192);
}

} // namespace

// One lame-made stream with each ending: the frame count and the length are mpg123's for the
// stream alone, the audio is mpg123's from offset 0 (so nothing of the tags is decoded, and the
// encoder's delay and padding are trimmed), the browser's list shows the stream's length, and
// the frame cache is sized from the bytes.
TEST(Mp3StreamEnds, EveryEndingGivesTheStreamAloneAsMpg123ReadsIt)
{
    const std::string cbr = Lame("cbr.mp3", {"-b", "128"});
    const std::string vbr = Lame("vbr.mp3", {"-V", "4"});
    const std::string vbrNoTag = Lame("vbrnotag.mp3", {"-V", "4", "-t"});
    const std::string ffmpegCbr = Path("ffmpeg-cbr.mp3");
    const std::string ffmpegVbr = Path("ffmpeg-vbr.mp3");
    for (const auto& [out, quality] : {std::pair{ffmpegCbr, std::vector<std::string>{"-b:a", "128k"}},
                                       std::pair{ffmpegVbr, std::vector<std::string>{"-q:a", "4"}}}) {
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", ToneWav(), "-c:a", "libmp3lame"};
        args.insert(args.end(), quality.begin(), quality.end());
        args.push_back(out);
        ChildResult r = RunProgram(args);
        ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
    }
    const std::string cbrBytes = ReadWholeFile(cbr);
    const std::string vbrBytes = ReadWholeFile(vbr);
    const std::string frames = vbrBytes.substr(vbrBytes.size() / 2, 5000);

    struct Row {
        const char* name;
        std::string file;      // what is opened
        std::string stream;    // the stream alone, as mpg123 reads it
        bool wav = false;
        // No LAME tag: mpg123 keeps the decoder's delay, which our positions take off.
        bool untagged = false;
    };
    const Mp3FrameFields mpeg1;
    const std::vector<Row> rows = {
        {"CBR, APEv2 with a binary item", Write("ape.mp3", cbrBytes + ApeTag("Cover Art (Front)", BinaryWithFrames(100000, frames, 1))), cbr},
        {"CBR, APEv2 and ID3v1", Write("apeid3.mp3", cbrBytes + ApeTag("Notes", BinaryWithFrames(20000, frames, 2)) + Id3v1Tag()), cbr},
        {"CBR, Lyrics3 and ID3v1", Write("lyrics.mp3", cbrBytes + Lyrics3Tag() + Id3v1Tag()), cbr},
        {"VBR, large APE picture", Write("apevbr.mp3", vbrBytes + ApeTag("Cover Art (Front)", "\xFF\xD8\xFF\xE0" + BinaryWithFrames(259000, frames, 3))), vbr},
        {"WAV, LIST after the data", Write("list.wav", Mp3InWave(vbrBytes, 44100, 2, ChunkLe("LIST", "INFOISFT" + Le32(14) + "Lavf60.16.100" + std::string(1, '\0')))), vbr, true},
        {"WAV, id3 chunk holding frames", Write("id3.wav", Mp3InWave(vbrBytes, 44100, 2, ChunkLe("id3 ", "ID3\x03" + std::string(6, '\0') + BinaryWithFrames(300000, frames, 4)))), vbr, true},
        {"ffmpeg, constant rate", ffmpegCbr, ffmpegCbr},
        {"ffmpeg, variable rate", ffmpegVbr, ffmpegVbr},
        {"VBRI count of 0xFFFFFFFF", Write("vbri.mp3", Mp3VbriFrame(mpeg1, 0xFFFFFFFFu) + ReadWholeFile(vbrNoTag)), vbrNoTag, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Mpg123View peer = Mpg123(row.stream);
        ASSERT_GT(peer.frames, 0);
        // The length the browser lists, and the source the player reads (pre-cached: the frame
        // count is exact).
        sampleposition_t listed = -1;
        samplerate_t rate = 0;
        LSoundSource source;
        if (row.wav) {
            source = LWaveFile::OpenSource(row.file.c_str());
            listed = source.GetEndSample();
        } else {
            LMP3File::ReadLength(row.file.c_str(), listed, rate);
            source = LMP3File::OpenSource(row.file.c_str(), true);
            sampleposition_t original = -1;
            LMP3File::ReadLength(row.stream.c_str(), original, rate);
            EXPECT_EQ(listed, original);
        }
        LMP3Source* mp3 = Mp3(source);
        ASSERT_NE(mp3, nullptr);
        ASSERT_EQ(source.GetErrorCode(), 0);
        EXPECT_EQ(mp3->nFrames - mp3->iLeadingEmptyFrames, peer.frames);
        EXPECT_EQ(source.GetEndSample(), row.untagged ? peer.frames * mp3->sFrameSize : peer.samples);
        // The frame cache: a few thousand frames' worth, never the count's.
        EXPECT_LT(mp3->FrameCache.arFramePositions.Size * sizeof(LMP3FramePosition), 40u << 20);
        const std::vector<sample_t> ours = ReadAll(source);
        EXPECT_GT(SnrDb(ours, peer.decoded, row.untagged ? LMP3_DECODER_DELAY : 0), 60);
        const std::vector<sample_t> past = ReadSourceFrames(source, 20000, 8192);
        EXPECT_EQ(past, std::vector<sample_t>(past.size(), 0));
    }
}

// A variable-rate stream without a count, opened as the player opens it: its estimate from the
// loud opening frames falls short, and a seek to 99 % of the real length walks on to it.
TEST(Mp3StreamEnds, SeekPastAnEstimatedEndWalksOnToTheTarget)
{
    const std::string path = Lame("loudnotag.mp3", {"-V", "4", "-t"}, true);
    LSoundSource whole = LMP3File::OpenSource(path.c_str(), true);
    const sampleposition_t end = whole.GetEndSample();
    LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
    ASSERT_EQ(source.GetErrorCode(), 0);
    ASSERT_LT(source.GetEndSample(), end * 99 / 100) << "the estimate should fall short for this test";
    const sampleposition_t target = end * 99 / 100;
    source.Seek(target);
    EXPECT_EQ(source.GetPositionSample(), target);
    EXPECT_GT(source.GetEndSample(), target);
    whole.Seek(target);
    EXPECT_EQ(ReadSourceFrames(source, 1500, 1500), ReadSourceFrames(whole, 1500, 1500));
}

// A free-format stream is refused (no header of it is accepted) instead of opening on a sync word
// inside its audio; a first header with no header after it is no header.
TEST(Mp3StreamEnds, FreeFormatIsRefusedAndAFirstHeaderNeedsAFollower)
{
    const std::string free = Lame("free.mp3", {"--freeformat", "-b", "400"});
    LSoundSource source = LMP3File::OpenSource(free.c_str(), false);
    EXPECT_EQ(source.GetErrorCode(), 3);
    sampleposition_t listed = -1;
    samplerate_t rate = 0;
    LMP3File::ReadLength(free.c_str(), listed, rate);
    EXPECT_EQ(listed, 0);

    // A lone sync word before the stream, whose frame length does not lead to a header.
    const Mp3FrameFields mpeg1;
    const std::string stream = Mp3SilentFrames(mpeg1, 20);
    const std::string junk = std::string(100, '\x11') + Mp3Header(mpeg1) + std::string(300, '\x22');
    LSoundSource found = LMP3File::OpenSource(Write("junksync.mp3", junk + stream).c_str(), true);
    ASSERT_EQ(found.GetErrorCode(), 0);
    EXPECT_EQ(Mp3(found)->ReadFile.AudioStart, junk.size());
    EXPECT_EQ(Mp3(found)->nFrames, 20);
}
