// The cut list's own self test and the edit-point self test it runs at its end.

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/lcutlistaudio.h"
#include "kitbase/snd/lcutlistsink.h"
#include "kitbase/snd/lcutlistsource.h"

namespace {

// Points the sound cache at "tmp-working-folder" of the user data folder, emptied, while it
// lives; the folder before comes back afterwards.
class SelfTestCacheFolder {
public:
    SelfTestCacheFolder()
    {
        // Saved before anything can fail, because the destructor puts this folder back even when
        // no test folder could be made.
        snprintf(szSaved, sizeof szSaved, "%s", gLSoundCache.WorkingFolderGet());
        char data[LSTR];
        LFile::GetUserDataFolder(data);
        szFolder[0] = 0;
        if (!data[0] || !LFile::_MakeFilePath(szFolder, data, "tmp-working-folder", ""))
            return;
        LFile::CreateFolderTree(szFolder, 0700);
        // The switch comes before the deletions, which are meant for the test folder and not for
        // the one that was in use.
        gLSoundCache.WorkingFolderSet(szFolder);
        // Items a run before left behind.
        gLSoundCache.DeleteCachedFiles("*.aud");
        gLSoundCache.DeleteCachedFiles("*.grf");
        gLSoundCache.DeleteCachedFiles("*.audinfo");
    }
    ~SelfTestCacheFolder() { gLSoundCache.WorkingFolderSet(szSaved); }
    // A copy would put the old folder back a second time, possibly while the first object is still
    // in use.
    SelfTestCacheFolder(const SelfTestCacheFolder&) = delete;
    SelfTestCacheFolder& operator=(const SelfTestCacheFolder&) = delete;

    bool IsSet() const { return szFolder[0] != 0; }
    const char* Folder() const { return szFolder; }

private:
    char szSaved[LSTR];
    char szFolder[LSTR];
};

// The list reads back exactly what a fresh ramp of its rate and channels gives.
void TestDummyData(LUTInterface& p, const LCutListAudio& list, int32_t period)
{
    LSoundSource read(new LCutListAudioSource(list));
    LSoundSource ramp(new LTestSourceBase(list.GetSampleRate(), list.GetChannels(), period, list.GetEndSample()));
    // Lengths are compared first, since the loop below reads both sources up to the end of the
    // list.
    LUTCHECKRETURN(p, read.GetEndSample() == ramp.GetEndSample());
    const chancount_t ch = list.GetChannels();
    LSampleArray got(LS_MAXAUDBUF, ch);
    LSampleArray want(LS_MAXAUDBUF, ch);
    for (sampleposition_t pos = 0; pos < list.GetEndSample();) {
        const samplecount_t n = list.GetEndSample() - pos < LS_MAXAUDBUF ? list.GetEndSample() - pos : LS_MAXAUDBUF;
        read.Read(got.p, n);
        ramp.Read(want.p, n);
        // The comparison is byte for byte, with no tolerance for rounding. A block of n frames
        // holds n * ch interleaved samples.
        LUTCHECKRETURN(p, memcmp(got.p, want.p, (size_t)(n * ch) * sizeof(sample_t)) == 0);
        pos += n;
    }
}

// Saves the list to a temporary file and restores it into a new one.
void TestSaveRestore(LUTInterface& p, const char* folder, const LCutListAudio& list, bool share, int32_t period)
{
    char path[LSTR];
    LFile::GetTempFilePath(folder, path, ".cutlist");
    LUTCHECKRETURN(p, path[0] != 0);
    {
        // The writer's scope ends before the reader opens the same path.
        LWriteFile file(path);
        LUTCHECK(p, list.SaveForRestore(file, share));
    }
    LCutListAudio restored;
    {
        LReadFile file(path);
        LUTCHECK(p, restored.Restore(file, share));
    }
    // Deleted ahead of the comparisons, so a check that fails and returns leaves no file behind.
    unlink(path);
    LUTCHECK(p, restored.GetSampleRate() == list.GetSampleRate());
    LUTCHECK(p, restored.GetChannels() == list.GetChannels());
    LUTCHECK(p, restored.GetEndSample() == list.GetEndSample());
    // The period has to be the one the list was recorded with, because the expected ramp is
    // generated anew and not read from the first list.
    TestDummyData(p, restored, period);
}

} // namespace

