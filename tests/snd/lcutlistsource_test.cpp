/*
 * Checks that cut lists play back and record exactly: what a source reads is compared with
 * expected samples, and sinks and the load job are judged by the segments, reference counts and
 * cache files they leave. Samples go into a cache item, a segment refers to that item, and a
 * source made from the list reads it back. A sink gives the list its segment only when it is
 * destroyed, so the sink tests close a scope before looking at the list. The cache's working
 * folder is global, so a test that switches it also puts it back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kitbase/snd/lcutlistsink.h"
#include "kitbase/snd/lcutlistsource.h"
#include "support/cutlistitems.h"
#include "support/scopedoverride.h"
#include "support/scopedtmpfs.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

const int S = LSOUND_CACHEITEM_SILENCE;
const uint64_t kMiB = 1048576;

uint64_t FakeFreeSpace(const char*) { return 900000 * kMiB; }

// Frame i of item A holds 1000 + i.
std::vector<sample_t> Counting(size_t frames)
{
    std::vector<sample_t> v(frames);
    for (size_t i = 0; i < frames; i++)
        v[i] = 1000 + (sample_t)i;
    return v;
}

// Takes the half-open range [from, to) of samples, so Slice(a, 100, 400) has 300 values; frame
// numbers can be passed directly only for mono data.
std::vector<sample_t> Slice(const std::vector<sample_t>& v, size_t from, size_t to)
{
    return std::vector<sample_t>(v.begin() + (long)from, v.begin() + (long)to);
}

std::vector<sample_t> Joined(std::initializer_list<std::vector<sample_t>> parts)
{
    std::vector<sample_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The buffer starts out as 12345, not 0, so samples that a source leaves unwritten cannot pass for
// expected silence.
std::vector<sample_t> Read(LSoundSource& source, samplecount_t frames)
{
    std::vector<sample_t> out((size_t)(frames * source.GetChannels()), 12345);
    source.Read(out.data(), frames);
    return out;
}

class CutListSourceTest : public ::testing::Test {
protected:
    ScratchSoundCache cache;
};

} // namespace

TEST_F(CutListSourceTest, AListReadsItsSegmentsInOrderAndSilenceAfterItsEnd)
{
    const std::vector<sample_t> a = Counting(400);
    LSoundCacheItemHandle item = CutListItemMake(1, a);
    LCutListAudio list;
    // The segment constructor takes length, gain, then start: 300 frames from frame 100.
    // CutListAppend below takes start before length.
    list.SetSingleCutListSegment(LCutListSegment(item.Get(), 300, LSNDGAIN_UNITY, 100), 8000, 1);
    CutListAppend(list, S, 0, 50);
    CutListAppend(list, item.Get(), 0, 100);

    LSoundSource source(new LCutListAudioSource(list));
    EXPECT_FALSE(source.Error());
    EXPECT_EQ(450, source.GetEndSample());
    const std::vector<sample_t> whole =
        Joined({Slice(a, 100, 400), std::vector<sample_t>(50, 0), Slice(a, 0, 100), std::vector<sample_t>(550, 0)});
    EXPECT_EQ(whole, Read(source, 1000));

    // Later changes to the list are not seen by a source made before them.
    LSoundSource early(new LCutListAudioSource(list));
    // `early` has not been read yet, so clearing now also shows that the segments are taken when
    // the source is made and not at its first read.
    list.GetSegments().Clear();
    source.Seek(320);
    EXPECT_EQ(320, source.GetPositionSample());
    EXPECT_EQ(Slice(whole, 320, 400), Read(source, 80));
    source.Seek(10);
    EXPECT_EQ(10, source.GetPositionSample());
    EXPECT_EQ(Slice(whole, 10, 460), Read(source, 450));
    // A position exactly at a segment's end, then from the start.
    early.Seek(300);
    // Frame 300 belongs to the second segment, so 50 zeros come first and then frames 0 to 9 of
    // the item.
    EXPECT_EQ(Slice(whole, 300, 360), Read(early, 60));
    early.Seek(0);
    EXPECT_EQ(Slice(whole, 0, 450), Read(early, 450));
}

TEST_F(CutListSourceTest, GainsShortItemsMissingFilesAndEmptyLists)
{
    LSoundCacheItemHandle item = CutListItemMake(2, {-3, 7, 1000, -1000, -1, 1});
    {
        // Half gain with an arithmetic shift.
        LCutListAudio list;
        list.SetSingleCutListSegment(LCutListSegment(item.Get(), 3, 0x800000, 0), 8000, 2);
        // -3 becomes -2 and -1 stays -1 because the shift rounds down; a division would give -1
        // and 0.
        EXPECT_EQ(std::vector<sample_t>({-2, 3, 500, -500, -1, 0}), CutListReadAll(list, 3));
    }
    {
        // A segment longer than what is left of its item: the rest of the item, then zeros.
        LCutListAudio list;
        // Only two of the four frames asked for exist after start 1. The missing two are filled
        // with zeros so that the next segment still begins at frame 4.
        list.SetSingleCutListSegment(LCutListSegment(item.Get(), 4, LSNDGAIN_UNITY, 1), 8000, 2);
        CutListAppend(list, item.Get(), 0, 1);
        EXPECT_EQ(std::vector<sample_t>({1000, -1000, -1, 1, 0, 0, 0, 0, -3, 7}), CutListReadAll(list, 5));
    }
    {
        // An item without files reads as silence for its length.
        LCutListAudio list;
        list.SetSingleCutListSegment(LCutListSegment(item.Get(), 2, LSNDGAIN_UNITY, 0), 8000, 2);
        CutListAppend(list, 4000, 0, 3);
        CutListAppend(list, item.Get(), 0, 1);
        TraceCapture trace;
        // The 3 silent stereo frames are the 6 zeros; the segment after them is still read, so one
        // unreadable item does not end playback.
        EXPECT_EQ(std::vector<sample_t>({-3, 7, 1000, -1000, 0, 0, 0, 0, 0, 0, -3, 7}), CutListReadAll(list, 6));
        EXPECT_TRUE(trace.Contains("ReadFile is not open!"));
    }
    LCutListAudio empty;
    LSoundSource source(new LCutListAudioSource(empty));
    EXPECT_EQ(LSOUNDSOURCE_ERROR_NOSOURCE, source.GetErrorCode());
    EXPECT_EQ(0, source.GetEndSample());
    // A source in error still fills the buffer. Comparing with 10 values for 10 frames also
    // requires it to report one channel.
    EXPECT_EQ(std::vector<sample_t>(10, 0), Read(source, 10));
}

TEST_F(CutListSourceTest, TheCutSourceReadsSilenceBeforeAndAfterItsFile)
{
    LSoundCacheItemHandle item = CutListItemMake(1, {5, 6, 7});
    LSoundSource cut(new LCutListAudioCutSource(item.Get(), 8000, 1, LSNDGAIN_UNITY));
    EXPECT_EQ(3, cut.GetEndSample());
    cut.Seek(-2);
    EXPECT_EQ(-2, cut.GetPositionSample());
    // Reading from -2 gives two zeros, the three frames and one zero past the end; the position
    // moves by all 6 frames, to 4.
    EXPECT_EQ(std::vector<sample_t>({0, 0, 5, 6, 7, 0}), Read(cut, 6));
    EXPECT_EQ(4, cut.GetPositionSample());
    cut.Seek(5);
    EXPECT_EQ(5, cut.GetPositionSample());
    cut.Seek(1);
    EXPECT_EQ(std::vector<sample_t>({6, 7}), Read(cut, 2));
}

TEST_F(CutListSourceTest, TheSinkSummarisesEvery256FramesAndPublishesItsItemWhenItGoes)
{
    std::vector<sample_t> samples(600);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (sample_t)(i * 100) - 30000;
    samples[10] = 0x7FFF0;
    LCutListAudio list;
    // A segment already in the list shows that the finished item replaces the contents instead of
    // being added to them.
    CutListAppend(list, S, 0, 77);
    sndcacheitemhandle_t item;
    {
        LSoundSink sink(new LCutListAudioSink(&list, 22050, 1, "unused"));
        ASSERT_FALSE(sink.Error());
        // Noted while the sink exists, for the checks after it has gone. This plain handle holds
        // no reference, as the count of 1 below shows.
        item = static_cast<LCutListAudioSink*>(sink.get())->GetItem();
        sink.Write(samples.data(), 100);
        sink.Write(samples.data() + 100, 500);
        // 600 frames hold two full blocks of 2 bytes each; the last 88 frames get their 2 bytes
        // when the sink closes, giving the 6 bytes compared below.
        EXPECT_EQ(4u, ReadWholeFile(cache.ItemPath(item, ".grf")).size());
        // Nothing is published while the sink is held.
        EXPECT_EQ(std::vector<CutListShape>({{S, 0, 77}}), CutListShapeOf(list));
    }
    EXPECT_EQ(std::vector<CutListShape>({{item, 0, 600}}), CutListShapeOf(list));
    EXPECT_EQ(22050, list.GetSampleRate());
    EXPECT_EQ(1, gLSoundCache.GetRefCount(item));
    EXPECT_TRUE(LSoundCacheItemIsValid(item));
    EXPECT_EQ(samples, CutListReadAll(list, 600));
    // The same summary and information bytes as the cache's own sink writes.
    LSoundCacheItemHandle peer = CutListItemMake(1, samples);
    EXPECT_EQ(std::string("\xFF\x0E\x0A\x02\x0E\0", 6), ReadWholeFile(cache.ItemPath(item, ".grf")));
    EXPECT_EQ(ReadWholeFile(cache.ItemPath(peer.Get(), ".grf")), ReadWholeFile(cache.ItemPath(item, ".grf")));
    // The information file differs from the peer's only in the rate (22050 here, 8000 there).
    std::string info = ReadWholeFile(cache.ItemPath(item, ".audinfo"));
    const size_t rate = info.find(std::string("\x22\x56\0\0", 4));
    ASSERT_NE(std::string::npos, rate);
    info.replace(rate, 4, std::string("\x40\x1F\0\0", 4));
    EXPECT_EQ(ReadWholeFile(cache.ItemPath(peer.Get(), ".audinfo")), info);
}

TEST_F(CutListSourceTest, AfterASeekTheSummaryFrameCoversOnlyWhatFollows)
{
    LCutListAudio list;
    sndcacheitemhandle_t item;
    {
        LSoundSink sink(new LCutListAudioSink(&list, 8000, 2, ""));
        auto* base = static_cast<LCutListAudioSink*>(sink.get());
        item = base->GetItem();
        sink.Write(std::vector<sample_t>(2 * 600, 0x10000).data(), 600);
        sink.Seek(300);
        // 300 - 256 = 44: the index restarts at the new position's place within its block. The 212
        // frames that follow end at 512, a block boundary, so it returns to 0.
        EXPECT_EQ(44, base->GetGrfIndex());
        sink.Write(std::vector<sample_t>(2 * 212, 0x20000).data(), 212);
        EXPECT_EQ(0, base->GetGrfIndex());
    }
    // Frames 0-255 from before the seek, 256-511 only from the 212 frames after it (at byte 2 x 2);
    // the partial frame gathered before the seek is dropped.
    EXPECT_EQ(std::string("\x20\0\x20\0\x40\0\x40\0", 8), ReadWholeFile(cache.ItemPath(item, ".grf")));
    // The length follows the final position, 300 + 212, although frames up to 600 were written
    // earlier.
    EXPECT_EQ(std::vector<CutListShape>({{item, 0, 512}}), CutListShapeOf(list));
    const std::vector<sample_t> read = CutListReadAll(list, 512);
    EXPECT_EQ(0x10000, read[2 * 299]);
    EXPECT_EQ(0x20000, read[2 * 300]);
    EXPECT_EQ(0x20000, read[2 * 511 + 1]);
}

TEST_F(CutListSourceTest, ASinkThatCannotStoreItsFramesSaysSoAndLeavesNoCompleteItem)
{
    ScopedOverride<LSoundCacheDriveFreeSpaceFunction> free(gpfnLSoundCacheDriveFreeSpace, FakeFreeSpace);
    {
        // Files that cannot be made: the error bit, and the list still gets its segment.
        gLSoundCache.WorkingFolderSet((cache.Folder() + "/missing").c_str());
        LCutListAudio list;
        TraceCapture trace;
        {
            LSoundSink sink(new LCutListAudioSink(&list, 8000, 1, ""));
            EXPECT_TRUE(sink.Error());
            sink.Write(std::vector<sample_t>(300, 9).data(), 300);
        }
        EXPECT_TRUE(trace.Contains("could not open valid working files for the cut list. Maybe readonly?"));
        ASSERT_EQ(1u, list.GetSegmentCount());
        EXPECT_EQ(300, list.GetEndSample());
        EXPECT_EQ(std::vector<sample_t>(300, 0), CutListReadAll(list, 300));
        // The list lets go of its item before the working folder changes, while the folder it was
        // made in is still the current one.
        list.GetSegments().Clear();
        gLSoundCache.WorkingFolderSet(cache.Folder().c_str());
    }

    const std::string small = MakeScratchFolder("fullcutlist");
    // 64 KiB is enough to create the files but not to hold the four blocks, so the failure comes
    // from a write and not from opening.
    ScopedTmpfs disk(small, 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    gLSoundCache.WorkingFolderSet(small.c_str());
    LCutListAudio list;
    sndcacheitemhandle_t item;
    {
        LSoundSink sink(new LCutListAudioSink(&list, 8000, 1, ""));
        ASSERT_FALSE(sink.Error());
        item = static_cast<LCutListAudioSink*>(sink.get())->GetItem();
        std::vector<sample_t> block(LS_MAXAUDBUF, 77);
        for (int i = 0; i < 4; i++)
            sink.Write(block.data(), LS_MAXAUDBUF);
        EXPECT_TRUE(sink.Error());
        EXPECT_EQ(ENOSPC, sink.GetErrorNumber());
    }
    // The information file is what is left out after a failed write, so a truncated item is not
    // taken for a complete one.
    EXPECT_FALSE(LSoundCacheItemIsValid(item));
    EXPECT_FALSE(PathExists(small + "/" + std::to_string(item) + ".audinfo"));
    // Every frame stored reads back as written; the rest is silence.
    const std::vector<sample_t> read = CutListReadAll(list, 4 * LS_MAXAUDBUF);
    EXPECT_EQ(77, read[0]);
    EXPECT_EQ(0, read.back());

    // The load job fails on the same disk and leaves its list as it was.
    LCutListAudio loaded;
    CutListAppend(loaded, S, 0, 5);
    LCutListAudioLoadSource data("", &loaded, LSoundSource(new LTestSourceBase(8000, 1, 100, 40000)));
    CapturingProcessInterface job;
    EXPECT_EQ(LPROCESS_FAILED, Process(job, data));
    EXPECT_EQ(std::vector<CutListShape>({{S, 0, 5}}), CutListShapeOf(loaded));
    list.GetSegments().Clear();
    gLSoundCache.WorkingFolderSet(cache.Folder().c_str());
}

TEST_F(CutListSourceTest, TheLoadJobMakesTheSourceTheListsSingleSegment)
{
    ScopedOverride<LSoundCacheDriveFreeSpaceFunction> free(gpfnLSoundCacheDriveFreeSpace, FakeFreeSpace);
    LCutListAudio list;
    CutListAppend(list, S, 0, 5);
    CutListAppend(list, S, 0, 6);
    {
        // The braces destroy the job's data before the reference count is read; otherwise its own
        // hold on the item could be counted too.
        LCutListAudioLoadSource data("", &list, LSoundSource(new LTestSourceBase(11025, 2, 300, 1000)));
        CapturingProcessInterface job;
        EXPECT_EQ(LPROCESS_COMPLETE, Process(job, data));
    }
    ASSERT_EQ(1u, list.GetSegmentCount());
    const LCutListSegment& segment = *list.GetSegments().pHead;
    EXPECT_EQ(1000, segment.sLength);
    EXPECT_EQ(0, segment.sStart);
    EXPECT_EQ(LSNDGAIN_UNITY, segment.gain);
    EXPECT_EQ(11025, list.GetSampleRate());
    EXPECT_EQ(2, list.GetChannels());
    // The list's segment is the item's only holder.
    EXPECT_EQ(1, gLSoundCache.GetRefCount(segment.GetItem()));
    EXPECT_TRUE(LSoundCacheItemIsValid(segment.GetItem()));
    // The job has read its own source to the end, so the expected frames come from a second one
    // made with the same arguments.
    LSoundSource ramp(new LTestSourceBase(11025, 2, 300, 1000));
    EXPECT_EQ(Read(ramp, 1000), CutListReadAll(list, 1000));

    // A stopped job is passed back and leaves the list alone.
    struct Stop : CapturingProcessInterface {
        // Reports a stop request at every query, so the job ends as stopped, a result kept apart
        // from the failure on the full disk.
        bool IsToStop() override { return true; }
    } stop;
    LCutListAudio untouched;
    LCutListAudioLoadSource data("", &untouched, LSoundSource(new LTestSourceBase(11025, 2, 300, 1000)));
    EXPECT_EQ(LPROCESS_STOPPED, Process(stop, data));
    EXPECT_EQ(0u, untouched.GetSegmentCount());
}
