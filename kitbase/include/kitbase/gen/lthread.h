#pragma once
// Threads. An LThread has a name, a priority given at Start, a stop request and a virtual
// ThreadFunction. It is the process interface of the code it runs: every wait made through it
// ends early when someone asks the thread to stop.
//
// Priorities: 0 idle, 4 low, 8 below normal, 20 normal, 40 high, 91 real time. 91 selects
// real-time scheduling where the system allows it (otherwise the thread runs at normal
// priority); the others are nice values.

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/unix/llockobject.h"

#define LTHREAD_PRIORITY_IDLE 0
#define LTHREAD_PRIORITY_LOW 4
#define LTHREAD_PRIORITY_BELOWNORMAL 8
#define LTHREAD_PRIORITY_NORMAL 20
#define LTHREAD_PRIORITY_HIGH 40
#define LTHREAD_PRIORITY_REALTIME 91

// Creates the system thread (pthread_create); tests replace it to make creation fail.
typedef int (*LThreadCreateFunction)(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*),
                                     void* argument);
extern LThreadCreateFunction gpfnLThreadCreate;

class LThread : public LProcessInterface {
public:
    LThread();
    // The name must outlive the object (a literal in practice).
    explicit LThread(const char* name);
    virtual ~LThread();
    LThread(const LThread&) = delete;
    LThread& operator=(const LThread&) = delete;

    // Starts the thread and returns once it runs (or a stop was asked first); a thread that is
    // running already goes on as it was. False, with a trace line and the object not active,
    // when no thread could be started: its signals could not be made (no descriptors left) or
    // the system refused the thread.
    bool Start(int priority);
    // Applies a priority to the running thread.
    void SetPriority(int priority);
    // The priority last asked for the thread (20 for a thread never given one).
    static int GetPriority(pthread_t thread);
    // Whether the system accepted the priority last asked for the thread.
    static bool IsPriorityApplied(pthread_t thread);

    // From Start until the thread function has returned.
    bool IsActive() const { return bActive.load(std::memory_order_acquire); }
    // Asks the thread to stop and returns at once.
    void StopThreadSoon();
    // Asks the thread to stop and, when it was started, waits for it to finish.
    void StopThreadNow();

    const char* GetName() const { return szName; }
    // The running thread's handle (0 when none runs) and its kernel id (-1 when none runs).
    pthread_t GetThreadHandle() const { return tThread.load(std::memory_order_acquire); }
    int32_t GetThreadId() const { return nThreadId.load(std::memory_order_acquire); }

    bool IsToStop() override;
    lprresult_t ProcessWait(utimems_t ms) override;
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override;
    // Waits on the group and on this thread's stop signal; the caller's group is left as it is.
    lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms) override;

    virtual void ThreadFunction() = 0;

    // Set to ask the thread to stop; set after the function has returned and the thread has
    // left the trace; set by the new thread just before its function runs.
    LSignalObject soStop;
    LSignalObject soFinished;
    LSignalObject soStarted;

protected:
    // Waits for the new thread to report in and applies the priority (Start's last steps);
    // trace lines name the caller.
    void AwaitStartAndApplyPriority(const char* prettyFunction) REQUIRES(loStart);
    // The new thread's first steps, before ThreadFunction.
    void ThreadBegin();
    // The new thread's last steps on its object, after ThreadFunction.
    void ThreadEnd(const char* stoppedText);
    // Makes (when missing) and clears the three signals, marks the object active and creates
    // the system thread; false (with a trace line, and not active) when that fails.
    bool CreateSystemThread(void* (*entry)(void*), int priority) REQUIRES(loStart);
    // On the new thread: registers it with the trace and runs the function between the first
    // and last steps on the object; returns the object (null when there is none).
    static LThread* RunThreadFunction(void* pUserData, const char* startingText, const char* stoppedText);

    std::atomic<pthread_t> tThread{0};
    std::atomic<int32_t> nThreadId{-1};
    // Serialises the starts and holds the thread's end until a start is done with it; taken
    // before the detached-thread owner's lock.
    LLockObject loStart;
    int nPriority GUARDED_BY(loStart) = LTHREAD_PRIORITY_NORMAL;
    std::atomic<bool> bActive{false};
    const char* szName;

private:
    static void* _ThreadCallback(void* pUserData);

    // Set with soStop, cleared with it when the thread starts.
    std::atomic<bool> bStopRequested{false};
};

class LDetachedThreadsOwner;

// A thread that deletes itself when its function returns. Its owner keeps the running ones so
// that they can all be stopped and awaited.
class LDetachedThread : public LThread, public LListable {
public:
    LDetachedThread() = default;
    explicit LDetachedThread(const char* name) : LThread(name) {}
    ~LDetachedThread() override;

    // False when the thread could not be started (see LThread::Start).
    bool StartDetached(LDetachedThreadsOwner& owner, int priority);

private:
    friend class LDetachedThreadsOwner;
    // StartDetached with the thread's lock already held.
    bool StartDetachedLocked(LDetachedThreadsOwner& owner, int priority) REQUIRES(loStart);
    static void* _ThreadCallback(void* pUserData);

    LDetachedThreadsOwner* pOwner = nullptr;
};

class LDetachedThreadsOwner {
public:
    LDetachedThreadsOwner() = default;
    ~LDetachedThreadsOwner();
    LDetachedThreadsOwner(const LDetachedThreadsOwner&) = delete;
    LDetachedThreadsOwner& operator=(const LDetachedThreadsOwner&) = delete;

    // Takes ownership of the (heap) thread and starts it. False when it could not be started
    // (see LThread::Start); the thread is then deleted at once.
    bool StartThread(LDetachedThread* thread, int priority);
    // The threads listed: started and not yet finished and deleted.
    int GetThreadCount();
    // Deletes the thread when it is still in the list.
    void Destruct(LDetachedThread* thread);
    // Asks every thread to stop.
    void StopThreadsSoon();
    // Asks every thread to stop, awaits each and deletes it.
    void StopThreadsNow();

private:
    friend class LDetachedThread;
    // Takes the thread out of the list and deletes it; false when it was not there.
    bool DestructIfListed(LDetachedThread* thread);

    // Guards the list and the count of threads deleting themselves; taken after a listed
    // thread's loStart, never before it.
    LLockObject loThreads ACQUIRED_AFTER(LDetachedThread::loStart);
    LList<LDetachedThread> lThreads GUARDED_BY(loThreads);
    // Threads deleting themselves (out of the list, not yet gone), and the signal each sets when
    // it is gone (set under the lock).
    int nDeleting GUARDED_BY(loThreads) = 0;
    LSignalObject soDeleted;
};
