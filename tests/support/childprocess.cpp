/*
 * Runs programs as child processes, with standard error captured in a scratch file and standard
 * output discarded. RunProgram waits for the end, while RunningProgram keeps the process id so
 * that a test can watch the output, send signals and wait later. Both start through Spawn and
 * collect the exit status through ReapWithinBound, which limits the wait. The test variants run
 * this same executable again, filtered to one test and marked by an environment variable that
 * IsTestChild looks for.
 */
#include "support/childprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

const char* const kChildVariable = "KELVARO_TEST_CHILD";

// This process's environment with the changes.
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes)
{
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; e++) {
        const char* eq = strchr(*e, '=');
        if (eq)
            variables[std::string(*e, eq - *e)] = eq + 1;
    }
    // An empty value removes the variable, so a child can't be given one that is set but empty.
    for (const auto& [name, value] : changes) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into the strings themselves, so texts must stay alive and unchanged while they
// are used. The closing null is the end mark that argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

int ChildResult::ExitCode() const
{
    // A child ended by a signal has no exit code and gives -1, as does a status of -1 from a child
    // that never started or couldn't be reaped.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsTestChild()
{
    const char* value = getenv(kChildVariable);
    return value && value[0];
}

namespace {

// Starts the program with its standard error into the file; -1 when it could not be started.
pid_t Spawn(std::vector<std::string> args, const ProgramOptions& options, const std::string& errPath)
{
    if (args.empty())
        return -1;
    std::vector<char*> argv = Pointers(args);
    std::vector<std::string> entries = Environment(options.env);
    std::vector<char*> envp = Pointers(entries);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order added. Standard error is opened before the folder
    // change, so a relative errPath would still be resolved from the parent's folder.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!options.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    // The child inherits the mask it starts with.
    mode_t saved = options.umask >= 0 ? umask((mode_t)options.umask) : 0;
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The mask belongs to the whole process, so it is put back whether or not the start succeeded;
    // files that other threads create in between get the child's mask.
    if (options.umask >= 0)
        umask(saved);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

int Reap(pid_t pid)
{
    int status = -1;
    // A signal handled by the test process can interrupt the wait, which is then repeated. On any
    // other error status stays -1.
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return status;
}

// The program's end, waited for at most half the test's bound: one that does not end by then is
// killed and fails the test with the end of its standard error, well before CTest would end the
// test without a word.
int ReapWithinBound(pid_t pid, const std::string& errPath)
{
    const int boundMs = KELVARO_TEST_TIMEOUT_SECONDS * 1000 / 2;
    bool ended = false;
    for (int waited = 0; waited < boundMs && !ended; waited += 10) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child in place for Reap to collect its status. With WNOHANG the
        // call also succeeds while the child is still running, and only si_pid, left at 0, tells
        // the two apart.
        ended = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        if (!ended)
            usleep(10000);
    }
    if (!ended) {
        // Only the last 6000 bytes are shown: from a text of 10000, those from offset 4000 on.
        const std::string text = ReadWholeFile(errPath);
        ADD_FAILURE() << "the program (pid " << pid << ") did not end within " << boundMs / 1000
                      << " s and was killed; the end of its standard error:\n"
                      << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
        kill(pid, SIGKILL);
    }
    // After a kill this returns the status of a signalled child, so ExitCode gives -1.
    return Reap(pid);
}

} // namespace

ChildResult RunProgram(std::vector<std::string> args, const ProgramOptions& options)
{
    ChildResult result;
    std::string errPath = MakeScratchFolder("childerr") + "/stderr.txt";
    pid_t pid = Spawn(std::move(args), options, errPath);
    if (pid == -1)
        return result;
    result.status = ReapWithinBound(pid, errPath);
    result.stderrText = ReadWholeFile(errPath);
    return result;
}

RunningProgram::RunningProgram(std::vector<std::string> args, const ProgramOptions& options)
{
    errPath = MakeScratchFolder("running") + "/stderr.txt";
    pid = Spawn(std::move(args), options, errPath);
}

RunningProgram::~RunningProgram()
{
    // The check matters beyond skipping work: kill with pid -1 would signal every process the user
    // may signal. Reaping after the kill keeps a zombie from staying behind.
    if (pid != -1) {
        kill(pid, SIGKILL);
        Reap(pid);
    }
}

std::string RunningProgram::StderrText() const
{
    return ReadWholeFile(errPath);
}

bool RunningProgram::WaitForText(const std::string& text, int seconds) const
{
    // 200 rounds with a 5 ms sleep make about a second, so 3 seconds are 600 rounds, plus the time
    // spent reading.
    for (int i = 0; i < seconds * 200; i++) {
        if (StderrText().find(text) != std::string::npos)
            return true;
        siginfo_t info{};
        // The program may have written the text after the read above and then ended, so the file
        // is read once more before giving up. The child is left unreaped for Wait or the
        // destructor.
        if (pid == -1 || (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid))
            return StderrText().find(text) != std::string::npos;
        usleep(5000);
    }
    return false;
}

bool RunningProgram::Signal(int signal) const
{
    return pid != -1 && kill(pid, signal) == 0;
}

ChildResult RunningProgram::Wait()
{
    ChildResult result;
    if (pid != -1) {
        result.status = ReapWithinBound(pid, errPath);
        // Once reaped, the number may be given to another process, so it is forgotten here. Signal
        // then returns false, the destructor does nothing, and a second Wait brings only the text.
        pid = -1;
    }
    result.stderrText = StderrText();
    return result;
}

namespace {

// This test program's command line for one test in a child, and the child's environment; false
// when the program's path cannot be had.
bool TestInChild(const std::string& testName, const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& argsBefore, std::vector<std::string>& args, ProgramOptions& options)
{
    char self[4096];
    // readlink adds no terminating zero; one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return false;
    self[n] = 0;
    args = {self};
    args.insert(args.end(), argsBefore.begin(), argsBefore.end());
    args.push_back("--gtest_filter=" + testName);
    // Lets a test that exists only to be run in a child carry the DISABLED_ prefix, which keeps it
    // out of normal runs.
    args.push_back("--gtest_also_run_disabled_tests");
    options.env = env;
    // Set after the caller's changes are copied, so they can't remove the mark.
    options.env[kChildVariable] = "1";
    return true;
}

} // namespace

ChildResult RunTestInChild(const std::string& testName, const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& argsBefore)
{
    std::vector<std::string> args;
    ProgramOptions options;
    if (!TestInChild(testName, env, argsBefore, args, options))
        return ChildResult();
    return RunProgram(args, options);
}

std::unique_ptr<RunningProgram> StartTestInChild(const std::string& testName,
                                                 const std::map<std::string, std::string>& env)
{
    std::vector<std::string> args;
    ProgramOptions options;
    if (!TestInChild(testName, env, {}, args, options))
        return nullptr;
    return std::make_unique<RunningProgram>(args, options);
}
