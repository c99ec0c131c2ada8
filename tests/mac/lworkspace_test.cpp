/*
 * Tests how the library splits command lines, finds and starts applications, opens web pages and
 * runs tools with privileges. Platform calls are reached through replaceable hooks: a test puts a
 * fake behind the hook, calls the library, then checks what the fake was handed and what the
 * library returned. The privileged fakes still start real shell children, so exit statuses and
 * reaping come from the kernel. A fake must outlive the override that holds its lambda, so it is
 * declared first in each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/mac/lauthorization.h"
#include "kitbase/mac/lworkspace.h"
#include "platform/appkit/workspace.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/security/authorization.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::HasSubstr;

extern char** environ;

namespace {

// Starts "/bin/sh -c script" with its standard output on a pipe; the pid and the pipe's read end
// come back as the privileged start gives them.
int StartShell(const std::string& script, pid_t& pid, int& outputFd)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of programs the process starts. The copy that adddup2
    // makes on the child's standard output does not carry the flag, so the shell keeps just that
    // one.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // posix_spawn takes an argv of non-const char pointers, so the words live in local strings
    // that stay alive until the call returns.
    std::string sh = "/bin/sh", c = "-c", text = script;
    char* argv[] = {sh.data(), c.data(), text.data(), nullptr};
    // posix_spawn returns the error number itself and need not set errno, hence the result is
    // passed on as it is.
    int result = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go in either outcome: while it is open, a reader of the pipe
    // would never see end of file, even after the shell has ended.
    close(fds[1]);
    if (result != 0) {
        close(fds[0]);
        return result;
    }
    outputFd = fds[0];
    return 0;
}

// In place of pkexec: the tool is a shell script that ends with the given exit status; what the
// library asked to run is kept.
struct FakePrivilegedRun {
    std::string program;
    std::vector<std::string> arguments;
    // Stays -1 until the executor is called; afterwards tests compare it with the pid that was
    // waited for.
    pid_t started = -1;
    int calls = 0;
    int exitStatus = 0;

    sec::PrivilegedExecutor Executor()
    {
        // The lambda holds a pointer to this object, so the object must not be copied or destroyed
        // while the executor may still be called.
        return [this](const std::string& p, const std::vector<std::string>& a, pid_t& pid, int& outputFd) {
            calls++;
            program = p;
            arguments = a;
            // The exit status is read at the call, not when Executor() is made. With exitStatus 3
            // the script is "echo tool output; exit 3".
            int result = StartShell("echo tool output; exit " + std::to_string(exitStatus), pid, outputFd);
            started = pid;
            return result;
        };
    }
};

} // namespace

// ---- Splitting and naming

struct SplitCase {
    // Becomes the suffix of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    const char* line;
    bool result;
    const char* exe;
    const char* args;
};

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesTheProgramAndTheRest)
{
    const SplitCase& c = GetParam();
    // Both outputs start as "old", so the cases that expect an empty string prove that the split
    // clears them, also when it returns false.
    char exe[LSTR] = "old";
    LStringLongTemplate<char> args("old");
    EXPECT_EQ(LSplitExecutableAndArguments(exe, args, c.line), c.result);
    EXPECT_STREQ(exe, c.exe);
    EXPECT_STREQ(args.c_str(), c.args);
}

// The blank after the program is treated in two ways: after a closing quote it stays in the rest
// (" -a b"), after a plain word it is dropped ("-l /tmp"). An unclosed quote runs to the end of
// the line, and a lone quote names no program and fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    testing::Values(SplitCase{"QuotedProgram", "\"/opt/My Tool/run\" -a b", true, "/opt/My Tool/run", " -a b"},
                    SplitCase{"PlainProgram", "/bin/ls -l /tmp", true, "/bin/ls", "-l /tmp"},
                    SplitCase{"SingleWord", "tool", true, "tool", ""},
                    SplitCase{"QuoteNeverClosed", "\"/opt/tool", true, "/opt/tool", ""},
                    SplitCase{"LoneQuote", "\"", false, "", ""},
                    SplitCase{"Empty", "", false, "", ""}),
    [](const testing::TestParamInfo<SplitCase>& param) { return param.param.name; });

TEST(DotApp, OnlyTheExactLowerCaseExtensionNamesABundle)
{
    EXPECT_TRUE(LIsDotAppFile("/opt/Tool.app"));
    EXPECT_FALSE(LIsDotAppFile("/opt/Tool.APP"));
    EXPECT_FALSE(LIsDotAppFile("/opt/x.app/Tool"));
    EXPECT_FALSE(LIsDotAppFile("/opt/Tool.application"));
}

TEST(DotApp, TheExecutableIsTheOneEntryOfContentsMacOS)
{
    std::string bundle = MakeScratchFolder("apps") + "/Tool.app";
    ASSERT_EQ(system(("mkdir -p '" + bundle + "/Contents/MacOS'").c_str()), 0);
    char out[LSTR] = "old";
    // Contents/MacOS exists but is empty here, so the old content must be replaced by an empty
    // string.
    LExpandDotAppToPointToExecutable(out, bundle.c_str());
    EXPECT_STREQ(out, "");
    WriteWholeFile(bundle + "/Contents/MacOS/tool", "#!/bin/sh\n");
    LExpandDotAppToPointToExecutable(out, bundle.c_str());
    EXPECT_EQ(std::string(out), bundle + "/Contents/MacOS/tool");
}

TEST(ApplicationRunning, ALongNameMatchesByTheKernelsShortName)
{
    // A program whose name is longer than the kernel keeps.
    std::string folder = MakeScratchFolder("running");
    std::string program = folder + "/kelvarolongnamedprogram";
    ASSERT_EQ(system(("cp /bin/sleep '" + program + "'").c_str()), 0);
    pid_t pid = 0;
    std::string seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    EXPECT_TRUE(Eventually([] { return LIsApplicationRunning("kelvarolongnamedprogram"); }));
    // Linux keeps 15 characters of a process name, here "kelvarolongname". This name has the same
    // first 15 and so matches, though its tail differs; the 14 characters of the next one are a
    // mere prefix and must not match.
    EXPECT_TRUE(LIsApplicationRunning("kelvarolongnameXXXXXXXX"));
    EXPECT_FALSE(LIsApplicationRunning("kelvarolongnam"));
    // The checks since the start are EXPECTs, which do not leave the test, so the sleeping child
    // is killed and collected even when one fails.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// ---- Opening web pages

TEST(OpenWebPage, AnAddressWithoutASchemeGetsHttpAndFilesOpenAsPaths)
{
    std::vector<std::string> opened;
    // The handler refers to the local vector and is not undone by a scope, so it has to be reset
    // by hand before the test returns.
    appkit::SetOpenHandler([&](const std::string& target) {
        opened.push_back(target);
        return appkit::kOpenAccepted;
    });
    LOpenWebPage("www.example.com/page");
    LOpenWebPage("https://example.com/a?b=c");
    LOpenWebPage("mailto://someone");
    LOpenWebPage("/tmp/readme.txt");
    LOpenWebPage("file:///tmp/other.txt");
    appkit::SetOpenHandler(nullptr);
    EXPECT_THAT(opened, ElementsAre("http://www.example.com/page", "https://example.com/a?b=c", "mailto://someone",
                                    "/tmp/readme.txt", "/tmp/other.txt"));
}

// ---- Privileged runs

TEST(PrivilegedRun, TheToolGetsAnArgumentVectorAndItsOwnExitStatus)
{
    FakePrivilegedRun fake;
    fake.exitStatus = 3;
    std::vector<pid_t> waitedFor;
    ScopedOverride executor(sec::gExecuteWithPrivileges, fake.Executor());
    // Notes the pid and then does the real wait, so the status checked below is the shell's own.
    ScopedOverride waiter(sec::gWaitForProcess, [&](pid_t pid, int& status) {
        waitedFor.push_back(pid);
        return sec::WaitForProcess(pid, status);
    });
    LAuthorization authorization;
    LProcessInterfaceVoid p;
    int status = -1;
    // After C++ escaping the line holds a backslash before a blank, which joins "back slash" into
    // one argument. The quoted ";rm -rf ~" must arrive as plain text in a single argument, with no
    // shell reading it.
    lprresult_t result = authorization.RunCommandWithPrivilege(
        p, "/usr/local/bin/tool \"two words\" plain back\\ slash \";rm -rf ~\"", true, "Kelvaro", status);
    EXPECT_EQ(result, LPROCESS_COMPLETE);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(fake.program, "/usr/local/bin/tool");
    EXPECT_THAT(fake.arguments, ElementsAre("two words", "plain", "back slash", ";rm -rf ~"));
    EXPECT_THAT(waitedFor, ElementsAre(fake.started));
}

TEST(PrivilegedRun, ARelativeProgramIsRefusedWithAnErrorLine)
{
    FakePrivilegedRun fake;
    ScopedOverride executor(sec::gExecuteWithPrivileges, fake.Executor());
    LProcessInterfaceVoid p;
    for (const char* line : {"loaddriver load /x", "./loaddriver load", "bin/tool"}) {
        // A new capture for each line keeps the count of error lines at one per refused command.
        TraceCapture trace;
        EXPECT_EQ(LRunCommandWithPrivilege(p, line, true), LPROCESS_FAILED) << line;
        ASSERT_EQ(trace.ErrorLines().size(), 1u) << line;
        EXPECT_THAT(trace.ErrorLines()[0], HasSubstr("absolute path"));
    }
    EXPECT_EQ(fake.calls, 0);
    // The real start refuses one too.
    pid_t pid = -1;
    int fd = -1;
    // Calls the real function directly, not the hook, which still holds the fake at this point.
    EXPECT_EQ(sec::ExecuteWithPrivileges("loaddriver", {}, pid, fd), EINVAL);
}

// The exit status stands for the prompt's answer instead of the tool's result; trace is text that
// must appear in the log.
struct PromptCase {
    const char* name;
    int exitStatus;
    lprresult_t result;
    const char* trace;
};

class PrivilegedPrompt : public testing::TestWithParam<PromptCase> {};

TEST_P(PrivilegedPrompt, TheAnswerDecidesTheResultAndTheStatusStaysUnset)
{
    FakePrivilegedRun fake;
    fake.exitStatus = GetParam().exitStatus;
    ScopedOverride executor(sec::gExecuteWithPrivileges, fake.Executor());
    LAuthorization authorization;
    LProcessInterfaceVoid p;
    // Starts at 0, so the -1 expected below must have been written by the run.
    int status = 0;
    TraceCapture trace;
    EXPECT_EQ(authorization.RunCommandWithPrivilege(p, "/usr/bin/tool", true, nullptr, status), GetParam().result);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(trace.Contains(GetParam().trace));
    // The user's answer is no fault of the program.
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivilegedPrompt,
                         testing::Values(PromptCase{"Dismissed", sec::kPrivilegedDismissed, LPROCESS_STOPPED,
                                                    "Authorization was cancelled by the user"},
                                         PromptCase{"NotAuthorised", sec::kPrivilegedNotAuthorized, LPROCESS_FAILED,
                                                    "Authorization was denied"}),
                         [](const testing::TestParamInfo<PromptCase>& param) { return param.param.name; });

TEST(PrivilegedRun, WithoutBlockingTheStatusStaysUnsetAndTheToolIsStillReaped)
{
    FakePrivilegedRun fake;
    ScopedOverride executor(sec::gExecuteWithPrivileges, fake.Executor());
    LAuthorization authorization;
    LProcessInterfaceVoid p;
    int status = 0;
    EXPECT_EQ(authorization.RunCommandWithPrivilege(p, "/usr/bin/tool", false, nullptr, status), LPROCESS_COMPLETE);
    EXPECT_EQ(status, -1);
    // The background reaper takes it: no zombie is left for anyone else to collect. Asked of
    // this process's children without collecting anything (WNOWAIT): once reaped, the number
    // may already belong to another process of the machine.
    EXPECT_TRUE(Eventually([&] {
        siginfo_t info = {};
        // While the child runs or is an uncollected zombie, waitid returns 0 and the polling goes
        // on. It fails with ECHILD only once the child has been reaped.
        return waitid(P_PID, id_t(fake.started), &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
    }));
}

TEST(PrivilegedRun, WaitingForTheToolLeavesTheProgramsOtherChildrenAlone)
{
    // Another child of the program that has ended already.
    pid_t other = -1;
    int otherOutput = -1;
    ASSERT_EQ(StartShell("exit 7", other, otherOutput), 0);
    // The script prints nothing, so closing the read end early cannot disturb its exit status.
    close(otherOutput);
    FakePrivilegedRun fake;
    fake.exitStatus = 4;
    ScopedOverride executor(sec::gExecuteWithPrivileges, fake.Executor());
    LAuthorization authorization;
    LProcessInterfaceVoid p;
    int status = -1;
    EXPECT_EQ(authorization.RunCommandWithPrivilege(p, "/usr/bin/tool", true, nullptr, status), LPROCESS_COMPLETE);
    EXPECT_EQ(status, 4);
    // The other child is still there to be collected by its owner, with its own status.
    int otherStatus = 0;
    // Had the run waited for any child rather than for its own pid, this status could be gone
    // already and waitpid would fail with ECHILD.
    ASSERT_EQ(waitpid(other, &otherStatus, 0), other);
    EXPECT_EQ(WEXITSTATUS(otherStatus), 7);
}

TEST(PrivilegedRun, AMissingPkexecFailsTheRun)
{
    // Reports the failure as an error number and leaves the pid and the descriptor untouched, as
    // no process was started.
    ScopedOverride executor(sec::gExecuteWithPrivileges,
                            [](const std::string&, const std::vector<std::string>&, pid_t&, int&) { return ENOENT; });
    LProcessInterfaceVoid p;
    TraceCapture trace;
    EXPECT_EQ(LRunCommandWithPrivilege(p, "/usr/bin/tool", true), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("errAuthorizationToolExecuteFailure"));
}

// ---- Launching applications

namespace {

struct FakeLauncher {
    std::vector<std::string> arguments;
    std::string bundle;
    bool newInstance = false;
    bool announce = true;
    // Any value but 0 is returned as the launch error, before a notification is posted.
    int refuse = 0;

    appkit::ApplicationLauncher Launcher()
    {
        return [this](const std::string& path, const std::vector<std::string>& args, bool fresh) {
            bundle = path;
            arguments = args;
            newInstance = fresh;
            if (refuse)
                return refuse;
            if (announce) {
                // Another application starting meanwhile is no answer.
                cf::NotificationCenter::Default().Post(appkit::kWorkspaceDidLaunchApplicationNotification,
                                                       "/opt/Other.app");
                // Posted second, with the path that was asked for, and before the launcher
                // returns. A wait that took the first notification it saw would have ended on the
                // other application.
                cf::NotificationCenter::Default().Post(appkit::kWorkspaceDidLaunchApplicationNotification,
                                                       path.c_str());
            }
            return 0;
        };
    }
};

} // namespace

TEST(LaunchApplication, SplitsTheArgumentsAndWaitsForTheStart)
{
    FakeLauncher fake;
    ScopedOverride launcher(appkit::gLaunchApplication, fake.Launcher());
    CapturingProcessInterface p;
    EXPECT_EQ(LLaunchApplicationWithCocoa(p, "/opt/Kelvaro Editor.app", "-open \"/music/a b.wav\" -x", true),
              LPROCESS_COMPLETE);
    EXPECT_EQ(fake.bundle, "/opt/Kelvaro Editor.app");
    EXPECT_THAT(fake.arguments, ElementsAre("-open", "/music/a b.wav", "-x"));
    EXPECT_TRUE(fake.newInstance);
    ASSERT_EQ(p.statusLines.size(), 1u);
    // The shown name is the bundle's last path part without ".app": "/opt/Kelvaro Editor.app"
    // gives "Kelvaro Editor".
    EXPECT_EQ(p.statusLines[0].text, "Iniciando Kelvaro Editor");
}

TEST(LaunchApplication, AStopEndsAWaitForAStartThatNeverComes)
{
    FakeLauncher fake;
    // The launch itself still succeeds with 0, but no start is announced, so the stop is what ends
    // the wait.
    fake.announce = false;
    ScopedOverride launcher(appkit::gLaunchApplication, fake.Launcher());
    StoppableInterface p;
    // Has to be running before the launch, which blocks this thread; it is joined afterwards
    // because destroying a joinable std::thread ends the program.
    std::thread stopper = p.StopSoon();
    EXPECT_EQ(LLaunchApplicationWithCocoa(p, "/opt/Tool.app", nullptr, false), LPROCESS_STOPPED);
    stopper.join();
    EXPECT_TRUE(fake.arguments.empty());
}

TEST(LaunchApplication, ARefusedLaunchFails)
{
    FakeLauncher fake;
    // The launcher's error must turn into a failed result at once, since no notification will
    // follow it.
    fake.refuse = ENOENT;
    ScopedOverride launcher(appkit::gLaunchApplication, fake.Launcher());
    LProcessInterfaceVoid p;
    TraceCapture trace;
    EXPECT_EQ(LLaunchApplicationWithCocoa(p, "/opt/Tool.app", "", false), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("Failed to launch application. Error:"));
}
