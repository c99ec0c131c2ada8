#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "kitbase/gen/larray.h"
#include "kitbase/snd/lmp3framecache.h"
#include "kitbase/snd/lmp3source.h"
#include "support/audiofiles.h"
#include "support/mp3testdata.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

std::string Path(const std::string& name) { return ScratchPath("mp3seek-" + name); }

LMP3Source* Mp3(const LSoundSource& source) { return dynamic_cast<LMP3Source*>(source.get()); }

// Eight seconds of the moving tone at 44,100 Hz, stereo.
std::string ToneWav()
{
    const std::string path = Path("tone.wav");
    if (!PathExists(path)) {
        EXPECT_TRUE(WritePcmWav(path, MovingTone(44100, 2, 8.0)));
    }
    return path;
}

struct Encoding {
    const char* name;
    std::vector<std::string> options;
};

// Constant rate, variable rate with its Xing frame count, and variable rate without one; and
// MPEG-2 frames of one granule each.
const Encoding kEncodings[] = {
    {"cbr.mp3", {"-b", "128"}},
    {"vbr.mp3", {"-V", "4"}},
    {"vbrnotag.mp3", {"-V", "4", "-t"}},
    {"mpeg2.mp3", {"-V", "4", "--resample", "22.05"}},
};

std::string Encoded(const Encoding& e)
{
    const std::string path = Path(e.name);
    if (!PathExists(path))
        LameEncode(ToneWav(), path, e.options);
    return path;
}

// The whole stream as a fresh source reads it, to its (final) end.
std::vector<sample_t> ReadWhole(const std::string& path, bool preCache)
{
    LSoundSource source = LMP3File::OpenSource(path.c_str(), preCache);
    EXPECT_EQ(source.GetErrorCode(), 0);
    std::vector<sample_t> all;
    while (source.GetPositionSample() < source.GetEndSample()) {
        std::vector<sample_t> block = ReadSourceFrames(source, 8192, 8192);
        all.insert(all.end(), block.begin(), block.end());
    }
    all.resize((size_t)source.GetEndSample() * source.GetChannels());
    return all;
}

// Frames [from, from + count) of a whole read, silence outside it.
std::vector<sample_t> Slice(const std::vector<sample_t>& whole, int channels, sampleposition_t from,
                            samplecount_t count)
{
    std::vector<sample_t> out((size_t)count * channels, 0);
    const sampleposition_t frames = (sampleposition_t)whole.size() / channels;
    for (samplecount_t i = 0; i < count; i++)
        if (from + i >= 0 && from + i < frames)
            for (int c = 0; c < channels; c++)
                out[(size_t)i * channels + c] = whole[(size_t)(from + i) * channels + c];
    return out;
}

// The frames of an MP3 stream's frame headers from the first one on.
std::string WriteFile(const std::string& name, const std::string& bytes)
{
    const std::string path = Path(name);
    WriteWholeFile(path, bytes);
    return path;
}

// The position of an internal sample (counted from the first decoded sample) in a source.
sampleposition_t External(const LMP3Source* mp3, sampleposition_t internal)
{
    return internal - LMP3_DECODER_DELAY - (mp3->bTrimEncoderDelay ? mp3->sEncoderDelay : 0);
}

} // namespace

// ---- The frame cache

