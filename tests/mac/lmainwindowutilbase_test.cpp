#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lmainwindowutilbase.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/appkit/workspace.h"
#include "support/scratchfiles.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

TEST(PercentEncode, KeepsUnreservedCharactersAndEscapesTheRest)
{
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"a b", "a%20b"},
        {"~!-._AZaz09", "~!-._AZaz09"},
        {"é&=/?", "%C3%A9%26%3D%2F%3F"},
        {"", ""},
        // 259 characters at most; an escape that does not fit whole keeps what fits.
        {std::string(300, 'a'), std::string(259, 'a')},
        {std::string(257, 'a') + " ", std::string(257, 'a') + "%2"},
        {std::string(256, 'a') + " b", std::string(256, 'a') + "%20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[LSTR];
        memset(out, 'x', sizeof(out));
        LURLPercentEncode(out, c.text.c_str());
        EXPECT_EQ(std::string(out), c.encoded);
    }
}

namespace {

// The counter table and file of each test start afresh: 64 free records and no file.
class UseCounters : public testing::Test {
protected:
    std::string path;

    void SetUp() override
    {
        char file[LSTR];
        LOptionsCountFilePath(file);
        path = file;
        unlink(path.c_str());
        Reset();
    }
    void TearDown() override
    {
        unlink(path.c_str());
        Reset();
    }

    static void Reset()
    {
        CmdCounts.SetArrayCapacityNoCopy(64);
        CmdCounts.SetSize(64);
    }

    // A counter file saying n records and holding the given ones: command i + 1, count 10 i.
    void WriteCounterFile(uint32_t n, uint32_t held)
    {
        std::string bytes((const char*)&n, sizeof(n));
        for (uint32_t i = 0; i < held; i++) {
            CmdCount record{(int32_t)i + 1, (int32_t)i * 10};
            bytes.append((const char*)&record, sizeof(record));
        }
        WriteWholeFile(path, bytes);
    }

    // What the file holds: its record count, and its size in bytes.
    uint32_t FileCount(size_t& size) const
    {
        std::string bytes = ReadWholeFile(path);
        size = bytes.size();
        uint32_t n = 0;
        if (bytes.size() >= sizeof(n))
            memcpy(&n, bytes.data(), sizeof(n));
        return n;
    }
};

} // namespace

