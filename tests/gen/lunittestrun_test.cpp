/*
 * Checks how LUnitTestRun reads a command line, picks self tests from the registry, runs them and
 * sets the exit status. The fixture gives each case an empty registry and a fake clock; the
 * ScriptedTest objects made in a case register themselves and count their runs. Run() passes the
 * options on, and the outcome is read from its return value, the status, those counters and the
 * captured trace. Later cases call the steps beneath it directly: installing components, and
 * sharing progress and status levels among the tests of a list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/time.h>
#include <vector>

#include "kitbase/gen/lunittestrun.h"
#include "support/childprocess.h"
#include "support/scopedenv.h"
#include "support/selftest.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

namespace {

// The library's clock while a test of the fixture runs, moved by hand.
TestClock* gClock = nullptr;

// What the running tests saw of the alert switch.
std::string gAlertsSeen;
// Copies the value while the test is running, because the run puts the variable back afterwards.
// The "(unset)" text keeps a missing variable apart from an empty one; a std::string cannot be
// built from a null pointer.
void RecordAlerts(LUTInterface&)
{
    const char* value = getenv("LDEBUGALERTDISABLED");
    gAlertsSeen = value ? value : "(unset)";
}

// The scripted tests are locals of a case's body, so they are destroyed before the registry member
// they were registered in. gClock points into the fixture and is cleared in TearDown, before that
// clock goes away.
class UnitTestRun : public ::testing::Test {
protected:
    void SetUp() override { gClock = &testClock; }
    void TearDown() override { gClock = nullptr; }

    // Runs the command line after the program name; returns whether it was handled.
    bool Run(std::vector<const char*> args)
    {
        args.insert(args.begin(), "kelvaro");
        // A value that no case expects, so a status left over from an earlier Run() cannot pass
        // for a new one.
        status = -1;
        return LUnitTestRun((int)args.size(), args.data(), &status);
    }

    // The names of the tests the trace says were started, in order.
    static std::vector<std::string> Started(TraceCapture& capture)
    {
        std::vector<std::string> names;
        const std::string mark = "LUnitTestsRun Starting: ";
        for (const std::string& line : capture.Lines()) {
            // The mark is searched for anywhere in the line, since trace lines may carry other
            // text before it; what follows the mark is the display name.
            size_t at = line.find(mark);
            if (at != std::string::npos)
                names.push_back(line.substr(at + mark.size()));
        }
        return names;
    }

    PrivateRegistry registry;
    int status = -1;
    TestClock testClock;
};

TEST_F(UnitTestRun, NamedTestsRunByDisplayNameIgnoringCaseInTheOrderGiven)
{
    ScriptedTest priority("ThreadPriority"), other("Other");
    TraceCapture capture;
    // A name given twice runs twice: "threadpriority" and "ThreadPriority" find the same test,
    // hence its count of 2.
    EXPECT_TRUE(Run({"-unittest", "threadpriority", "-unittest", "OTHER", "-unittest", "ThreadPriority"}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(priority.ran, 2);
    EXPECT_EQ(other.ran, 1);
    EXPECT_EQ(Started(capture), (std::vector<std::string>{"ThreadPriority", "Other", "ThreadPriority"}));
    EXPECT_TRUE(capture.Contains("LUnitTestsRun Finished: Other (took 0.0 seconds)"));
    EXPECT_TRUE(capture.Contains("LUnitTestInterfaceCLI::SetStatus Other"));
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST_F(UnitTestRun, AFailedCheckEndsTheRunWithStatusOne)
{
    ScriptedTest failing("Failing"), passing("Passing");
    failing.body = [](LUTInterface& p) {
        p.SetStatus("Step", 0);
        LUTCHECK(p, 1 == 2);
    };
    TraceCapture capture;
    EXPECT_TRUE(Run({"-unittest", "Failing", "-unittest", "Passing"}));
    EXPECT_EQ(status, 1);
    // The failure of the first test does not stop the second from running; it only shows in the
    // final status.
    EXPECT_EQ(passing.ran, 1);
    std::vector<std::string> errors = capture.ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::HasSubstr("LUnitTestInterfaceCLI::SetError Condition [1 == 2] failed at ["));
    // The test's own status lines sit one level (three blanks) deeper.
    EXPECT_TRUE(capture.Contains("LUnitTestInterfaceCLI::SetStatus    Step"));

    // The failure of the earlier run must not carry over into a new one in the same process.
    EXPECT_TRUE(Run({"-unittest", "Passing"}));
    EXPECT_EQ(status, 0);
}

TEST_F(UnitTestRun, AnUnknownNameIsReportedAndFailsTheRun)
{
    ScriptedTest known("Known");
    TraceCapture capture;
    EXPECT_TRUE(Run({"-unittest", "Nosuch", "-unittest", "Known"}));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(known.ran, 1);
    ASSERT_EQ(capture.ErrorLines().size(), 1u);
    EXPECT_THAT(capture.ErrorLines()[0], ::testing::EndsWith("Test not found: Nosuch"));

    // A name that is not found must not fall back to running other tests: the count of Known stays
    // at 1 from the run before.
    EXPECT_TRUE(Run({"-unittest", "Nosuch"}));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(known.ran, 1);
}

TEST_F(UnitTestRun, AnOptionWithoutItsArgumentRunsNothing)
{
    struct Case {
        const char* option;
        const char* line;
    } cases[] = {
        {"-unittest", "LUnitTestRun: -unittest: test name must be specified"},
        {"-unittestoutput", "LUnitTestRun: -unittestoutput: output file path must be specified"},
        {"-UnitTestTimeLimit", "-unittesttimelimit: time in seconds must be specified"},
    };
    ScriptedTest known("Known");
    // The faulty option comes last, after two valid requests to run tests. That nothing runs shows
    // that the whole command line is read before the first test starts. The mixed case of
    // "-UnitTestTimeLimit" also shows that options are matched without regard to case.
    for (const Case& c : cases) {
        TraceCapture capture;
        EXPECT_TRUE(Run({"-unittests", "-unittest", "Known", c.option})) << c.option;
        EXPECT_EQ(status, 1) << c.option;
        EXPECT_EQ(known.ran, 0) << c.option;
        ASSERT_EQ(capture.ErrorLines().size(), 1u) << c.option;
        EXPECT_THAT(capture.ErrorLines()[0], ::testing::EndsWith(c.line));
    }
}

TEST_F(UnitTestRun, EveryTestRunsOnceWhenAllAreAsked)
{
    ScriptedTest a("A"), b("B"), c("C");
    // Registration alone leaves the newest test first (C, B, A); the sort gives the order expected
    // below.
    LUnitTestList::SingletonSort();
    TraceCapture capture;
    // B is asked for by name and again through "-unittests", but must run only once, in its place
    // in the list.
    EXPECT_TRUE(Run({"-unittest", "B", "-unittests"}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Started(capture), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(UnitTestRun, ATimeLimitSkipsTheTestsAfterIt)
{
    ScriptedTest slow("A slow"), next("B next");
    // Moves the clock 1.5 seconds on, past the limit of 1 second. The test that goes over the
    // limit still finishes; the tests after it are the ones left out.
    slow.body = [](LUTInterface&) { gClock->AdvanceMs(1500); };
    LUnitTestList::SingletonSort();
    {
        TraceCapture capture;
        EXPECT_TRUE(Run({"-unittests", "-unittesttimelimit", "1"}));
        // Skipping tests for lack of time does not count as a failure.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Started(capture), (std::vector<std::string>{"A slow"}));
        EXPECT_TRUE(
            capture.Contains("LUnitTestsRun Skipping remaining tests because total elapsed time exceeded 1.0 seconds"));
    }
    // Both "0" and "none" switch the limit off, so the second test runs although the first again
    // takes 1.5 seconds.
    for (const char* noLimit : {"0", "none"}) {
        TraceCapture capture;
        EXPECT_TRUE(Run({"-unittesttimelimit", noLimit, "-unittests"})) << noLimit;
        EXPECT_EQ(Started(capture), (std::vector<std::string>{"A slow", "B next"})) << noLimit;
    }
}

TEST_F(UnitTestRun, NoAlertsHoldsForTheRunAndTheProcess)
{
    ScriptedTest seen("Seen");
    seen.body = RecordAlerts;
    struct Case {
        const char* before;
    } cases[] = {{nullptr}, {"1"}};
    for (const Case& c : cases) {
        // A null value stands for a variable that is not set, so the two cases check that the run
        // restores both a missing variable and an existing "1".
        ScopedEnv alerts("LDEBUGALERTDISABLED", c.before);
        // The option sets this flag and leaves it set, so it must be cleared before each run for
        // the check to mean anything.
        gAppIsRunningAsProcess = false;
        EXPECT_TRUE(Run({"-unittestnoalerts", "-unittest", "Seen"}));
        EXPECT_EQ(gAlertsSeen, "true");
        EXPECT_TRUE(gAppIsRunningAsProcess);
        const char* after = getenv("LDEBUGALERTDISABLED");
        // EXPECT_STREQ takes two null pointers as equal, which covers the case where the variable
        // was not set before.
        EXPECT_STREQ(after, c.before);

        // Alone, the option asks for no self tests: the program starts without alerts.
        gAppIsRunningAsProcess = false;
        EXPECT_FALSE(Run({"-unittestnoalerts"}));
        EXPECT_TRUE(gAppIsRunningAsProcess);
        EXPECT_STREQ(getenv("LDEBUGALERTDISABLED"), c.before);
    }
}

TEST_F(UnitTestRun, OtherCommandLinesAreLeftToTheProgram)
{
    ScriptedTest known("Known");
    EXPECT_FALSE(Run({}));
    // "-unittestsx" must not be taken for "-unittests" with something added, and a test's name
    // after a foreign option asks for nothing.
    EXPECT_FALSE(Run({"-start", "Known", "-unittestsx"}));
    // The status is 0 and no longer the -1 set in Run(), so it is written even when the command
    // line is not handled.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(known.ran, 0);
}

TEST_F(UnitTestRun, TheOutputFileBecomesTheTraceFile)
{
    ScriptedTest known("Known");
    std::string folder = MakeScratchFolder("output");
    std::string first = folder + "/first.txt";
    std::string second = folder + "/second.txt";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the run, which must replace it.
    std::ofstream(second) << "left from an earlier run\n";
    // The output options take effect in turn: the first file gets the trace up to the switch,
    // including the line naming the second file, and the test's own lines go to the second alone.
    EXPECT_TRUE(Run({"-unittestoutput", first.c_str(), "-unittestoutput", second.c_str(), "-unittest", "Known"}));
    EXPECT_EQ(status, 0);
    std::string firstText = ReadWholeFile(first);
    std::string secondText = ReadWholeFile(second);
    EXPECT_THAT(firstText, ::testing::HasSubstr("DIAGNOSTIC VERSION TRACE Kelvaro"));
    EXPECT_THAT(firstText,
                ::testing::HasSubstr("LDebugSetFilePath: further debug output will be placed to file: [" + second + "]"));
    EXPECT_THAT(firstText, ::testing::Not(::testing::HasSubstr("Starting: Known")));
    EXPECT_THAT(secondText, ::testing::StartsWith("00:"));
    EXPECT_THAT(secondText, ::testing::HasSubstr("DIAGNOSTIC VERSION TRACE Kelvaro"));
    EXPECT_THAT(secondText, ::testing::HasSubstr("LUnitTestsRun Starting: Known\r\n"));
    EXPECT_THAT(secondText, ::testing::Not(::testing::HasSubstr("earlier run")));
    EXPECT_FALSE(bOpenDebugFileEnabled);
}

TEST_F(UnitTestRun, AnOutputFileThatCannotBeMadeRunsNothing)
{
    ScriptedTest known("Known");
    TraceCapture capture;
    EXPECT_TRUE(Run({"-unittestoutput", "/nonexistent/folder/out.txt", "-unittest", "Known"}));
    EXPECT_EQ(status, 1);
    // The file is opened before any test starts, so a path that cannot be created stops the run at
    // that point.
    EXPECT_EQ(known.ran, 0);
    EXPECT_TRUE(capture.Contains("LUnitTestRun: -unittestoutput: cannot create file [/nonexistent/folder/out.txt]"));
}

// A test whose components are missing, and how their installation ends.
class NeedsComponents : public ScriptedTest {
public:
    NeedsComponents(const char* testName, lprresult_t answer) : ScriptedTest(testName), result(answer) {}
    bool AreComponentsInstalled() override { return installed; }
    lprresult_t ComponentsInstall(LProcessInterface&) override
    {
        installs++;
        // Only LPROCESS_COMPLETE makes the components count as installed; after any other answer
        // AreComponentsInstalled() still returns false.
        installed = result == LPROCESS_COMPLETE;
        return result;
    }
    lprresult_t result;
    bool installed = false;
    int installs = 0;
};

TEST_F(UnitTestRun, ComponentsAreInstalledBeforeTheRun)
{
    NeedsComponents installs("Installs", LPROCESS_COMPLETE);
    ScriptedTest plain("Plain");
    TraceCapture capture;
    EXPECT_TRUE(Run({"-unittests"}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(installs.installs, 1);
    EXPECT_EQ(installs.ran, 1);
    EXPECT_TRUE(capture.Contains("LUnitTestComponentsInstall Installing component(s) for unit test: Installs"));
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST_F(UnitTestRun, AFailedInstallationRunsNoTest)
{
    NeedsComponents broken("Broken", LPROCESS_FAILED);
    ScriptedTest plain("Plain");
    TraceCapture capture;
    EXPECT_TRUE(Run({"-unittests"}));
    EXPECT_EQ(status, 1);
    // The counts cannot be negative, so a sum of 0 means that neither test ran, not even Plain,
    // which had nothing to install.
    EXPECT_EQ(broken.ran + plain.ran, 0);
    std::vector<std::string> errors = capture.ErrorLines();
    // One failure gives two error lines: the first names the test, the second reports the
    // installation step as a whole.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], ::testing::EndsWith("ComponentsInstall() failed for: Broken"));
    EXPECT_THAT(errors[1], ::testing::EndsWith("An LUnitTest::ComponentsInstall() call failed"));
}

TEST_F(UnitTestRun, NothingToInstallForAnEmptyList)
{
    LUnitTestList empty;
    LProcessInterfaceVoid p;
    TraceCapture capture;
    EXPECT_EQ(LUnitTestComponentsInstall(p, empty), LPROCESS_COMPLETE);
    // Asked to install for an empty list, the function traces an error but still returns
    // LPROCESS_COMPLETE. The IfRequired form below answers the same and says that there is nothing
    // to install.
    EXPECT_EQ(capture.ErrorLines().size(), 1u);
    EXPECT_EQ(LUnitTestComponentsInstallIfRequired(p, empty), LPROCESS_COMPLETE);
    EXPECT_TRUE(capture.Contains("LUnitTestComponentsInstallIfRequired No components to install"));
}

// Records progress as well as status and errors.
class RecordingInterface : public CapturingProcessInterface {
public:
    std::vector<double> progress;
    void SetProgress(double fraction) override { progress.push_back(fraction); }
};

TEST_F(UnitTestRun, EachTestFillsItsShareOfTheProgress)
{
    ScriptedTest first("First"), second("Second");
    first.body = [](LUTInterface& p) {
        p.SetStatus("inside", 0);
        p.SetProgress(0.5);
        p.SetError("bad");
    };
    // The wrapper scales what a running test reports before RecordingInterface stores it.
    LUnitTestInterface<RecordingInterface> p;
    LUnitTestList::SingletonSort();
    EXPECT_EQ(LUnitTestsRun(p, LUnitTestList::Singleton()), LPROCESS_COMPLETE);
    // The interface's own SetError decides about the flag; this one only records.
    EXPECT_EQ(p.errors, (std::vector<std::string>{"bad"}));
    // Two tests get half of the range each. The 0.5 reported inside the first becomes 0.5 × 0.5 =
    // 0.25, its end gives 0.5, and the end of the second gives 1.0.
    EXPECT_EQ(p.progress, (std::vector<double>{0.25, 0.5, 1.0}));
    std::vector<std::string> statuses;
    for (const auto& s : p.statusLines)
        statuses.push_back(std::to_string(s.level) + " " + s.text);
    // A test's name is shown at level 0, and the level 0 status from its body is moved down to 1.
    EXPECT_EQ(statuses, (std::vector<std::string>{"0 First", "1 inside", "0 Second"}));

    // The result follows this flag and not the recorded errors: the run above returned
    // LPROCESS_COMPLETE despite "bad", and with the flag set by hand it fails.
    p.bErrors = true;
    EXPECT_EQ(LUnitTestsRun(p, LUnitTestList::Singleton()), LPROCESS_FAILED);
}

TEST(UnitTestData, FolderOfTheTestData)
{
    char folder[LSTR];
    // The three names become nested folders below "/SourceCode/unittesting"; the result has no
    // slash at its end.
    LUnitTest::GetTestDirectorySubFolder(folder, "kitbase", "snd", "dct");
    EXPECT_STREQ(folder, "/SourceCode/unittesting/kitbase/snd/dct");
}

} // namespace
