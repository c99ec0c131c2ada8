#pragma once
// Child programs: a blocking run that reports success, a run whose standard output is
// collected, a child connected by two pipes, and a run on a runner thread that a job can wait
// for with a time-out.
//
// Every call comes in two forms. The command-line form hands one text to "/bin/sh -c" and is
// only for fixed commands. The argument-vector form (argv[0] is the program, searched in PATH
// when it holds no '/'; the vector ends with a null) starts the program directly, so paths and
// outside text reach it as single arguments, never as shell syntax.
//
// Children are always reaped: by the call that waits for them or, for a child still running
// when its pipe closes, by a short-lived reaper thread. A child's standard error goes to
// /dev/null where the program's own is not passed on.

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"

// Runs the command and waits for it; true when it ended normally with exit status 0.
bool RunCommandLineProcess(const char* command);
bool RunCommandLineProcess(const char* const argv[]);

// Starts the child with its standard output on a pipe and its standard input from a pipe.
// A negative inFd receives the read end of the output pipe and a negative outFd the write end
// of the input pipe (both close-on-exec); ends not taken are closed. pid is -1 on failure.
bool OpenPipe(int& pid, int& inFd, int& outFd, const char* command);
bool OpenPipe(int& pid, int& inFd, int& outFd, const char* const argv[]);

// A child connected by two pipes. Destroying it closes both ends and reaps the child.
class LPipeInOut {
public:
    LPipeInOut() = default;
    ~LPipeInOut();
    LPipeInOut(const LPipeInOut&) = delete;
    LPipeInOut& operator=(const LPipeInOut&) = delete;

    // The two sizes are not used.
    bool _Open(const char* command, size_t, size_t);
    bool _Open(const char* const argv[]);

    // Reads once, blocking, up to n bytes. End of data or a failure closes the pipe and
    // returns 0.
    size_t Read(void* buffer, size_t n);
    // Writes once; a partial write is not continued.
    void Write(const void* data, size_t n);
    // Bytes waiting in the output pipe.
    size_t GetBytesReady() const;
    // Closes both ends and reaps the child.
    void _Close();

    // Set before _Open(argv): the child starts a process group of its own (its number is the
    // child's pid), so that the caller can end the child and everything it started at once.
    bool bOwnProcessGroup = false;
    // Read end of the child's standard output.
    int infp = -1;
    // Write end of the child's standard input.
    int outfp = -1;
    int pid = -1;
};

// Runs the command and collects its standard output, whole and in order, into output.
void LRunCommandAndGetOutputAsString(LStringLongTemplate<char>& output, const char* command);
void LRunCommandAndGetOutputAsString(LStringLongTemplate<char>& output, const char* const argv[]);

// Runs the command on a runner thread and waits for it up to timeOutMs (0: returns once it is
// started, LPROCESS_COMPLETE, and lets it run; LPROCESS_FAILED when it could not be started).
// LPROCESS_COMPLETE gives the exit code (-1 when a signal ended it); a stop or a time-out returns
// at once with exit code -1 and leaves the command running; the runner thread reaps it later.
lprresult_t ProcessRunCommandLineProcessWithExitCode(LProcessInterface& p, const char* command,
                                                     utimems_t timeOutMs, int& exitCode);
lprresult_t ProcessRunCommandLineProcessWithExitCode(LProcessInterface& p, const char* const argv[],
                                                     utimems_t timeOutMs, int& exitCode);
