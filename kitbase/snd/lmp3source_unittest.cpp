// The MP3 source's self test: encodings of many kinds open quickly with the length, channels,
// rate and frames they were made with, hide the encoder's delay and padding, read silence across
// both ends, and seek to any position sample-exactly.
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/audiounittest.h"
#include "kitbase/snd/lmp3source.h"

namespace {

// One encoding and what must be found in it. The name is joined to the test folder's path; the
// other fields are compared with what the opened source reports.
struct LMP3SourceTestFile {
    const char* szFile;
    // The samples per channel the encoder was given.
    sampleposition_t sExpectedEnd;
    chancount_t nChans;
    samplerate_t SampleRate;
    // Frames of audio: nFrames - iLeadingEmptyFrames.
    mp3framecount_t nFrames;
    // Whether leading and trailing silence are measured (the files whose LAME tag gives the
    // encoder's delay and padding).
    bool bMeasureSilence;
};

// The frame counts come out above length / frame size, since encoders add delay and padding: 97
// frames of 1152 hold 111744 samples, 1393 more than the 110351 put in. The 16000 to 24000 Hz
// files have frames of 576 samples.
const LMP3SourceTestFile kFiles[] = {
    {"cbr32_32000_mono.mp3", 80101, 1, 32000, 71, true},
    {"cbr64_44100_stereo.mp3", 110351, 2, 44100, 97, true},
    {"cbr128_44100_joint.mp3", 110351, 2, 44100, 97, true},
    {"cbr128_44100_joint_crc.mp3", 110351, 2, 44100, 97, true},
    {"cbr128_44100_notag.mp3", 110351, 2, 44100, 97, false},
    {"cbr160_48000_mono.mp3", 120101, 1, 48000, 106, true},
    {"cbr192_48000_stereo.mp3", 120101, 2, 48000, 106, true},
    {"cbr256_44100_joint.mp3", 110351, 2, 44100, 97, true},
    {"cbr320_44100_stereo.mp3", 110351, 2, 44100, 97, true},
    {"vbr0_44100_joint.mp3", 110351, 2, 44100, 97, true},
    {"vbr4_44100_joint.mp3", 110351, 2, 44100, 97, true},
    {"vbr9_32000_mono.mp3", 80101, 1, 32000, 71, true},
    {"abr128_48000_joint.mp3", 120101, 2, 48000, 106, true},
    {"vbr4_44100_notag.mp3", 110351, 2, 44100, 97, false},
    {"cbr8_16000_mono.mp3", 40101, 1, 16000, 72, false},
    {"cbr16_16000_mono.mp3", 40101, 1, 16000, 72, false},
    {"cbr32_22050_stereo.mp3", 55226, 2, 22050, 98, true},
    {"cbr64_22050_mono.mp3", 55226, 1, 22050, 98, true},
    {"cbr96_24000_joint.mp3", 60101, 2, 24000, 107, true},
    {"cbr160_24000_stereo.mp3", 60101, 2, 24000, 107, true},
    {"vbr2_22050_joint.mp3", 55226, 2, 22050, 98, true},
};
// Adding or removing a row stops the build until this number is changed too, so a file cannot drop
// out of the test unnoticed.
static_assert(sizeof(kFiles) / sizeof(kFiles[0]) == 21, "21 files");

// Opening a file with pre-cache on may take this long.
const int kMaxLoadMs = 400;

// The division drops the fraction, so 400.9 ms counts as 400 and still passes a limit of 400.
int ElapsedMs(int64_t startNs) { return (int)((LClockMonotonicNs() - startNs) / 1000000); }

// The count is in single samples, not frames: callers multiply by the channels. A count of 0 gives
// true.
bool AllZero(const sample_t* s, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (s[i] != 0)
            return false;
    return true;
}

// Frames of silence from position 0 (all channels zero).
sampleposition_t GetLeadingSilence(LSoundSource& source)
{
    const chancount_t ch = source.GetChannels();
    LSampleArray buffer(LS_MAXAUDBUF, ch);
    const sampleposition_t end = source.GetEndSample();
    source.Seek(0);
    sampleposition_t silent = 0;
    // Reads block by block until a frame has a nonzero sample in some channel. A wholly silent
    // source gives its full length. The position is left after the last block read, so callers
    // must seek before they read on.
    for (sampleposition_t at = 0; at < end; at += LS_MAXAUDBUF) {
        const samplecount_t n = end - at < LS_MAXAUDBUF ? end - at : LS_MAXAUDBUF;
        source.Read(buffer.get(), n);
        for (samplecount_t f = 0; f < n; f++, silent++)
            if (!AllZero(buffer.get() + f * ch, ch))
                return silent;
    }
    return silent;
}

// Frames of silence counted back from the end.
sampleposition_t GetTrailingSilence(LSoundSource& source)
{
    const chancount_t ch = source.GetChannels();
    const sampleposition_t end = source.GetEndSample();
    // Looks no further back than one buffer, so the result is capped at LS_MAXAUDBUF; that is
    // enough to tell whether it exceeds one frame, which is all the caller asks.
    const samplecount_t n = end < LS_MAXAUDBUF ? end : LS_MAXAUDBUF;
    LSampleArray buffer(LS_MAXAUDBUF, ch);
    source.Seek(end - n);
    source.Read(buffer.get(), n);
    sampleposition_t silent = 0;
    // The decrement comes with the test, so the first frame looked at is n - 1 and the loop ends
    // after frame 0.
    for (samplecount_t f = n; f-- > 0 && AllZero(buffer.get() + f * ch, ch);)
        silent++;
    return silent;
}

} // namespace

