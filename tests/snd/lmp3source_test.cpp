#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "kitbase/snd/lmp3header.h"
#include "kitbase/snd/lmp3readfile.h"
#include "kitbase/snd/lmp3shareddata.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lwavefile.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/mp3frames.h"
#include "support/mp3testdata.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

std::string Path(const std::string& name) { return ScratchPath("mp3-" + name); }

std::string Write(const std::string& name, const std::string& bytes)
{
    std::string path = Path(name);
    WriteWholeFile(path, bytes);
    return path;
}

LMP3Source* Mp3(const LSoundSource& source) { return dynamic_cast<LMP3Source*>(source.get()); }

const Mp3FrameFields kMpeg1; // 128 kb/s, 44,100 Hz, joint stereo: 417 bytes a frame

// Two seconds of a stereo tone, the input of every lame fixture.
std::string InputWav()
{
    std::string path = Path("input.wav");
    if (!PathExists(path)) {
        EXPECT_TRUE(WritePcmWav(path, StereoSine(440, 2)));
    }
    return path;
}

// The lame program's encoding of the input with the options.
std::string Lame(const std::string& name, std::vector<std::string> options)
{
    std::string out = Path(name);
    std::vector<std::string> args = {"lame", "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(InputWav());
    args.push_back(out);
    ChildResult r = RunProgram(args);
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    return out;
}

bool AllZero(const std::vector<sample_t>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    for (size_t i = from; i < s.size() && i < to; i++)
        if (s[i] != 0)
            return false;
    return true;
}

} // namespace

// ---- The file and its tags

