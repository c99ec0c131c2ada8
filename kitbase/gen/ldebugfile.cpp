// The trace file: where it lives, the rotation of the kept copies at the start of a run, the
// header, the append of every line under the file's lock, and the end of the run.

#include <fcntl.h>
#include <sys/file.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugalert.h"
#include "kitbase/gen/ldebugheld.h"
#include "kitbase/gen/lclock.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lmemory.h"
#include "kitbase/gen/lmutex.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/lstringlist.h"
#include "kitbase/gen/lsvariant.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lmachineinfo.h"
#include "platform/iokit/machine.h"
#include "platform/iokit/process.h"

#include "ldebugfilepath.h"

char* szDebugFilePath = nullptr;
bool bOpenDebugFileEnabled = true;

namespace {

const char* const kMakerFolder = LMAKER_NAME;
const char* const kTraceFolder = "Traces";
const char* const kTraceFile = "trace_" LPRODUCT_NAME ".txt";
const char* const kTraceFileRoot = "trace_" LPRODUCT_NAME "_root.txt";
constexpr int kKeptTraces = 9;
const char* const kDashes = "--------------------------------------------------------------------";

// The append lock: guards the kept descriptor and the count of lost lines; taken after the held
// lines' lock (ldebug.cpp), and nothing is locked under it.
LPosixMutex gAppendMutex = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
pthread_once_t gAppendForkOnce = PTHREAD_ONCE_INIT;

void LockAppend() ACQUIRE(gAppendMutex)
{
    gAppendMutex.Lock();
}

void UnlockAppend() RELEASE(gAppendMutex)
{
    gAppendMutex.UnLock();
}

// A child of fork has only the forking thread: the lock it inherited is made anew.
void ResetAppendInChild()
{
    pthread_mutex_t fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    gAppendMutex.native = fresh;
}

// The trace file's kept descriptor: every line is appended through it with one write (O_APPEND,
// so the lines of other processes writing the same file never interleave with ours, and no lock
// is taken). It is opened again when the trace's path changes, after a rotation, and when a look,
// every second or every 256 lines, finds that the file at the path is no longer the one open
// (removed or replaced).
struct KeptTrace {
    int fd = -1;
    char path[LSTR] = {};
    int64_t checkedNs = 0;
    unsigned linesSinceCheck = 0;
};
KeptTrace gKeptTrace GUARDED_BY(gAppendMutex);
constexpr int64_t kKeptTraceCheckNs = 1000000000;
constexpr unsigned kKeptTraceCheckLines = 256;

void CloseKeptTrace() REQUIRES(gAppendMutex)
{
    if (gKeptTrace.fd != -1)
        close(gKeptTrace.fd);
    gKeptTrace.fd = -1;
    gKeptTrace.path[0] = 0;
}

// The descriptor for path, -1 when the file cannot be opened.
int KeptTraceDescriptor(const char* path) REQUIRES(gAppendMutex)
{
    const int64_t now = LClockMonotonicNs();
    const bool samePath = gKeptTrace.fd != -1 && strcmp(gKeptTrace.path, path) == 0;
    if (samePath && ++gKeptTrace.linesSinceCheck < kKeptTraceCheckLines && now >= gKeptTrace.checkedNs &&
        now - gKeptTrace.checkedNs < kKeptTraceCheckNs)
        return gKeptTrace.fd;
    gKeptTrace.checkedNs = now;
    gKeptTrace.linesSinceCheck = 0;
    if (samePath && LFile::_IsFileAtPath(gKeptTrace.fd, path))
        return gKeptTrace.fd;
    CloseKeptTrace();
    if (strlen(path) >= sizeof(gKeptTrace.path))
        return -1;
    gKeptTrace.fd = LFile::_OpenAppendShared(path);
    if (gKeptTrace.fd != -1)
        snprintf(gKeptTrace.path, sizeof(gKeptTrace.path), "%s", path);
    return gKeptTrace.fd;
}

// Every path buffer handed out, newest first. The chain is never freed: it keeps the buffers
// that were replaced reachable, so they count as kept, not as lost.
struct KeptPathBuffer {
    char* buffer;
    KeptPathBuffer* older;
};
std::atomic<KeptPathBuffer*> gKeptPathBuffers{nullptr};

// Stands for the path while it is being built: lines written meanwhile reach standard error
// only.
char szBuildingPath[1] = "";

// A worker process (the program started again with "-exe") writes into the trace of the run
// that started it, so it must not rotate that trace away.
bool IsWorkerProcess()
{
    std::vector<std::string> arguments;
    return iokit::ProcessArguments(arguments) && arguments.size() > 1 && arguments[1] == "-exe";
}

// The first run of the program keeps the trace folder, with an exclusive lock on it, for as long
// as it lives: a later run (a launch that hands its arguments to the running one, a self test)
// leaves the running one's trace and its kept copies alone. Held, never closed.
int gTraceFolderLock = -1;

// True when this run keeps the trace folder of the path (also when there is no folder to lock:
// the trace then goes on as it would); false when another run keeps it.
bool KeepTraceFolder(const char* path)
{
    char folder[LSTR];
    if (!path || !path[0])
        return true;
    LFile::_GetFolderFromPath(folder, path);
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        gTraceFolderLock = fd;
        return true;
    }
    const int error = errno;
    close(fd);
    return error != EWOULDBLOCK;
}