// Loads a sine and a ramp, puts the ramp into the sine at 1500 and snaps positions to zero
// crossings, rises in level and the boundary between them.
void TestPositionSnap(LUTInterface& p)
{
    // Declared before the lists and so destroyed after them: their items are released while the
    // test folder is still the working folder.
    SelfTestCacheFolder folder;
    LUTCHECKRETURN(p, folder.IsSet());
    LCutListAudio sine;
    LCutListAudio ramp;
    {
        LCutListAudioLoadSource data("", &sine, LSoundSource(new LTestSourceSin(6000, 1, 0.01 * 6000, 1500)));
        LUTCHECKRETURN(p, Process(p, data) == LPROCESS_COMPLETE);
    }
    {
        LCutListAudioLoadSource data("", &ramp, LSoundSource(new LTestSourceBase(6000, 1, 1500, 1500)));
        LUTCHECKRETURN(p, Process(p, data) == LPROCESS_COMPLETE);
    }
    // The sine is 1500 frames long, so inserting at 1500 splits nothing and appends copies of the
    // ramp's segments. The joined list ends at 3000, with its inner boundary at 1500.
    sine.EfInsert(1500, ramp);
    sampleposition_t found = 0;

    p.SetStatus("Testing Zero cross", 0);
    // Rising crossings of the sine lie 100 frames apart. Position 1080 is 20 from 1100 and 80 from
    // 1000, so it snaps forward, while 1030 in the next check snaps back to 1000.
    LUTCHECK(p, sine.ZeroCrossCutpointFind(1080, 880, 1280, found) && found == 1100);
    LUTCHECK(p, sine.ZeroCrossCutpointFind(1030, 880, 1280, found) && found == 1000);
    // This window lies wholly inside the ramp. A failed search has to leave found at the position
    // asked for.
    LUTCHECK(p, !sine.ZeroCrossCutpointFind(2000, 1900, 2100, found) && found == 2000);

    p.SetStatus("Testing Perfect edit point", 0);
    // Results lie a whole number of summary frames after the start of the search, not on a grid of
    // the list: 1756 is 988 + 768. The next check asks from further away and has to reach the same
    // rise.
    LUTCHECK(p, sine.PerfectEditpointFind(1912, 988, 2524, true, found) && found == 1756);
    LUTCHECK(p, sine.PerfectEditpointFind(2112, 988, 2524, true, found) && found == 1756);
    LUTCHECK(p, !sine.PerfectEditpointFind(2512, 2412, 2612, true, found) && found == 2512);

    p.SetStatus("Testing Previously edited point", 0);
    // The boundary is found from either side, 20 frames ahead here and 70 frames back in the next
    // check.
    LUTCHECK(p, sine.SegmentBoundaryFind(1480, 1300, 1700, found) && found == 1500);
    LUTCHECK(p, sine.SegmentBoundaryFind(1570, 1300, 1700, found) && found == 1500);
    // Neither 1500 nor the end at 3000 lies in this window, so no boundary qualifies.
    LUTCHECK(p, !sine.SegmentBoundaryFind(2000, 1900, 2100, found) && found == 2000);

    p.SetStatus("Testing Beat Position", 0);
}

