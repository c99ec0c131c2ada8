// The MP3 source on very long files: opening reads only the opening frames, a seek near the end
// is quick once positions are known (from the frame cache, or by arithmetic for a constant bit
// rate), and a variable-rate file without a frame count improves its length estimate as more of
// it is read.
#include <cstdlib>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/lmp3source.h"

namespace {

// Limits in whole milliseconds of elapsed time. The checks use > on a truncated figure, so a load
// of 100.9 ms counts as 100 and passes, while 101 fails.
const int kMaxLoadMs = 100;
const int kMaxSeekMs = 50;
// The true length of "hugevbr_no_xing_header" (630,811 frames of 1,152 samples).
const sampleposition_t kHugeNoXingLength = 726694272;
// The true length of "normalvbr_no_xing_header" (1,000 frames).
const sampleposition_t kNormalNoXingLength = 1152000;

// Drops the fraction: 2,999,999 ns is 2 ms. The monotonic clock keeps a change of the system time
// out of the figure.
int ElapsedMs(int64_t startNs) { return (int)((LClockMonotonicNs() - startNs) / 1000000); }

// Subtracts the smaller position from the larger, so an estimate that is too long and one that is
// too short both give a non-negative error.
int64_t Distance(sampleposition_t a, sampleposition_t b) { return a > b ? a - b : b - a; }

} // namespace

// Runs five checks in a fixed order, each on sources it opens for itself. A check that cannot open
// its file reports through p and returns, and RunTest goes on to the next one.
class LUTMp3EfficiencyTest : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "MP3 Loading Efficiency"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUTMp3EfficiencyTest", 0);
        GetTestDirectorySubFolder(szFolder, "kitbase", "snd", "mp3source");
        if (!LFile::IsFolder(szFolder)) {
            p.SetErrorF("Test data folder not available: %s\r\nPlease make sure you have checked out the unittesting "
                        "folder from svn.",
                        szFolder);
            return;
        }
        HugeVbr(p);
        HugeCbr(p);
        HugeVbrWithoutXing(p);
        // A stop request is looked at here, after the three huge files, and again inside the
        // playback loop.
        if (p.IsToStop())
            return;
        SimulatedPlayback(p);
        AudioAtByteZero(p);
    }

