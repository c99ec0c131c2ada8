/*
 * Runs a registered job in a second process of the same program and passes its progress back over
 * pipes. LProcessAsExeImpl starts the child with -exe and a name, writes the job's data to its
 * input, then alternates between waiting for output and ReadCodes until a final code, a silence
 * limit, an early exit or a stop request. In the child, LProcessAsExeRun finds the item by name
 * and runs it with an LProcessAsExeInterface, which turns status, progress and results into coded
 * messages on standard output. Once the child has read its data, further input or the end of input
 * means stop.
 */
#include "kitbase/halvex/lprocessasexe.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/corefoundation/bundle.h"

extern bool gAppIsRunningAsProcess;

// These limit the worker's silence, not the length of the job: each message restarts the count.
// LProcessAsExeImpl takes the first (two minutes) when bWaitless is set and the second (two hours)
// otherwise.
utimems_t gLProcessAsExeSilenceLimitMs = 120000;
utimems_t gLProcessAsExeSilenceLimitLongMs = 7200000;
// When set, this path is started instead of the running program's own file.
const char* gszLProcessAsExeProgram = nullptr;

namespace {

// The worker's waits are cut into slices of this length, with a stop test between them.
constexpr utimems_t kSliceMs = 300;
// This must stay well below the silence limits, or a worker that is busy but has nothing to report
// would be killed.
constexpr int64_t kHeartbeatMs = 1000;
constexpr int64_t kProgressIntervalMs = 250;

// Monotonic time keeps a change of the system clock from triggering or delaying a timeout.
int64_t NowMs()
{
    return LClockMonotonicNs() / 1000000;
}

// A pipe may take only part of the data in one call, so the loop moves on by what was written.
// Interrupted calls are repeated; another error gives false, perhaps with part of the data already
// sent.
bool WriteAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n) {
        ssize_t written = write(fd, p, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        p += written;
        n -= (size_t)written;
    }
    return true;
}

// Reads exactly n bytes (blocking); the count read when the other end ended first.
size_t ReadAll(int fd, void* data, size_t n)
{
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, p + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    return done;
}

// Zero stands for an empty pipe, an ended one and a failed query alike. Callers pair it with
// HasExited to tell a quiet worker from one that is gone.
size_t BytesReady(int fd)
{
    int n = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return (size_t)n;
}

// How a read of one whole message part from the worker ended.
enum class PartRead { kWhole, kEnded, kStopped, kSilent };

// Reads exactly n bytes of a message whose start has arrived: a worker that stops writing in the
// middle of one is waited for no longer than for a message, and a stop request ends the wait.
PartRead ReadPart(LProcessInterface& p, int fd, void* data, size_t n, utimems_t silenceLimitMs)
{
    char* at = static_cast<char*>(data);
    size_t done = 0;
    // Silence is counted from the last bytes received, so a large block that keeps arriving does
    // not time out, however long it takes in total. A part of zero bytes is whole at once.
    int64_t lastByte = NowMs();
    while (done < n) {
        if (p.IsToStop())
            return PartRead::kStopped;
        struct pollfd record = {fd, POLLIN, 0};
        // The short poll bounds how late a stop request is noticed, to about 50 ms.
        int ready = poll(&record, 1, 50);
        if (ready < 0 && errno != EINTR)
            return PartRead::kEnded;
        if (ready <= 0) {
            if (NowMs() - lastByte > (int64_t)silenceLimitMs)
                return PartRead::kSilent;
            continue;
        }
        ssize_t got = read(fd, at + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        // poll also reports a closed pipe as ready; read then returns 0, which ends the part here.
        if (got <= 0)
            return PartRead::kEnded;
        done += (size_t)got;
        lastByte = NowMs();
    }
    return PartRead::kWhole;
}

// The job's interface is the parent's only way to wait; the worker's standard input is its only
// way to hear a stop.
bool InputReadable(int fd)
{
    struct pollfd record = {fd, POLLIN, 0};
    int result;
    do {
        result = poll(&record, 1, 0);
    } while (result < 0 && errno == EINTR);
    // A hang-up counts as readable as well, which is how the worker notices that the parent has
    // closed its end.
    return result > 0;
}

// The self test of the worker processes.
class LUnitTestProcessAsExe : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestProcessAsExe"; }
    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestProcessAsExe", 0);
        LUnitTestProcessAsExeData DataRunAsExe{0};
        LUTCHECK(p, LProcessAsExe(p, DataRunAsExe, "UnitTestProcessAsExe", true) != lprresult_t(2));
    }
};

