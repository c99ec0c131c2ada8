#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/ldebugdiagnostics.h"
#include "platform/corefoundation/runloop.h"
#include "support/childprocess.h"
#include "support/sanitizer.h"
#include "support/scratchfiles.h"
#include "support/scopedenv.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kDashes(68, '-');

std::string TraceOf(const std::string& dataHome)
{
    return ReadWholeFile(dataHome + "/Halvex Software/Traces/" + (LIsUserRoot() ? "trace_Kelvaro_root.txt" : "trace_Kelvaro.txt"));
}

// A child that meets a fault ends through the handler; how it meets it is the child's variable.
std::string ChildFault()
{
    const char* fault = getenv("KELVARO_TEST_FAULT");
    return fault ? fault : "";
}

} // namespace

// Runs only as a child of the tests below.
TEST(CrashChild, DISABLED_MeetsItsFault)
{
    std::string fault = ChildFault();
    if (fault == "segv") {
        // Opaque to the compiler, which would turn a known null store into a trap.
        int* nowhere = nullptr;
        asm volatile("" : "+r"(nowhere));
        *(volatile int*)nowhere = 1;
    } else if (fault == "ill") {
        __builtin_trap();
    } else if (fault == "bus") {
        raise(SIGBUS);
    } else if (fault == "fpe") {
        raise(SIGFPE);
    } else if (fault == "term") {
        // No run loop in this process: the handler ends it.
        raise(SIGTERM);
    }
    LDebug::Log("the child went on", false);
}

TEST(CrashDiagnostics, AFaultIsTracedWithTheStackAndEndsTheProcessWith666)
{
    SKIP_UNDER_SANITIZER("the sanitizer handles the faults (null stores, SIGSEGV, SIGBUS, SIGFPE) before our "
                         "handler can");
    struct Case {
        const char* fault;
        int signal;
        // A parent sees the exit code modulo 256.
        int status;
        bool sentByItself;
    };
    const Case cases[] = {
        {"segv", SIGSEGV, 154, false},
        {"ill", SIGILL, 154, false},
        {"bus", SIGBUS, 154, true},
        {"fpe", SIGFPE, 154, true},
        {"term", SIGTERM, 0, true},
    };
    for (const Case& c : cases) {
        std::string data = MakeScratchFolder("data");
        ChildResult child = RunTestInChild("CrashChild.DISABLED_MeetsItsFault",
                                           {{"XDG_DATA_HOME", data}, {"KELVARO_TEST_FAULT", c.fault}});
        ASSERT_TRUE(WIFEXITED(child.status)) << c.fault << "\n" << child.stderrText;
        EXPECT_EQ(WEXITSTATUS(child.status), c.status) << c.fault;
        EXPECT_EQ(LDEBUG_FAULT_EXIT_CODE % 256, 154);

        std::string trace = TraceOf(data);
        // A request to end is an information line, a fault an error line.
        std::string caught = c.signal == SIGTERM
                                 ? "  LIntTermSignalHandler Caught SIGNAL" + std::to_string(c.signal) + " (SIGTERM), sent from process "
                                 : "**LDebugSignalHandler Caught SIGNAL" + std::to_string(c.signal) + ", sent from process ";
        size_t at = trace.find(caught);
        ASSERT_NE(at, std::string::npos) << c.fault << "\n" << trace;
        int sender = atoi(trace.c_str() + at + caught.size());
        if (c.sentByItself) {
            EXPECT_GT(sender, 0) << c.fault;
        } else {
            EXPECT_EQ(sender, 0) << c.fault;
        }
        if (c.signal != SIGTERM) {
            EXPECT_NE(trace.find("  LDebugCallStack\n", at), std::string::npos) << c.fault;
        }
        EXPECT_THAT(trace, Not(HasSubstr("the child went on"))) << c.fault;
        std::string end = "Execution terminated gracefully.\r\n";
        size_t closing = trace.rfind(end);
        ASSERT_NE(closing, std::string::npos) << c.fault;
        EXPECT_GT(closing, at);
        EXPECT_EQ(trace.substr(trace.size() - kDashes.size() - 2), kDashes + "\r\n") << c.fault;
    }
}