private:
    // Filled by RunTest before the first check, because Open builds each path from it.
    char szFolder[LSTR];

    // Opens a file of the folder; null (with the error given, or "Unable to open") on failure.
    LSoundSource Open(LUTInterface& p, const char* base, bool preCache, int& ms, const char* failure = nullptr)
    {
        char path[LSTR];
        LFile::_MakeFilePath(path, szFolder, base, ".mp3");
        if (!LFile::IsFile(path)) {
            p.SetErrorF("Unable to find test file: %s", path);
            return LSoundSource();
        }
        const int64_t started = LClockMonotonicNs();
        // Only the construction lies between the two clock readings, so the file lookup above is
        // not counted. ms is set only once the file has been found, so callers test the returned
        // source before they use the time.
        LSoundSource source(new LMP3Source(path, preCache, true));
        ms = ElapsedMs(started);
        if (source.Error()) {
            if (failure)
                p.SetError(failure);
            else
                p.SetErrorF("Unable to open '%s' as an Mp3.", path);
            return LSoundSource();
        }
        return source;
    }

    // The position is an argument, so a target worked out from GetEndSample is ready before the
    // clock starts and only Seek is measured.
    static int TimedSeek(LSoundSource& source, sampleposition_t position)
    {
        const int64_t started = LClockMonotonicNs();
        source.Seek(position);
        return ElapsedMs(started);
    }

    // Divides before it multiplies, which keeps the intermediate value below the end position:
    // 726,694,272 gives 7,266,942 and then 719,427,258. An end under 100 samples gives 0.
    static sampleposition_t NearEnd(LSoundSource& source) { return source.GetEndSample() / 100 * 99; }

    void HugeVbr(LUTInterface& p)
    {
        int ms = 0;
        LSoundSource source = Open(p, "hugevbr", false, ms);
        if (source.Error())
            return;
        if (ms > kMaxLoadMs)
            p.SetErrorF("VBR file took %d ms to load. Maximum is %d ms.", ms, kMaxLoadMs);
        const sampleposition_t target = source.GetEndSample() / 10 * 9;
        // The untimed first visit lets the source learn the positions up to the target. Going back
        // to 0 makes the timed seek cover the whole distance again instead of starting where it
        // already stands.
        source.Seek(target);
        source.Seek(0);
        ms = TimedSeek(source, target);
        if (ms > kMaxSeekMs)
            p.SetErrorF("VBR file took %d ms to seek to near end of file *after* caching. Maximum is %d ms.", ms,
                        kMaxSeekMs);

        // This load time is not held against kMaxLoadMs: the limit is for opening without
        // pre-caching. The next use of ms replaces it.
        LSoundSource preCached = Open(p, "hugevbr", true, ms, "VBR file failed to open with pre-caching ON.");
        if (preCached.Error())
            return;
        ms = TimedSeek(preCached, NearEnd(preCached));
        if (ms > kMaxSeekMs)
            p.SetErrorF("VBR file took %d ms to seek to near end of file *after* pre-cache. Maximum is %d ms.", ms,
                        kMaxSeekMs);
    }

    // Unlike HugeVbr, the very first seek is the timed one, with neither a warm-up visit nor
    // pre-caching, since a constant rate needs no learned positions.
    void HugeCbr(LUTInterface& p)
    {
        int ms = 0;
        LSoundSource source = Open(p, "hugecbr", false, ms);
        if (source.Error())
            return;
        if (ms > kMaxLoadMs)
            p.SetErrorF("CBR file took %d ms to load. Maximum is %d ms.", ms, kMaxLoadMs);
        ms = TimedSeek(source, NearEnd(source));
        if (ms > kMaxSeekMs)
            p.SetErrorF("CBR file took %d ms to seek to near end of file. Maximum is %d ms.", ms, kMaxSeekMs);
    }

    void HugeVbrWithoutXing(LUTInterface& p)
    {
        int ms = 0;
        LSoundSource source = Open(p, "hugevbr_no_xing_header", false, ms);
        if (source.Error())
            return;
        if (ms > kMaxLoadMs)
            p.SetErrorF("VBR file with no XING took %d ms to load. Maximum is %d ms.", ms, kMaxLoadMs);
        // The opening frames give a first estimate; seeks into parts not read before refine it.
        const struct {
            int64_t tolerance;
            // How far to seek before the estimate is checked, in thousandths of the current end; 0
            // checks the estimate as the opening left it.
            int tenthsOfPercent;
        } steps[] = {{kHugeNoXingLength / 2, 0}, {kHugeNoXingLength / 20, 900}, {kHugeNoXingLength / 1000, 990}};
        // The allowed error shrinks with each step: 363,347,136 samples after opening, 36,334,713
        // after the seek to 90% and 726,694 after the seek to 99%. A step that fails does not end
        // the loop.
        for (const auto& step : steps) {
            if (step.tenthsOfPercent)
                source.Seek(source.GetEndSample() / 1000 * step.tenthsOfPercent);
            // The end is asked for again after the seek, because the seek may have moved it. The
            // seek target itself came from the estimate before that.
            const int64_t diff = Distance(source.GetEndSample(), kHugeNoXingLength);
            if (diff <= step.tolerance)
                continue;
            if (step.tenthsOfPercent == 0)
                p.SetErrorF("Estimated length of VBR file differs from actual length by: %lld samples. The allowed "
                            "tolerance is %lld samples.",
                            (long long)diff, (long long)step.tolerance);
            else
                p.SetErrorF("End sample failed to improve its estimate after seeking. Diff: %lld. Allowable tolerance: "
                            "%lld",
                            (long long)diff, (long long)step.tolerance);
        }

        LSoundSource preCached =
            Open(p, "hugevbr_no_xing_header", true, ms, "VBR file failed to open with pre-caching ON and no XING.");
        if (preCached.Error())
            return;
        ms = TimedSeek(preCached, NearEnd(preCached));
        if (ms > kMaxSeekMs)
            p.SetErrorF("VBR file with no XING took %d ms to seek to near end of file *after* pre-cache. Maximum is "
                        "%d ms.",
                        ms, kMaxSeekMs);
    }

    // Playing to the end, a block at a time, while the end moves with the estimate.
    void SimulatedPlayback(LUTInterface& p)
    {
        int ms = 0;
        LSoundSource source = Open(p, "normalvbr_no_xing_header", false, ms);
        if (source.Error())
            return;
        LSampleArray buffer(LS_MAXAUDBUF, source.GetChannels());
        // Position and end are both read anew on each pass: an end saved before the loop would
        // stop playback at the first estimate.
        while (source.GetPositionSample() < source.GetEndSample() && !p.IsToStop())
            source.Read(buffer.get(), LS_MAXAUDBUF);
        // The tolerance is far below one frame of 1,152 samples, so a length that is off by a
        // single frame already fails.
        if (Distance(source.GetEndSample(), kNormalNoXingLength) > 100)
            p.SetError("Simulated playback failed due to incorrectly estimated end sample position.");
    }

    void AudioAtByteZero(LUTInterface& p)
    {
        int ms = 0;
        LSoundSource source = Open(p, "audio_starts_at_zero_bytes", true, ms,
                                   "CBR file with first audio frame at zero bytes failed to open");
        if (source.Error())
            return;
        const sampleposition_t half = source.GetEndSample() / 2;
        source.Seek(half);
        // The position must match exactly; landing on the start of the frame that holds the target
        // is not enough unless the two coincide.
        if (source.GetPositionSample() != half)
            p.SetError("CBR file with first audio frame at zero bytes failed seek properly");
    }
};

static LUTMp3EfficiencyTest gLUTMp3EfficiencyTest;