LUnitTestProcessAsExe gLUnitTestProcessAsExe;

// The worker's process runs its entries through this hook of the foundation.
struct LProcessAsExeHookInstaller {
    // The static object's constructor sets the hook, so no start-up code has to call anything for
    // it.
    LProcessAsExeHookInstaller() { gpfnLProcessAsExeImpl = LProcessAsExeImpl; }
} gLProcessAsExeHookInstaller;

} // namespace

// ---- The registry

LProcessAsExeBase& LProcessAsExeBase::GetInstance()
{
    // Built on first use, so an item installed from a static constructor finds a ready registry
    // whatever the order of initialisation.
    static LProcessAsExeBase instance;
    return instance;
}

// A duplicate name is logged and the item is still added. The list owns the item from here on.
void LProcessAsExeBase::Install(LProcessAsExeRegisteredItemBase* item)
{
    if (Find(item->szName))
        LDebug::Log("Process has already been installed:", item->szName, true);
    items.AddTop(item);
}

// The item is deleted, not just unlinked, so it must come from new and the caller's pointer is
// dead afterwards. The loop ends there because the iterator stood on the removed item. An item not
// in the list is ignored.
void LProcessAsExeBase::Uninstall(LProcessAsExeRegisteredItemBase* item)
{
    for (LListIterator<LProcessAsExeRegisteredItemBase> i(items); i; i.Next())
        if (i.GetPtr() == item) {
            delete items.Detach(i);
            return;
        }
}

LProcessAsExeRegisteredItemBase* LProcessAsExeBase::Find(const char* name)
{
    for (LProcessAsExeRegisteredItemBase* item = items.pHead; item; item = items.NextOf(item))
        if (name && strcmp(item->szName, name) == 0)
            return item;
    return nullptr;
}

// ---- The program's path

void LRunExternalApplicationGetPathToRunExecutableInBackground(char* out)
{
    // The running program's own file (/proc/self/exe), never a link in a folder others could
    // change.
    out[0] = 0;
    if (gszLProcessAsExeProgram) {
        snprintf(out, LSTR, "%s", gszLProcessAsExeProgram);
        return;
    }
    std::string program;
    int error = 0;
    // A path that does not fit is refused, since a shortened one could name another file. out,
    // which needs room for LSTR characters, then stays empty, and LProcessAsExeImpl takes that as
    // a failure to start.
    if (!cf::BundleCopyExecutablePath(program, &error) || program.size() >= LSTR) {
        LDebug::Log("LRunExternalApplicationGetPathToRunExecutableInBackground the program's path is unknown", true);
        return;
    }
    snprintf(out, LSTR, "%s", program.c_str());
}

// ---- The parent

bool LProcessAsExeImplPipeInOut::HasExited()
{
    // A child can be reaped only once, so the answer is remembered for later calls.
    if (bExited)
        return true;
    if (pid <= 0)
        return true;
    // pid is reset after the exit; this copy keeps the number for the trace messages.
    iChildPid = pid;
    int status = 0;
    pid_t result;
    do {
        // WNOHANG gives 0 while the child still runs. Its number, or an error such as there being
        // no such child, counts as exited.
        result = waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0)
        return false;
    // Reaped here: closing the pipes must not reap (or kill) the number again.
    bExited = true;
    pid = -1;
    return true;
}