// Lines the trace file did not take (a full disk, a size limit, a lost file); the next line
// that reaches the file says how many.
unsigned gLostFileLines GUARDED_BY(gAppendMutex) = 0;

// Joins one level of the trace folder to folder and makes it when missing. The folders must be
// the user's own and closed to others: whoever may write into them could put a link or a file
// of theirs where the trace goes.
bool EnsureFolder(char* folder, const char* name, char* reason, size_t size)
{
    if (!LFile::_MakeFilePath(folder, folder, name, "")) {
        snprintf(reason, size, "its path is too long");
        return false;
    }
    if (!LFile::TestFolderExists(folder))
        LFile::CreateFolder(folder, 0700);
    return LFile::TestFolderIsUsersOwn(folder, reason, size);
}

// A rename attempted only when the target does not exist or names the same file ignoring case;
// failures are left as they are.
void MoveKeptTrace(const char* from, const char* to)
{
    if (LFile::TestFileExists(to) && strcasecmp(from, to) != 0)
        return;
    rename(from, to);
}

// The system's major, minor and fix numbers, each fetched once and kept as its low 8 bits.
void SystemVersion(unsigned& major, unsigned& minor, unsigned& fix)
{
    static bool fetched = false;
    static unsigned parts[3] = {0, 0, 0};
    if (!fetched) {
        iokit::SystemVersion(parts[0], parts[1], parts[2]);
        for (unsigned& part : parts)
            part &= 0xFF;
        fetched = true;
    }
    major = parts[0];
    minor = parts[1];
    fix = parts[2];
}

} // namespace

bool LIsUserRoot()
{
    if (getuid() == 0)
        return true;
    const char* user = getenv("USER");
    return strcmp(user ? user : "", "root") == 0;
}

bool LDebugGetFolderPath(char* folder, char* reason, size_t size)
{
    char unused[LSTR];
    if (!reason) {
        reason = unused;
        size = sizeof(unused);
    }
    LFile::GetUserDataFolder(folder);
    if (!folder[0]) {
        snprintf(reason, size, "there is no data folder");
        return false;
    }
    return EnsureFolder(folder, kMakerFolder, reason, size) && EnsureFolder(folder, kTraceFolder, reason, size);
}

char* LDebugNewFilePathBuffer()
{
    auto* kept = new KeptPathBuffer{new char[LSTR], gKeptPathBuffers.load(std::memory_order_relaxed)};
    kept->buffer[0] = 0;
    while (!gKeptPathBuffers.compare_exchange_weak(kept->older, kept, std::memory_order_release,
                                                   std::memory_order_relaxed)) {
    }
    return kept->buffer;
}

void LDebugBuildFilePath()
{
    if (szDebugFilePath)
        return;
    szDebugFilePath = szBuildingPath;
    char* path = LDebugNewFilePathBuffer();
    char reason[LSTR + 64];
    if (!LDebugGetFolderPath(path, reason, sizeof(reason))) {
        path[0] = 0;
        // Written while the path is still being built: to standard error only, like every line
        // after it.
        LDebug::Log("LDebug the trace goes to standard error only. The trace folder is refused: ", reason, true);
    } else if (!LFile::_MakeFilePath(path, path, LIsUserRoot() ? kTraceFileRoot : kTraceFile, "")) {
        LDebug::Log("LDebug the trace goes to standard error only. The trace file's path is too long", true);
    }
    szDebugFilePath = path;
}

