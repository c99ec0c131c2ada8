/*
 * Builds small AIFF and AIFF-C files in memory, writes them to a scratch path, opens them through
 * LAifFile::OpenSource and checks what comes back. The helpers nest: a rate goes into a COMM body,
 * that into a chunk, and the chunks into a FORM. A good file must yield the reader class for its
 * sample format, with the right rate, length and samples. A refused one must yield an error
 * source: code 3 for a malformed file, 7 for an unsupported format, 4 when there is no file to
 * open.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kitbase/snd/laiffile.h"
#include "kitbase/snd/lrawfiledatasoundsource.h"
#include "support/scratchfiles.h"
#include "support/audiofiles.h"
#include "support/damagedfiles.h"

namespace {

// The 80-bit rate: exponent and the top 32 bits of the mantissa.
std::string Rate(uint16_t exponent, uint32_t top) { return Be16(exponent) + Be32(top) + Be32(0); }
// The exponent is biased by 0x3FFF, so 0x400E means 2 to the 15th and the rate is the top word
// shifted right by 31 - 15 = 16. For 8000 the exponent is 12 and the shift 19.
const std::string k44100 = Rate(0x400E, 44100u << 16);
const std::string k8000 = Rate(0x400B, 8000u << 19);

// Yields the 18 bytes of a plain COMM chunk: 2 + 4 + 2 + 10. The frame count is 4 whatever the
// channels or data, so the rows with another length show that the reader takes its end from the
// SSND size instead.
std::string CommBody(uint16_t channels, uint16_t bits, const std::string& rate = k8000)
{
    return Be16(channels) + Be32(4) + Be16(bits) + rate;
}
std::string Comm(uint16_t channels, uint16_t bits, const std::string& rate = k8000)
{
    return ChunkBe("COMM", CommBody(channels, bits, rate));
}
// AIFF-C: the compression type and an empty name (with its pad byte).
std::string CommC(uint16_t channels, uint16_t bits, const char* type)
{
    // The type must have at least four characters, as exactly four bytes are copied from it. The
    // body grows from 18 to 24 bytes.
    return ChunkBe("COMM", CommBody(channels, bits) + std::string(type, 4) + std::string(2, '\0'));
}
// Two 32-bit words, the offset and the block size, stand before the samples, so the chunk size is
// the data plus 8.
std::string Ssnd(const std::string& data, uint32_t offset = 0)
{
    return ChunkBe("SSND", Be32(offset) + Be32(0) + data);
}
std::string Form(const char* type, const std::string& chunks)
{
    // The FORM size counts the four type bytes and the chunks but not its own eight-byte header.
    return "FORM" + Be32((uint32_t)(chunks.size() + 4)) + std::string(type, 4) + chunks;
}

// Four 16-bit frames 1..4 in big-endian and little-endian order.
const std::string kBe = Be16(1) + Be16(2) + Be16(3) + Be16(4);
// These read back as 16, 32, 48 and 64, because 16-bit samples are scaled by 16; 8-bit ones are
// scaled by 4096.
const std::string kLe = Le16(1) + Le16(2) + Le16(3) + Le16(4);

// Tells which reader was chosen. The sample format is part of the reader's type, so a wrong byte
// order or width shows up here even before samples are read.
template <class R>
bool Is(LSoundSource& s)
{
    return dynamic_cast<R*>(s.get()) != nullptr;
}

TEST(AiffReader, SampleRateOfTheEightyBitValue)
{
    EXPECT_EQ(AIFFSampleRate((const uint8_t*)k44100.data()), 44100);
    EXPECT_EQ(AIFFSampleRate((const uint8_t*)k8000.data()), 8000);
    EXPECT_EQ(AIFFSampleRate((const uint8_t*)Rate(0x400F, 96000u << 15).data()), 96000);
    // Bits below the shift round half up.
    EXPECT_EQ(AIFFSampleRate((const uint8_t*)Rate(0x400E, (44100u << 16) + 32768).data()), 44101);
    // One less than half of the 65536 that the shift drops, so the rate stays at 44100.
    EXPECT_EQ(AIFFSampleRate((const uint8_t*)Rate(0x400E, (44100u << 16) + 32767).data()), 44100);
    // Shift 0: the word itself; a shift of 33 or more leaves nothing.
    EXPECT_EQ(AIFFSampleRate((const uint8_t*)Rate(0x401E, 12345).data()), 12345);
    // The exponent lies 2 below the bias, which makes the shift 31 + 2 = 33: the value is just
    // under 0.5 and rounds to 0.
    EXPECT_EQ(AIFFSampleRate((const uint8_t*)Rate(0x3FFD, 0xFFFFFFFF).data()), 0);
    EXPECT_EQ(AIFFSampleRate((const uint8_t*)Rate(0, 0).data()), 0);
}

// Each row is a whole file. The rows cover the sample formats, the limits of the COMM fields,
// chunk sizes that do not match the bytes present, and the order and padding of chunks.
// Compression types are matched by case: sowt is read as little-endian, SOWT is refused. Channel
// counts of 0 and 256 are both refused. An SSND size of 1008 in a far shorter file still gives
// (1008 - 8) / 2 = 500 frames, and those behind the real data read as zero.
TEST(AiffReader, HeaderTable)
{
    struct Case {
        const char* name;
        std::string bytes;
        int code;
        // Refused rows leave this null, which is fine because the loop moves on before calling it.
        // A row with code 0 has to set it, since calling an empty std::function throws.
        std::function<bool(LSoundSource&)> isReader = nullptr;
        // Counted in frames, while samples holds interleaved values: four samples in stereo are an
        // end of 2.
        sampleposition_t end = 0;
        std::vector<sample_t> samples = {};
    } cases[] = {
        {"AIFF 16-bit", Form("AIFF", Comm(1, 16) + Ssnd(kBe)), 0, Is<LRawFileDataSoundSource<LSFBE16>>, 4,
         {16, 32, 48, 64}},
        {"AIFF 8-bit", Form("AIFF", Comm(2, 8) + Ssnd("\x01\xFF\x7F\x80")), 0, Is<LRawFileDataSoundSource<LSFS8>>, 2,
         {4096, -4096, 127 * 4096, -128 * 4096}},
        {"AIFF-C NONE", Form("AIFC", CommC(1, 16, "NONE") + Ssnd(kBe)), 0, Is<LRawFileDataSoundSource<LSFBE16>>, 4,
         {16, 32, 48, 64}},
        {"AIFF-C twos", Form("AIFC", CommC(2, 16, "twos") + Ssnd(kBe)), 0, Is<LRawFileDataSoundSource<LSFBE16>>, 2,
         {16, 32, 48, 64}},
        {"AIFF-C sowt", Form("AIFC", CommC(1, 16, "sowt") + Ssnd(kLe)), 0, Is<LRawFileDataSoundSource<LSF16>>, 4,
         {16, 32, 48, 64}},
        {"AIFF-C SOWT", Form("AIFC", CommC(1, 16, "SOWT") + Ssnd(kLe)), 7},
        {"AIFF-C ima4", Form("AIFC", CommC(1, 16, "ima4") + Ssnd(kLe)), 7},
        {"AIFF-C alaw", Form("AIFC", CommC(1, 16, "alaw") + Ssnd("\xD5\x55")), 0, Is<LRawFileDataSoundSource<LSFALAW>>, 2,
         {128, -128}},
        {"AIFF-C without a compression type", Form("AIFC", ChunkBe("COMM", CommBody(1, 16)) + Ssnd(kBe)), 7},
        {"12-bit", Form("AIFF", Comm(1, 12) + Ssnd(kBe)), 7},
        {"20-bit", Form("AIFF", Comm(1, 20) + Ssnd(kBe)), 7},
        {"zero channels", Form("AIFF", Comm(0, 16) + Ssnd(kBe)), 3},
        {"256 channels", Form("AIFF", Comm(256, 16) + Ssnd(kBe)), 3},
        {"rate 0", Form("AIFF", Comm(1, 16, Rate(0, 0)) + Ssnd(kBe)), 3},
        {"COMM of 16 bytes", Form("AIFF", ChunkBe("COMM", CommBody(1, 16).substr(0, 16)) + Ssnd(kBe)), 3},
        {"AIFF-C COMM of 16 bytes", Form("AIFC", ChunkBe("COMM", CommBody(1, 16).substr(0, 16)) + Ssnd(kBe)), 3},
        {"AIFF-C COMM of 283 bytes", Form("AIFC", ChunkBe("COMM", CommBody(1, 16) + "NONE" + std::string(261, ' ')) + Ssnd(kBe)),
         3},
        {"COMM cut short", Form("AIFF", ChunkBe("COMM", CommBody(1, 16).substr(0, 10), 18)), 3},
        {"no COMM", Form("AIFF", Ssnd(kBe)), 3},
        {"no SSND", Form("AIFF", Comm(1, 16)), 3},
        {"chunk of negative size", Form("AIFF", ChunkBe("ANNO", "", 0x80000000u) + Comm(1, 16) + Ssnd(kBe)), 3},
        {"SSND of 7 bytes", Form("AIFF", Comm(1, 16) + ChunkBe("SSND", Be32(0) + Be32(0), 7)), 0,
         Is<LRawFileDataSoundSource<LSFBE16>>, 0},
        {"SSND past the file", Form("AIFF", Comm(1, 16) + ChunkBe("SSND", Be32(0) + Be32(0) + kBe, 1008)), 0,
         Is<LRawFileDataSoundSource<LSFBE16>>, 500, {16, 32, 48, 64, 0, 0}},
        {"not FORM", "RIFF" + Be32(4) + "AIFF" + Comm(1, 16) + Ssnd(kBe), 3},
        {"FORM of another type", Form("WAVE", Comm(1, 16) + Ssnd(kBe)), 3},
        {"ten bytes", std::string("FORM\0\0\0\x04" "AI", 10), 3},
        {"odd chunk with its pad byte", Form("AIFF", ChunkBe("ANNO", std::string("abc\0", 4), 3) + Comm(1, 16) + Ssnd(kBe)), 0,
         Is<LRawFileDataSoundSource<LSFBE16>>, 4, {16, 32, 48, 64}},
        // Mended: the samples start behind the SSND offset.
        {"SSND offset", Form("AIFF", Comm(1, 16) + Ssnd("JUNK" + kBe, 4)), 0, Is<LRawFileDataSoundSource<LSFBE16>>, 4,
         {16, 32, 48, 64}},
        {"SSND offset past the data", Form("AIFF", Comm(1, 16) + Ssnd(kBe, 20)), 0, Is<LRawFileDataSoundSource<LSFBE16>>, 0},
        // Mended: a longer COMM is skipped whole, even when its tail looks like a chunk.
        {"AIFF COMM of 26 bytes", Form("AIFF", ChunkBe("COMM", CommBody(1, 16) + "SSND" + Be32(0)) + Ssnd(kBe)), 0,
         Is<LRawFileDataSoundSource<LSFBE16>>, 4, {16, 32, 48, 64}},
        // The chunks come in any order.
        {"SSND before COMM", Form("AIFF", Ssnd(kBe) + Comm(1, 16)), 0, Is<LRawFileDataSoundSource<LSFBE16>>, 4,
         {16, 32, 48, 64}},
        {"AIFF-C FVER, SSND with an offset, COMM", Form("AIFC", ChunkBe("FVER", Be32(0xA2805140)) + Ssnd("JU" + kLe, 2) +
                                                               ChunkBe("ANNO", std::string("x\0", 2), 1) + CommC(1, 16, "sowt")),
         0, Is<LRawFileDataSoundSource<LSF16>>, 4, {16, 32, 48, 64}},
        {"AIFF-C COMM of odd size", Form("AIFC", ChunkBe("COMM", CommBody(1, 16) + "NONE" + std::string("\x00\x00", 2), 23) + Ssnd(kBe)),
         0, Is<LRawFileDataSoundSource<LSFBE16>>, 4, {16, 32, 48, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path, so each file replaces the last. The source is local to the loop
        // body and is gone before the next write.
        std::string path = ScratchPath("table.aiff");
        WriteWholeFile(path, c.bytes);
        LSoundSource src = LAifFile::OpenSource(path.c_str());
        EXPECT_EQ(src.GetErrorCode(), c.code);
        if (c.code != 0) {
            // An error source still reports a usable format, 11025 Hz mono, rather than zeros or
            // the values of the refused file.
            EXPECT_EQ(src.GetSampleRate(), 11025);
            EXPECT_EQ(src.GetChannels(), 1);
            continue;
        }
        EXPECT_TRUE(c.isReader(src));
        EXPECT_EQ(src.GetSampleRate(), 8000);
        EXPECT_EQ(src.GetEndSample(), c.end);
        // Samples are divided by channels to get frames. The row that runs past its file asks for
        // 6 frames, more than the 4 present, to see the silence after them; rows without samples
        // read nothing.
        std::vector<sample_t> got = ReadSourceFrames(src, (sampleposition_t)(c.samples.size() / src.GetChannels()));
        EXPECT_EQ(got, c.samples);
    }
    // A missing file and a null path are told apart from a bad header, which gives 3.
    EXPECT_EQ(LAifFile::OpenSource(ScratchPath("no-such.aiff").c_str()).GetErrorCode(), 4);
    EXPECT_EQ(LAifFile::OpenSource(nullptr).GetErrorCode(), 4);
}

TEST(AiffReader, StereoAt44100)
{
    std::string path = ScratchPath("stereo.aiff");
    WriteWholeFile(path, Form("AIFF", Comm(2, 16, k44100) + Ssnd(kBe)));
    LSoundSource src = LAifFile::OpenSource(path.c_str());
    ASSERT_FALSE(src.Error());
    EXPECT_TRUE(Is<LRawFileDataSoundSource<LSFBE16>>(src));
    EXPECT_EQ(src.GetSampleRate(), 44100);
    EXPECT_EQ(src.GetChannels(), 2);
    // Eight bytes of data at two channels of two bytes each make 2 frames, although COMM says 4.
    EXPECT_EQ(src.GetEndSample(), 2);
    // The largest 16-bit sample on the reader's scale: 32767 * 16 = 0x7FFF0.
    EXPECT_EQ(src.GetPeak(), 0x7FFF0);
}

// Files of other programs or of a damaged disk, a rate that decodes to nothing among them: refused
// with the error source and a plain line, never an error line or an assertion.
TEST(AiffReader, DamagedFilesAreRefusedWithPlainLinesOnly)
{
    // Each row names a file, its error code and the line it has to leave in the trace. The
    // unsupported compression is the one row with code 7, since that file is not malformed. The
    // negative rate is 0x80000000 seen as a signed 32-bit number, so a test for zero alone would
    // let it through.
    const std::vector<RefusedFile> files = {
        {"chunk-of-negative-size.aif", 3, "pChunk->ckSize < 0. Invalid chunk size."},
        {"comm-of-10-bytes.aif", 3, "COMM header does not contain 18 bytes"},
        {"compression-ima4.aifc", 7, "LAifFile::OpenSource compression type not supported"},
        {"first-bytes-cut.aif", 3, "Unable to read the first 12 bytes so failed"},
        {"no-channels.aif", 3, "the file's rate (8000) or channels (0) are invalid"},
        {"no-comm.aif", 3, "COMM header not found"},
        {"no-ssnd.aif", 3, "SSND header not found"},
        {"not-a-form.aif", 3, "FORM header not found"},
        {"rate-0.aif", 3, "the file's rate (0) or channels (1) are invalid"},
        {"rate-negative.aif", 3, "the file's rate (-2147483648) or channels (1) are invalid"},
    };
    ExpectDamagedFilesRefused("aiff", files, LAifFile::OpenSource);
}

} // namespace
