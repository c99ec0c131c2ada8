#include "kitbase/gen/lthread.h"

#include <cerrno>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/unix/lthreadidentity.h"

namespace {

// Descriptors the waits expect (the open-files limit the program sets).
constexpr int kDescriptorLimit = 4096;
// The real-time priority of priority 91: above every normal thread, below the kernel's own
// interrupt threads.
constexpr int kRealTimePriority = 10;

// The thread object running on this thread, so that a thread destroying its own object does
// not wait for itself.
thread_local LThread* tlsCurrentThread = nullptr;

// What was asked of each thread that was given a priority, and whether the system took it.
struct PriorityRecord {
    pthread_t thread;
    int asked;
    bool applied;
};
constexpr int kPriorityRecords = 256;
// Guards the records; taken alone.
LLockObject loPriorityRecords;
PriorityRecord gPriorityRecords[kPriorityRecords] GUARDED_BY(loPriorityRecords);
std::atomic<bool> gbRealTimeRefusalTraced{false};

void RecordPriority(pthread_t thread, int asked, bool applied)
{
    LLockObjectScope scope(loPriorityRecords);
    PriorityRecord* free = nullptr;
    for (PriorityRecord& record : gPriorityRecords) {
        if (record.thread == thread) {
            record.asked = asked;
            record.applied = applied;
            return;
        }
        if (!record.thread && !free)
            free = &record;
    }
    if (free)
        *free = {thread, asked, applied};
}

void ForgetPriority(pthread_t thread)
{
    LLockObjectScope scope(loPriorityRecords);
    for (PriorityRecord& record : gPriorityRecords)
        if (record.thread == thread)
            record = {};
}

bool FindPriority(pthread_t thread, PriorityRecord& found)
{
    LLockObjectScope scope(loPriorityRecords);
    for (const PriorityRecord& record : gPriorityRecords)
        if (thread && record.thread == thread) {
            found = record;
            return true;
        }
    return false;
}

int NiceForPriority(int priority)
{
    if (priority < LTHREAD_PRIORITY_LOW)
        return 19;
    if (priority < LTHREAD_PRIORITY_BELOWNORMAL)
        return 10;
    if (priority < LTHREAD_PRIORITY_NORMAL)
        return 5;
    if (priority < LTHREAD_PRIORITY_HIGH)
        return 0;
    return -5;
}

// Normal scheduling with the nice value; true when the system took it.
bool ApplyNice(int32_t tid, int nice)
{
    int policy = sched_getscheduler(tid);
    if (policy != SCHED_OTHER) {
        struct sched_param param = {};
        if (sched_setscheduler(tid, SCHED_OTHER, &param) != 0) {
            LTRACEUNIXERRORMSG("LThread::SetPriority: sched_setscheduler failed");
            return false;
        }
    }
    if (setpriority(PRIO_PROCESS, (id_t)tid, nice) != 0) {
        LTRACEUNIXERRORMSG("LThread::SetPriority: setpriority failed");
        return false;
    }
    return true;
}

void ReportBadDescriptor(int fd, const char* below, const char* above)
{
    if (!(fd >= 0))
        LDebug::LogAssertFunction("lprresult_t LThread::ProcessWaitSignal(LSignalObjectRef, utimems_t)", below,
                                  __FILE__, __LINE__);
    if (!(fd < kDescriptorLimit))
        LDebug::LogAssertFunction("lprresult_t LThread::ProcessWaitSignal(LSignalObjectRef, utimems_t)", above,
                                  __FILE__, __LINE__);
}

bool Readable(const struct pollfd& record)
{
    return (record.revents & POLLIN) != 0;
}

} // namespace

LThreadCreateFunction gpfnLThreadCreate = pthread_create;

LThread::LThread() : szName("Unknown")
{
    LDebug::Log("LThread::LThread", false);
}

LThread::LThread(const char* name) : szName(name ? name : "Unknown")
{
    char line[LSTR];
    snprintf(line, sizeof(line), "LThread::LThread(%s)", szName);
    LDebug::Log(line, false);
}

LThread::~LThread()
{
    LDebug::Log("LThread::~LThread", false);
    StopThreadNow();
}

bool LThread::Start(int priority)
{
    LDebug::Log("LThread::Start priority=", priority, false);
    loStart.Lock();
    if (IsActive()) {
        loStart.UnLock();
        LTRACEPF("Thread is already running");
        return true;
    }
    // An earlier run whose function has returned may still be finishing.
    if (soStarted.IsSignaled() && !soFinished.IsSignaled())
        soFinished.WaitSignal(LINFINITE);
    tThread.store(0, std::memory_order_release);
    nThreadId.store(-1, std::memory_order_release);
    bool started = CreateSystemThread(_ThreadCallback, priority);
    if (started)
        AwaitStartAndApplyPriority(__PRETTY_FUNCTION__);
    loStart.UnLock();
    return started;
}

