/*
 * Checks cut lists, which are chains of segments that name a cached sound item (or silence) with a
 * start, a length and a gain. The tests build lists over items in a scratch cache, then copy,
 * edit, save or restore them and compare the resulting chain with an expected one. Reference
 * counts in the global cache show who still holds an item, and captured traces show which failure
 * a call reported. Records are either produced by saving a list or spelled out byte by byte, and
 * both kinds go back through the same restore path. A handle has to live until a list has taken
 * its item, because the item's file is deleted with its last reference.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/snd/lcutlistaudio.h"
#include "support/cutlistitems.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// Stands for silence in the expected shapes. Its low 16 bits are all ones, which is how the record
// tests below find it stored.
const int S = LSOUND_CACHEITEM_SILENCE;

// The count is of samples, not of frames per channel: a two-channel item made from Ramp(2000) has
// 1000 frames. Neighbouring samples differ by 16, so a read that starts at the wrong place gives
// different values.
std::vector<sample_t> Ramp(size_t frames, sample_t from = 1)
{
    std::vector<sample_t> v(frames);
    for (size_t i = 0; i < frames; i++)
        v[i] = from + (sample_t)i * 16;
    return v;
}

// Googletest builds a new fixture for each test, so item counts and file numbers don't carry over
// from one test to the next.
class CutListTest : public ::testing::Test {
protected:
    // The record the list saves.
    std::string Saved(const LCutListAudio& list, bool share)
    {
        // The counter is shared with Restore and moves on with every call, so a later save can't
        // overwrite a file that an earlier step wrote.
        const std::string path = ScratchPath("list" + std::to_string(saves++));
        {
            // The inner block destroys the writer before the file is read back. Without it, bytes
            // could still be unwritten when ReadWholeFile runs. EXPECT is used because a fatal
            // ASSERT can't stand in a function that returns a value.
            LWriteFile file(path.c_str());
            EXPECT_TRUE(list.SaveForRestore(file, share));
        }
        return ReadWholeFile(path);
    }
    // Restores a record into the list.
    bool Restore(LCutListAudio& list, const std::string& bytes, bool share)
    {
        const std::string path = ScratchPath("record" + std::to_string(saves++));
        WriteWholeFile(path, bytes);
        LReadFile file(path.c_str());
        // The result is handed back instead of being checked here, since several tests pass in
        // records that must be refused.
        return list.Restore(file, share);
    }

    // Handles and lists in a test body are locals of the test method, so they are gone before this
    // member is destroyed.
    ScratchSoundCache cache;
    int saves = 0;
};

} // namespace

TEST_F(CutListTest, ADefaultListIsEmptyMonoAt44100AndCopiesResetTheTrackWhileAssignmentsKeepIt)
{
    LCutListAudio list;
    EXPECT_EQ(44100, list.GetSampleRate());
    EXPECT_EQ(1, list.GetChannels());
    EXPECT_EQ(0, list.GetTrack());
    EXPECT_EQ(0, list.GetEndSample());

    LSoundCacheItemHandle a = CutListItemMake(1, Ramp(1000));
    // The constructor takes item, length, gain, start, whereas CutListAppend and the expected
    // shapes have the start before the length.
    list.SetSingleCutListSegment(LCutListSegment(a.Get(), 1000, LSNDGAIN_UNITY, 0), 22050, 2);
    list.SetTrack(5);
    // Copy construction carries over rate, channels and segments but puts the track back to 0; the
    // assignment further down keeps track 5.
    LCutListAudio copy(list);
    EXPECT_EQ(0, copy.GetTrack());
    EXPECT_EQ(22050, copy.GetSampleRate());
    EXPECT_EQ(2, copy.GetChannels());
    EXPECT_EQ(CutListShapeOf(list), CutListShapeOf(copy));
    LCutListAudio assigned;
    assigned = list;
    EXPECT_EQ(5, assigned.GetTrack());
    EXPECT_EQ(CutListShapeOf(list), CutListShapeOf(assigned));
    // The handle, the list and its two copies.
    EXPECT_EQ(4, gLSoundCache.GetRefCount(a.Get()));
    // Self-assignment must not lose the segments. An assignment that released its own segments
    // before copying them would leave the count at 3 instead of 4.
    LCutListAudio& same = assigned;
    assigned = same;
    EXPECT_EQ(4, gLSoundCache.GetRefCount(a.Get()));
}

TEST_F(CutListTest, InsertingSplitsAtThePositionAndFillsGapsWithSilence)
{
    // Different items for target and inserted list make the order and the split visible in the
    // shape.
    LSoundCacheItemHandle a = CutListItemMake(1, Ramp(1000));
    LSoundCacheItemHandle b = CutListItemMake(1, Ramp(500));
    const int A = a.Get(), B = b.Get();
    LCutListAudio other;
    CutListAppend(other, B, 0, 500);
    LCutListAudio empty;

    // The expected shape lists item, start and length per segment. Take position 400: A becomes
    // frames 0 to 399 and 400 to 999, with B between them, so the second half starts at 400 and is
    // 600 long.
    struct Case {
        bool targetEmpty;
        bool otherEmpty;
        long long at;
        std::vector<CutListShape> shape;
    };
    // A gap is filled on the side where it arises. At 1200 the 200 missing frames come between A's
    // end and B; at -100 B goes first and 100 frames of silence separate it from A. An empty
    // target has no old start to keep a distance from, so -100 adds no silence there, while 300
    // still does.
    const Case cases[] = {
        {false, false, 400, {{A, 0, 400}, {B, 0, 500}, {A, 400, 600}}},
        {false, false, 1000, {{A, 0, 1000}, {B, 0, 500}}},
        {false, false, 1200, {{A, 0, 1000}, {S, 0, 200}, {B, 0, 500}}},
        {false, false, 0, {{B, 0, 500}, {A, 0, 1000}}},
        {false, false, -100, {{B, 0, 500}, {S, 0, 100}, {A, 0, 1000}}},
        // An empty list changes nothing at a boundary, still splits inside a segment and still
        // fills up to a position past the end.
        {false, true, 1000, {{A, 0, 1000}}},
        {false, true, 0, {{A, 0, 1000}}},
        {false, true, -100, {{A, 0, 1000}}},
        {false, true, 400, {{A, 0, 400}, {A, 400, 600}}},
        {false, true, 1200, {{A, 0, 1000}, {S, 0, 200}}},
        {true, false, 0, {{B, 0, 500}}},
        {true, false, -100, {{B, 0, 500}}},
        {true, false, 300, {{S, 0, 300}, {B, 0, 500}}},
    };
    for (const Case& c : cases) {
        LCutListAudio list;
        // The target is new for every case, because an insertion changes the list it is called on.
        if (!c.targetEmpty)
            CutListAppend(list, A, 0, 1000);
        list.EfInsert(c.at, c.otherEmpty ? empty : other);
        EXPECT_EQ(c.shape, CutListShapeOf(list)) << "at " << c.at << (c.otherEmpty ? " (empty other)" : "");
        long long total = 0;
        for (const CutListShape& s : c.shape)
            total += std::get<2>(s);
        // The end position has to agree with the sum of the segment lengths, filled silence
        // included. For position 1200 that is 1000 + 200 + 500 = 1700.
        EXPECT_EQ(total, list.GetEndSample());
    }
    // Every list above has gone: only the handles and other hold their items.
    EXPECT_EQ(1, gLSoundCache.GetRefCount(A));
    // One reference belongs to the handle b and one to the list other, which is still in scope.
    EXPECT_EQ(2, gLSoundCache.GetRefCount(B));
}

TEST_F(CutListTest, InsertedItemsOutliveTheirListAndASingleSegmentReleasesTheOthers)
{
    LCutListAudio list;
    // Plain numbers, which hold no reference. They let the test ask about the items after the
    // handles in the block below are gone.
    sndcacheitemhandle_t a, b, c;
    {
        LSoundCacheItemHandle ha = CutListItemMake(1, Ramp(1000));
        LSoundCacheItemHandle hb = CutListItemMake(1, Ramp(500));
        LSoundCacheItemHandle hc = CutListItemMake(1, Ramp(300));
        a = ha.Get();
        b = hb.Get();
        c = hc.Get();
        CutListAppend(list, a, 0, 1000);
        auto other = std::make_unique<LCutListAudio>();
        CutListAppend(*other, b, 0, 500);
        CutListAppend(*other, c, 0, 300);
        // Position 400 lies inside a, so a is cut in two and the two inserted segments go between
        // the halves.
        list.EfInsert(400, *other);
        // Destroying the source list proves that the insertion took references of its own and did
        // not borrow those of the inserted list.
        other.reset();
    }
    // Only the list holds them now, and their files are still there.
    for (sndcacheitemhandle_t item : {a, b, c}) {
        // Item a counts 2 because the split left two segments on it, and each segment holds its
        // own reference.
        EXPECT_EQ(item == a ? 2 : 1, gLSoundCache.GetRefCount(item)) << item;
        EXPECT_TRUE(LSoundCacheItemIsValid(item)) << item;
    }
    EXPECT_EQ(std::vector<CutListShape>({{a, 0, 400}, {b, 0, 500}, {c, 0, 300}, {a, 400, 600}}), CutListShapeOf(list));

    // The list's own third segment becomes its only one.
    list.SetSingleCutListSegment(*LList<LCutListSegment>::NextOf(LList<LCutListSegment>::NextOf(list.GetSegments().pHead)),
                                 8000, 1);
    // The argument was a node of the very list being replaced, so its item has to survive the
    // release of the old segments. Had c's count touched zero on the way, its file would be gone.
    EXPECT_EQ(std::vector<CutListShape>({{c, 0, 300}}), CutListShapeOf(list));
    EXPECT_EQ(1, gLSoundCache.GetRefCount(c));
    EXPECT_TRUE(LSoundCacheItemIsValid(c));
    // Both halves of a and the one segment of b were released, which takes their counts to zero
    // and deletes the \".aud\" files.
    for (sndcacheitemhandle_t item : {a, b}) {
        EXPECT_EQ(0, gLSoundCache.GetRefCount(item));
        EXPECT_FALSE(PathExists(cache.ItemPath(item, ".aud"))) << item;
    }
}

TEST_F(CutListTest, RecordsHaveTheirSizesAndFieldsInLittleEndianOrder)
{
    LCutListAudio list;
    // The ten header bytes are the rate in 4, the channels in 1, the track in 1 and the segment
    // count in 4. 44100 is 0xAC44, so the low byte 44 comes first.
    EXPECT_EQ(std::string("\x44\xAC\0\0\x01\0\0\0\0\0", 10), Saved(list, false));
    LCutListAudio restored;
    EXPECT_TRUE(Restore(restored, Saved(list, false), false));
    EXPECT_EQ(0u, restored.GetSegmentCount());

    LSoundCacheItemHandle a = CutListItemMake(1, Ramp(1000));
    // The start needs five bytes and has a different value in each, so a swapped byte order or a
    // start cut to 32 bits would show in the record.
    CutListAppend(list, a.Get(), 0x0102030405LL, 0x10, 0x800000);
    CutListAppend(list, S, 0, 7);
    list.SetTrack(3);
    const std::string bytes = Saved(list, false);
    // Ten header bytes plus two segments of 22: item number 2, length 8, gain 4, start 8.
    ASSERT_EQ(54u, bytes.size());
    EXPECT_EQ(std::string("\x44\xAC\0\0\x01\x03\x02\0\0\0", 10), bytes.substr(0, 10));
    // The item number is spelled as one byte and a zero, which holds only while the number is
    // below 256.
    const std::string first = std::string(1, (char)a.Get()) + std::string("\0", 1) +
                              std::string("\x10\0\0\0\0\0\0\0", 8) + std::string("\0\0\x80\0", 4) +
                              std::string("\x05\x04\x03\x02\x01\0\0\0", 8);
    EXPECT_EQ(first, bytes.substr(10, 22));
    // Silence is stored as FF FF, then length 7, the gain 0x1000000 of an append that names none,
    // and start 0.
    EXPECT_EQ(std::string("\xFF\xFF\x07\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0", 22), bytes.substr(32, 22));

    // The share form names the item's ".aud" and silence by its text.
    const std::string shared = Saved(list, true);
    const std::string path = cache.ItemPath(a.Get(), ".aud");
    // A text's length takes a single byte only below 255. The value 255 introduces a longer form,
    // which the overlong path test uses, and the comparison below would then not fit.
    ASSERT_LT(path.size(), 255u);
    EXPECT_EQ(std::string(1, (char)path.size()) + path, shared.substr(10, 1 + path.size()));
    // 0x18 is 24, the length of the silence text. The 20 bytes skipped after the path are the
    // first segment's length, gain and start (8 + 4 + 8).
    EXPECT_EQ(std::string("\x18LSOUND_CACHEITEM_SILENCE"), shared.substr(10 + 1 + path.size() + 20, 25));
}

TEST_F(CutListTest, RestoredListsReadAsTheSavedOnesInBothForms)
{
    // Two channels make this item 1000 frames long, so both segments on it stay inside the item.
    LSoundCacheItemHandle a = CutListItemMake(2, Ramp(2000));
    LCutListAudio list;
    list.SetSingleCutListSegment(LCutListSegment(a.Get(), 300, LSNDGAIN_UNITY, 100), 8000, 2);
    CutListAppend(list, S, 0, 50);
    CutListAppend(list, a.Get(), 0, 200, 0x800000);
    // Taken from the original list before any restore, so both forms are measured against the same
    // samples.
    const std::vector<sample_t> expected = CutListReadAll(list, 600);
    for (bool share : {false, true}) {
        LCutListAudio restored;
        ASSERT_TRUE(Restore(restored, Saved(list, share), share)) << share;
        EXPECT_EQ(8000, restored.GetSampleRate());
        EXPECT_EQ(2, restored.GetChannels());
        EXPECT_EQ(CutListShapeOf(list), CutListShapeOf(restored)) << share;
        // The gain is checked on its own because a shape holds only item, start and length.
        EXPECT_EQ(0x800000, LList<LCutListSegment>::NextOf(LList<LCutListSegment>::NextOf(restored.GetSegments().pHead))->gain);
        EXPECT_EQ(expected, CutListReadAll(restored, 600)) << share;
        // A path that leads into the running cache must come back as the cache's own item, not as
        // a reference to an outside file.
        EXPECT_FALSE(gLSoundCache.IsExternalRef(restored.GetSegments().pHead->GetItem()));
    }
    // Restoring appends after what the list holds.
    LCutListAudio appended;
    CutListAppend(appended, S, 0, 9);
    // Restore does not clear the list first: the nine frames of silence stay in front, and the
    // saved segments follow.
    ASSERT_TRUE(Restore(appended, Saved(list, false), false));
    std::vector<CutListShape> shape = {{S, 0, 9}};
    for (const CutListShape& s : CutListShapeOf(list))
        shape.push_back(s);
    EXPECT_EQ(shape, CutListShapeOf(appended));
}

TEST_F(CutListTest, AShareFormPathFromElsewhereIsBoundReadOnly)
{
    // The folder is not the cache's own, which is what turns the item into an external reference.
    const std::string other = MakeScratchFolder("othercache");
    std::vector<sample_t> samples = Ramp(100, -50);
    WriteWholeFile(other + "/7.aud", std::string((const char*)samples.data(), samples.size() * sizeof(sample_t)));
    // The header says 8000 Hz (0x1F40), one channel, track 0, one segment.
    std::string record("\x40\x1F\0\0\x01\0\x01\0\0\0", 10);
    const std::string path = other + "/7.aud";
    record += std::string(1, (char)path.size()) + path;
    // The 20 bytes after the path are length 100 (0x64), gain 0x1000000 and start 0.
    record += std::string("\x64\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0", 20);
    LCutListAudio list;
    ASSERT_TRUE(Restore(list, record, true));
    const sndcacheitemhandle_t item = list.GetSegments().pHead->GetItem();
    EXPECT_TRUE(gLSoundCache.IsExternalRef(item));
    EXPECT_EQ(samples, CutListReadAll(list, 100));
    // A path the cache refuses still restores the segment, without an item.
    record = std::string("\x40\x1F\0\0\x01\0\x01\0\0\0", 10) + "\x0Anotes.text" +
             std::string("\x64\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0", 20);
    LCutListAudio refused;
    EXPECT_TRUE(Restore(refused, record, true));
    // The 100 frames remain although no item is bound, so segments after it would keep their
    // positions.
    EXPECT_EQ(std::vector<CutListShape>({{LSOUND_CACHEITEM_INVALID, 0, 100}}), CutListShapeOf(refused));
}

TEST_F(CutListTest, AnOverlongShareFormPathIsReadCutAndNeverBound)
{
    // The first 259 bytes of the text name a real item file; the whole text is 300 bytes.
    const std::string folder = MakeScratchFolder("longpath");
    // The name fills up what the folder, the slash and the four characters of the extension leave
    // of 259 bytes. The folder's path must therefore be shorter than 254.
    const std::string name(259 - folder.size() - 1 - 4, 'x');
    const std::string cut = folder + "/" + name + ".aud";
    ASSERT_EQ(259u, cut.size());
    // The file exists under the cut path, so a reader that bound the shortened text would find
    // something. The invalid item below thus shows that binding was refused, not that it failed.
    WriteWholeFile(cut, std::string(400, '\1'));
    const std::string text = cut + std::string(300 - cut.size(), 'y');
    std::string record("\x40\x1F\0\0\x01\0\x02\0\0\0", 10);
    // 255 announces that the length follows in four bytes: 0x012C is 300.
    record += std::string("\xFF\x2C\x01\0\0", 5) + text;
    record += std::string("\x64\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0", 20);
    // This second segment reads correctly only if all 300 bytes of the text were consumed,
    // including the 41 that were not kept.
    record += std::string("\x18LSOUND_CACHEITEM_SILENCE") + std::string("\x05\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0", 20);

    TraceCapture trace;
    LCutListAudio list;
    ASSERT_TRUE(Restore(list, record, true));
    EXPECT_EQ(std::vector<CutListShape>({{LSOUND_CACHEITEM_INVALID, 0, 100}, {S, 0, 5}}), CutListShapeOf(list));
    EXPECT_TRUE(trace.Contains("path of 300 bytes not bound, cut to: " + cut)) << trace.Text();
    // The trace shows the shortened path, without the first byte that was cut off.
    EXPECT_FALSE(trace.Contains(cut + "y"));
}

TEST_F(CutListTest, ACutFileRestoresTheWholeSegmentsBeforeTheCutAndSaysWhere)
{
    LCutListAudio list;
    // Different lengths, 10 to 14, keep the five segments apart in the 120-byte record.
    for (int i = 0; i < 5; i++)
        CutListAppend(list, S, 0, 10 + i);
    const std::string bytes = Saved(list, false);
    struct Case {
        size_t keep;
        size_t segments;
        std::vector<std::string> errors;
    };
    // The cuts walk through the record field by field. Keeping 9 bytes leaves three of the count's
    // four; 10 + 3 * 22 + 1 = 77 leaves one byte of the fourth segment's item number. The last
    // three cuts fall inside its length, gain and start. A failed segment gives two errors, one
    // from the segment and one from the list, and the list's message counts from 0.
    const Case cases[] = {
        {2, 0, {"LCutListAudio::Restore failed to read the sample rate!"}},
        {4, 0, {"LCutListAudio::Restore failed to read the number of channels!"}},
        {5, 0, {"LCutListAudio::Restore failed to read the track number!"}},
        {9, 0, {"LCutListAudio::Restore failed to read the number of cut list segments!"}},
        {10 + 3 * 22 + 1, 3,
         {"LCutListSegment::Restore unable to read LSoundCacheItemHandle number!",
          "LCutListAudio::Restore failed to load cut list segment 3"}},
        {10 + 3 * 22 + 2 + 5, 3,
         {"LCutListSegment::_Restore unable to read length!", "LCutListAudio::Restore failed to load cut list segment 3"}},
        {10 + 3 * 22 + 10 + 2, 3,
         {"LCutListSegment::_Restore unable to read gain!", "LCutListAudio::Restore failed to load cut list segment 3"}},
        {10 + 3 * 22 + 14 + 7, 3,
         {"LCutListSegment::_Restore unable to read start!", "LCutListAudio::Restore failed to load cut list segment 3"}},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        LCutListAudio restored;
        EXPECT_FALSE(Restore(restored, bytes.substr(0, c.keep), false)) << c.keep;
        // Segments read whole before the failure stay in the list even though Restore returns
        // false.
        EXPECT_EQ(c.segments, restored.GetSegmentCount()) << c.keep;
        std::vector<std::string> errors = trace.ErrorLines();
        // Fatal on purpose: the loop below indexes the expected messages by the number of reported
        // ones.
        ASSERT_EQ(c.errors.size(), errors.size()) << trace.Text();
        for (size_t i = 0; i < errors.size(); i++)
            EXPECT_NE(std::string::npos, errors[i].find(c.errors[i])) << errors[i];
    }
    // An empty path text in the share form.
    TraceCapture trace;
    LCutListAudio restored;
    // Ten header bytes announcing one segment, then a text length of zero.
    EXPECT_FALSE(Restore(restored, std::string("\x40\x1F\0\0\x01\0\x01\0\0\0\0", 11), true));
    EXPECT_TRUE(trace.Contains("LCutListSegment::RestoreFromShare unable to read LSoundCacheItemHandle external file!"));
}

TEST(CutListSelfTest, TheProgramsOwnCutListTestPasses)
{
    // The self-test passes when it returns no failure texts.
    EXPECT_EQ(std::vector<std::string>(), RunRegisteredSelfTest("LUnitTestCutListAudio"));
}

// Lengths and starts are frame counts: a record with a negative one, or whose segment end or
// list end cannot be counted in 64 bits, is refused at restore (the segments before it stay).
TEST_F(CutListTest, RecordsWithNegativeOrOverflowingCountsAreRefused)
{
    const long long kMax = INT64_MAX;
    auto le = [](uint64_t v, int bytes) {
        std::string b;
        // Takes the lowest byte first. Negative values arrive as their two's complement, so -5 in
        // 8 bytes is FB followed by seven FF.
        for (int i = 0; i < bytes; i++)
            b += (char)(v >> (8 * i));
        return b;
    };
    // Silent segments of (start, length), in either form.
    auto record = [&](const std::vector<std::pair<long long, long long>>& segments, bool share) {
        // The count is taken from the vector, so a refusal can't come from a header that promises
        // more segments than the record has.
        std::string r = le(8000, 4) + le(1, 1) + le(0, 1) + le(segments.size(), 4);
        for (const auto& [start, length] : segments) {
            r += share ? std::string("\x18LSOUND_CACHEITEM_SILENCE") : le(S, 2);
            r += le((uint64_t)length, 8) + le(0x1000000, 4) + le((uint64_t)start, 8);
        }
        return r;
    };
    // kept is the number of segments before the refused one. In the first case the valid third
    // segment is not restored either, because reading stops at the bad one.
    struct Case {
        const char* name;
        std::vector<std::pair<long long, long long>> segments;
        size_t kept;
    } cases[] = {
        {"negative length", {{0, 100}, {0, -5}, {0, 7}}, 1},
        {"negative start", {{0, 100}, {-1, 10}}, 1},
        {"start and length past 64 bits", {{0, 100}, {kMax - 3, 10}}, 1},
        {"lengths adding up past 64 bits", {{0, 100}, {0, kMax / 2}, {0, kMax / 2}}, 2},
    };
    for (bool share : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (share ? " (share)" : ""));
            LCutListAudio restored;
            EXPECT_FALSE(Restore(restored, record(c.segments, share), share));
            EXPECT_EQ(c.kept, restored.GetSegmentCount());
            // A negative end would mean that the refused length had been added in and wrapped
            // round.
            EXPECT_GE(restored.GetEndSample(), 0);
        }
        LCutListAudio fine;
        // The accepted side of the limit: the second segment ends at kMax - 100, and the lengths
        // 100 + 100 + kMax - 200 come to exactly kMax.
        EXPECT_TRUE(Restore(fine, record({{0, 100}, {kMax - 200, 100}, {0, kMax - 200}}, share), share));
        EXPECT_EQ(fine.GetEndSample(), kMax);
    }
}

// A segment bound to no file (its path refused at restore) is saved in the share form as
// silence of its length: the saved list restores, with the same length.
TEST_F(CutListTest, AnUnboundSegmentIsSavedAsSilenceAndTheListRestores)
{
    // Two segments: 100 frames on a path the cache refuses, then 5 frames of silence.
    std::string record = std::string("\x40\x1F\0\0\x01\0\x02\0\0\0", 10) + "\x0Anotes.text" +
                         std::string("\x64\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0", 20) +
                         std::string("\x18LSOUND_CACHEITEM_SILENCE") +
                         std::string("\x05\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0", 20);
    LCutListAudio list;
    ASSERT_TRUE(Restore(list, record, true));
    ASSERT_EQ(LSOUND_CACHEITEM_INVALID, list.GetSegments().pHead->GetItem());
    // Starts after the restore, so only messages from the save are captured.
    TraceCapture trace;
    const std::string saved = Saved(list, true);
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
    LCutListAudio again;
    ASSERT_TRUE(Restore(again, saved, true));
    // The unbound segment comes back as silence but stays separate from the silence after it; the
    // two are not merged.
    EXPECT_EQ(std::vector<CutListShape>({{S, 0, 100}, {S, 0, 5}}), CutListShapeOf(again));
    EXPECT_EQ(list.GetEndSample(), again.GetEndSample());
}
