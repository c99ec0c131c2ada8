/*
 * Drives the WAV writer, the recording repair and the codec settings file through real files, then
 * checks the resulting bytes at fixed header offsets. Small helpers make a tone, feed it to a sink
 * in blocks and pick little-endian numbers out of the file. Most sinks live in an inner scope,
 * because leaving it closes the file and puts the final sizes in the header; reads made before
 * that see the open-ended state. Where the data itself matters, libsndfile, sox or the WAV reader
 * helper decodes it independently. Two tests fork, so that a killed writer or a file size limit
 * touches only the child process.
 */
#include <gtest/gtest.h>

#include <sndfile.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/snd/lwavefile.h"
#include "support/audiofiles.h"
#include "support/scratchfiles.h"

namespace {

// Gives 0 when the four bytes do not lie wholly inside b, so a file that came out too short fails
// the comparison instead of reading past the end. The bytes are copied in host order, which
// matches the file on a little-endian machine.
uint32_t U32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= b.size())
        memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t U16(const std::string& b, size_t at)
{
    uint16_t v = 0;
    memcpy(&v, b.data() + at, 2);
    return v;
}

// Interleaved sine tones, each channel at its own pitch (0.05 and 0.07 radians per frame for the
// first two), so exchanged or shifted channels do not compare equal.
std::vector<sample_t> Tone(int frames, int channels)
{
    std::vector<sample_t> s((size_t)frames * channels);
    // A 16-bit step is 16 units of sample_t, so the peak 0x40000 is 16384 in 16-bit terms, half of
    // full scale. Clearing the low four bits leaves exact multiples of 16, which lets a 16-bit
    // file give back every sample without rounding.
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            s[(size_t)i * channels + c] = (sample_t)lround(0x40000 * sin(i * (0.05 + 0.02 * c))) & ~15;
    return s;
}

// Both block and the count passed to Write are frames, not samples. The last block is whatever
// remains: 1000 frames in blocks of 300 go out as 300, 300, 300 and 100.
void WriteAll(LSoundSink& sink, const std::vector<sample_t>& s, int channels, int block = 3000)
{
    int frames = (int)(s.size() / channels);
    for (int i = 0; i < frames; i += block)
        sink.Write(s.data() + (size_t)i * channels, std::min(block, frames - i));
}

// Sets only the four fields that choose an encoding. The byte rate and block size keep their
// default values, so the header checks also show that the sink works these out itself.
LWaveFileFormat Format(uint16_t tag, int channels, uint32_t rate, uint16_t bits)
{
    LWaveFileFormat f;
    f.wFormatTag = tag;
    f.nChannels = (uint16_t)channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    return f;
}

TEST(WaveWriter, StereoSixteenBitFileHasItsSizesOpenAndClosed)
{
    std::string path = ScratchPath("pcm16.wav");
    std::vector<sample_t> s = Tone(1000, 2);
    {
        // The default format is 16-bit stereo PCM at 44100 Hz. The braces matter: the sink's
        // destructor closes the file, and the checks after them need the final sizes.
        LSoundSink sink = LWaveFile::OpenSink(path.c_str(), LWaveFileFormat());
        ASSERT_FALSE(sink.Error());
        WriteAll(sink, s, 2, 300);
        // Open: the RIFF size's marker; less than a second written, the data size of the empty file.
        std::string open = ReadWholeFile(path);
        EXPECT_EQ(U32(open, 4), 0xFFFFFFFFu);
        EXPECT_EQ(U32(open, 42), 0u);
        // 46 header bytes and 1000 frames of 4 bytes. The blocks are already in the file before
        // the sink closes.
        EXPECT_EQ(open.size(), 4046u);
    }
    std::string b = ReadWholeFile(path);
    EXPECT_EQ(b.size(), 4046u);
    // The RIFF size leaves out its own 8-byte chunk header: 4046 - 8 = 4038.
    EXPECT_EQ(U32(b, 4), 4038u);
    EXPECT_EQ(U32(b, 42), 4000u);
    EXPECT_EQ(U32(b, 28), 176400u);
    EXPECT_EQ(U16(b, 32), 4);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(info.frames, 1000);
    std::vector<short> got(2000);
    sf_read_short(f, got.data(), 2000);
    sf_close(f);
    // libsndfile returns plain 16-bit values, hence the factor 16 back to sample_t units.
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(got[i] * 16, s[i]) << i;
}