bool LThread::CreateSystemThread(void* (*entry)(void*), int priority)
{
    // Start waits on these; without them it would wait for ever, holding the lock the new
    // thread takes to end.
    if (!soStop.Make() || !soFinished.Make() || !soStarted.Make()) {
        LDebug::Log("LThread::Start: no signal objects (out of descriptors?), thread not started", false);
        return false;
    }
    soStop.Reset();
    bStopRequested.store(false, std::memory_order_release);
    soFinished.Reset();
    soStarted.Reset();
    bActive.store(true, std::memory_order_release);
    nPriority = priority;
    pthread_t handle;
    int result = gpfnLThreadCreate(&handle, nullptr, entry, this);
    if (result == 0)
        return true;
    errno = result;
    LTRACEUNIXERRORMSG("LThread::Start: pthread_create failed");
    // No thread runs, so the object is not active.
    bActive.store(false, std::memory_order_release);
    return false;
}

void LThread::AwaitStartAndApplyPriority(const char* prettyFunction)
{
    lprresult_t result = ProcessWaitSignalForever(soStarted);
    if (result == LPROCESS_FAILED)
        LDebug::LogPrettyFunctionF(prettyFunction, true, "Error starting thread");
    else if (result == LPROCESS_STOPPED)
        LDebug::LogPrettyFunctionF(prettyFunction, false, "Stopped before thread even started");
    else if (!soFinished.IsSignaled())
        SetPriority(nPriority);
}

void LThread::SetPriority(int priority)
{
    pthread_t handle = tThread.load(std::memory_order_acquire);
    int32_t tid = nThreadId.load(std::memory_order_acquire);
    if (!handle || tid < 0) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "tThread != 0", __FILE__, __LINE__);
        return;
    }
    if (priority == LTHREAD_PRIORITY_REALTIME) {
        struct sched_param param = {};
        int lowest = sched_get_priority_min(SCHED_FIFO);
        int highest = sched_get_priority_max(SCHED_FIFO);
        param.sched_priority = kRealTimePriority;
        if (param.sched_priority < lowest)
            param.sched_priority = lowest;
        if (param.sched_priority > highest)
            param.sched_priority = highest;
        if (sched_setscheduler(tid, SCHED_FIFO, &param) == 0) {
            RecordPriority(handle, priority, true);
            return;
        }
        // Without the right to real-time scheduling the thread still runs, at normal priority;
        // said once, since every such thread would say the same.
        if (!gbRealTimeRefusalTraced.exchange(true))
            LTRACEUNIXERRORMSG("LThread::SetPriority real-time scheduling refused, running at normal priority:");
        ApplyNice(tid, NiceForPriority(LTHREAD_PRIORITY_NORMAL));
        RecordPriority(handle, priority, false);
        return;
    }
    RecordPriority(handle, priority, ApplyNice(tid, NiceForPriority(priority)));
}

int LThread::GetPriority(pthread_t thread)
{
    PriorityRecord record;
    if (FindPriority(thread, record))
        return record.asked;
    int policy = 0;
    struct sched_param param = {};
    if (!thread || pthread_getschedparam(thread, &policy, &param) != 0) {
        LDebug::Log("LThread::GetPriority is not supported", true);
        return LTHREAD_PRIORITY_NORMAL;
    }
    return policy == SCHED_FIFO || policy == SCHED_RR ? LTHREAD_PRIORITY_REALTIME : LTHREAD_PRIORITY_NORMAL;
}

bool LThread::IsPriorityApplied(pthread_t thread)
{
    PriorityRecord record;
    return FindPriority(thread, record) && record.applied;
}

void LThread::StopThreadSoon()
{
    bStopRequested.store(true, std::memory_order_release);
    soStop.Signal();
}

void LThread::StopThreadNow()
{
    char line[LSTR];
    snprintf(line, sizeof(line), "LThread::StopThreadNow %d \"%s\"", (int)GetThreadId(), szName);
    LDebug::Log(line, false);
    bStopRequested.store(true, std::memory_order_release);
    soStop.Signal();
    // A thread exists from Start until it has finished: wait for it unless it never started or
    // this is that thread itself.
    if ((IsActive() || soStarted.IsSignaled()) && tlsCurrentThread != this)
        soFinished.WaitSignal(LINFINITE);
}

bool LThread::IsToStop()
{
    // The loops of the audio threads ask this several times a pass: a flag set with the signal
    // answers without a system call.
    return bStopRequested.load(std::memory_order_acquire);
}

lprresult_t LThread::ProcessWait(utimems_t ms)
{
    return soStop.WaitSignal(ms) ? LPROCESS_STOPPED : LPROCESS_COMPLETE;
}