// Checks the model from the bottom up: reference counts of cache items, then handles, segments and
// lists, then recording through the sink, and finally saving and restoring what was recorded. The
// later steps reuse the recorded list, so their order matters. The edit-point test runs last with
// a cache folder of its own.
class LUnitTestCutListAudio : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestCutListAudio"; }

    void RunTest(LUTInterface& p) override
    {
        {
            SelfTestCacheFolder folder;
            LUTCHECKRETURN(p, folder.IsSet());
            // In an emptied folder numbering has to start again at 0. This must be asked before
            // the first item is created.
            LUTCHECK(p, gLSoundCache.ItemNumberGetNextAvailable() == 0);

            p.SetStatus("Testing Reference Counting", 0);
            {
                LSoundCacheItemHandle item;
                const sndcacheitemhandle_t n = item.Get();
                LUTCHECK(p, gLSoundCache.GetRefCount(n) == 1);
                {
                    // The copy shares the item and adds one reference, which goes again at the end
                    // of the scope.
                    LSoundCacheItemHandle copy(item);
                    LUTCHECK(p, gLSoundCache.GetRefCount(n) == 2);
                }
                LUTCHECK(p, gLSoundCache.GetRefCount(n) == 1);
                // Counts are compared with the value before and not with fixed numbers, because
                // item 0 may be the one held above, while 1337 was not created here.
                for (sndcacheitemhandle_t other : {(sndcacheitemhandle_t)0, (sndcacheitemhandle_t)1337}) {
                    const uint16_t before = gLSoundCache.GetRefCount(other);
                    gLSoundCache.IncRef(other);
                    LUTCHECK(p, gLSoundCache.GetRefCount(other) == before + 1);
                    gLSoundCache.DecRef(other);
                    LUTCHECK(p, gLSoundCache.GetRefCount(other) == before);
                }

                p.SetStatus("Testing GetAudFilePath()", 0);
                char path[LSTR];
                char expected[LSTR];
                char name[16];
                snprintf(name, sizeof name, "%u", (unsigned)n);
                // An item's file is named by its plain decimal number in the working folder.
                gLSoundCache.GetFilePath(n, path, ".aud");
                LFile::_MakeFilePath(expected, folder.Folder(), name, ".aud");
                LUTCHECK(p, strcmp(path, expected) == 0);
            }

            p.SetStatus("Testing constructors", 0);
            {
                LSoundCacheItemHandle a;
                LSoundCacheItemHandle b(a);
                LSoundCacheItemHandle c;
                c = b;
                // The assignment makes c give up the item it was created with, so a, b and c are
                // the three holders of one item.
                LUTCHECK(p, c.Get() == a.Get() && gLSoundCache.GetRefCount(a.Get()) == 3);

                LCutListSegment made;
                LCutListSegment silence(44100);
                LCutListSegment copy(made);
                LCutListSegment assigned(silence);
                // Goes from silence, which holds no reference, to a real item. This covers the
                // case where ItemReplace has something to take but nothing to release.
                assigned = made;
                LUTCHECK(p, silence.IsSilence() && silence.sLength == 44100);
                LUTCHECK(p, copy.GetItem() == made.GetItem() && assigned.GetItem() == made.GetItem());
                // The holders are made, copy and assigned; the silent segment counts for nothing.
                LUTCHECK(p, gLSoundCache.GetRefCount(made.GetItem()) == 3);

                LCutListAudio list;
                // Tracing an empty list has to work too, with no segment to walk.
                list.LTRACEDATA();
                LUTCHECK(p, list.GetSampleRate() == 44100 && list.GetChannels() == 1);
                list.SetSingleCutListSegment(made, 500, 2);
                list.LTRACEDATA();
                LUTCHECK(p, list.GetSampleRate() == 500 && list.GetChannels() == 2);
                // The second call replaces the first segment and does not append to it, hence the
                // segment count of 1 checked below.
                list.SetSingleCutListSegment(silence, 600, 2);
                list.LTRACEDATA();
                LUTCHECK(p, list.GetSampleRate() == 600 && list.GetChannels() == 2 && list.GetSegmentCount() == 1);
                LCutListAudio copied(list);
                copied.LTRACEDATA();
                LCutListAudio other;
                other = list;
                other.LTRACEDATA();
                LUTCHECK(p, copied.GetEndSample() == 44100 && other.GetEndSample() == 44100);
            }

            p.SetStatus("Testing the cut-list sink", 0);
            const int32_t period = 1000;
            LCutListAudio recorded;
            samplecount_t written = 0;
            {
                // The sink is given a pointer to recorded, so recorded is declared outside this
                // scope and outlives it. The list is examined after the sink is gone.
                LSoundSink sink(new LCutListAudioSink(&recorded, 44100, 2, ""));
                LUTCHECK(p, !sink.Error());
                LSoundSource ramp(new LTestSourceBase(44100, 2, period, 3 * 44100));
                LSampleArray buffer(LS_MAXAUDBUF, 2);
                while (written < 3 * 44100) {
                    // The last block is shortened so that exactly 132300 frames are written.
                    const samplecount_t n = 3 * 44100 - written < LS_MAXAUDBUF ? 3 * 44100 - written : LS_MAXAUDBUF;
                    ramp.Read(buffer.p, n);
                    sink.Write(buffer.p, n);
                    written += n;
                }
                LUTCHECK(p, !sink.Error());
            }
            LUTCHECK(p, recorded.GetEndSample() == written);
            LUTCHECK(p, recorded.GetSampleRate() == 44100 && recorded.GetChannels() == 2);
            TestDummyData(p, recorded, period);

            p.SetStatus("Testing save and restore", 0);
            // Run with share off and on, and each time the same flag goes to saving and restoring.
            TestSaveRestore(p, folder.Folder(), recorded, false, period);
            TestSaveRestore(p, folder.Folder(), recorded, true, period);
        }
        // Called after the scope above has put the old folder back. Inside it, the nested object
        // would save the test folder as the one to return to.
        TestPositionSnap(p);
    }
} gLUnitTestCutListAudio;
