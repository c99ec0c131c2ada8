#include "kitbase/unix/lpipeinout.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/gen/lstringlist.h"

extern char** environ;

namespace {

// The command-line form: the shell reads the one text.
struct ShellArgv {
    explicit ShellArgv(const char* command) : argv{"/bin/sh", "-c", command, nullptr} {}
    const char* argv[4];
};

// The arguments joined with blanks, for trace lines only.
void ArgvText(LStringLongTemplate<char>& text, const char* const argv[])
{
    text.Clear();
    for (size_t i = 0; argv && argv[i]; i++) {
        if (i)
            text.Append(" ");
        text.Append(argv[i]);
    }
}

bool ArgvValid(const char* const argv[])
{
    if (argv && argv[0] && argv[0][0])
        return true;
    LDebug::Log("Child program: empty argument vector", true);
    return false;
}

// How long a program still open for writing somewhere is waited for (see SpawnChild).
constexpr int kBusyProgramAttempts = 50;
constexpr long kBusyProgramPauseNs = 10 * 1000 * 1000;

// Starts argv[0] (searched in PATH when it has no '/') without a shell. Standard input and output
// come from the given descriptors (-1: the program's own); standard error goes to /dev/null when
// asked, so the child never finds descriptor 2 closed and reused by a file it opens. The
// fork-and-exec runs inside the C library, so nothing of ours runs in the child. Returns 0 or
// the error number (a program that cannot be executed is reported here, not as an exit status).
int SpawnChild(pid_t& pid, const char* const argv[], int stdinFd, int stdoutFd, bool errorToNull,
               bool ownProcessGroup = false)
{
    pid = -1;
    posix_spawn_file_actions_t actions;
    int result = posix_spawn_file_actions_init(&actions);
    if (result != 0)
        return result;
    if (stdinFd >= 0)
        result = posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (result == 0 && stdoutFd >= 0)
        result = posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    if (result == 0 && errorToNull)
        result = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A child in a process group of its own can be ended together with everything it starts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownProcessGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    // A program written a moment ago (installed, unpacked, made by a script) cannot be executed
    // while any process still holds it open for writing, and a child another thread started while
    // the file was being written holds a copy of that descriptor. That lasts moments, so the start
    // is tried again for about half a second before the error stands.
    if (result == 0) {
        for (int attempt = 1;; attempt++) {
            result = posix_spawnp(&pid, argv[0], &actions, &attributes, const_cast<char* const*>(argv), environ);
            if (result != ETXTBSY || attempt == kBusyProgramAttempts)
                break;
            const struct timespec pause = {0, kBusyProgramPauseNs};
            nanosleep(&pause, nullptr);
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        pid = -1;
    return result;
}

pid_t WaitPid(pid_t pid, int* status, int options)
{
    pid_t result;
    do {
        result = waitpid(pid, status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

void* ReaperThread(void* data)
{
    WaitPid((pid_t)(intptr_t)data, nullptr, 0);
    return nullptr;
}

// Reaps a child whose pipes are closed: at once when it has ended, otherwise on a detached
// thread that waits for it, so that no zombie stays behind and nobody blocks.
void ReapChild(pid_t pid)
{
    if (pid <= 0 || WaitPid(pid, nullptr, WNOHANG) != 0)
        return;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    int result = pthread_create(&thread, &attributes, ReaperThread, (void*)(intptr_t)pid);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        errno = result;
        LTRACEUNIXERRORMSG("ReapChild: pthread_create failed");
    }
}

bool RunAndWait(const char* const argv[], const char* errorContext)
{
    pid_t pid;
    int result = SpawnChild(pid, argv, -1, -1, false);
    if (result != 0) {
        errno = result;
        LTRACEUNIXERRORMSG(errorContext);
        return false;
    }
    int status = 0;
    if (WaitPid(pid, &status, 0) < 0) {
        LTRACEUNIXERRORMSG(errorContext);
        return false;
    }
    // Exit status 0, the core-dump bit aside.
    return (status & ~WCOREFLAG) == 0;
}

bool OpenPipeArgv(int& pid, int& inFd, int& outFd, const char* const argv[], bool ownProcessGroup = false)
{
    pid = -1;
    int output[2] = {-1, -1};
    int input[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) {
        LTRACEUNIXERRORMSG("LPipeInOut::Open pipe FAILED: ");
        for (int fd : {output[0], output[1]})
            if (fd >= 0)
                close(fd);
        return false;
    }
    pid_t child;
    int result = SpawnChild(child, argv, input[0], output[1], true, ownProcessGroup);
    close(input[0]);
    close(output[1]);
    if (result != 0) {
        close(input[1]);
        close(output[0]);
        errno = result;
        LTRACEUNIXERRORMSG("LPipeInOut::Open execl returned.. Pipe Failed: ");
        return false;
    }
    // Both ends were made close-on-exec, so later children never inherit them.
    if (inFd < 0)
        inFd = output[0];
    else
        close(output[0]);
    if (outFd < 0)
        outFd = input[1];
    else
        close(input[1]);
    pid = child;
    LTRACEF("ChildPID=[%i], InFD=[%i], OutFD=[%i]", pid, inFd, outFd);
    return true;
}

void SleepMs(long ms)
{
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool HasDataNow(int fd)
{
    struct pollfd record = {fd, POLLIN, 0};
    return LSignalObjectPoll(&record, 1, 0) > 0;
}

void CollectOutput(LStringLongTemplate<char>& output, LPipeInOut& pipe)
{
    SleepMs(100);
    char buffer[LSTR];
    for (;;) {
        size_t n;
        if (pipe.infp >= 0 && HasDataNow(pipe.infp)) {
            n = pipe.Read(buffer, LSTR - 1);
        } else {
            if (pipe.pid < 1)
                break;
            if (WaitPid(pipe.pid, nullptr, WNOHANG) != 0) {
                // The child has ended (and is reaped), but what it wrote last may still be in
                // the pipe: take what is there before ending.
                pipe.pid = -1;
                continue;
            }
            n = pipe.Read(buffer, LSTR - 1);
        }
        if (n) {
            buffer[n] = 0;
            output.Append(buffer);
        }
    }
}

struct ProcessRunData {
    LStringLongTemplate<char> slCommandLine;
    LStringList arguments;
    LSignalObject soDone;
    LSignalObject soRelease;
    // Set once the start was tried; started tells how it went (written before the set, never after).
    LSignalObject soStarted;
    bool started = false;
    lprresult_t result = LPROCESS_STOPPED;
    int exitCode = -1;
};

// How a child ended, for the trace.
void TraceEnd(pid_t pid, int status)
{
    if (WIFEXITED(status))
        LTRACEF("ProcessRunThreadCallback child %d exited with %d", (int)pid, WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        LTRACEF("ProcessRunThreadCallback child %d ended by signal %d", (int)pid, WTERMSIG(status));
}

void* ProcessRunThreadCallback(void* data)
{
    ProcessRunData* prd = (ProcessRunData*)data;
    LASSERTFUNC(prd != nullptr);
    if (!prd)
        return nullptr;
    LTRACEF("ProcessRunThreadCallback prd->slCommandLine=\"%s\"", prd->slCommandLine.c_str());
    prd->result = LPROCESS_COMPLETE;
    prd->exitCode = -1;

    // Standard input is a pipe closed at once; output goes where the program's goes.
    int input[2];
    pid_t pid = -1;
    int result = pipe2(input, O_CLOEXEC) != 0 ? errno : 0;
    if (result == 0) {
        result = SpawnChild(pid, prd->arguments.list, input[0], -1, false);
        close(input[0]);
        close(input[1]);
    }
    if (result != 0) {
        errno = result;
        LTRACEUNIXERRORMSG("ProcessRunThreadCallback, popen failed: ");
        prd->result = LPROCESS_FAILED;
        prd->soStarted.Signal();
    } else {
        LTRACEF("ProcessRunThreadCallback started child %d", (int)pid);
        prd->started = true;
        prd->soStarted.Signal();
        int status = 0;
        if (WaitPid(pid, &status, 0) < 0) {
            if (errno != ECHILD) {
                LTRACEUNIXERRORMSG("ProcessRunThreadCallback, pclose failed: ");
                prd->result = LPROCESS_FAILED;
            }
        } else {
            TraceEnd(pid, status);
            if (WIFEXITED(status))
                prd->exitCode = WEXITSTATUS(status);
        }
    }

    prd->soDone.Signal();
    prd->soRelease.WaitSignal(LINFINITE);
    delete prd;
    LTRACEF("~ProcessRunThreadCallback");
    return nullptr;
}

lprresult_t RunOnThread(LProcessInterface& p, ProcessRunData* prd, utimems_t timeOutMs, int& exitCode)
{
    LTRACEF("ProcessRunCommandLineProcessWithExitCode szCommandLine=\"%s\", TimeOutMS=%u", prd->slCommandLine.c_str(),
            timeOutMs);
    exitCode = -1;
    prd->soDone.Reset();
    prd->soRelease.Reset();
    prd->soStarted.Reset();

    pthread_t thread;
    int created = pthread_create(&thread, nullptr, ProcessRunThreadCallback, prd);
    if (created != 0) {
        errno = created;
        LTRACEUNIXERRORMSG("ProcessRunCommandLineProcessWithExitCode: pthread_create failed");
        delete prd;
        return LPROCESS_FAILED;
    }

    lprresult_t result = LPROCESS_COMPLETE;
    if (timeOutMs == 0) {
        // Not waited for, but a program that could not be started is no success. The start itself
        // takes moments (half a second at most for a program still open for writing).
        if (prd->soStarted.IsMade()) {
            prd->soStarted.WaitSignal(LINFINITE);
            if (!prd->started)
                result = LPROCESS_FAILED;
        }
    } else {
        result = p.ProcessWaitSignal(prd->soDone, timeOutMs);
        if (result == LPROCESS_COMPLETE) {
            result = prd->result;
            exitCode = prd->exitCode;
        } else if (result == LPROCESS_STOPPED) {
            LTRACEF("ProcessRunCommandLineProcessWithExitCode STOPPED");
        } else {
            result = LPROCESS_FAILED;
            LDEBUGF("ProcessRunCommandLineProcessWithExitCode TIMED OUT");
        }
    }

    // From here on the runner thread owns the data and deletes it. A runner whose program has ended
    // has only that left to do and is waited for, so none outlives its caller; one still waiting
    // for its program goes on alone.
    const bool finished = prd->soDone.IsSignaled();
    prd->soRelease.Signal();
    int ended = finished ? pthread_join(thread, nullptr) : pthread_detach(thread);
    if (ended != 0) {
        errno = ended;
        LTRACEUNIXERRORMSG("ProcessRunCommandLineProcessWithExitCode: pthread_join/pthread_detach failed");
    }
    LTRACEF("ProcessRunCommandLineProcessWithExitCode returning %s, executable returned %d", LProcessResultName(result),
            exitCode);
    return result;
}

} // namespace

bool RunCommandLineProcess(const char* command)
{
    LDEBUGVALIDPTRREAD(command);
    if (!command)
        return false;
    LTRACE("RunCommandLineProcess: ", command);
    return RunAndWait(ShellArgv(command).argv, "system(): ");
}

bool RunCommandLineProcess(const char* const argv[])
{
    if (!ArgvValid(argv))
        return false;
    LStringLongTemplate<char> text;
    ArgvText(text, argv);
    LTRACE("RunCommandLineProcess: ", text.c_str());
    return RunAndWait(argv, "posix_spawn(): ");
}

bool OpenPipe(int& pid, int& inFd, int& outFd, const char* command)
{
    LTRACEPF("%s", command ? command : "");
    pid = -1;
    if (!command)
        return false;
    return OpenPipeArgv(pid, inFd, outFd, ShellArgv(command).argv);
}

namespace {

bool OpenPipeTraced(int& pid, int& inFd, int& outFd, const char* const argv[], bool ownProcessGroup)
{
    pid = -1;
    if (!ArgvValid(argv))
        return false;
    LStringLongTemplate<char> text;
    ArgvText(text, argv);
    LTRACEF("OpenPipe %s%s", text.c_str(), ownProcessGroup ? " (own process group)" : "");
    return OpenPipeArgv(pid, inFd, outFd, argv, ownProcessGroup);
}

} // namespace

bool OpenPipe(int& pid, int& inFd, int& outFd, const char* const argv[])
{
    return OpenPipeTraced(pid, inFd, outFd, argv, false);
}

bool LPipeInOut::_Open(const char* command, size_t, size_t)
{
    LTRACEPF("%s", "");
    return OpenPipe(pid, infp, outfp, command);
}

bool LPipeInOut::_Open(const char* const argv[])
{
    LTRACEPF("%s", "");
    return OpenPipeTraced(pid, infp, outfp, argv, bOwnProcessGroup);
}

LPipeInOut::~LPipeInOut()
{
    LTRACEF("LPipeInOut::~LPipeInOut infp=[%i], outfp=[%i]", infp, outfp);
    if (infp >= 0 || outfp >= 0)
        _Close();
    ReapChild(pid);
}

void LPipeInOut::_Close()
{
    int closedWrite = close(outfp);
    int closedRead = close(infp);
    LTRACEF("LPipeInOut::_Close closed write end %d (%i) closed read end %d (%i)", closedWrite, outfp, closedRead, infp);
    outfp = -1;
    infp = -1;
    // The child has lost its input now; reap it when it ends.
    ReapChild(pid);
    pid = -1;
}

size_t LPipeInOut::Read(void* buffer, size_t n)
{
    if (n == 0)
        return 0;
    if (infp < 0) {
        LDebug::Log("LPipeInOut::Read: infp invalid", true);
        return 0;
    }
    ssize_t got;
    do {
        got = read(infp, buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got > 0)
        return (size_t)got;
    if (got == 0)
        LTRACEF("LPipeInOut::Read Child has closed, closing the pipe");
    else
        LDEBUGF("LPipeInOut::Read FAILED: %d, closing the pipe", errno);
    _Close();
    return 0;
}

void LPipeInOut::Write(const void* data, size_t n)
{
    if (n == 0)
        return;
    if (outfp < 0) {
        LDebug::Log("LPipeInOut::Write: outfp invalid", true);
        return;
    }
    ssize_t written;
    do {
        written = write(outfp, data, n);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        int error = errno;
        LTRACEUNIXERRORMSG("LPipeInOut::Write write FAILED: ");
        LTRACEF("LPipeInOut::Write write FAILED error is: %i", error);
    }
}

size_t LPipeInOut::GetBytesReady() const
{
    if (infp < 0) {
        LDebug::Log("LPipeInOut::GetBytesReady: infp invalid", true);
        return 0;
    }
    int nBytesReady = 0;
    if (ioctl(infp, FIONREAD, &nBytesReady) != 0) {
        LDebug::Log("LPipeInOut::GetBytesReady ioctl error", true);
        return 0;
    }
    LASSERTFUNC(int(nBytesReady) >= 0);
    return nBytesReady > 0 ? (size_t)nBytesReady : 0;
}

void LRunCommandAndGetOutputAsString(LStringLongTemplate<char>& output, const char* command)
{
    output.Clear();
    LPipeInOut pipe;
    pipe._Open(command, 0, 0);
    CollectOutput(output, pipe);
}

void LRunCommandAndGetOutputAsString(LStringLongTemplate<char>& output, const char* const argv[])
{
    output.Clear();
    LPipeInOut pipe;
    pipe._Open(argv);
    CollectOutput(output, pipe);
}

lprresult_t ProcessRunCommandLineProcessWithExitCode(LProcessInterface& p, const char* command, utimems_t timeOutMs,
                                                     int& exitCode)
{
    exitCode = -1;
    LDEBUGVALIDPTRREAD(command);
    if (!command)
        return LPROCESS_FAILED;
    ProcessRunData* prd = new ProcessRunData;
    prd->slCommandLine = command;
    ShellArgv shell(command);
    for (size_t i = 0; shell.argv[i]; i++)
        prd->arguments.Add(shell.argv[i]);
    return RunOnThread(p, prd, timeOutMs, exitCode);
}

lprresult_t ProcessRunCommandLineProcessWithExitCode(LProcessInterface& p, const char* const argv[],
                                                     utimems_t timeOutMs, int& exitCode)
{
    exitCode = -1;
    if (!ArgvValid(argv))
        return LPROCESS_FAILED;
    ProcessRunData* prd = new ProcessRunData;
    ArgvText(prd->slCommandLine, argv);
    for (size_t i = 0; argv[i]; i++)
        prd->arguments.Add(argv[i]);
    return RunOnThread(p, prd, timeOutMs, exitCode);
}