// True means that there is nothing left to wait for: a stop was requested, there is no process, or
// it exited with an empty pipe. False tells the caller to look again, either because output is
// still unread after the exit or because four waits of 50 ms, about 200 ms, went by.
bool LProcessAsExeImplPipeInOut::WaitForCompletion(LProcessInterface& p)
{
    if (pid <= 0 && !bExited)
        return true;
    for (int i = 0; i < 4; i++) {
        if (p.IsToStop()) {
            LTRACEF("Process stopped by user: %d", pid > 0 ? pid : iChildPid);
            return true;
        }
        if (HasExited()) {
            // Asked only once the exit is known: what the worker wrote before it ended is in the
            // pipe by then, so its last message is not missed.
            bool waiting = BytesReady(infp) > 0;
            LTRACEF("Process [%i] exited returning %s", iChildPid, waiting ? "false" : "true");
            return !waiting;
        }
        p.ProcessWait(50);
    }
    return false;
}

void LProcessAsExeImplPipeInOut::Terminate()
{
    // After reaping, the number could belong to another process, so it must not be signalled. The
    // kill itself does not reap the child.
    if (HasExited())
        return;
    LTRACEF("Killing process: %d", pid);
    kill(pid, SIGKILL);
}

namespace {

// ReadCodes' answer when a stop request came while a message was half read.
constexpr int kStoppedInMessage = -2;

// Reads and acts on the codes waiting; 0, 1 or 2 when the worker finished, -1 to go on,
// kStoppedInMessage when the job was stopped in the middle of a message.
int ReadCodes(LProcessInterface& p, LProcessAsExeImplPipeInOut& pipe, void* data, size_t size, utimems_t limit)
{
    // A message's first byte has come: the rest is read under the same silence limit and stop
    // checks as the wait for it.
    auto readPart = [&](void* part, size_t n, const char* failure) -> int {
        // -1 says that the part arrived whole, and callers hand any other value straight up. The
        // final results are 0 to 2, so the two negative answers cannot be mistaken for them.
        switch (ReadPart(p, pipe.infp, part, n, limit)) {
        case PartRead::kWhole:
            return -1;
        case PartRead::kStopped:
            return kStoppedInMessage;
        case PartRead::kSilent:
            LDebug::Log("Response not received before timeout. Terminating the process in the middle of a message",
                        true);
            pipe.Terminate();
            return LPROCESS_FAILED;
        case PartRead::kEnded:
            break;
        }
        LDebug::Log(failure, true);
        return LPROCESS_FAILED;
    };
    while (!p.IsToStop() && BytesReady(pipe.infp) > 0) {
        unsigned char code = 0;
        if (int ended = readPart(&code, 1, "Couldn't read control code"); ended != -1)
            return ended;
        std::string text;
        // Codes from 0x80 up carry a text: two length bytes in the machine's own byte order, then
        // the characters without a closing zero. Reading it before the switch also steps over the
        // text of an unknown code.
        if (code >= 0x80) {
            uint16_t length = 0;
            text.resize(LPROCESSASEXE_MAXTEXT);
            char line[64];
            snprintf(line, sizeof(line), "Couldn't read string for code: 0x%02X", code);
            if (int ended = readPart(&length, sizeof(length), line); ended != -1)
                return ended;
            if (int ended = readPart(text.data(), length, line); ended != -1)
                return ended;
            text.resize(length);
        }
        switch (code) {
        case LPROCESSASEXE_FAILED:
        case LPROCESSASEXE_COMPLETE:
            // No length is sent for the data, so both processes must use the same size. It goes
            // straight into the caller's block, for a failed job too, and a read that breaks off
            // can leave the block partly overwritten.
            if (size) {
                if (int ended = readPart(data, size, "Couldn't read returned data"); ended != -1)
                    return ended;
            }
            LDebug::Log(code == LPROCESSASEXE_COMPLETE ? "Finished with result LPROCESS_COMPLETE"
                                                       : "Finished with result LPROCESS_FAILED",
                        false);
            return code == LPROCESSASEXE_COMPLETE ? LPROCESS_COMPLETE : LPROCESS_FAILED;
        case LPROCESSASEXE_STOPPED:
            LDebug::Log("Finished with result LPROCESS_STOPPED", false);
            return LPROCESS_STOPPED;
        case LPROCESSASEXE_PROGRESS: {
            double progress = 0;
            if (int ended = readPart(&progress, sizeof(progress), "Couldn't read progress value"); ended != -1)
                return ended;
            p.SetProgress(progress);
            break;
        }
        case LPROCESSASEXE_INDETERMINATE_ON:
            p.SetProgressIndeterminateOn();
            break;
        case LPROCESSASEXE_INDETERMINATE_OFF:
            p.SetProgressIndeterminateOff();
            break;
        case LPROCESSASEXE_ERROR:
            p.SetError(text.c_str());
            break;
        case LPROCESSASEXE_STATUS0:
        case LPROCESSASEXE_STATUS1:
        case LPROCESSASEXE_STATUS2:
            // The three status codes must stay consecutive, because the difference is the level, 0
            // to 2.
            p.SetStatus(text.c_str(), code - LPROCESSASEXE_STATUS0);
            break;
        // A new code below 0x80 that carries data needs a case of its own; here its bytes would be
        // taken for the next codes.
        default:
            // The heartbeat, and codes this program does not know.
            break;
        }
    }
    return -1;
}

} // namespace

