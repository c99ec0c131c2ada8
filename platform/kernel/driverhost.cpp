/*
 * Hosts the driver as an ordinary user process and loads or unloads it from outside. A write lock
 * on a file in the runtime folder shows whether a driver is there and which process it is, so the
 * loader needs no other record. Loading forks a detached process, runs the bundle's program and
 * waits on a pipe for one byte, which RunDriverProgram writes once the device has started.
 * Unloading sends SIGTERM, which ends the wait in RunDriverProgram, and then watches the lock
 * until it is gone.
 */
#include "platform/kernel/driverhost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/kernel/kernlib.h"
#include "platform/kernel/sysctl.h"

namespace kern {

namespace {

constexpr const char* kLockName = "KelvaroVirtualAudioDevice.lock";
constexpr const char* kLogName = "KelvaroVirtualAudioDevice.log";
constexpr const char* kReadyVariable = "KELVARO_DRIVER_READY_FD";
// The loader's parent, handed to the driver program.
constexpr const char* kLoadingProcessVariable = "KELVARO_DRIVER_LOADED_BY";
int gLoadingProcess = 0;

std::string LockPath(bool create)
{
    std::string folder = KernelRuntimeFolder(create);
    return folder.empty() ? folder : folder + "/" + kLockName;
}

// The holder of the driver's lock, 0 when none.
long LockHolder()
{
    std::string path = LockPath(false);
    if (path.empty())
        return 0;
    // Not for the process that holds the lock: closing any descriptor of the file drops all POSIX
    // locks that process has on it.
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    long holder = 0;
    if (fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
        holder = lock.l_pid;
    close(fd);
    return holder;
}

std::string ProgramOf(const std::string& bundle)
{
    std::string b = bundle;
    while (b.size() > 1 && b.back() == '/')
        b.pop_back();
    // /a/Foo.kext/ gives /a/Foo.kext/Foo. Without a slash find_last_of returns npos, and npos + 1
    // is 0, so the whole string is the name.
    std::string name = b.substr(b.find_last_of('/') + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".kext") == 0)
        name.resize(name.size() - 5);
    return b + "/" + name;
}

} // namespace

long LoadedDriverProcess()
{
    return LockHolder();
}

int LoadingProcess()
{
    return gLoadingProcess;
}

bool ProcessRunning(int pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 only tests for the process; EPERM means that it exists but may not be signalled
    // from here.
    if (kill(pid_t(pid), 0) == 0 || errno == EPERM)
        return true;
    return false;
}

namespace {

void SignalOwnProgram()
{
    // The program's main thread waits for this signal (the other threads block it).
    kill(getpid(), SIGTERM);
}

} // namespace

void (*gpfnRequestDriverUnload)() = SignalOwnProgram;

void RequestDriverUnload()
{
    gpfnRequestDriverUnload();
}

int RunDriverProgram(IOAudioDevice* (*make)())
{
    // Signals are taken by this thread only (the kernel threads block them all).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    // Blocked before the device is made, as new threads inherit the mask; a stop that arrives
    // during the start stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int readyFd = -1;
    if (const char* ready = getenv(kReadyVariable)) {
        readyFd = atoi(ready);
        unsetenv(kReadyVariable);
        // The descriptor had to survive the exec that began this program, but should not pass to a
        // program started from here.
        fcntl(readyFd, F_SETFD, FD_CLOEXEC);
    }
    if (const char* by = getenv(kLoadingProcessVariable)) {
        gLoadingProcess = atoi(by) > 1 ? atoi(by) : 0;
        unsetenv(kLoadingProcessVariable);
    }

    std::string lockPath = LockPath(true);
    int lockFd = lockPath.empty() ? -1 : open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        IOLog("** KelvaroVirtualAudioDevice: no lock file in the user's runtime folder\n");
        return 1;
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_SETLK fails at once instead of waiting, so of two drivers started together one goes on and
    // the other ends.
    if (fcntl(lockFd, F_SETLK, &lock) != 0) {
        IOLog("** KelvaroVirtualAudioDevice: a driver is loaded already\n");
        return 1;
    }

    // Set before make is called, since activating an engine fails while gAudioSystem is null.
    std::unique_ptr<AudioSystem> system = MakePulseAudioSystem();
    gAudioSystem = system.get();
    IOAudioDevice* device = make();
    if (!device || !device->start(nullptr)) {
        IOLog("** KelvaroVirtualAudioDevice: the device did not start\n");
        if (device)
            device->release();
        gAudioSystem = nullptr;
        return 1;
    }
    IOLog("KelvaroVirtualAudioDevice: loaded\n");
    if (readyFd >= 0) {
        char byte = 1;
        ssize_t ignored = write(readyFd, &byte, 1);
        (void)ignored;
        close(readyFd);
    }

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    IOLog("KelvaroVirtualAudioDevice: unloading (signal %d)\n", signal);
    device->stop(nullptr);
    device->release();
    gAudioSystem = nullptr;
    system.reset();
    // The lock goes last, so whoever sees it free after an unload finds the device already
    // released.
    close(lockFd);
    return 0;
}

int LoadDriverBundle(const std::string& bundle)
{
    if (LockHolder() != 0)
        return kLoaderDone;
    std::string program = ProgramOf(bundle);
    if (access(program.c_str(), X_OK) != 0) {
        fprintf(stderr, "loaddriver: no driver program %s\n", program.c_str());
        return kLoaderFailed;
    }
    std::string folder = KernelRuntimeFolder(true);
    if (folder.empty()) {
        fprintf(stderr, "loaddriver: no runtime folder of the user's own\n");
        return kLoaderFailed;
    }
    std::string log = folder + "/" + kLogName;
    int ready[2];
    if (pipe(ready) != 0)
        return kLoaderFailed;
    // Only the read end is closed on exec; the driver needs the write end, whose number it finds
    // in its environment.
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    const std::string readyValue = std::to_string(ready[1]);
    // Who asked for the driver: the driver gives the output back and goes when that process
    // ends before anything connected to it.
    const std::string loadingValue = std::to_string(getppid());

    pid_t child = fork();
    if (child < 0) {
        close(ready[0]);
        close(ready[1]);
        return kLoaderFailed;
    }
    if (child == 0) {
        // Detached: a session of its own, and a grandchild that nobody here waits for.
        setsid();
        // The first child exits at once, so the waitpid below is short, and the grandchild, not
        // leading the session, does not gain a controlling terminal by opening one.
        if (fork() != 0)
            _exit(0);
        int in = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        setenv(kReadyVariable, readyValue.c_str(), 1);
        setenv(kLoadingProcessVariable, loadingValue.c_str(), 1);
        execl(program.c_str(), program.c_str(), (char*)nullptr);
        _exit(127);
    }
    // While this copy of the write end stayed open, the driver's end would not show on the pipe.
    close(ready[1]);
    waitpid(child, nullptr, 0);

    // The driver tells it has registered by one byte; its end before that closes the pipe.
    struct pollfd p = {ready[0], POLLIN, 0};
    int result = kLoaderFailed;
    int n = poll(&p, 1, 20000);
    char byte = 0;
    // A driver that ended early gives a read of 0 bytes, and so a failure without waiting the full
    // 20 seconds.
    if (n > 0 && read(ready[0], &byte, 1) == 1)
        result = kLoaderDone;
    close(ready[0]);
    if (result != kLoaderDone) {
        fprintf(stderr, "loaddriver: the driver did not load (see %s)\n", log.c_str());
        if (n == 0)
            UnloadDriverBundle(bundle);
    }
    return result;
}

int UnloadDriverBundle(const std::string&)
{
    long pid = LockHolder();
    if (pid == 0)
        return kLoaderDone;
    kill(pid_t(pid), SIGTERM);
    auto waitGone = [](std::chrono::seconds bound) {
        auto end = std::chrono::steady_clock::now() + bound;
        // The kernel drops the lock when its holder ends, however that happens, so this also works
        // after SIGKILL.
        while (LockHolder() != 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    if (waitGone(std::chrono::seconds(10)))
        return kLoaderDone;
    fprintf(stderr, "loaddriver: the driver did not end, killing it\n");
    kill(pid_t(pid), SIGKILL);
    return waitGone(std::chrono::seconds(5)) ? kLoaderDone : kLoaderFailed;
}

} // namespace kern