namespace {

// Appends finished lines (length bytes, count lines) to the trace file in one write.
void AppendToTraceFile(const char* lines, size_t length, unsigned count)
{
    if (!szDebugFilePath)
        LDebugBuildFilePath();
    const char* path = szDebugFilePath;
    if (!path || !path[0])
        return;
    // The threads of this process queue here rather than in the file lock's back-off, whose
    // pauses are made for other processes. Recursive: a signal handler may write a line while
    // its thread is appending one.
    pthread_once(&gAppendForkOnce, [] { pthread_atfork(LockAppend, UnlockAppend, ResetAppendInChild); });
    LockAppend();
    const int fd = KeptTraceDescriptor(path);
    bool written;
    if (gLostFileLines == 0) {
        written = LFile::_AppendWholeTo(fd, lines, length);
    } else {
        // The count goes in front of the lines, in the same write: both reach the file or neither.
        char note[160];
        char message[128];
        snprintf(message, sizeof(message), "LDebug %u trace lines could not be written to this file before this one",
                 gLostFileLines);
        LDebugFormatLine(note, sizeof(note), message, true);
        size_t noteLength = strlen(note);
        if (length < kLDebugLineSize) {
            char joined[kLDebugLineSize + sizeof(note)];
            memcpy(joined, note, noteLength);
            memcpy(joined + noteLength, lines, length);
            written = LFile::_AppendWholeTo(fd, joined, noteLength + length);
        } else {
            std::string joined(note, noteLength);
            joined.append(lines, length);
            written = LFile::_AppendWholeTo(fd, joined.data(), joined.size());
        }
        if (written)
            gLostFileLines = 0;
    }
    if (!written)
        gLostFileLines += count;
    UnlockAppend();
}

} // namespace

void LDebugAppendToTraceFile(const char* line)
{
    AppendToTraceFile(line, strnlen(line, kLDebugLineSize - 1), 1);
}

void LDebugAppendLinesToTraceFile(const char* lines, size_t length, unsigned count)
{
    if (lines && length)
        AppendToTraceFile(lines, length, count);
}

void LDebugRotateLog(const char* path)
{
    if (!path || !path[0])
        return;
    // What is written from now on goes into the new file, not the kept copy.
    LockAppend();
    CloseKeptTrace();
    UnlockAppend();
    char folder[LSTR];
    char name[LSTR];
    LFile::_GetFolderFromPath(folder, path);
    LFile::_GetFileFromPath(name, path);
    if (char* dot = strrchr(name, '.'))
        *dot = 0;
    // Every kept copy's name must fit before any is moved: the trace is left as it is rather
    // than rotated over names that do not fit.
    char copies[kKeptTraces + 1][LSTR];
    for (int n = kKeptTraces; n >= 1; n--) {
        char kept[LSTR + 16];
        snprintf(kept, sizeof(kept), "%s.%d.txt", name, n);
        if (!LFile::_MakeFilePath(copies[n], folder, kept, ""))
            return;
    }
    char newer[LSTR];
    char older[LSTR];
    for (int n = kKeptTraces; n >= 1; n--) {
        memcpy(newer, copies[n], sizeof(newer));
        if (n == kKeptTraces)
            unlink(newer);
        else
            MoveKeptTrace(newer, older);
        memcpy(older, newer, sizeof(older));
    }
    MoveKeptTrace(path, older);
    unlink(path);
}