LProcessResult LProcessAsExeImpl(LProcessInterface& p, void* data, size_t size, const char* name, bool bWaitless)
{
    char program[LSTR];
    LRunExternalApplicationGetPathToRunExecutableInBackground(program);
    // This line serves the log and the length test; the child gets its arguments from argv.
    const std::string line = std::string("\"") + program + "\" -exe " + (name ? name : "");
    const char* commandLine = line.c_str();
    LProcessAsExeImplPipeInOut pipe;
    const char* argv[] = {program, "-exe", name, nullptr};
    // The order of the tests matters: a null name would end argv early, so it is refused before
    // _Open runs.
    if (!program[0] || !name || line.size() >= LSTR || !pipe._Open(argv)) {
        LDebug::Log("Couldn't open process:", commandLine, true);
        return LPROCESS_FAILED;
    }
    // A failed write does not end the job here. If the worker has gone, the loop below finds that
    // out, and reads whatever it still managed to send.
    if (size && !WriteAll(pipe.outfp, data, size))
        LTRACEF("LProcessAsExeImpl the worker did not take its data: %s", commandLine);
    const utimems_t limit = bWaitless ? gLProcessAsExeSilenceLimitMs : gLProcessAsExeSilenceLimitLongMs;
    for (;;) {
        if (p.IsToStop())
            break;
        // Taken anew in each round, so that any message, even a heartbeat, restarts the silence
        // count.
        const int64_t since = NowMs();
        bool stopped = false;
        for (;;) {
            if (p.IsToStop()) {
                stopped = true;
                break;
            }
            if (BytesReady(pipe.infp) > 0 || pipe.WaitForCompletion(p))
                break;
            if (NowMs() - since > (int64_t)limit) {
                LDebug::Log("Response not received before timeout. Terminating the process: ", commandLine, true);
                pipe.Terminate();
                pipe._Close();
                return LPROCESS_FAILED;
            }
        }
        if (stopped || p.IsToStop())
            break;
        // The worker ended without a final code, for example in a crash. Unread bytes go to
        // ReadCodes first, as they may still hold the result.
        if (pipe.HasExited() && BytesReady(pipe.infp) == 0) {
            LDebug::Log("Process terminated unexpectedly", true);
            pipe._Close();
            return LPROCESS_FAILED;
        }
        int finished = ReadCodes(p, pipe, data, size, limit);
        if (finished == kStoppedInMessage)
            break;
        if (finished >= 0) {
            pipe._Close();
            return finished;
        }
    }
    // Only stop requests lead here; the other outcomes have returned from inside the loop.
    LDebug::Log("Stopped", false);
    if (!pipe.HasExited()) {
        LDebug::Log("Sending termination code to the process", false);
        const unsigned char stop = LPROCESSASEXE_STOP;
        WriteAll(pipe.outfp, &stop, 1);
        if (!bWaitless) {
            // Checks 0 to 4 each ask for a wait of 200 ms, so the worker gets at most about a
            // second to end by itself; check 5 kills it. With bWaitless the pipes are closed right
            // after the stop byte.
            for (int check = 0; check < 6 && !pipe.HasExited(); check++) {
                if (check == 5) {
                    pipe.Terminate();
                    break;
                }
                p.ProcessWait(200);
            }
        }
    }
    pipe._Close();
    return LPROCESS_STOPPED;
}

