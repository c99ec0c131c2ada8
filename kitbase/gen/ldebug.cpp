#include "kitbase/gen/ldebug.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebugheld.h"
#include "kitbase/gen/ldebugstandarderror.h"
#include "kitbase/gen/lmutex.h"
#include "kitbase/unix/llockobject.h"
#include "kitbase/unix/lthreadidentity.h"

uint32_t LDebug::dwRunTickCount = 0;
bool LDebug::bError = false;
bool bLDebugDestructorRan = false;
bool bDoHeapWalk = false;
LDebugHooks gLDebugHooks;

namespace {

constexpr size_t kLineSize = kLDebugLineSize;
constexpr int kMaxThreads = 64;
constexpr int32_t kFree = -1;
constexpr int32_t kFilling = -2;
constexpr long kStackWarningBytes = 500000;
// Under a sanitizer the stack is no measure: the thread sanitizer's state sits at the top of
// each thread's stack mapping, and the address sanitizer moves locals to a stack of its own. g++
// says so with __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang (up to 16 at least) only
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LDEBUG_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LDEBUG_UNDER_SANITIZER 1
#endif
#endif
#if defined(LDEBUG_UNDER_SANITIZER)
constexpr bool kStackMeasured = false;
#else
constexpr bool kStackMeasured = true;
#endif

// A slot is claimed and freed under the table's lock; every thread looks its own slot up without
// the lock. The other fields are written by the slot's thread before it publishes its id, and
// read only by the thread whose id the slot holds.
struct DebugThreadData {
    std::atomic<int32_t> threadId;
    const char* stackTop;
    uint8_t flag;
    char name[8];
};

DebugThreadData gDebugThreadData[kMaxThreads];
std::atomic<int> gnDebugThreads{0};
// Guards the claiming and freeing of slots (ClaimSlotLocked, FreeSlotLocked); taken alone, never
// with another lock held. Never destroyed: threads may still come and go while the program's
// static objects are torn down.
constinit LMutex gDebugThreadsLock;

constexpr size_t kLongStringSlots = 200;
// The side index: a pointer's slot by hash, open addressing with linear probing; over twice the
// slots so that chains stay short. Entries hold slot + 1, 0 is an empty bucket.
constexpr size_t kLongStringIndexSize = 512;
constexpr size_t kLongStringUsedWords = (kLongStringSlots + 63) / 64;
struct LongStringListStore {
    const void* slots[kLongStringSlots];
    uint64_t lastFreed;
    uint64_t overwriteIndex;
    // Kept beside the slots so that no call scans them: which slots hold a pointer (bit set),
    // and where each pointer sits. All zero is the empty store.
    uint64_t used[kLongStringUsedWords];
    uint8_t index[kLongStringIndexSize];
};
static_assert(kLongStringSlots < 256, "index entries are one byte");
// Strings are made and freed on every thread; the registry is changed and read under this lock,
// taken once per call and never while another lock is held.
constinit LMutex gLongStringLock;
LongStringListStore* gpLDebugLongStringListStore GUARDED_BY(gLongStringLock) PT_GUARDED_BY(gLongStringLock) = nullptr;

size_t LongStringHome(const void* p)
{
    return (size_t)(((uint64_t)(uintptr_t)p * 0x9E3779B97F4A7C15ull) >> 55) & (kLongStringIndexSize - 1);
}

// The lowest slot holding p (the one a scan from slot 0 would find), or kLongStringSlots. Every
// entry of p lies between its home bucket and the next empty one.
size_t LongStringFind(const LongStringListStore* store, const void* p)
{
    size_t found = kLongStringSlots;
    for (size_t b = LongStringHome(p); store->index[b]; b = (b + 1) & (kLongStringIndexSize - 1)) {
        size_t slot = store->index[b] - 1u;
        if (store->slots[slot] == p && slot < found)
            found = slot;
    }
    return found;
}

// Takes the pointer out of slot (which holds one) and out of the index; the slot is left empty.
void LongStringEmptySlot(LongStringListStore* store, size_t slot)
{
    const size_t mask = kLongStringIndexSize - 1;
    size_t i = LongStringHome(store->slots[slot]);
    while (store->index[i] != slot + 1)
        i = (i + 1) & mask;
    // Backward-shift deletion: later entries of the chain that may not stay behind the gap move
    // into it, so that no chain is broken.
    for (size_t j = i;;) {
        j = (j + 1) & mask;
        if (!store->index[j])
            break;
        size_t home = LongStringHome(store->slots[store->index[j] - 1u]);
        bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays)
            continue;
        store->index[i] = store->index[j];
        i = j;
    }
    store->index[i] = 0;
    store->slots[slot] = nullptr;
    store->used[slot / 64] &= ~(1ull << (slot % 64));
}