void LDebugLogAppInfo()
{
    LDebug::Log("DIAGNOSTIC VERSION TRACE " LPRODUCT_TITLE " v. " LPRODUCT_VERSION " r. " LPRODUCT_REVISION, false);
    LDebug::Log("Build Date/Time: " __DATE__ " " __TIME__, false);

    time_t now = time(nullptr);
    struct tm local;
    char when[64];
    const char* whenText = localtime_r(&now, &local) ? asctime_r(&local, when) : nullptr;
    LDebug::Log("Execution Date/Time: ", whenText, false);

    char cpu[LSTR];
    LMachineGetCPUDescription(cpu);
    LTRACEF("Processor Details: %s (%d CPUs)", cpu, (int)sysconf(_SC_NPROCESSORS_CONF));

    LTRACEF("System memory: %lld", (long long)LMemoryGetPhysicalMemorySize());

    LStringListTemplate<char> gpus;
    LMachineGetGPUDescriptions(gpus);
    for (size_t i = 0; i < gpus.count && i < 255; i++)
        LTRACEF("Graphics Card %zu: %s", i, gpus.list[i]);
    if (gpus.count == 0)
        LDebug::Log("Graphics Card 0: None Detected", false);

    int width = 0;
    int height = 0;
    // The screens are the window layer's: asked through its hooks.
    int screens = gLDebugHooks.pfnMonitorCount && gLDebugHooks.pfnMonitorResolution ? gLDebugHooks.pfnMonitorCount() : 0;
    if (screens < 2) {
        // Before the window system runs there is no screen to ask about.
        if (screens == 1)
            gLDebugHooks.pfnMonitorResolution(1, width, height);
        LTRACEF("Display resolution: %d x %d", width, height);
    } else {
        LDebug::Log("Display count: ", screens, false);
        int primaryWidth = 0;
        int primaryHeight = 0;
        gLDebugHooks.pfnMonitorResolution(0, width, height);
        gLDebugHooks.pfnMonitorResolution(1, primaryWidth, primaryHeight);
        LTRACEF("Display resolution: Virtual = %d x %d, Primary = %d x %d", width, height, primaryWidth,
                primaryHeight);
    }

    // The system that runs the program, by its own name and version.
    std::string system;
    if (!iokit::SystemNameAndVersion(system)) {
        unsigned major = 0;
        unsigned minor = 0;
        unsigned fix = 0;
        SystemVersion(major, minor, fix);
        system = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(fix);
    }
    LTRACEF("MacOS X Version: %s Intel %s", system.c_str(), LIsOS64Bit() ? "64-bit" : "32-bit");

    LDebugLogSVariantState();

    LDebug::Log("NOTE: This file should never be created on release version software.", false);
    LDebug::Log("      If it appears please contact " LMAKER_NAME " Support.", false);
    LDebug::Log(kDashes, false);
}

void LDebugOpenDebugFile()
{
    if (!bOpenDebugFileEnabled) {
        LDebug::Log("OpenDebugFile: opening of debug file has been disabled", false);
        return;
    }
    if (!szDebugFilePath)
        LDebugBuildFilePath();
    if (szDebugFilePath && szDebugFilePath[0] && gLDebugHooks.pfnOpenFile)
        gLDebugHooks.pfnOpenFile(szDebugFilePath);
}

void LDebugOpenTraceFile()
{
    if (!bOpenDebugFileEnabled) {
        LDebug::Log("OpenDebugFile: opening of debug file has been disabled", false);
        return;
    }
    char path[LSTR];
    if (LDebugGetFolderPath(path, nullptr, 0) && LFile::_MakeFilePath(path, path, kTraceFile, "") &&
        gLDebugHooks.pfnOpenFile)
        gLDebugHooks.pfnOpenFile(path);
}

void LDebugOpenDiagnosticFolder()
{
    char folder[LSTR];
    if (LDebugGetFolderPath(folder, nullptr, 0) && gLDebugHooks.pfnRevealInFinder)
        gLDebugHooks.pfnRevealInFinder(folder);
}

LDebug::LDebug()
{
    // The user's file-creation mask stays in force: a mask of 0 would make every file and folder
    // of the program writable by anyone.
    if (!szDebugFilePath)
        LDebugBuildFilePath();
    if (!IsWorkerProcess()) {
        if (KeepTraceFolder(szDebugFilePath)) {
            LDebugRotateLog(szDebugFilePath);
        } else if (szDebugFilePath != szBuildingPath) {
            szDebugFilePath[0] = 0;
            LDebug::Log("LDebug another run of the program keeps the trace file: this run's trace goes to standard "
                        "error only",
                        false);
        }
    }
    bError = false;
    dwRunTickCount = TickCount();
    gDebugReportAssertData = LDebugReportAssertData{};
    LDebugLogAppInfo();
}

LDebug::~LDebug()
{
    if (gLDebugHooks.pfnTraceEnds)
        gLDebugHooks.pfnTraceEnds();
    // The lines real-time threads queued go in before the closing lines.
    LDebugRealTimeStop();
    LDebugLongStringFreeStore();
    LDebugLogSVariantState();
    delete LUnitTestList::pSingleton;
    LUnitTestList::pSingleton = nullptr;
    Log("Execution terminated gracefully.", false);
    Log(kDashes, false);
    bLDebugDestructorRan = true;
    LockAppend();
    CloseKeptTrace();
    UnlockAppend();
    char* path = szDebugFilePath;
    szDebugFilePath = nullptr;
    if (path != szBuildingPath)
        delete[] path;
}