// ---- The worker

LProcessResult LProcessAsExeRun(const char* name)
{
    gAppIsRunningAsProcess = true;
    char threadName[LSTR];
    int32_t id = LGetCurrentThreadId();
    // The name is the job's first four characters and the last three digits of the thread's id,
    // lowest first: "UnitTestProcessAsExe" with id 12345 gives "Unit543".
    snprintf(threadName, sizeof(threadName), "%.4s%d%d%d", name ? name : "", id % 10, (id / 10) % 10,
             (id / 100) % 10);
    LDebugThreadDataSetName(threadName);
    // A crash ends the worker at once; the parent reports it.
    const int crashes[] = {SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS};
    for (int signal : crashes) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        if (sigaction(signal, &action, nullptr) != 0)
            LTRACEUNIXERRORMSG("sigaction: ");
    }
    LProcessAsExeRegisteredItemBase* item = LProcessAsExeBase::GetInstance().Find(name);
    if (!item) {
        LDebug::Log("Exe not found:", name ? name : "", true);
        return LPROCESS_FAILED;
    }
    // Standard output is the message pipe, so a job must not print to it: the parent would read
    // the text as codes.
    setvbuf(stdout, nullptr, _IONBF, 0);
    LProcessAsExeInterface p(STDIN_FILENO, STDOUT_FILENO);
    return item->RunProcess(p);
}

// ---- The worker's interface

void LProcessAsExeInterface::Send(const void* bytes, size_t size)
{
    // The job is not told of the failure. When the parent goes away, the worker's input ends too,
    // and the next IsToStop reports that.
    if (!WriteAll(outputFd, bytes, size))
        LTRACEF("LProcessAsExeInterface the parent took no output: %s", strerror(errno));
}

void LProcessAsExeInterface::SendCode(unsigned char code)
{
    Send(&code, 1);
}

// The message is the code, two length bytes and the text, so "abc" takes 6 bytes. A null text is
// sent as an empty one, and a longer text than LPROCESSASEXE_MAXTEXT is cut. Everything goes out
// in one Send.
void LProcessAsExeInterface::SendText(unsigned char code, const char* text)
{
    size_t length = std::min(strlen(text ? text : ""), LPROCESSASEXE_MAXTEXT);
    std::vector<unsigned char> message(3 + length);
    message[0] = code;
    uint16_t length16 = (uint16_t)length;
    memcpy(&message[1], &length16, sizeof(length16));
    if (length)
        memcpy(&message[3], text, length);
    Send(message.data(), message.size());
}

// Besides answering, this sends the heartbeat, so a job must call it, directly or through the
// waits, more often than the silence limit. The stop byte is not consumed, so the answer stays
// true on later calls.
bool LProcessAsExeInterface::IsToStop()
{
    const int64_t now = NowMs();
    if (lastHeartbeatMs == 0 || now - lastHeartbeatMs >= kHeartbeatMs) {
        SendCode(LPROCESSASEXE_HEARTBEAT);
        lastHeartbeatMs = now;
    }
    // The stop byte, or the parent going away.
    return InputReadable(inputFd);
}

// A wait of 700 ms runs as slices of 300, 300 and 100, with poll on no descriptors as the sleep.
// With LINFINITE, left is not reduced and only a stop ends the wait.
lprresult_t LProcessAsExeInterface::ProcessWait(utimems_t ms)
{
    utimems_t left = ms;
    while (!IsToStop()) {
        utimems_t slice = std::min(left, kSliceMs);
        poll(nullptr, 0, (int)slice);
        if (ms != LINFINITE)
            left -= slice;
        if (left == 0)
            return LPROCESS_COMPLETE;
    }
    return LPROCESS_STOPPED;
}