// Runs the same checks on each row of kFiles. A wrong length, rate or frame count is reported and
// the checks go on; a file that is missing or does not open ends the checks for that file alone.
class LUnitTestMP3Source : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "MP3 Source"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestMP3Source", 0);
        char folder[LSTR];
        GetTestDirectorySubFolder(folder, "kitbase", "snd", "mp3source");
        // Without the folder a single error is given instead of one for every row.
        if (!LFile::IsFolder(folder)) {
            p.SetErrorF("Test data folder not available: %s\r\nPlease make sure you have checked out the unittesting "
                        "folder from svn.",
                        folder);
            return;
        }
        for (const LMP3SourceTestFile& f : kFiles) {
            // Asked between files, so a stop takes effect once the file in hand is done.
            if (p.IsToStop())
                return;
            char path[LSTR];
            LFile::_MakeFilePath(path, folder, f.szFile, "");
            p.SetStatusF(1, "Testing %s", f.szFile);
            TestFile(p, f, path);
        }
    }

private:
    void TestFile(LUTInterface& p, const LMP3SourceTestFile& f, const char* path)
    {
        if (!LFile::IsFile(path)) {
            p.SetErrorF("Unable to find test file: %s", path);
            return;
        }
        const int64_t started = LClockMonotonicNs();
        // The plain pointer is kept beside the wrapper to reach sFrameSize, nFrames and
        // iLeadingEmptyFrames. It is used while source is in scope and is not deleted here.
        LMP3Source* mp3 = new LMP3Source(path, true, true);
        LSoundSource source(mp3);
        // Taken straight after construction, which with pre-cache on includes reading every frame
        // header of a variable-rate file.
        const int loadMs = ElapsedMs(started);
        if (source.Error()) {
            p.SetErrorF("Unable to open '%s' as an Mp3.", f.szFile);
            return;
        }
        if (loadMs > kMaxLoadMs)
            p.SetErrorF("It took too long (%dms) to load '%s' as an Mp3.", loadMs, f.szFile);
        else
            p.SetStatusF(1, "   Loaded in %dms", loadMs);

        const sampleposition_t end = source.GetEndSample();
        // A frame's worth of padding, and the decoder's own frame, are allowed past the input.
        const sampleposition_t tolerance = mp3->sFrameSize + 1152;
        // Too short is wrong by even one sample, as input would be lost; too long has the
        // tolerance. With frames of 1152 that is 2304, so 110351 samples may load as up to 112655.
        if (end < f.sExpectedEnd)
            p.SetErrorF("%s was saved with %lld samples but only %lld were loaded (%lld fewer).", f.szFile,
                        (long long)f.sExpectedEnd, (long long)end, (long long)(f.sExpectedEnd - end));
        else if (end > f.sExpectedEnd + tolerance)
            p.SetErrorF("%s was saved with %lld samples but %lld were loaded (%lld extra)", f.szFile,
                        (long long)f.sExpectedEnd, (long long)end, (long long)(end - f.sExpectedEnd));
        if (source.GetChannels() != f.nChans)
            p.SetErrorF("%s was loaded with %d channels instead of the expected %d.", f.szFile,
                        (int)source.GetChannels(), (int)f.nChans);
        if (source.GetSampleRate() != f.SampleRate)
            p.SetErrorF("%s was loaded with a sample rate of %d instead of the expected %d.", f.szFile,
                        (int)source.GetSampleRate(), (int)f.SampleRate);
        // Compared before the reads below, because BufferAudio rewrites nFrames when a frame fails
        // to decode.
        if (mp3->nFrames - mp3->iLeadingEmptyFrames != f.nFrames)
            p.SetErrorF("%s found %lld frames instead of the expected %lld.", f.szFile,
                        (long long)(mp3->nFrames - mp3->iLeadingEmptyFrames), (long long)f.nFrames);
        if (f.bMeasureSilence) {
            const sampleposition_t leading = GetLeadingSilence(source);
            // Up to 1152 silent samples pass, whatever the file's own frame size.
            if (leading >= 1153)
                p.SetErrorF("%s was loaded with %d samples of leading silence.", f.szFile, (int)leading);
            const sampleposition_t trailing = GetTrailingSilence(source);
            if (trailing > mp3->sFrameSize)
                p.SetErrorF("%s was loaded with %d samples of trailing silence (%d is acceptable).", f.szFile,
                            (int)trailing, (int)mp3->sFrameSize);
        }

        // Both helpers get the source that was already read above, so whatever state those reads
        // left is tested as well; each begins with its own seek.
        ReadAcrossTheEnds(p, source);
        SeekLikeAFreshRead(p, source, path);

        // Sought back to the start, the source reads as a fresh one; so do two fresh ones.
        source.Seek(0);
        LUTCHECK(p, source.GetPositionSample() == 0);
        LAudioUnitTest::CompareSourcesLossless(p, LSoundSource(new LMP3Source(path, true, true)), source);
        // Tells two faults apart: if this fails too, decoding is not repeatable, while a failure
        // of the comparison above alone points to state kept across seeks.
        LAudioUnitTest::CompareSourcesLossless(p, LSoundSource(new LMP3Source(path, true, true)),
                                               LSoundSource(new LMP3Source(path, true, true)));
    }

    // Silence before position 0 and at and after the end; the position moves by what is read
    // and the end stays.
    void ReadAcrossTheEnds(LUTInterface& p, LSoundSource& source)
    {
        const chancount_t ch = source.GetChannels();
        const sampleposition_t end = source.GetEndSample();
        LSampleArray buffer(LS_MAXAUDBUF, ch);
        sample_t* b = buffer.get();

        // The positions checked here need LS_MAXAUDBUF to be 8192: from -12288 the first read ends
        // at -4096 and the second at 4096.
        source.Seek(-(LS_MAXAUDBUF + 4096));
        LUTCHECK(p, source.GetPositionSample() == -(LS_MAXAUDBUF + 4096));
        source.Read(b, LS_MAXAUDBUF);
        LUTCHECK(p, source.GetPositionSample() == -4096);
        LUTCHECK(p, AllZero(b, (size_t)LS_MAXAUDBUF * ch));
        source.Read(b, LS_MAXAUDBUF);
        LUTCHECK(p, source.GetPositionSample() == 4096);
        // This read crosses position 0, so its first 4096 frames must be silent and the rest,
        // being audio, is not checked.
        LUTCHECK(p, AllZero(b, (size_t)4096 * ch));

        source.Seek(end - 4096);
        LUTCHECK(p, source.GetPositionSample() == end - 4096);
        source.Read(b, LS_MAXAUDBUF);
        LUTCHECK(p, source.GetPositionSample() == end + 4096);
        // Running into the end may make BufferAudio set nFrames anew, which must not move the end
        // that was reported before.
        LUTCHECK(p, source.GetEndSample() == end);
        LUTCHECK(p, AllZero(b + (size_t)4096 * ch, (size_t)4096 * ch));
        // Starts 4096 past the end, where Read finds nothing left to decode: the whole block is
        // silence, and the position still goes on by 8192, to end + 12288.
        source.Read(b, LS_MAXAUDBUF);
        LUTCHECK(p, source.GetPositionSample() == end + 12288);
        LUTCHECK(p, AllZero(b, (size_t)LS_MAXAUDBUF * ch));
        LUTCHECK(p, source.GetEndSample() == end);
    }

    // After a seek the samples read are those a fresh source reads at the same position.
    void SeekLikeAFreshRead(LUTInterface& p, LSoundSource& source, const char* path)
    {
        const chancount_t ch = source.GetChannels();
        const sampleposition_t end = source.GetEndSample();
        // More than one frame of 1152, so each comparison crosses at least one frame boundary.
        const samplecount_t n = 2000;
        LSampleArray sought(n, ch);
        LSampleArray fresh(LS_MAXAUDBUF, ch);
        // For an end of 110351 these are 36783, 55952, 107351, 1 and 0. The last two make the
        // source go back from near its end to its first frame.
        const sampleposition_t targets[] = {end / 3, end / 2 + 777, end - 3000, 1, 0};
        for (sampleposition_t target : targets) {
            // Passes over targets whose block would not lie wholly inside the audio, as end - 3000
            // does in a source shorter than 3000 samples.
            if (target < 0 || target + n > end)
                continue;
            source.Seek(target);
            LUTCHECK(p, source.GetPositionSample() == target);
            source.Read(sought.get(), n);
            // A new source for each target, read forward from 0 without a seek, so that its
            // decoder has gone through all the frames before the target.
            LSoundSource reference(new LMP3Source(path, true, true));
            for (sampleposition_t at = 0; at < target;) {
                // Lands exactly on the target: 36783 takes four blocks of 8192 and one of 4015.
                // For target 0 the loop does not run.
                const samplecount_t step = target - at < LS_MAXAUDBUF ? target - at : LS_MAXAUDBUF;
                reference.Read(fresh.get(), step);
                at += step;
            }
            reference.Read(fresh.get(), n);
            // Compares bytes, with no tolerance: a seek that restored the decoder's state only
            // roughly would fail here.
            LUTCHECK(p, memcmp(sought.get(), fresh.get(), (size_t)n * ch * sizeof(sample_t)) == 0);
        }
    }
};

static LUnitTestMP3Source gLMP3SourceUnitTest;
