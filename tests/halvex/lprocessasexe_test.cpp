// Worker processes: the worker's codes on the wire, the parent turning them back into calls on its
// job, stops, crashes and silence, with real workers (the program itself, and the tests' worker
// program of scripted jobs).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/halvex/lprocessasexe.h"
#include "processasexeworker.h"
#include "support/scopedoverride.h"
#include "support/selftest.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

namespace {

// Keeps everything the worker reports; stops once a status or a progress arrives when asked to.
class RecordingInterface : public CapturingProcessInterface {
public:
    std::vector<double> progress;
    std::vector<std::string> indeterminate;
    bool stopOnReport = false;
    bool stop = false;
    // Stops once asked this many times (never when negative).
    int stopAfterQuestions = -1;

    bool IsToStop() override
    {
        if (stopAfterQuestions >= 0 && stopAfterQuestions-- == 0)
            stop = true;
        return stop;
    }
    void SetStatus(const char* text, int level) override
    {
        CapturingProcessInterface::SetStatus(text, level);
        stop = stop || stopOnReport;
    }
    void SetProgress(double fraction) override
    {
        progress.push_back(fraction);
        stop = stop || stopOnReport;
    }
    void SetProgressIndeterminateOn() override { indeterminate.push_back("on"); }
    void SetProgressIndeterminateOff() override { indeterminate.push_back("off"); }
};

lprresult_t RunScript(RecordingInterface& p, WorkerScript& script, bool waitless = true)
{
    ScopedOverride<const char*> program(gszLProcessAsExeProgram, KELVARO_TEST_WORKER);
    return LProcessAsExe(p, script, "WorkerScript", waitless);
}

// The codes a worker wrote, taken apart.
struct Code {
    unsigned char code;
    std::string payload;
};

// Parses codes from bytes (as the parent reads them); the block size follows 0x00 and 0x01.
std::vector<Code> ParseCodes(const std::string& bytes, size_t blockSize)
{
    std::vector<Code> codes;
    size_t at = 0;
    while (at < bytes.size()) {
        Code c{(unsigned char)bytes[at++], ""};
        size_t length = 0;
        if (c.code >= 0x80) {
            uint16_t n;
            memcpy(&n, bytes.data() + at, 2);
            at += 2;
            length = n;
        } else if (c.code == 0x10) {
            length = sizeof(double);
        } else if (c.code <= 0x01) {
            length = blockSize;
        }
        c.payload = bytes.substr(at, length);
        at += length;
        codes.push_back(c);
    }
    return codes;
}

std::string Drain(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        bytes.append(buffer, (size_t)n);
    }
    return bytes;
}

} // namespace

