#pragma once
// The trace: the program's diagnostic log. Every line goes to standard error (and, once the
// trace file has been started, to the trace file). Information lines and error lines; an error
// line is marked with "**". The trace never stops the program and never throws.
//
// Real-time threads. A thread that must never block (a sound-server callback, the driver's
// tick; not the workers that feed and drain their rings) marks itself with
// LDebugMarkThreadRealTime (or an LDebugRealTimeThread object) before its loop starts; the first
// mark of the process starts the trace's writer thread, so it is not made inside the loop. From
// then on that thread's lines are formatted on its own stack into a fixed slot of a queue made
// when the program was loaded, without a lock, and the writer thread puts them into the trace
// file, onto standard error and to the live view in the order they were queued. When the queue
// is full a line is dropped and counted, and the next line written says how many were dropped.
// Lines longer than a slot (511 bytes) are cut.
//
// What a real-time thread may call: the trace's writers (LDebug::Log and its kin, LTRACEPF,
// LDEBUGPF, LTRACEF, LASSERT, LASSERTFUNC, LTRACEUNIXERRORMSG), the lock-free ring buffers,
// atomics. What it must never call: anything that allocates (new, delete, growing strings or
// containers), waits on a lock another thread may hold (LLockObject, mutexes, the activity log
// LOG...), touches files, folders, sockets or pipes it may block on, or windows and alerts;
// waiting for other threads, sleeping.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "kitbase/gen/ltypes.h"

class LDebug {
public:
    LDebug();
    ~LDebug();

    // Start of the run on the 32-bit millisecond clock; the time column counts from it.
    static uint32_t dwRunTickCount;
    // The run has had an error that marks it.
    static bool bError;

    static void Log(const char* text, bool error);
    static void Log(const char* text, const char* text2, bool error);
    static void Log(const char* text, int value, bool error);
    static void Log(const char* text, unsigned int value, bool error);
    static void Log(const char* text, unsigned long value, bool error);

