// Files made by the peers (libsndfile and sox) open with the right reader and give the samples
// libsndfile decodes from the same file.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kitbase/snd/laiffile.h"
#include "kitbase/snd/lrawfiledatasoundsource.h"
#include "kitbase/snd/lwavefile.h"
#include "kitbase/snd/lwavereader.h"
#include "support/scratchfiles.h"
#include "support/audiofiles.h"

namespace {

// How libsndfile's decoding of a file maps onto our samples.
enum class Kind {
    // libsndfile left-justifies integers in 32 bits, so dropping 12 bits leaves a 20-bit scale:
    // the 16-bit value 1 is read as 65,536 and becomes 16. No bits are lost for 16-bit files; for
    // 24-bit ones the low 4 are cut off, rounding down.
    Int,        // integers up to 24 bits: the 32-bit value >> 12
    // Half of 4,096 is added before the shift, so 2,047 gives 0 and 2,048 gives 1.
    Int32,      // 32-bit integers, rounded
    FloatLe,    // little-endian singles: x 2^19
    // 524,272 is 32,767 x 16. The WAV doubles in the table below use this scale as well, although
    // their bytes are little-endian; a full-scale 1.0 comes out 16 lower than with FloatLe.
    FloatBe,    // big-endian singles and doubles: x 524,272
    // This lands on the same scale as Int, since a 16-bit value shifted up by 16 and down by 12 is
    // also the value x 16.
    G711,       // the 16-bit value x 16
};

// The tables fill this by position, so a new field belongs at the end with a default, as patch
// has. isReader may be null where a test does not call it.
struct PeerCase {
    const char* name;
    int sfFormat;        // made by libsndfile when not 0
    const char* soxArgs; // else by sox with these output options
    const char* ext;
    int channels, rate;
    Kind kind;
    std::function<bool(LSoundSourceBase*)> isReader;
    // It must be four characters long, because it replaces "NONE" in place and the chunk sizes
    // around it are not recalculated.
    const char* patch = nullptr; // "NONE" is rewritten to this compression type
};

// Makes a check that the opened source is of class R or derived from it. A null source gives
// false, since dynamic_cast of null is null.
template <class R>
std::function<bool(LSoundSourceBase*)> Is()
{
    return [](LSoundSourceBase* b) { return dynamic_cast<R*>(b) != nullptr; };
}

// Writes a test signal in the case's format and returns false if libsndfile cannot create the
// file, for instance because it does not support the format.
bool MakeWithLibsndfile(const std::string& path, const PeerCase& c, int frames)
{
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = c.channels;
    info.format = c.sfFormat;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Samples are interleaved: frame i of channel ch is at i * channels + ch. The cast makes the
    // product 64-bit on the usual platforms.
    std::vector<double> s((size_t)frames * c.channels);
    // Each channel has its own frequency (0.031 radians a frame for channel 0, 0.044 for channel
    // 1), so swapped or repeated channels would show in the comparison. The 0.9 keeps the peaks
    // below full scale, and the slow cosine varies the level.
    for (int i = 0; i < frames; i++)
        for (int ch = 0; ch < c.channels; ch++)
            s[(size_t)i * c.channels + ch] = 0.9 * sin(i * (0.031 + 0.013 * ch)) * cos(i * 0.0007);
    sf_writef_double(f, s.data(), frames);
    sf_close(f);
    return true;
}

// Has sox synthesise 0.4 seconds with no input file (-n). The length in frames follows the rate:
// 3,200 at 8,000 Hz, 17,640 at 44,100 Hz, so the test takes the count from the file.
bool MakeWithSox(const std::string& path, const PeerCase& c)
{
    std::string cmd = "sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " +
                      c.soxArgs + " '" + path + "' synth 0.4 sine 300-3000 sine 440 vol 0.9 2>/dev/null";
    // The shell's status is 0 only when sox ran and succeeded, so a machine without sox fails
    // here. The path stands in single quotes and must not contain one.
    return system(cmd.c_str()) == 0;
}

// Samples of the file as libsndfile decodes them, mapped onto our scale.
std::vector<sample_t> Reference(const std::string& path, Kind kind, sf_count_t& frames, int& channels, int& rate)
{
    // libsndfile wants the format field zero when opening for reading, which the braces ensure.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // On failure frames, channels and rate are left as the caller set them. The tests start them
    // at 0, so their check on frames catches this.
    if (!f)
        return {};
    frames = info.frames;
    channels = info.channels;
    rate = info.samplerate;
    // Counts single samples, not frames; the sf_read_ calls below without "f" in their names take
    // this unit.
    size_t n = (size_t)(info.frames * info.channels);
    std::vector<sample_t> out(n);
    switch (kind) {
    case Kind::Int:
    case Kind::Int32: {
        std::vector<int> v(n);
        sf_read_int(f, v.data(), (sf_count_t)n);
        // The sum is made in 64 bits because adding 2,048 near the top of the range would overflow
        // an int. The largest value, 2,147,483,647, rounds up to 524,288.
        for (size_t i = 0; i < n; i++)
            out[i] = kind == Kind::Int ? v[i] >> 12 : (sample_t)(((int64_t)v[i] + 2048) >> 12);
        break;
    }
    case Kind::FloatLe:
    case Kind::FloatBe: {
        std::vector<double> v(n);
        // Values come normalised, with full scale at 1.0, so the factor alone sets our scale.
        sf_read_double(f, v.data(), (sf_count_t)n);
        for (size_t i = 0; i < n; i++)
            out[i] = lsampleformat::TruncToSample(v[i] * (kind == Kind::FloatLe ? 524288.0 : 524272.0));
        break;
    }
    case Kind::G711: {
        std::vector<short> v(n);
        // libsndfile expands A-law and mu-law to 16 bits itself, so the reference does not depend
        // on our own decoding tables.
        sf_read_short(f, v.data(), (sf_count_t)n);
        for (size_t i = 0; i < n; i++)
            out[i] = v[i] * 16;
        break;
    }
    }
    sf_close(f);
    return out;
}

TEST(AudioFilePeers, PeerFilesGiveTheSamplesLibsndfileDecodes)
{
    const int W = SF_FORMAT_WAV, X = SF_FORMAT_WAVEX, A = SF_FORMAT_AIFF;
    // Rows with a format leave the sox options empty; rows with format 0 go to sox. The last
    // column also pins the class chosen: linear and float WAV open as LSRCPCMFile, while A-law,
    // mu-law and the AIFF rows open as LRawFileDataSoundSource.
    const PeerCase cases[] = {
        {"sf wav u8", W | SF_FORMAT_PCM_U8, "", "wav", 2, 22050, Kind::Int, Is<LSRCPCMFile<LSFU8>>()},
        {"sf wav 16", W | SF_FORMAT_PCM_16, "", "wav", 2, 44100, Kind::Int, Is<LSRCPCMFile<LSF16>>()},
        {"sf wav 24", W | SF_FORMAT_PCM_24, "", "wav", 1, 48000, Kind::Int, Is<LSRCPCMFile<LSFLE24>>()},
        {"sf wav 32", W | SF_FORMAT_PCM_32, "", "wav", 2, 96000, Kind::Int32, Is<LSRCPCMFile<LSF32>>()},
        {"sf wav float", W | SF_FORMAT_FLOAT, "", "wav", 2, 44100, Kind::FloatLe, Is<LSRCPCMFile<LSFF32>>()},
        {"sf wav double", W | SF_FORMAT_DOUBLE, "", "wav", 1, 44100, Kind::FloatBe, Is<LSRCPCMFile<LSFF64>>()},
        {"sf wav a-law", W | SF_FORMAT_ALAW, "", "wav", 1, 8000, Kind::G711, Is<LRawFileDataSoundSource<LSFALAW>>()},
        {"sf wav mu-law", W | SF_FORMAT_ULAW, "", "wav", 2, 8000, Kind::G711, Is<LRawFileDataSoundSource<LSFULAW>>()},
        {"sf extensible 16", X | SF_FORMAT_PCM_16, "", "wav", 2, 44100, Kind::Int, Is<LSRCPCMFile<LSF16>>()},
        {"sf extensible 24", X | SF_FORMAT_PCM_24, "", "wav", 6, 48000, Kind::Int, Is<LSRCPCMFile<LSFLE24>>()},
        {"sox wav 16", 0, "-b 16 -e signed-integer", "wav", 2, 44100, Kind::Int, Is<LSRCPCMFile<LSF16>>()},
        {"sox wav u8", 0, "-b 8 -e unsigned-integer", "wav", 1, 11025, Kind::Int, Is<LSRCPCMFile<LSFU8>>()},
        {"sox extensible 24", 0, "-b 24 -e signed-integer", "wav", 3, 48000, Kind::Int, Is<LSRCPCMFile<LSFLE24>>()},
        {"sox extensible 32", 0, "-b 32 -e signed-integer", "wav", 2, 32000, Kind::Int32, Is<LSRCPCMFile<LSF32>>()},
        {"sox wav float", 0, "-b 32 -e floating-point", "wav", 2, 44100, Kind::FloatLe, Is<LSRCPCMFile<LSFF32>>()},
        {"sox wav double", 0, "-b 64 -e floating-point", "wav", 1, 22050, Kind::FloatBe, Is<LSRCPCMFile<LSFF64>>()},
        {"sox wav a-law", 0, "-e a-law", "wav", 1, 8000, Kind::G711, Is<LRawFileDataSoundSource<LSFALAW>>()},
        {"sox wav mu-law", 0, "-e u-law", "wav", 2, 8000, Kind::G711, Is<LRawFileDataSoundSource<LSFULAW>>()},
        {"sf aiff 8", A | SF_FORMAT_PCM_S8, "", "aiff", 1, 8000, Kind::Int, Is<LRawFileDataSoundSource<LSFS8>>()},
        {"sf aiff 16", A | SF_FORMAT_PCM_16, "", "aiff", 2, 44100, Kind::Int, Is<LRawFileDataSoundSource<LSFBE16>>()},
        {"sf aiff 24", A | SF_FORMAT_PCM_24, "", "aiff", 1, 48000, Kind::Int, Is<LRawFileDataSoundSource<LSFBE24>>()},
        {"sf aiff 32", A | SF_FORMAT_PCM_32, "", "aiff", 2, 96000, Kind::Int32, Is<LRawFileDataSoundSource<LSFBE32>>()},
        {"sf aiff-c sowt", A | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, "", "aiff", 2, 22050, Kind::Int,
         Is<LRawFileDataSoundSource<LSF16>>()},
        {"sf aiff-c fl32", A | SF_FORMAT_FLOAT, "", "aiff", 2, 44100, Kind::FloatBe, Is<LRawFileDataSoundSource<LSFFRE32>>()},
        {"sf aiff-c fl64", A | SF_FORMAT_DOUBLE, "", "aiff", 1, 44100, Kind::FloatBe, Is<LRawFileDataSoundSource<LSFFRE64>>()},
        {"sf aiff-c alaw", A | SF_FORMAT_ALAW, "", "aiff", 1, 8000, Kind::G711, Is<LRawFileDataSoundSource<LSFALAW>>()},
        {"sf aiff-c ulaw", A | SF_FORMAT_ULAW, "", "aiff", 2, 8000, Kind::G711, Is<LRawFileDataSoundSource<LSFULAW>>()},
        {"sox aiff 16", 0, "-b 16 -e signed-integer", "aiff", 2, 44100, Kind::Int, Is<LRawFileDataSoundSource<LSFBE16>>()},
        {"sox aiff 24", 0, "-b 24 -e signed-integer", "aiff", 1, 48000, Kind::Int, Is<LRawFileDataSoundSource<LSFBE24>>()},
        {"sox aiff-c NONE", 0, "-b 16 -e signed-integer", "aifc", 2, 16000, Kind::Int, Is<LRawFileDataSoundSource<LSFBE16>>()},
        {"sox aiff-c twos", 0, "-b 16 -e signed-integer", "aifc", 1, 16000, Kind::Int, Is<LRawFileDataSoundSource<LSFBE16>>(),
         "twos"},
        {"sox aiff-c fl32", 0, "-b 32 -e floating-point", "aifc", 2, 44100, Kind::FloatBe,
         Is<LRawFileDataSoundSource<LSFFRE32>>()},
        {"sox aiff-c fl64", 0, "-b 64 -e floating-point", "aifc", 1, 44100, Kind::FloatBe,
         Is<LRawFileDataSoundSource<LSFFRE64>>()},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = ScratchPath(std::string("peer.") + c.ext);
        // Rows with the same extension share a path. Removing the last file keeps a row from being
        // tested on its predecessor's bytes.
        unlink(path.c_str());
        ASSERT_TRUE(c.sfFormat ? MakeWithLibsndfile(path, c, 30000) : MakeWithSox(path, c));
        if (c.patch) {
            std::string b = ReadWholeFile(path);
            // The first match is taken, and the assertion stops the test if sox wrote no such
            // compression type, as there would be nothing to rewrite.
            size_t at = b.find("NONE");
            ASSERT_NE(at, std::string::npos);
            b.replace(at, 4, c.patch);
            WriteWholeFile(path, b);
        }
        sf_count_t frames = 0;
        int channels = 0, rate = 0;
        // Read after the patch, so libsndfile decodes the very bytes our reader gets.
        std::vector<sample_t> reference = Reference(path, c.kind, frames, channels, rate);
        // Guards against two empty results comparing equal. With a null handle sf_strerror
        // describes the last failed open.
        ASSERT_GT(frames, 1000) << sf_strerror(nullptr);

        bool wave = std::string(c.ext) == "wav";
        LSoundSource src = wave ? LWaveFile::OpenSource(path.c_str()) : LAifFile::OpenSource(path.c_str());
        ASSERT_FALSE(src.Error()) << (int)src.GetErrorCode();
        EXPECT_TRUE(c.isReader(src.get()));
        EXPECT_EQ(src.GetChannels(), c.channels);
        EXPECT_EQ(src.GetSampleRate(), c.rate);
        EXPECT_EQ(src.GetEndSample(), frames);
        // The comparison is exact, without tolerance, so a different rounding of a single sample
        // fails.
        EXPECT_EQ(ReadSourceFrames(src, frames, 3001), reference);
    }
}

// The chunks of a RIFF or FORM file after its 12-byte header, each with its header and pad byte.
std::vector<std::string> Chunks(const std::string& file, bool bigEndian)
{
    std::vector<std::string> out;
    // Stops when fewer than 8 bytes remain, too few for a chunk header.
    for (size_t at = 12; at + 8 <= file.size();) {
        // Skips the four-character name to reach the size. The bytes are read as unsigned so that
        // values from 0x80 up are not sign-extended.
        const unsigned char* p = (const unsigned char*)file.data() + at + 4;
        uint32_t size = bigEndian ? (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]
                                  : (uint32_t)p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0];
        // An odd size is followed by a pad byte that it does not count: 17 takes 8 + 17 + 1 = 26
        // bytes, 16 takes 24.
        size_t whole = 8 + (size_t)size + (size & 1);
        out.push_back(file.substr(at, whole));
        at += whole;
    }
    return out;
}