TEST(CrashDiagnostics, OtherSignalsAreTracedAndTheProgramGoesOn)
{
    LDebug::bError = true;
    TraceCapture capture;
    raise(SIGUSR1);
    kill(getpid(), SIGHUP);
    EXPECT_TRUE(capture.Contains("**LDebugSignalHandler Caught SIGNAL" + std::to_string(SIGUSR1) + ", sent from process " +
                                 std::to_string(getpid())));
    EXPECT_TRUE(capture.Contains("**LDebugSignalHandler Caught SIGNAL" + std::to_string(SIGHUP) + ", sent from process " +
                                 std::to_string(getpid())));
    EXPECT_EQ(capture.Count("LDebugCallStack"), 2);

    // A write to a closed pipe only fails.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
}

TEST(CrashDiagnostics, SigtermEndsTheRunLoop)
{
    ASSERT_TRUE(cf::RunLoop::Prepare());
    LDebug::bError = true;
    TraceCapture capture;
    // Sent while the loop runs; a generous timer keeps a fault from hanging the test.
    bool timedOut = false;
    cf::Timer guard([&] {
        timedOut = true;
        cf::RunLoop::Stop();
    });
    guard.Start(60000);
    cf::RunLoop::Post([] { kill(getpid(), SIGTERM); });
    EXPECT_TRUE(cf::RunLoop::Run());
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(capture.Contains("LIntTermSignalHandler Caught SIGNAL15 (SIGTERM), sent from process " +
                                 std::to_string(getpid())));
    // Asked to end is no program error: no alert comes of it.
    EXPECT_THAT(capture.ErrorLines(), testing::IsEmpty());

    // SIGINT before the loop runs: the loop ends at once.
    raise(SIGINT);
    EXPECT_TRUE(cf::RunLoop::Run());
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(capture.Contains("(SIGINT), sent from process"));
}

TEST(CrashDiagnostics, SignalNamesGoByName)
{
    EXPECT_STREQ(LDebugSignalName(0), "SIG_DFL");
    EXPECT_STREQ(LDebugSignalName(SIGTERM), "SIGTERM");
    EXPECT_STREQ(LDebugSignalName(SIGINT), "SIGINT");
    EXPECT_STREQ(LDebugSignalName(SIGBUS), "SIGBUS");
    EXPECT_STREQ(LDebugSignalName(SIGUSR1), "SIGUSR1");
    EXPECT_STREQ(LDebugSignalName(SIGCHLD), "SIGCHLD");
    EXPECT_STREQ(LDebugSignalName(SIGSYS), "SIGSYS");
    EXPECT_STREQ(LDebugSignalName(32), "Unknown signal");
    EXPECT_STREQ(LDebugSignalName(SIGRTMIN + 1), "Unknown signal");
}

namespace {

__attribute__((noinline)) void StackLevel(int depth)
{
    if (depth == 0)
        LDebugCallStack(nullptr);
    else
        StackLevel(depth - 1);
    asm volatile("");
}

void* ShallowThread(void*)
{
    LDebugCallStack(nullptr);
    return nullptr;
}

} // namespace

TEST(CallStack, OneLinePerFrameOrTheSystemsListWhenShort)
{
    {
        TraceCapture capture;
        StackLevel(6);
        std::string text = capture.Text();
        EXPECT_THAT(text, HasSubstr("  LDebugCallStack\n"));
        EXPECT_THAT(text, Not(HasSubstr("-- Also including NSThread trace --")));
        // The caller's caller first: the frames of StackLevel, each with its image.
        size_t lines = 0;
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            lines++;
        EXPECT_GE(lines, 7u);
        EXPECT_THAT(text, HasSubstr("test_mac + 0x"));
    }
    {
        TraceCapture capture;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, ShallowThread, nullptr), 0);
        pthread_join(thread, nullptr);
        EXPECT_THAT(capture.Text(), HasSubstr("\n-- Also including NSThread trace --\n"));
    }
}

