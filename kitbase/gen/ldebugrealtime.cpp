// The trace's real-time path: a fixed queue of line slots that real-time threads fill without
// a lock, and the writer thread that empties it into the trace file in order. See ldebug.h for
// the rule real-time threads live by.

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lmutex.h"

namespace {

constexpr size_t kSlots = 256;
constexpr size_t kSlotLineSize = 512;

// One queued line. The turn says whose the slot is (the bounded queue of D. Vyukov): its
// sequence number less the slot's index, so that the zero the program starts with is the turn
// of the first writer of every slot and nothing has to be set up before a real-time thread
// writes.
struct Slot {
    std::atomic<uint64_t> turn;
    // Lines dropped (the queue full) just before this one.
    uint32_t dropped;
    // Where the message begins in the line, for the error-line step.
    uint16_t message;
    bool error;
    char line[kSlotLineSize];
};

Slot gSlots[kSlots];
std::atomic<uint64_t> gEnqueue{0};
// Guards the reading of the queue (DrainLocked) and so the reader's position, which is also
// read without it; taken with no other lock of the trace held.
LPosixMutex gReadLock = {PTHREAD_MUTEX_INITIALIZER};
// The reader's position; moved only under gReadLock.
std::atomic<uint64_t> gDequeue{0};
std::atomic<uint32_t> gDropped{0};

thread_local bool tRealTime = false;
thread_local uint64_t tOutputs = 0;

// The writer thread: started by the first mark, woken for every queued line. The semaphore is
// made once and kept to the end, so a real-time thread can always post to it.
// Guards the starting and stopping of the writer; taken alone, never with gReadLock.
LPosixMutex gWriterLock = {PTHREAD_MUTEX_INITIALIZER};
std::atomic<bool> gWriterStarted{false};
std::atomic<bool> gWakeReady{false};
bool gAtForkRegistered GUARDED_BY(gWriterLock) = false;
pthread_t gWriter GUARDED_BY(gWriterLock);
sem_t gWake;
std::atomic<bool> gStop{false};

uint64_t SequenceOf(const Slot& slot, size_t index)
{
    return slot.turn.load(std::memory_order_acquire) + index;
}

// Takes a reserved slot's line: a line longer than a slot keeps its start and its CR LF.
void FillSlot(Slot& slot, const char* line, size_t message, bool error, uint32_t dropped)
{
    size_t length = strnlen(line, kSlotLineSize);
    if (length >= kSlotLineSize) {
        memcpy(slot.line, line, kSlotLineSize - 3);
        memcpy(slot.line + kSlotLineSize - 3, "\r\n", 3);
    } else {
        memcpy(slot.line, line, length + 1);
    }
    slot.message = (uint16_t)(message < kSlotLineSize - 3 ? message : kSlotLineSize - 3);
    slot.error = error;
    slot.dropped = dropped;
}

void WriteDroppedNote(uint32_t dropped)
{
    char message[128];
    snprintf(message, sizeof(message), "LDebug %u trace lines of real-time threads were dropped: their queue was full",
             dropped);
    char line[256];
    LDebugFormatLine(line, sizeof(line), message, true);
    LDebugOutputLog(line);
}

// Hands one taken line on as an ordinary line would have been: the file and standard error,
// the live view, the error-line step.
void WriteSlotLine(const char* line, size_t message, bool error, uint32_t dropped)
{
    if (dropped)
        WriteDroppedNote(dropped);
    LDebugOutputLog(line);
    if (gLDebugHooks.pfnLiveView)
        gLDebugHooks.pfnLiveView(line, error);
    if (error && gLDebugHooks.pfnAfterErrorLine) {
        char text[kSlotLineSize];
        snprintf(text, sizeof(text), "%s", line + message);
        size_t n = strlen(text);
        while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
            text[--n] = 0;
        gLDebugHooks.pfnAfterErrorLine(text);
    }
}

// Writes every line queued so far, in order.
void DrainLocked() REQUIRES(gReadLock)
{
    for (;;) {
        uint64_t position = gDequeue.load(std::memory_order_relaxed);
        size_t index = (size_t)(position % kSlots);
        Slot& slot = gSlots[index];
        if (SequenceOf(slot, index) != position + 1)
            break;
        char line[kSlotLineSize];
        memcpy(line, slot.line, sizeof(line));
        size_t message = slot.message;
        bool error = slot.error;
        uint32_t dropped = slot.dropped;
        slot.turn.store(position + kSlots - index, std::memory_order_release);
        gDequeue.store(position + 1, std::memory_order_relaxed);
        WriteSlotLine(line, message, error, dropped);
    }
}

void* WriterMain(void*)
{
    pthread_setname_np(pthread_self(), "trace writer");
    for (;;) {
        while (sem_wait(&gWake) != 0 && errno == EINTR) {
        }
        bool stop = gStop.load();
        gReadLock.Lock();
        DrainLocked();
        gReadLock.UnLock();
        if (stop)
            return nullptr;
    }
}

// A child of fork has only the forking thread: no writer, locks made anew.
void ResetInChild()
{
    pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
    gReadLock.native = fresh;
    gWriterLock.native = fresh;
    gWriterStarted.store(false);
    gStop.store(false);
}

void StartWriter()
{
    gWriterLock.Lock();
    if (!gAtForkRegistered) {
        pthread_atfork(nullptr, nullptr, ResetInChild);
        gAtForkRegistered = true;
    }
    if (!gWakeReady.load() && sem_init(&gWake, 0, 0) == 0)
        gWakeReady.store(true, std::memory_order_release);
    if (!gWriterStarted.load() && gWakeReady.load() && !bLDebugDestructorRan) {
        gStop.store(false);
        gWriterStarted.store(pthread_create(&gWriter, nullptr, WriterMain, nullptr) == 0);
    }
    bool started = gWriterStarted.load();
    gWriterLock.UnLock();
    if (!started)
        LDebug::Log("LDebugMarkThreadRealTime the trace writer could not be started: real-time lines wait for the "
                    "next ordinary line",
                    true);
}

} // namespace