lprresult_t LThread::ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms)
{
    ReportBadDescriptor(soStop.filedes[0], "soStop.filedes[0] >= 0", "soStop.filedes[0] < FD_SETSIZE");
    ReportBadDescriptor(signal.filedes[0], "so.filedes[0] >= 0", "so.filedes[0] < FD_SETSIZE");
    struct pollfd records[2] = {{soStop.filedes[0], POLLIN, 0}, {signal.filedes[0], POLLIN, 0}};
    int result = LSignalObjectPoll(records, 2, ms);
    if (result < 0) {
        LTRACEUNIXERRORMSG("Unix Error: ");
        return LPROCESS_FAILED;
    }
    if (records[1].revents & POLLNVAL)
        LDebug::Log("LThread::ProcessWaitSignal Error POLLNVAL", false);
    if (Readable(records[0]))
        return LPROCESS_STOPPED;
    // An invalid descriptor wakes poll too, but it is no signal.
    return Readable(records[1]) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
}

lprresult_t LThread::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms)
{
    // The stop signal joins a copy: a group waited on again and again would otherwise grow by
    // one record per wait until it is full.
    LSignalObjectGroup waited = group;
    waited.Add(soStop);
    int result = LSignalObjectPoll(waited.fds, waited.GetCount(), ms);
    if (result < 0) {
        LTRACEUNIXERRORMSG("Unix Error: ");
        return LPROCESS_FAILED;
    }
    if (result == 0)
        return LPROCESS_FAILED;
    bool stopAdded = waited.GetCount() > group.GetCount();
    if (stopAdded ? Readable(waited.fds[waited.GetCount() - 1]) : IsToStop())
        return LPROCESS_STOPPED;
    for (size_t i = 0; i < waited.GetCount(); i++)
        if (Readable(waited.fds[i]))
            return LPROCESS_COMPLETE;
    return LPROCESS_FAILED;
}

void LThread::ThreadBegin()
{
    tlsCurrentThread = this;
    nThreadId.store(LGetCurrentThreadId(), std::memory_order_release);
    tThread.store(pthread_self(), std::memory_order_release);
    soStarted.Signal();
}

void LThread::ThreadEnd(const char* stoppedText)
{
    LDebug::Log(stoppedText, false);
    int result = pthread_detach(pthread_self());
    if (result != 0) {
        errno = result;
        LTRACEUNIXERRORMSG("LThread::ThreadCallback: pthread_detach failed");
    }
    // A Start still applying the priority is done with the thread first.
    loStart.Lock();
    loStart.UnLock();
    ForgetPriority(pthread_self());
    tThread.store(0, std::memory_order_release);
    nThreadId.store(-1, std::memory_order_release);
    bActive.store(false, std::memory_order_release);
}

LThread* LThread::RunThreadFunction(void* pUserData, const char* startingText, const char* stoppedText)
{
    LDebugThreadDataStartThread(nullptr);
    LDebug::Log(startingText, false);
    LASSERTFUNC(pUserData != nullptr);
    LThread* self = static_cast<LThread*>(pUserData);
    if (self) {
        self->ThreadBegin();
        self->ThreadFunction();
        self->ThreadEnd(stoppedText);
    }
    return self;
}

void* LThread::_ThreadCallback(void* pUserData)
{
    LThread* self = RunThreadFunction(pUserData, "LThread::_ThreadCallback Thread starting ...",
                                      "LThread::ThreadCallback ... thread stopped.");
    tlsCurrentThread = nullptr;
    LDebug::Log("LThread::_ThreadCallback Finished, returning nullptr", false);
    LDebugThreadDataStopThread();
    // The last step: from here on the object may be gone, and so may the program's static
    // objects (the trace among them), so nothing follows.
    if (self)
        self->soFinished.Signal();
    return nullptr;
}

LDetachedThread::~LDetachedThread()
{
    LDebug::Log("LDetachedThread::~LDetachedThread", false);
}

bool LDetachedThread::StartDetached(LDetachedThreadsOwner& owner, int priority)
{
    // Held until the priority is applied: the thread may finish and delete itself at once, and
    // it waits for this lock before it does.
    LLockObjectScope scope(loStart);
    return StartDetachedLocked(owner, priority);
}

bool LDetachedThread::StartDetachedLocked(LDetachedThreadsOwner& owner, int priority)
{
    LASSERTFUNC(tThread == 0);
    LASSERTFUNC(bActive == false);
    pOwner = &owner;
    if (!CreateSystemThread(_ThreadCallback, priority))
        return false;
    AwaitStartAndApplyPriority(__PRETTY_FUNCTION__);
    return true;
}

