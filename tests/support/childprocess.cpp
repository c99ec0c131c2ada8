#include "support/childprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace {

const char* const kChildVariable = "KELVARO_TEST_CHILD";

} // namespace

bool IsTestChild()
{
    const char* value = getenv(kChildVariable);
    return value && value[0];
}

ChildResult RunTestInChild(const std::string& testName, const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& argsBefore)
{
    ChildResult result;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return result;
    self[n] = 0;

    std::vector<std::string> args = {self};
    args.insert(args.end(), argsBefore.begin(), argsBefore.end());
    args.push_back("--gtest_filter=" + testName);
    args.push_back("--gtest_also_run_disabled_tests");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; e++) {
        const char* eq = strchr(*e, '=');
        if (eq)
            variables[std::string(*e, eq - *e)] = eq + 1;
    }
    variables[kChildVariable] = "1";
    for (const auto& [name, value] : env) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string errPath = MakeScratchFolder("childerr") + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    while (waitpid(pid, &result.status, 0) == -1 && errno == EINTR) {
    }
    result.stderrText = ReadWholeFile(errPath);
    return result;
}

int RunInForkedChild(const std::function<int()>& body, rlim_t fileSizeLimit)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (fileSizeLimit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {fileSizeLimit, fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
                _exit(100);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& body)
{
    return RunInForkedChild(body, limit);
}
