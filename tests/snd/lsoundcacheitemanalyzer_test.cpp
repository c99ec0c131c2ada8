/*
 * Checks how the chunk ids in an item's info file become the analyser's result word, and how
 * listeners learn of changes. Info files with chosen ids are written into the working folder,
 * where the shared gLSoundAnalyzerManager finds them by item number, either when asked directly or
 * through the cache's own scan. Listeners are registered with the same shared manager, so a test
 * has to remove its signal objects before they go out of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/lsdf.h"
#include "kitbase/snd/lsoundcache.h"
#include "kitbase/unix/lreadfilebuffered.h"
#include "support/scratchfiles.h"

namespace {

// An ".audinfo" of the format id holding one SINT32 chunk per id, in order.
void WriteInfo(const std::string& path, uint32_t formatId, const std::vector<uint16_t>& ids)
{
    LOutputStreamFile stream;
    ASSERT_TRUE(stream.Open(path.c_str()));
    LSDFWriter<LOutputStreamFile> w;
    ASSERT_TRUE(w.Open(stream, formatId, 1));
    for (uint16_t id : ids)
        w.WriteInt(id, 1);
    ASSERT_TRUE(w.Close());
}

class AnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("analyser");
        gLSoundCache.WorkingFolderSet(folder.c_str());
    }
    void TearDown() override { gLSoundCache.WorkingFolderSet(""); }

    std::string folder;
};

} // namespace

TEST_F(AnalyzerTest, TheResultWordTellsWhichAnalysisChunksTheInfoFileHolds)
{
    // The word has one bit for each analysis: 32 gives 0x02, 64 gives 0x08, and 48 with 112 gives
    // 0x24, which leaves 0x10 of 0x3E for 128. Ids 16 and 17 add nothing, and a repeated id sets
    // its bit once.
    struct Case {
        const char* what;
        bool file;
        uint32_t formatId;
        std::vector<uint16_t> ids;
        uint32_t word;
    } cases[] = {
        {"rate, channels, 48 and 112", true, 43, {16, 17, 48, 112}, 0x24},
        {"every analysis", true, 43, {128, 112, 64, 48, 32}, 0x3E},
        {"64 twice", true, 43, {64, 64}, 0x08},
        {"another format", true, 44, {48, 112}, 0},
        {"no file", false, 43, {}, 0},
    };
    sndcacheitemhandle_t item = 0;
    for (const Case& c : cases) {
        if (c.file)
            WriteInfo(folder + "/" + std::to_string(item) + ".audinfo", c.formatId, c.ids);
        gLSoundAnalyzerManager.Scan(item);
        EXPECT_EQ(c.word, gLSoundAnalyzerManager.GetResults(item)) << c.what;
        item++;
    }

    // Two pairs of one id are both found by two chunks, and one chunk marks only the first.
    WriteInfo(folder + "/40.audinfo", 43, {64, 64});
    // The result is true although 32 is absent, so it means that at least one pair was found;
    // callers must look at each bFound.
    LChunkIdToResultPair pairs[] = {{64, false}, {64, false}, {32, false}};
    EXPECT_TRUE(LSoundCacheItemAnalyzerChunkExists(40, pairs, 3));
    EXPECT_TRUE(pairs[0].bFound && pairs[1].bFound);
    EXPECT_FALSE(pairs[2].bFound);
    WriteInfo(folder + "/41.audinfo", 43, {64});
    LChunkIdToResultPair once[] = {{64, false}, {64, false}};
    EXPECT_TRUE(LSoundCacheItemAnalyzerChunkExists(41, once, 2));
    EXPECT_TRUE(once[0].bFound);
    EXPECT_FALSE(once[1].bFound);
    EXPECT_FALSE(LSoundCacheItemAnalyzerChunkExists(41, nullptr, 0));
}

TEST_F(AnalyzerTest, TheCacheScanFeedsTheAnalyser)
{
    WriteWholeFile(folder + "/7.aud", "");
    WriteInfo(folder + "/7.audinfo", 43, {16, 17, 32});
    gLSoundCache.Scan(nullptr);
    EXPECT_EQ(0x02u, gLSoundAnalyzerManager.GetResults(7));
    EXPECT_TRUE(gLSoundCache.IsItemPresent(7));
}

// Listeners are woken by the kinds in their mask, from whichever thread signals.
TEST_F(AnalyzerTest, ListenersAreSignalledForTheKindsOfTheirMask)
{
    LSignalObject two, three, one;
    gLSoundAnalyzerManager.ListenerAdd(two, 2);
    gLSoundAnalyzerManager.ListenerAdd(three, 3);
    gLSoundAnalyzerManager.ListenerAdd(one, 1);

    std::thread writer([] { LSoundCacheItemAnalyzerSignalChange(1); });
    EXPECT_TRUE(three.WaitSignal(10000));
    EXPECT_TRUE(one.WaitSignal(10000));
    writer.join();
    // Read only after the join, when the signalling thread has finished; checked earlier, a wrong
    // signal could still be on its way.
    EXPECT_FALSE(two.IsSignaled());

    // The object is still signalled from the first change. Without the reset, the check after its
    // removal could not tell an old signal from a new one.
    three.Reset();
    EXPECT_TRUE(gLSoundAnalyzerManager.ListenerRemove(three));
    EXPECT_FALSE(gLSoundAnalyzerManager.ListenerRemove(three));
    std::thread again([] { gLSoundAnalyzerManager.SignalChange(3); });
    again.join();
    EXPECT_TRUE(two.IsSignaled());
    EXPECT_FALSE(three.IsSignaled()) << "removed";

    // The signal objects are locals and the manager outlives them, so the two still registered
    // must be taken out before the test returns.
    gLSoundAnalyzerManager.ListenerRemove(two);
    gLSoundAnalyzerManager.ListenerRemove(one);
}