void LongStringFillSlot(LongStringListStore* store, size_t slot, const void* p)
{
    if (store->used[slot / 64] >> (slot % 64) & 1)
        LongStringEmptySlot(store, slot);
    store->slots[slot] = p;
    if (!p)
        return;
    store->used[slot / 64] |= 1ull << (slot % 64);
    size_t b = LongStringHome(p);
    while (store->index[b])
        b = (b + 1) & (kLongStringIndexSize - 1);
    store->index[b] = (uint8_t)(slot + 1);
}

// The first empty slot from slot 0, or kLongStringSlots when all are taken.
size_t LongStringFirstEmpty(const LongStringListStore* store)
{
    for (size_t w = 0; w < kLongStringUsedWords; w++) {
        uint64_t empty = ~store->used[w];
        if (empty) {
            size_t slot = w * 64 + (size_t)std::countr_zero(empty);
            return slot < kLongStringSlots ? slot : kLongStringSlots;
        }
    }
    return kLongStringSlots;
}

void LongStringAddLocked(const void* p) REQUIRES(gLongStringLock)
{
    if (!gpLDebugLongStringListStore)
        gpLDebugLongStringListStore = new LongStringListStore{};
    LongStringListStore* store = gpLDebugLongStringListStore;
    if (store->lastFreed < kLongStringSlots) {
        LongStringFillSlot(store, (size_t)store->lastFreed, p);
        store->lastFreed = 0xFFFFFFFF;
        return;
    }
    size_t slot = LongStringFirstEmpty(store);
    if (slot < kLongStringSlots) {
        LongStringFillSlot(store, slot, p);
        return;
    }
    slot = store->overwriteIndex < kLongStringSlots ? (size_t)store->overwriteIndex : 0;
    LongStringFillSlot(store, slot, p);
    store->overwriteIndex = slot + 1;
}

void LongStringRemoveLocked(const void* p) REQUIRES(gLongStringLock)
{
    LongStringListStore* store = gpLDebugLongStringListStore;
    if (!p || !store)
        return;
    size_t slot = LongStringFind(store, p);
    if (slot >= kLongStringSlots)
        return;
    LongStringEmptySlot(store, slot);
    store->lastFreed = slot;
}

DebugThreadData* FindThread(int32_t id)
{
    int n = gnDebugThreads.load(std::memory_order_acquire);
    if (n > kMaxThreads)
        n = kMaxThreads;
    for (int i = 0; i < n; i++) {
        if (gDebugThreadData[i].threadId.load(std::memory_order_acquire) == id)
            return &gDebugThreadData[i];
    }
    return nullptr;
}

} // namespace

namespace {

// Two digits of a number below 100, or three below 1000, as "%.2d" and "%.3d" write them.
char* PutDigits(char* at, unsigned value, int digits)
{
    for (int i = digits - 1; i >= 0; i--) {
        at[i] = (char)('0' + value % 10);
        value /= 10;
    }
    return at + digits;
}

// The thread column of the thread whose entry (or null) it is: as LDebugThreadColumn writes it.
size_t PutThreadColumn(char* column, size_t size, const DebugThreadData* entry, int32_t id)
{
    if (entry) {
        size_t n = strnlen(entry->name, sizeof(entry->name));
        if (n >= size)
            n = size - 1;
        memcpy(column, entry->name, n);
        column[n] = 0;
        return n;
    }
    // "%.4d" of id % 10000, by hand for the ids threads have (this runs for every line).
    int value = (int)(id % 10000);
    if (value >= 0 && size > 4) {
        PutDigits(column, (unsigned)value, 4);
        column[4] = 0;
        return 4;
    }
    int n = snprintf(column, size, "%.4d", value);
    return n < 0 ? 0 : std::min((size_t)n, size - 1);
}

// The time, the marks and the thread column of a line ("%.2d:%.2d:%.2d.%.3d" then "  " or "**"
// around the column), written by hand: this runs for every line. Gives its length; size is at
// least kPrefixRoom.
constexpr size_t kPrefixRoom = 32;
size_t PutLinePrefix(char* line, bool error, const DebugThreadData* entry, int32_t id)
{
    uint32_t elapsed = LDebug::TickCount() - LDebug::dwRunTickCount;
    char* at = line;
    at = PutDigits(at, (elapsed / 3600000u) % 24u, 2);
    *at++ = ':';
    at = PutDigits(at, (elapsed / 60000u) % 60u, 2);
    *at++ = ':';
    at = PutDigits(at, (elapsed / 1000u) % 60u, 2);
    *at++ = '.';
    at = PutDigits(at, elapsed % 1000u, 3);
    const char mark = error ? '*' : ' ';
    *at++ = mark;
    *at++ = mark;
    at += PutThreadColumn(at, 8, entry, id);
    *at++ = mark;
    *at++ = mark;
    return (size_t)(at - line);
}

// Puts CR LF after the message that ends at end (a line of size bytes), as much as fits with the
// terminator, and gives the line's length.
size_t EndLine(char* line, size_t end, size_t size)
{
    const char tail[] = "\r\n";
    for (size_t i = 0; i < 2 && end + 1 < size; i++)
        line[end++] = tail[i];
    line[end] = 0;
    return end;
}

} // namespace

