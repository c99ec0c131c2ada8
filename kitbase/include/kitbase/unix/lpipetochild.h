#pragma once
// A child program that reads what we write on its standard input, started from an argument
// vector (argv[0] searched in PATH when it holds no '/'; never through a shell). What it writes
// on its standard output and standard error is collected while we write, so a child that talks
// while it reads never blocks us, and we never block it. Nothing is left behind: a child still
// running when the object goes is ended (SIGKILL) and reaped.
//
// Writing to a child that stopped reading is an error (EPIPE), never SIGPIPE: the program ignores
// that signal from its start.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

class LPipeToChild {
public:
    LPipeToChild() = default;
    ~LPipeToChild();
    LPipeToChild(const LPipeToChild&) = delete;
    LPipeToChild& operator=(const LPipeToChild&) = delete;

    // Starts the child; false with the system's error number in error when it could not be
    // started (a program not found is ENOENT).
    bool Start(const char* const argv[], int& error);
    // Writes all n bytes; false when the child no longer takes its input (it ended or closed it).
    bool Write(const void* data, size_t n);
    // Asked every 200 ms while a write waits for a child that does not read, or Finish for one
    // that has not ended: true ends the wait, and the write fails with Stopped() set (the input
    // stays open).
    std::function<bool()> stopRequested;
    bool Stopped() const { return stopped; }
    // Ends the input, collects the rest of both outputs and waits for the child. Its exit status
    // (0 to 255), or -1 when a signal ended it or it was never started. While the child works on,
    // a stop request (below) ends it (Stopped() set, -1).
    int Finish();
    // Ends the child at once (SIGKILL) without ending its input first: whatever it was given so
    // far is not taken as a whole. Reaps it.
    void Kill();

    bool IsRunning() const { return pid > 0; }
    // The child's input is still open: no write has failed and Finish has not ended it.
    bool InputOpen() const { return input >= 0; }
    const std::string& Output() const { return output; }
    const std::string& ErrorOutput() const { return errorOutput; }

private:
    // Reads what either output has ready, waiting up to waitMs (-1: for ever) until one of them
    // has something or closes (or the input can be written again, when waitForInput is set).
    void Drain(int waitMs, bool waitForInput);
    void CloseAll();

    pid_t pid = -1;
    int input = -1;
    int outputFd = -1;
    int errorFd = -1;
    std::string output;
    std::string errorOutput;
    bool stopped = false;
};
