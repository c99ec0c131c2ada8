#pragma once
// Other programs, and this test program again, run as child processes the test waits for.

#include <sys/types.h>

#include <sys/resource.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/scratchfiles.h"

struct ChildResult {
    // As waitpid gives it; -1 when the program could not be started.
    int status = -1;
    std::string stderrText;

    // The exit status; -1 when it did not end by exit (or never started).
    int ExitCode() const;
};

struct ProgramOptions {
    // Changes to this process's environment (an empty value removes a variable).
    std::map<std::string, std::string> env;
    // The child's working folder; this process's when empty.
    std::string folder;
    // The child's file-creation mask; this process's when negative.
    int umask = -1;
};

// Runs args[0] (a path, or a name looked up in PATH) with the arguments; its standard output goes
// nowhere and its standard error is kept. Waits for it to end.
ChildResult RunProgram(std::vector<std::string> args, const ProgramOptions& options = {});

// A program left running while the test talks to it; its standard error is kept in a file. The
// destructor kills and reaps a program still running.
class RunningProgram {
public:
    explicit RunningProgram(std::vector<std::string> args, const ProgramOptions& options = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return pid != -1; }
    std::string StderrText() const;
    // Waits until the standard error holds the text; false when the program ended without it
    // (or a generous bound passed, which only keeps a broken build from hanging).
    bool WaitForText(const std::string& text, int seconds = 60) const;
    bool Signal(int signal) const;
    // Waits for the program to end; one that has not ended after half the test's time bound fails
    // the test, with the end of its standard error, and is killed.
    ChildResult Wait();

private:
    pid_t pid = -1;
    std::string errPath;
};

// Runs one test of this test program in a new process of its own, so that what happens at the
// process's start and end (static objects, signals, exit codes) can be tested. The test named
// is usually a DISABLED_ one, which only runs this way. argsBefore go before the test filter (as a
// worker's "-exe" would); env changes the environment as ProgramOptions::env does.
ChildResult RunTestInChild(const std::string& testName, const std::map<std::string, std::string>& env = {},
                           const std::vector<std::string>& argsBefore = {});

// The same, left running while the test talks to it (a child that records until it is killed).
std::unique_ptr<RunningProgram> StartTestInChild(const std::string& testName,
                                                 const std::map<std::string, std::string>& env = {});

// True when this process runs as such a child.
bool IsTestChild();

