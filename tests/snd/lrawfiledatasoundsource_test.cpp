/*
 * Plays small files through a raw-file source and compares the samples with values computed by
 * hand or decoded by libsndfile. The generated files count upwards from 1, so in mono frame n
 * holds n + 1 and reads back as (n + 1) * 16, because a 16-bit value is scaled by 16 on the way
 * in. MakeRaw16 writes such a file, and OpenRaw16 places the descriptor on its first data byte
 * before the source takes it. The last test gets its files from sox and finds the data by walking
 * the WAV chunks.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/snd/lrawfiledatasoundsource.h"
#include "kitbase/snd/lwaveheader.h"
#include "support/scratchfiles.h"

namespace {

// A header of `skip` bytes, then 16-bit little-endian samples 1, 2, 3 ... and `tail` extra bytes.
std::string MakeRaw16(const std::string& name, int skip, int samples, int tail = 0)
{
    std::string bytes(skip, 'H');
    for (int i = 1; i <= samples; i++) {
        // Low byte first: sample 258 would be stored as 0x02, 0x01.
        bytes += (char)(i & 0xFF);
        bytes += (char)(i >> 8);
    }
    // Two tail bytes taken as a sample would read as 0x7F7F * 16 = 522224, so a read that ran past
    // the data length shows up as a loud value instead of silence.
    bytes += std::string(tail, '\x7F');
    std::string path = ScratchPath(name);
    WriteWholeFile(path, bytes);
    return path;
}

LSoundSource OpenRaw16(const std::string& path, int skip, uint64_t dataBytes, chancount_t channels = 1)
{
    LReadFile file(path.c_str(), LFILESHARING_NONE);
    // The source counts its frames from the descriptor's position at construction, so the seek has
    // to come first; otherwise frame 0 would be made of header bytes.
    file.Seek64((uint64_t)skip);
    LSoundSource s(new LRawFileDataSoundSource<LSF16>(file, 8000, channels, 0x7FFF0, dataBytes));
    EXPECT_FALSE(file.IsOpen()) << "the source takes the descriptor over";
    return s;
}

TEST(RawFileDataSource, SeekBeforeTheStartGivesSilenceThenTheFirstFrames)
{
    std::string path = MakeRaw16("raw-neg.raw", 10, 100);
    LSoundSource s = OpenRaw16(path, 10, 200);
    EXPECT_EQ(s.GetEndSample(), 100);
    // Frames -5 to -1 lie before the data and read as zeros; frame 0 then lands in out[5] with the
    // value 1 * 16.
    s.Seek(-5);
    sample_t out[10];
    s.Read(out, 10);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(out[i], 0);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(out[5 + i], (i + 1) * 16);
    EXPECT_EQ(s.GetPositionSample(), 5);
    s.Read(out, 2);
    EXPECT_EQ(out[0], 6 * 16);
}

TEST(RawFileDataSource, ReadAcrossTheEndFillsSilenceAndAdvancesFully)
{
    // The data length ends the data before the tail bytes of the file.
    std::string path = MakeRaw16("raw-end.raw", 4, 100, 50);
    LSoundSource s = OpenRaw16(path, 4, 200);
    // Frame 92 holds 93, and 8 of the 100 frames are left from here.
    s.Seek(92);
    sample_t out[20];
    // A nonzero fill proves that Read writes the zeros itself and doesn't just leave the buffer
    // alone.
    memset(out, 0x55, sizeof out);
    s.Read(out, 20);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out[i], (93 + i) * 16);
    for (int i = 8; i < 20; i++)
        EXPECT_EQ(out[i], 0) << i;
    // The silent frames count too: 92 + 20 = 112.
    EXPECT_EQ(s.GetPositionSample(), 112);
    s.Seek(1000); // past the end: silence from then on
    s.Read(out, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(out[i], 0);
    EXPECT_EQ(s.GetPositionSample(), 1004);
}

TEST(RawFileDataSource, PartialFrameIsNotCountedAndUnspecifiedLengthFollowsTheFile)
{
    // Stereo, 5 bytes of data: one whole frame and a partial one.
    std::string path = MakeRaw16("raw-part.raw", 0, 2, 1);
    // A stereo frame takes 4 bytes, so 5 / 4 gives one frame and the odd byte is dropped.
    LSoundSource fixed = OpenRaw16(path, 0, 5, 2);
    EXPECT_EQ(fixed.GetEndSample(), 1);

    std::string growing = MakeRaw16("raw-grow.raw", 8, 10);
    // This length stands for "not specified": the end comes from the file size, (28 - 8) / 2 = 10
    // frames.
    LSoundSource s = OpenRaw16(growing, 8, 0xFFFFFFFFu);
    EXPECT_EQ(s.GetEndSample(), 10);
    EXPECT_FALSE(s.IsStreaming());
    // The file grows while the source is open; the end follows it.
    FILE* f = fopen(growing.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const char more[6] = {11, 0, 12, 0, 13, 0};
    fwrite(more, 1, 6, f);
    // Closing flushes the buffered bytes; until then the file need not have grown.
    fclose(f);
    EXPECT_EQ(s.GetEndSample(), 13);
    sample_t out[16];
    s.Read(out, 16);
    EXPECT_EQ(out[12], 13 * 16);
    EXPECT_EQ(out[13], 0);
}

TEST(RawFileDataSource, WithoutAFileReportsCodeFourAndReadsSilence)
{
    LReadFile none;
    LSoundSource s(new LRawFileDataSoundSource<LSFULAW>(none, 8000, 1, 0x7E000, 100));
    EXPECT_EQ(s.GetErrorCode(), LSOUNDSOURCE_ERROR_FILE);
    sample_t out[4] = {1, 2, 3, 4};
    s.Read(out, 4);
    for (sample_t v : out)
        EXPECT_EQ(v, 0);
}

// The G.711 data of WAV files sox writes reads as libsndfile decodes it.
TEST(RawFileDataSource, ReadsTheG711DataOfSoxFilesAsLibsndfileDoes)
{
    if (system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    for (const char* encoding : {"a-law", "u-law"}) {
        std::string path = ScratchPath(std::string("sox-") + encoding + ".wav");
        std::string cmd = "sox -n -r 8000 -c 2 -e " + std::string(encoding) + " '" + path +
                          "' synth 0.3 sine 440 sine 1234 vol 0.8 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::string bytes = ReadWholeFile(path);
        // The chunks start after the 12 bytes of RIFF tag, size and WAVE tag.
        size_t at = 12;
        uint32_t dataSize = 0;
        while (at + 8 <= bytes.size()) {
            uint32_t size;
            memcpy(&size, bytes.data() + at + 4, 4);
            if (memcmp(bytes.data() + at, "data", 4) == 0) {
                dataSize = size;
                at += 8;
                break;
            }
            // Chunks are padded to an even length, so a 3-byte chunk moves on by 8 + 3 + 1 = 12.
            at += 8 + size + (size & 1);
        }
        // The size is still 0 if the walk found no data chunk.
        ASSERT_GT(dataSize, 0u);
        LReadFile file(path.c_str(), LFILESHARING_NONE);
        file.Seek64(at);
        LSoundSource ours = encoding[0] == 'a'
                                ? LSoundSource(new LRawFileDataSoundSource<LSFALAW>(file, 8000, 2, 0x7E000, dataSize))
                                : LSoundSource(new LRawFileDataSoundSource<LSFULAW>(file, 8000, 2, 0x7E000, dataSize));
        SF_INFO info{};
        SNDFILE* peer = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(ours.GetEndSample(), info.frames);
        std::vector<short> expected(info.frames * 2);
        sf_read_short(peer, expected.data(), (sf_count_t)expected.size());
        sf_close(peer);
        std::vector<sample_t> got(info.frames * 2);
        // Reading in pieces of up to 1000 frames also checks that each read continues where the
        // last one stopped.
        for (sf_count_t f = 0; f < info.frames; f += 1000) {
            sf_count_t n = info.frames - f < 1000 ? info.frames - f : 1000;
            ours.Read(got.data() + f * 2, n);
        }
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(got[i], expected[i] * 16) << encoding << " sample " << i;
    }
}

} // namespace
