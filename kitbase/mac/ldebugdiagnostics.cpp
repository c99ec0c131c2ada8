// Crash and hang diagnostics. Everything here only writes trace lines; nothing is shown.

#include "kitbase/mac/ldebugdiagnostics.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugalert.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstaticobjects.h"
#include "platform/corefoundation/clock.h"
#include "platform/corefoundation/runloop.h"
#include "platform/coreservices/folders.h"

namespace {

constexpr int kMaxFrames = 100;
constexpr int kFewFrames = 5;
constexpr size_t kStackTextSize = 8192;
const char* const kLockFileFormat = "_kelvaro_rl_%s";

// Names by signal, whatever number this system gives each.
const struct {
    int number;
    const char* name;
} kSignalNames[] = {
    {0, "SIG_DFL"},          {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},
    {SIGILL, "SIGILL"},      {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},      {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"},
    {SIGUSR2, "SIGUSR2"},    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},
    {SIGSTKFLT, "SIGSTKFLT"}, {SIGCHLD, "SIGCHLD"}, {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"},
    {SIGTSTP, "SIGTSTP"},    {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},
    {SIGXCPU, "SIGXCPU"},    {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    {SIGWINCH, "SIGWINCH"},  {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},       {SIGSYS, "SIGSYS"},
};

// The sender of a signal sent by a process; faults carry an address there instead.
int SenderOf(const siginfo_t* info)
{
    return info && info->si_code <= 0 ? (int)info->si_pid : 0;
}

// A handler writes trace lines only: an alert armed by them waits for a main-thread call made
// outside the handler.
class SignalHandlerScope {
public:
    SignalHandlerScope() : held(tlsLDebugAlertHeld) { tlsLDebugAlertHeld = true; }
    ~SignalHandlerScope() { tlsLDebugAlertHeld = held; }

private:
    bool held;
};

void Install(int signal, void (*handler)(int, siginfo_t*, void*), bool traceFailure)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = handler;
    if (sigaction(signal, &action, nullptr) != 0 && traceFailure)
        LTRACEUNIXERRORMSG("sigaction: ");
}

void LockFilePath(char* path)
{
    const char* name = getenv("LOGNAME");
    if (!name || !name[0])
        name = getenv("USER");
    char user[LSTR] = "";
    if (name && name[0]) {
        snprintf(user, sizeof(user), "%s", name);
    } else {
        // A start from a service, a container or a bare environment names no login: the account
        // database still does. An account without an entry there is the system's, not a fault.
        snprintf(user, sizeof(user), "%s", cs::AccountUserName().c_str());
        if (!user[0])
            LDebug::Log("LGetUserName no login name in the environment or the account database", false);
    }
    char folder[LSTR];
    LFile::GetTempFolder(folder);
    char file[LSTR];
    snprintf(file, sizeof(file), kLockFileFormat, user);
    LFile::_MakeFilePath(path, folder, file, "");
}

// The 16-byte record: the wall-clock seconds and the millisecond clock, both 64-bit.
struct LockRecord {
    int64_t wallSeconds;
    uint64_t bootMs;
};
static_assert(sizeof(LockRecord) == 16, "the lock file holds 16 bytes");

} // namespace

const char* LDebugSignalName(int signal)
{
    for (const auto& entry : kSignalNames)
        if (entry.number == signal)
            return entry.name;
    return "Unknown signal";
}

LExceptionHandlerInstaller::LExceptionHandlerInstaller()
{
    struct sigaction ignore;
    memset(&ignore, 0, sizeof(ignore));
    sigfillset(&ignore.sa_mask);
    ignore.sa_flags = SA_RESTART;
    ignore.sa_handler = SIG_IGN;
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0)
        LTRACEUNIXERRORMSG("sigaction: ");

    for (int signal : {SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS})
        Install(signal, LDebugSignalHandler, true);
    Install(SIGINT, LIntTermSignalHandler, true);
    Install(SIGTERM, LIntTermSignalHandler, true);
    for (int signal : {SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGCONT, SIGTSTP, SIGABRT, SIGTTIN, SIGTTOU, SIGURG})
        Install(signal, LDebugSignalHandler, false);
    // An abort ends the process without the handler.
    signal(SIGABRT, SIG_DFL);

    // The first walk loads the unwinder; do it now rather than inside a handler.
    void* frames[4];
    backtrace(frames, 4);
}

void LDebugSignalHandler(int signal, siginfo_t* info, void*)
{
    SignalHandlerScope scope;
    LDEBUGF("LDebugSignalHandler Caught SIGNAL%d, sent from process %d", signal, SenderOf(info));
    LDebugCallStack(nullptr);
    switch (signal) {
    case SIGABRT:
    case SIGFPE:
    case SIGKILL:
    case SIGBUS:
    case SIGSEGV:
    // Returning would run the faulting instruction again.
    case SIGILL:
        // A normal exit: static objects are destroyed and the trace gets its closing lines.
        exit(LDEBUG_FAULT_EXIT_CODE);
    default:
        break;
    }
}

void LIntTermSignalHandler(int signal, siginfo_t* info, void*)
{
    SignalHandlerScope scope;
    // A request to end (the desktop, a terminal, a service manager), not a program error.
    LTRACEF("LIntTermSignalHandler Caught SIGNAL%d (%s), sent from process %d", signal, LDebugSignalName(signal),
            SenderOf(info));
    if (signal == SIGINT || signal == SIGTERM) {
        if (!cf::RunLoop::StopFromSignal())
            exit(0);
    }
}

