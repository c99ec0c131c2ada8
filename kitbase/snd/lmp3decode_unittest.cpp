// The MP3 decoder's self tests: encodings of one recording at many bit rates, qualities and
// stereo modes, each decoded and compared with the recording.
#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/audiounittest.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lwavefile.h"

namespace {

// One row of the table below: a file name without its folder, which RunTest completes, and the two
// limits it passes on to CompareFiles.
struct LMP3DecodeTestFile {
    const char* szFile;
    // The RMS envelope tolerance of the comparison.
    double dTolerance;
    // The length tolerance in milliseconds: the files the encoder resampled end a little apart.
    int iLengthToleranceMs;
};

// The recording that each decoded file is measured against. It lies in the "original" folder,
// beside "decode".
const char* const szMP3ControlFile = "shimmer-trimmed.wav";

// The envelope limit widens as the bit rate falls: 0.01 for constant rates from 112 up, 0.02 at 96
// and 80, and as much as 0.12 for the variable files held to 8. Only the constant rates 56, 48,
// 32, 16 and 8 are allowed a difference in length, of 51, 76 or 100 ms. A new row needs its file
// in the "decode" folder.
const LMP3DecodeTestFile kFiles[] = {
    {"shimmer-CBR128-high-stereo.mp3", 0.01, 0},
    {"shimmer-CBR128-high-joint.mp3", 0.01, 0},
    {"shimmer-CBR128-high-force.mp3", 0.01, 0},
    {"shimmer-CBR128-high-mono.mp3", 0.01, 0},
    {"shimmer-CBR128-low-stereo.mp3", 0.01, 0},
    {"shimmer-CBR128-low-joint.mp3", 0.01, 0},
    {"shimmer-CBR128-low-mono.mp3", 0.01, 0},
    {"shimmer-CBR128-stereo-crc.mp3", 0.01, 0},
    {"shimmer-CBR128-joint-crc.mp3", 0.01, 0},
    {"shimmer-CBR128-high-joint.mp3", 0.01, 0},
    {"shimmer-CBR320-high-stereo.mp3", 0.01, 0},
    {"shimmer-CBR320-high-joint.mp3", 0.01, 0},
    {"shimmer-CBR320-low-joint.mp3", 0.01, 0},
    {"shimmer-CBR320-joint-crc.mp3", 0.01, 0},
    {"shimmer-CBR160-high-joint.mp3", 0.01, 0},
    {"shimmer-CBR160-low-stereo.mp3", 0.01, 0},
    {"shimmer-CBR160-mono.mp3", 0.01, 0},
    {"shimmer-CBR112-high-joint.mp3", 0.01, 0},
    {"shimmer-CBR112-stereo.mp3", 0.01, 0},
    {"shimmer-CBR96-stereo.mp3", 0.02, 0},
    {"shimmer-CBR96-stereo-crc.mp3", 0.02, 0},
    {"shimmer-CBR80-stereo.mp3", 0.02, 0},
    {"shimmer-CBR80-high-stereo.mp3", 0.02, 0},
    {"shimmer-CBR64-mono.mp3", 0.02, 0},
    {"shimmer-CBR64-stereo.mp3", 0.09, 0},
    {"shimmer-CBR64-joint.mp3", 0.09, 0},
    {"shimmer-CBR56-stereo.mp3", 0.1, 51},
    {"shimmer-CBR56-joint.mp3", 0.1, 51},
    {"shimmer-CBR56-mono.mp3", 0.1, 51},
    {"shimmer-CBR48-stereo.mp3", 0.09, 76},
    {"shimmer-CBR48-joint.mp3", 0.09, 76},
    {"shimmer-CBR40-stereo.mp3", 0.06, 0},
    {"shimmer-CBR40-mono.mp3", 0.06, 0},
    {"shimmer-CBR32-stereo.mp3", 0.07, 100},
    {"shimmer-CBR32-joint.mp3", 0.07, 100},
    {"shimmer-CBR32-mono.mp3", 0.07, 100},
    {"shimmer-CBR32-joint-crc.mp3", 0.07, 100},
    {"shimmer-CBR24-stereo.mp3", 0.09, 0},
    {"shimmer-CBR24-joint.mp3", 0.09, 0},
    {"shimmer-CBR16-mono.mp3", 0.07, 100},
    {"shimmer-CBR16-mono-crc.mp3", 0.07, 100},
    {"shimmer-CBR8-stereo.mp3", 0.1, 100},
    {"shimmer-CBR8-joint.mp3", 0.1, 100},
    {"shimmer-CBR8-mono.mp3", 0.1, 100},
    {"shimmer-VBR-32-320-0-stereo.mp3", 0.01, 0},
    {"shimmer-VBR-32-320-0-joint.mp3", 0.01, 0},
    {"shimmer-VBR-32-320-0-mono.mp3", 0.01, 0},
    {"shimmer-VBR-32-320-0-joint-crc.mp3", 0.01, 0},
    {"shimmer-VBR-32-320-5-stereo.mp3", 0.01, 0},
    {"shimmer-VBR-32-320-5-joint.mp3", 0.01, 0},
    {"shimmer-VBR-32-320-5-force.mp3", 0.01, 0},
    {"shimmer-VBR-32-320-5-mono.mp3", 0.01, 0},
    {"shimmer-VBR-32-320-5-joint-crc.mp3", 0.01, 0},
    {"shimmer-VBR-32-320-9-stereo.mp3", 0.1, 0},
    {"shimmer-VBR-32-320-9-joint.mp3", 0.1, 0},
    {"shimmer-VBR-128-128-0-joint.mp3", 0.01, 0},
    {"shimmer-VBR-128-128-5-joint.mp3", 0.01, 0},
    {"shimmer-VBR-128-128-5-stereo.mp3", 0.01, 0},
    {"shimmer-VBR-160-160-0-joint.mp3", 0.01, 0},
    {"shimmer-VBR-160-160-5-joint.mp3", 0.01, 0},
    {"shimmer-VBR-160-160-5-stereo.mp3", 0.01, 0},
    {"shimmer-VBR-80-224-0-joint.mp3", 0.01, 0},
    {"shimmer-VBR-80-224-5-joint.mp3", 0.01, 0},
    {"shimmer-VBR-80-224-5-mono.mp3", 0.01, 0},
    {"shimmer-VBR-32-64-5-joint.mp3", 0.02, 0},
    {"shimmer-VBR-32-64-5-mono.mp3", 0.02, 0},
    {"shimmer-VBR-8-64-9-joint.mp3", 0.1, 0},
    {"shimmer-VBR-8-64-9-mono.mp3", 0.1, 0},
    {"shimmer-VBR-8-16-5-stereo.mp3", 0.1, 0},
    {"shimmer-VBR-8-16-5-mono.mp3", 0.1, 0},
    {"shimmer-VBR-8-24-5-joint.mp3", 0.1, 0},
    {"shimmer-VBR-8-8-0-mono.mp3", 0.12, 0},
    {"shimmer-VBR-8-8-9-stereo.mp3", 0.12, 0},
};
// Has to be changed together with the table. It counts rows and not distinct names:
// shimmer-CBR128-high-joint.mp3 stands second and tenth, so it is decoded and compared twice.
static_assert(sizeof(kFiles) / sizeof(kFiles[0]) == 73, "73 entries, one file listed twice");

} // namespace

