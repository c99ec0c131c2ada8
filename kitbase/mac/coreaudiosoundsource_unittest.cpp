// The audio-file decoder's self test: linear PCM WAV and AIFF files and MP3 files read equal to
// the program's own readers block by block (also after seeking back), and files in other formats
// decode to known digests.
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lmd5.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/coreaudiosoundsource.h"
#include "kitbase/snd/laiffile.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lwavefile.h"

namespace {

// Lets a table row name the reader to compare with.
typedef LSoundSource (*LOpenReader)(const char* path);

// Fits the two-argument call to LOpenReader, with the same second argument that
// OpenCoreAudioSoundSource passes.
LSoundSource OpenMp3(const char* path) { return LMP3File::OpenSource(path, true); }

// One test file with the answers expected for it. The row also selects the kind of test:
// comparison with a reader if pfnOpen is set, a digest otherwise.
struct LCoreAudioTestFile {
    const char* szFile;
    samplerate_t SampleRate;
    chancount_t nChans;
    // The width the decoder must report, which for compressed files is the 16 bits they are
    // decoded to and not a property of the stored data.
    uint32_t uBitsPerSample;
    // Bits per second as the file service reports it.
    samplerate_t BitRate;
    // The program's own reader of the file, or null: then the digest of the decoded WAV file.
    LOpenReader pfnOpen;
    // Needed when pfnOpen is null and the file is not skipped; null in the other rows.
    const char* szMD5;
    // Formats the file service of this system does not decode (no AAC or AMR decoder backs it).
    bool bNotDecodedHere;
};

// Named by rate, channels and bits.
#define PCMWAV(name, rate, ch, bits) {name, rate, ch, bits, rate * ch * bits, LWaveFile::OpenSource, nullptr, false}

// The expected bit rate of PCM is the product of the three numbers: 48000 * 8 * 16 gives 6144000
// for the last row.
const LCoreAudioTestFile kWaveFiles[] = {
    PCMWAV("08000_1_08.wav", 8000, 1, 8),
    PCMWAV("08000_1_16.wav", 8000, 1, 16),
    PCMWAV("08000_2_08.wav", 8000, 2, 8),
    PCMWAV("11025_1_16.wav", 11025, 1, 16),
    PCMWAV("11025_2_08.wav", 11025, 2, 8),
    PCMWAV("16000_1_24.wav", 16000, 1, 24),
    PCMWAV("16000_2_16.wav", 16000, 2, 16),
    PCMWAV("22050_1_08.wav", 22050, 1, 8),
    PCMWAV("22050_2_16.wav", 22050, 2, 16),
    PCMWAV("22050_2_24.wav", 22050, 2, 24),
    PCMWAV("32000_1_32.wav", 32000, 1, 32),
    PCMWAV("32000_2_16.wav", 32000, 2, 16),
    PCMWAV("44100_1_16.wav", 44100, 1, 16),
    PCMWAV("44100_2_16.wav", 44100, 2, 16),
    PCMWAV("44100_2_24.wav", 44100, 2, 24),
    PCMWAV("44100_2_32.wav", 44100, 2, 32),
    PCMWAV("48000_2_32.wav", 48000, 2, 32),
    PCMWAV("48000_8_16.wav", 48000, 8, 16),
};
// Has to be changed together with the table, so a row cannot get lost unnoticed.
static_assert(sizeof(kWaveFiles) / sizeof(kWaveFiles[0]) == 18, "18 WAV files");

#undef PCMWAV

// The bit rates are written out here but follow the same product: 22050 * 1 * 16 is 352800.
const LCoreAudioTestFile kAiffFiles[] = {
    {"stereo_44100_a.aif", 44100, 2, 16, 1411200, LAifFile::OpenSource, nullptr, false},
    {"stereo_44100_b.aif", 44100, 2, 16, 1411200, LAifFile::OpenSource, nullptr, false},
    {"mono_22050.aif", 22050, 1, 16, 352800, LAifFile::OpenSource, nullptr, false},
};

// The bit rate is that of the stored data: the u-law file has 8000 samples of 8 bits per second,
// which makes 64000, although its decoded width is 16.
const LCoreAudioTestFile kOtherFiles[] = {
    {"gsm_08000.wav", 8000, 1, 16, 13240, nullptr, "eed518bfa84ce72f970b13be99a4e2a8", false},
    {"gsm_11025.wav", 11025, 1, 16, 17899, nullptr, "d4878446c04a0c22a6cbb5d7d98651f3", false},
    {"aac_44100.m4a", 44100, 2, 16, 128000, nullptr, nullptr, true},
    {"aac_44100.aac", 44100, 2, 16, 128000, nullptr, nullptr, true},
    {"amr_08000.amr", 8000, 1, 16, 12200, nullptr, nullptr, true},
    {"au_44100_stereo.au", 44100, 2, 16, 1411200, nullptr, "f9415891e87150cae8e02c21d6eebb0e", false},
    {"au_44100_mono.au", 44100, 1, 16, 705600, nullptr, "09268e331e6ca7869f6a36456fbe1d7b", false},
    {"au_08000_ulaw.au", 8000, 1, 16, 64000, nullptr, "de5ec0a794da2680dae15913ee65cf54", false},
    {"au_08000_mono.au", 8000, 1, 16, 128000, nullptr, "786a09fa7561a0869d94048c5b273123", false},
};
static_assert(sizeof(kOtherFiles) / sizeof(kOtherFiles[0]) == 9, "9 files in other formats");

// The MP3 files go to the program's own decoder behind the same entry point.
const LCoreAudioTestFile kMp3Files[] = {
    {"cbr8_16000_mono.mp3", 16000, 1, 16, 8000, OpenMp3, nullptr, false},
    {"cbr32_22050_stereo.mp3", 22050, 2, 16, 32000, OpenMp3, nullptr, false},
    {"cbr64_22050_mono.mp3", 22050, 1, 16, 64000, OpenMp3, nullptr, false},
    {"cbr64_44100_stereo.mp3", 44100, 2, 16, 64000, OpenMp3, nullptr, false},
    {"cbr128_44100_joint.mp3", 44100, 2, 16, 128000, OpenMp3, nullptr, false},
    {"cbr160_24000_stereo.mp3", 24000, 2, 16, 160000, OpenMp3, nullptr, false},
    {"vbr4_44100_joint.mp3", 44100, 2, 16, 93267, OpenMp3, nullptr, false},
};

// Joins a list of files to the folder that holds them.
struct LCoreAudioTestTable {
    const char* szFolder;
    const LCoreAudioTestFile* pFiles;
    size_t nFiles;
};

// The tables run in this order, and two of them share a folder.
const LCoreAudioTestTable kTables[] = {
    {"testwavefileopen", kWaveFiles, sizeof(kWaveFiles) / sizeof(kWaveFiles[0])},
    {"gensource", kAiffFiles, sizeof(kAiffFiles) / sizeof(kAiffFiles[0])},
    {"gensource", kOtherFiles, sizeof(kOtherFiles) / sizeof(kOtherFiles[0])},
    {"mp3source", kMp3Files, sizeof(kMp3Files) / sizeof(kMp3Files[0])},
};

// The first failing check reports and ends the test.
#define LUTCHECKFAIL(p, cond)                                                                     \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            (p).SetErrorF("Condition [%s] failed at [%s:%i]", #cond, __FILE__, __LINE__);         \
            return false;                                                                         \
        }                                                                                         \
    } while (0)