TEST(Mp3FrameCache, SizedForTheExpectedLengthAndAtMostItsLargestCount)
{
    struct Case {
        sampleposition_t samples;
        samplecount_t frameSize;
        size_t points;
        uint64_t framesPerPoint;
    } cases[] = {
        {1152 * 1000, 1152, 1000, 1},
        {1152 * 1000 + 1151, 1152, 1000, 1},
        {576 * 7456540LL, 576, 7456540, 1},
        // One frame more than the largest count: two frames a point.
        {1152 * 7456541LL, 1152, 7456540, 2},
        {1152 * 7456540LL * 3, 1152, 7456540, 3},
        {0, 1152, 0, 1},
        {-1152, 1152, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        LMP3FrameCache cache;
        cache.Init(c.samples, c.frameSize);
        EXPECT_EQ(cache.arFramePositions.Size, c.points);
        EXPECT_EQ(cache.uFramesPerCachePoint, c.framesPerPoint);
        if (c.points) {
            EXPECT_FALSE(cache.arFramePositions[0].IsValid());
            EXPECT_FALSE(cache.arFramePositions[c.points - 1].IsValid());
        }
    }
}

TEST(Mp3FrameCache, EachPointKeepsTheFirstFrameSeenAndTheNearestAtOrBeforeIsFound)
{
    LMP3FrameCache cache;
    cache.Init(1152 * 100, 1152);
    EXPECT_TRUE(cache.FrameFound(0, 1000));
    EXPECT_TRUE(cache.FrameFound(10, 5000));
    EXPECT_FALSE(cache.FrameFound(10, 5555));
    EXPECT_TRUE(cache.FrameFound(40, 9000));
    EXPECT_FALSE(cache.FrameFound(-3, 500));
    mp3framecount_t frame = -1;
    mp3fileposition_t at = 0;
    struct Ask {
        mp3framecount_t frame;
        mp3framecount_t found;
        mp3fileposition_t position;
    } asks[] = {{0, 0, 1000}, {9, 0, 1000}, {10, 10, 5000}, {39, 10, 5000}, {40, 40, 9000}, {99, 40, 9000},
                // Past the cache's end: its last point, then down to the highest filled.
                {5000, 40, 9000}};
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.frame);
        ASSERT_TRUE(cache.GetNearestPreviousFrame(a.frame, frame, at));
        EXPECT_EQ(frame, a.found);
        EXPECT_EQ(at, a.position);
    }
    LMP3FrameCache empty;
    empty.Init(0, 1152);
    EXPECT_FALSE(empty.GetNearestPreviousFrame(10, frame, at));
    LMP3FrameCache unfilled;
    unfilled.Init(1152 * 10, 1152);
    EXPECT_FALSE(unfilled.GetNearestPreviousFrame(5, frame, at));
}

// A point covering several frames may hold a frame after the one asked for: the search goes on
// below it.
TEST(Mp3FrameCache, APointHoldingALaterFrameIsPassedOver)
{
    LMP3FrameCache cache;
    cache.Init(1152 * 7456540LL * 4, 1152);
    ASSERT_EQ(cache.uFramesPerCachePoint, 4u);
    EXPECT_TRUE(cache.FrameFound(0, 100));
    EXPECT_TRUE(cache.FrameFound(7, 700));
    EXPECT_FALSE(cache.FrameFound(4, 400));
    mp3framecount_t frame = -1;
    mp3fileposition_t at = 0;
    ASSERT_TRUE(cache.GetNearestPreviousFrame(6, frame, at));
    EXPECT_EQ(frame, 0);
    ASSERT_TRUE(cache.GetNearestPreviousFrame(7, frame, at));
    EXPECT_EQ(frame, 7);
    EXPECT_EQ(at, 700u);
}

TEST(Mp3FrameCache, GrowsByDoublingWhenTheFileIsLongerThanExpected)
{
    LMP3FrameCache cache;
    cache.Init(1152 * 10, 1152);
    TraceCapture trace;
    EXPECT_TRUE(cache.FrameFound(15, 1500));
    EXPECT_EQ(cache.arFramePositions.Size, 30u);
    EXPECT_TRUE(trace.Contains("Increased cache size to 30"));
    EXPECT_TRUE(cache.FrameFound(3, 300));
    mp3framecount_t frame = -1;
    mp3fileposition_t at = 0;
    ASSERT_TRUE(cache.GetNearestPreviousFrame(20, frame, at));
    EXPECT_EQ(frame, 15);
    ASSERT_TRUE(cache.GetNearestPreviousFrame(14, frame, at));
    EXPECT_EQ(frame, 3);
}