// More than 256 records are read as 256 and saved so; fewer fill the first records of the 64 and
// all 64 are saved; records a short file lacks keep their values; a missing file changes nothing.
TEST_F(UseCounters, LoadAndSaveBackTheTable)
{
    struct Case {
        const char* name;
        uint32_t n;
        uint32_t held;
        size_t loaded;
        uint32_t saved;
    };
    const Case cases[] = {
        {"300 records", 300, 300, 256, 256},
        {"10 records", 10, 10, 64, 64},
        {"10 said, 5 held", 10, 5, 64, 64},
        {"empty table", 0, 0, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        CmdCounts.p[7] = CmdCount{99, 9};
        WriteCounterFile(c.n, c.held);
        TraceCapture trace;
        LOptionsCountLoad();
        EXPECT_EQ(trace.Count("LOptionsCountLoad read size (300) exceeded 256, resetting to 256"), c.n > 256 ? 1 : 0);
        ASSERT_EQ(CmdCounts.Size, c.loaded);
        for (uint32_t i = 0; i < c.held && i < 256; i++)
            ASSERT_EQ(CmdCounts.p[i].command, (int32_t)i + 1);
        if (c.held > 0) {
            EXPECT_EQ(CmdCounts.p[std::min(c.held, 256u) - 1].count, (int32_t)(std::min(c.held, 256u) - 1) * 10);
        }
        if (c.held <= 7) {
            EXPECT_EQ(CmdCounts.p[7].command, 99);
        }
        EXPECT_EQ(CmdCounts.p[c.loaded - 1].command, c.held >= c.loaded ? (int32_t)c.loaded : 0);

        LOptionsCountSave();
        size_t size = 0;
        EXPECT_EQ(FileCount(size), c.saved);
        EXPECT_EQ(size, 4 + 8 * (size_t)c.saved);
    }

    unlink(path.c_str());
    Reset();
    CmdCounts.p[0] = CmdCount{5, 6};
    LOptionsCountLoad();
    EXPECT_EQ(CmdCounts.Size, 64u);
    EXPECT_EQ(CmdCounts.p[0].command, 5);
}

// The file is the user's alone; a link planted where it goes is refused, not followed; a file
// another process holds is neither written nor cut.
TEST_F(UseCounters, SaveMakesAPrivateFileAndRefusesLinksAndLockedFiles)
{
    mode_t mask = umask(0);
    LOptionsCountSave();
    umask(mask);
    EXPECT_EQ(PathMode(path), 0600u);
    size_t size = 0;
    EXPECT_EQ(FileCount(size), 64u);

    unlink(path.c_str());
    std::string target = ScratchPath("counts-target");
    WriteWholeFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    LOptionsCountSave();
    EXPECT_EQ(ReadWholeFile(target), "keep");
    char linked[LSTR] = "";
    EXPECT_GT(readlink(path.c_str(), linked, sizeof(linked) - 1), 0);
    unlink(path.c_str());
    unlink(target.c_str());

    WriteCounterFile(3, 3);
    std::string before = ReadWholeFile(path);
    int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(other, -1);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    LOptionsCountSave();
    EXPECT_EQ(ReadWholeFile(path), before);
    close(other);
    LOptionsCountSave();
    EXPECT_EQ(FileCount(size), 64u);
}

// The minutes of a run, rounded to the nearest, are added to the stored total; the counters are
// saved at the end also when the creation time is unusable.
TEST_F(UseCounters, RunTimeAddsRoundedMinutes)
{
    struct Case {
        int seconds;
        const char* stored;
        const char* total;
    };
    const Case cases[] = {{89, "5", "6"}, {29, "5", "5"}, {150, "", "3"}, {90, "x", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        TestClock clock(1'700'000'000, 0);
        LUserSettingSetString("Settings", "MinutesRunSinceLastInstall", c.stored);
        LMainWindowUtilBase util;
        EXPECT_EQ(util.dtCreated, 1'700'000'000);
        clock.SetWall(1'700'000'000 + c.seconds);
        util.EvMainWindowUtilBaseDestroy(nullptr);
        char value[LSTR];
        LUserSettingGetString("Settings", "MinutesRunSinceLastInstall", "", value);
        EXPECT_STREQ(value, c.total);
    }

    unlink(path.c_str());
    LUserSettingSetString("Settings", "MinutesRunSinceLastInstall", "7");
    LMainWindowUtilBase util;
    util.dtCreated = 0;
    TraceCapture trace;
    util.EvMainWindowUtilBaseDestroy(nullptr);
    EXPECT_TRUE(trace.Contains("dtCreated is invalid - can't update MinutesRunSinceLastInstall"));
    char value[LSTR];
    LUserSettingGetString("Settings", "MinutesRunSinceLastInstall", "", value);
    EXPECT_STREQ(value, "7");
    EXPECT_TRUE(PathExists(path));
}

TEST_F(UseCounters, ConstructionLoadsTheCountersAndEncodesTheHomePage)
{
    WriteCounterFile(2, 2);
    LMainWindowUtilBase util;
    EXPECT_EQ(CmdCounts.p[1].command, 2);
    EXPECT_STREQ(util.EncodedProductAddress(), "www.halvexsoftware.com%2Fkelvaro%2Fes%2Findex.html");
}

// The suggestion goes on the suggestions page encoded; without one the page has no suggestion key.
TEST(SendFeedback, OpensTheSuggestionsPageWithTheEncodedText)
{
    std::vector<std::string> opened;
    appkit::SetOpenHandler([&](const std::string& target) {
        opened.push_back(target);
        return appkit::kOpenAccepted;
    });
    LMainWindowUtilBase::CmHelpSendFeedback("a b~!");
    LMainWindowUtilBase::CmHelpSendFeedback("");
    appkit::SetOpenHandler(nullptr);
    const std::string page =
        "https://www.halvexsoftware.com/suggestions/es/index.html?software=Kelvaro&version=6.19MAC&lang=es";
    EXPECT_THAT(opened, ElementsAre(page + "&suggestion=a%20b~!", page));
}
