#include "support/pulsedaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/scratchfiles.h"

namespace {

// Runs argv in a child with the runtime folder and server set; stdin, stdout as given. All
// memory is prepared before the fork: other threads of this process may hold allocator locks.
pid_t LaunchClient(const std::vector<std::string>& argv, const std::string& runtimeDir, int in, int out, int err)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("PULSE_SERVER=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    env.push_back("PULSE_SERVER=unix:" + runtimeDir + "/pulse/native");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (in >= 0)
        dup2(in, 0);
    if (out >= 0)
        dup2(out, 1);
    if (err >= 0)
        dup2(err, 2);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

bool Exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Asks a running child to end and waits for it; killed when it has not ended within 10 s (a
// stopped or stuck one).
void EndChild(pid_t pid)
{
    kill(pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ended (and waited for here), or no child of ours any more.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool PulseDaemon::Start(const std::vector<std::string>& mods)
{
    // A short path of our own: socket paths are limited to about a hundred bytes.
    char folder[] = "/tmp/kelvaro-pulse.XXXXXX";
    if (!mkdtemp(folder)) {
        why = "no runtime folder";
        return false;
    }
    runtimeDir = folder;
    logPath = ScratchPath("pulseaudio.log");
    chmod(folder, 0700);
    modules = mods;
    serverVariable.emplace("PULSE_SERVER", "unix:" + runtimeDir + "/pulse/native");
    return Launch();
}

bool PulseDaemon::Launch()
{
    int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=no",
                                     "--use-pid-file=no", "--log-target=stderr", "-L",
                                     "module-native-protocol-unix"};
    for (const std::string& m : modules) {
        argv.push_back("-L");
        argv.push_back(m);
    }
    daemon = LaunchClient(argv, runtimeDir, -1, logFd, logFd);
    if (logFd >= 0)
        close(logFd);
    if (daemon < 0) {
        why = "fork failed";
        return false;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (Exited(daemon)) {
            daemon = -1;
            why = "pulseaudio did not start: " + Log();
            return false;
        }
        std::string out;
        if (Run({"pactl", "info"}, out))
            return true;
        if (std::chrono::steady_clock::now() > end) {
            why = "pulseaudio did not answer: " + Log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PulseDaemon::Freeze()
{
    if (daemon > 0)
        kill(daemon, SIGSTOP);
}

void PulseDaemon::Thaw()
{
    if (daemon > 0)
        kill(daemon, SIGCONT);
}

void PulseDaemon::Kill(int signal)
{
    if (daemon <= 0)
        return;
    kill(daemon, signal);
    waitpid(daemon, nullptr, 0);
    daemon = -1;
    // The old server's socket and lock go with it; a new one makes its own.
    unlink((runtimeDir + "/pulse/native").c_str());
    unlink((runtimeDir + "/pulse/pid").c_str());
}

bool PulseDaemon::Restart()
{
    if (runtimeDir.empty())
        return false;
    Kill();
    return Launch();
}

void PulseDaemon::Stop()
{
    // Only a child still running is signalled: one the test already waited for has given its
    // number back, and the system may have handed it to another test's process since.
    for (pid_t child : children)
        if (waitpid(child, nullptr, WNOHANG) == 0)
            EndChild(child);
    children.clear();
    if (daemon > 0) {
        Thaw();
        EndChild(daemon);
        daemon = -1;
    }
    if (!runtimeDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
        runtimeDir.clear();
        serverVariable.reset();
    }
}

bool PulseDaemon::Run(const std::vector<std::string>& argv, std::string& output)
{
    output.clear();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = LaunchClient(argv, runtimeDir, -1, pipeFds[1], devNull);
    close(pipeFds[1]);
    if (devNull >= 0)
        close(devNull);
    // A client that a stuck server never answers is killed: the test then fails on what it
    // waited for, instead of hanging until the test's own time runs out.
    const auto end = std::chrono::steady_clock::now() + kClientLimit;
    bool killed = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        struct pollfd p = {pipeFds[0], POLLIN, 0};
        int ready = killed ? 1 : poll(&p, 1, int(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && pid > 0) {
            kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    return !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string PulseDaemon::Log() const
{
    return logPath.empty() ? std::string() : ReadWholeFile(logPath);
}

pid_t PulseDaemon::Spawn(const std::vector<std::string>& argv)
{
    int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = LaunchClient(argv, runtimeDir, zero, devNull, devNull);
    if (zero >= 0)
        close(zero);
    if (devNull >= 0)
        close(devNull);
    if (pid > 0)
        children.push_back(pid);
    return pid;
}

std::string DefaultSink(PulseDaemon& daemon)
{
    std::string out;
    if (!daemon.Run({"pactl", "get-default-sink"}, out))
        return std::string();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string SinkIndex(PulseDaemon& daemon, const std::string& name)
{
    std::string out;
    if (!daemon.Run({"pactl", "list", "short", "sinks"}, out))
        return "";
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = out.substr(at, end - at);
        size_t tab = line.find('\t');
        if (tab != std::string::npos && line.compare(tab + 1, name.size() + 1, name + "\t") == 0)
            return line.substr(0, tab);
    }
    return "";
}

std::string SinkOfStream(PulseDaemon& daemon, const std::string& mediaName)
{
    std::string out;
    if (!daemon.Run({"pactl", "list", "sink-inputs"}, out))
        return "";
    std::string sink;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = out.substr(at, end - at);
        size_t key = line.find_first_not_of(" \t");
        if (key == std::string::npos)
            continue;
        if (line.compare(key, 5, "Sink:") == 0)
            sink = line.substr(line.find_first_not_of(" \t", key + 5));
        else if (line.find("media.name = \"" + mediaName + "\"") != std::string::npos)
            return sink;
    }
    return "";
}