    // The method name taken from a pretty-function text, one blank, then the formatted text.
    static void LogPrettyFunctionF(const char* prettyFunction, bool error, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void LogPrettyFunctionV(const char* prettyFunction, bool error, const char* format, va_list args);
    static void LogAssertFunction(const char* prettyFunction, const char* condition, const char* file, int line);
    static void LogAssert(const char* condition, const char* message, const char* file, int line);

    // The method name of a pretty-function text, written into name (size bytes).
    static void MethodNameFromPrettyFunction(const char* prettyFunction, char* name, size_t size);

    // 32-bit millisecond clock: (seconds * 1000 + microseconds / 1000) modulo 2^32 of the
    // library's wall clock (lclock.h).
    static uint32_t TickCount();
};

// Set when the LDebug destructor has finished; from then on every write is dropped.
extern bool bLDebugDestructorRan;

// The longest line, its CR LF and terminator included; longer lines are cut.
constexpr size_t kLDebugLineSize = 8192;

// Writes one finished line to the trace file (once its path is known) and to standard error.
void LDebugOutputLog(const char* line);
// Formats a finished line: the time, the thread column, the message and CR LF. Gives where the
// message begins.
size_t LDebugFormatLine(char* line, size_t size, const char* message, bool error);

// ---- Real-time threads (the rule is at the top of this file)

// Marks the calling thread real-time: its lines go through the queue from now on. Starts the
// writer thread the first time; call it before the thread's real-time loop.
void LDebugMarkThreadRealTime();
// The calling thread writes its lines itself again.
void LDebugUnmarkThreadRealTime();
bool LDebugIsThreadRealTime();
// Marks the thread that makes it real-time while it lives.
class LDebugRealTimeThread {
public:
    LDebugRealTimeThread() { LDebugMarkThreadRealTime(); }
    ~LDebugRealTimeThread() { LDebugUnmarkThreadRealTime(); }
    LDebugRealTimeThread(const LDebugRealTimeThread&) = delete;
    LDebugRealTimeThread& operator=(const LDebugRealTimeThread&) = delete;
};
// Queues a finished line (message: where its message begins); false when the queue is full and
// the line was dropped (and counted).
bool LDebugRealTimeQueueLine(const char* line, size_t message, bool error);
// Writes every queued line now, in order, on the calling (ordinary) thread.
void LDebugRealTimeFlush();
// The same, but only when lines wait and no other thread is writing them.
void LDebugRealTimeFlushPending();
// Stops the writer thread after it has written every queued line (the trace's end).
void LDebugRealTimeStop();
// How many lines the calling thread has handed to the file and standard error itself (a
// real-time thread: none).
uint64_t LDebugOutputsOnThisThread();
void LDebugCountOutputOnThisThread();

// ---- The trace file

// The trace file's full path in a buffer of LSTR characters (new[]; the LDebug destructor frees
// it); null until first needed, the empty text while it is being built.
extern char* szDebugFilePath;
// Whether the trace file may be opened in the user's default application.
extern bool bOpenDebugFileEnabled;
// Set in a worker process and in self-test runs without alerts: no alert is shown there.
extern bool gAppIsRunningAsProcess;

// True when the real user id is 0 or USER is "root".
bool LIsUserRoot();
// The trace folder "Halvex Software/Traces" in the user's data folder, created when missing.
// False when a folder of it is not the user's own or is open to others' writing, or its path
// does not fit; the reason then goes into reason (size bytes; may be null).
bool LDebugGetFolderPath(char* folder, char* reason, size_t size);
// Builds szDebugFilePath when it is still null. When the trace folder is refused the path is
// left empty and the trace goes to standard error only, with one line saying why.
void LDebugBuildFilePath();
// Moves the kept traces of the given trace path up by one number (".1.txt" to ".9.txt") and
// makes the trace itself copy 1.
void LDebugRotateLog(const char* path);
// The header lines of a run.
void LDebugLogAppInfo();
// Opens the trace file, or the trace folder, on the desktop.
void LDebugOpenTraceFile();
void LDebugOpenDiagnosticFolder();
// Opens szDebugFilePath (built first when null), or traces that opening is disabled.
void LDebugOpenDebugFile();
// Frees the long-string registry (the trace's end).
void LDebugLongStringFreeStore();

// ---- Steps of a line that other modules fill in

// The program-error alert: the show step before a line, the arming step after an error line.
void LDebugAlertShowPending();
void LDebugAlertArm(const char* message);
// The trace file's append.
void LDebugAppendToTraceFile(const char* line);
// The calling thread's call stack as one information line (the argument is not used).
void LDebugCallStack(const void* unused);

// The steps of LDebug::Log, called in this order. Tests may replace one and restore it.
struct LDebugHooks {
    // Before the line is written: on the main thread, show a pending alert.
    void (*pfnBeforeLine)() = LDebugAlertShowPending;
    // The finished line goes to the trace file (before standard error).
    void (*pfnAppendToFile)(const char* line) = LDebugAppendToTraceFile;
    // Then to the live view (window layer: registered at start-up).
    void (*pfnLiveView)(const char* line, bool error) = nullptr;
    // Last, after an error line: arm the alert.
    void (*pfnAfterErrorLine)(const char* message) = LDebugAlertArm;
    // After an LDebug::LogAssert line: the call stack.
    void (*pfnCallStack)(const void* unused) = LDebugCallStack;