// Without memory the cache is off: every frame reads as new, nothing is found, and seeks walk
// from the start.
TEST(Mp3FrameCache, AllocationFailuresDisableIt)
{
    ScopedOverride<LArrayLargeAllocationTest> refuse(gpfnLArrayLargeAllocationTest, [](size_t) { return false; });
    TraceCapture trace;
    LMP3FrameCache cache;
    cache.Init(1152 * 1000, 1152);
    EXPECT_TRUE(
        trace.Contains("LMP3FrameCache::Init SetArrayCapacityLarge failed, assuming low memory, disabling cache."));
    EXPECT_EQ(cache.arFramePositions.Size, 0u);
    EXPECT_TRUE(cache.FrameFound(5, 500));
    EXPECT_TRUE(cache.FrameFound(5, 500));
    EXPECT_TRUE(trace.Contains("Failed to increase frame cache, assuming out of memory, disabling cache."));
    mp3framecount_t frame = -1;
    mp3fileposition_t at = 0;
    EXPECT_FALSE(cache.GetNearestPreviousFrame(5, frame, at));
}

// ---- Seeking

// After any seek the samples read are those of a fresh source read from the start to the same
// position: constant and variable rates, with and without a frame count, with and without the
// pre-cache scan, and with the frame cache off.
TEST(Mp3Seek, SeekThenReadEqualsAFreshReadAtRandomPositions)
{
    std::mt19937 random(2024);
    for (const Encoding& e : kEncodings) {
        const std::string path = Encoded(e);
        for (int mode = 0; mode < 3; mode++) {
            const bool preCache = mode == 1;
            SCOPED_TRACE(std::string(e.name) + (mode == 0 ? "" : mode == 1 ? " pre-cached" : " without cache"));
            const std::vector<sample_t> whole = ReadWhole(path, preCache);
            std::unique_ptr<ScopedOverride<LArrayLargeAllocationTest>> noCache;
            if (mode == 2)
                noCache = std::make_unique<ScopedOverride<LArrayLargeAllocationTest>>(gpfnLArrayLargeAllocationTest,
                                                                                       [](size_t) { return false; });
            LSoundSource source = LMP3File::OpenSource(path.c_str(), preCache);
            ASSERT_EQ(source.GetErrorCode(), 0);
            const int ch = source.GetChannels();
            const sampleposition_t end = std::min<sampleposition_t>(source.GetEndSample(), whole.size() / ch);
            std::vector<sampleposition_t> targets = {0, 1, 1152 * 24 - 1105, 1152 * 24, end - 1, end, end + 10, -3000};
            for (int i = 0; i < 14; i++)
                targets.push_back((sampleposition_t)(random() % (uint64_t)end));
            // Backwards and forwards, in the order drawn.
            for (sampleposition_t target : targets) {
                SCOPED_TRACE(target);
                source.Seek(target);
                ASSERT_EQ(source.GetPositionSample(), target);
                const std::vector<sample_t> read = ReadSourceFrames(source, 3000, 1000);
                EXPECT_EQ(source.GetPositionSample(), target + 3000);
                ASSERT_EQ(read, Slice(whole, ch, target, 3000));
            }
        }
    }
}