size_t LDebugFormatLine(char* line, size_t size, const char* message, bool error)
{
    const int32_t id = LGetCurrentThreadId();
    char prefix[kPrefixRoom];
    size_t start = PutLinePrefix(prefix, error, FindThread(id), id);
    if (!size)
        return 0;
    size_t n = std::min(start, size - 1);
    memcpy(line, prefix, n);
    size_t length = strlen(message);
    size_t room = size - 1 - n;
    size_t copied = std::min(length, room);
    memcpy(line + n, message, copied);
    EndLine(line, n + copied, size);
    return start < size ? start : size - 1;
}

namespace {

// The top of the calling thread's stack; near is a local of the caller, the fallback.
const char* StackTop(const char* near)
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return near;
    void* base = nullptr;
    size_t size = 0;
    int result = pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    if (result != 0 || !base)
        return near;
    return (const char*)base + size;
}

} // namespace

uint32_t LDebug::TickCount()
{
    struct timeval tv = LClockWallTime();
    return (uint32_t)((uint64_t)tv.tv_sec * 1000u + (uint64_t)tv.tv_usec / 1000u);
}

namespace {

// The copy on standard error while a program holds it (LDebugHoldStandardError). Everything here
// is constant-initialised: the hold is taken before any constructor of the library runs.
enum StandardErrorState { kStandardErrorWritten = 0, kStandardErrorHeld, kStandardErrorDropped };
std::atomic<int> gStandardErrorState{kStandardErrorWritten};
// Guards the state's changes and the held bytes. Taken last: inside the held lines' lock
// (gHeldMutex) when those are written, never held while another lock is taken. Recursive: a
// signal handler may write a line while its thread holds it.
LPosixMutex gStandardErrorMutex = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
constexpr size_t kStandardErrorHeldBytes = 64 * 1024;
char gStandardErrorHeld[kStandardErrorHeldBytes] GUARDED_BY(gStandardErrorMutex);
size_t gStandardErrorHeldLength GUARDED_BY(gStandardErrorMutex) = 0;

void WriteAllToStandardError(const char* text, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(STDERR_FILENO, text + done, length - done);
        if (n > 0)
            done += (size_t)n;
        else if (n == -1 && errno == EINTR)
            continue;
        else
            break;
    }
}

void WriteToStandardError(const char* text, size_t length)
{
    if (gStandardErrorState.load(std::memory_order_acquire) == kStandardErrorWritten) {
        WriteAllToStandardError(text, length);
        return;
    }
    gStandardErrorMutex.Lock();
    const int state = gStandardErrorState.load(std::memory_order_relaxed);
    if (state == kStandardErrorHeld) {
        // Lines past the room are left to the trace file.
        if (length <= kStandardErrorHeldBytes - gStandardErrorHeldLength) {
            memcpy(gStandardErrorHeld + gStandardErrorHeldLength, text, length);
            gStandardErrorHeldLength += length;
        }
    } else if (state == kStandardErrorWritten) {
        WriteAllToStandardError(text, length);
    }
    gStandardErrorMutex.UnLock();
}

// The held lines (ldebugheld.h): finished lines one after the other, and where each ends. Changed
// and written under gHeldMutex, recursive: a signal handler may write a line while its thread
// holds one.
constexpr size_t kHeldBytes = 64 * 1024;
constexpr size_t kHeldLines = 1024;
struct HeldLines {
    char text[kHeldBytes];
    size_t length;
    size_t ends[kHeldLines];
    size_t count;
    // They are being written: a line a hook writes meanwhile does not write them again.
    bool writing;
    // The method name of the pretty-function held last, taken from it once.
    const char* prettyFunction;
    char method[256];
    size_t methodLength;
};
// Guards gHeld; taken before the trace file's append lock (ldebugfile.cpp), which writing them
// takes.
LPosixMutex gHeldMutex = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
HeldLines gHeld GUARDED_BY(gHeldMutex);
pthread_once_t gHeldOnce = PTHREAD_ONCE_INIT;
// Lines are held; read without the lock by every line written.
std::atomic<bool> gAnyHeld{false};

void LockHeld() ACQUIRE(gHeldMutex)
{
    gHeldMutex.Lock();
}

void UnlockHeld() RELEASE(gHeldMutex)
{
    gHeldMutex.UnLock();
}