// Digests the given number of samples, not frames. The hex buffer must hold 33 characters: 32
// digits and the terminator.
void BufferMD5(const LSampleArray& buffer, size_t samples, char* hex)
{
    LMD5::GetMD5(buffer.p, (uint32_t)(samples * sizeof(sample_t)), hex);
}

} // namespace

// Walks through the tables and gives each file to one of two checks, both of which open it through
// OpenCoreAudioSoundSource. The checks return false after reporting an error, and the first
// failure ends the whole run.
class LUnitTestCoreAudioSoundSource : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestCoreAudioSoundSource"; }

    void RunTest(LUTInterface& p) override
    {
        LDebug::Log("LUnitTestCoreAudioSoundSource::RunTest", false);
        p.SetStatus("Running LUnitTestCoreAudioSoundSource", 0);
        // All folders are looked for before the first file is opened, so missing test data is
        // reported at once and not halfway through the run.
        for (const LCoreAudioTestTable& table : kTables) {
            char folder[LSTR];
            GetTestDirectorySubFolder(folder, "kitbase", "snd", table.szFolder);
            if (!LFile::IsFolder(folder)) {
                p.SetErrorF("Test data folder not available: %s\r\nPlease make sure you have checked out the "
                            "unittesting folder from svn.",
                            folder);
                return;
            }
        }
        for (const LCoreAudioTestTable& table : kTables) {
            char folder[LSTR];
            GetTestDirectorySubFolder(folder, "kitbase", "snd", table.szFolder);
            for (size_t i = 0; i < table.nFiles; i++) {
                const LCoreAudioTestFile& f = table.pFiles[i];
                // Asked before each file, so a stop request takes effect between files and not
                // inside one.
                if (p.IsToStop())
                    return;
                // Skipped files are logged and do not count as failures. Their rows have neither a
                // reader nor a digest, so neither check below could run on them.
                if (f.bNotDecodedHere) {
                    LDebug::Log("LUnitTestCoreAudioSoundSource: skipped, this system's audio file service has no "
                                "decoder for: ",
                                f.szFile, false);
                    continue;
                }
                char path[LSTR];
                LFile::_MakeFilePath(path, folder, f.szFile, "");
                p.SetStatusF(1, "Testing %s", f.szFile);
                const bool passed = f.pfnOpen ? CompareWithReader(p, f, path) : DecodeToDigest(p, f, path);
                // The error has already been set by the failing check, so nothing is reported
                // here.
                if (!passed)
                    return;
            }
        }
    }

