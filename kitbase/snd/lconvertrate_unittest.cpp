/*
 * Writes a silent 16-bit PCM WAV file for each ordered pair of different rates and each channel
 * count in a table, opens it through the rate converter and checks that a position sought is the
 * position reported. RunTest walks the combinations and polls for a stop request, while TestPair
 * owns the temporary file from its creation to its deletion. Silence is enough as content because
 * positions are compared and samples are not.
 */
#include <unistd.h>

#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/lconvchannels.h"
#include "kitbase/snd/lwavefile.h"

// Seek followed by GetPositionSample gives the position back, for every pair of rates, on a
// converter that reads a WAV file.
class LUnitTestSPConvertRate : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestSPConvertRate"; }
    int GetTestSpeed() const override { return 2; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestSPConvertRate", 0);
        static const int rates[] = {6000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
        static const chancount_t channelCounts[] = {1, 2, 6, 8};
        char folder[LSTR];
        LFile::GetTempFolder(folder);
        for (chancount_t channels : channelCounts) {
            for (int from : rates) {
                for (int to : rates) {
                    if (from == to)
                        continue;
                    // Polled between pairs, so a stop never leaves a temporary file behind.
                    if (p.IsToStop())
                        return;
                    p.SetStatusF(0, "Testing conversion of %d to %d. Channels = %d", from, to, channels);
                    TestPair(p, folder, from, to, channels);
                }
            }
        }
    }

private:
    static void TestPair(LUTInterface& p, const char* folder, int from, int to, chancount_t channels)
    {
        char path[LSTR];
        LFile::GetTempFilePath(folder, path, ".wav");
        if (!path[0]) {
            p.SetError("Couldn't create temporary file");
            return;
        }
        {
            static sample_t silence[LS_MAXAUDBUF] = {};
            // The scope ends the sink before the same path is opened for reading.
            LSoundSink sink = LWaveFile::OpenSinkPCM(path, from, 1, 16, 0);
            for (samplecount_t left = (samplecount_t)channels * 5000; left > 0;) {
                samplecount_t n = left < LS_MAXAUDBUF ? left : LS_MAXAUDBUF;
                sink.Write(silence, n);
                left -= n;
            }
            if (sink.Error())
                p.SetErrorF("Couldn't write temporary file %s", path);
        }
        {
            LSoundSource source = LWaveFile::OpenSource(path);
            LSPConvertSourceRateChannels(to, 1, source);
            // Many positions lie past the end and must still read back: 5000 frames at 96000
            // become about 312 at 6000.
            for (int position = 0; position < 10000; position++) {
                source.Seek(position);
                if (source.GetPositionSample() != position) {
                    p.SetErrorF("Sample rate converter is not reversible at position: %d", position);
                    // One error per pair is enough.
                    break;
                }
            }
        }
        if (unlink(path) != 0)
            p.SetError("Couldn't delete temporary file");
    }
} gLUnitTestSPConvertRate;