TEST(WaveWriter, OddDataGetsAPadByteAndSeekBackCutsTheFile)
{
    std::string path = ScratchPath("pcm8.wav");
    {
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 8000, 1, 8, 0);
        std::vector<sample_t> s = Tone(3, 1);
        sink.Write(s.data(), 3);
    }
    std::string b = ReadWholeFile(path);
    // 46 header bytes, 3 data bytes and 1 pad byte. RIFF chunks start at even offsets, but the pad
    // is not counted in the data size, which stays 3.
    EXPECT_EQ(b.size(), 50u);
    EXPECT_EQ(U32(b, 42), 3u);

    {
        // Same path again, starting at frame 0: nothing of the 8-bit file may remain in the sizes
        // checked below.
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 8000, 2, 16, 0);
        std::vector<sample_t> s = Tone(100, 2);
        sink.Write(s.data(), 100);
        sink.Seek(200); // forward: refused
        sink.Seek(10);
        sink.Write(s.data(), 5);
    }
    b = ReadWholeFile(path);
    // The seek to frame 10 drops the 90 frames behind it and the next 5 are appended there, which
    // makes 15 frames of 4 bytes.
    EXPECT_EQ(U32(b, 42), 15u * 4);
    EXPECT_EQ(b.size(), 46u + 60);
}

// Every encoding the writer offers is identified and read back by libsndfile with our samples.
TEST(WaveWriter, EveryEncodingReadsBackThroughLibsndfile)
{
    struct Case {
        uint16_t tag, bits;
        int channels, rate, sfFormat;
        // A tolerance of 0 marks the encodings that must keep the tone exactly; the others lose
        // precision by their nature.
        double tolerance; // in 16-bit steps, RMS
    } cases[] = {
        {1, 8, 2, 22050, SF_FORMAT_PCM_U8, 160},   {1, 16, 2, 44100, SF_FORMAT_PCM_16, 0},
        {1, 24, 1, 48000, SF_FORMAT_PCM_24, 0},    {1, 32, 2, 44100, SF_FORMAT_PCM_32, 0},
        {3, 32, 2, 44100, SF_FORMAT_FLOAT, 0},     {6, 8, 1, 8000, SF_FORMAT_ALAW, 400},
        {7, 8, 2, 8000, SF_FORMAT_ULAW, 400},      {17, 4, 1, 11025, SF_FORMAT_IMA_ADPCM, 800},
        {49, 0, 1, 8000, SF_FORMAT_GSM610, 3000},
    };
    for (const Case& c : cases) {
        std::string path = ScratchPath("enc-" + std::to_string(c.tag) + "-" + std::to_string(c.bits) + ".wav");
        std::vector<sample_t> s = Tone(5000, c.channels);
        {
            LSoundSink sink = LWaveFile::OpenSink(path.c_str(), Format(c.tag, c.channels, c.rate, c.bits));
            ASSERT_FALSE(sink.Error()) << "tag " << c.tag;
            WriteAll(sink, s, c.channels);
        }
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << "tag " << c.tag << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | c.sfFormat) << "tag " << c.tag;
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.samplerate, c.rate);
        // Not an equality, because block codecs store whole blocks only. GSM in WAV packs 320
        // samples per block, so 5000 samples need 16 blocks and read back as 5120.
        EXPECT_GE(info.frames, 5000) << "tag " << c.tag;
        std::vector<double> got((size_t)5000 * c.channels);
        sf_readf_double(f, got.data(), 5000);
        sf_close(f);
        double err = 0;
        for (size_t i = 0; i < got.size(); i++) {
            // libsndfile scales doubles to -1..1. Multiplying by 32768 and dividing our sample by
            // 16 brings both to 16-bit steps, the unit of the tolerances.
            double d = got[i] * 32768.0 - s[i] / 16.0;
            err += d * d;
        }
        double rms = sqrt(err / got.size());
        // Exact encodings are still compared with a small margin rather than with 0, since the
        // comparison is done in floating point.
        if (c.tolerance == 0)
            EXPECT_LT(rms, 0.01) << "tag " << c.tag << " bits " << c.bits;
        else
            EXPECT_LT(rms, c.tolerance) << "tag " << c.tag;
        std::string cmd = "sndfile-info '" + path + "' >/dev/null 2>&1";
        // The command line tool is an extra check and is skipped on machines that do not have it.
        if (system("command -v sndfile-info >/dev/null 2>&1") == 0) {
            EXPECT_EQ(system(cmd.c_str()), 0) << "tag " << c.tag;
        }
    }
}

