#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kitbase/snd/lfapdata.h"
#include "kitbase/snd/lgsmfile.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lrawfiledatasoundsource.h"
#include "kitbase/snd/lwavefile.h"
#include "kitbase/snd/lwaveheader.h"
#include "kitbase/snd/lwavereader.h"
#include "support/scratchfiles.h"
#include "support/audiofiles.h"
#include "support/damagedfiles.h"
#include "support/tracecapture.h"

namespace {

// Full-range noise: every bit a format keeps is exercised.
std::vector<sample_t> Noise(int frames, int channels, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<sample_t> d(-0x7FFF0, 0x7FFF0);
    std::vector<sample_t> s((size_t)frames * channels);
    for (sample_t& v : s)
        v = d(rng);
    return s;
}

// What a file of stored type F holds for the samples: written out, read back in.
template <class F>
std::vector<sample_t> Stored(const std::vector<sample_t>& s)
{
    std::vector<F> stored(s.size());
    ConvertSamplesOut<F>(stored.data(), s.data(), (samplecount_t)s.size());
    std::vector<sample_t> back(s.size());
    ConvertSamplesIn<F>(back.data(), stored.data(), (samplecount_t)s.size());
    return back;
}

struct WriterCase {
    uint16_t tag, bits;
    int channels, rate;
    std::function<std::vector<sample_t>(const std::vector<sample_t>&)> stored;
    std::function<bool(LSoundSourceBase*)> isReader;
    bool growsReadably; // PCM and float files carry marker sizes while open
};

template <class R>
std::function<bool(LSoundSourceBase*)> Is()
{
    return [](LSoundSourceBase* b) { return dynamic_cast<R*>(b) != nullptr; };
}

std::vector<WriterCase> WriterCases()
{
    return {
        {1, 8, 2, 22050, Stored<LSFU8>, Is<LSRCPCMFile<LSFU8>>(), true},
        {1, 16, 2, 44100, Stored<LSF16>, Is<LSRCPCMFile<LSF16>>(), true},
        {1, 24, 1, 48000, Stored<LSFLE24>, Is<LSRCPCMFile<LSFLE24>>(), true},
        {1, 32, 3, 96000, Stored<LSF32>, Is<LSRCPCMFile<LSF32>>(), true},
        {3, 32, 2, 44100, Stored<LSFF32>, Is<LSRCPCMFile<LSFF32>>(), true},
        {6, 8, 1, 8000, Stored<LSFALAW>, Is<LRawFileDataSoundSource<LSFALAW>>(), false},
        {7, 8, 2, 8000, Stored<LSFULAW>, Is<LRawFileDataSoundSource<LSFULAW>>(), false},
    };
}

LWaveFileFormat Format(uint16_t tag, int channels, int rate, uint16_t bits)
{
    LWaveFileFormat f;
    f.wFormatTag = tag;
    f.nChannels = (uint16_t)channels;
    f.nSamplesPerSec = (uint32_t)rate;
    f.wBitsPerSample = bits;
    return f;
}

void Write(LSoundSink& sink, const std::vector<sample_t>& s, int channels, int from, int to)
{
    for (int i = from; i < to; i += 3000)
        sink.Write(s.data() + (size_t)i * channels, std::min(3000, to - i));
}

std::vector<sample_t> Slice(const std::vector<sample_t>& s, int channels, int from, int to)
{
    return std::vector<sample_t>(s.begin() + (ptrdiff_t)from * channels, s.begin() + (ptrdiff_t)to * channels);
}

std::string Path(const std::string& name) { return ScratchPath("reader-" + name); }

TEST(WaveReader, EveryWriterFileReadsBackSampleExact)
{
    for (const WriterCase& c : WriterCases()) {
        SCOPED_TRACE("tag " + std::to_string(c.tag) + " bits " + std::to_string(c.bits));
        std::string path = Path("writer.wav");
        const int frames = 20000;
        std::vector<sample_t> s = Noise(frames, c.channels, c.tag * 100 + c.bits);
        {
            LSoundSink sink = LWaveFile::OpenSink(path.c_str(), Format(c.tag, c.channels, c.rate, c.bits));
            ASSERT_FALSE(sink.Error());
            Write(sink, s, c.channels, 0, frames);
        }
        std::vector<sample_t> expected = c.stored(s);
        LSoundSource src = LWaveFile::OpenSource(path.c_str());
        ASSERT_FALSE(src.Error()) << (int)src.GetErrorCode();
        EXPECT_TRUE(c.isReader(src.get()));
        EXPECT_EQ(src.GetSampleRate(), c.rate);
        EXPECT_EQ(src.GetChannels(), c.channels);
        EXPECT_EQ(src.GetEndSample(), frames);
        EXPECT_FALSE(src.IsStreaming());
        EXPECT_EQ(ReadSourceFrames(src, frames, 4099), expected);

        // Past the end: silence, and the position moves on all the same.
        std::vector<sample_t> tail = ReadSourceFrames(src, 100);
        EXPECT_EQ(tail, std::vector<sample_t>(tail.size(), 0));
        EXPECT_EQ(src.GetPositionSample(), frames + 100);

        // From before the start: silence, then the first frames.
        src.Seek(-10);
        std::vector<sample_t> head = ReadSourceFrames(src, 30);
        std::vector<sample_t> want(10 * (size_t)c.channels, 0);
        std::vector<sample_t> first = Slice(expected, c.channels, 0, 20);
        want.insert(want.end(), first.begin(), first.end());
        EXPECT_EQ(head, want);
        EXPECT_EQ(src.GetPositionSample(), 20);

        src.Seek(12345);
        EXPECT_EQ(ReadSourceFrames(src, 1000), Slice(expected, c.channels, 12345, 13345));
    }
}

// A recording is read while it is written: writer and reader open on the same file. A reader
// that reads past what has been written gets silence for those frames and then, once the writer
// has added more, the frames at its position.
TEST(WaveReader, RecordingInProgressReadsAsItGrows)
{
    for (const WriterCase& c : WriterCases()) {
        if (!c.growsReadably)
            continue;
        SCOPED_TRACE("tag " + std::to_string(c.tag) + " bits " + std::to_string(c.bits));
        std::string path = Path("growing.wav");
        std::vector<sample_t> s = Noise(20000, c.channels, 7 + c.bits);
        std::vector<sample_t> expected = c.stored(s);
        LSoundSink sink = LWaveFile::OpenSink(path.c_str(), Format(c.tag, c.channels, c.rate, c.bits));
        Write(sink, s, c.channels, 0, 3000);

        LSoundSource src = LWaveFile::OpenSource(path.c_str());
        ASSERT_FALSE(src.Error());
        EXPECT_TRUE(c.isReader(src.get()));
        EXPECT_TRUE(src.IsStreaming());
        EXPECT_EQ(src.GetEndSample(), 3000);
        EXPECT_EQ(ReadSourceFrames(src, 3000), Slice(expected, c.channels, 0, 3000));

        // Caught up: 500 frames not written yet are silence.
        std::vector<sample_t> ahead = ReadSourceFrames(src, 500);
        EXPECT_EQ(ahead, std::vector<sample_t>(ahead.size(), 0));
        EXPECT_EQ(src.GetPositionSample(), 3500);

        Write(sink, s, c.channels, 3000, 12000);
        EXPECT_TRUE(src.IsStreaming());
        EXPECT_EQ(src.GetEndSample(), 12000);
        EXPECT_EQ(ReadSourceFrames(src, 8500), Slice(expected, c.channels, 3500, 12000));

        Write(sink, s, c.channels, 12000, 20000);
        EXPECT_EQ(ReadSourceFrames(src, 8000), Slice(expected, c.channels, 12000, 20000));
        src.Seek(0);
        EXPECT_EQ(ReadSourceFrames(src, 20000, 8192), expected);

        // Far beyond anything a file holds (frame 2^62 of 4-byte frames is byte 2^64).
        src.Seek((sampleposition_t)1 << 62);
        std::vector<sample_t> far = ReadSourceFrames(src, 10);
        EXPECT_EQ(far, std::vector<sample_t>(far.size(), 0));

        sink.Close();
        EXPECT_EQ(src.GetEndSample(), 20000);
        EXPECT_FALSE(src.IsStreaming());
        std::vector<sample_t> after = ReadSourceFrames(src, 10);
        EXPECT_EQ(after, std::vector<sample_t>(after.size(), 0));
    }
}

// A partial frame at the end of a growing file is not delivered; the whole frame is, once there.
TEST(WaveReader, HalfWrittenFrameIsReadOnceComplete)
{
    std::string path = Path("half.wav");
    std::string header = "RIFF" + Le32(0xFFFFFFFF) + "WAVE" +
                         ChunkLe("fmt ", Le16(1) + Le16(2) + Le32(8000) + Le32(32000) + Le16(4) + Le16(16) + Le16(0)) +
                         "data" + Le32(0xFFFFFFD9);
    WriteWholeFile(path, header + Le16(16) + Le16(32) + Le16(48));
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    ASSERT_FALSE(src.Error());
    EXPECT_EQ(src.GetEndSample(), 1);
    sample_t got[4] = {9, 9, 9, 9};
    src.Read(got, 2);
    EXPECT_EQ(std::vector<sample_t>(got, got + 4), (std::vector<sample_t>{256, 512, 0, 0}));
    FILE* f = fopen(path.c_str(), "ab");
    fwrite("\x40\x00", 1, 2, f);
    fclose(f);
    EXPECT_EQ(src.GetEndSample(), 2);
    src.Seek(1);
    src.Read(got, 1);
    EXPECT_EQ(got[0], 768);
    EXPECT_EQ(got[1], 1024);
}

std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& extra = Le16(0))
{
    uint16_t align = (uint16_t)(channels * ((bits + 7) / 8));
    return ChunkLe("fmt ", Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits) + extra);
}

