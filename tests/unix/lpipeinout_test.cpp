/*
 * Checks how child programs are started, fed, read and reaped, both from a command line for the
 * shell and from an argument vector that goes to the program directly. Marker files show what a
 * child really did, trace lines show what was reported, and NoChildrenLeft shows that no zombie
 * remains. That last check covers all children of the process, so a test has to be done with its
 * own before the next one begins.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/lsignalobject.h"
#include "kitbase/unix/lpipeinout.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

// The same name gives the same path throughout the process, so tests remove their files, some also
// before use, lest an old marker pass for a new one.
std::string TempPath(const char* name)
{
    return ScratchPath(std::string(name) + "." + std::to_string(getpid()));
}

// True once this process has no child left at all, running or zombie. The test looks without
// reaping (WNOWAIT), so a zombie stays visible until the code under test reaps it.
bool NoChildrenLeft()
{
    // A running child makes waitid return 0 and a zombie is reported without being removed, so
    // both keep the wait going. Only the error ECHILD says that there is no child at all.
    return Eventually([] {
        siginfo_t info = {};
        return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
    });
}

// The text that the program seq prints for 1 to n. Seq(100) has 9 x 2 + 90 x 3 + 4 = 292 bytes;
// Seq(30000) has 168894, well over the 65536 a Linux pipe holds by default.
std::string Seq(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += std::to_string(i) + "\n";
    return s;
}

} // namespace

TEST(ChildPrograms, RunCommandLineProcessReportsSuccessOnlyForExitZero)
{
    // These go through a shell, which is why "exit 3" and "$$" work. An unknown program is then
    // the shell's own failing exit, while a vector meets the error when the program is started.
    struct Case {
        const char* command;
        bool expected;
    } cases[] = {
        {"true", true}, {"exit 3", false}, {"kill -9 $$", false}, {"no_such_program_kelvaro", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunCommandLineProcess(c.command), c.expected) << c.command;

    const char* ok[] = {"true", nullptr};
    const char* three[] = {"/bin/sh", "-c", "exit 3", nullptr};
    EXPECT_TRUE(RunCommandLineProcess(ok));
    EXPECT_FALSE(RunCommandLineProcess(three));

    TraceCapture trace;
    const char* missing[] = {"/nonexistent/kelvaro-program", nullptr};
    EXPECT_FALSE(RunCommandLineProcess(missing));
    EXPECT_TRUE(trace.Contains("RunCommandLineProcess: /nonexistent/kelvaro-program"));
    EXPECT_TRUE(trace.Contains("posix_spawn(): "));
    // A vector with nothing but its end mark names no program and is refused.
    const char* empty[] = {nullptr};
    EXPECT_FALSE(RunCommandLineProcess(empty));
    EXPECT_TRUE(NoChildrenLeft());
}

TEST(ChildPrograms, ArgumentVectorHandsOutsideTextOverAsIs)
{
    // This file would appear if a shell ever looked at one of the arguments.
    std::string marker = TempPath("injected");
    std::string nasty[] = {
        "a b", "$(touch " + marker + ")", "`touch " + marker + "`", "'; touch " + marker + "; '", "\"quoted\"",
        "x\ny", "*",
    };
    // printf repeats its format for each further argument, so every string comes back in brackets
    // of its own: "a b" and "*" give "[a b][*]". Splitting or expansion would change the output.
    std::vector<const char*> argv = {"printf", "[%s]"};
    std::string expected;
    for (const std::string& s : nasty) {
        // The vector holds pointers only; the strings in nasty must stay unchanged as long as it
        // is used.
        argv.push_back(s.c_str());
        expected += "[" + s + "]";
    }
    argv.push_back(nullptr);

    LStringLong out;
    LRunCommandAndGetOutputAsString(out, argv.data());
    EXPECT_EQ(std::string(out.c_str()), expected);
    EXPECT_FALSE(PathExists(marker));

    int exitCode = 0;
    LProcessInterfaceVoid p;
    EXPECT_EQ(ProcessRunCommandLineProcessWithExitCode(p, argv.data(), 10000, exitCode), LPROCESS_COMPLETE);
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(PathExists(marker));
    EXPECT_TRUE(NoChildrenLeft());
}

TEST(ChildPrograms, AProgramStillOpenForWritingStartsOnceItIsClosed)
{
    // The program is executed only when no descriptor writes to it: one released a moment later
    // is waited for, one that stays open is an error (and nothing runs).
    struct Case {
        // -1 keeps the descriptor open during the whole call.
        int closeAfterMs;
        bool started;
    } cases[] = {{100, true}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeAfterMs);
        const std::string program = TempPath("busy") + std::to_string(c.closeAfterMs);
        const std::string marker = program + ".ran";
        // Linux refuses to execute a file that is open for writing (ETXTBSY). This descriptor
        // brings that about until it is closed.
        int fd = open(program.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
        ASSERT_GE(fd, 0);
        const std::string text = "#!/bin/sh\ntouch '" + marker + "'\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        std::thread closer;
        if (c.closeAfterMs >= 0)
            closer = std::thread([fd, &c] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.closeAfterMs));
                close(fd);
            });
        const char* argv[] = {program.c_str(), nullptr};
        EXPECT_EQ(RunCommandLineProcess(argv), c.started);
        EXPECT_EQ(PathExists(marker), c.started);
        // Exactly one of the two closes the descriptor: the thread, if there was one, or else this
        // test.
        if (closer.joinable())
            closer.join();
        else
            close(fd);
        unlink(program.c_str());
        unlink(marker.c_str());
    }
}

TEST(ChildPrograms, ACommandNotWaitedForIsAFailureWhenItCannotStart)
{
    // Returned only once the start was tried: a program that cannot be executed is no success,
    // one that can is running (and traced with its process number) by then.
    const std::string plain = TempPath("notexecutable");
    WriteWholeFile(plain, "#!/bin/sh\ntrue\n");
    chmod(plain.c_str(), 0644);
    // May be executed itself, but the interpreter in its first line does not exist, so the start
    // fails all the same.
    const std::string orphan = TempPath("nointerpreter");
    WriteWholeFile(orphan, "#!/nonexistent/kelvaro-shell\ntrue\n");
    chmod(orphan.c_str(), 0755);
    const std::string marker = TempPath("started");
    unlink(marker.c_str());
    struct Case {
        std::vector<const char*> argv;
        lprresult_t result;
        const char* line;
    } cases[] = {
        {{"/nonexistent/kelvaro-program", nullptr}, LPROCESS_FAILED, "ProcessRunThreadCallback, popen failed: "},
        {{plain.c_str(), nullptr}, LPROCESS_FAILED, "ProcessRunThreadCallback, popen failed: "},
        {{orphan.c_str(), nullptr}, LPROCESS_FAILED, "ProcessRunThreadCallback, popen failed: "},
        {{"/bin/sh", "-c", "touch \"$0\"; sleep 0.2", marker.c_str(), nullptr}, LPROCESS_COMPLETE,
         "ProcessRunThreadCallback started child "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        TraceCapture trace;
        LProcessInterfaceVoid p;
        int exitCode = 0;
        // A time-out of 0 means not to wait for the end. No exit status is known then, so exitCode
        // is -1 in every case and only the result tells a started program from a failed one.
        EXPECT_EQ(ProcessRunCommandLineProcessWithExitCode(p, c.argv.data(), 0, exitCode), c.result);
        EXPECT_EQ(exitCode, -1);
        EXPECT_TRUE(trace.Contains(c.line)) << trace.Text();
        EXPECT_TRUE(NoChildrenLeft());
        // The runner can outlast the call. Waiting for its last line keeps it from writing into
        // the capture of the next case.
        EXPECT_TRUE(Eventually([&] { return trace.Contains("~ProcessRunThreadCallback"); }));
    }
    EXPECT_TRUE(PathExists(marker));
    unlink(plain.c_str());
    unlink(orphan.c_str());
    unlink(marker.c_str());
}

TEST(ChildPrograms, OutputIsCollectedWholeAndInOrder)
{
    struct Case {
        const char* command;
        std::string expected;
    } cases[] = {
        {"true", ""},
        {"printf abc", "abc"},
        {"seq 1 100", Seq(100)},            // just over 259 bytes
        {"seq 1 30000", Seq(30000)},        // more than a pipe holds
        {"sleep 0.3; seq 1 200", Seq(200)}, // nothing there at the first look
        {"echo out; echo err >&2", "out\n"},
    };
    for (const Case& c : cases) {
        // The old content has to be replaced, not added to, even by a command that prints nothing.
        LStringLong out("left over");
        LRunCommandAndGetOutputAsString(out, c.command);
        EXPECT_EQ(std::string(out.c_str()), c.expected) << c.command;
    }

    const char* argv[] = {"seq", "1", "1000", nullptr};
    LStringLong out;
    LRunCommandAndGetOutputAsString(out, argv);
    EXPECT_EQ(std::string(out.c_str()), Seq(1000));
    EXPECT_TRUE(NoChildrenLeft());
}

TEST(ChildPrograms, ChildStandardErrorIsDevNullNotClosed)
{
    // A closed descriptor 2 would be reused by the next file the child opens.
    LStringLong out;
    // /proc/self is the process that looks, so readlink reports its own descriptor 2, as it was
    // handed over at the start.
    LRunCommandAndGetOutputAsString(out, "readlink /proc/self/fd/2");
    EXPECT_EQ(std::string(out.c_str()), "/dev/null\n");
    const char* argv[] = {"readlink", "/proc/self/fd/2", nullptr};
    LRunCommandAndGetOutputAsString(out, argv);
    EXPECT_EQ(std::string(out.c_str()), "/dev/null\n");
}

TEST(ChildPrograms, PipeInOutTalksToTheChildBothWays)
{
    LPipeInOut pipe;
    const char* argv[] = {"cat", nullptr};
    ASSERT_TRUE(pipe._Open(argv));
    EXPECT_GT(pipe.pid, 0);
    // Both ends stay out of programs started later. Such a program would otherwise hold the write
    // end open, and cat would never see the end of its input.
    for (int fd : {pipe.infp, pipe.outfp}) {
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    pipe.Write("hello", 5);
    EXPECT_TRUE(Eventually([&] { return pipe.GetBytesReady() == 5; }));
    char buffer[16] = {};
    // Of the 5 bytes ready, 3 are taken and 2 stay. The next read asks for 16 and returns those 2
    // instead of waiting for more.
    EXPECT_EQ(pipe.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    EXPECT_EQ(pipe.GetBytesReady(), 2u);
    EXPECT_EQ(pipe.Read(buffer, sizeof(buffer)), 2u);
    EXPECT_EQ(std::string(buffer, 2), "lo");

    // Closing the child's input ends cat; its output ends next.
    TraceCapture trace;
    pipe._Close();
    EXPECT_TRUE(trace.Contains("LPipeInOut::_Close closed write end 0"));
    EXPECT_EQ(pipe.pid, -1);
    EXPECT_TRUE(NoChildrenLeft());
}

TEST(ChildPrograms, ReadAfterTheChildEndedGivesTheRestThenClosesBothEnds)
{
    LPipeInOut pipe;
    ASSERT_TRUE(pipe._Open("printf 12345", 0, 0));
    EXPECT_TRUE(Eventually([&] { return pipe.GetBytesReady() == 5; }));

    TraceCapture trace;
    char buffer[16];
    // A request for 0 bytes also returns 0, but must not be taken for the end of the child: the 5
    // bytes are still there afterwards.
    EXPECT_EQ(pipe.Read(buffer, 0), 0u);
    EXPECT_EQ(pipe.Read(buffer, sizeof(buffer)), 5u);
    EXPECT_EQ(std::string(buffer, 5), "12345");
    // With everything read and the child ended, this read closes both ends and clears pid. That is
    // the normal course, so no error line may appear up to here.
    EXPECT_EQ(pipe.Read(buffer, sizeof(buffer)), 0u);
    EXPECT_TRUE(trace.Contains("LPipeInOut::Read Child has closed, closing the pipe"));
    EXPECT_EQ(pipe.infp, -1);
    EXPECT_EQ(pipe.outfp, -1);
    EXPECT_EQ(pipe.pid, -1);
    EXPECT_TRUE(trace.ErrorLines().empty());

    // A closed pipe refuses with error lines and nothing else.
    EXPECT_EQ(pipe.Read(buffer, sizeof(buffer)), 0u);
    pipe.Write("x", 1);
    EXPECT_EQ(pipe.GetBytesReady(), 0u);
    EXPECT_TRUE(trace.Contains("LPipeInOut::Read: infp invalid"));
    EXPECT_TRUE(trace.Contains("LPipeInOut::Write: outfp invalid"));
    EXPECT_TRUE(trace.Contains("LPipeInOut::GetBytesReady: infp invalid"));
    // One line each from Read, Write and GetBytesReady.
    EXPECT_EQ(trace.ErrorLines().size(), 3u);
    EXPECT_TRUE(NoChildrenLeft());
}

TEST(ChildPrograms, DestroyingThePipeReapsAChildStillRunning)
{
    std::string marker = TempPath("reaped");
    {
        LPipeInOut pipe;
        // The shell gets the marker's path as "$0", so the path needs no quoting in the script.
        // The sleep makes the child outlive the scope of the pipe.
        const char* argv[] = {"/bin/sh", "-c", "sleep 0.3; touch \"$0\"", marker.c_str(), nullptr};
        ASSERT_TRUE(pipe._Open(argv));
    }
    // The marker is made after the sleep, so its presence shows that the child was not killed with
    // the pipe.
    EXPECT_TRUE(Eventually([&] { return PathExists(marker); }));
    EXPECT_TRUE(NoChildrenLeft());
    unlink(marker.c_str());
}

TEST(ChildPrograms, AProgramThatCannotBeStartedIsAFailedOpen)
{
    TraceCapture trace;
    LPipeInOut pipe;
    const char* argv[] = {"/nonexistent/kelvaro-program", nullptr};
    EXPECT_FALSE(pipe._Open(argv));
    // A failed open leaves the object as a closed one, with no process number or descriptor for a
    // later close to act on.
    EXPECT_EQ(pipe.pid, -1);
    EXPECT_EQ(pipe.infp, -1);
    EXPECT_EQ(pipe.outfp, -1);
    EXPECT_TRUE(trace.Contains("LPipeInOut::Open execl returned.. Pipe Failed: "));
}

TEST(ChildPrograms, RunWithExitCodeGivesTheExitStatus)
{
    struct Case {
        const char* command;
        lprresult_t result;
        // A command ended by a signal has no exit status and gives -1, yet it did run, so the
        // result is LPROCESS_COMPLETE. 255 must stay apart from that -1. 127 is the shell's status
        // for a program it cannot find.
        int exitCode;
    } cases[] = {
        {"exit 7", LPROCESS_COMPLETE, 7},
        {"true", LPROCESS_COMPLETE, 0},
        {"exit 255", LPROCESS_COMPLETE, 255},
        {"kill -9 $$", LPROCESS_COMPLETE, -1},
        {"no_such_program_kelvaro", LPROCESS_COMPLETE, 127},
    };
    LProcessInterfaceVoid p;
    for (const Case& c : cases) {
        // A value that no case expects, so a call that leaves it untouched is noticed.
        int exitCode = 12345;
        EXPECT_EQ(ProcessRunCommandLineProcessWithExitCode(p, c.command, 10000, exitCode), c.result) << c.command;
        EXPECT_EQ(exitCode, c.exitCode) << c.command;
    }

    TraceCapture trace;
    int exitCode = 0;
    // Without a shell in between there is nobody to report 127, so here the missing program is a
    // failure of the call itself.
    const char* missing[] = {"/nonexistent/kelvaro-program", nullptr};
    EXPECT_EQ(ProcessRunCommandLineProcessWithExitCode(p, missing, 10000, exitCode), LPROCESS_FAILED);
    EXPECT_EQ(exitCode, -1);
    EXPECT_TRUE(trace.Contains("ProcessRunCommandLineProcessWithExitCode returning LPROCESS_FAILED, executable "
                               "returned -1"));
    EXPECT_TRUE(NoChildrenLeft());
}

TEST(ChildPrograms, TimeOutStopAndNoWaitLeaveTheCommandRunning)
{
    struct Case {
        // The command sleeps for 1 s, so 100 ms run out before it ends, 10000 would be enough if
        // no stop came, and 0 returns as soon as the command has started.
        utimems_t timeOutMs;
        bool stop;
        lprresult_t result;
        const char* line;
    } cases[] = {
        {100, false, LPROCESS_FAILED, "ProcessRunCommandLineProcessWithExitCode TIMED OUT"},
        {10000, true, LPROCESS_STOPPED, "ProcessRunCommandLineProcessWithExitCode STOPPED"},
        {0, false, LPROCESS_COMPLETE, "returning LPROCESS_COMPLETE, executable returned -1"},
    };
    for (const Case& c : cases) {
        std::string marker = TempPath("finished");
        unlink(marker.c_str());
        const char* argv[] = {"/bin/sh", "-c", "sleep 1; touch \"$0\"", marker.c_str(), nullptr};
        StoppableInterface p;
        // Set before the call, so the stop is already there when the wait begins.
        if (c.stop)
            p.stop.Signal();
        TraceCapture trace;
        int exitCode = 0;
        EXPECT_EQ(ProcessRunCommandLineProcessWithExitCode(p, argv, c.timeOutMs, exitCode), c.result);
        EXPECT_EQ(exitCode, -1);
        EXPECT_TRUE(trace.Contains(c.line)) << c.line;
        // Not killed: the command finishes its work afterwards, and its runner reaps it.
        EXPECT_FALSE(PathExists(marker));
        // Also needed before the next case, which uses the same marker path and must not find this
        // command still at work.
        EXPECT_TRUE(Eventually([&] { return PathExists(marker); }));
        EXPECT_TRUE(NoChildrenLeft());
        EXPECT_TRUE(Eventually([&] { return trace.Contains("~ProcessRunThreadCallback"); }));
        unlink(marker.c_str());
    }
}