TEST(WaveWriter, UnknownFormatsGiveTheMonoErrorSink)
{
    // 64-bit float, a 4-bit format with tag 2 and the unknown tag 99. All ask for stereo at 44100
    // Hz, so the single channel is what shows that the values come from the error sink; the rate
    // would be the same either way.
    for (LWaveFileFormat f : {Format(3, 2, 44100, 64), Format(2, 2, 44100, 4), Format(99, 2, 44100, 16)}) {
        LSoundSink sink = LWaveFile::OpenSink(ScratchPath("never.wav").c_str(), f);
        EXPECT_TRUE(sink.Error());
        EXPECT_EQ(sink.GetSampleRate(), 44100);
        EXPECT_EQ(sink.GetChannels(), 1);
    }
    // The format is valid here, so the failure comes from opening the file.
    LSoundSink missing = LWaveFile::OpenSink("/no/such/folder/x.wav", LWaveFileFormat());
    EXPECT_TRUE(missing.Error());
}

// Compressed formats carry a "fact" chunk of 12 bytes between "fmt " and "data", so the header
// grows from 46 to 58 bytes and the data size moves from offset 42 to 54.
TEST(WaveWriter, MuLawFileHasItsSizes)
{
    for (int channels : {1, 2}) {
        std::string path = ScratchPath("mulaw.wav");
        {
            LSoundSink sink = LWaveFile::OpenSink(path.c_str(), Format(7, channels, 8000, 8));
            WriteAll(sink, Tone(8000, channels), channels);
        }
        std::string b = ReadWholeFile(path);
        uint32_t D = 8000u * channels;
        EXPECT_EQ(b.size(), 58u + D);
        EXPECT_EQ(U32(b, 4), D + 50);
        EXPECT_EQ(U32(b, 28), 8000u * channels);
        EXPECT_EQ(U16(b, 32), channels);
        // The fact chunk counts frames, not bytes or single samples: it stays 8000 for stereo,
        // while the data size doubles to 16000.
        EXPECT_EQ(U32(b, 46), 8000u);
        EXPECT_EQ(U32(b, 54), D);
    }
}

// Frames libsndfile reads from a file; -1 when it refuses it.
int64_t SndfileFrames(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    return info.frames;
}

// Frames sox decodes from a 16-bit stereo file; -1 when it fails.
int64_t SoxFrames(const std::string& path)
{
    std::string raw = ScratchPath("sox.raw");
    if (system(("sox '" + path + "' -t raw -b 16 -c 2 '" + raw + "' 2>/dev/null").c_str()) != 0)
        return -1;
    // A stereo frame of 16-bit samples takes 4 bytes in the raw output, which has no header.
    return (int64_t)ReadWholeFile(raw).size() / 4;
}