std::string Wave(const std::string& chunks) { return "RIFF" + Le32((uint32_t)(chunks.size() + 4)) + "WAVE" + chunks; }

std::string Extensible(const char* subFormat, uint16_t bits)
{
    std::string guid = std::string(subFormat, 4) + std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    return Le16(22) + Le16(bits) + Le32(3) + guid;
}

// Hand-made headers, good and bad: each opens with the reader or the error code it should, and
// reading whatever opened stays inside the file.
TEST(WaveReader, HeaderTable)
{
    const std::string pcm = Fmt(1, 1, 8000, 16);
    const std::string samples = Le16(16) + Le16(32) + Le16(48) + Le16(64);
    struct Case {
        const char* name;
        std::string bytes;
        int code;
        sampleposition_t end = 0;
    } cases[] = {
        {"empty", "", 3},
        {"ten bytes", std::string("RIFF\x04\x00\x00\x00WA", 10), 3},
        {"plain", Wave(pcm + ChunkLe("data", samples)), 0, 4},
        {"leading chunk", ChunkLe("JUNK", "abcdefgh") + Wave(pcm + ChunkLe("data", samples)), 0, 4},
        {"leading chunk of 4 bytes", "JUNK" + Le32(4) + "abcd" + Wave(pcm + ChunkLe("data", samples)), 3},
        {"leading chunk past the file", "JUNK" + Le32(4000) + "abcd", 3},
        {"no fmt", Wave(ChunkLe("data", samples)), 3},
        {"chunk before fmt", Wave(ChunkLe("LIST", std::string("xyz\0", 4), 3) + pcm + ChunkLe("data", samples)), 0, 4},
        {"chunk of negative size", Wave(ChunkLe("LIST", "", 0x80000000u) + pcm + ChunkLe("data", samples)), 3},
        {"fmt of 14 bytes", Wave(ChunkLe("fmt ", std::string(14, '\1')) + ChunkLe("data", samples)), 3},
        {"fmt of 9000 bytes", Wave(ChunkLe("fmt ", std::string(9000, '\1')) + ChunkLe("data", samples)), 3},
        {"fmt cut short", Wave(ChunkLe("fmt ", Le16(1) + Le16(1), 16)), 3},
        {"fmt of 16 bytes", Wave(ChunkLe("fmt ", pcm.substr(8, 16)) + ChunkLe("data", samples)), 0, 4},
        // An odd chunk is followed by a pad byte; writers that leave it out are read too.
        {"fmt of 17 bytes and its pad byte",
         Wave(Fmt(1, 1, 8000, 16, std::string(1, '\0')) + std::string(1, '\0') + ChunkLe("data", samples)), 0, 4},
        {"fmt of 17 bytes without a pad byte", Wave(Fmt(1, 1, 8000, 16, std::string(1, '\0')) + ChunkLe("data", samples)),
         0, 4},
        {"fmt of 19 bytes and its pad byte, then a chunk",
         Wave(Fmt(1, 1, 8000, 16, Le16(1) + "x") + std::string(1, '\0') + ChunkLe("LIST", "abcd") +
              ChunkLe("data", samples)),
         0, 4},
        {"no data", Wave(pcm + ChunkLe("LIST", "abcd")), 3},
        {"data header cut short", Wave(pcm + "da"), 3},
        {"chunk past the file before data", Wave(pcm + ChunkLe("LIST", "ab", 0x7000)), 3},
        {"data past the file", Wave(pcm + ChunkLe("data", samples, 4000)), 0, 2000},
        {"zero channels", Wave(Fmt(1, 0, 8000, 16) + ChunkLe("data", samples)), 3},
        {"256 channels", Wave(Fmt(1, 256, 8000, 16) + ChunkLe("data", samples)), 3},
        {"rate 0", Wave(Fmt(1, 1, 0, 16) + ChunkLe("data", samples)), 3},
        {"rate 200000", Wave(Fmt(1, 1, 200000, 16) + ChunkLe("data", samples)), 3},
        {"rate 196000", Wave(Fmt(1, 1, 196000, 16) + ChunkLe("data", samples)), 0, 4},
        {"12-bit PCM", Wave(Fmt(1, 1, 8000, 12) + ChunkLe("data", samples)), 0, 4},
        {"float of 24 bits", Wave(Fmt(3, 1, 8000, 24) + ChunkLe("data", samples)), 5},
        {"float of 64 bits", Wave(Fmt(3, 1, 8000, 64) + ChunkLe("data", samples + samples)), 0, 2},
        {"IMA ADPCM", Wave(Fmt(17, 1, 8000, 4) + ChunkLe("data", samples)), 7},
        {"tag 34", Wave(Fmt(34, 1, 8000, 4) + ChunkLe("data", samples)), 7},
        {"tag 69", Wave(Fmt(69, 1, 8000, 4) + ChunkLe("data", samples)), 7},
        // MP3 data goes to the MP3 source, which finds no frame in these bytes.
        {"MP3 tag without MP3 data", Wave(Fmt(85, 2, 44100, 0) + ChunkLe("data", samples)), 3},
        {"unknown tag", Wave(Fmt(2, 1, 8000, 4) + ChunkLe("data", samples)), 5},
        {"extensible PCM", Wave(Fmt(0xFFFE, 1, 8000, 16, Extensible("\x01\x00\x00\x00", 16)) + ChunkLe("data", samples)), 0, 4},
        {"extensible float", Wave(Fmt(0xFFFE, 1, 8000, 32, Extensible("\x03\x00\x00\x00", 32)) + ChunkLe("data", samples)), 5},
        {"extensible cut short", Wave(Fmt(0xFFFE, 1, 8000, 16, Le16(22) + Le16(16))), 3},
        {"A-law, odd data", Wave(Fmt(6, 2, 8000, 8) + ChunkLe("data", "abcde", 5) + std::string(1, '\0')), 0, 2},
        {"GSM", Wave(Fmt(49, 1, 8000, 0, Le16(2) + Le16(320)) + ChunkLe("data", std::string(130, '\0'))), 0, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path("table.wav");
        WriteWholeFile(path, c.bytes);
        LSoundSource src = LWaveFile::OpenSource(path.c_str());
        EXPECT_EQ(src.GetErrorCode(), c.code);
        if (c.code != 0) {
            if (!dynamic_cast<LMP3Source*>(src.get())) {
                EXPECT_EQ(src.GetSampleRate(), 11025);
                EXPECT_EQ(src.GetChannels(), 1);
            }
            continue;
        }
        EXPECT_EQ(src.GetEndSample(), c.end);
        EXPECT_FALSE(src.IsStreaming());
        std::vector<sample_t> all = ReadSourceFrames(src, c.end + 10);
        EXPECT_EQ(src.GetPositionSample(), c.end + 10);
    }
    LSoundSource missing = LWaveFile::OpenSource(Path("no-such.wav").c_str());
    EXPECT_EQ(missing.GetErrorCode(), 4);
    LSoundSource none = LWaveFile::OpenSource(nullptr);
    EXPECT_EQ(none.GetErrorCode(), 4);
}

TEST(WaveReader, SamplesOfHandMadeFiles)
{
    // 12 bits are read in a 16-bit container; data claimed beyond the file end in silence.
    std::string path = Path("hand.wav");
    WriteWholeFile(path, Wave(Fmt(1, 1, 8000, 12) + ChunkLe("data", Le16(0x0010) + Le16(0xFFF0) + Le16(0x7FF0), 100)));
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    EXPECT_TRUE(dynamic_cast<LSRCPCMFile<LSF16>*>(src.get()) != nullptr);
    EXPECT_EQ(src.GetEndSample(), 50);
    EXPECT_EQ(ReadSourceFrames(src, 5), (std::vector<sample_t>{0x100, -0x100, 0x7FF00, 0, 0}));

    // Reading from -10 of a mono file of 20 frames: 10 zeros, then the first 10 frames.
    std::string data;
    for (int i = 1; i <= 20; i++)
        data += Le16((uint16_t)i);
    WriteWholeFile(path, Wave(Fmt(1, 1, 8000, 16) + ChunkLe("data", data)));
    src = LWaveFile::OpenSource(path.c_str());
    src.Seek(-10);
    std::vector<sample_t> want(10, 0);
    for (int i = 1; i <= 10; i++)
        want.push_back(i * 16);
    EXPECT_EQ(ReadSourceFrames(src, 20), want);
}

// Data continues over consecutive "data" chunks, frames may straddle two of them, and a chunk
// after something else is not joined. A chunk of odd size is followed by its pad byte.
TEST(WaveReader, ConsecutiveDataChunksAreJoined)
{
    std::string data;
    for (int i = 0; i < 12; i++)
        data += Le16((uint16_t)(i + 1));
    // Stereo 16-bit: chunks of 6, 10 and 8 bytes; frame 1 straddles the first two.
    std::string chunks = ChunkLe("data", data.substr(0, 6)) + ChunkLe("data", data.substr(6, 10)) +
                         ChunkLe("data", data.substr(16, 8)) + ChunkLe("LIST", "abcd") + ChunkLe("data", "zzzz");
    std::string path = Path("chunks.wav");
    WriteWholeFile(path, Wave(Fmt(1, 2, 8000, 16) + chunks));
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    ASSERT_FALSE(src.Error());
    auto* reader = dynamic_cast<LSRCPCMFileBase*>(src.get());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetHeaderIndex().size(), 3u);
    EXPECT_EQ(src.GetEndSample(), 6);
    std::vector<sample_t> want;
    for (int i = 0; i < 12; i++)
        want.push_back((i + 1) * 16);
    EXPECT_EQ(ReadSourceFrames(src, 6, 1), want);
    for (sampleposition_t p : {5, 4, 1, 3}) {
        src.Seek(p);
        sample_t got[2];
        src.Read(got, 1);
        EXPECT_EQ(got[0], want[(size_t)p * 2]) << p;
        EXPECT_EQ(got[1], want[(size_t)p * 2 + 1]) << p;
    }
}