// A target inside the first 24 frames (of the decoder's timeline) starts at frame 0 at the first
// audio frame; from the 25th the constant-rate arithmetic and the cache start later.
TEST(Mp3Seek, TargetInTheFirstTwentyFourFramesRewindsToFrameZero)
{
    for (const Encoding& e : {kEncodings[0], kEncodings[1], kEncodings[2]}) {
        SCOPED_TRACE(e.name);
        LSoundSource source = LMP3File::OpenSource(Encoded(e).c_str(), true);
        LMP3Source* mp3 = Mp3(source);
        ASSERT_NE(mp3, nullptr);
        const std::string start =
            "Nearest previous frame to 0 is 0, at file position " + std::to_string(mp3->ReadFile.AudioStart);
        for (sampleposition_t internal : {(sampleposition_t)2000, (sampleposition_t)1152 * 23 + 1151}) {
            SCOPED_TRACE(internal);
            source.Seek(External(mp3, internal) - 100);
            TraceCapture trace;
            source.Seek(External(mp3, internal));
            EXPECT_TRUE(trace.Contains(start)) << trace.Text();
        }
        source.Seek(0);
        TraceCapture trace;
        source.Seek(External(mp3, 1152 * 24));
        EXPECT_TRUE(trace.Contains("Nearest previous frame to 1 is 1, at file position ")) << trace.Text();
    }
}

// A variable-rate seek walks the headers once; the second time it starts from the frame cache at
// the pre-roll's first frame.
TEST(Mp3Seek, SecondSeekStartsFromTheCachedFrame)
{
    LSoundSource source = LMP3File::OpenSource(Encoded(kEncodings[2]).c_str(), false);
    LMP3Source* mp3 = Mp3(source);
    ASSERT_NE(mp3, nullptr);
    ASSERT_TRUE(mp3->bVBR);
    const sampleposition_t target = source.GetEndSample() / 10 * 9;
    const mp3framecount_t rewind = (target + LMP3_DECODER_DELAY) / 1152 - 23;
    source.Seek(target);
    source.Seek(0);
    TraceCapture trace;
    const uint64_t reads = mp3->ReadFile.GetSystemReads();
    source.Seek(target);
    // The frames the decoder passed over after the walk (their reservoir was not read) are not
    // cached; the frame before them is.
    std::smatch m;
    const std::string text = trace.Text();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("Nearest previous frame to (\\d+) is (\\d+),")));
    EXPECT_EQ(std::stol(m[1]), rewind);
    EXPECT_LE(std::stol(m[2]), rewind);
    EXPECT_GE(std::stol(m[2]), rewind - 8);
    // The pre-roll's bytes only: a few reads of the read-ahead buffer.
    EXPECT_LE(mp3->ReadFile.GetSystemReads() - reads, 3u);
}

// At or past the end of the decoded data nothing is read from the file; at or past the end,
// reading gives silence. Before the start the position goes there and silence is read up to
// position 0.
TEST(Mp3Seek, PastTheEndReadsNothingAndBeforeTheStartReadsSilenceUpToZero)
{
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.name);
        const std::string path = Encoded(e);
        const std::vector<sample_t> whole = ReadWhole(path, true);
        LSoundSource source = LMP3File::OpenSource(path.c_str(), true);
        LMP3Source* mp3 = Mp3(source);
        const int ch = source.GetChannels();
        const sampleposition_t end = source.GetEndSample();
        // The decoded data ends there: after the end by the encoder's padding less the decoder's
        // delay, or before it (by the delay) without a LAME tag.
        const sampleposition_t dataEnd = External(mp3, mp3->GetEndSampleInternal());
        for (sampleposition_t target : {end, end + 1, dataEnd, dataEnd + 1, dataEnd + 100000}) {
            SCOPED_TRACE(target);
            const uint64_t reads = mp3->ReadFile.GetSystemReads();
            TraceCapture trace;
            source.Seek(target);
            EXPECT_EQ(source.GetPositionSample(), target);
            if (target >= dataEnd) {
                EXPECT_EQ(mp3->ReadFile.GetSystemReads(), reads);
                EXPECT_TRUE(trace.Contains("which is at or beyond the audio data end"));
            }
            const std::vector<sample_t> read = ReadSourceFrames(source, 5000, 5000);
            EXPECT_EQ(read, std::vector<sample_t>(read.size(), 0));
            EXPECT_EQ(source.GetPositionSample(), target + 5000);
            if (target >= dataEnd) {
                EXPECT_EQ(mp3->ReadFile.GetSystemReads(), reads);
            }
            EXPECT_EQ(source.GetEndSample(), end);
        }
        for (sampleposition_t target : {(sampleposition_t)-1, (sampleposition_t)-2500, (sampleposition_t)-100000}) {
            SCOPED_TRACE(target);
            source.Seek(target);
            EXPECT_EQ(source.GetPositionSample(), target);
            const samplecount_t n = -target + 3000;
            EXPECT_EQ(ReadSourceFrames(source, n, 4096), Slice(whole, ch, target, n));
        }
    }
}