// A child of fork has only the forking thread, and the parent writes the lines it held (what the
// child copied may be halfway changed: it is dropped). Without the lock, which is made anew here:
// no other thread runs in the child.
void ResetHeldInChild() NO_THREAD_SAFETY_ANALYSIS
{
    pthread_mutex_t fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    gHeldMutex.native = fresh;
    gHeld.length = 0;
    gHeld.count = 0;
    gHeld.writing = false;
    gAnyHeld.store(false, std::memory_order_relaxed);
}

// Held lines for the live view, shown once the lock is let go: the view belongs to the window
// layer, which is never called with the trace's lock held.
struct ShownLater {
    std::string text;
    std::vector<size_t> ends;
};

// The held line at (ends: where each ends in text), terminated, in line.
const char* HeldLine(const char* text, const size_t* ends, size_t at, char* line)
{
    size_t begin = at ? ends[at - 1] : 0;
    memcpy(line, text + begin, ends[at] - begin);
    line[ends[at] - begin] = 0;
    return line;
}

// With the lock held: the held lines go to the file and to standard error, one write each, and
// into later for the live view when it is there.
void WriteHeldLocked(ShownLater& later) REQUIRES(gHeldMutex)
{
    if (gHeld.count == 0 || gHeld.writing)
        return;
    gHeld.writing = true;
    for (size_t at = 0; at < gHeld.count; at++)
        LDebugCountOutputOnThisThread();
    if (gLDebugHooks.pfnAppendToFile == LDebugAppendToTraceFile) {
        LDebugAppendLinesToTraceFile(gHeld.text, gHeld.length, (unsigned)gHeld.count);
    } else if (gLDebugHooks.pfnAppendToFile) {
        char line[kLineSize];
        for (size_t at = 0; at < gHeld.count; at++)
            gLDebugHooks.pfnAppendToFile(HeldLine(gHeld.text, gHeld.ends, at, line));
    }
    WriteToStandardError(gHeld.text, gHeld.length);
    if (gLDebugHooks.pfnLiveView) {
        later.text.append(gHeld.text, gHeld.length);
        size_t base = later.ends.empty() ? 0 : later.ends.back();
        for (size_t at = 0; at < gHeld.count; at++)
            later.ends.push_back(base + gHeld.ends[at]);
    }
    gHeld.length = 0;
    gHeld.count = 0;
    gAnyHeld.store(false, std::memory_order_relaxed);
    gHeld.writing = false;
}

// Without the lock.
void ShowHeldLines(const ShownLater& later)
{
    if (later.ends.empty() || !gLDebugHooks.pfnLiveView)
        return;
    char line[kLineSize];
    for (size_t at = 0; at < later.ends.size(); at++)
        gLDebugHooks.pfnLiveView(HeldLine(later.text.data(), later.ends.data(), at, line), false);
}

// A finished line of the given length to the trace file and standard error (one write there: the
// stream is unbuffered, so nothing of stdio's stands between). Lines held before it go first.
void OutputLine(const char* line, size_t length)
{
    LDebugWriteHeldLines();
    LDebugCountOutputOnThisThread();
    if (gLDebugHooks.pfnAppendToFile)
        gLDebugHooks.pfnAppendToFile(line);
    WriteToStandardError(line, length);
}

} // namespace

void LDebugHoldStandardError()
{
    gStandardErrorMutex.Lock();
    if (gStandardErrorState.load(std::memory_order_relaxed) == kStandardErrorWritten)
        gStandardErrorState.store(kStandardErrorHeld, std::memory_order_release);
    gStandardErrorMutex.UnLock();
}

void LDebugReleaseStandardError(bool write)
{
    gStandardErrorMutex.Lock();
    if (gStandardErrorState.load(std::memory_order_relaxed) == kStandardErrorHeld) {
        if (write)
            WriteAllToStandardError(gStandardErrorHeld, gStandardErrorHeldLength);
        gStandardErrorHeldLength = 0;
        gStandardErrorState.store(write ? kStandardErrorWritten : kStandardErrorDropped, std::memory_order_release);
    }
    gStandardErrorMutex.UnLock();
}

void LDebugWriteHeldLines()
{
    if (!gAnyHeld.load(std::memory_order_acquire))
        return;
    ShownLater later;
    LockHeld();
    WriteHeldLocked(later);
    UnlockHeld();
    ShowHeldLines(later);
}

void LDebugOutputLog(const char* line)
{
    OutputLine(line, strlen(line));
}

void LDebugThreadColumn(char* column, size_t size)
{
    if (!size)
        return;
    int32_t id = LGetCurrentThreadId();
    PutThreadColumn(column, size, FindThread(id), id);
}

