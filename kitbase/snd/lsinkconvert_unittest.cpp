/*
 * Writes a tone to two temporary files, then copies the first through a converting sink at each of
 * ten rates and compares the result with the second. Every rate has its own output file, deleted
 * after its comparison, while the two tone files are shared by all rates and go at the end. The
 * copy job converts into the chain's format, and the chain converts back to the format of the
 * file.
 */
#include <cmath>
#include <unistd.h>

#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/audiounittest.h"
#include "kitbase/snd/lsinkconvert.h"
#include "kitbase/snd/lsourcetosink.h"
#include "kitbase/snd/lwavefile.h"

// Every rate to stereo and back: a mono 44,100 Hz file copied into a chain that takes the rate in
// stereo and writes a mono 44,100 Hz file comes out as the reference file. The test file and its
// reference are generated here: two seconds of a 300 Hz tone whose loudness rises and falls
// four times a second, so that the loudness envelopes have something to compare.
class LUnitTestSinkConvertRateChannels : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestSinkConvertRateChannels"; }
    int GetTestSpeed() const override { return 2; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestSinkConvertRateChannels", 0);
        char folder[LSTR], testFile[LSTR], reference[LSTR];
        LFile::GetTempFolder(folder);
        LFile::GetTempFilePath(folder, testFile, ".wav");
        LFile::GetTempFilePath(folder, reference, ".wav");
        if (!testFile[0] || !reference[0] || !WriteTestSignal(testFile) || !WriteTestSignal(reference)) {
            p.SetError("Couldn't create the test files");
            return;
        }
        static const int rates[] = {6000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
        for (int rate : rates) {
            // Leaving the loop and not the function lets a stopped run still delete the shared
            // files.
            if (p.IsToStop())
                break;
            TestRate(p, folder, testFile, reference, rate);
        }
        if (unlink(testFile) != 0 || unlink(reference) != 0)
            p.SetError("Couldn't delete temporary file");
    }

private:
    static bool WriteTestSignal(const char* path)
    {
        LSoundSink sink = LWaveFile::OpenSinkPCM(path, 44100, 1, 16, 0);
        // Twenty blocks of 4410 frames make the 88200 frames of two seconds. The time is counted
        // over all blocks, so the tone runs on without a jump at a block border.
        static sample_t block[4410];
        for (int b = 0; b < 20; b++) {
            for (int i = 0; i < 4410; i++) {
                double t = (b * 4410 + i) / 44100.0;
                // The loudness runs from 0.05 at t = 0 to 0.95 at t = 0.125, so it never reaches
                // silence.
                double envelope = 0.5 - 0.45 * std::cos(2 * M_PI * 4 * t);
                block[i] = (sample_t)std::lround(0x60000 * envelope * std::sin(2 * M_PI * 300 * t));
            }
            sink.Write(block, 4410);
        }
        return !sink.Error();
    }

    static void TestRate(LUTInterface& p, const char* folder, const char* testFile, const char* reference, int rate)
    {
        char path[LSTR];
        LFile::GetTempFilePath(folder, path, ".wav");
        {
            // The inner braces end the life of sink and job before the comparison opens the file.
            // The rate adapter sends out its last frames in its destructor, so the file would lack
            // its tail if it were read earlier.
            LSoundSink sink = LWaveFile::OpenSinkPCM(path, 44100, 1, 16, 0);
            // From here on sink is the front of the chain, and the checks below see the writer's
            // format, not that of the file. At 44100 the chain holds the channel adapter alone.
            LSinkConvertRateChannels(rate, 2, sink);
            if (sink.GetChannels() != 2)
                p.SetErrorF("LSinkConvertRateChannels channel failed converting from sample rate 44100 mono to "
                            "sample rate %d stereo.",
                            rate);
            if (sink.GetSampleRate() != rate)
                p.SetErrorF("LSinkConvertRateChannels sample rate failed converting from sample rate 44100 mono to "
                            "sample rate %d stereo.",
                            rate);
            p.SetStatusF(1, "Testing conversion to %d. Channels = 2", rate);
            LPRSourceToSink job;
            job.lssSource = LWaveFile::OpenSource(testFile);
            job.lsnkSink = sink;
            // The copy runs through the sink stored in job, so this variable is no longer needed.
            sink.Close();
            if (Process(p, job) != LPROCESS_COMPLETE)
                p.SetErrorF("LSinkConvertRateChannels PreSourceToSink failed converting from sample rate 44100 mono "
                            "to sample rate %d stereo.",
                            rate);
        }
        LAudioUnitTest::CompareFiles(p, path, reference, LWaveFile::OpenSource(path), LWaveFile::OpenSource(reference),
                                     true, true, 200, 0.05);
        if (unlink(path) != 0)
            p.SetError("Couldn't delete temporary file");
    }
} gLUnitTestSinkConvertRateChannels;
