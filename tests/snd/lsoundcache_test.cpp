/*
 * Exercises the shared gLSoundCache against real scratch folders: item numbers, reference counts,
 * file deletion, externally bound files, clean-up and damaged info files. The fixture points the
 * cache at a new folder before a test and clears it afterwards, so the cache and the test's paths
 * must name the same folder throughout. Tests put an item's files on disk, take or release
 * references, then look at the disk to learn what the cache did. The age-based clean-up tests also
 * replace the clock and the free-space function, and error handling is judged by captured trace
 * lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kitbase/gen/lsdf.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lsoundcache.h"
#include "kitbase/snd/lsoundcacheitemanalyzer.h"
#include "kitbase/unix/lreadfilebuffered.h"
#include "support/damagedfiles.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

namespace {

const uint64_t kMiB = 1048576;
const int64_t kDay = 86400;
const int64_t kNow = 1800000000;

// The free-space hook is a plain function pointer with no context argument, so the faked amount
// has to be a global. It is read at the call, which lets a test change it after installing the
// hook.
uint64_t gFreeBytes = 0;
uint64_t FakeFreeSpace(const char*) { return gFreeBytes; }

// What an item's ".audinfo" holds besides rate and channels.
struct InfoChunks {
    int64_t lastAccess = -1; // chunk 87 when not -1
    std::string originalPath; // chunk 80 when not empty
    int64_t originalTime = 0;
    int64_t originalLength = 0;
};

// Returns void because ASSERT_TRUE can only be used in such a function. A failed assertion ends
// this function alone; the calling test runs on, with the failure recorded.
void WriteInfo(const std::string& path, const InfoChunks& chunks)
{
    LOutputStreamFile stream;
    ASSERT_TRUE(stream.Open(path.c_str()));
    LSDFWriter<LOutputStreamFile> w;
    ASSERT_TRUE(w.Open(stream, 43, 1));
    w.WriteInt(16, 44100);
    w.WriteInt(17, 2);
    // The path decides for the whole container: with an empty path, the time and length are left
    // out too, even when they were set.
    if (!chunks.originalPath.empty()) {
        w.StartContainer(80, nullptr, -1);
        w.WriteString(81, chunks.originalPath.c_str());
        w.WriteInt64(86, chunks.originalTime);
        w.WriteInt64(83, chunks.originalLength);
        w.WriteInt(85, 7);
        w.EndContainer(80);
    }
    if (chunks.lastAccess != -1)
        w.WriteInt64(87, chunks.lastAccess);
    ASSERT_TRUE(w.Close());
}

class SoundCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("cache");
        gLSoundCache.WorkingFolderSet(folder.c_str());
    }
    void TearDown() override { gLSoundCache.WorkingFolderSet(""); }

    std::string ItemPath(int item, const char* ext) const { return folder + "/" + std::to_string(item) + ext; }
    // The three files of an item.
    void MakeItem(int item, const InfoChunks& chunks = InfoChunks())
    {
        WriteWholeFile(ItemPath(item, ".aud"), "audio");
        WriteWholeFile(ItemPath(item, ".grf"), "gr");
        WriteInfo(ItemPath(item, ".audinfo"), chunks);
    }
    bool HasFiles(int item) const
    {
        return PathExists(ItemPath(item, ".aud")) && PathExists(ItemPath(item, ".grf")) &&
               PathExists(ItemPath(item, ".audinfo"));
    }
    // Not the opposite of HasFiles: with one or two of the three files left, both return false.
    // Tests therefore ask for HasNoFiles explicitly where a half-deleted item would otherwise
    // pass.
    bool HasNoFiles(int item) const
    {
        return !PathExists(ItemPath(item, ".aud")) && !PathExists(ItemPath(item, ".grf")) &&
               !PathExists(ItemPath(item, ".audinfo"));
    }

    std::string folder;
};

} // namespace

TEST_F(SoundCacheTest, NewItemsAreNumberedFromZeroAndTheLastReferenceDeletesTheFiles)
{
    sndcacheitemhandle_t first = gLSoundCache.ItemCreateNewAndIncRef();
    // The first item has no files yet, so it is the reference alone that keeps number 0 from being
    // handed out twice.
    sndcacheitemhandle_t second = gLSoundCache.ItemCreateNewAndIncRef();
    EXPECT_EQ(0, first);
    EXPECT_EQ(1, second);
    MakeItem(0);
    MakeItem(1);

    gLSoundCache.IncRef(0);
    gLSoundCache.DecRef(0);
    EXPECT_TRUE(HasFiles(0)) << "one reference is still held";
    gLSoundCache.DecRef(0);
    EXPECT_TRUE(HasNoFiles(0));
    EXPECT_TRUE(HasFiles(1));
    // Number 1 is still held and 0 was just released, so the lowest free number is 0 again. Its
    // files are gone, so the later release has nothing left to delete.
    EXPECT_EQ(0, gLSoundCache.ItemCreateNewAndIncRef());

    gLSoundCache.DecRef(0);
    gLSoundCache.DecRef(1);
    EXPECT_TRUE(HasNoFiles(1));
}

TEST_F(SoundCacheTest, TheScanMarksItemsAlreadyInTheFolderAndAHandleCountsItsCopies)
{
    MakeItem(0);
    MakeItem(2);
    // No Scan is called here. The files were made after the folder was set, and still 0 and 2
    // count as taken.
    EXPECT_EQ(1, gLSoundCache.ItemNumberGetNextAvailable());
    EXPECT_TRUE(gLSoundCache.IsItemPresent(2));
    {
        // A handle made without arguments takes a new item: 0 and 2 are on disk, so a gets 1 and c
        // gets 3. Copying a into b raises item 1 to two references. Assigning b to c raises it to
        // three and drops item 3 to none, and the closing brace releases all three.
        LSoundCacheItemHandle a;
        EXPECT_EQ(1, a.Get());
        LSoundCacheItemHandle b(a);
        LSoundCacheItemHandle c;
        EXPECT_EQ(3, c.Get());
        EXPECT_EQ(2, gLSoundCache.GetRefCount(1));
        c = b;
        EXPECT_EQ(3, gLSoundCache.GetRefCount(1));
        EXPECT_EQ(0, gLSoundCache.GetRefCount(3));
    }
    EXPECT_EQ(0, gLSoundCache.GetRefCount(1));
    // Items of the folder nobody referred to stay until a clean-up.
    EXPECT_TRUE(HasFiles(0));
    EXPECT_TRUE(HasFiles(2));
}

TEST_F(SoundCacheTest, FilePathsJoinTheFolderAndTheNumberAndSilenceHasNone)
{
    char out[LSTR];
    gLSoundCache.GetFilePath(17, out, ".grf");
    EXPECT_EQ(folder + "/17.grf", out);
    gLSoundCache.GetInfoFilePath(65533, out);
    EXPECT_EQ(folder + "/65533.audinfo", out);

    TraceCapture trace;
    // The buffer still holds the path from the call before, so the empty result shows that it is
    // overwritten and not merely left alone.
    gLSoundCache.GetFilePath(LSOUND_CACHEITEM_SILENCE, out, ".aud");
    EXPECT_STREQ("", out);
    EXPECT_EQ(1, trace.Count("LSoundCache::GetFilePath called on a silent segment"));
}

TEST_F(SoundCacheTest, ItemNumbersAreReadFromFileNames)
{
    // The number lies between the last separator, of either kind, and the extension. 65533 is
    // accepted and 70000 is not; were only its low 16 bits kept, 70000 would pass for item 4464.
    // Names with no digits are invalid rather than item 0.
    struct Case {
        const char* path;
        sndcacheitemhandle_t item;
    } cases[] = {
        {"/a/b/17.aud", 17},
        {"/a/b/0.audinfo", 0},
        {"C:\\cache\\65533.grf", 65533},
        {"/a/b/70000.aud", LSOUND_CACHEITEM_INVALID},
        {"/a/b/notes.aud", LSOUND_CACHEITEM_INVALID},
        {"/a/b/.aud", LSOUND_CACHEITEM_INVALID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.item, gLSoundCache.ItemNumberGetFromPath(c.path)) << c.path;
    // Capture starts after the loop, whose own 70000 row goes through the same path, so that the
    // count of one belongs to the single call below.
    TraceCapture trace;
    gLSoundCache.ItemNumberGetFromPath("/a/b/70000.aud");
    EXPECT_EQ(1, trace.Count("Invalid item number in path. Check the path is valid."));
}

// An item made from a file keeps its files while that file is unchanged.
TEST_F(SoundCacheTest, AnItemOfAnUnchangedOriginalFileOutlivesItsLastReference)
{
    // Placed beside the cache folder and not inside it, so that the original cannot be taken for
    // one of the cache's own files.
    const std::string original = folder + "-original.wav";
    WriteWholeFile(original, "0123456789");
    struct stat st;
    ASSERT_EQ(0, stat(original.c_str(), &st));

    // Each row after the first changes one property of a match: the file has 10 bytes and the
    // modification time just read by stat. The first row gets number 0 and keeps its files, so the
    // following rows get number 1, which is free again after each deletion.
    struct Case {
        const char* what;
        std::string path;
        int64_t time;
        int64_t length;
        bool kept;
    } cases[] = {
        {"unchanged", original, st.st_mtime, 10, true},
        {"another length", original, st.st_mtime, 11, false},
        {"another time", original, st.st_mtime - 5, 10, false},
        {"missing file", original + ".gone", st.st_mtime, 10, false},
        // Longer than the record holds: refused, never cut to some other file's path.
        {"path too long", original + "/" + std::string(300, 'x'), st.st_mtime, 10, false},
    };
    for (const Case& c : cases) {
        sndcacheitemhandle_t item = gLSoundCache.ItemCreateNewAndIncRef();
        InfoChunks chunks;
        chunks.originalPath = c.path;
        chunks.originalTime = c.time;
        chunks.originalLength = c.length;
        MakeItem(item, chunks);
        gLSoundCache.DecRef(item);
        EXPECT_EQ(c.kept, HasFiles(item)) << c.what;
        if (!c.kept) {
            EXPECT_TRUE(HasNoFiles(item)) << c.what;
        }
    }

    // The kept item goes at the release after its file changed.
    sndcacheitemhandle_t kept = 0;
    ASSERT_TRUE(HasFiles(kept));
    gLSoundCache.IncRef(kept);
    WriteWholeFile(original, "01234567890");
    // The file now has 11 bytes instead of 10. Putting the old modification time back leaves the
    // length as the only difference, so a check of the time alone would miss the change.
    utimbuf times = {st.st_atime, st.st_mtime};
    utime(original.c_str(), &times);
    gLSoundCache.DecRef(kept);
    EXPECT_TRUE(HasNoFiles(kept));
}

// A release with no reference held (a handle kept across a change of folder) must not delete
// what a new holder of the number uses.
TEST_F(SoundCacheTest, AReleaseWithoutAReferenceDeletesNothing)
{
    MakeItem(4);
    TraceCapture trace;
    // The count must stay at 0. If it went to -1, the next IncRef would only bring it back to 0
    // and a real holder would look like none.
    gLSoundCache.DecRef(4);
    EXPECT_TRUE(HasFiles(4));
    EXPECT_EQ(0, gLSoundCache.GetRefCount(4));
    EXPECT_EQ(1u, trace.ErrorLines().size()) << trace.Text();

    gLSoundCache.IncRef(4);
    // An explicit delete is refused while a reference is held and leaves the count alone, so the
    // release that follows is still the last one and removes the files.
    gLSoundCache.CacheItemDelete(4);
    EXPECT_TRUE(HasFiles(4)) << "still referenced";
    EXPECT_TRUE(trace.Contains("You can't delete this item from the cache because it is still referenced."));
    gLSoundCache.DecRef(4);
    EXPECT_TRUE(HasNoFiles(4));
}

TEST_F(SoundCacheTest, ExternalReferencesAreCountedAndNeverWrittenOrDeleted)
{
    const std::string other = MakeScratchFolder("other");
    WriteWholeFile(other + "/5.aud", "external audio");
    WriteWholeFile(other + "/5.grf", "external grf");
    WriteWholeFile(other + "/5.wav", "wave");
    WriteWholeFile(other + "/0.aud", "another external");
    MakeItem(0);
    MakeItem(9);
    WriteWholeFile(folder + "/70000.aud", "too large");
    ASSERT_EQ(0, mkdir((other + "/6.aud").c_str(), 0700));

    // One reason for refusal each: an extension that is not an item's, a file that does not exist,
    // a folder named like an item, and a number out of range even though the file lies in the
    // cache's own folder.
    struct Refused {
        std::string path;
    } refused[] = {{other + "/5.wav"}, {other + "/missing.aud"}, {other + "/6.aud"}, {folder + "/70000.aud"}};
    for (const Refused& r : refused)
        EXPECT_EQ(LSOUND_CACHEITEM_INVALID, gLSoundCache.AddExternalRefFile(r.path.c_str())) << r.path;

    sndcacheitemhandle_t ext = gLSoundCache.AddExternalRefFile((other + "/5.aud").c_str());
    ASSERT_NE(LSOUND_CACHEITEM_INVALID, ext);
    // Adding a bound file again finds the existing number and counts one more reference, so each
    // successful call needs its own DecRef.
    EXPECT_EQ(ext, gLSoundCache.AddExternalRefFile((other + "/5.aud").c_str()));
    EXPECT_EQ(2, gLSoundCache.GetRefCount(ext));
    // The summary of the same item is the same number.
    EXPECT_EQ(ext, gLSoundCache.AddExternalRefFile((other + "/5.grf").c_str()));
    EXPECT_EQ(3, gLSoundCache.GetRefCount(ext));
    // Neither the folder's own items nor the own file of the number are taken over.
    EXPECT_NE(0, ext);
    EXPECT_NE(9, ext);
    char path[LSTR];
    gLSoundCache.GetFilePath(ext, path, ".aud");
    EXPECT_EQ(other + "/5.aud", path);

    // A file in the working folder is no external reference: it keeps the number in its name,
    // gains one reference and, unlike a bound file, is deleted at the last release.
    EXPECT_EQ(9, gLSoundCache.AddExternalRefFile((folder + "/9.aud").c_str()));
    EXPECT_EQ(1, gLSoundCache.GetRefCount(9));

    // A new item never gets the bound number.
    sndcacheitemhandle_t fresh = gLSoundCache.ItemCreateNewAndIncRef();
    EXPECT_NE(ext, fresh);

    const std::string audBefore = ReadWholeFile(other + "/5.aud");
    // Has to change neither the files nor the count: the three adds left three references, and
    // exactly three releases then end the binding.
    gLSoundCache.CacheItemDelete(ext);
    for (int i = 0; i < 3; i++)
        gLSoundCache.DecRef(ext);
    EXPECT_EQ(0, gLSoundCache.GetRefCount(ext));
    EXPECT_FALSE(gLSoundCache.IsExternalRef(ext));
    EXPECT_EQ(audBefore, ReadWholeFile(other + "/5.aud"));
    EXPECT_EQ("external grf", ReadWholeFile(other + "/5.grf"));
    EXPECT_EQ("another external", ReadWholeFile(other + "/0.aud"));
    EXPECT_TRUE(HasFiles(0));
    EXPECT_TRUE(HasFiles(9));
    gLSoundCache.GetFilePath(ext, path, ".aud");
    EXPECT_EQ(ItemPath(ext, ".aud"), path) << "released: the number is the folder's again";

    gLSoundCache.DecRef(9);
    EXPECT_TRUE(HasNoFiles(9)) << "the folder's own item goes with its last reference";
    gLSoundCache.DecRef(fresh);
}

// The clean-up modes against the free space of the folder's drive.
TEST_F(SoundCacheTest, CleanUpDeletesByAgeAndFreeSpace)
{
    ScopedOverride<LSoundCacheDriveFreeSpaceFunction> free(gpfnLSoundCacheDriveFreeSpace, FakeFreeSpace);
    TestClock clock(kNow, 1000);
    ASSERT_TRUE(LUserSettingSetString("Cache", "RetentionDays", "30"));

    // An item whose age equals the limit already goes. In mode 2 the limit shrinks with the free
    // space: the 30 days of the setting at 200,000 MiB, 14 days at 50,000, more than 0 and at most
    // 3 days at 5,000, and nothing kept at 1,000. Mode 1 at 1,500 MiB still keeps an item used
    // today, mode 3 applies 14 days at 6,000, and mode 4 deletes even with 900,000 MiB free.
    struct Case {
        int mode;
        uint64_t freeMiB;
        std::vector<int> ageDays; // of items 0, 1, 2 ...
        std::vector<bool> kept;
    } cases[] = {
        {2, 50000, {13, 14, 20}, {true, false, false}},
        {2, 200000, {14, 29, 30, 40}, {true, true, false, false}},
        {2, 5000, {0, 3}, {true, false}},
        {2, 1000, {0, 1}, {false, false}},
        {1, 1500, {0, 1}, {true, false}},
        {3, 6000, {13, 14}, {true, false}},
        {4, 900000, {0}, {false}},
    };
    for (const Case& c : cases) {
        gLSoundCache.WorkingFolderSet("");
        // The fixture's folder is replaced as well, because ItemPath builds its paths from it. A
        // new folder for each row keeps the survivors of one row out of the next, where numbers
        // start at 0 again.
        folder = MakeScratchFolder("cleanup");
        gLSoundCache.WorkingFolderSet(folder.c_str());
        gFreeBytes = c.freeMiB * kMiB;
        for (size_t i = 0; i < c.ageDays.size(); i++) {
            InfoChunks chunks;
            // An age of 20 days gives 1800000000 - 20 * 86400 = 1798272000. The test clock stands
            // at the same kNow, so the ages do not depend on the day the test runs.
            chunks.lastAccess = kNow - c.ageDays[i] * kDay;
            MakeItem((int)i, chunks);
        }
        LSoundCacheCleanup(c.mode);
        for (size_t i = 0; i < c.kept.size(); i++) {
            EXPECT_EQ(c.kept[i], HasFiles((int)i)) << "mode " << c.mode << ", " << c.freeMiB << " MiB, item " << i;
            if (!c.kept[i]) {
                EXPECT_TRUE(HasNoFiles((int)i)) << "mode " << c.mode << ", item " << i;
            }
        }
    }
}

TEST_F(SoundCacheTest, CleanUpOnALowDiskDeletesEveryUnreferencedFileAndKeepsReferencedItems)
{
    ScopedOverride<LSoundCacheDriveFreeSpaceFunction> free(gpfnLSoundCacheDriveFreeSpace, FakeFreeSpace);
    gFreeBytes = 400 * kMiB;
    MakeItem(0);
    MakeItem(1);
    MakeItem(2);
    WriteWholeFile(ItemPath(3, ".grf"), "a stray summary");
    gLSoundCache.Scan(nullptr);
    // The reference is the only thing that sets item 1 apart from items 0 and 2, so it alone
    // explains why item 1 survives.
    gLSoundCache.IncRef(1);
    // No access time: never deleted by age, but the low disk takes it.
    LSoundCacheCleanup(1);
    EXPECT_TRUE(HasNoFiles(0));
    EXPECT_TRUE(HasFiles(1));
    EXPECT_TRUE(HasNoFiles(2));
    EXPECT_TRUE(HasNoFiles(3));
    EXPECT_FALSE(gLSoundCache.IsItemPresent(0));

    // An item missing a file is invalid and goes at any clean-up, by age too.
    gFreeBytes = 900000 * kMiB;
    MakeItem(5);
    // The item has no access time and there is plenty of space, so neither age nor a low disk can
    // explain its deletion; only the missing summary can.
    unlink(ItemPath(5, ".grf").c_str());
    LSoundCacheCleanup(3);
    EXPECT_TRUE(HasNoFiles(5));
    EXPECT_TRUE(HasFiles(1));
    gLSoundCache.DecRef(1);

    TraceCapture trace;
    LSoundCacheCleanup(7);
    EXPECT_TRUE(trace.Contains("Invalid flag passed as parameter. See documentation for usage."));
}

TEST_F(SoundCacheTest, TheUsersOwnFolderIsMadePrivateInTheCacheFolder)
{
    ASSERT_TRUE(LSoundCacheInit());
    EXPECT_TRUE(gLSoundCache.IsInitCalled());
    const std::string made = gLSoundCache.WorkingFolderGet();
    // A find result of 0 means that the path starts with the cache home. The variable must be set,
    // since a std::string cannot be made from a null pointer.
    EXPECT_EQ(0, made.find(std::string(getenv("XDG_CACHE_HOME")))) << made;
    EXPECT_TRUE(PathIsFolder(made));
    EXPECT_EQ(0700u, PathMode(made));

    // A folder others may write is refused.
    gLSoundCache.WorkingFolderSet("");
    chmod(made.c_str(), 0777);
    EXPECT_FALSE(LSoundCacheInit());
    EXPECT_FALSE(gLSoundCache.IsWorkingFolderSet());
}

// Info files left by another version of the program, a damaged disk or a cleaner: each reader of
// them fails (no last access, no original file, no analysis) with a plain line that says why,
// never an error line or an assertion, and the item they belong to is then treated as any
// other item without that information.
TEST_F(SoundCacheTest, DamagedInfoFilesFailWithPlainLinesOnly)
{
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {
        {"access-time-of-wrong-type.audinfo", "Couldn't read last access time from cache data"},
        {"another-format.audinfo", "LSDFReader::Open  Incorrect format ID"},
        {"chunk-past-its-container.audinfo", "Chunk 81 does not fit its container"},
        {"cut-in-a-chunk.audinfo", "Chunk 0 claims 16 bytes past the end of the file"},
        {"length-of-wrong-type.audinfo", "Failed to read length of original audio from identification chunk"},
        {"not-sdf.audinfo", "LSDFReader::Open  Invalid magic number"},
        {"path-longer-than-a-string.audinfo", "Path in identification chunk is too long; ignored"},
        {"path-of-wrong-type.audinfo", "Failed to read path from identification chunk"},
        {"path-too-long.audinfo", "Path in identification chunk is too long; ignored"},
        {"root-past-the-end.audinfo", "claims 140737488355327 bytes past the end of the file"},
        {"sdf-version-2.audinfo", "LSDFReader::Open  Unrecognised SDF specification version"},
        {"time-modified-of-wrong-type.audinfo", "Failed to read time modified from identification chunk"},
    };
    // Compared in order with the names in the folder at the end, so the table must stay in that
    // order and a damaged file added without a row fails the test.
    std::vector<std::string> named;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        named.push_back(c.name);
        sndcacheitemhandle_t item = gLSoundCache.ItemCreateNewAndIncRef();
        WriteWholeFile(ItemPath(item, ".aud"), "audio");
        WriteWholeFile(ItemPath(item, ".grf"), "gr");
        const std::string info = ItemPath(item, ".audinfo");
        WriteWholeFile(info, ReadWholeFile(DamagedFilePath("cacheinfo", c.name)));
        TraceCapture trace;
        // A start value other than 0 shows that the failed read sets the time to 0 and does not
        // leave the caller's variable as it was.
        time_t lastAccess = 12345;
        LSoundCacheItemLastAccessTimeGet(info.c_str(), lastAccess);
        EXPECT_EQ(lastAccess, 0);
        LSoundCacheItemOriginalFileDetails details;
        EXPECT_FALSE(LSoundCacheItemHasValidOriginalFileDetails(info.c_str(), details));
        // Only the pair for 200 is checked. Whether 16 is found is left open, since some of the
        // files may be readable up to their damage.
        LChunkIdToResultPair pairs[] = {{16, false}, {200, false}};
        LSoundCacheItemAnalyzerChunkExists(item, pairs, 2);
        EXPECT_FALSE(pairs[1].bFound);
        // The last reference goes: an item without a valid original is deleted.
        gLSoundCache.DecRef(item);
        EXPECT_TRUE(HasNoFiles(item));
        EXPECT_TRUE(trace.Contains(c.line)) << trace.Text();
        EXPECT_THAT(trace.ErrorLines(), testing::ElementsAre()) << trace.Text();
    }
    EXPECT_EQ(named, DamagedFileNames("cacheinfo"));

    // An info file gone is the same.
    TraceCapture trace;
    time_t lastAccess = 12345;
    EXPECT_FALSE(LSoundCacheItemLastAccessTimeGet(ItemPath(999, ".audinfo").c_str(), lastAccess));
    EXPECT_TRUE(trace.Contains("Unable to open the info file: "));
    EXPECT_THAT(trace.ErrorLines(), testing::ElementsAre()) << trace.Text();
}
