// The program binary: its start-up and its self-test command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "kitbase/gen/lunittest.h"
#include "support/childprocess.h"

namespace {

struct Result {
    int status = -1;
    std::string trace;
};

// Runs the program with the arguments and the given file-creation mask; its standard error is
// the trace.
Result RunKelvaro(std::vector<std::string> args, mode_t mask = 022)
{
    args.insert(args.begin(), KELVARO_BINARY_DIR "/kelvaro/kelvaro");
    ProgramOptions options;
    options.umask = (int)mask;
    ChildResult child = RunProgram(args, options);
    return {child.ExitCode(), child.stderrText};
}

TEST(Program, RunsOneSelfTestByName)
{
    std::string out = MakeScratchFolder("one") + "/out.txt";
    Result r = RunKelvaro({"-unittest", "LUnitTestZipFile (UNIX)", "-unittestnoalerts", "-unittestoutput", out}, 027);
    EXPECT_EQ(r.status, 0) << r.trace;
    std::string text = ReadWholeFile(out);
    EXPECT_THAT(text, ::testing::HasSubstr("LUnitTestsRun Finished: LUnitTestZipFile (UNIX) (took "));
    EXPECT_THAT(text, ::testing::HasSubstr("LUnixAppInitCommon Unit tests have been run, returning false"));
    // The user's file-creation mask stays in force.
    EXPECT_EQ(PathMode(out), 0640u);
}

TEST(Program, FailsWhenTheCommandLineIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"-unittest", "NoSuchTest"}, "Test not found: NoSuchTest"},
        {{"-unittest"}, "LUnitTestRun: -unittest: test name must be specified"},
        {{"-unittestnoalerts", "-unittesttimelimit"}, "-unittesttimelimit: time in seconds must be specified"},
        {{"-unittestoutput", "/nonexistent/x.txt"}, "LUnitTestRun: -unittestoutput: cannot create file [/nonexistent/x.txt]"},
    };
    for (const Case& c : cases) {
        Result r = RunKelvaro(c.args);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_THAT(r.trace, ::testing::HasSubstr(c.line));
    }
}

TEST(Program, StartsWithoutSelfTestOptions)
{
    Result r = RunKelvaro({"-psn_0_42", "-start", "halvex.kelvaro://oauth?code=SECRET"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.trace, ::testing::HasSubstr("LUnixAppTraceCommandLine Command Line: " KELVARO_BINARY_DIR
                                              "/kelvaro/kelvaro -start halvex.kelvaro://oauth?code=*** \r\n"));
    EXPECT_THAT(r.trace, ::testing::Not(::testing::HasSubstr("SECRET")));
    EXPECT_THAT(r.trace, ::testing::Not(::testing::HasSubstr("Unit tests have been run")));
}

TEST(Program, RunsEveryRegisteredSelfTest)
{
    std::string out = MakeScratchFolder("all") + "/out.txt";
    Result r = RunKelvaro({"-unittests", "-unittestnoalerts", "-unittestoutput", out});
    EXPECT_EQ(r.status, 0) << r.trace;
    std::string text = ReadWholeFile(out);
    // This test program links the same library, so it knows the same tests.
    LUnitTestList::SingletonSort();
    int count = 0;
    for (const LUnitTestRef* ref = LUnitTestList::Singleton().pHead; ref; ref = (const LUnitTestRef*)ref->pNext) {
        EXPECT_THAT(text, ::testing::HasSubstr(std::string("LUnitTestsRun Finished: ") + ref->pTest->GetDisplayName()));
        count++;
    }
    EXPECT_GT(count, 10);
}

} // namespace
