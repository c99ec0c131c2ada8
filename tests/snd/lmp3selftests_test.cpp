#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lusersettings.h"
#include "support/childprocess.h"
#include "support/mp3testdata.h"
#include "support/sanitizer.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/testclock.h"

namespace {

// A clock on which every reading is 200 ms after the one before: each timed step of a self test
// takes 200 ms.
class SlowClock : public LClockSource {
public:
    SlowClock() : before(LClockInstall(this)) {}
    ~SlowClock() override { LClockInstall(before); }
    int64_t MonotonicNs() override { return now += 200000000; }
    struct timeval WallTime() override { return before ? before->WallTime() : timeval{1700000000, 0}; }

private:
    int64_t now = 0;
    LClockSource* before;
};

// How many of the texts match the pattern whole.
int Matching(const std::vector<std::string>& errors, const char* pattern)
{
    int n = 0;
    for (const std::string& e : errors)
        n += std::regex_match(e, std::regex(pattern)) ? 1 : 0;
    return n;
}

bool Contains(const std::vector<std::string>& errors, const std::string& text)
{
    for (const std::string& e : errors)
        if (e.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

// The MP3 self tests on files lame makes here: the MP3 Source table, and the long files of the
// loading-efficiency test (their lengths as that test knows them). The timed steps run on a clock
// the test holds still (times are never judged here); the program runs the MP3 Source table only,
// because there the loading-efficiency test's limits would be judged on the real clock of a busy
// machine. A clock on which every step takes 200 ms shows each time limit's report.
TEST(Mp3SelfTests, Mp3SourceAndLoadingEfficiencyPassOnFilesMadeByLame)
{
    const std::string root = MakeScratchFolder("unittesting");
    const std::string folder = Mp3SourceFolder(root);
    WriteMp3SourceFiles(folder);
    WriteMp3EfficiencyFiles(folder);
    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, (root + "/").c_str()));
    {
        TestClock still;
        EXPECT_THAT(RunRegisteredSelfTest("MP3 Source"), testing::IsEmpty());
        EXPECT_THAT(RunRegisteredSelfTest("MP3 Loading Efficiency"), testing::IsEmpty());
    }
    if (!KELVARO_SANITIZER_BUILD) {
        ChildResult program = RunProgram({KELVARO_BINARY_DIR "/kelvaro/kelvaro", "-unittest", "MP3 Source",
                                          "-unittestnoalerts"});
        EXPECT_EQ(program.ExitCode(), 0) << program.stderrText;
    }
    {
        SlowClock slow;
        // Every timed step takes 200 ms for each reading of the clock (the trace's lines read it too).
        const std::vector<std::string> errors = RunRegisteredSelfTest("MP3 Loading Efficiency");
        for (const char* pattern : {"VBR file took \\d+ ms to load\\. Maximum is 100 ms\\.",
                                    "VBR file took \\d+ ms to seek to near end of file \\*after\\* caching\\. Maximum is 50 ms\\.",
                                    "VBR file took \\d+ ms to seek to near end of file \\*after\\* pre-cache\\. Maximum is 50 ms\\.",
                                    "CBR file took \\d+ ms to load\\. Maximum is 100 ms\\.",
                                    "CBR file took \\d+ ms to seek to near end of file\\. Maximum is 50 ms\\.",
                                    "VBR file with no XING took \\d+ ms to load\\. Maximum is 100 ms\\.",
                                    "VBR file with no XING took \\d+ ms to seek to near end of file \\*after\\* pre-cache\\. "
                                    "Maximum is 50 ms\\."})
            EXPECT_EQ(Matching(errors, pattern), 1) << pattern;
        EXPECT_EQ(errors.size(), 7u);
        const std::vector<std::string> source = RunRegisteredSelfTest("MP3 Source");
        EXPECT_EQ(Matching(source, "It took too long \\(\\d+ms\\) to load '[a-z0-9_]+\\.mp3' as an Mp3\\."), 21);
        EXPECT_EQ(source.size(), 21u);
    }
}

// Without their data both say which folder they miss (the program's run of every self test
// passes them over for that).
TEST(Mp3SelfTests, MissingDataFolderIsReported)
{
    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, "/nonexistent/"));
    for (const char* name : {"MP3 Source", "MP3 Loading Efficiency"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> errors = RunRegisteredSelfTest(name);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Test data folder not available: /nonexistent/kitbase/snd/mp3source\r\nPlease make sure you "
                             "have checked out the unittesting folder from svn.");
    }
}

// A file that is not there, or not MP3, is reported by name and the rest of the table goes on.
TEST(Mp3SelfTests, MissingAndUnreadableFilesAreReportedByName)
{
    const std::string root = MakeScratchFolder("unittesting-broken");
    const std::string folder = Mp3SourceFolder(root);
    WriteWholeFile(folder + "/cbr64_44100_stereo.mp3", "not an mp3 file at all");
    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, (root + "/").c_str()));
    const std::vector<std::string> errors = RunRegisteredSelfTest("MP3 Source");
    EXPECT_EQ(errors.size(), 21u);
    EXPECT_TRUE(Contains(errors, "Unable to open 'cbr64_44100_stereo.mp3' as an Mp3."));
    EXPECT_TRUE(Contains(errors, "Unable to find test file: " + folder + "/vbr0_44100_joint.mp3"));
    const std::vector<std::string> efficiency = RunRegisteredSelfTest("MP3 Loading Efficiency");
    EXPECT_TRUE(Contains(efficiency, "Unable to find test file: " + folder + "/hugevbr.mp3"));
}