namespace {

// The steps of a line before its text: the alert's show step and the stack check. Gives the
// calling thread's entry (or null) for the thread column.
const DebugThreadData* BeginLine(bool error, bool realTime, int32_t id)
{
    if (!realTime && gLDebugHooks.pfnBeforeLine)
        gLDebugHooks.pfnBeforeLine();
    char here;
    const DebugThreadData* entry = FindThread(id);
    if (kStackMeasured && entry && !error && entry->stackTop) {
        long used = (long)(entry->stackTop - &here);
        if (used > kStackWarningBytes)
            LDebug::Log("Stack use is too high on this thread: ", (int)used, true);
    }
    return entry;
}

// The steps of a finished line (length bytes, its message from message on): queued for the
// writer on a real-time thread; otherwise to the file and standard error, the live view, and
// after an error line the alert's arming.
void FinishLine(const char* line, size_t length, size_t message, size_t messageEnd, const char* text, bool error,
                bool realTime)
{
    if (realTime) {
        LDebugRealTimeQueueLine(line, message, error);
        return;
    }
    // Lines of real-time threads queued before this one come first.
    LDebugRealTimeFlushPending();
    OutputLine(line, length);

    if (gLDebugHooks.pfnLiveView)
        gLDebugHooks.pfnLiveView(line, error);
    if (error && gLDebugHooks.pfnAfterErrorLine) {
        if (text) {
            gLDebugHooks.pfnAfterErrorLine(text);
            return;
        }
        // The message formatted into the line, alone.
        char alone[kLineSize];
        size_t n = messageEnd - message;
        memcpy(alone, line + message, n);
        alone[n] = 0;
        gLDebugHooks.pfnAfterErrorLine(alone);
    }
}

} // namespace

namespace {
// Depth of the calling thread's LDebugQuietInformation scopes.
thread_local int tQuietInformation = 0;
} // namespace

LDebugQuietInformation::LDebugQuietInformation()
{
    tQuietInformation++;
}

LDebugQuietInformation::~LDebugQuietInformation()
{
    tQuietInformation--;
}

bool LDebugIsInformationQuiet()
{
    return tQuietInformation > 0;
}

void LDebug::Log(const char* text, bool error)
{
    if (bLDebugDestructorRan || (!error && tQuietInformation > 0))
        return;
    if (!text)
        text = "";
    const bool realTime = LDebugIsThreadRealTime();
    const int32_t id = LGetCurrentThreadId();
    const DebugThreadData* entry = BeginLine(error, realTime, id);

    char line[kLineSize];
    size_t start = PutLinePrefix(line, error, entry, id);
    size_t copied = std::min(strlen(text), sizeof(line) - 1 - start);
    memcpy(line + start, text, copied);
    size_t length = EndLine(line, start + copied, sizeof(line));
    FinishLine(line, length, start, start + copied, text, error, realTime);
}

void LDebug::Log(const char* text, const char* text2, bool error)
{
    char buffer[kLineSize];
    if (!text2) {
        text2 = "!!! NULL !!!";
        bError = true;
    }
    if (!error && tQuietInformation > 0)
        return;
    snprintf(buffer, sizeof(buffer), "%s%s", text ? text : "", text2);
    Log(buffer, error);
}

void LDebug::Log(const char* text, int value, bool error)
{
    if (!error && tQuietInformation > 0)
        return;
    char buffer[kLineSize];
    snprintf(buffer, sizeof(buffer), "%s%d", text ? text : "", value);
    Log(buffer, error);
}

void LDebug::Log(const char* text, unsigned int value, bool error)
{
    if (!error && tQuietInformation > 0)
        return;
    char buffer[kLineSize];
    snprintf(buffer, sizeof(buffer), "%s%u", text ? text : "", value);
    Log(buffer, error);
}

void LDebug::Log(const char* text, unsigned long value, bool error)
{
    if (!error && tQuietInformation > 0)
        return;
    char buffer[kLineSize];
    snprintf(buffer, sizeof(buffer), "%s%lu", text ? text : "", value);
    Log(buffer, error);
}

void LDebug::MethodNameFromPrettyFunction(const char* text, char* name, size_t size)
{
    if (!size)
        return;
    name[0] = 0;
    if (!text)
        return;
    const char* start = text;
    const char* end = nullptr;
    if (strchr(text, '[')) {
        // From the last '[' before the first ']' up to and including that ']'.
        const char* p = text;
        while (*p) {
            if (*p == '[') {
                start = p;
                if (!p[1])
                    break;
                p += 2;
                continue;
            }
            if (*p == ']') {
                end = p + 1;
                break;
            }
            p++;
        }
    } else {
        // After the last blank before the first '('.
        const char* p = text;
        while (*p) {
            if (*p == ' ') {
                start = p + 1;
                if (!p[1])
                    break;
                p += 2;
                continue;
            }
            if (*p == '(') {
                end = p;
                break;
            }
            p++;
        }
    }
    if (!end)
        end = start + strlen(start);
    // g++ writes "[with T = char]" where the other compiler writes "[T = char]": name them alike.
    size_t n = 0;
    if (*start == '[' && strncmp(start + 1, "with ", 5) == 0 && end - start >= 6) {
        name[n++] = '[';
        start += 6;
    }
    size_t rest = (size_t)(end - start);
    if (n + rest >= size)
        rest = size - 1 - n;
    memcpy(name + n, start, rest);
    name[n + rest] = 0;
}

