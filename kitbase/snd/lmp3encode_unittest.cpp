/*
 * Drives the MP3 encoder through a table of constant and variable bit-rate settings and checks
 * what comes out. Each row becomes one file in a temporary folder: a generated tone goes through
 * the copy job into the sink, the sink is closed, and only then is the file read back. The first
 * check reads the raw frame header without the decoder, so a wrong rate or channel layout is told
 * apart from a decoding problem. The second decodes the file and compares it with a newly
 * generated tone. A case that fails is reported and the loop moves on to the next.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/audiounittest.h"
#include "kitbase/snd/lmp3encodesink.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lsourcetosink.h"

namespace {

// One row of settings, in the order the CBR and VBR macros fill it. Changing the order of the
// fields means changing both macros.
struct LMp3EncodeCase {
    // Serves both as the output file name and as the label in error messages, so it must differ
    // from row to row.
    const char* name;
    bool constantBitRate;
    uint16_t bitRate;   // constant rate, or the variable minimum
    uint16_t maxBitRate; // variable only
    uint8_t vbrQuality;
    uint8_t channelMode;
    bool highQuality;
    bool errorProtection;
};

// Pastes the mode onto LMP3_CHANNELMODE_, so MONO becomes LMP3_CHANNELMODE_MONO. The 0 and 3 fill
// the maximum rate and the variable quality, which the sink does not read at a constant rate.
#define CBR(rate, mode, hq, ep, name) {name, true, rate, 0, 3, LMP3_CHANNELMODE_##mode, hq, ep}
// High quality is fixed at true because the sink reads that setting only at a constant rate.
#define VBR(lo, hi, q, mode, ep, name) {name, false, lo, hi, q, LMP3_CHANNELMODE_##mode, true, ep}

// The names spell out the settings but do not set them: a final T or F repeats the error
// protection argument, and LQ marks a row with high quality off. Keep both in step when editing a
// row.
const LMp3EncodeCase kCases[] = {
    CBR(128, FORCEMS, true, false, "Shimmer_CBR128_FORCE_F.mp3"),
    CBR(128, STEREO, true, false, "Shimmer_CBR128_STEREO_F.mp3"),
    CBR(128, JOINTSTEREO, true, false, "Shimmer_CBR128_JOINT_F.mp3"),
    CBR(128, MONO, true, false, "Shimmer_CBR128_MONO_F.mp3"),
    CBR(128, AUTO, true, true, "Shimmer_CBR128_AUTO_T.mp3"),
    CBR(128, JOINTSTEREO, false, false, "Shimmer_CBR128_JOINT_LQ_F.mp3"),
    CBR(8, STEREO, true, false, "Shimmer_CBR8_STEREO_F.mp3"),
    CBR(8, MONO, false, true, "Shimmer_CBR8_MONO_LQ_T.mp3"),
    CBR(16, JOINTSTEREO, true, false, "Shimmer_CBR16_JOINT_F.mp3"),
    CBR(32, STEREO, true, true, "Shimmer_CBR32_STEREO_T.mp3"),
    CBR(64, MONO, true, false, "Shimmer_CBR64_MONO_F.mp3"),
    CBR(96, FORCEMS, false, false, "Shimmer_CBR96_FORCE_LQ_F.mp3"),
    CBR(160, MONO, true, false, "Shimmer_CBR160_MONO_F.mp3"),
    CBR(192, JOINTSTEREO, true, true, "Shimmer_CBR192_JOINT_T.mp3"),
    CBR(224, AUTO, true, false, "Shimmer_CBR224_AUTO_F.mp3"),
    CBR(256, STEREO, false, false, "Shimmer_CBR256_STEREO_LQ_F.mp3"),
    CBR(320, FORCEMS, true, false, "Shimmer_CBR320_FORCE_F.mp3"),
    CBR(320, STEREO, true, true, "Shimmer_CBR320_STEREO_T.mp3"),

    VBR(32, 320, 0, STEREO, false, "Shimmer_VBR_32_320_0_STEREO_F.mp3"),
    VBR(32, 320, 3, JOINTSTEREO, false, "Shimmer_VBR_32_320_3_JOINT_F.mp3"),
    VBR(32, 320, 3, FORCEMS, false, "Shimmer_VBR_32_320_3_FORCE_F.mp3"),
    VBR(32, 320, 3, MONO, false, "Shimmer_VBR_32_320_3_MONO_F.mp3"),
    VBR(32, 320, 3, AUTO, true, "Shimmer_VBR_32_320_3_AUTO_T.mp3"),
    VBR(32, 320, 9, STEREO, false, "Shimmer_VBR_32_320_9_STEREO_F.mp3"),
    VBR(32, 256, 2, JOINTSTEREO, false, "Shimmer_VBR_32_256_2_JOINT_F.mp3"),
    VBR(32, 224, 4, STEREO, true, "Shimmer_VBR_32_224_4_STEREO_T.mp3"),
    VBR(32, 192, 5, MONO, false, "Shimmer_VBR_32_192_5_MONO_F.mp3"),
    VBR(32, 160, 6, JOINTSTEREO, false, "Shimmer_VBR_32_160_6_JOINT_F.mp3"),
    VBR(32, 128, 7, STEREO, false, "Shimmer_VBR_32_128_7_STEREO_F.mp3"),
    VBR(40, 320, 3, FORCEMS, true, "Shimmer_VBR_40_320_3_FORCE_T.mp3"),
    VBR(48, 256, 2, STEREO, false, "Shimmer_VBR_48_256_2_STEREO_F.mp3"),
    VBR(56, 224, 1, JOINTSTEREO, false, "Shimmer_VBR_56_224_1_JOINT_F.mp3"),
    VBR(64, 320, 0, MONO, false, "Shimmer_VBR_64_320_0_MONO_F.mp3"),
    VBR(64, 128, 4, AUTO, false, "Shimmer_VBR_64_128_4_AUTO_F.mp3"),
    VBR(80, 160, 5, STEREO, true, "Shimmer_VBR_80_160_5_STEREO_T.mp3"),
    VBR(96, 192, 3, JOINTSTEREO, false, "Shimmer_VBR_96_192_3_JOINT_F.mp3"),
    VBR(112, 224, 2, FORCEMS, false, "Shimmer_VBR_112_224_2_FORCE_F.mp3"),
    VBR(128, 320, 1, STEREO, false, "Shimmer_VBR_128_320_1_STEREO_F.mp3"),
    VBR(160, 320, 0, JOINTSTEREO, true, "Shimmer_VBR_160_320_0_JOINT_T.mp3"),
    VBR(8, 160, 5, STEREO, false, "Shimmer_VBR_8_160_5_STEREO_F.mp3"),
    VBR(8, 128, 6, MONO, false, "Shimmer_VBR_8_128_6_MONO_F.mp3"),
    VBR(8, 64, 7, JOINTSTEREO, false, "Shimmer_VBR_8_64_7_JOINT_F.mp3"),
    VBR(8, 32, 8, STEREO, true, "Shimmer_VBR_8_32_8_STEREO_T.mp3"),
    VBR(16, 64, 4, MONO, false, "Shimmer_VBR_16_64_4_MONO_F.mp3"),
    VBR(16, 128, 3, FORCEMS, false, "Shimmer_VBR_16_128_3_FORCE_F.mp3"),
    VBR(16, 160, 9, AUTO, false, "Shimmer_VBR_16_160_9_AUTO_F.mp3"),
    VBR(24, 96, 5, JOINTSTEREO, false, "Shimmer_VBR_24_96_5_JOINT_F.mp3"),
    VBR(24, 48, 6, MONO, true, "Shimmer_VBR_24_48_6_MONO_T.mp3"),
    VBR(8, 16, 8, STEREO, false, "Shimmer_VBR_8_16_8_STEREO_F.mp3"),
    VBR(8, 8, 9, MONO, false, "Shimmer_VBR_8_8_9_MONO_F.mp3"),
    VBR(8, 8, 0, JOINTSTEREO, false, "Shimmer_VBR_8_8_0_JOINT_F.mp3"),
    VBR(8, 8, 1, STEREO, false, "Shimmer_VBR_8_8_1_STEREO_F.mp3"),
};
// Adding or dropping a row stops the build until this count is changed too.
static_assert(sizeof(kCases) / sizeof(kCases[0]) == 52, "18 constant and 34 variable bit-rate cases");

// Two seconds of the test signal: a tone the lowest rates keep at a steady level (at 997 Hz
// their frames swing its level by a third from one 50 ms window to the next).
const sampleposition_t kFrames = 44100 * 2;
const double kToneHz = 440;

#undef CBR
#undef VBR

// The first frame header of the file: its sample rate and channel mode bits.
bool ReadFirstFrameHeader(const char* path, int& rate, int& mode)
{
    // The row is the header's two version bits and the column its two sampling bits. Row 1 is the
    // reserved version and is refused before the lookup.
    static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    unsigned char header[4] = {};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, header, sizeof(header));
    close(fd);
    // Wants eleven set sync bits and layer bits 01, which mean Layer III. A second byte of 0xFB
    // passes: its top three bits are set and (0xFB >> 1) & 3 is 1. A file that began with an ID3
    // tag would fail here.
    if (n != 4 || header[0] != 0xFF || (header[1] & 0xE0) != 0xE0 || ((header[1] >> 1) & 3) != 1)
        return false;
    int version = (header[1] >> 3) & 3;
    int index = (header[2] >> 2) & 3;
    // Must come before the lookup: sampling index 3 is reserved and the table has only three
    // columns.
    if (version == 1 || index == 3)
        return false;
    // For the bytes FF FB 90 the version is 3 and the index 0, giving 44,100 Hz; with F3 as the
    // second byte the version is 2 and the rate 22,050 Hz.
    rate = kRates[version][index];
    // The top two bits of the fourth byte; 3 means a single channel.
    mode = header[3] >> 6;
    return true;
}

} // namespace

// Encodes a test signal with every kind of setting through OpenMp3Sink and the copy job, checks
// that each file is an MP3 stream at the rate and channel layout the sink chose, and decodes it
// with the program's own decoder: its length and loudness must be the signal's.
class LUnitTestMP3Encode : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LMP3Encode"; }
    int GetTestSpeed() const override { return 2; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestMP3Encode", 0);
        char temp[LSTR];
        char mp3[LSTR];
        char folder[LSTR];
        LFile::GetTempFolder(temp);
        // The && chain builds both paths before it creates the folder, and stops at the first step
        // that fails.
        if (!LFile::_MakeFilePath(mp3, temp, "mp3", "") || !LFile::_MakeFilePath(folder, mp3, "encode", "") ||
            !LFile::CreateFolderTree(folder)) {
            p.SetErrorF("Unable to create file: %s", folder);
            return;
        }
        for (const LMp3EncodeCase& c : kCases) {
            if (p.IsToStop())
                return;
            char path[LSTR];
            LFile::_MakeFilePath(path, folder, c.name, "");
            // Removes what an earlier run left, so the checks below cannot pass on an old file. A
            // missing file is the normal case, so the result is ignored.
            unlink(path);

            // The constructor loads the user's saved settings. The assignments below replace each
            // one the sink reads, so the results do not depend on the user's preferences.
            LMp3EncodeSettings settings;
            settings.ConstantBitRate = c.constantBitRate;
            // The one bitRate column feeds both the constant rate and the variable minimum;
            // ConstantBitRate decides which of them the sink uses.
            settings.CBRBitRate = c.bitRate;
            settings.VBRMinBitRate = c.bitRate;
            settings.VBRMaxBitRate = c.maxBitRate;
            settings.VBRQuality = c.vbrQuality;
            settings.ChannelMode = c.channelMode;
            settings.HighQuality = c.highQuality;
            settings.ErrorProtection = c.errorProtection;
            // The source, the sink and the header check all take this count. The sink picks mono
            // mode itself when it is given one channel.
            const chancount_t channels = c.channelMode == LMP3_CHANNELMODE_MONO ? 1 : 2;

            LPRSourceToSink job;
            job.szStatus = "Codificando mp3";
            job.lssSource = LSoundSource(new LTestSourceSin(44100, channels, kToneHz, kFrames));
            job.lsnkSink = OpenMp3Sink(path, settings, 44100, (unsigned char)channels);
            // Taken from the sink, not assumed to be 44,100: ChooseOutputRate lowers the rate to
            // 22,050 when the bit rate or variable minimum is below 32, as in the CBR 8 rows.
            const samplerate_t rate = job.lsnkSink.GetSampleRate();
            // The error test comes first, so the copy job never runs on a sink that failed to
            // open.
            if (job.lsnkSink.Error() || Process(p, job) != LPROCESS_COMPLETE) {
                p.SetErrorF("Unable to create file: %s", path);
                continue;
            }
            // The sink flushes the encoder and writes the tag frame when it is destroyed, so the
            // file must be let go here, before it is read.
            job.lsnkSink.Close();

            int headerRate = 0;
            int headerMode = 0;
            if (!ReadFirstFrameHeader(path, headerRate, headerMode)) {
                p.SetErrorF("%s: no MP3 frame at the start", c.name);
                continue;
            }
            if (headerRate != rate)
                p.SetErrorF("%s: frames at %d Hz, the sink chose %d Hz", c.name, headerRate, (int)rate);
            // Compares two yes-or-no answers: mode 3 must appear exactly when there is one
            // channel. For two channels modes 0, 1 and 2 all pass, so the kind of stereo is not
            // checked.
            if ((headerMode == 3) != (channels == 1))
                p.SetErrorF("%s: channel mode %d for %d channel(s)", c.name, headerMode, (int)channels);

            LSoundSource decoded = LMP3File::OpenSource(path, false);
            if (decoded.Error()) {
                p.SetErrorF("Unable to open '%s' as an Mp3.", path);
                continue;
            }
            // The copy job has already read the first source, so the comparison gets a new one
            // with the same arguments and therefore the same tone from its start.
            LSoundSource signal(new LTestSourceSin(44100, channels, kToneHz, kFrames));
            LAudioUnitTest::CompareFiles(p, "test signal", path, signal, decoded, true, true, 200, 0.07);
        }
    }
};

static LUnitTestMP3Encode gLUnitTestMP3Encode;