void LDebugMarkThreadRealTime()
{
    StartWriter();
    tRealTime = true;
}

void LDebugUnmarkThreadRealTime()
{
    tRealTime = false;
}

bool LDebugIsThreadRealTime()
{
    return tRealTime;
}

uint64_t LDebugOutputsOnThisThread()
{
    return tOutputs;
}

void LDebugCountOutputOnThisThread()
{
    tOutputs++;
}

bool LDebugRealTimeQueueLine(const char* line, size_t message, bool error)
{
    uint64_t position = gEnqueue.load(std::memory_order_relaxed);
    Slot* slot = nullptr;
    for (;;) {
        size_t index = (size_t)(position % kSlots);
        Slot& candidate = gSlots[index];
        int64_t difference = (int64_t)(SequenceOf(candidate, index) - position);
        if (difference == 0) {
            if (gEnqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                slot = &candidate;
                break;
            }
        } else if (difference < 0) {
            gDropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = gEnqueue.load(std::memory_order_relaxed);
        }
    }
    FillSlot(*slot, line, message, error, gDropped.exchange(0, std::memory_order_relaxed));
    size_t index = (size_t)(position % kSlots);
    slot->turn.store(position + 1 - index, std::memory_order_release);
    // Never blocks: a count and, when the writer sleeps, a wake-up call.
    if (gWakeReady.load(std::memory_order_acquire))
        sem_post(&gWake);
    return true;
}

void LDebugRealTimeFlush()
{
    gReadLock.Lock();
    DrainLocked();
    gReadLock.UnLock();
}

void LDebugRealTimeFlushPending()
{
    if (gEnqueue.load(std::memory_order_relaxed) == gDequeue.load(std::memory_order_relaxed))
        return;
    // The writer may be at it already; the line in hand is not held up for it.
    if (!gReadLock.TryLock())
        return;
    DrainLocked();
    gReadLock.UnLock();
}

void LDebugRealTimeStop()
{
    // Held until the writer has ended: a thread marking itself meanwhile would start a new
    // writer, writing the handle this join reads and clearing the stop the old one waits for.
    gWriterLock.Lock();
    if (gWriterStarted.exchange(false)) {
        gStop.store(true);
        sem_post(&gWake);
        pthread_join(gWriter, nullptr);
    }
    gWriterLock.UnLock();
    gReadLock.Lock();
    DrainLocked();
    uint32_t dropped = gDropped.exchange(0);
    if (dropped)
        WriteDroppedNote(dropped);
    gReadLock.UnLock();
}