void LDebug::LogPrettyFunctionV(const char* prettyFunction, bool error, const char* format, va_list args)
{
    if (bLDebugDestructorRan || (!error && tQuietInformation > 0))
        return;
    const bool realTime = LDebugIsThreadRealTime();
    const int32_t id = LGetCurrentThreadId();
    const DebugThreadData* entry = BeginLine(error, realTime, id);

    // Formatted in place after the columns: the method name, one blank, the text.
    char line[kLineSize];
    size_t start = PutLinePrefix(line, error, entry, id);
    const size_t room = sizeof(line) - start;
    char* message = line + start;
    MethodNameFromPrettyFunction(prettyFunction, message, room);
    size_t n = strlen(message);
    if (n + 1 < room) {
        message[n++] = ' ';
        message[n] = 0;
        vsnprintf(message + n, room - n, format ? format : "", args);
        // Up to a zero byte the text may hold, as any line.
        n += strlen(message + n);
    }
    size_t length = EndLine(line, start + n, sizeof(line));
    FinishLine(line, length, start, start + n, nullptr, error, realTime);
}

void LDebug::LogPrettyFunctionF(const char* prettyFunction, bool error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogPrettyFunctionV(prettyFunction, error, format, args);
    va_end(args);
}

void LDebugHoldPrettyFunctionLine(const char* prettyFunction, const char* message)
{
    if (bLDebugDestructorRan || tQuietInformation > 0)
        return;
    if (!message)
        message = "";
    if (LDebugIsThreadRealTime()) {
        LDebug::LogPrettyFunctionF(prettyFunction, false, "%s", message);
        return;
    }
    pthread_once(&gHeldOnce, [] {
        pthread_atfork(nullptr, nullptr, ResetHeldInChild);
        atexit([] {
            if (!bLDebugDestructorRan)
                LDebugWriteHeldLines();
        });
    });
    const int32_t id = LGetCurrentThreadId();
    const DebugThreadData* entry = BeginLine(false, false, id);

    // As LogPrettyFunctionV formats it: the columns, the method name, one blank, the text.
    char line[kLineSize];
    size_t start = PutLinePrefix(line, false, entry, id);
    const size_t room = sizeof(line) - start;
    char* text = line + start;
    LockHeld();
    size_t n;
    if (prettyFunction && prettyFunction == gHeld.prettyFunction) {
        n = gHeld.methodLength;
        memcpy(text, gHeld.method, n);
        text[n] = 0;
    } else {
        LDebug::MethodNameFromPrettyFunction(prettyFunction, text, room);
        n = strlen(text);
        gHeld.prettyFunction = prettyFunction && n < sizeof(gHeld.method) ? prettyFunction : nullptr;
        if (gHeld.prettyFunction) {
            memcpy(gHeld.method, text, n);
            gHeld.methodLength = n;
        }
    }
    if (n + 1 < room) {
        text[n++] = ' ';
        size_t copied = strnlen(message, room - n - 1);
        memcpy(text + n, message, copied);
        n += copied;
    }
    size_t length = EndLine(line, start + n, sizeof(line));
    ShownLater later;
    if (gHeld.count == kHeldLines || gHeld.length + length > kHeldBytes)
        WriteHeldLocked(later);
    if (gHeld.count == kHeldLines || gHeld.length + length > kHeldBytes) {
        // Held lines are being written below this call (a hook's line): this one goes at once.
        UnlockHeld();
        FinishLine(line, length, start, start + n, nullptr, false, false);
        return;
    }
    memcpy(gHeld.text + gHeld.length, line, length);
    gHeld.length += length;
    gHeld.ends[gHeld.count++] = gHeld.length;
    gAnyHeld.store(true, std::memory_order_release);
    UnlockHeld();
    ShowHeldLines(later);
}

void LDebug::LogAssertFunction(const char* prettyFunction, const char* condition, const char* file, int line)
{
    if (bLDebugDestructorRan)
        return;
    char buffer[kLineSize];
    MethodNameFromPrettyFunction(prettyFunction, buffer, sizeof(buffer));
    size_t n = strlen(buffer);
    snprintf(buffer + n, sizeof(buffer) - n, " ASSERTION FAILED %s file: %s line: %d", condition ? condition : "",
             file ? file : "", line);
    Log(buffer, true);
}