// The sizes follow the data once a second of audio, whatever the blocks, and at a seek back.
TEST(WaveWriter, TheSizesFollowTheDataEverySecond)
{
    struct Case {
        int rate, channels, bits, frames, block;
        // The update comes with the first block that completes a second since the previous update,
        // not at whole seconds of the file. At 8000 Hz in blocks of 501, 16 blocks give 8016
        // frames and 32 give 16032. The next update would be due at 24032, which the 24007 frames
        // never reach, although they pass the three-second mark.
        uint32_t covered; // frames the sizes cover while the sink is open
    } cases[] = {
        {44100, 2, 16, 44099, 1000, 0},      {44100, 2, 16, 44100, 4410, 44100}, {44100, 2, 16, 110250, 4410, 88200},
        {8000, 1, 8, 8000 * 3 + 7, 501, 16032}, {48000, 2, 24, 100000, 8192, 98304},
    };
    for (const Case& c : cases) {
        std::string path = ScratchPath("sizes.wav");
        // Declared inside the loop, so each sink is closed before the next case opens the same
        // path.
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), c.rate, (chancount_t)c.channels, (uint16_t)c.bits, 0);
        WriteAll(sink, Tone(c.frames, c.channels), c.channels, c.block);
        const uint32_t frameBytes = uint32_t(c.channels * c.bits / 8);
        std::string b = ReadWholeFile(path);
        EXPECT_EQ(U32(b, 42), c.covered * frameBytes) << c.rate << " " << c.frames;
        EXPECT_EQ(U32(b, 4), 0xFFFFFFFFu) << "still open";
        // A cut back takes them along at once.
        sink.Seek(10);
        b = ReadWholeFile(path);
        EXPECT_EQ(U32(b, 42), 10 * frameBytes) << c.rate << " " << c.frames;
    }
}

