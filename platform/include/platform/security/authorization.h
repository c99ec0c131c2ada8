#pragma once
// Running a program with administrator rights: here pkexec, which asks the user through the
// desktop's authentication agent. The program is always an absolute path and its arguments an
// argument vector; no shell sees any of it.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sec {

// pkexec's own exit statuses: the user dismissed the request; the user is not authorised (or
// the request could not be made).
constexpr int kPrivilegedDismissed = 126;
constexpr int kPrivilegedNotAuthorized = 127;

// Starts "pkexec <program> <arguments...>" with its standard output on a pipe (outputFd, read
// end, close-on-exec). Returns 0, or the system error when it could not be started (ENOENT:
// pkexec is missing). A relative program is refused with EINVAL.
using PrivilegedExecutor = std::function<int(const std::string& program, const std::vector<std::string>& arguments,
                                             pid_t& pid, int& outputFd)>;
// Waits for the process pid (and only that one) to end; returns pid, or -1 with errno.
using ProcessWaiter = std::function<pid_t(pid_t pid, int& status)>;

int ExecuteWithPrivileges(const std::string& program, const std::vector<std::string>& arguments, pid_t& pid,
                          int& outputFd);
pid_t WaitForProcess(pid_t pid, int& status);
// Reaps the process in the background, so that it leaves no zombie.
void ReapInBackground(pid_t pid);

// What the library calls: the functions above unless a test put others in their place.
extern PrivilegedExecutor gExecuteWithPrivileges;
extern ProcessWaiter gWaitForProcess;

} // namespace sec