size_t PrintFunction(char* out, size_t size, const void* address)
{
    if (!size)
        return 0;
    out[0] = 0;
    Dl_info info;
    if (!dladdr(address, &info))
        return 0;
    size_t used = 0;
    int last = 0;
    auto append = [&](const char* format, auto... args) {
        if (used >= size - 1)
            return;
        last = snprintf(out + used, size - used, format, args...);
        if (last < 0)
            last = 0;
        used += (size_t)last < size - used ? (size_t)last : size - used - 1;
    };
    if (info.dli_fname && info.dli_fbase)
        append("%s + 0x%td ", info.dli_fname, (const char*)address - (const char*)info.dli_fbase);
    append("\"%s\"", info.dli_sname ? info.dli_sname : "<Unknown function name>");
    if (info.dli_saddr)
        append(" (+ 0x%td)", (const char*)address - (const char*)info.dli_saddr);
    append(" [%p]", address);
    return (size_t)last;
}

// Not inlined: the frames counted from here must be this function's and its caller's.
__attribute__((noinline)) void LDebugCallStack(const void*)
{
    void* frames[kMaxFrames + 2];
    int count = backtrace(frames, kMaxFrames + 2);
    // frames[0] is here, frames[1] the caller: the list starts at the caller's caller.
    int first = count > 2 ? 2 : count;
    char text[kStackTextSize];
    size_t used = 0;
    auto add = [&](const char* piece) {
        size_t length = strlen(piece);
        if (length > sizeof(text) - 1 - used)
            length = sizeof(text) - 1 - used;
        memcpy(text + used, piece, length);
        used += length;
        text[used] = 0;
    };
    add("LDebugCallStack\n");
    for (int i = first; i < count; i++) {
        char function[LSTR];
        PrintFunction(function, sizeof(function), frames[i]);
        add(function[0] ? function : "<No Information>");
        add("\n");
    }
    if (count - first < kFewFrames) {
        char** symbols = backtrace_symbols(frames, count);
        if (symbols) {
            add("\n-- Also including NSThread trace --\n");
            for (int i = 0; i < count; i++) {
                add(symbols[i]);
                add("\n");
            }
            free(symbols);
        }
    }
    LDebug::Log(text, false);
}

// Unarmed until the main window arms it.
LHangDetector gLHangDetector LSTATICOBJECT(LSTATICOBJECT_HANGDETECTOR);

void LHangDetector::InitAndTest()
{
    if (fd != -1)
        LDebug::Log("LHangDetector::InitAndTest called twice", true);
    // The wall clock in seconds and a 32-bit millisecond clock that counts from the machine's
    // start, so that a run of a new boot does not line up with the old one.
    int64_t wallSeconds = (int64_t)LClockWallTime().tv_sec;
    uint32_t bootMs = (uint32_t)(LClockMonotonicNs() / 1000000);
    LockFilePath(szPath);
    if (fd != -1) {
        close(fd);
        fd = -1;
    }

    int created = open(szPath, O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (created != -1) {
        if (flock(created, LOCK_EX | LOCK_NB) != 0) {
            // Another instance opened it between our create and our lock: it is theirs to judge.
            close(created);
            LDebug::Log("LHangDetector::InitAndTest lock file is open. Probably another instance running.", false);
            return;
        }
        LockRecord record = {wallSeconds, (uint64_t)bootMs};
        if (write(created, &record, sizeof(record)) != (ssize_t)sizeof(record))
            LTRACEUNIXERRORMSG("LHangDetector::InitAndTest write: ");
        fd = created;
        return;
    }

    int earlier = open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (earlier == -1 || flock(earlier, LOCK_SH | LOCK_NB) != 0) {
        if (earlier != -1)
            close(earlier);
        LDebug::Log("LHangDetector::InitAndTest lock file is open. Probably another instance running.", false);
        return;
    }
    LockRecord record = {0, 0};
    ssize_t n;
    while ((n = read(earlier, &record, sizeof(record))) == -1 && errno == EINTR) {
    }
    if (n == -1)
        LTRACEUNIXERRORMSG("LFileRef::_Read: ");
    close(earlier);
    unlink(szPath);
    int64_t expected = (int64_t)record.bootMs + (wallSeconds - record.wallSeconds) * 1000;
    int64_t now = (int64_t)bootMs;
    if (expected - 2000 < now && now < expected + 2000)
        LDebug::Log("LHangDetector::InitAndTest previous hang detected.", false);
    else
        LDebug::Log("LHangDetector::InitAndTest Possible system crash detected?", false);
}

void LHangDetector::Destroy()
{
    if (fd != -1) {
        close(fd);
        fd = -1;
        unlink(szPath);
    }
}

LHangDetector::~LHangDetector()
{
    if (fd == -1)
        return;
    LDebug::LogAssertFunction("LHangDetector::~LHangDetector()", "!WriteFile.IsOpen()", __FILE__, __LINE__);
    // Only the file this run holds is deleted: one found locked belongs to another instance.
    Destroy();
}

void LDebugHangDetectorInit()
{
    LDebug::Log("LDebugHangDetectorInit", false);
    gLHangDetector.InitAndTest();
}

void LDebugHangDetectorDestroy()
{
    LDebug::Log("LDebugHangDetectorDestroy", false);
    gLHangDetector.Destroy();
}