// A recording killed mid-way reads as all but its last second in libsndfile and sox; the repair
// makes it read whole, and a second repair finds nothing to do.
TEST(WaveWriter, RecordingKilledMidWayReadsToItsLastSecondAndIsRepairedWhole)
{
    std::string path = ScratchPath("killed.wav");
    // 118200 frames, two full seconds and 30000 frames more. Blocks of 882 divide 44100 evenly, so
    // the last update falls exactly on frame 88200.
    const int kFrames = 44100 * 2 + 30000;
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // Allocated and never deleted, so no destructor can close the file and write the final
        // sizes in the child.
        LSoundSink* sink = new LSoundSink(LWaveFile::OpenSink(path.c_str(), LWaveFileFormat()));
        std::vector<sample_t> s = Tone(kFrames, 2);
        WriteAll(*sink, s, 2, 882);
        // SIGKILL cannot be caught, so no cleanup runs. What was already written stays in the
        // file, because the system holds it and not the process.
        kill(getpid(), SIGKILL);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Makes sure the child really died from the signal; a normal exit would mean the interrupted
    // state was never produced.
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string b = ReadWholeFile(path);
    // All the data is there, 118200 frames of 4 bytes; only the size in the header lags behind.
    EXPECT_EQ(b.size(), 46u + kFrames * 4u);
    EXPECT_EQ(U32(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(U32(b, 42), 88200u * 4);
    EXPECT_EQ(SndfileFrames(path), 88200);
    const bool sox = system("command -v sox >/dev/null 2>&1") == 0;
    if (sox) {
        EXPECT_EQ(SoxFrames(path), 88200);
    }

    LWaveRepairResult r;
    ASSERT_EQ(LWaveFile::RepairRecording(path.c_str(), &r), LWAVEREPAIR_REPAIRED);
    EXPECT_EQ(r.FramesBefore, 88200);
    EXPECT_EQ(r.FramesAfter, kFrames);
    EXPECT_EQ(r.SampleRate, 44100);
    EXPECT_EQ(SndfileFrames(path), kFrames);
    if (sox) {
        EXPECT_EQ(SoxFrames(path), kFrames);
    }
    // A correct frame count alone would not show damaged audio, so every sample is compared with
    // the tone the child wrote.
    PcmAudio back;
    ASSERT_TRUE(ReadPcmWav(path, back));
    std::vector<sample_t> s = Tone(kFrames, 2);
    ASSERT_EQ(back.samples.size(), s.size());
    for (size_t i = 0; i < s.size(); i++)
        ASSERT_EQ(back.samples[i] * 16, s[i]) << i;
    EXPECT_EQ(LWaveFile::RepairRecording(path.c_str(), &r), LWAVEREPAIR_WHOLE);
}

// What the repair makes of the files it may meet in a recordings folder.
TEST(WaveWriter, RepairSetsOpenEndedSizesFromTheLengthAndLeavesEverythingElse)
{
    // A header of the writer's layout with the given sizes, and data bytes.
    auto file = [](uint16_t tag, int channels, int bits, uint32_t riff, uint32_t data, size_t bytes) {
        std::string f = "RIFF" + Le32(riff) + "WAVE" + ChunkLe("fmt ", Le16(tag) + Le16((uint16_t)channels) +
                                                                             Le32(44100) + Le32(44100u * channels * bits / 8) +
                                                                             Le16((uint16_t)(channels * bits / 8)) +
                                                                             Le16((uint16_t)bits) + Le16(0));
        f += "data" + Le32(data);
        for (size_t i = 0; i < bytes; i++)
            f += char(i * 7);
        return f;
    };
    // Every row expected to be repaired has the RIFF size 0xFFFFFFFF, and no other row has it. A
    // wrong data size alone is therefore no reason to touch a file, as in the row that claims 8000
    // bytes and holds 4000. A row of 4003 bytes is cut to 4000, whole frames of 4 bytes, while 9
    // bytes of 24-bit mono gain a pad byte and end at 46 + 9 + 1 = 56.
    struct Case {
        const char* what;
        std::string bytes;
        LWaveRepair outcome;
        uint32_t dataSize; // after
        size_t length;     // after
    } cases[] = {
        {"the markers of the older writer", file(1, 2, 16, 0xFFFFFFFF, 0xFFFFFFD9, 4000), LWAVEREPAIR_REPAIRED, 4000,
         4046},
        {"sizes a second behind", file(1, 2, 16, 0xFFFFFFFF, 1000, 4000), LWAVEREPAIR_REPAIRED, 4000, 4046},
        {"killed just after an update", file(1, 2, 16, 0xFFFFFFFF, 4000, 4000), LWAVEREPAIR_REPAIRED, 4000, 4046},
        {"a frame cut off", file(1, 2, 16, 0xFFFFFFFF, 0, 4003), LWAVEREPAIR_REPAIRED, 4000, 4046},
        {"float, odd frames count", file(3, 1, 32, 0xFFFFFFFF, 0, 12), LWAVEREPAIR_REPAIRED, 12, 58},
        {"24-bit mono, odd: a pad byte", file(1, 1, 24, 0xFFFFFFFF, 0, 9), LWAVEREPAIR_REPAIRED, 9, 56},
        {"finished, a chunk of another program after it", file(1, 2, 16, 4038, 4000, 4004), LWAVEREPAIR_WHOLE, 4000,
         4050},
        {"finished", file(1, 2, 16, 4038, 4000, 4000), LWAVEREPAIR_WHOLE, 4000, 4046},
        {"finished with its pad byte", file(1, 1, 8, 41, 3, 4), LWAVEREPAIR_WHOLE, 3, 50},
        {"claims more than it holds", file(1, 2, 16, 8038, 8000, 4000), LWAVEREPAIR_WHOLE, 8000, 4046},
        {"empty, markers", file(1, 2, 16, 0xFFFFFFFF, 0xFFFFFFD9, 0), LWAVEREPAIR_REPAIRED, 0, 46},
        {"extensible format", file(0xFFFE, 2, 16, 38, 0, 4000), LWAVEREPAIR_NOTOURS, 0, 4046},
        {"G.711", file(7, 1, 8, 38, 0, 4000), LWAVEREPAIR_NOTOURS, 0, 4046},
        {"no WAV at all", std::string(100, 'x'), LWAVEREPAIR_NOTOURS, 0x78787878, 100},
    };
    for (const Case& c : cases) {
        std::string path = ScratchPath("repair.wav");
        WriteWholeFile(path, c.bytes);
        LWaveRepairResult r;
        EXPECT_EQ(LWaveFile::RepairRecording(path.c_str(), &r), c.outcome) << c.what;
        std::string b = ReadWholeFile(path);
        EXPECT_EQ(b.size(), c.length) << c.what;
        EXPECT_EQ(U32(b, 42), c.dataSize) << c.what;
        if (c.outcome == LWAVEREPAIR_REPAIRED) {
            // 38 is the 46-byte header less the 8 bytes that the RIFF size leaves out. A pad byte
            // is not counted: 9 data bytes give 47, though the file is 56 bytes long.
            EXPECT_EQ(U32(b, 4), c.dataSize + 38) << c.what;
            EXPECT_EQ(b.substr(46, c.dataSize), c.bytes.substr(46, c.dataSize)) << c.what;
            EXPECT_EQ(SndfileFrames(path), int64_t(r.FramesAfter)) << c.what;
        } else {
            // Files that are whole or not ours must stay identical to the last byte.
            EXPECT_EQ(b, c.bytes) << c.what;
        }
    }
    // A file being written (its writer's lock) is left alone, and a missing one fails.
    std::string path = ScratchPath("open.wav");
    LSoundSink sink = LWaveFile::OpenSink(path.c_str(), LWaveFileFormat());
    WriteAll(sink, Tone(1000, 2), 2);
    // The sink is still open here. The result pointer may be null when only the outcome is wanted.
    EXPECT_EQ(LWaveFile::RepairRecording(path.c_str(), nullptr), LWAVEREPAIR_INUSE);
    EXPECT_EQ(U32(ReadWholeFile(path), 42), 0u);
    LWaveRepairResult r;
    EXPECT_EQ(LWaveFile::RepairRecording(ScratchPath("missing.wav").c_str(), &r), LWAVEREPAIR_FAILED);
    EXPECT_EQ(r.Error, ENOENT);
}

// Data past the first chunk continues in further "data" chunks (a sparse file stands for the
// first 4 GB, entered through the start position).
TEST(WaveWriter, DataPastFourGigabytesContinuesInAFurtherChunk)
{
    std::string path = ScratchPath("big.wav");
    // One 4-byte frame short of a full first chunk. Of the three frames written below, one fills
    // that chunk and two open the next.
    uint64_t startFrames = (LWAVE_FIRSTCHUNK_MAX - 4) / 4;
    {
        // truncate needs an existing file, and opening it for writing also empties any leftover.
        // The extended file is all zeros, header included, so the sizes read later were written by
        // the sink.
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
        if (truncate(path.c_str(), (off_t)(46 + LWAVE_FIRSTCHUNK_MAX - 4)) != 0)
            GTEST_SKIP() << "no sparse file of 4 GB here";
    }
    {
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 44100, 2, 16, (int64_t)startFrames);
        ASSERT_FALSE(sink.Error());
        std::vector<sample_t> s = Tone(3, 2);
        sink.Write(s.data(), 3);
        // While open the further chunk's header carries size 0.
        FILE* f = fopen(path.c_str(), "rb");
        fseeko(f, (off_t)(46 + LWAVE_FIRSTCHUNK_MAX), SEEK_SET);
        char head[8];
        ASSERT_EQ(fread(head, 1, 8, f), 8u);
        fclose(f);
        EXPECT_EQ(memcmp(head, "data", 4), 0);
        EXPECT_EQ(U32(std::string(head, 8), 4), 0u);
    }
    FILE* f = fopen(path.c_str(), "rb");
    char header[46];
    ASSERT_EQ(fread(header, 1, 46, f), 46u);
    std::string h(header, 46);
    // Once closed, a file too long for the 32-bit RIFF field carries 0xFFFFFFFE, which keeps it
    // distinct from 0xFFFFFFFF, the value of an open recording.
    EXPECT_EQ(U32(h, 4), 0xFFFFFFFEu);
    EXPECT_EQ(U32(h, 42), (uint32_t)LWAVE_FIRSTCHUNK_MAX);
    fseeko(f, (off_t)(46 + LWAVE_FIRSTCHUNK_MAX), SEEK_SET);
    char head[8];
    ASSERT_EQ(fread(head, 1, 8, f), 8u);
    fclose(f);
    EXPECT_EQ(memcmp(head, "data", 4), 0);
    // Two frames of 4 bytes went into the further chunk.
    EXPECT_EQ(U32(std::string(head, 8), 4), 8u);
    // An offset equal to the chunk's maximum still maps to the end of the first chunk. One byte
    // more also has to step over the 8-byte header of the next chunk, hence 9.
    EXPECT_EQ(LSNKPCMFileBase::DataByteOffset(LWAVE_FIRSTCHUNK_MAX), 46 + LWAVE_FIRSTCHUNK_MAX);
    EXPECT_EQ(LSNKPCMFileBase::DataByteOffset(LWAVE_FIRSTCHUNK_MAX + 1), 46 + LWAVE_FIRSTCHUNK_MAX + 9);

    // Open-ended as the older writer left such files (markers, a further chunk of size 0, a
    // cut-off frame): the repair gives both chunks their sizes from the length.
    {
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const uint32_t marker = 0xFFFFFFD9u, riffMarker = 0xFFFFFFFFu, zero = 0;
        ASSERT_EQ(pwrite(fd, &riffMarker, 4, 4), 4);
        ASSERT_EQ(pwrite(fd, &marker, 4, 42), 4);
        ASSERT_EQ(pwrite(fd, &zero, 4, (off_t)(46 + LWAVE_FIRSTCHUNK_MAX + 4)), 4);
        // The further chunk is 8 header bytes and 8 data bytes, so offset 16 is just behind the
        // last whole frame. These two bytes are the cut-off frame, and the repair removes them
        // again.
        ASSERT_EQ(pwrite(fd, "xy", 2, (off_t)(46 + LWAVE_FIRSTCHUNK_MAX + 16)), 2);
        close(fd);
    }
    LWaveRepairResult r;
    ASSERT_EQ(LWaveFile::RepairRecording(path.c_str(), &r), LWAVEREPAIR_REPAIRED);
    EXPECT_EQ(r.FramesAfter, (int64_t)startFrames + 3);
    f = fopen(path.c_str(), "rb");
    ASSERT_EQ(fread(header, 1, 46, f), 46u);
    h.assign(header, 46);
    EXPECT_EQ(U32(h, 4), 0xFFFFFFFEu);
    EXPECT_EQ(U32(h, 42), (uint32_t)LWAVE_FIRSTCHUNK_MAX);
    fseeko(f, (off_t)(46 + LWAVE_FIRSTCHUNK_MAX), SEEK_SET);
    ASSERT_EQ(fread(head, 1, 8, f), 8u);
    fclose(f);
    EXPECT_EQ(U32(std::string(head, 8), 4), 8u);
    EXPECT_EQ(LFile::GetFileSizeBytes64(path.c_str()), 46 + LWAVE_FIRSTCHUNK_MAX + 16);
    unlink(path.c_str());
}

// A write onto a full disk (a file size limit) is reported, and the file closes with the sizes
// of what reached the disk.
TEST(WaveWriter, WriteOntoAFullDiskIsReportedAndTheFileStaysReadable)
{
    for (uint16_t tag : {(uint16_t)1, (uint16_t)7}) {
        std::string path = ScratchPath("full-" + std::to_string(tag) + ".wav");
        pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            // By default the signal for exceeding the limit would end the child. Ignored, it lets
            // the write fail with EFBIG, which the sink can report.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {100000, 100000};
            setrlimit(RLIMIT_FSIZE, &limit);
            bool failed;
            {
                LSoundSink sink = LWaveFile::OpenSink(path.c_str(), Format(tag, 2, 8000, 16));
                std::vector<sample_t> s = Tone(8000, 2);
                // 80000 frames make 320000 bytes as 16-bit PCM and 160000 as mu-law, so both
                // formats run into the limit of 100000.
                for (int k = 0; k < 10; k++)
                    WriteAll(sink, s, 2, 1000);
                // The system's reason comes with the failure.
                failed = sink.Error() && sink.GetErrorNumber() == EFBIG;
            }
            // The result travels in the exit status, as the parent cannot see the child's
            // variables. The sink's scope has ended by now, so the file is closed, and _exit keeps
            // the child from running the test program's own exit handlers.
            _exit(failed ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "tag " << tag << ": the failed write was not reported";
        std::string b = ReadWholeFile(path);
        ASSERT_LE(b.size(), 100000u);
        size_t header = tag == 1 ? 46 : 58;
        // In both layouts the data size is the last field of the header, right before the data.
        uint32_t dataSize = U32(b, header - 4);
        EXPECT_GT(dataSize, 0u);
        EXPECT_LE(header + dataSize, b.size()) << "tag " << tag << ": the header claims lost data";
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        // Mu-law takes one byte per sample even though the format asked for 16 bits, so its stereo
        // frame has 2 bytes against 4 for PCM.
        EXPECT_EQ(info.frames, (sf_count_t)(dataSize / (tag == 1 ? 4 : 2)));
        sf_close(f);
    }
}

TEST(WavCodecFile, LoadsOnlyValidWffFiles)
{
    std::string folder = MakeScratchFolder("codec");
    std::string good = folder + "/WavCodec.wff";
    LWaveFileFormat saved = Format(7, 1, 8000, 8);
    // Values far apart in the record, so the comparison below covers more than the leading format
    // fields.
    saved.wTrailing1 = 0x1234;
    saved.extra[100] = 0x77;
    saved.SaveToWavCodecFile(good.c_str());
    EXPECT_EQ(ReadWholeFile(good).size(), 1028u);
    LWaveFileFormat loaded;
    loaded.LoadFromWavCodecFile(good.c_str());
    EXPECT_EQ(memcmp(&loaded, &saved, 1028), 0);

    // Rejected paths and contents leave the record as it was.
    WriteWholeFile(folder + "/WavCodec.WFF", ReadWholeFile(good));
    mkdir((folder + "/dir.wff").c_str(), 0777);
    WriteWholeFile(folder + "/dir.wff/plain", ReadWholeFile(good));
    std::string bad = ReadWholeFile(good);
    std::string rateBad = bad, chanBad = bad, tagBad = bad;
    // The record is little-endian: bytes 4 to 7 become the rate 0x80000000, bytes 2 and 3 become
    // 256 channels, and bytes 0 and 1 become format tag 0.
    rateBad[7] = (char)0x80, rateBad[4] = rateBad[5] = rateBad[6] = 0;
    chanBad[2] = 0, chanBad[3] = 1;
    tagBad[0] = tagBad[1] = 0;
    WriteWholeFile(folder + "/rate.wff", rateBad);
    WriteWholeFile(folder + "/chan.wff", chanBad);
    WriteWholeFile(folder + "/tag.wff", tagBad);
    for (const char* name : {"/WavCodec.WFF", "/dir.wff/plain", "/rate.wff", "/chan.wff", "/tag.wff", "/none.wff"}) {
        LWaveFileFormat f;
        LWaveFileFormat before = f;
        f.LoadFromWavCodecFile((folder + name).c_str());
        EXPECT_EQ(memcmp(&f, &before, 1028), 0) << name;
    }

    // A short file replaces only the bytes it has.
    std::string shortFile = bad.substr(0, 20);
    WriteWholeFile(folder + "/short.wff", shortFile);
    LWaveFileFormat f;
    f.extra[5] = 9;
    f.LoadFromWavCodecFile((folder + "/short.wff").c_str());
    EXPECT_EQ(f.wFormatTag, 7);
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(f.extra[5], 9);

    char path[LSTR];
    LWaveFileFormat::GetWavCodecFilePath(path);
    EXPECT_NE(strstr(path, "WavCodec.wff"), nullptr);
    LWaveFileFormat def;
    EXPECT_EQ(def.wFormatTag, 1);
    // 44100 frames of 4 bytes each, the rate of 16-bit stereo.
    EXPECT_EQ(def.nAvgBytesPerSec, 176400u);
}

} // namespace