// Without a frame count the end is an estimate from the opening frames; seeks into parts not read
// before refine it from the average frame so far. The stream here starts louder than it goes on,
// so that the first estimate is short.
TEST(Mp3Seek, EstimateWithoutAFrameCountImprovesWithSeeksFarIn)
{
    const std::string wav = Path("loudfirst.wav");
    ASSERT_TRUE(WritePcmWav(wav, MovingTone(44100, 1, 4.0, true)));
    const std::string clip = ReadWholeFile(LameEncode(wav, Path("loudfirst.mp3"), {"-V", "2", "-t", "-m", "m"}));
    const std::vector<size_t> starts = Mp3FrameStarts(clip);
    const size_t frames = 40000;
    const std::string path = WriteFile("estimate.mp3", RepeatFrames(clip, starts, frames));
    const sampleposition_t trueEnd = (sampleposition_t)frames * 1152;

    LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
    LMP3Source* mp3 = Mp3(source);
    ASSERT_TRUE(mp3->bVBR);
    ASSERT_FALSE(mp3->bExactFrameCount);
    // The first estimate is off by more than the tolerances below.
    EXPECT_GT(std::abs(source.GetEndSample() - trueEnd), trueEnd / 20);
    source.Seek(source.GetEndSample() / 10 * 9);
    EXPECT_LE(std::abs(source.GetEndSample() - trueEnd), trueEnd / 20);
    source.Seek(source.GetEndSample() / 100 * 99);
    EXPECT_LE(std::abs(source.GetEndSample() - trueEnd), trueEnd / 1000);
    // Read on to the end: the end found is the true one.
    source.Seek(source.GetEndSample() - 20000);
    while (source.GetPositionSample() < source.GetEndSample())
        ReadSourceFrames(source, 8192, 8192);
    EXPECT_EQ(source.GetEndSample(), trueEnd);
}

// A stream that ends before its frame count or its estimate says (a download cut short; a stream
// whose opening frames are smaller than the rest): a seek past its real end shortens it and lands
// past the new end, and reading there gives silence.
TEST(Mp3Seek, StreamShorterThanItsEstimateShortens)
{
    const std::string tagged = ReadWholeFile(Encoded(kEncodings[1]));
    // Quiet frames first, then noise: the opening frames promise many more frames than there are.
    PcmAudio quiet = MovingTone(44100, 2, 2.0);
    for (short& v : quiet.samples)
        v = (short)(v / 20);
    PcmAudio noise = quiet;
    std::mt19937 random(5);
    noise.samples.resize(44100 * 2 * 8);
    for (short& v : noise.samples)
        v = (short)((int)(random() % 60000) - 30000);
    ASSERT_TRUE(WritePcmWav(Path("quiet.wav"), quiet));
    ASSERT_TRUE(WritePcmWav(Path("noise.wav"), noise));
    const std::string quietFrames = ReadWholeFile(LameEncode(Path("quiet.wav"), Path("quiet.mp3"), {"-V", "9", "-t"}));
    const std::string noiseFrames = ReadWholeFile(LameEncode(Path("noise.wav"), Path("noise.mp3"), {"-V", "0", "-t"}));
    const std::string files[] = {tagged.substr(0, tagged.size() * 2 / 3), quietFrames + noiseFrames};
    for (const std::string& bytes : files) {
        const std::string path = WriteFile("short.mp3", bytes);
        LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
        ASSERT_EQ(source.GetErrorCode(), 0);
        ASSERT_TRUE(Mp3(source)->bVBR);
        const sampleposition_t estimate = source.GetEndSample();
        const sampleposition_t target = estimate - 5000;
        TraceCapture trace;
        source.Seek(target);
        EXPECT_EQ(source.GetPositionSample(), target);
        EXPECT_LT(source.GetEndSample(), estimate * 3 / 4);
        EXPECT_TRUE(trace.Contains("SkipFrame failed when trying to seek to position"));
        EXPECT_TRUE(trace.Contains("Seek ended at the stream's end"));
        const std::vector<sample_t> read = ReadSourceFrames(source, 4000, 4000);
        EXPECT_EQ(read, std::vector<sample_t>(read.size(), 0));
        // Read on to the end: it is where a fresh read of the whole stream ends.
        source.Seek(source.GetEndSample() - 10000);
        while (source.GetPositionSample() < source.GetEndSample())
            ReadSourceFrames(source, 8192, 8192);
        EXPECT_EQ((sampleposition_t)ReadWhole(path, true).size() / 2, source.GetEndSample());
    }
}