void LDebug::LogAssert(const char* condition, const char* message, const char* file, int line)
{
    if (bLDebugDestructorRan)
        return;
    char what[260];
    snprintf(what, sizeof(what), "(%s) \"%s\"", condition ? condition : "", message ? message : "");
    char buffer[360];
    snprintf(buffer, sizeof(buffer), "ASSERTION FAILED %s file: %s line: %d", what, file ? file : "", line);
    Log(buffer, true);
    // Walking the stack is not for a real-time thread.
    if (gLDebugHooks.pfnCallStack && !LDebugIsThreadRealTime())
        gLDebugHooks.pfnCallStack(nullptr);
}

static void LogFormatted(bool error, const char* format, va_list args)
{
    if (!error && tQuietInformation > 0)
        return;
    char buffer[512];
    vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
    LDebug::Log(buffer, error);
}

void LTRACEF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFormatted(false, format, args);
    va_end(args);
}

void LDEBUGF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFormatted(true, format, args);
    va_end(args);
}

void LTRACEUNIXERRORMSG(const char* prefix)
{
    int error = errno;
    if (tQuietInformation > 0)
        return;
    char text[260];
    const char* message = strerror_r(error, text, sizeof(text));
    // The whole line is cut to 259 characters.
    char buffer[260];
    int n = snprintf(buffer, sizeof(buffer), "LTRACEUNIXERRORMSG %s errno=\"", prefix ? prefix : "");
    if (n >= 0 && (size_t)n < sizeof(buffer))
        snprintf(buffer + n, sizeof(buffer) - n, "%s\"", message);
    LDebug::Log(buffer, false);
    errno = error;
}

void LDebugValidPtrRead(const void* p)
{
    if (!p)
        LDebug::Log("LDEBUGVALIDPTRREAD attempting to read from a null ptr", true);
}

void LDebugValidPtrWrite(const void* p)
{
    if (!p)
        LDebug::Log("LDEBUGVALIDPTRWRITE attempting to read from a null ptr", true);
}

bool LDebugIsStackPtr(const void* p)
{
    const DebugThreadData* entry = FindThread(LGetCurrentThreadId());
    if (!entry || !entry->stackTop)
        return false;
    char here;
    intptr_t top = (intptr_t)entry->stackTop;
    intptr_t offset = top - (intptr_t)p;
    intptr_t used = top - (intptr_t)&here;
    return offset > 0 && offset < used + 1024;
}

namespace {

// The registry calls held back on this thread while batches are open there, in order.
struct HeldLongStringCalls {
    static constexpr int kRoom = 1024;
    int nBatches = 0;
    int count = 0;
    const void* pointer[kRoom];
    bool add[kRoom];
};
thread_local HeldLongStringCalls tHeld;

// Whether an add would overwrite a slot: every slot taken and no slot freed last.
bool LongStringStoreFull() REQUIRES(gLongStringLock)
{
    const LongStringListStore* store = gpLDebugLongStringListStore;
    return store && store->lastFreed >= kLongStringSlots && LongStringFirstEmpty(store) >= kLongStringSlots;
}

// Makes the calls held on this thread; the registry's lock is held.
void MakeHeldCallsLocked() REQUIRES(gLongStringLock)
{
    HeldLongStringCalls& held = tHeld;
    for (int i = 0; i < held.count; i++) {
        if (!held.add[i]) {
            LongStringRemoveLocked(held.pointer[i]);
            continue;
        }
        // In a full store, adds of pointers take the slots in turn: of a run longer than the
        // store only the last kLongStringSlots leave a trace (each slot is taken again by one of
        // them), so the earlier ones only move the turn on.
        int end = i;
        while (end < held.count && held.add[end] && held.pointer[end])
            end++;
        if ((size_t)(end - i) > kLongStringSlots && LongStringStoreFull()) {
            LongStringListStore* store = gpLDebugLongStringListStore;
            size_t skipped = (size_t)(end - i) - kLongStringSlots;
            size_t first = store->overwriteIndex < kLongStringSlots ? (size_t)store->overwriteIndex : 0;
            store->overwriteIndex = (first + skipped - 1) % kLongStringSlots + 1;
            i += (int)skipped;
        }
        if (end == i)
            end++; // an add of null
        for (; i < end; i++)
            LongStringAddLocked(held.pointer[i]);
        i--;
    }
    held.count = 0;
}

void HoldCall(const void* p, bool add)
{
    HeldLongStringCalls& held = tHeld;
    if (!held.nBatches) {
        LMutexLocker lock(gLongStringLock);
        if (add)
            LongStringAddLocked(p);
        else
            LongStringRemoveLocked(p);
        return;
    }
    held.pointer[held.count] = p;
    held.add[held.count] = add;
    if (++held.count == HeldLongStringCalls::kRoom)
        LDebugLongStringMakeHeldCalls();
}

} // namespace