// Each encoding of the recording decoded beside the recording itself: lengths and loudness
// envelopes within the entry's tolerances.
class LUnitTestMP3Decode : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "MP3 Decode"; }

    // Goes through the table in order, opening both sources afresh for each row and leaving the
    // verdict to CompareFiles. A file that cannot be opened is logged and passed over, so the
    // remaining rows still run.
    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestMP3Decode", 0);
        char folder[LSTR], mp3[LSTR], decode[LSTR], original[LSTR], reference[LSTR];
        // From the test folder the paths become mp3/decode for the encodings and
        // mp3/original/shimmer-trimmed.wav for the recording. They are the same for all rows, so
        // they are built once.
        GetTestDirectorySubFolder(folder, "kitbase", "snd", "testaudioprocesses");
        LFile::_MakeFilePath(mp3, folder, "mp3", "");
        LFile::_MakeFilePath(decode, mp3, "decode", "");
        LFile::_MakeFilePath(original, mp3, "original", "");
        LFile::_MakeFilePath(reference, original, szMP3ControlFile, "");
        for (const LMP3DecodeTestFile& f : kFiles) {
            // Looked at before each file, so a stop leaves the remaining rows untested.
            if (p.IsToStop())
                return;
            // The extra 16 characters leave room for the word in front of the file name.
            char status[LSTR + 16];
            snprintf(status, sizeof status, "Testing %s", f.szFile);
            p.SetStatus(status, 1);
            char path[LSTR];
            LFile::_MakeFilePath(path, decode, f.szFile, "");
            LSoundSource decoded(new LMP3Source(path, false, true));
            // The log names the full path, which shows whether the file itself or the whole test
            // folder is missing.
            if (decoded.Error()) {
                LDebug::Log("Please check that you have access to file: ", path, false);
                continue;
            }
            // Opened again for each row, because a comparison reads the source through and the
            // next one has to start from the beginning.
            LSoundSource control = LWaveFile::OpenSource(reference);
            if (control.Error()) {
                LDebug::Log("Please check that you have access to file: ", reference, false);
                continue;
            }
            // The row's limits go last, length before envelope: for shimmer-CBR48-stereo.mp3 that
            // is 76 ms and 0.09. The two paths go along with the opened sources.
            LAudioUnitTest::CompareFiles(p, path, reference, decoded, control, true, true, f.iLengthToleranceMs,
                                         f.dTolerance);
        }
    }
};

// No code here uses this object by name. It is built before main starts, so its constructor must
// not depend on other global objects being ready.
static LUnitTestMP3Decode gLTestMP3Decode;

// Kept for the self-test list: the decoder has one path, which the test above covers.
class LUnitTestMP3Optimizations : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "MP3 Decode Optimizations"; }

    // Opens no sound file and compares nothing. It sets the status and leaves two lines in the
    // log, so a run of it says nothing about the decoder.
    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestMP3Optimizations", 0);
        LDebug::Log("LMP3OptimizationsTester::RunTest", false);
        LDebug::Log("LMP3OptimizationsTester::~RunTest", false);
    }
};

static LUnitTestMP3Optimizations gLMP3UnitTest;