void* LDetachedThread::_ThreadCallback(void* pUserData)
{
    auto* self = static_cast<LDetachedThread*>(
        RunThreadFunction(pUserData, "LDetachedThread::_ThreadCallback Thread starting ...",
                          "static void *LDetachedThread::_ThreadCallback(void *)"));
    LDebug::Log("LDetachedThread::_ThreadCallback Finished, returning nullptr", false);
    if (self) {
        LDetachedThreadsOwner* owner = self->pOwner;
        // Still listed: the owner deletes it here and now (no one else waits for it; its
        // destructor knows this is its own thread), and awaits that deletion when it stops.
        // Otherwise an owner that is stopping has taken it and waits for soFinished before
        // deleting it; the owner is touched only before that signal, so it may be gone right
        // after.
        if (owner && owner->DestructIfListed(self))
            self = nullptr;
    }
    tlsCurrentThread = nullptr;
    LDebugThreadDataStopThread();
    // The last step, as for every thread: after it the program may end at any moment.
    if (self)
        self->soFinished.Signal();
    return nullptr;
}

LDetachedThreadsOwner::~LDetachedThreadsOwner()
{
    LDebug::Log("LDetachedThreadsOwner::~LDetachedThreadsOwner", false);
    StopThreadsNow();
    LLockObjectScope scope(loThreads);
    lThreads.Clear();
}

bool LDetachedThreadsOwner::StartThread(LDetachedThread* thread, int priority)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (!thread)
        return false;
    // The thread's lock is taken before it joins the list, so that an owner stopping meanwhile
    // awaits the start before it decides whether there is a thread to wait for.
    thread->loStart.Lock();
    loThreads.Lock();
    lThreads.AddTop(thread);
    loThreads.UnLock();
    bool started = thread->StartDetachedLocked(*this, priority);
    // No thread runs to delete it: taken back and deleted here, unless an owner stopping
    // meanwhile took it (it awaits the lock, then deletes it).
    bool takenBack = false;
    if (!started) {
        LLockObjectScope scope(loThreads);
        for (LListIterator<LDetachedThread> it(lThreads); it; it.Next()) {
            if (it.GetPtr() == thread) {
                lThreads.Detach(it);
                takenBack = true;
                break;
            }
        }
    }
    thread->loStart.UnLock();
    if (takenBack)
        delete thread;
    return started;
}

int LDetachedThreadsOwner::GetThreadCount()
{
    LLockObjectScope scope(loThreads);
    int count = 0;
    for (LDetachedThread* thread = lThreads.pHead; thread; thread = LList<LDetachedThread>::NextOf(thread))
        count++;
    return count;
}

void LDetachedThreadsOwner::Destruct(LDetachedThread* thread)
{
    DestructIfListed(thread);
}

bool LDetachedThreadsOwner::DestructIfListed(LDetachedThread* thread)
{
    LDebug::Log("LDetachedThreadsOwner::Destruct", false);
    LDetachedThread* found = nullptr;
    loThreads.Lock();
    for (LListIterator<LDetachedThread> it(lThreads); it; it.Next()) {
        if (it.GetPtr() == thread) {
            found = lThreads.Detach(it);
            nDeleting++;
            break;
        }
    }
    loThreads.UnLock();
    if (!found)
        return false;
    delete found;
    // The owner's StopThreadsNow awaits this, so nothing of the thread outlives its owner.
    loThreads.Lock();
    nDeleting--;
    soDeleted.Signal();
    loThreads.UnLock();
    return true;
}

void LDetachedThreadsOwner::StopThreadsSoon()
{
    LDebug::Log("LDetachedThreadsOwner::StopThreadsSoon", false);
    LLockObjectScope scope(loThreads);
    for (LDetachedThread* thread = lThreads.pHead; thread; thread = LList<LDetachedThread>::NextOf(thread))
        thread->StopThreadSoon();
}

void LDetachedThreadsOwner::StopThreadsNow()
{
    LDebug::Log("LDetachedThreadsOwner::StopThreadsNow", false);
    StopThreadsSoon();
    for (;;) {
        LDetachedThread* thread = nullptr;
        loThreads.Lock();
        LListIterator<LDetachedThread> it(lThreads);
        if (it)
            thread = lThreads.Detach(it);
        loThreads.UnLock();
        if (!thread)
            break;
        LDebug::Log("LDetachedThreadsOwner::StopThreadsNow waiting for child detached thread to stop", false);
        // A start still in progress finishes first.
        thread->loStart.Lock();
        thread->loStart.UnLock();
        thread->StopThreadNow();
        delete thread;
        LDebug::Log("LDetachedThreadsOwner::StopThreadsNow wait complete (child has stopped)", false);
    }
    // Threads that took themselves out of the list may still be deleting themselves.
    for (;;) {
        loThreads.Lock();
        int deleting = nDeleting;
        soDeleted.Reset();
        loThreads.UnLock();
        if (!deleting)
            break;
        soDeleted.WaitSignal(LINFINITE);
    }
}