TEST(Mp3ReadFile, TagsAtTheStartAndTheEndAreLeftOutOfTheAudio)
{
    const std::string frames = Mp3SilentFrames(kMpeg1, 20);
    struct Case {
        const char* name;
        std::string bytes;
        mp3fileposition_t start;
        mp3fileposition_t endFromFileEnd;
    } cases[] = {
        {"no tags", frames, 0, 0},
        {"two ID3v2 tags in a row", Id3v2Tag(300) + Id3v2Tag(5000) + frames, 310 + 5010, 0},
        {"an ID3v2 tag longer than the file", Id3v2Tag(100000).substr(0, 10) + frames, 0, 0},
        {"ID3v1 at the end", frames + Id3v1Tag(), 0, 128},
        {"the same bytes without TAG", frames + Id3v1Tag(false), 0, 0},
        {"both", Id3v2Tag(64) + frames + Id3v1Tag(), 74, 128},
        {"shorter than an ID3v1 tag", "TAG" + std::string(60, 'x'), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("tags.mp3", c.bytes);
        LMP3ReadFile file(path.c_str());
        EXPECT_EQ(file.uFileSize, c.bytes.size());
        EXPECT_EQ(file.AudioStart, c.start);
        EXPECT_EQ(file.AudioEnd, c.bytes.size() - c.endFromFileEnd);
        EXPECT_EQ(file.Tell(), 0u);
    }
    // An invalid tag ends the skipping: the header search then passes over it as junk.
    std::string bad = Id3v2Tag(300);
    bad[5] = (char)0xFF;
    LMP3ReadFile file(Write("bad.mp3", Id3v2Tag(20) + bad + frames).c_str());
    EXPECT_EQ(file.AudioStart, 30u);
}

TEST(Mp3ReadFile, TakesADescriptorOverAtItsPosition)
{
    std::string before = "RIFF....WAVEfmt data";
    std::string path = Write("taken.wav", before + Id3v2Tag(40) + Mp3SilentFrames(kMpeg1, 3) + Id3v1Tag());
    LReadFile opened(path.c_str(), LFILESHARING_NONE);
    ASSERT_TRUE(opened.Seek64(before.size()));
    LMP3ReadFile file(opened);
    EXPECT_FALSE(opened.IsOpen());
    EXPECT_EQ(file.Tell(), before.size());
    EXPECT_EQ(file.AudioStart, 50u);
    EXPECT_EQ(file.AudioEnd, file.uFileSize - 128);
    LMP3Header h;
    ASSERT_TRUE(h.ReadHeader(file));
    EXPECT_EQ(h.iBytesSkipped, 50);
}

// ---- The header search

TEST(Mp3Header, SearchPassesOverJunkUpToItsLimit)
{
    const std::string frame = Mp3SilentFrame(kMpeg1);
    struct Case {
        const char* name;
        std::string before;
        bool found;
        int skipped;
    } cases[] = {
        {"65,534 junk bytes", std::string(65534, '\0'), true, 65534},
        {"65,535 junk bytes", std::string(65535, '\0'), false, 0},
        {"tags do not count as junk", std::string(60000, 'j') + Id3v2Tag(9000) + std::string(5000, 'j'), true,
         60000 + 9010 + 5000},
        {"a broken tag is junk", "ID3\x04\xFF" + std::string(30, '\0'), true, 35},
        // A header inside the six bytes after a false "ID3" is still found.
        {"a header right after a false ID3", "ID3\x04\xFF\xFF", true, 6},
        {"sampling index 3", Mp3Header(Mp3FrameFields{3, 9, 3, 1}), true, 4},
        // The search goes on one byte after a rejected header, so a header that begins inside
        // it is found.
        {"a header inside a rejected one", Mp3Header(Mp3FrameFields{3, 9, 3, 1}).substr(0, 3), true, 3},
        {"free format", Mp3Header(Mp3FrameFields{3, 0, 0, 1}), true, 4},
        {"forbidden bit rate", Mp3Header(Mp3FrameFields{3, 15, 0, 1}), true, 4},
        {"layer II", std::string("\xFF\xFD\x90\x40", 4), true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("search.mp3", c.before + frame + frame);
        LMP3ReadFile file(path.c_str());
        LMP3Header h;
        EXPECT_EQ(h.ReadHeader(file), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(h.iBytesSkipped, c.skipped);
        EXPECT_EQ(file.Tell(), c.before.size() + 4);
        EXPECT_EQ(h.GetBitRate(), 128000);
        EXPECT_EQ(h.GetSampleRate(), 44100);
        // The junk is read through the buffer, not a byte a call.
        EXPECT_LT(file.GetSystemReads(), 12u);
    }
}

TEST(Mp3Header, FieldsOfEveryVersion)
{
    struct Case {
        Mp3FrameFields fields;
        int version, bitrate, rate, length, sideInfo, samples, channels;
    } cases[] = {
        {{3, 9, 0, 1}, 0, 128000, 44100, 417, 32, 1152, 2},
        {{3, 9, 0, 1, true}, 0, 128000, 44100, 418, 32, 1152, 2},
        {{3, 14, 1, 3}, 0, 320000, 48000, 960, 17, 1152, 1},
        {{3, 1, 2, 0}, 0, 32000, 32000, 144, 32, 1152, 2},
        {{2, 8, 0, 3}, 1, 64000, 22050, 208, 9, 576, 1},
        {{2, 14, 2, 2}, 1, 160000, 16000, 720, 17, 576, 2},
        {{0, 1, 2, 3}, 2, 8000, 8000, 72, 9, 576, 1},
        {{0, 14, 1, 1}, 2, 160000, 12000, 960, 17, 576, 2},
        // The reserved version code is accepted by the search (the source refuses it).
        {{1, 9, 0, 1}, 3, 80000, 5512, 1044, 17, 576, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version * 100 + c.fields.bitrateIndex);
        std::string path = Write("fields.mp3", Mp3SilentFrame(c.fields));
        LMP3ReadFile file(path.c_str());
        LMP3Header h;
        ASSERT_TRUE(h.ReadHeader(file));
        EXPECT_EQ(h.GetVersion(), c.version);
        EXPECT_EQ(h.GetBitRate(), c.bitrate);
        EXPECT_EQ(h.GetSampleRate(), c.rate);
        EXPECT_EQ(h.GetFrameLength(), c.length);
        EXPECT_EQ(h.GetSideInfoLength(), c.sideInfo);
        EXPECT_EQ(h.GetFrameSamples(), c.samples);
        EXPECT_EQ(h.GetChannels(), c.channels);
        EXPECT_EQ(h.mode, c.fields.mode);
        EXPECT_EQ(h.padding_bit, c.fields.padding ? 1 : 0);
    }
}

TEST(Mp3Header, CrcWordIsSkippedUnchecked)
{
    Mp3FrameFields crc = kMpeg1;
    crc.crc = true;
    std::string path = Write("crc.mp3", Mp3SilentFrames(crc, 2));
    LMP3ReadFile file(path.c_str());
    LMP3Header h;
    ASSERT_TRUE(h.ReadHeader(file));
    EXPECT_EQ(h.protection_bit, 0);
    EXPECT_TRUE(h.HasCRC());
    EXPECT_EQ(file.Tell(), 6u);
    LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
    EXPECT_EQ(source.GetErrorCode(), 0);
    EXPECT_EQ(Mp3(source)->nFrames, 2);
}

// ---- Opening

TEST(Mp3Source, FilesThatCannotBeReadGiveErrorCodes)
{
    std::string folder = MakeScratchFolder("mp3-folder");
    Mp3FrameFields reserved = kMpeg1;
    reserved.versionBits = 1;
    Mp3FrameFields freeFormat = kMpeg1;
    freeFormat.bitrateIndex = 0;
    std::string freeFrame = Mp3Header(freeFormat) + std::string(413, '\0');
    std::string freeFrames;
    for (int i = 0; i < 200; i++)
        freeFrames += freeFrame;
    struct Case {
        const char* name;
        std::string path;
        int code;
    } cases[] = {
        {"a path that does not exist", Path("no-such.mp3"), 4},
        {"no path", "", 4},
        {"a text file", Write("text.mp3", "Esto no es un archivo de sonido.\n"), 3},
        {"an empty file", Write("empty.mp3", ""), 3},
        {"a folder", folder, 3},
        {"free format", Write("free.mp3", freeFrames), 3},
        {"the reserved version", Write("reserved.mp3", Mp3SilentFrames(reserved, 10)), 3},
        {"junk of 65,535 bytes before the frames", Write("junk.mp3", std::string(65535, '\0') + Mp3SilentFrames(kMpeg1, 10)),
         3},
        {"a single frame", Write("single.mp3", Mp3SilentFrame(kMpeg1)), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LSoundSource source = LMP3File::OpenSource(c.path.empty() ? nullptr : c.path.c_str(), false);
        ASSERT_NE(Mp3(source), nullptr);
        EXPECT_EQ(source.GetErrorCode(), c.code);
        // Reading, seeking and asking for positions stay harmless: silence, and nothing moves.
        std::vector<sample_t> s(8192 * 2, 1);
        source.Read(s.data(), 8192);
        EXPECT_TRUE(AllZero(s, 0, 8192 * source.GetChannels()));
        source.Seek(5000);
        source.Seek(-5000);
        EXPECT_EQ(source.GetPositionSample(), 0);
        EXPECT_EQ(source.GetEndSample(), 0);
    }
    // 65,534 junk bytes are passed over.
    LSoundSource found =
        LMP3File::OpenSource(Write("junk.mp3", std::string(65534, '\0') + Mp3SilentFrames(kMpeg1, 10)).c_str(), false);
    EXPECT_EQ(found.GetErrorCode(), 0);
    EXPECT_EQ(Mp3(found)->ReadFile.AudioStart, 65534u);
    EXPECT_EQ(Mp3(found)->nFrames, 10);
}

// A Xing count with a LAME tag's delay and padding sets the end; trimming hides both.
TEST(Mp3Analysis, XingCountAndLameDelayAndPaddingSetTheEnd)
{
    const int n = 40;
    Mp3XingTag tag;
    tag.frames = n;
    std::string xing = Mp3XingFrame(kMpeg1, tag);
    std::string path = Write("xing.mp3", xing + Mp3SilentFrames(kMpeg1, n));
    for (bool trim : {true, false}) {
        SCOPED_TRACE(trim);
        LSoundSource source(new LMP3Source(path.c_str(), false, trim));
        LMP3Source* mp3 = Mp3(source);
        EXPECT_EQ(source.GetErrorCode(), 0);
        EXPECT_TRUE(mp3->bVBR);
        EXPECT_TRUE(mp3->bExactFrameCount);
        EXPECT_EQ(mp3->nFrames, n);
        EXPECT_EQ(mp3->iLeadingEmptyFrames, 0);
        EXPECT_EQ(mp3->sEncoderDelay, 576);
        EXPECT_EQ(mp3->sEncoderPadding, 1000);
        EXPECT_EQ(mp3->ReadFile.AudioStart, xing.size());
        EXPECT_EQ(source.GetEndSample(), trim ? n * 1152 - 1576 : n * 1152);
        EXPECT_EQ(source.GetPositionSample(), 0);
        EXPECT_EQ(mp3->GetPositionSampleInternal(), 529 + (trim ? 576 : 0));
        EXPECT_STREQ(mp3->LameInfo.szVersion, "LAME3.100");
        // The whole stream reads, and ends where it said.
        std::vector<sample_t> all = ReadSourceFrames(source, source.GetEndSample() + 100, 8192);
        EXPECT_EQ(source.GetEndSample(), trim ? n * 1152 - 1576 : n * 1152);
        EXPECT_TRUE(AllZero(all));
    }
}

TEST(Mp3Analysis, XingCountOutsideThePlausibleRangeIsIgnored)
{
    const int n = 600; // 250,617 bytes: plausible from 191 frames (360 kb/s) to 9,570 (8 kb/s)
    for (uint32_t count : {(uint32_t)n, 9600u, 180u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        Mp3XingTag tag;
        tag.frames = count;
        std::string xing = Mp3XingFrame(kMpeg1, tag);
        std::string path = Write("implausible.mp3", xing + Mp3SilentFrames(kMpeg1, n));
        TraceCapture trace;
        LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
        LMP3Source* mp3 = Mp3(source);
        bool plausible = count == (uint32_t)n;
        EXPECT_EQ(trace.Contains("XING header appears to be invalid."), !plausible);
        EXPECT_EQ(mp3->bExactFrameCount, plausible);
        EXPECT_EQ(mp3->bVBR, plausible);
        // Measured like a stream without a tag: from the file's size at a constant rate.
        EXPECT_EQ(mp3->nFrames, n);
        EXPECT_EQ(mp3->ReadFile.AudioStart, xing.size());
        // Without a count the LAME tag is not read.
        EXPECT_EQ(mp3->sEncoderDelay, plausible ? 576 : 0);
    }
}

TEST(Mp3Analysis, XingFrameThatCarriesAudioStaysVariable)
{
    Mp3XingTag tag;
    tag.frames = 30;
    std::string xing = Mp3XingFrame(kMpeg1, tag);
    xing[4 + 7] = 0x12; // side information that is not all zero
    std::string path = Write("xingaudio.mp3", xing + Mp3SilentFrames(kMpeg1, 30));
    TraceCapture trace;
    LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
    EXPECT_TRUE(Mp3(source)->bVBR);
    EXPECT_EQ(Mp3(source)->nFrames, 30);
    EXPECT_TRUE(trace.Contains("Assumption invalid: that a XING header frame does not have audio."));
}

// The tags are read inside the first frame: a frame too short to hold the LAME tag has none,
// whatever the next frame's bytes say.
TEST(Mp3Analysis, TagsAreReadInsideTheFirstFrameOnly)
{
    Mp3FrameFields small = {0, 1, 2, 3}; // MPEG-2.5, 8 kb/s, 8,000 Hz, mono: 72-byte frames
    Mp3FrameFields large = small;
    large.bitrateIndex = 8; // 64 kb/s: 576-byte frames
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits);
        Mp3XingTag tag;
        tag.frames = 10;
        std::string xing = Mp3XingFrame(fits ? large : small, tag);
        std::string bytes = xing + Mp3SilentFrames(large, 10);
        if (!fits) {
            // The LAME tag's bytes run on into the next frame's (silent) body.
            bytes = xing.substr(0, 72) + Mp3SilentFrames(large, 10);
            std::string lame = xing.substr(13 + 119, 37);
            bytes.replace(13 + 119, lame.size(), lame);
        }
        std::string path = Write("short.mp3", bytes);
        LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
        LMP3Source* mp3 = Mp3(source);
        EXPECT_EQ(source.GetErrorCode(), 0);
        EXPECT_EQ(mp3->nFrames, 10);
        EXPECT_EQ(mp3->sEncoderDelay, fits ? 576 : 0);
        EXPECT_EQ(mp3->sEncoderPadding, fits ? 1000 : 0);
        EXPECT_EQ(source.GetSampleRate(), 8000);
        EXPECT_EQ(source.GetChannels(), 1);
    }
    // A frame too short for the Xing fields: no count, and the frames are counted instead.
    Mp3FrameFields tiny = {2, 1, 1, 3}; // MPEG-2, 8 kb/s, 24,000 Hz, mono: 24-byte frames
    Mp3XingTag tag;
    tag.frames = 99;
    tag.lame = false;
    std::string path = Write("tiny.mp3", Mp3XingFrame(tiny, tag).substr(0, 24) + Mp3SilentFrames(tiny, 60));
    LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
    EXPECT_FALSE(Mp3(source)->bExactFrameCount);
    EXPECT_EQ(Mp3(source)->nFrames, 60);
}

TEST(Mp3Analysis, BitRateChangesAfterTheFirstFourScannedHeadersMakeItVariable)
{
    struct Case {
        const char* name;
        std::vector<int> changed; // scanned headers (0 = the frame after the first) at 160 kb/s
        bool vbr;
    } cases[] = {
        {"constant", {}, false},
        {"the first four differ among themselves", {0, 2}, false},
        {"the fifth differs", {4}, true},
        {"the fiftieth differs", {49}, true},
        {"the fifty-first differs", {50}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = Mp3SilentFrame(kMpeg1);
        for (int i = 0; i < 80; i++) {
            Mp3FrameFields s = kMpeg1;
            for (int k : c.changed)
                if (k == i)
                    s.bitrateIndex = 10;
            bytes += Mp3SilentFrame(s);
        }
        LSoundSource source = LMP3File::OpenSource(Write("rates.mp3", bytes).c_str(), false);
        EXPECT_EQ(Mp3(source)->bVBR, c.vbr);
        EXPECT_FALSE(Mp3(source)->bExactFrameCount);
        EXPECT_NEAR(Mp3(source)->nFrames, 81, c.vbr ? 2 : 1);
    }
}

TEST(Mp3Analysis, WhereTheAudioStarts)
{
    std::string junk(37, 'x');
    // A first frame with audio starts the audio at its header.
    LSoundSource source = LMP3File::OpenSource(Write("audio.mp3", junk + Mp3SilentFrames(kMpeg1, 30)).c_str(), false);
    EXPECT_EQ(Mp3(source)->ReadFile.AudioStart, junk.size());
    EXPECT_EQ(Mp3(source)->nFrames, 30);
    // A first frame whose side information is all zero is passed over.
    std::string empty = Mp3FrameWithBody(kMpeg1, "");
    source = LMP3File::OpenSource(Write("empty.mp3", junk + empty + Mp3SilentFrames(kMpeg1, 30)).c_str(), false);
    EXPECT_EQ(Mp3(source)->ReadFile.AudioStart, junk.size() + empty.size());
    EXPECT_EQ(Mp3(source)->nFrames, 30);
    // So is a CRC-protected one (its end is where the header says).
    Mp3FrameFields crc = kMpeg1;
    crc.crc = true;
    empty = Mp3FrameWithBody(crc, "");
    source = LMP3File::OpenSource(Write("emptycrc.mp3", empty + Mp3SilentFrames(crc, 30)).c_str(), false);
    EXPECT_EQ(Mp3(source)->ReadFile.AudioStart, empty.size());
    EXPECT_EQ(Mp3(source)->nFrames, 30);
}

TEST(Mp3Analysis, VbriCountIsExact)
{
    std::string vbri = Mp3VbriFrame(kMpeg1, 25);
    std::string path = Write("vbri.mp3", vbri + Mp3SilentFrames(kMpeg1, 25));
    TraceCapture trace;
    LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
    LMP3Source* mp3 = Mp3(source);
    EXPECT_TRUE(mp3->bVBR);
    EXPECT_TRUE(mp3->bExactFrameCount);
    EXPECT_EQ(mp3->nFrames, 25);
    EXPECT_EQ(mp3->ReadFile.AudioStart, vbri.size());
    EXPECT_EQ(source.GetEndSample(), 25 * 1152);
    EXPECT_FALSE(trace.Contains("Looking for a LAME tag"));
}

TEST(Mp3Analysis, LameQualityOutOfRangeTakesTheDefault)
{
    struct Case {
        uint8_t quality;
        int vbrQuality, q;
    } cases[] = {{0, 3, 3}, {101, 3, 3}, {255, 3, 3}, {57, 4, 3}, {100, 0, 0}, {1, 9, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        Mp3XingTag tag;
        tag.frames = 20;
        tag.quality = c.quality;
        std::string path = Write("quality.mp3", Mp3XingFrame(kMpeg1, tag) + Mp3SilentFrames(kMpeg1, 20));
        LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
        EXPECT_EQ(Mp3(source)->LameInfo.uVBRQuality, c.vbrQuality);
        EXPECT_EQ(Mp3(source)->LameInfo.uQuality, c.q);
        EXPECT_EQ(Mp3(source)->sEncoderDelay, 576);
    }
}

// An Info tag (a constant-rate stream's) gives the LAME tag and the count: the bytes after the
// frames it counts are not audio.
TEST(Mp3Analysis, InfoTagGivesDelayAndPadding)
{
    Mp3XingTag tag;
    tag.id = "Info";
    tag.frames = 50;
    tag.delay = 1105;
    tag.padding = 300;
    tag.bitrate = 128;
    std::string info = Mp3XingFrame(kMpeg1, tag);
    LSoundSource source =
        LMP3File::OpenSource(Write("info.mp3", info + Mp3SilentFrames(kMpeg1, 50) + std::string(2000, '\x33')).c_str(), false);
    LMP3Source* mp3 = Mp3(source);
    EXPECT_FALSE(mp3->bVBR);
    EXPECT_TRUE(mp3->bExactFrameCount);
    EXPECT_EQ(mp3->nFrames, 50);
    EXPECT_EQ(mp3->ReadFile.AudioStart, info.size());
    EXPECT_EQ(source.GetEndSample(), 50 * 1152 - 1105 - 300);
}

// ---- Reading and positions

TEST(Mp3Source, ReadsSilenceBeforeTheStartAndAfterTheEnd)
{
    std::string cbr = Lame("cbr.mp3", {"-b", "128"});
    std::string vbr = Lame("vbr.mp3", {"-V", "4"});
    for (const std::string& path : {cbr, vbr}) {
        SCOPED_TRACE(path);
        LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
        ASSERT_EQ(source.GetErrorCode(), 0);
        const int ch = source.GetChannels();
        const sampleposition_t end = source.GetEndSample();
        std::vector<sample_t> s;

        source.Seek(-12288);
        EXPECT_EQ(source.GetPositionSample(), -12288);
        s = ReadSourceFrames(source, 8192, 8192);
        EXPECT_EQ(source.GetPositionSample(), -4096);
        EXPECT_TRUE(AllZero(s));
        s = ReadSourceFrames(source, 8192, 8192);
        EXPECT_EQ(source.GetPositionSample(), 4096);
        EXPECT_TRUE(AllZero(s, 0, 4096 * ch));

        source.Seek(end - 4096);
        EXPECT_EQ(source.GetPositionSample(), end - 4096);
        s = ReadSourceFrames(source, 8192, 8192);
        EXPECT_EQ(source.GetPositionSample(), end + 4096);
        EXPECT_EQ(source.GetEndSample(), end);
        EXPECT_TRUE(AllZero(s, 4096 * ch));
        s = ReadSourceFrames(source, 8192, 8192);
        EXPECT_EQ(source.GetPositionSample(), end + 12288);
        EXPECT_TRUE(AllZero(s));
        EXPECT_EQ(source.GetEndSample(), end);
    }
}

TEST(Mp3Source, SeekingBackToTheStartEqualsAFreshSource)
{
    std::string path = Lame("seek.mp3", {"-V", "2"});
    LSoundSource first = LMP3File::OpenSource(path.c_str(), false);
    LSoundSource second = LMP3File::OpenSource(path.c_str(), false);
    std::vector<sample_t> fresh = ReadSourceFrames(first, 30000, 7000);
    EXPECT_EQ(ReadSourceFrames(second, 30000, 1234), fresh);
    first.Seek(0);
    EXPECT_EQ(first.GetPositionSample(), 0);
    EXPECT_EQ(ReadSourceFrames(first, 30000, 8192), fresh);
    // From before the start, across position 0.
    first.Seek(-3000);
    std::vector<sample_t> across = ReadSourceFrames(first, 33000, 5000);
    EXPECT_TRUE(AllZero(across, 0, 3000 * 2));
    EXPECT_EQ(std::vector<sample_t>(across.begin() + 3000 * 2, across.end()), fresh);
}

// Positions count from the first sample the encoder was given: 529 and the encoder delay after
// the first decoded sample. Wherever a seek lands and reads go on, the frames read and the file
// agree, so the whole stream reads without losing its end.
TEST(Mp3Source, PositionsFollowSeeksAndReadsAcrossFrames)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int frameSamples;
    } cases[] = {
        {"MPEG-1", {"-b", "128"}, 1152},
        // Frames large enough for lame's LAME tag.
        {"MPEG-2", {"-b", "64", "--resample", "22.05", "-m", "m"}, 576},
        {"MPEG-2.5", {"-b", "32", "--resample", "8"}, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Lame("positions.mp3", c.options);
        LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
        LMP3Source* mp3 = Mp3(source);
        ASSERT_EQ(source.GetErrorCode(), 0);
        EXPECT_EQ(mp3->sFrameSize, c.frameSamples);
        EXPECT_EQ(mp3->sEncoderDelay, 576);
        EXPECT_EQ(mp3->GetPositionSampleInternal(), 529 + 576);
        const sampleposition_t end = source.GetEndSample();
        const sampleposition_t starts[] = {-100000, -2000, -1106, -1105, -1, 0, 1, 3000, end / 2, end - 1, end, end + 9};
        for (sampleposition_t at : starts) {
            SCOPED_TRACE(at);
            source.Seek(at);
            EXPECT_EQ(source.GetPositionSample(), at);
            ReadSourceFrames(source, 777, 777);
            EXPECT_EQ(source.GetPositionSample(), at + 777);
            // On to the end: every frame named is the frame read.
            if (at < end) {
                ReadSourceFrames(source, end - at - 777 + 5000, 8192);
                EXPECT_EQ(source.GetEndSample(), end);
            }
        }
        LSoundSource untrimmed(new LMP3Source(path.c_str(), false, false));
        EXPECT_EQ(untrimmed.GetEndSample(), end + 576 + mp3->sEncoderPadding);
        EXPECT_EQ(Mp3(untrimmed)->GetPositionSampleInternal(), 529);
    }
}

// A file cut short or damaged anywhere opens (or fails with its code) and reads without fault;
// a stream that ends before its count says ends where its frames end.
TEST(Mp3Source, CutOrDamagedFilesReadWithoutFault)
{
    const std::string whole = ReadWholeFile(Lame("cut.mp3", {"-V", "4"}));
    LSoundSource full = LMP3File::OpenSource(Write("whole.mp3", whole).c_str(), false);
    const sampleposition_t fullEnd = full.GetEndSample();
    std::vector<std::string> files;
    for (size_t cut : {(size_t)3, (size_t)40, (size_t)200, (size_t)500, whole.size() / 2, whole.size() - 50})
        files.push_back(whole.substr(0, cut));
    std::mt19937 random(1234);
    for (int i = 0; i < 6; i++) {
        std::string damaged = whole;
        for (int k = 0; k < 40; k++)
            damaged[random() % damaged.size()] = (char)random();
        files.push_back(damaged);
    }
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(i);
        for (bool preCache : {false, true}) {
            LSoundSource source = LMP3File::OpenSource(Write("broken.mp3", files[i]).c_str(), preCache);
            if (source.Error()) {
                EXPECT_EQ(source.GetErrorCode(), 3);
                continue;
            }
            // Also when nothing is left to read (a stream of no whole frame).
            EXPECT_EQ(source.GetPositionSample(), 0);
            const sampleposition_t length = source.GetEndSample() + 3000;
            ReadSourceFrames(source, length, 8192);
            EXPECT_EQ(source.GetPositionSample(), length);
            if (i < 6) {
                EXPECT_LT(source.GetEndSample(), fullEnd);
            }
            // Read again from the start: the stream keeps the end it found.
            const sampleposition_t end = source.GetEndSample();
            source.Seek(0);
            ReadSourceFrames(source, end + 3000, 8192);
            EXPECT_EQ(source.GetEndSample(), end);
            source.Seek(end / 2);
            EXPECT_EQ(source.GetPositionSample(), end / 2);
        }
    }
}

// ---- Beside mpg123

TEST(Mp3Peers, RateChannelsAndFramesAgreeWithMpg123)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool tagged; // the LAME tag gives delay and padding
    } cases[] = {
        {"CBR 128", {"-b", "128"}, true},
        {"CBR 320 at 48 kHz", {"-b", "320", "--resample", "48"}, true},
        {"CBR 64 mono at 22.05 kHz", {"-b", "64", "--resample", "22.05", "-m", "m"}, true},
        {"CBR 8 at 8 kHz", {"-b", "8", "--resample", "8"}, true},
        {"VBR with Xing and LAME tag", {"-V", "2"}, true},
        {"VBR at 16 kHz", {"-V", "6", "--resample", "16"}, true},
        {"CBR without tag", {"-t", "-b", "96"}, false},
        {"VBR without tag", {"-t", "-V", "4"}, false},
        {"ID3v2", {"-b", "128", "--id3v2-only", "--tt", "Grabación", "--ta", "Kelvaro"}, true},
        {"ID3v1", {"-V", "3", "--id3v1-only", "--tt", "Grabacion"}, true},
        {"ID3v1 and ID3v2", {"-b", "112", "--add-id3v2", "--tt", "Grabacion", "--pad-id3v2-size", "3000"}, true},
        {"CRC", {"-p", "-b", "160"}, true},
        {"CRC, VBR", {"-p", "-V", "5"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Lame("peer.mp3", c.options);
        Mpg123View peer = Mpg123(path);
        ASSERT_GT(peer.frames, 0);
        for (bool preCache : {true, false}) {
            SCOPED_TRACE(preCache);
            LSoundSource source = LMP3File::OpenSource(path.c_str(), preCache);
            LMP3Source* mp3 = Mp3(source);
            ASSERT_EQ(source.GetErrorCode(), 0);
            EXPECT_EQ(source.GetSampleRate(), peer.rate);
            EXPECT_EQ(source.GetChannels(), peer.channels);
            // A stream without a count is only estimated until it is scanned.
            if (!preCache && mp3->bVBR && !mp3->bExactFrameCount)
                continue;
            EXPECT_EQ(mp3->nFrames - mp3->iLeadingEmptyFrames, peer.frames);
            if (c.tagged)
                EXPECT_EQ(source.GetEndSample(), peer.samples);
            else
                EXPECT_EQ(source.GetEndSample(), peer.frames * mp3->sFrameSize);
        }
    }
}

// Opening reads the opening headers and the tags, not the whole file.
TEST(Mp3Peers, OpeningReadsLittleOfALargeFile)
{
    std::string vbr = ReadWholeFile(Lame("large.mp3", {"-t", "-V", "4"}));
    std::string big;
    while (big.size() < 4000000)
        big += vbr;
    std::string path = Write("large.mp3", big);
    LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
    ASSERT_EQ(source.GetErrorCode(), 0);
    EXPECT_TRUE(Mp3(source)->bVBR);
    EXPECT_LT(Mp3(source)->ReadFile.GetSystemReads(), 12u);
}

// ---- In a WAV file

TEST(Mp3Source, WaveFileOfMp3DataOpensAsMp3Source)
{
    std::string mp3 = Lame("inwave.mp3", {"-V", "4"});
    Mpg123View peer = Mpg123(mp3);
    std::string path = Write("mp3data.wav", Mp3InWave(ReadWholeFile(mp3), 44100, 2));
    LSoundSource source = LWaveFile::OpenSource(path.c_str());
    LMP3Source* mp3Source = Mp3(source);
    ASSERT_NE(mp3Source, nullptr);
    EXPECT_EQ(source.GetErrorCode(), 0);
    EXPECT_EQ(source.GetSampleRate(), peer.rate);
    EXPECT_EQ(source.GetChannels(), peer.channels);
    EXPECT_EQ(mp3Source->nFrames, peer.frames);
    EXPECT_EQ(source.GetEndSample(), peer.samples);
    EXPECT_TRUE(mp3Source->bExactFrameCount);
    EXPECT_GT(mp3Source->ReadFile.AudioStart, 58u);

    // ffmpeg's copy of the stream into a WAV file leaves the Xing frame out: the WAV reader's
    // pre-cache counts the frames.
    path = Path("ffmpeg.wav");
    ChildResult r = RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-i", mp3, "-c:a", "copy", path});
    ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
    source = LWaveFile::OpenSource(path.c_str());
    mp3Source = Mp3(source);
    ASSERT_NE(mp3Source, nullptr);
    EXPECT_EQ(source.GetErrorCode(), 0);
    EXPECT_EQ(source.GetSampleRate(), peer.rate);
    EXPECT_EQ(source.GetChannels(), peer.channels);
    EXPECT_TRUE(mp3Source->bVBR);
    EXPECT_EQ(mp3Source->nFrames, peer.frames);
    EXPECT_EQ(source.GetEndSample(), peer.frames * 1152);

    // Data that is no MP3 stream.
    path = Write("notmp3.wav", Mp3InWave(std::string(5000, 'x'), 44100, 2));
    source = LWaveFile::OpenSource(path.c_str());
    ASSERT_NE(Mp3(source), nullptr);
    EXPECT_EQ(source.GetErrorCode(), 3);
}

// A variable-rate stream at the lowest rate: its Xing count lies at the 8 kb/s bound, which an
// integer division of the file size must not pull below the count.
TEST(Mp3Analysis, XingCountOfAnEightKilobitStreamIsKept)
{
    const Mp3FrameFields tagFrame = {2, 8, 0, 1}; // MPEG-2, 64 kb/s, 22,050 Hz: 208 bytes
    Mp3FrameFields audio = tagFrame;
    audio.bitrateIndex = 1; // 8 kb/s: 26 bytes, 27 when padded
    const int n = 156;
    Mp3XingTag tag;
    tag.frames = n;
    tag.lame = false;
    std::string bytes = Mp3XingFrame(tagFrame, tag);
    for (int i = 0; i < n; i++) {
        audio.padding = i % 8 == 0;
        bytes += Mp3SilentFrame(audio);
    }
    LSoundSource source = LMP3File::OpenSource(Write("eightkbps.mp3", bytes).c_str(), false);
    EXPECT_TRUE(Mp3(source)->bExactFrameCount);
    EXPECT_EQ(Mp3(source)->nFrames, n);
    std::vector<sample_t> all = ReadSourceFrames(source, source.GetEndSample(), 8192);
    EXPECT_EQ(source.GetEndSample(), n * 576);
}

// A tag frame's bit rate need not be the stream's: when its count is ignored, a constant-rate
// stream is measured by its audio frames.
TEST(Mp3Analysis, ConstantStreamBehindATagFrameIsMeasuredByItsAudioFrames)
{
    const Mp3FrameFields tagFrame = {2, 8, 0, 1};
    Mp3FrameFields audio = tagFrame;
    audio.bitrateIndex = 4; // 32 kb/s: 104 bytes
    Mp3XingTag tag;
    tag.frames = 5000000; // more than any rate allows
    tag.lame = false;
    const int n = 300;
    std::string path = Write("tagrate.mp3", Mp3XingFrame(tagFrame, tag) + Mp3SilentFrames(audio, n));
    LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
    EXPECT_FALSE(Mp3(source)->bExactFrameCount);
    EXPECT_FALSE(Mp3(source)->bVBR);
    EXPECT_NEAR(Mp3(source)->nFrames, n, 1);
    ReadSourceFrames(source, source.GetEndSample() + 1000, 8192);
    EXPECT_NEAR(Mp3(source)->nFrames, n, 1);
}

// ---- Side information bits

// Reads of any widths up to 16 (and wider, as two) give the stream's bits in order, most
// significant first, and zeros once the 32 bytes are passed.
TEST(Mp3SideInformation, BitsReadInAnyWidthsAreTheBytesBitsThenZeros)
{
    std::mt19937 random(15);
    for (int round = 0; round < 50; round++) {
        LMP3SIBitStream bits;
        for (uint8_t& b : bits.Bytes)
            b = (uint8_t)random();
        const auto bitAt = [&](unsigned at) { return at < 256 ? (bits.Bytes[at >> 3] >> (7 - (at & 7))) & 1u : 0u; };
        unsigned at = 0;
        while (at < 300) {
            const int width = round == 0 ? 24 : 1 + (int)(random() % 16);
            uint32_t expected = 0;
            for (int i = 0; i < width; i++)
                expected = (expected << 1) | bitAt(at + (unsigned)i);
            ASSERT_EQ(bits.Read(width), expected) << "at " << at << ", " << width << " bits";
            at += (unsigned)width;
            ASSERT_EQ(bits.uBitPosition, at);
        }
    }
}

// ---- The length alone

// The length read without decoding is the opened source's, exactly, for every kind of stream:
// tagged or not, constant or variable, the rates and modes lame makes, tags around the audio, a
// stream shorter than the frames the opening walks, one cut out of a longer stream (its first
// frames need reservoir from before the file), cut and damaged files, and files that are no MP3.
TEST(Mp3Length, ReadWithoutDecodingIsTheOpenedSourcesLength)
{
    std::vector<std::pair<std::string, std::string>> files; // name, bytes
    const std::vector<std::pair<const char*, std::vector<std::string>>> encodings = {
        {"CBR 128", {"-b", "128"}},
        {"CBR 64 mono at 22.05 kHz", {"-b", "64", "--resample", "22.05", "-m", "m"}},
        {"CBR 8 at 8 kHz", {"-b", "8", "--resample", "8"}},
        {"VBR with Xing and LAME tag", {"-V", "2"}},
        {"CBR without tag", {"-t", "-b", "96"}},
        {"VBR without tag", {"-t", "-V", "4"}},
        {"ID3v1 and ID3v2", {"-b", "112", "--add-id3v2", "--tt", "Grabacion", "--pad-id3v2-size", "3000"}},
        {"CRC, VBR", {"-p", "-V", "5"}},
    };
    for (const auto& e : encodings)
        files.emplace_back(e.first, ReadWholeFile(Lame("length.mp3", e.second)));
    const std::string untagged = ReadWholeFile(Lame("length.mp3", {"-t", "-V", "4"}));
    const std::vector<size_t> starts = Mp3FrameStarts(untagged);
    ASSERT_GT(starts.size(), 40u);
    files.emplace_back("12 frames", untagged.substr(0, starts[12]));
    files.emplace_back("cut out of a longer stream", untagged.substr(starts[10]));
    files.emplace_back("a frame cut short at frame 8",
                       untagged.substr(0, starts[8] + 100) + untagged.substr(starts[9]));
    const std::string tagged = files[3].second;
    for (size_t cut : {(size_t)40, (size_t)500, tagged.size() / 2, tagged.size() - 50})
        files.emplace_back("cut at " + std::to_string(cut), tagged.substr(0, cut));
    std::mt19937 random(82);
    for (int i = 0; i < 6; i++) {
        std::string damaged = i % 2 ? tagged : untagged;
        for (int k = 0; k < 40; k++)
            damaged[random() % damaged.size()] = (char)random();
        files.emplace_back("damaged " + std::to_string(i), damaged);
    }
    files.emplace_back("noise", std::string(5000, '\x5a'));
    files.emplace_back("empty", "");

    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = Write("length-case.mp3", bytes);
        LSoundSource opened = LMP3File::OpenSource(path.c_str(), false);
        sampleposition_t end = -1;
        samplerate_t rate = -1;
        LMP3File::ReadLength(path.c_str(), end, rate);
        EXPECT_EQ(end, opened.GetEndSample());
        EXPECT_EQ(rate, opened.GetSampleRate());
    }
    sampleposition_t end = -1;
    samplerate_t rate = -1;
    LMP3File::ReadLength(Path("no-such-file.mp3").c_str(), end, rate);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(rate, LMP3File::OpenSource(Path("no-such-file.mp3").c_str(), false).GetSampleRate());
}

// Reading the length makes no audio (the inverse transforms leave no overlap behind, as they do
// when the source opens for playing) and traces the file once, not its analysis step by step.
TEST(Mp3Length, ReadingTheLengthDecodesNothingAndTracesOneLine)
{
    const std::string path = Lame("quiet.mp3", {"-V", "4"});
    LSoundSource playing = LMP3File::OpenSource(path.c_str(), false);
    LMP3Source shape(path.c_str(), false, true, false);
    EXPECT_EQ(shape.GetEndSample(), playing.GetEndSample());
    EXPECT_EQ(shape.nFrames, Mp3(playing)->nFrames);
    const auto silent = [](const LMP3Source& s) {
        for (const auto& channel : s.Overlap)
            for (const auto& band : channel)
                for (float v : band)
                    if (v != 0)
                        return false;
        return true;
    };
    EXPECT_FALSE(silent(*Mp3(playing)));
    EXPECT_TRUE(silent(shape));
    std::vector<sample_t> read(4096, 1);
    shape.Read(read.data(), 2048);
    EXPECT_TRUE(AllZero(read, 0, 4096));

    TraceCapture trace;
    sampleposition_t end = 0;
    samplerate_t rate = 0;
    LMP3File::ReadLength(path.c_str(), end, rate);
    EXPECT_EQ(end, playing.GetEndSample());
    const std::vector<std::string> lines = trace.Lines();
    ASSERT_EQ(lines.size(), 1u) << trace.Text();
    EXPECT_THAT(lines[0], testing::EndsWith("  LMP3File::ReadLength " + path));
}
