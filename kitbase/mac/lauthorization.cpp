/*
 * Runs a tool with raised rights and turns its end into a process result and an exit status. The
 * overload for a whole command line splits it into program and arguments and passes them to the
 * overload that does the work. That one starts the tool and either leaves it running or copies its
 * output to standard output until the pipe closes, then waits for it. The free function is a short
 * form that discards the status.
 */
#include "kitbase/mac/lauthorization.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lcommandlineargumentstringexpander.h"
#include "kitbase/gen/ldebug.h"
#include "platform/security/authorization.h"

LAuthorization::LAuthorization()
{
    // The system asks for the rights when a tool is run; nothing is held in between.
}

LAuthorization::~LAuthorization() {}

lprresult_t LAuthorization::RunCommandWithPrivilege(LProcessInterface& p, const char* commandLine, bool bBlock,
                                                    const char* prompt, int& status)
{
    // The status stays -1 on every path that does not read an exit code from the tool.
    status = -1;
    LCommandLineArgumentStringExpander expander(commandLine ? commandLine : "");
    if (!expander.NextArgument()) {
        LDEBUGPF("LRunCommandWithPrivilege no program in the command line");
        return LPROCESS_FAILED;
    }
    char program[LSTR];
    snprintf(program, sizeof(program), "%s", expander.current.c_str());
    std::vector<std::string> copies;
    while (expander.NextArgument())
        copies.push_back(expander.current.c_str());
    // The pointers are collected only after the last push_back, because a growing vector moves its
    // strings and would leave earlier pointers dangling. The list ends with a null pointer, which
    // the other overload looks for.
    std::vector<char*> arguments;
    for (std::string& copy : copies)
        arguments.push_back(copy.data());
    arguments.push_back(nullptr);
    return RunCommandWithPrivilege(p, program, arguments.data(), bBlock, prompt, status);
}

lprresult_t LAuthorization::RunCommandWithPrivilege(LProcessInterface& p, const char* szExecutableRelative,
                                                    char* const* arguments, bool bBlock, const char* prompt,
                                                    int& status)
{
    (void)p;
    status = -1;
    LTRACEPF("LRunCommandWithPrivilege szExecutableRelative = %s, bBlock = %d",
             szExecutableRelative ? szExecutableRelative : "(null)", (int)bBlock);
    LASSERTFUNC(szExecutableRelative != NULL);
    if (!szExecutableRelative)
        return LPROCESS_FAILED;
    LASSERTFUNC(szExecutableRelative[0] != 0);
    // No search path is consulted for a program that runs with raised rights, so "ls" is refused
    // where "/bin/ls" is accepted.
    if (szExecutableRelative[0] != '/') {
        LDEBUGPF("LRunCommandWithPrivilege refused: the program must be given by its absolute path: \"%s\"",
                 szExecutableRelative);
        return LPROCESS_FAILED;
    }
    std::vector<std::string> argumentList;
    std::string joined;
    // A null list counts as no arguments. The joined text serves the trace alone; the tool gets
    // the separate list, so blanks inside an argument do no harm.
    for (char* const* a = arguments; a && *a; a++) {
        argumentList.push_back(*a);
        if (!joined.empty())
            joined += ' ';
        joined += *a;
    }
    LTRACEPF("LRunCommandWithPrivilege Full command =\"%s %s\"", szExecutableRelative, joined.c_str());
    if (prompt && prompt[0])
        LTRACEPF("LRunCommandWithPrivilege prompt: %s", prompt);

    pid_t pid = -1;
    int output = -1;
    int error = sec::gExecuteWithPrivileges(szExecutableRelative, argumentList, pid, output);
    if (error != 0) {
        if (error == ENOENT)
            LDEBUGPF("AuthorizationExecuteWithPrivileges FAILED err = errAuthorizationToolExecuteFailure, tool failed "
                     "to execute, this often means that the process couldn't be executed or it asked for input when "
                     "run, please test it in the terminal first");
        else
            LDEBUGPF("AuthorizationExecuteWithPrivileges FAILED err = %d", error);
        return LPROCESS_FAILED;
    }
    // Here LPROCESS_COMPLETE means only that the tool was started, and the status remains -1. The
    // read end is closed because nobody will read it, and the process is handed over for reaping.
    if (!bBlock) {
        if (output >= 0)
            close(output);
        sec::ReapInBackground(pid);
        return LPROCESS_COMPLETE;
    }
    char buffer[LSTR];
    // The pipe is drained before the wait: a tool with more output than the pipe holds would block
    // in its write and never exit. An interrupted read is repeated.
    for (;;) {
        ssize_t n = read(output, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ssize_t written = write(STDOUT_FILENO, buffer, (size_t)n);
        (void)written;
    }
    LTRACEPF("pipe closed");
    LTRACEPF("Waiting for child process to exit");
    int waitStatus = 0;
    // Only the tool itself: other children of the program are not ours to reap.
    pid_t done = sec::gWaitForProcess(pid, waitStatus);
    close(output);
    if (done != pid) {
        LDEBUGPF("LRunCommandWithPrivilege waiting for pid=%d failed: %s", (int)pid, strerror(errno));
        return LPROCESS_FAILED;
    }
    // A tool ended by a signal has no exit code and is reported as -1.
    int exitCode = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    LTRACEPF("Child process exited pid=%d status=%d", (int)pid, exitCode);
    // Two exit codes are reserved for the authorization itself, so they become results and are not
    // passed on as the tool's status.
    if (exitCode == sec::kPrivilegedDismissed) {
        LTRACEPF("Authorization was cancelled by the user");
        return LPROCESS_STOPPED;
    }
    if (exitCode == sec::kPrivilegedNotAuthorized) {
        // A refused password is the user's answer, told by the caller, not a fault.
        LTRACEPF("Authorization was denied");
        return LPROCESS_FAILED;
    }
    // Any other exit code, nonzero ones included, counts as complete; the caller has to look at
    // the status to learn whether the tool succeeded.
    status = exitCode;
    return LPROCESS_COMPLETE;
}

lprresult_t LRunCommandWithPrivilege(LProcessInterface& p, const char* commandLine, bool bBlock)
{
    LAuthorization authorization;
    int status = -1;
    return authorization.RunCommandWithPrivilege(p, commandLine, bBlock, nullptr, status);
}
