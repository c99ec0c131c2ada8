// The program binary: its start-up and its self-test command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

#include "kitbase/gen/lunittest.h"
#include "support/soundserverrig.h"
#include "support/childprocess.h"
#include "support/framepeer.h"
#include "support/scratchfiles.h"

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

std::vector<std::string> Command(std::vector<std::string> args)
{
    args.insert(args.begin(), KELVARO_BINARY_DIR "/kelvaro/kelvaro");
    return args;
}

// The lines of the trace that hold one of the marks, each mark named once, in the order they
// first appear.
std::vector<std::string> Order(const std::string& trace, const std::vector<std::string>& marks)
{
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string& mark : marks) {
        size_t at = trace.find(mark);
        if (at != std::string::npos)
            found.emplace_back(at, mark);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> order;
    for (const auto& entry : found)
        order.push_back(entry.second);
    return order;
}

// The running program has shown its window and handed its arguments over.
const char kReady[] = "Calling EvWindowReady";

TEST(Program, StartsWithoutSelfTestOptions)
{
    // The window connects the engine, which loads the driver into the sound server.
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    RunningProgram program(Command({"-psn_0_42", "-start", "halvex.kelvaro://oauth?code=SECRET"}));
    ASSERT_TRUE(program.WaitForText(kReady)) << program.StderrText();
    ASSERT_TRUE(program.Signal(SIGTERM));
    ChildResult r = program.Wait();
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    EXPECT_THAT(r.stderrText, ::testing::HasSubstr("LUnixAppTraceCommandLine Command Line: " KELVARO_BINARY_DIR
                                                   "/kelvaro/kelvaro -start halvex.kelvaro://oauth?code=*** \r\n"));
    EXPECT_THAT(r.stderrText, ::testing::Not(::testing::HasSubstr("SECRET")));
    EXPECT_THAT(r.stderrText, ::testing::Not(::testing::HasSubstr("Unit tests have been run")));
}

TEST(Program, LaunchesShowsItsWindowAndQuitsOnSigterm)
{
    // The window connects the engine, which loads the driver into the sound server.
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    RunningProgram program(Command({"-installer"}));
    ASSERT_TRUE(program.WaitForText(kReady)) << program.StderrText();
    ASSERT_TRUE(program.Signal(SIGTERM));
    ChildResult r = program.Wait();
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    const std::vector<std::string> order = {
        "int main(int, char**)", "LInstallSetInstallerShouldRun", "Starting application",
        "applicationWillFinishLaunching", "MainDialog::MainDialog", "Event:oapp", "applicationDidFinishLaunching",
        "bool LMainWindow::InitApplication()", "MainWindowInitCommon width=", "MainDialog::InitDialog",
        "MainWindowInitCommon ShowWindow", "Handling command line arguments with 2 args", "argv[1]=\"-installer\"",
        kReady, "Event:quit", "MainDialog::CmCancel", "MainDialog::DestroyDialog",
        "applicationShouldTerminateAfterLastWindowClosed", "applicationWillTerminate", "MainDialog::~MainDialog",
        "applicationWillTerminate Returning"};
    EXPECT_EQ(Order(r.stderrText, order), order) << r.stderrText;
    EXPECT_THAT(r.stderrText, ::testing::Not(::testing::HasSubstr("This line should not be reached")));
}

// SIGTERM is the system asking to quit: it never waits for a click, also while an alert is up
// (here a program error at the start, with no display to answer it), and is no error itself.
TEST(Program, QuitsOnSigtermWhileAnAlertIsUp)
{
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    ProgramOptions options;
    // A trace of its own (the alert shows its last lines); alerts on. A signal the program does not
    // expect writes an error line, which raises the alert.
    options.env["XDG_DATA_HOME"] = MakeScratchFolder("data");
    options.env["LDEBUGALERTDISABLED"] = "";
    RunningProgram program(Command({}), options);
    ASSERT_TRUE(program.WaitForText(kReady)) << program.StderrText();
    ASSERT_TRUE(program.Signal(SIGUSR1));
    ASSERT_TRUE(program.WaitForText("Caption = \"Program Error\"")) << program.StderrText();
    ASSERT_TRUE(program.WaitForText("LAlert::_Run")) << program.StderrText();
    ASSERT_TRUE(program.Signal(SIGTERM));
    ChildResult r = program.Wait();
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    EXPECT_THAT(r.stderrText, ::testing::HasSubstr("Event:quit"));
    EXPECT_THAT(r.stderrText, ::testing::HasSubstr("MainDialog::DestroyDialog"));
    EXPECT_THAT(r.stderrText, ::testing::HasSubstr("applicationWillTerminate Returning"));
    EXPECT_THAT(r.stderrText, ::testing::Not(::testing::HasSubstr("**LIntTermSignalHandler")));
}

