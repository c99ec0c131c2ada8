/*
 * Checks the sinks and sources that keep GSM audio in files, both bare streams of 33-byte frames
 * and WAV files of 65-byte blocks. Most tests write a swelling tone through a sink, let the end of
 * a scope close it, and then look at the bytes or decode them with our source, toast's tools or
 * libsndfile. The closing matters, because the last frame and the header's sizes are only final
 * after it. The remaining tests read a file still being recorded, and damaged or missing ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/snd/lfapdata.h"
#include "kitbase/snd/lgsmfile.h"
#include "support/audiofiles.h"
#include "support/damagedfiles.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

// Copied rather than cast because the offset may be unaligned. The caller must leave four bytes
// from the offset on, and the host must be little-endian like the file.
uint32_t U32(const std::string& b, size_t at)
{
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

std::vector<sample_t> Tone(int n)
{
    std::vector<sample_t> s(n);
    // The swell reaches at most 0.6 + 0.4 = 1, so the peak is 0x30000, or 12288 in 16-bit terms,
    // well under full scale.
    for (int i = 0; i < n; i++)
        s[i] = (sample_t)lround(0x30000 * sin(i * 0.07) * (0.6 + 0.4 * sin(i * 0.001)));
    return s;
}

// Feeds the sink in blocks, the last one short if need be: 100 samples in sevens make 14 writes
// and one of 2. The sink stays open; closing it is left to the caller.
void WriteAll(LSoundSink& sink, const std::vector<sample_t>& s, int block = 1000)
{
    for (size_t i = 0; i < s.size(); i += block)
        sink.Write(s.data() + i, (samplecount_t)std::min<size_t>(block, s.size() - i));
}

double SnrDb(const std::vector<double>& ref, const std::vector<double>& got, size_t skip)
{
    double sig = 0, err = 0;
    for (size_t i = skip; i < ref.size() && i < got.size(); i++) {
        sig += ref[i] * ref[i];
        err += (ref[i] - got[i]) * (ref[i] - got[i]);
    }
    return 10 * log10(sig / (err + 1e-9));
}

TEST(GSMFile, SinksCloseWithTheExpectedSizes)
{
    // A frame is 33 bytes for 160 samples; a WAV block is 65 bytes for 320, after a 48-byte
    // header. A part-filled one is padded out, so 330 samples take two blocks, 130 bytes. 320 take
    // one, 65 bytes, plus a pad byte for even length that the data size leaves out.
    struct Case {
        bool wave;
        int samples;
        size_t fileBytes;
        uint32_t dataSize;
    } cases[] = {{false, 100, 33, 0}, {false, 0, 0, 0}, {false, 320, 66, 0},
                 {true, 330, 48 + 130, 130}, {true, 320, 48 + 65 + 1, 65}, {true, 0, 48, 0}};
    for (const Case& c : cases) {
        std::string path = ScratchPath("sizes.gsm");
        std::vector<sample_t> s = Tone(c.samples);
        {
            // The casts give both arms of ?: one type, as pointers to two different sink classes
            // have none in common.
            LSoundSink sink(c.wave ? (LSoundSinkBase*)new LGSMWaveSink(path.c_str(), 8000)
                                   : (LSoundSinkBase*)new LGSMFileSink(path.c_str()));
            EXPECT_FALSE(sink.Error());
            // Seven divides neither 160 nor 320, so frames have to be gathered across writes.
            WriteAll(sink, s, 7);
        }
        std::string b = ReadWholeFile(path);
        EXPECT_EQ(b.size(), c.fileBytes) << c.wave << " " << c.samples;
        if (c.wave) {
            EXPECT_EQ(U32(b, 44), c.dataSize);
            EXPECT_EQ(U32(b, 4), c.dataSize + 40);
            // 8000 / 320 = 25 blocks a second, times 65 bytes.
            EXPECT_EQ(U32(b, 28), 1625u);
        } else if (!b.empty()) {
            EXPECT_EQ((uint8_t)b[0] >> 4, 0xD);
        }
    }
}

TEST(GSMFile, SourceCountsWholeFramesAndReadsAroundTheEdges)
{
    std::string path = ScratchPath("edges.gsm");
    std::vector<sample_t> s = Tone(480);
    {
        LSoundSink sink(new LGSMFileSink(path.c_str()));
        WriteAll(sink, s);
    }
    std::string b = ReadWholeFile(path);
    WriteWholeFile(path, b + "0123456"); // 106 bytes: a partial fourth frame
    LSoundSource src = LGSMFile::OpenSource(path.c_str());
    // 106 bytes hold three whole frames, 3 * 160 samples; the 7 odd bytes count for nothing.
    EXPECT_EQ(src.GetEndSample(), 480);
    EXPECT_EQ(src.GetSampleRate(), 8000);
    std::vector<sample_t> all(480);
    src.Read(all.data(), 480);

    // Positions before 0 read as silence: 40 zeros, then the 160 samples of frame 0, which match
    // the first pass because that too began with a fresh decoder.
    src.Seek(-40);
    std::vector<sample_t> out(200);
    src.Read(out.data(), 200);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(out[i], 0);
    for (int i = 0; i < 160; i++)
        ASSERT_EQ(out[40 + i], all[i]) << i;

    // After a seek the frame is decoded from a reset decoder: frame 1 as a fresh decoder gives it.
    src.Seek(161);
    sample_t got[10];
    src.Read(got, 10);
    LGSMFrame f;
    f.DecodeNormal((const unsigned char*)b.data() + 33);
    LGSMDecoder fresh;
    sample_t expect[160];
    fresh.DecodeFrame(f, expect);
    // Position 161 is sample 1 of frame 1, hence the offset.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(got[i], expect[1 + i]);

    // Samples 470 to 479 are the last of the audio; the other ten are silence, yet the position
    // moves on by all twenty.
    src.Seek(470);
    src.Read(out.data(), 20);
    EXPECT_NE(out[9], 0);
    for (int i = 10; i < 20; i++)
        EXPECT_EQ(out[i], 0);
    EXPECT_EQ(src.GetPositionSample(), 490);

    // An empty file is a valid recording of length 0, unlike a missing one.
    WriteWholeFile(path, "");
    LSoundSource empty = LGSMFile::OpenSource(path.c_str());
    EXPECT_EQ(empty.GetEndSample(), 0);
    LSoundSource missing = LGSMFile::OpenSource(ScratchPath("no-such.gsm").c_str());
    EXPECT_EQ(missing.GetErrorCode(), LSOUNDSOURCE_ERROR_FILE);
}

// ".gsm" files are toast's format: untoast decodes ours, we decode toast's.
TEST(GSMFile, InteroperatesWithToast)
{
    if (system("command -v toast >/dev/null && command -v untoast >/dev/null") != 0)
        GTEST_SKIP() << "toast/untoast (libgsm-tools) are not installed";
    // Whole frames, so nothing is padded and untoast must give exactly n samples.
    const int n = 160 * 100;
    std::vector<sample_t> s = Tone(n);
    std::vector<double> ref(n);
    std::vector<short> pcm(n);
    for (int i = 0; i < n; i++) {
        ref[i] = s[i] / 16.0;
        pcm[i] = (short)(s[i] / 16);
    }
    std::string ours = ScratchPath("ours.gsm");
    {
        LSoundSink sink(new LGSMFileSink(ours.c_str()));
        WriteAll(sink, s);
    }
    std::string decoded = ScratchPath("ours.raw");
    // With -l the raw side is 16-bit linear in host byte order, which the casts to and from short
    // rely on.
    ASSERT_EQ(system(("untoast -l -c < '" + ours + "' > '" + decoded + "'").c_str()), 0);
    std::string d = ReadWholeFile(decoded);
    ASSERT_EQ(d.size(), (size_t)n * 2);
    std::vector<double> peer(n);
    for (int i = 0; i < n; i++)
        peer[i] = ((const short*)d.data())[i];
    // The codec is lossy, so a floor stands in for equality; unrelated audio of equal power would
    // score about -3 dB.
    EXPECT_GT(SnrDb(ref, peer, 320), 8.0);

    std::string raw = ScratchPath("in.raw");
    WriteWholeFile(raw, std::string((const char*)pcm.data(), pcm.size() * 2));
    std::string theirs = ScratchPath("theirs.gsm");
    ASSERT_EQ(system(("toast -l -c < '" + raw + "' > '" + theirs + "'").c_str()), 0);
    LSoundSource src = LGSMFile::OpenSource(theirs.c_str());
    ASSERT_EQ(src.GetEndSample(), n);
    std::vector<sample_t> got(n);
    for (int i = 0; i < n; i += 4000)
        src.Read(got.data() + i, std::min(4000, n - i));
    std::vector<double> gotd(got.begin(), got.end());
    for (double& v : gotd)
        v /= 16.0;
    EXPECT_GT(SnrDb(ref, gotd, 320), 8.0);
}

// GSM 6.10 in WAV: libsndfile reads our files with our sizes, and we read libsndfile's.
TEST(GSMFile, WaveFilesInteroperateWithLibsndfile)
{
    // 50 whole blocks and 100 samples, so closing the sink pads out a 51st.
    const int n = 320 * 50 + 100;
    std::vector<sample_t> s = Tone(n);
    std::vector<double> ref(s.begin(), s.end());
    for (double& v : ref)
        v /= 16.0;
    std::string ours = ScratchPath("ours-gsm.wav");
    {
        LSoundSink sink(new LGSMWaveSink(ours.c_str(), 8000));
        WriteAll(sink, s);
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(ours.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_GSM610);
    // libsndfile rounds its count of a file without a 'fact' chunk up by a block; the audio is ours.
    EXPECT_GE(info.frames, 320 * 51);
    std::vector<short> pcm(info.frames);
    sf_read_short(f, pcm.data(), info.frames);
    sf_close(f);
    std::vector<double> peer(pcm.begin(), pcm.end());
    EXPECT_GT(SnrDb(ref, peer, 320), 8.0);

    std::string theirs = ScratchPath("theirs-gsm.wav");
    SF_INFO winfo{};
    winfo.samplerate = 8000;
    winfo.channels = 1;
    winfo.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;
    SNDFILE* w = sf_open(theirs.c_str(), SFM_WRITE, &winfo);
    ASSERT_NE(w, nullptr);
    std::vector<short> in(n);
    for (int i = 0; i < n; i++)
        in[i] = (short)(s[i] / 16);
    sf_write_short(w, in.data(), n);
    sf_close(w);
    std::string b = ReadWholeFile(theirs);
    // Walks the chunks from after the 12-byte RIFF header. An odd-sized chunk is followed by a pad
    // byte, so a size of 65 moves on by 8 + 66. Once the data chunk is found, the offset is left
    // on its first byte.
    size_t at = 12;
    uint32_t dataSize = 0;
    while (at + 8 <= b.size()) {
        uint32_t size = U32(b, at + 4);
        if (memcmp(b.data() + at, "data", 4) == 0) {
            dataSize = size;
            at += 8;
            break;
        }
        at += 8 + size + (size & 1);
    }
    ASSERT_GT(dataSize, 0u);
    LReadFile file(theirs.c_str(), LFILESHARING_NONE);
    // The source is given no offset, so the file has to stand at the first data byte when handed
    // over.
    file.Seek64(at);
    LSoundSource src(new LGSMWaveSource(file, dataSize, 8000));
    EXPECT_EQ(src.GetEndSample(), (dataSize / 65) * 320);
    std::vector<sample_t> got(n);
    for (int i = 0; i < n; i += 4000)
        src.Read(got.data() + i, std::min(4000, n - i));
    std::vector<double> gotd(got.begin(), got.end());
    for (double& v : gotd)
        v /= 16.0;
    EXPECT_GT(SnrDb(ref, gotd, 320), 8.0);
}

// While recording, the header carries placeholder sizes; a reader reaches to the last whole
// block on disk.
TEST(GSMFile, WaveFileBeingRecordedReadsToTheLastWholeBlock)
{
    std::string path = ScratchPath("recording-gsm.wav");
    // Left open for the whole test, which is what keeps the placeholder sizes in the header.
    LSoundSink sink(new LGSMWaveSink(path.c_str(), 8000));
    std::vector<sample_t> s = Tone(320 * 3 + 50);
    WriteAll(sink, s);
    std::string b = ReadWholeFile(path);
    EXPECT_EQ(U32(b, 4), 0xFFFFFFFFu);
    // 0xFFFFFFFF less the 40 header bytes that the RIFF size also counts.
    EXPECT_EQ(U32(b, 44), 0xFFFFFFD7u);
    LReadFile file(path.c_str(), LFILESHARING_NONE);
    file.Seek64(48);
    LSoundSource src(new LGSMWaveSource(file, U32(b, 44), 8000));
    // Of 1010 samples written, three blocks of 320 are complete and the last 50 still wait for a
    // full one. The huge size passed in must give way to the file's real length.
    EXPECT_EQ(src.GetEndSample(), 960);
}

// GSM files of other programs or of a damaged disk, as the recordings browser opens them: what
// cannot be read is refused with a plain line, what can is decoded to its last whole block and
// silence after it; never an error line or an assertion. A file gone is the same.
TEST(GSMFile, DamagedFilesGiveTheirWholeBlocksOrAFailureWithPlainLinesOnly)
{
    struct Case {
        const char* name;
        int code;
        sampleposition_t end;
        const char* line;
    } cases[] = {
        {"frames-of-any-bits.gsm", 0, 480, nullptr},
        {"shorter-than-a-frame.gsm", 0, 0, nullptr},
        {"wave-data-past-the-file.wav", 0, 32000, nullptr},
        {"wave-half-a-block.wav", 0, 0, nullptr},
        {"wave-rate-0.wav", LSOUNDSOURCE_ERROR_FORMAT, 0, "LWaveFile::OpenSource nChannels or nSamplesPerSec is invalid"},
    };
    std::vector<std::string> named;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        named.push_back(c.name);
        // Set up before the open, so that its traces are caught, and anew for each case, so that
        // one file's lines cannot satisfy another's check.
        TraceCapture trace;
        const std::string path = DamagedFilePath("gsm", c.name);
        LSoundSource src = LFAPOpenSource(path.c_str());
        EXPECT_EQ(src.GetErrorCode(), c.code);
        if (c.line) {
            EXPECT_TRUE(trace.Contains(c.line)) << trace.Text();
        }
        if (!src.Error()) {
            EXPECT_EQ(src.GetEndSample(), c.end);
            // Reads 700 samples beyond the end, more than two further blocks' worth, all of which
            // must be silence.
            const std::vector<sample_t> all = ReadSourceFrames(src, c.end + 700);
            for (size_t i = (size_t)c.end; i < all.size(); i++)
                ASSERT_EQ(all[i], 0) << i;
        }
        EXPECT_THAT(trace.ErrorLines(), testing::ElementsAre()) << trace.Text();
    }
    // Fails if the folder holds a damaged file that has no case here, or if the cases stand in
    // another order than the folder's list.
    EXPECT_EQ(named, DamagedFileNames("gsm"));

    TraceCapture trace;
    LSoundSource missing = LGSMFile::OpenSource(ScratchPath("gone.gsm").c_str());
    EXPECT_EQ(missing.GetErrorCode(), LSOUNDSOURCE_ERROR_FILE);
    EXPECT_TRUE(trace.Contains("LGSMFileSource::LGSMFileSource Unable to open file: "));
    EXPECT_THAT(trace.ErrorLines(), testing::ElementsAre()) << trace.Text();
}

} // namespace