// Puts chunks back together under a new header. Only the first 12 bytes of head are used, so
// callers pass the whole original file.
std::string Form(const std::string& head, const std::vector<std::string>& chunks, bool bigEndian)
{
    // The form type (such as "WAVE") starts the body because the size in the header counts it, but
    // not the 8 bytes before it.
    std::string body = head.substr(8, 4);
    for (const std::string& c : chunks)
        body += c;
    uint32_t size = (uint32_t)body.size();
    return head.substr(0, 4) + (bigEndian ? Be32(size) : Le32(size)) + body;
}

// Valid files laid out otherwise than libsndfile writes them: a 'fmt ' chunk of odd size with its
// pad byte, and AIFF sound data ahead of the COMM chunk. libsndfile reads them; so do we, sample
// for sample.
TEST(AudioFilePeers, OddFmtChunkAndSoundDataFirstReadAsLibsndfileReadsThem)
{
    struct Case {
        PeerCase peer;
        std::function<std::string(const std::string&)> relayout;
    } cases[] = {
        {{"wav fmt of 17 bytes", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "", "wav", 2, 44100, Kind::Int, nullptr},
         [](const std::string& file) {
             // The first 16 bytes of the format fields are kept and a zero byte is added, making
             // 17; the second zero is the pad, outside the stored size.
             std::vector<std::string> chunks = Chunks(file, false);
             for (std::string& c : chunks)
                 if (c.compare(0, 4, "fmt ") == 0)
                     c = ChunkLe("fmt ", c.substr(8, 16) + std::string(1, '\0')) + std::string(1, '\0');
             return Form(file, chunks, false);
         }},
        {{"aiff SSND before COMM", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "", "aiff", 2, 44100, Kind::Int, nullptr},
         [](const std::string& file) {
             std::vector<std::string> chunks = Chunks(file, true);
             // The partition is stable, so the other chunks keep their order behind the sound
             // data.
             std::stable_partition(chunks.begin(), chunks.end(),
                                   [](const std::string& c) { return c.compare(0, 4, "SSND") == 0; });
             return Form(file, chunks, true);
         }},
        {{"aiff-c SSND before COMM", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "", "aiff", 1, 22050, Kind::FloatBe, nullptr},
         [](const std::string& file) {
             std::vector<std::string> chunks = Chunks(file, true);
             std::stable_partition(chunks.begin(), chunks.end(),
                                   [](const std::string& c) { return c.compare(0, 4, "SSND") == 0; });
             return Form(file, chunks, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer.name);
        std::string path = ScratchPath(std::string("relaid.") + c.peer.ext);
        unlink(path.c_str());
        ASSERT_TRUE(MakeWithLibsndfile(path, c.peer, 5000));
        std::string original = ReadWholeFile(path);
        std::string relaid = c.relayout(original);
        // Without this a relayout that changed nothing would pass as an ordinary file.
        ASSERT_NE(relaid, original);
        WriteWholeFile(path, relaid);
        sf_count_t frames = 0;
        int channels = 0, rate = 0;
        // The reference comes from the relaid file, not the original, so libsndfile must accept
        // the layout too.
        std::vector<sample_t> reference = Reference(path, c.peer.kind, frames, channels, rate);
        ASSERT_EQ(frames, 5000) << sf_strerror(nullptr);

        bool wave = std::string(c.peer.ext) == "wav";
        LSoundSource src = wave ? LWaveFile::OpenSource(path.c_str()) : LAifFile::OpenSource(path.c_str());
        ASSERT_FALSE(src.Error()) << (int)src.GetErrorCode();
        EXPECT_EQ(src.GetChannels(), c.peer.channels);
        EXPECT_EQ(src.GetSampleRate(), c.peer.rate);
        EXPECT_EQ(src.GetEndSample(), frames);
        EXPECT_EQ(ReadSourceFrames(src, frames, 3001), reference);
    }
}

// Extensible float from the peers is refused as a format not handled.
TEST(AudioFilePeers, ExtensibleFloatIsRefused)
{
    // The kind and the null reader check are just fillers here: nothing is decoded, and the file
    // is made only to be refused.
    PeerCase c{"sf extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, "", "wav", 2, 44100, Kind::FloatLe, nullptr};
    std::string path = ScratchPath("peer-float.wav");
    ASSERT_TRUE(MakeWithLibsndfile(path, c, 1000));
    EXPECT_EQ(LWaveFile::OpenSource(path.c_str()).GetErrorCode(), 5);
}

} // namespace