TEST(CallStack, AnAssertionWithAMessageIsFollowedByTheStack)
{
    LDebug::bError = true;
    TraceCapture capture;
    LASSERT(1 + 1 == 3, "sums");
    auto lines = capture.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("**ASSERTION FAILED (1 + 1 == 3) \"sums\" file: "));
    EXPECT_THAT(lines[1], HasSubstr("  LDebugCallStack"));
}

TEST(CallStack, PrintFunctionNamesImageSymbolAndOffsets)
{
    char text[LSTR];
    // A libc function no sanitizer replaces with its own (write would name the sanitizer's library).
    const char* address = (const char*)(void*)&getpid + 4;
    size_t last = PrintFunction(text, sizeof(text), address);
    std::string s = text;
    EXPECT_THAT(s, HasSubstr("libc"));
    EXPECT_THAT(s, HasSubstr(" + 0x"));
    EXPECT_THAT(s, HasSubstr(" (+ 0x4) ["));
    char pointer[32];
    snprintf(pointer, sizeof(pointer), " [%p]", (const void*)address);
    EXPECT_EQ(s.substr(s.size() - strlen(pointer)), pointer);
    EXPECT_EQ(last, strlen(pointer));

    EXPECT_EQ(PrintFunction(text, sizeof(text), (const void*)16), 0u);
    EXPECT_STREQ(text, "");
}

namespace {

// The time of day and the time since the machine's start the tests' clock shows.
constexpr int64_t kWall = 1700000000;
constexpr uint32_t kBoot = 3600000;

class HangDetectorTest : public testing::Test {
protected:
    void SetUp() override
    {
        LDebug::bError = true;
        char folder[LSTR];
        LFile::GetTempFolder(folder);
        path = std::string(folder) + "/_kelvaro_rl_tester";
        unlink(path.c_str());
    }

    ScopedEnv logName{"LOGNAME", "tester"};
    TestClock testClock{kWall, kBoot};

    void WriteRecord(int64_t wall, uint64_t boot)
    {
        int64_t record[2] = {wall, (int64_t)boot};
        WriteWholeFile(path, std::string((const char*)record, sizeof(record)));
    }

    std::string path;
};

} // namespace

TEST_F(HangDetectorTest, ARunHoldsTheLockFileAndASecondInstanceLeavesIt)
{
    TraceCapture capture;
    {
        LHangDetector first;
        first.InitAndTest();
        EXPECT_TRUE(first.IsArmed());
        std::string record = ReadWholeFile(path);
        ASSERT_EQ(record.size(), 16u);
        int64_t fields[2];
        memcpy(fields, record.data(), 16);
        EXPECT_EQ(fields[0], kWall);
        EXPECT_EQ(fields[1], (int64_t)kBoot);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // 0666 as the user's file-creation mask leaves it: the process keeps the mask.
        mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

        {
            LHangDetector second;
            second.InitAndTest();
            EXPECT_FALSE(second.IsArmed());
        }
        EXPECT_TRUE(capture.Contains("LHangDetector::InitAndTest lock file is open. Probably another instance running."));
        // The second instance's end leaves the first one's file alone.
        EXPECT_TRUE(LFile::TestFileExists(path.c_str()));

        first.Destroy();
        EXPECT_FALSE(first.IsArmed());
        EXPECT_FALSE(LFile::TestFileExists(path.c_str()));
    }
    EXPECT_THAT(capture.ErrorLines(), testing::IsEmpty());

    // Still armed when the process ends: an assertion line, and the file goes.
    {
        LHangDetector armed;
        armed.InitAndTest();
    }
    EXPECT_TRUE(capture.Contains("LHangDetector::~LHangDetector ASSERTION FAILED !WriteFile.IsOpen()"));
    EXPECT_FALSE(LFile::TestFileExists(path.c_str()));
}

