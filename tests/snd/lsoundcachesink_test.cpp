/*
 * Writes sound into cache items, through the cache sink directly or by LSoundCacheItemAdd, and
 * compares the resulting files byte by byte. VectorSource supplies known samples, and a faked
 * free-space figure steers the check made before writing. Small mounted disks make real writes
 * fail after that check has passed. An item's files vanish with its last reference, so a test
 * reads them while its handle is alive, but only after the sink is closed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/snd/lsoundcachesink.h"
#include "support/scopedoverride.h"
#include "support/scopedtmpfs.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

const uint64_t kMiB = 1048576;

uint64_t gFreeBytes = 0;
uint64_t FakeFreeSpace(const char*) { return gFreeBytes; }

// Plays the samples it is given.
struct VectorSource : LSoundSourceBase {
    std::vector<sample_t> samples;
    sampleposition_t position = 0;
    VectorSource(samplerate_t rate, chancount_t ch, std::vector<sample_t> s)
        : LSoundSourceBase(rate, ch, 0x7FFF0), samples(std::move(s))
    {
    }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        // Samples are interleaved, so in stereo frame 100 starts at index 200. Reading past the
        // end yields zeros and still moves the position on, so the position can go beyond
        // GetEndSample.
        for (samplecount_t i = 0; i < frames * nChans; i++) {
            size_t at = (size_t)(position * nChans + i);
            buffer[i] = at < samples.size() ? samples[at] : 0;
        }
        position += frames;
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return (sampleposition_t)samples.size() / nChans; }
    void Seek(sampleposition_t p) override { position = p; }
};

// Unsigned bytes, so that values above 127, such as a summary byte of 255, compare equal to the
// numbers in the tables.
std::vector<uint8_t> Bytes(const std::string& path)
{
    std::string s = ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

class SoundCacheSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("cachesink");
        gLSoundCache.WorkingFolderSet(folder.c_str());
    }
    void TearDown() override { gLSoundCache.WorkingFolderSet(""); }

    std::string ItemPath(int item, const char* ext) const { return folder + "/" + std::to_string(item) + ext; }
    bool HasNoFiles(int item) const
    {
        return !PathExists(ItemPath(item, ".aud")) && !PathExists(ItemPath(item, ".grf")) &&
               !PathExists(ItemPath(item, ".audinfo"));
    }

    // Writes the samples through a cache sink in one call; the ".grf" bytes.
    std::vector<uint8_t> Summary(chancount_t ch, const std::vector<sample_t>& samples)
    {
        LSoundCacheItemHandle item;
        sampleposition_t length = -1;
        {
            // The sink lives in its own block because the length and the files are checked only
            // once it is destroyed. The handle outside the block keeps the item's files there
            // until the bytes have been read for the return.
            LSoundSink sink = LSoundCacheSink::OpenSink(8000, ch, item, length);
            EXPECT_FALSE(sink.Error());
            sink.Write(samples.data(), (samplecount_t)samples.size() / ch);
        }
        EXPECT_EQ((sampleposition_t)samples.size() / ch, length);
        return Bytes(ItemPath(item.Get(), ".grf"));
    }

    std::string folder;
};

} // namespace

TEST_F(SoundCacheSinkTest, AMonoItemOf600FramesHasItsThreeFilesInTheirFormats)
{
    std::vector<sample_t> samples(600);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (sample_t)(i * 100) - 30000;
    // Declared outside the block because the number is still needed to build paths after the
    // handle, and with it the item, is gone.
    sndcacheitemhandle_t number;
    sampleposition_t length = 0;
    {
        LSoundCacheItemHandle item;
        number = item.Get();
        ASSERT_EQ(0, number);
        {
            LSoundSink sink = LSoundCacheSink::OpenSink(22050, 1, item, length);
            ASSERT_FALSE(sink.Error());
            // In uneven pieces, so blocks of 256 span writes.
            sink.Write(samples.data(), 100);
            // Pieces of 100, 300 and 200 frames: the first block ends inside the second write, and
            // the second block inside the third. The last block is closed with only 88 frames.
            sink.Write(samples.data() + 100, 300);
            sink.Write(samples.data() + 400, 200);
        }
        EXPECT_EQ(600, length);

        std::vector<uint8_t> aud = Bytes(ItemPath(0, ".aud"));
        // 600 mono samples of 4 bytes each; the audio file is the samples as they lie in memory,
        // with no header.
        ASSERT_EQ(2400u, aud.size());
        EXPECT_EQ(0, memcmp(aud.data(), samples.data(), aud.size()));

        // Frames 0-255, 256-511 and 512-599.
        std::vector<uint8_t> grf = Bytes(ItemPath(0, ".grf"));
        // -30000 ... -4500 (no positive sample), -4400 ... 21100, 21200 ... 29900 (no negative one).
        std::vector<uint8_t> expectGrf = {0, 30000 >> 11, 21100 >> 11, 4400 >> 11, 29900 >> 11, 0};
        // Each record is the peak, then the size of the trough, both shifted right by 11 bits.
        // 30000 becomes 14, 21100 becomes 10 and 4400 becomes 2, so the bytes are 0, 14, 10, 2,
        // 14, 0.
        EXPECT_EQ(expectGrf, grf);

        // Numbers are stored low byte first: 22050 is 0x5622, written as 0x22, 0x56. The root's 32
        // bytes are two chunks of a 12-byte head and a 4-byte value; with 12 bytes each for header
        // and root and the 4 closing letters, that makes 60.
        const uint8_t expectInfo[60] = {'l', 's', 'd', 'f', 1,  0, 43, 0, 0, 0, 1, 0,  // header
                                        0,   0,   0,   0,   32, 0, 0,  0, 0, 0, 0, 0,  // root
                                        16,  0,   2,   0,   4,  0, 0,  0, 0, 0, 0, 0,  // rate
                                        0x22, 0x56, 0, 0,                              // 22050
                                        17,  0,   2,   0,   4,  0, 0,  0, 0, 0, 0, 0,  // channels
                                        1,   0,   0,   0,   'l', 's', 'd', 'f'};
        EXPECT_EQ(std::vector<uint8_t>(expectInfo, expectInfo + 60), Bytes(ItemPath(0, ".audinfo")));
        EXPECT_TRUE(LSoundCacheItemIsValid(0));
    }
    // The sink's reference and the handle's are gone: so is the item.
    EXPECT_TRUE(HasNoFiles(number));
}

// Files left behind under a number handed out anew (a crash before the clean-up) are emptied
// first: the item holds only its own frames.
TEST_F(SoundCacheSinkTest, LeftoverFilesUnderANewItemsNumberAreReplaced)
{
    LSoundCacheItemHandle item;
    // Both leftovers are far longer than what is written below, so a file that was overwritten
    // without being emptied would show by its size.
    WriteWholeFile(ItemPath(item.Get(), ".aud"), std::string(100000, 'x'));
    WriteWholeFile(ItemPath(item.Get(), ".grf"), std::string(5000, 'y'));
    std::vector<sample_t> samples(300, -9000);
    sampleposition_t length = 0;
    {
        LSoundSink sink = LSoundCacheSink::OpenSink(8000, 1, item, length);
        ASSERT_FALSE(sink.Error());
        sink.Write(samples.data(), 300);
    }
    std::vector<uint8_t> aud = Bytes(ItemPath(item.Get(), ".aud"));
    ASSERT_EQ(1200u, aud.size());
    EXPECT_EQ(0, memcmp(aud.data(), samples.data(), aud.size()));
    // 300 frames make two records, one of 256 frames and one of 44. No sample is positive, so both
    // peaks are 0, and 9000 >> 11 is 4.
    EXPECT_EQ((std::vector<uint8_t>{0, 9000 >> 11, 0, 9000 >> 11}), Bytes(ItemPath(item.Get(), ".grf")));
}

TEST_F(SoundCacheSinkTest, SummaryRecordsHoldEachChannelsPeakAndTrough)
{
    // A step is 2048: 2047 still gives 0, while 522240 is exactly 255 * 2048 and 522239 falls to
    // 254. With more channels the pairs follow in channel order: in the stereo row the left
    // samples 0, 4096, 1000 give 2 and 0, and the right ones -6144, 0, -10 give 0 and 3.
    struct Case {
        const char* what;
        chancount_t ch;
        std::vector<sample_t> block; // repeated to 256 frames
        std::vector<uint8_t> record;
    } cases[] = {
        {"quiet", 1, {0, 2047, 1000, 5}, {0, 0}},
        {"full scale both ways", 1, {0x7FFF0, -0x7FFF0}, {255, 255}},
        {"past the top", 1, {522240, -522239}, {255, 254}},
        {"negative only", 1, {-4096, -100}, {0, 2}},
        {"stereo", 2, {0, -6144, 4096, 0, 1000, -10}, {2, 0, 0, 3}},
        {"three channels", 3, {2048, -2048, 0, 0, 0, 8192}, {1, 0, 0, 1, 4, 0}},
    };
    for (const Case& c : cases) {
        std::vector<sample_t> samples;
        while (samples.size() < 256u * c.ch)
            samples.insert(samples.end(), c.block.begin(), c.block.end());
        // Six stereo samples do not divide 512, so the loop stops at 516 and the surplus is cut.
        // More than 256 frames would start a second record.
        samples.resize(256u * c.ch);
        EXPECT_EQ(c.record, Summary(c.ch, samples)) << c.what;
    }
    // No frames, no records.
    EXPECT_TRUE(Summary(2, {}).empty());
}

TEST_F(SoundCacheSinkTest, AnAddedItemHoldsTheSourceAndSignalsTheListeners)
{
    ScopedOverride<LSoundCacheDriveFreeSpaceFunction> free(gpfnLSoundCacheDriveFreeSpace, FakeFreeSpace);
    gFreeBytes = 200 * kMiB;
    std::vector<sample_t> samples;
    for (int i = 0; i < 2 * 20000; i++)
        samples.push_back((i % 7000) * 16 - 50000);
    LSoundSource source(new VectorSource(44100, 2, samples));
    LSignalObject written;
    gLSoundAnalyzerManager.ListenerAdd(written, LSOUNDCACHE_CHANGE_ITEMWRITTEN);
    LSoundCacheItemHandle item;
    sampleposition_t length = 0;
    CapturingProcessInterface job;
    EXPECT_EQ(LPROCESS_COMPLETE, LSoundCacheItemAdd(job, source, item, length));
    EXPECT_EQ(20000, length);
    EXPECT_TRUE(written.IsSignaled());
    gLSoundAnalyzerManager.ListenerRemove(written);
    std::vector<uint8_t> aud = Bytes(ItemPath(item.Get(), ".aud"));
    ASSERT_EQ(samples.size() * 4, aud.size());
    EXPECT_EQ(0, memcmp(aud.data(), samples.data(), aud.size()));
    // Rounded up to whole blocks: 20000 frames need 79 records, the last one partly filled, and at
    // 4 bytes for each stereo record that is 316 bytes.
    EXPECT_EQ((20000u + 255) / 256 * 4, Bytes(ItemPath(item.Get(), ".grf")).size());
    EXPECT_TRUE(job.errors.empty());
}

TEST_F(SoundCacheSinkTest, TooLittleFreeSpaceFailsBeforeAnyFileIsMade)
{
    ScopedOverride<LSoundCacheDriveFreeSpaceFunction> free(gpfnLSoundCacheDriveFreeSpace, FakeFreeSpace);
    // 1,000,000 stereo frames need 8,000,000 bytes and 100 MiB more.
    const uint64_t need = 8000000 + 100 * kMiB;
    // The two rows differ by a single byte: 8,000,000 + 104,857,600 = 112,857,600 bytes is just
    // enough, and one byte less is refused.
    struct Case {
        uint64_t free;
        lprresult_t result;
    } cases[] = {{need - 1, LPROCESS_FAILED}, {need, LPROCESS_COMPLETE}};
    for (const Case& c : cases) {
        gFreeBytes = c.free;
        LSoundSource source(new VectorSource(44100, 2, std::vector<sample_t>(2000000, 0)));
        LSoundCacheItemHandle item;
        sampleposition_t length = 0;
        CapturingProcessInterface job;
        EXPECT_EQ(c.result, LSoundCacheItemAdd(job, source, item, length));
        if (c.result == LPROCESS_FAILED) {
            EXPECT_TRUE(HasNoFiles(item.Get()));
            ASSERT_EQ(1u, job.errors.size());
            char drive[LSTR];
            // The drive's name depends on the machine, so the expected message takes it from the
            // same folder path and not from a fixed text.
            LFile::GetHumanReadableDriveFromPath(drive, folder.c_str());
            char text[1024];
            snprintf(text, sizeof text,
                     "Espacio insuficiente en el disco duro para almacenar audio. Kelvaro necesita %.2fMB de espacio "
                     "libre en su \"%s\" para cargar el archivo (%.2fMB disponibles).",
                     (double)need / kMiB, drive, (double)(need - 1) / kMiB);
            EXPECT_EQ(text, job.errors[0]);
        }
    }
}

// A disk that fills while the item is written: the add fails and leaves no item behind.
TEST_F(SoundCacheSinkTest, AFullDiskFailsTheAddAndLeavesNoItem)
{
    gLSoundCache.WorkingFolderSet("");
    folder = MakeScratchFolder("fullcache");
    // Declared before the item, so the item is released while the disk is still mounted. The cache
    // is given the folder only after the mount, which makes its files land on the small disk.
    ScopedTmpfs disk(folder, 256 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    gLSoundCache.WorkingFolderSet(folder.c_str());
    ScopedOverride<LSoundCacheDriveFreeSpaceFunction> free(gpfnLSoundCacheDriveFreeSpace, FakeFreeSpace);
    gFreeBytes = 900000 * kMiB; // the check before believes there is room
    // 100,000 stereo frames take 800,000 bytes, about three times the 262,144 the disk can hold,
    // so the failure comes from a write and not from the check before it.
    LSoundSource source(new VectorSource(44100, 2, std::vector<sample_t>(2 * 100000, 1234)));
    LSoundCacheItemHandle item;
    sampleposition_t length = 0;
    CapturingProcessInterface job;
    EXPECT_EQ(LPROCESS_FAILED, LSoundCacheItemAdd(job, source, item, length));
    EXPECT_TRUE(HasNoFiles(item.Get()));
    EXPECT_FALSE(LSoundCacheItemIsValid(item.Get()));
    ASSERT_EQ(1u, job.errors.size());
    EXPECT_NE(std::string::npos, job.errors[0].find("Espacio insuficiente")) << job.errors[0];
}

// The sink gathers frames before it writes: a disk that fills on the last gathered write (the
// audio is smaller than one write) or on one in the middle fails the add all the same.
TEST_F(SoundCacheSinkTest, ADiskThatFillsOnTheLastOrAMiddleWriteFailsTheAdd)
{
    // In the first row 48,000 bytes meet a disk of 16,384. In the second, 98,304 bytes hold at
    // most 12,288 of the 41,060 frames, so the disk is full long before the end; the failure must
    // be remembered through the writes that follow.
    struct Case {
        const char* what;
        size_t disk;
        samplecount_t frames;
    } cases[] = {
        {"the last write", 16 * 1024, 6000},       // 48,000 bytes of audio, one write at the end
        {"a middle write", 96 * 1024, 5 * 8192 + 100}, // several full writes before the end
    };
    for (const Case& c : cases) {
        gLSoundCache.WorkingFolderSet("");
        folder = MakeScratchFolder("fullcache");
        ScopedTmpfs disk(folder, c.disk);
        if (!disk.Mounted())
            GTEST_SKIP() << disk.Why();
        gLSoundCache.WorkingFolderSet(folder.c_str());
        ScopedOverride<LSoundCacheDriveFreeSpaceFunction> free(gpfnLSoundCacheDriveFreeSpace, FakeFreeSpace);
        gFreeBytes = 900000 * kMiB;
        LSoundSource source(new VectorSource(44100, 2, std::vector<sample_t>(2 * (size_t)c.frames, -777)));
        LSoundCacheItemHandle item;
        sampleposition_t length = 0;
        CapturingProcessInterface job;
        EXPECT_EQ(LPROCESS_FAILED, LSoundCacheItemAdd(job, source, item, length)) << c.what;
        EXPECT_TRUE(HasNoFiles(item.Get())) << c.what;
        EXPECT_FALSE(LSoundCacheItemIsValid(item.Get())) << c.what;
        // One error only, however many writes the full disk refuses, so the user is told once.
        ASSERT_EQ(1u, job.errors.size()) << c.what;
        EXPECT_NE(std::string::npos, job.errors[0].find("Espacio insuficiente")) << c.what << ": " << job.errors[0];
    }
}

TEST_F(SoundCacheSinkTest, AStoppedAddIsPassedBackAndASinkOfAnExternalFileWritesNothing)
{
    ScopedOverride<LSoundCacheDriveFreeSpaceFunction> free(gpfnLSoundCacheDriveFreeSpace, FakeFreeSpace);
    gFreeBytes = 900000 * kMiB;
    struct Stop : CapturingProcessInterface {
        // Asks to stop from the first query on. The result must come back as stopped and not be
        // turned into a failure.
        bool IsToStop() override { return true; }
    } stop;
    {
        LSoundSource source(new VectorSource(44100, 1, std::vector<sample_t>(1000, 5)));
        LSoundCacheItemHandle item;
        sampleposition_t length = 0;
        EXPECT_EQ(LPROCESS_STOPPED, LSoundCacheItemAdd(stop, source, item, length));
    }

    const std::string other = MakeScratchFolder("external");
    WriteWholeFile(other + "/3.aud", "external audio");
    WriteWholeFile(other + "/3.grf", "external grf");
    // AddExternalRefFile has already counted a reference for its caller. The handle is made from
    // that number, since one made without arguments would take a new item of the cache's own
    // folder.
    LSoundCacheItemHandle external = LSoundCacheItemHandle::Adopt(gLSoundCache.AddExternalRefFile((other + "/3.aud").c_str()));
    ASSERT_TRUE(gLSoundCache.IsExternalRef(external.Get()));
    LSoundSource source(new VectorSource(44100, 1, std::vector<sample_t>(1000, 5)));
    sampleposition_t length = 0;
    CapturingProcessInterface job;
    TraceCapture trace;
    EXPECT_EQ(LPROCESS_FAILED, LSoundCacheItemAdd(job, source, external, length));
    EXPECT_TRUE(trace.Contains("Sink did not open correctly."));
    EXPECT_EQ("external audio", ReadWholeFile(other + "/3.aud"));
    EXPECT_EQ("external grf", ReadWholeFile(other + "/3.grf"));
    // The external item had no info file to begin with, so its absence shows that the refused sink
    // created nothing beside the two files it left unchanged.
    EXPECT_FALSE(PathExists(other + "/3.audinfo"));
}