// A stream cut out of a longer one begins with frames whose reservoir lies before the file; they
// are off the timeline, and seeks far in land on the frames a fresh read names, with and without
// the pre-cache scan and at either kind of rate.
TEST(Mp3Seek, StreamCutFromALongerOneSeeksLikeItsFreshRead)
{
    for (const Encoding& e : {kEncodings[0], kEncodings[2]}) {
        const std::string whole = ReadWholeFile(Encoded(e));
        const std::vector<size_t> starts = Mp3FrameStarts(whole);
        // A frame whose main data begins in the frames before it.
        size_t cut = 0;
        for (size_t f = 60; f + 100 < starts.size() && !cut; f++) {
            const unsigned char* h = (const unsigned char*)whole.data() + starts[f];
            if (((h[4] << 1) | (h[5] >> 7)) > 0)
                cut = f;
        }
        ASSERT_GT(cut, 0u);
        const std::string path = WriteFile("part.mp3", whole.substr(starts[cut]));
        const std::vector<sample_t> fresh = ReadWhole(path, true);
        for (int mode = 0; mode < 3; mode++) {
            const bool preCache = mode == 1;
            SCOPED_TRACE(std::string(e.name) + (mode == 0 ? "" : mode == 1 ? " pre-cached" : " without cache"));
            // Without the frame cache a seek walks the headers from the first frame of the file.
            std::unique_ptr<ScopedOverride<LArrayLargeAllocationTest>> noCache;
            if (mode == 2)
                noCache = std::make_unique<ScopedOverride<LArrayLargeAllocationTest>>(gpfnLArrayLargeAllocationTest,
                                                                                       [](size_t) { return false; });
            LSoundSource source = LMP3File::OpenSource(path.c_str(), preCache);
            ASSERT_GT(Mp3(source)->iLeadingEmptyFrames, 0);
            const sampleposition_t end = source.GetEndSample();
            for (sampleposition_t target : {end / 2, end / 3, (sampleposition_t)1152 * 40, end - 4000}) {
                SCOPED_TRACE(target);
                source.Seek(target);
                ASSERT_EQ(ReadSourceFrames(source, 3000, 3000), Slice(fresh, 2, target, 3000));
            }
        }
    }
}

// ---- Damaged streams