TEST_F(HangDetectorTest, ALeftFileIsAHangInTheSameBootAndACrashAcrossARestart)
{
    struct Case {
        int64_t wallBefore;
        uint64_t bootBefore;
        const char* line;
    };
    // Now: wall 1700000000 s, 3600000 ms since the machine started.
    const Case cases[] = {
        // Killed ten minutes ago in this boot: both clocks moved alike.
        {1700000000 - 600, 3600000 - 600000, "LHangDetector::InitAndTest previous hang detected."},
        {1700000000 - 600, 3600000 - 600000 + 1999, "LHangDetector::InitAndTest previous hang detected."},
        {1700000000 - 600, 3600000 - 600000 + 2000, "LHangDetector::InitAndTest Possible system crash detected?"},
        // Left before the machine restarted: the boot clock started again.
        {1700000000 - 600, 86400000, "LHangDetector::InitAndTest Possible system crash detected?"},
        {1700000000 - 7200, 100000, "LHangDetector::InitAndTest Possible system crash detected?"},
    };
    for (const Case& c : cases) {
        WriteRecord(c.wallBefore, c.bootBefore);
        TraceCapture capture;
        LHangDetector detector;
        detector.InitAndTest();
        EXPECT_TRUE(capture.Contains(c.line)) << c.bootBefore;
        EXPECT_FALSE(detector.IsArmed());
        EXPECT_FALSE(LFile::TestFileExists(path.c_str()));
    }
}

// LOGNAME, else USER, else (a start from a service, a container, "env -i") the account
// database's name; none of them is a fault of the program.
TEST_F(HangDetectorTest, TheLockFileIsNamedAfterTheUser)
{
    struct passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const std::string accountFile = std::string("_kelvaro_rl_") + account->pw_name;
    const struct {
        const char* logname;
        const char* user;
        std::string file;
    } cases[] = {
        {"ana", "bob", "_kelvaro_rl_ana"},
        {"", "bob", "_kelvaro_rl_bob"},
        {nullptr, "bob", "_kelvaro_rl_bob"},
        {nullptr, nullptr, accountFile},
        {"", "", accountFile},
    };
    char folder[LSTR];
    LFile::GetTempFolder(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScopedEnv logname("LOGNAME", c.logname);
        ScopedEnv user("USER", c.user);
        TraceCapture capture;
        LHangDetector detector;
        detector.InitAndTest();
        EXPECT_EQ(std::string(detector.szPath), std::string(folder) + "/" + c.file);
        EXPECT_THAT(capture.ErrorLines(), testing::ElementsAre()) << capture.Text();
        detector.Destroy();
    }
}

// Run as its own process by the test below: the process takes a user number the account database
// does not know (a container run under a number of its own) and arms the detector.
TEST(HangDetectorAccount, DISABLED_ArmsUnderAnUnknownUser)
{
    const uid_t unknown = 54321;
    ASSERT_EQ(getpwuid(unknown), nullptr);
    ASSERT_EQ(setgid(unknown), 0);
    ASSERT_EQ(setuid(unknown), 0);
    LHangDetector detector;
    detector.InitAndTest();
    const std::string path = detector.szPath;
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "_kelvaro_rl_");
    detector.Destroy();
}

// Without a name anywhere the name is empty, said in a plain line: no fault of the program.
TEST(HangDetectorAccount, AnAccountWithoutANameIsNoFault)
{
    if (getuid() != 0)
        GTEST_SKIP() << "taking an unknown user number needs root";
    // A folder of its own that the unknown user can reach: the test's scratch world is open to
    // passing through.
    const std::string folder = MakeScratchFolder("unnamed");
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const std::string world = ScratchFolder().substr(0, ScratchFolder().rfind('/'));
    ASSERT_EQ(chmod(world.c_str(), PathMode(world) | 0001), 0);
    ChildResult r = RunTestInChild("HangDetectorAccount.DISABLED_ArmsUnderAnUnknownUser",
                                   {{"LOGNAME", ""}, {"USER", ""}, {"TMPDIR", folder}, {"XDG_CACHE_HOME", folder}});
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    EXPECT_THAT(r.stderrText, HasSubstr("LGetUserName no login name in the environment or the account database"));
    EXPECT_THAT(TraceErrorLines(r.stderrText), testing::ElementsAre()) << r.stderrText;
}
