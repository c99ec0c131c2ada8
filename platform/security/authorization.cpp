/*
 * Starts a program through pkexec with its standard output on a pipe, and collects ended children
 * either by blocking or on a detached thread. On success the caller owns the pipe's read end and
 * the pid: it has to close the one and have the other reaped.
 */
#include "platform/security/authorization.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace sec {

PrivilegedExecutor gExecuteWithPrivileges = ExecuteWithPrivileges;
ProcessWaiter gWaitForProcess = WaitForProcess;

int ExecuteWithPrivileges(const std::string& program, const std::vector<std::string>& arguments, pid_t& pid,
                          int& outputFd)
{
    pid = -1;
    outputFd = -1;
    if (program.empty() || program[0] != '/')
        return EINVAL;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return errno;
    std::vector<std::string> texts;
    texts.push_back("pkexec");
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into texts, so it must be complete by now and outlive the spawn call.
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard output lacks close-on-exec, so it alone survives into the program.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    int result = posix_spawnp(&pid, "pkexec", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, a reader would never see end of file.
    close(pipeFds[1]);
    if (result != 0) {
        close(pipeFds[0]);
        pid = -1;
        return result;
    }
    outputFd = pipeFds[0];
    return 0;
}

pid_t WaitForProcess(pid_t pid, int& status)
{
    pid_t done;
    while ((done = waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
    }
    return done;
}

void ReapInBackground(pid_t pid)
{
    if (pid <= 0)
        return;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
}

} // namespace sec