    // The window layer's side, registered at start-up by the static-objects unit (the trace
    // itself never includes the window layer); null: nothing is shown.
    // The program-error alert: buttons in screen order yes, cancel, no; with a check box when
    // checkText is set (checkState in: shown, out: as left). Returns 1 yes, 2 cancel, 3 no.
    int (*pfnShowAlert)(const char* text, const char* title, const char* checkText, bool* checkState,
                        const char* yes, const char* no, const char* cancel) = nullptr;
    // The trace ends: the windows that show it close.
    void (*pfnTraceEnds)() = nullptr;
    // The screens for the header of a run: how many the window system knows (0 before it runs)
    // and the size of one (0: the whole desktop). Null: no screen.
    int (*pfnMonitorCount)() = nullptr;
    void (*pfnMonitorResolution)(int monitor, int& width, int& height) = nullptr;
    // The desktop: a file opened with the user's default application (false when refused), a
    // folder shown in the file manager, a web address opened in the browser. Null: nothing opens.
    bool (*pfnOpenFile)(const char* path) = nullptr;
    void (*pfnRevealInFinder)(const char* path) = nullptr;
    void (*pfnOpenWebPage)(const char* address) = nullptr;
};
extern LDebugHooks gLDebugHooks;

void LTRACEF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LDEBUGF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LTRACEUNIXERRORMSG(const char* prefix);

inline void LTRACE(const char* text, const char* text2) { LDebug::Log(text, text2, false); }
inline void LDEBUG(const char* text, const char* text2) { LDebug::Log(text, text2, true); }

// Pointer checks on the arguments of string, file and container functions.
void LDebugValidPtrRead(const void* p);
void LDebugValidPtrWrite(const void* p);
#define LDEBUGVALIDPTRREAD(p) LDebugValidPtrRead((const void*)(p))
#define LDEBUGVALIDPTRWRITE(p) LDebugValidPtrWrite((const void*)(p))
// The stack-range test behind the pointer checks; off.
extern bool bDoHeapWalk;

// True when the pointer lies on the calling thread's stack (registered threads only).
bool LDebugIsStackPtr(const void* p);
#define LDEBUGMUSTBEHEAPPTR(p)                                                                    \
    do {                                                                                          \
        if (LDebugIsStackPtr(p))                                                                  \
            LDebug::Log("LDEBUGMUSTBEHEAPPTR Passing a pointer to an object on the stack which "  \
                        "should be a heap pointer", true);                                        \
    } while (0)

// Registry of long-string buffers.
void LDebugLongStringAdd(const void* p);
void LDebugLongStringRemove(const void* p);
// Remove, then Add, in one call: a buffer that takes another's place.
void LDebugLongStringReplace(const void* removed, const void* added);
// While one lives on a thread, the Held calls made on that thread are kept back and made
// together, in order, under one lock: when the outermost ends, when the room for them is full,
// or before any other registry call on the thread. A call may be held only for a buffer whose
// memory nobody can reuse meanwhile: one just allocated (Add), a pool block whose chunk the
// thread still holds (Remove). Without a batch they are the plain calls.
class LDebugLongStringBatch {
public:
    LDebugLongStringBatch();
    ~LDebugLongStringBatch();
    LDebugLongStringBatch(const LDebugLongStringBatch&) = delete;
    LDebugLongStringBatch& operator=(const LDebugLongStringBatch&) = delete;
};
void LDebugLongStringAddHeld(const void* p);
void LDebugLongStringRemoveHeld(const void* p);
// Makes the calls held on this thread now.
void LDebugLongStringMakeHeldCalls();
bool LDebugLongStringTest(const void* p);
#define LDEBUGMUSTBESHORTSTR(s)                                                                   \
    do {                                                                                          \
        if (LDebugLongStringTest(s))                                                              \
            LDebug::Log("LDEBUGMUSTBESHORTSTR Passing a pointer to a long string to a "           \
                        "non-string-size-limiting function. Use tstrlcpy instead. String: ",      \
                        (const char*)(s), true);                                                  \
    } while (0)

// While one lives, the calling thread's information lines are dropped before they are formatted;
// its error lines (assertions included) are written as ever. For work repeated over many files
// whose every step would write its own lines (the recordings list reading each file's length).
// Scopes nest.
class LDebugQuietInformation {
public:
    LDebugQuietInformation();
    ~LDebugQuietInformation();
    LDebugQuietInformation(const LDebugQuietInformation&) = delete;
    LDebugQuietInformation& operator=(const LDebugQuietInformation&) = delete;
};
// True while the calling thread is inside an LDebugQuietInformation scope.
bool LDebugIsInformationQuiet();

// Thread table.
void LDebugThreadDataStartThread(const char* name);
void LDebugThreadDataStopThread();
// Rewrites the calling thread's name in the table (at most 7 characters); false when the thread
// is not registered.
bool LDebugThreadDataSetName(const char* name);
// Writes the calling thread's column text (name or "%.4d" of the id) into column (8 bytes).
void LDebugThreadColumn(char* column, size_t size);

// Assertions never stop the program.
#define LASSERT(cond, message)                                                                    \
    do {                                                                                          \
        if (!(cond))                                                                              \
            LDebug::LogAssert(#cond, message, __FILE__, __LINE__);                                \
    } while (0)
#define LASSERTFUNC(cond)                                                                         \
    do {                                                                                          \
        if (!(cond))                                                                              \
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, #cond, __FILE__, __LINE__);            \
    } while (0)
// The same with the condition written out by the caller (in the platform's words).
#define LASSERTTEXT(cond, text)                                                                   \
    do {                                                                                          \
        if (!(cond))                                                                              \
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, text, __FILE__, __LINE__);             \
    } while (0)

// The ordinary way to trace: the calling function's name, then the formatted text.
#define LTRACEPF(...) LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, __VA_ARGS__)
#define LDEBUGPF(...) LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, __VA_ARGS__)