TEST(WaveReader, OddDataChunksAreJoinedPastTheirPadByte)
{
    // 8-bit mono: chunks of 3 and 2 bytes, with and without the pad byte after the first.
    for (bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "padded" : "not padded");
        std::string chunks = ChunkLe("data", "\x81\x82\x83") + (pad ? std::string(1, '\0') : "") +
                             ChunkLe("data", "\x84\x85");
        std::string path = Path("odd.wav");
        WriteWholeFile(path, Wave(Fmt(1, 1, 8000, 8) + chunks));
        LSoundSource src = LWaveFile::OpenSource(path.c_str());
        ASSERT_FALSE(src.Error());
        EXPECT_EQ(src.GetEndSample(), 5);
        std::vector<sample_t> want;
        for (int i = 1; i <= 5; i++)
            want.push_back(i << 12);
        EXPECT_EQ(ReadSourceFrames(src, 5, 2), want);
        src.Seek(3);
        sample_t got;
        src.Read(&got, 1);
        EXPECT_EQ(got, 4 << 12);
    }
}

// Past 4 GB (a sparse file stands for the first chunk): the writer's continuation chunk is
// followed while it is open and joined once it is closed.
TEST(WaveReader, RecordingPastFourGigabytes)
{
    std::string path = Path("big.wav");
    const uint64_t startFrames = (LWAVE_FIRSTCHUNK_MAX - 8) / 4;
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
        if (truncate(path.c_str(), (off_t)(46 + LWAVE_FIRSTCHUNK_MAX - 8)) != 0)
            GTEST_SKIP() << "no sparse file of 4 GB here";
    }
    std::vector<sample_t> s = Noise(6, 2, 99);
    std::vector<sample_t> expected = Stored<LSF16>(s);
    LSoundSource live;
    {
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 44100, 2, 16, (int64_t)startFrames);
        ASSERT_FALSE(sink.Error());
        sink.Write(s.data(), 3); // 2 frames in the first chunk, 1 in the next

        LSoundSource& src = live = LWaveFile::OpenSource(path.c_str());
        ASSERT_FALSE(src.Error());
        EXPECT_TRUE(src.IsStreaming());
        EXPECT_EQ(src.GetEndSample(), (sampleposition_t)startFrames + 3);
        src.Seek((sampleposition_t)startFrames);
        EXPECT_EQ(ReadSourceFrames(src, 3), Slice(expected, 2, 0, 3));

        sink.Write(s.data() + 6, 3);
        EXPECT_EQ(src.GetEndSample(), (sampleposition_t)startFrames + 6);
        EXPECT_EQ(ReadSourceFrames(src, 3), Slice(expected, 2, 3, 6));
    }
    // The reader that followed the recording sees it closed.
    EXPECT_EQ(live.GetEndSample(), (sampleposition_t)startFrames + 6);
    EXPECT_FALSE(live.IsStreaming());
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    ASSERT_FALSE(src.Error());
    EXPECT_FALSE(src.IsStreaming());
    EXPECT_EQ(src.GetEndSample(), (sampleposition_t)startFrames + 6);
    src.Seek((sampleposition_t)startFrames + 2); // the first frame of the second chunk
    EXPECT_EQ(ReadSourceFrames(src, 5), [&] {
        std::vector<sample_t> v = Slice(expected, 2, 2, 6);
        v.resize(10, 0);
        return v;
    }());
    unlink(path.c_str());
}