namespace {

std::string Fixture(const char* name) { return ReadWholeFile(std::string(KELVARO_TEST_DATA_DIR) + "/mp3/" + name); }

// Damaged streams of every kind the decoder meets: found by fuzzing (a seek that recursed without
// end; a read that copied from before its frame buffer; a file of 41 bytes ending in a Lyrics3
// end marker, whose search for the tag's start began before its buffer), a file cut in the middle
// of a frame, and frames whose main data begins before the file.
std::vector<std::pair<std::string, std::string>> DamagedStreams()
{
    std::vector<std::pair<std::string, std::string>> streams;
    streams.push_back({"seek-recursion", Fixture("seek-recursion.mp3")});
    streams.push_back({"read-negative-index", Fixture("read-negative-index.mp3")});
    streams.push_back({"short lyrics end", Fixture("short-lyrics-end.mp3")});
    const std::string cbr = ReadWholeFile(Encoded(kEncodings[0]));
    const std::vector<size_t> starts = Mp3FrameStarts(cbr);
    streams.push_back({"cut mid-frame", cbr.substr(0, starts[40] + 200)});
    // The second audio frame (after the Info frame) and one further on ask for 511 bytes of
    // reservoir: more than the stream holds before them.
    std::string reservoir = cbr.substr(0, starts[60]);
    for (size_t f : {(size_t)2, (size_t)30}) {
        unsigned char* b = (unsigned char*)reservoir.data() + starts[f] + 4;
        b[0] = 0xFF;
        b[1] = (unsigned char)(b[1] | 0x80);
    }
    streams.push_back({"main data before the file", reservoir});
    return streams;
}

} // namespace

// Every seek returns (none recurses), lands on its target or the end, keeps the position inside
// the frame, and reads silence past the end, freshly opened or after a read to the end.
TEST(Mp3Seek, DamagedStreamsSeekAnywhereAndReadSilencePastTheirEnd)
{
    // What a damaged file does is traced as plain lines: no error line, no assertion.
    TraceCapture trace;
    for (const auto& [name, bytes] : DamagedStreams()) {
        const std::string path = WriteFile("damaged.mp3", bytes);
        for (int mode = 0; mode < 4; mode++) {
            const bool preCache = mode & 1;
            const bool readFirst = mode & 2;
            SCOPED_TRACE(name + (preCache ? " pre-cached" : "") + (readFirst ? " read to the end first" : ""));
            LSoundSource probe = LMP3File::OpenSource(path.c_str(), preCache);
            if (probe.Error()) {
                EXPECT_EQ(probe.GetErrorCode(), 3);
                continue;
            }
            const sampleposition_t end = probe.GetEndSample();
            std::vector<sampleposition_t> targets = {0, end / 2, end - 1, end + 1000, 867, end * 128 / 255};
            for (sampleposition_t target : targets) {
                SCOPED_TRACE(target);
                LSoundSource source = LMP3File::OpenSource(path.c_str(), preCache);
                LMP3Source* mp3 = Mp3(source);
                if (readFirst)
                    ReadSourceFrames(source, source.GetEndSample() + 3000, 8192);
                source.Seek(target);
                const sampleposition_t at = source.GetPositionSample();
                EXPECT_TRUE(at == target || at == source.GetEndSample()) << at;
                EXPECT_GE(mp3->sFramePos, 0);
                EXPECT_LT(mp3->sFramePos, mp3->sFrameSize);
                const std::vector<sample_t> read = ReadSourceFrames(source, 2304, 2304);
                EXPECT_EQ(source.GetPositionSample(), at + 2304);
                const sampleposition_t stop = source.GetEndSample();
                const int ch = source.GetChannels();
                for (sampleposition_t i = std::max<sampleposition_t>(stop - at, 0); i < 2304; i++)
                    for (int c = 0; c < ch; c++)
                        ASSERT_EQ(read[(size_t)(i * ch + c)], 0) << "past the end, at " << at + i;
                // Past the end it stays silent.
                source.Seek(source.GetEndSample() + 10);
                const std::vector<sample_t> after = ReadSourceFrames(source, 4000, 4000);
                EXPECT_EQ(after, std::vector<sample_t>(after.size(), 0));
            }
        }
    }
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.ErrorLines()[0];
}