lprresult_t LProcessAsExeInterface::ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms)
{
    LSignalObjectGroup group;
    group.Add(signal);
    return ProcessWaitSignalObjectGroup(group, ms);
}

// Here LPROCESS_COMPLETE means that an object was signalled and LPROCESS_FAILED that the time ran
// out, whereas ProcessWait returns LPROCESS_COMPLETE when its time is over.
lprresult_t LProcessAsExeInterface::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms)
{
    if (group.GetCount() == 0)
        LDebug::Log("No objects in group", false);
    utimems_t left = ms;
    while (!IsToStop()) {
        utimems_t slice = std::min(left, kSliceMs);
        if (group.GetCount() != 0 && group.Select(slice))
            return LPROCESS_COMPLETE;
        if (ms != LINFINITE)
            left -= slice;
        if (left == 0)
            return LPROCESS_FAILED;
    }
    return LPROCESS_STOPPED;
}

void LProcessAsExeInterface::SetError(const char* text)
{
    SendText(LPROCESSASEXE_ERROR, text);
}

void LProcessAsExeInterface::SetStatus(const char* text, int level)
{
    if (level >= 0 && level <= 2)
        SendText((unsigned char)(LPROCESSASEXE_STATUS0 + level), text);
}

void LProcessAsExeInterface::SetProgress(double fraction)
{
    const int64_t now = NowMs();
    // Reports that come too early are dropped, not kept for later: after one sent at 1000 ms, a
    // call with 0.3 at 1100 ms does nothing, and the next goes out from 1250 ms. Values from 1.0
    // up are exempt, so the end of the job is shown.
    if (fraction < 1.0 && now < nextProgressMs)
        return;
    unsigned char message[1 + sizeof(double)];
    message[0] = LPROCESSASEXE_PROGRESS;
    memcpy(&message[1], &fraction, sizeof(fraction));
    Send(message, sizeof(message));
    // From when the parent had it: a send that waited for room must not let the next one through.
    nextProgressMs = NowMs() + kProgressIntervalMs;
}

void LProcessAsExeInterface::SetProgressIndeterminateOn()
{
    SendCode(LPROCESSASEXE_INDETERMINATE_ON);
}

void LProcessAsExeInterface::SetProgressIndeterminateOff()
{
    SendCode(LPROCESSASEXE_INDETERMINATE_OFF);
}

// Blocks until all of size has come or the input ends. It must run before the first IsToStop,
// which would take the unread data for a stop byte.
bool LProcessAsExeInterface::ReadData(void* data, size_t size)
{
    size_t read = ReadAll(inputFd, data, size);
    if (read != size) {
        LTRACEF("uDataRead [%zu] != uDataBytes [%zu]", read, size);
        return false;
    }
    return true;
}

// The layout must match what ReadCodes expects: a stop is a lone code, while both other outcomes
// are followed by the data. A result other than stopped or complete is sent as failed.
void LProcessAsExeInterface::SetResultCode(LProcessResult result, void* data, size_t size)
{
    if (result == LPROCESS_STOPPED) {
        SendCode(LPROCESSASEXE_STOPPED);
        return;
    }
    std::vector<unsigned char> message(1 + size);
    message[0] = result == LPROCESS_COMPLETE ? LPROCESSASEXE_COMPLETE : LPROCESSASEXE_FAILED;
    if (size)
        memcpy(&message[1], data, size);
    Send(message.data(), message.size());
}

// ---- The self test's job

lprresult_t Process(LProcessInterface& p, LUnitTestProcessAsExeData&)
{
    p.SetStatus("LProcessAsExeUnitTest Major step...", 0);
    p.SetStatus("LProcessAsExeUnitTest Minor step...", 1);
    double progress = 0;
    p.SetProgress(progress);
    // The run takes about ten seconds. With a step each 100 ms and the 250 ms limit in
    // SetProgress, roughly one report in three reaches the parent.
    for (int step = 0; step < 100; step++) {
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        progress += 0.01;
        p.SetProgress(progress);
        if (p.ProcessWait(100) == LPROCESS_STOPPED)
            return LPROCESS_STOPPED;
    }
    return LPROCESS_COMPLETE;
}