// Three data chunks of the largest sizes and 4 bytes (a sparse file of 8 GB): the frames are
// counted over all three, and the frame at data byte 0xFFFFFFD8 lies behind the second header.
TEST(WaveReader, ThreeChunksPastEightGigabytes)
{
    std::string path = Path("three.wav");
    const uint64_t first = LWAVE_FIRSTCHUNK_MAX, next = LWAVE_NEXTCHUNK_MAX;
    const uint64_t second = 46 + first, third = second + 8 + next;
    std::string header = "RIFF" + Le32(0xFFFFFFFE) + "WAVE" + Fmt(1, 1, 8000, 16) + "data" + Le32((uint32_t)first);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_NE(fd, -1);
    auto put = [&](const std::string& b, uint64_t at) { return pwrite(fd, b.data(), b.size(), (off_t)at) == (ssize_t)b.size(); };
    bool written = put(header, 0) && put("data" + Le32((uint32_t)next) + Le16(0x1234), second) &&
                   put("data" + Le32(4) + Le16(0x0101) + Le16(0x0202), third);
    close(fd);
    if (!written) {
        unlink(path.c_str());
        GTEST_SKIP() << "no sparse file of 8 GB here";
    }
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    ASSERT_FALSE(src.Error());
    EXPECT_EQ(dynamic_cast<LSRCPCMFileBase*>(src.get())->GetHeaderIndex().size(), 3u);
    const sampleposition_t frames = (sampleposition_t)((first + next + 4) / 2);
    EXPECT_EQ(src.GetEndSample(), frames);
    EXPECT_FALSE(src.IsStreaming());
    src.Seek((sampleposition_t)(first / 2));
    EXPECT_EQ(ReadSourceFrames(src, 1), std::vector<sample_t>{0x1234 * 16});
    src.Seek(frames - 2);
    EXPECT_EQ(ReadSourceFrames(src, 3), (std::vector<sample_t>{0x0101 * 16, 0x0202 * 16, 0}));
    unlink(path.c_str());
}