void LDebugLongStringAdd(const void* p)
{
    LMutexLocker lock(gLongStringLock);
    MakeHeldCallsLocked();
    LongStringAddLocked(p);
}

void LDebugLongStringRemove(const void* p)
{
    LMutexLocker lock(gLongStringLock);
    MakeHeldCallsLocked();
    LongStringRemoveLocked(p);
}

void LDebugLongStringReplace(const void* removed, const void* added)
{
    LMutexLocker lock(gLongStringLock);
    MakeHeldCallsLocked();
    LongStringRemoveLocked(removed);
    LongStringAddLocked(added);
}

void LDebugLongStringAddHeld(const void* p)
{
    HoldCall(p, true);
}

void LDebugLongStringRemoveHeld(const void* p)
{
    HoldCall(p, false);
}

void LDebugLongStringMakeHeldCalls()
{
    if (!tHeld.count)
        return;
    LMutexLocker lock(gLongStringLock);
    MakeHeldCallsLocked();
}

LDebugLongStringBatch::LDebugLongStringBatch()
{
    tHeld.nBatches++;
}

LDebugLongStringBatch::~LDebugLongStringBatch()
{
    if (--tHeld.nBatches == 0)
        LDebugLongStringMakeHeldCalls();
}

void LDebugLongStringFreeStore()
{
    LMutexLocker lock(gLongStringLock);
    MakeHeldCallsLocked();
    delete gpLDebugLongStringListStore;
    gpLDebugLongStringListStore = nullptr;
}

bool LDebugLongStringTest(const void* p)
{
    LMutexLocker lock(gLongStringLock);
    MakeHeldCallsLocked();
    LongStringListStore* store = gpLDebugLongStringListStore;
    if (!store)
        return false;
    // A null pointer matches any empty slot.
    if (!p)
        return LongStringFirstEmpty(store) < kLongStringSlots;
    return LongStringFind(store, p) < kLongStringSlots;
}

namespace {

// The slot of thread id, marked as being filled in (null when the table is full); again is set
// when the thread holds one already.
DebugThreadData* ClaimSlotLocked(int32_t id, bool& again) REQUIRES(gDebugThreadsLock)
{
    DebugThreadData* chosen = nullptr;
    int n = gnDebugThreads.load(std::memory_order_relaxed);
    for (int i = 0; i < n; i++) {
        int32_t held = gDebugThreadData[i].threadId.load(std::memory_order_relaxed);
        if (held == id)
            again = true;
        if (held == kFree || held == id)
            chosen = &gDebugThreadData[i];
    }
    if (!chosen && n < kMaxThreads) {
        chosen = &gDebugThreadData[n];
        // The slot is marked before it becomes visible to the lock-free lookups.
        chosen->threadId.store(kFilling, std::memory_order_relaxed);
        gnDebugThreads.store(n + 1, std::memory_order_release);
    } else if (chosen) {
        chosen->threadId.store(kFilling, std::memory_order_relaxed);
    }
    return chosen;
}

void FreeSlotLocked(int32_t id) REQUIRES(gDebugThreadsLock)
{
    int n = gnDebugThreads.load(std::memory_order_relaxed);
    for (int i = 0; i < n; i++) {
        if (gDebugThreadData[i].threadId.load(std::memory_order_relaxed) == id) {
            gDebugThreadData[i].threadId.store(kFree, std::memory_order_release);
            break;
        }
    }
    while (n > 0 && gDebugThreadData[n - 1].threadId.load(std::memory_order_relaxed) == kFree)
        n--;
    gnDebugThreads.store(n, std::memory_order_release);
}

} // namespace

void LDebugThreadDataStartThread(const char* name)
{
    char here;
    int32_t id = LGetCurrentThreadId();
    DebugThreadData* chosen = nullptr;
    bool again = false;
    {
        LMutexLocker lock(gDebugThreadsLock);
        chosen = ClaimSlotLocked(id, again);
    }
    // Said outside the lock: the line looks this thread up again.
    if (again)
        LDebug::Log("LDebugThreadDataStartThread called more than once!!!", true);
    if (!chosen)
        return;
    chosen->stackTop = StackTop(&here);
    if (name)
        snprintf(chosen->name, 5, "%s", name);
    else
        snprintf(chosen->name, sizeof(chosen->name), "%.4d", (int)(id % 10000));
    chosen->flag = 0;
    chosen->threadId.store(id, std::memory_order_release);
}

void LDebugThreadDataStopThread()
{
    int32_t id = LGetCurrentThreadId();
    LMutexLocker lock(gDebugThreadsLock);
    FreeSlotLocked(id);
}

bool LDebugThreadDataSetName(const char* name)
{
    DebugThreadData* entry = FindThread(LGetCurrentThreadId());
    if (!entry)
        return false;
    snprintf(entry->name, sizeof(entry->name), "%s", name ? name : "");
    return true;
}