private:
    // Checks the two control messages that every decoder from the entry point must answer, whether
    // the file service or the MP3 source stands behind it.
    static bool CheckAnswers(LUTInterface& p, const LCoreAudioTestFile& f, LSoundSource& source)
    {
        intptr_t bits = 0;
        LUTCHECKFAIL(p, source.ControlMessage(LSOUNDCONTROL_BITSPERSAMPLE, &bits));
        // Only the low 8 bits are compared, which is enough for the widths in the tables, 8 to 32.
        LUTCHECKFAIL(p, (uint32_t)(bits & 0xFF) == f.uBitsPerSample);
        intptr_t bitRate = 0;
        LUTCHECKFAIL(p, source.ControlMessage(LSOUNDCONTROL_BITRATE, &bitRate));
        // The failing condition is reported as text without its values, so the actual rate is
        // logged first.
        if (bitRate != f.BitRate)
            LTRACEF("[%s], BR=[%i]", f.szFile, (int)bitRate);
        LUTCHECKFAIL(p, bitRate == f.BitRate);
        return true;
    }

    // The decoder beside the program's own reader, block by block, three times over.
    static bool CompareWithReader(LUTInterface& p, const LCoreAudioTestFile& f, const char* path)
    {
        // Two independent sources on the same file, so each keeps its own position.
        LSoundSource source = OpenCoreAudioSoundSource(path);
        LSoundSource reader = f.pfnOpen(path);
        LUTCHECKFAIL(p, !source.Error());
        LUTCHECKFAIL(p, !reader.Error());
        if (!CheckAnswers(p, f, source))
            return false;
        // The program's own reader sets the expected length, and the decoder has to agree with it.
        const sampleposition_t end = reader.GetEndSample();
        LUTCHECKFAIL(p, source.GetEndSample() == end);
        const chancount_t ch = reader.GetChannels();
        LSampleArray a(LS_MAXAUDBUF, ch);
        LSampleArray b(LS_MAXAUDBUF, ch);
        // The size of a full block in samples; LS_MAXAUDBUF counts frames.
        const size_t samples = (size_t)LS_MAXAUDBUF * ch;
        char digestA[33], digestB[33];
        // From the second pass on, both sources stand at the end of the file, so the seek to 0
        // also tests rewinding from there.
        for (int pass = 0; pass < 3; pass++) {
            source.Seek(0);
            reader.Seek(0);
            // Also fails for an empty file, for which the loop below would compare nothing and
            // still pass.
            LUTCHECKFAIL(p, source.GetPositionSample() < source.GetEndSample());
            LUTCHECKFAIL(p, reader.GetPositionSample() < reader.GetEndSample());
            LUTCHECKFAIL(p, source.GetSampleRate() == reader.GetSampleRate());
            LUTCHECKFAIL(p, source.GetChannels() == reader.GetChannels());
            LUTCHECKFAIL(p, source.GetEndSample() == reader.GetEndSample());
            LUTCHECKFAIL(p, source.GetPositionSample() == reader.GetPositionSample());
            while (reader.GetPositionSample() < end) {
                const sampleposition_t at = reader.GetPositionSample();
                // The last block is cut to what is left. If LS_MAXAUDBUF were 4096, a file of
                // 10000 frames would be read as 4096, 4096 and 1808.
                const samplecount_t n = end - at < LS_MAXAUDBUF ? end - at : LS_MAXAUDBUF;
                // Reading the same block twice shows that a seek lands on the exact frame and that
                // no state of the decoder carries over from the first read.
                for (int read = 0; read < 2; read++) {
                    // The second time after seeking back over the block.
                    source.Seek(at);
                    reader.Seek(at);
                    LUTCHECKFAIL(p, source.GetPositionSample() == at);
                    LUTCHECKFAIL(p, reader.GetPositionSample() == at);
                    // The digests cover the whole buffers even when n is smaller, so the part
                    // behind the last short block must be equal on both sides. Clearing it also
                    // makes a write past the n frames show up as a difference.
                    memset(a.p, 0, samples * sizeof(sample_t));
                    memset(b.p, 0, samples * sizeof(sample_t));
                    source.Read(a.p, n);
                    reader.Read(b.p, n);
                    // Read has to advance by exactly n; the outer loop relies on this to move on
                    // to the next block.
                    LUTCHECKFAIL(p, source.GetPositionSample() == at + n);
                    LUTCHECKFAIL(p, reader.GetPositionSample() == at + n);
                    LUTCHECKFAIL(p, source.GetPositionSample() == reader.GetPositionSample());
                    BufferMD5(a, samples, digestA);
                    BufferMD5(b, samples, digestB);
                    // Hex digits may be in either case, so the comparison ignores it.
                    LUTCHECKFAIL(p, strcasecmp(digestA, digestB) == 0);
                }
            }
            // The blocks must add up to the length exactly, without running past the end.
            LUTCHECKFAIL(p, source.GetPositionSample() == source.GetEndSample());
            LUTCHECKFAIL(p, reader.GetPositionSample() == reader.GetEndSample());
        }
        return true;
    }

    // The whole file decoded into a PCM WAV file, whose digest is known.
    static bool DecodeToDigest(LUTInterface& p, const LCoreAudioTestFile& f, const char* path)
    {
        // There is no reader to compare with here, so the decoded samples are written to a
        // temporary WAV file and its digest is compared with the one in the table.
        LSoundSource source = OpenCoreAudioSoundSource(path);
        LUTCHECKFAIL(p, !source.Error());
        if (!CheckAnswers(p, f, source))
            return false;
        intptr_t bits = 0;
        // The reported width becomes the width of the WAV file; CheckAnswers has already matched
        // it with the table.
        source.ControlMessage(LSOUNDCONTROL_BITSPERSAMPLE, &bits);
        char temp[LSTR], wav[LSTR];
        LFile::GetTempFolder(temp);
        LUTCHECKFAIL(p, LFile::_MakeFilePath(wav, temp, f.szFile, ".wav"));
        // Removes what an earlier run may have left. The result is not looked at, since normally
        // there is no such file.
        unlink(wav);
        const sampleposition_t end = source.GetEndSample();
        {
            // The sink lives only in this block, so it is destroyed before the digest is taken
            // from the file.
            LSoundSink sink = LWaveFile::OpenSinkPCM(wav, f.SampleRate, f.nChans, (uint16_t)bits, 0);
            LUTCHECKFAIL(p, !sink.Error());
            LSampleArray buffer(LS_MAXAUDBUF, source.GetChannels());
            source.Seek(0);
            // The decoder pads a failed read with silence and still advances, so the loop ends
            // even then, and the fault shows up as a wrong digest.
            while (source.GetPositionSample() < end) {
                const sampleposition_t at = source.GetPositionSample();
                const samplecount_t n = end - at < LS_MAXAUDBUF ? end - at : LS_MAXAUDBUF;
                source.Read(buffer.p, n);
                LUTCHECKFAIL(p, source.GetPositionSample() == at + n);
                // The length must not change while the file is being decoded.
                LUTCHECKFAIL(p, source.GetEndSample() == end);
                sink.Write(buffer.p, n);
            }
        }
        char digest[33];
        // Taken over the complete file, header included, so a change in what the WAV writer puts
        // out alters the digest just as a change in the decoder does.
        LMD5::GetMD5FromFile(wav, digest);
        // Logs the digest found, because the failure report below gives only the text of the
        // condition.
        if (strcasecmp(digest, f.szMD5) != 0)
            LTRACEF("[%s]: %s", f.szFile, digest);
        LUTCHECKFAIL(p, strcasecmp(digest, f.szMD5) == 0);
        return true;
    }
};

// Constructed during static initialisation, before main; nothing else here refers to it by name.
static LUnitTestCoreAudioSoundSource gLUnitTestCoreAudioSoundSource;