// GSM files of the GSM writer open with the GSM reader and decode as it does.
TEST(WaveReader, GsmFilesOpenWithTheGsmReader)
{
    std::string path = Path("gsm.wav");
    std::vector<sample_t> s = Noise(3200, 1, 5);
    for (sample_t& v : s)
        v /= 4;
    {
        LSoundSink sink(new LGSMWaveSink(path.c_str(), 8000));
        sink.Write(s.data(), 3200);
    }
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    ASSERT_FALSE(src.Error());
    EXPECT_TRUE(dynamic_cast<LGSMWaveSource*>(src.get()) != nullptr);
    EXPECT_EQ(src.GetEndSample(), 3200);
    LReadFile file(path.c_str(), LFILESHARING_NONE);
    file.Seek64(sizeof(LWaveHeaderGSM));
    LSoundSource direct(new LGSMWaveSource(file, 3200 / 320 * 65, 8000));
    EXPECT_EQ(ReadSourceFrames(src, 3200), ReadSourceFrames(direct, 3200));
}

// Files of other programs or of a damaged disk: refused with the error source and a plain line
// that says why, never an error line (which raises the program-error alert) or an assertion.
TEST(WaveReader, DamagedFilesAreRefusedWithPlainLinesOnly)
{
    const std::vector<RefusedFile> files = {
        {"chunk-of-negative-size-before-data.wav", 3, "LWaveFile::OpenSource subchunk too short (< 0)!"},
        {"chunk-of-negative-size-before-fmt.wav", 3, "LWaveFile::OpenSource subchunk too short! subchunk_len="},
        {"extensible-float.wav", 5, "LWaveFile::OpenSource WAVE_FORMAT_EXTENSIBLE sub-format not supported: 3"},
        {"float-of-24-bits.wav", 5, "LWaveFile::OpenSource - format not supported: 3"},
        {"fmt-cut-short.wav", 3, "LWaveFile::OpenSource fmt error!"},
        {"fmt-of-14-bytes.wav", 3, "LWaveFile::OpenSource fmt too short or too long!"},
        {"format-2.wav", 5, "LWaveFile::OpenSource - format not supported: 2"},
        {"leading-chunk-too-short.wav", 3, "LWavSkipToNextChunk chunk too short! chunkriff_len=2"},
        {"no-channels.wav", 3, "LWaveFile::OpenSource nChannels or nSamplesPerSec is invalid"},
        {"no-data.wav", 3, "LWaveFile::OpenSource 'data' subchunk not found!"},
        {"no-fmt.wav", 3, "LWaveFile::OpenSource 'fmt ' subchunk not found!"},
        {"rate-0.wav", 3, "LWaveFile::OpenSource nChannels or nSamplesPerSec is invalid"},
    };
    ExpectDamagedFilesRefused("wav", files, LWaveFile::OpenSource);
}

// The recordings browser measures every recording of its folder as it lists them: a damaged one
// is listed without a length, and no error line (no program-error alert) comes of it.
TEST(WaveReader, DamagedRecordingsAreMeasuredAsEmptyWithoutAnErrorLine)
{
    for (const std::string& name : DamagedFileNames("wav")) {
        SCOPED_TRACE(name);
        TraceCapture trace;
        EXPECT_EQ(LFAPRecordingLengthMs(DamagedFilePath("wav", name).c_str()), 0);
        EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
    }
}

} // namespace