TEST(ProcessAsExeWorker, InterfaceWritesTheCodes)
{
    int input[2];
    int output[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    // Room for everything written below without a reader.
    ASSERT_GE(fcntl(output[1], F_SETPIPE_SZ, 1 << 20), 1 << 18);
    std::string block = "\x01\x02\x03";
    {
        // The worker's clock stands still unless moved here.
        TestClock clock;
        LProcessAsExeInterface p(input[0], output[1]);
        EXPECT_FALSE(p.IsToStop());
        EXPECT_FALSE(p.IsToStop());
        p.SetProgress(0.1);
        p.SetProgress(0.2);
        p.SetProgress(0.3);
        clock.AdvanceMs(249);
        p.SetProgress(0.35);
        clock.AdvanceMs(1);
        p.SetProgress(0.4);
        p.SetProgress(1.0);
        p.SetStatus(std::string(65536, 's').c_str(), 2);
        p.SetStatus("not sent", 3);
        p.SetError("e");
        p.SetResultCode(LPROCESS_COMPLETE, block.data(), block.size());
        p.SetResultCode(LPROCESS_FAILED, block.data(), block.size());
        p.SetResultCode(LPROCESS_STOPPED, block.data(), block.size());
        // The parent's stop byte, and the parent going away, are both stops; a second after the
        // last heartbeat the next stop test sends one.
        const unsigned char stop = 0xFF;
        ASSERT_EQ(write(input[1], &stop, 1), 1);
        EXPECT_TRUE(p.IsToStop());
        close(input[1]);
        char byte;
        ASSERT_EQ(read(input[0], &byte, 1), 1);
        clock.AdvanceMs(750);
        EXPECT_TRUE(p.IsToStop());
    }
    close(output[1]);
    std::vector<Code> codes = ParseCodes(Drain(output[0]), block.size());
    close(output[0]);
    close(input[0]);
    std::vector<unsigned char> order;
    for (const Code& c : codes)
        order.push_back(c.code);
    EXPECT_THAT(order, testing::ElementsAre(0x13, 0x10, 0x10, 0x10, 0x83, 0x80, 0x01, 0x00, 0x02, 0x13));
    ASSERT_EQ(codes.size(), 10u);
    std::vector<double> progress;
    for (size_t i = 1; i <= 3; i++) {
        double value;
        memcpy(&value, codes[i].payload.data(), sizeof(value));
        progress.push_back(value);
    }
    EXPECT_THAT(progress, testing::ElementsAre(0.1, 0.4, 1.0));
    EXPECT_EQ(codes[4].payload, std::string(65535, 's'));
    EXPECT_EQ(codes[5].payload, "e");
    EXPECT_EQ(codes[6].payload, block);
    EXPECT_EQ(codes[7].payload, block);
}

TEST(ProcessAsExeParent, WorkersReportThroughTheJob)
{
    {
        RecordingInterface p;
        WorkerScript script{WorkerScript::kReports, 0};
        EXPECT_EQ(RunScript(p, script), LPROCESS_COMPLETE);
        EXPECT_EQ(script.answer, 42);
        ASSERT_EQ(p.statusLines.size(), 3u);
        EXPECT_EQ(p.statusLines[0].text, std::string(65535, 'a'));
        EXPECT_EQ(p.statusLines[0].level, 0);
        EXPECT_EQ(p.statusLines[1].text, std::string(65535, 'b'));
        EXPECT_EQ(p.statusLines[1].level, 1);
        EXPECT_EQ(p.statusLines[2].text, "level two");
        EXPECT_EQ(p.statusLines[2].level, 2);
        EXPECT_THAT(p.errors, testing::ElementsAre("an error of the worker"));
        EXPECT_THAT(p.progress, testing::ElementsAre(0.1, 1.0));
        EXPECT_THAT(p.indeterminate, testing::ElementsAre("on", "off"));
    }
    {
        RecordingInterface p;
        WorkerScript script{WorkerScript::kUnknownCodes, 0};
        EXPECT_EQ(RunScript(p, script), LPROCESS_FAILED);
        EXPECT_EQ(script.answer, 7);
        ASSERT_EQ(p.statusLines.size(), 1u);
        EXPECT_EQ(p.statusLines[0].text, "after the unknown codes");
    }
}

TEST(ProcessAsExeParent, WorkersThatEndBadlyFail)
{
    struct Case {
        WorkerScript::Behaviour behaviour;
        const char* traced;
    };
    const Case cases[] = {
        {WorkerScript::kCutText, "Couldn't read string for code: 0x81"},
        {WorkerScript::kCrash, "Process terminated unexpectedly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traced);
        TraceCapture trace;
        RecordingInterface p;
        WorkerScript script{c.behaviour, 0};
        EXPECT_EQ(RunScript(p, script), LPROCESS_FAILED);
        EXPECT_TRUE(trace.Contains(c.traced));
        EXPECT_FALSE(trace.Contains("Response not received before timeout"));
    }
    {
        TraceCapture trace;
        RecordingInterface p;
        WorkerScript script{WorkerScript::kSilent, 0};
        ScopedOverride<utimems_t> limit(gLProcessAsExeSilenceLimitMs, 1500);
        EXPECT_EQ(RunScript(p, script), LPROCESS_FAILED);
        EXPECT_TRUE(trace.Contains("Response not received before timeout. Terminating the process: "));
        EXPECT_TRUE(trace.Contains("Killing process: "));
    }
    struct Start {
        const char* program;
        const char* job;
        const char* traced;
    };
    const Start starts[] = {
        {"/nonexistent/kelvaro", "UnitTestProcessAsExe", "Couldn't open process:"},
        {KELVARO_PROGRAM, "NoSuchJob", "Process terminated unexpectedly"},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.traced);
        TraceCapture trace;
        RecordingInterface p;
        ScopedOverride<const char*> program(gszLProcessAsExeProgram, s.program);
        LUnitTestProcessAsExeData data{0};
        EXPECT_EQ(LProcessAsExe(p, data, s.job, true), LPROCESS_FAILED);
        EXPECT_TRUE(trace.Contains(s.traced));
    }
}

// A worker that stops writing in the middle of a message is waited for as long as for a message,
// and a stop request ends the wait: the job ends with 2 after the limit and 1 after the stop.
TEST(ProcessAsExeParent, AWorkerStalledInAMessageEndsTheJob)
{
    {
        TraceCapture trace;
        RecordingInterface p;
        WorkerScript script{WorkerScript::kStallsInMessage, 0};
        ScopedOverride<utimems_t> limit(gLProcessAsExeSilenceLimitMs, 1500);
        EXPECT_EQ(RunScript(p, script), LPROCESS_FAILED);
        EXPECT_TRUE(trace.Contains("Response not received before timeout. Terminating the process in the middle"));
        EXPECT_TRUE(trace.Contains("Killing process: "));
        EXPECT_TRUE(p.statusLines.empty());
    }
    {
        TraceCapture trace;
        RecordingInterface p;
        // Far more questions than the wait for the message's start takes, far fewer than the
        // ten-minute limit's slices.
        p.stopAfterQuestions = 200;
        WorkerScript script{WorkerScript::kStallsInMessage, 0};
        ScopedOverride<utimems_t> limit(gLProcessAsExeSilenceLimitMs, 600000);
        EXPECT_EQ(RunScript(p, script, false), LPROCESS_STOPPED);
        EXPECT_TRUE(trace.Contains("Sending termination code to the process"));
        EXPECT_FALSE(trace.Contains("Response not received before timeout"));
        EXPECT_TRUE(p.statusLines.empty());
    }
}

TEST(ProcessAsExeParent, StopReachesTheWorker)
{
    // The program's own job: the parent stops at the worker's first report and sends the stop byte.
    // Waitless, it leaves the worker to end by itself; otherwise it waits a little before it
    // would kill it (how long the worker takes to end is not the test's to judge).
    for (bool waitless : {true, false}) {
        SCOPED_TRACE(waitless);
        TraceCapture trace;
        RecordingInterface p;
        p.stopOnReport = true;
        ScopedOverride<const char*> program(gszLProcessAsExeProgram, KELVARO_PROGRAM);
        LUnitTestProcessAsExeData data{0};
        EXPECT_EQ(LProcessAsExe(p, data, "UnitTestProcessAsExe", waitless), LPROCESS_STOPPED);
        EXPECT_TRUE(trace.Contains("Sending termination code to the process"));
        if (waitless) {
            EXPECT_FALSE(trace.Contains("Killing process:"));
        }
    }
}

TEST(ProcessAsExeParent, StoppedWorkerAnswersStopped)
{
    // "kelvaro -exe UnitTestProcessAsExe" driven by hand: its block, its codes until the first
    // progress, the stop byte, then its answer and its end.
    LPipeInOut worker;
    const char* argv[] = {KELVARO_PROGRAM, "-exe", "UnitTestProcessAsExe", nullptr};
    ASSERT_TRUE(worker._Open(argv));
    const unsigned char block = 0;
    ASSERT_EQ(write(worker.outfp, &block, 1), 1);
    std::string bytes;
    char byte;
    // Reads whole codes: status texts (0x81, 0x82), heartbeats, progress.
    auto readCode = [&]() -> int {
        if (read(worker.infp, &byte, 1) != 1)
            return -1;
        unsigned char code = (unsigned char)byte;
        size_t length = code == 0x10 ? 8 : 0;
        if (code >= 0x80) {
            uint16_t n = 0;
            if (read(worker.infp, &n, 2) != 2)
                return -1;
            length = n;
        }
        std::string payload(length, 0);
        for (size_t got = 0; got < length;) {
            ssize_t n = read(worker.infp, payload.data() + got, length - got);
            if (n <= 0)
                return -1;
            got += (size_t)n;
        }
        if (code == 0x81 || code == 0x82)
            bytes += payload + "\n";
        return code;
    };
    int code;
    while ((code = readCode()) != 0x10)
        ASSERT_NE(code, -1);
    EXPECT_EQ(bytes, "LProcessAsExeUnitTest Major step...\nLProcessAsExeUnitTest Minor step...\n");
    const unsigned char stop = 0xFF;
    ASSERT_EQ(write(worker.outfp, &stop, 1), 1);
    std::vector<int> after;
    while ((code = readCode()) != -1)
        after.push_back(code);
    // Whatever it sent before it saw the stop, its last word is "stopped".
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), 0x02);
    int pid = worker.pid;
    close(worker.infp);
    close(worker.outfp);
    worker.infp = worker.outfp = -1;
    worker.pid = -1;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ProcessAsExeRegistry, NewestRegistrationTakesTheName)
{
    LProcessAsExeBase& registry = LProcessAsExeBase::GetInstance();
    LProcessAsExeRegisteredItemBase* original = registry.Find("UnitTestProcessAsExe");
    ASSERT_NE(original, nullptr);
    TraceCapture trace;
    LProcessAsExeRegisteredItemBase* again = LProcessAsExeInstall<LUnitTestProcessAsExeData>("UnitTestProcessAsExe");
    EXPECT_TRUE(trace.Contains("Process has already been installed:UnitTestProcessAsExe"));
    EXPECT_EQ(registry.Find("UnitTestProcessAsExe"), again);
    registry.Uninstall(again);
    EXPECT_EQ(registry.Find("UnitTestProcessAsExe"), original);
    EXPECT_EQ(registry.Find("NoSuchJob"), nullptr);
}

TEST(ProcessAsExeRegistry, WorkersStartFromTheRunningProgram)
{
    char path[LSTR];
    LRunExternalApplicationGetPathToRunExecutableInBackground(path);
    char self[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    EXPECT_STREQ(path, self);
}

TEST(ProcessAsExeSelfTests, PassWithTheProgramAsWorker)
{
    ScopedOverride<const char*> program(gszLProcessAsExeProgram, KELVARO_PROGRAM);
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestProcessAsExe"), testing::IsEmpty());
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestSignalObjectNamed"), testing::IsEmpty());
}