TEST(Program, LaterLaunchesHandTheirArgumentsToTheRunningInstance)
{
    // The window connects the engine, which loads the driver into the sound server.
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    RunningProgram first(Command({}));
    ASSERT_TRUE(first.WaitForText(kReady)) << first.StderrText();

    Result second = RunKelvaro({"a", "-installer", "c"});
    EXPECT_EQ(second.status, 0);
    EXPECT_THAT(second.trace, ::testing::HasSubstr("found an instance of this application already running"));
    EXPECT_THAT(second.trace, ::testing::HasSubstr("LMainWindowSendThread::ThreadFunction sending 4 arguments"));
    EXPECT_THAT(second.trace, ::testing::HasSubstr("the running instance has the arguments: this launch ends"));
    // Only the first argument can ask for the installer, and no window is made: not even the
    // window object, which would ask the sound server first.
    EXPECT_THAT(second.trace, ::testing::Not(::testing::HasSubstr("LInstallSetInstallerShouldRun")));
    EXPECT_THAT(second.trace, ::testing::Not(::testing::HasSubstr("MainDialog::MainDialog")));
    EXPECT_THAT(second.trace, ::testing::Not(::testing::HasSubstr("MainWindowInitCommon")));
    EXPECT_THAT(second.trace, ::testing::HasSubstr("applicationWillTerminate Returning"));
    ASSERT_TRUE(first.WaitForText("argv[3]=\"c\"")) << first.StderrText();
    EXPECT_THAT(first.StderrText(), ::testing::HasSubstr("MainDialog::EvRunArguments argc=4"));

    // "-exe" without a worker name is no worker: it starts normally and so is handed over too.
    Result exe = RunKelvaro({"-exe"});
    EXPECT_EQ(exe.status, 0);
    EXPECT_THAT(exe.trace, ::testing::Not(::testing::HasSubstr("LProcessAsExeRun")));
    ASSERT_TRUE(first.WaitForText("argv[1]=\"-exe\"")) << first.StderrText();

    ASSERT_TRUE(first.Signal(SIGTERM));
    EXPECT_EQ(first.Wait().ExitCode(), 0);
}

// A later launch whose sound server takes connections and never answers (stopped, or hung) hands
// its arguments over and ends without asking it anything.
TEST(Program, ALaterLaunchHandsOverWithoutAskingASoundServerThatDoesNotAnswer)
{
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    RunningProgram first(Command({}));
    ASSERT_TRUE(first.WaitForText(kReady)) << first.StderrText();

    FramePeer silent(MakeScratchFolder("silent-server") + "/native");
    ASSERT_TRUE(silent.Listening());
    ProgramOptions options;
    options.env["PULSE_SERVER"] = "unix:" + silent.Path();
    ChildResult second = RunProgram({KELVARO_BINARY_DIR "/kelvaro/kelvaro", "-start"}, options);
    EXPECT_EQ(second.ExitCode(), 0) << second.stderrText;
    EXPECT_THAT(second.stderrText, ::testing::HasSubstr("LMainWindowSendThread::ThreadFunction sending 2 arguments"));
    EXPECT_FALSE(silent.Connected()) << "the later launch asked the sound server";
    ASSERT_TRUE(first.WaitForText("argv[1]=\"-start\"")) << first.StderrText();

    ASSERT_TRUE(first.Signal(SIGTERM));
    EXPECT_EQ(first.Wait().ExitCode(), 0);
}

TEST(Program, RunsTheScriptModeWithThePathAsOneArgument)
{
    std::string folder = MakeScratchFolder("script");
    std::string marker = folder + "/ran";
    auto write = [&](const std::string& name, const std::string& body) {
        std::string path = folder + "/" + name;
        WriteWholeFile(path, "echo \"$0\" > '" + marker + "'\n" + body);
        return path;
    };
    struct Case {
        std::string script;
        int status;
        bool runs;
    } cases[] = {
        {write("ok.sh", "exit 0\n"), 0, true},
        {write("fails.sh", "exit 3\n"), 1, true},
        // Shell syntax in the name stays part of the one path.
        {write("x; touch injected; y.sh", "exit 0\n"), 0, true},
        {folder + "/missing.sh", 1, false},
    };
    for (const Case& c : cases) {
        unlink(marker.c_str());
        ProgramOptions options;
        options.folder = folder;
        ChildResult r = RunProgram(Command({"-call_launchctl_script", c.script}), options);
        EXPECT_EQ(r.ExitCode(), c.status) << c.script << r.stderrText;
        EXPECT_EQ(ReadWholeFile(marker), c.runs ? c.script + "\n" : "") << c.script;
        EXPECT_THAT(r.stderrText, ::testing::HasSubstr("Calling launchctl script"));
        EXPECT_THAT(r.stderrText, ::testing::Not(::testing::HasSubstr("Starting application")));
    }
    EXPECT_FALSE(PathExists(folder + "/injected"));
}

TEST(Program, RefusesTheElevatedMode)
{
    Result r = RunKelvaro({"-elevated", "anything"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.trace, ::testing::HasSubstr("'-elevated' argument found when BUILD_PROCESSASEXE_ELEVATED is not defined"));
    EXPECT_THAT(r.trace, ::testing::Not(::testing::HasSubstr("Starting application")));
}

// Every self test runs to its end. The scratch world has no self-test data folder: the tests that
// need one report only that, and the run then fails for them alone.
TEST(Program, RunsEveryRegisteredSelfTest)
{
    std::string out = MakeScratchFolder("all") + "/out.txt";
    Result r = RunKelvaro({"-unittests", "-unittestnoalerts", "-unittestoutput", out});
    std::string text = ReadWholeFile(out);
    int missingData = 0;
    for (size_t at = text.find("LUnitTestInterfaceCLI::SetError "); at != std::string::npos;
         at = text.find("LUnitTestInterfaceCLI::SetError ", at + 1)) {
        const std::string error = text.substr(at, text.find('\n', at) - at);
        EXPECT_THAT(error, ::testing::HasSubstr("Test data folder not available: "));
        missingData++;
    }
    EXPECT_EQ(r.status, missingData ? 1 : 0) << r.trace;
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
