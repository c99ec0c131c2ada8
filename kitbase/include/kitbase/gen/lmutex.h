#pragma once
// The standard mutexes as locks the thread-safety analysis knows (lthreadannotations.h): the
// standard library's own std::mutex carries no annotations, so data guarded by one could not say
// so. LMutex is a std::mutex, LRecursiveMutex a std::recursive_mutex; LMutexLocker and
// LRecursiveMutexLocker hold one for a scope, in place of std::lock_guard and std::unique_lock,
// and hand a condition variable's wait the standard lock it needs:
//
//   LMutex mutex;                        // guards ready; taken after none
//   bool ready GUARDED_BY(mutex) = false;
//   LMutexLocker hold(mutex);
//   changed.wait(hold.ForWait(), [&]() REQUIRES(mutex) { return ready; });
//
// A predicate runs with the lock held, which the analysis cannot see through the wait: it says
// so with REQUIRES. The analysis knows no recursive locks: to it an LRecursiveMutex taken again
// in the function that holds it is a fault, as it is for LLockObject.
//
// LPosixMutex is a POSIX mutex for the few locks that must work before any constructor has run
// and that a forked child makes anew (the trace's own). Headers only, using nothing of the class
// library: every layer may use it.

#include <mutex>
#include <pthread.h>

#include "kitbase/gen/lthreadannotations.h"

template <class Native>
class LMutexLockerOf;

template <class Native>
class CAPABILITY("mutex") LMutexOf {
public:
    LMutexOf() = default;
    LMutexOf(const LMutexOf&) = delete;
    LMutexOf& operator=(const LMutexOf&) = delete;

    void Lock() ACQUIRE() { native.lock(); }
    void UnLock() RELEASE() { native.unlock(); }
    bool TryLock() TRY_ACQUIRE(true) { return native.try_lock(); }

private:
    friend class LMutexLockerOf<Native>;
    Native native;
};

// Holds the mutex from construction to destruction; UnLock and Lock give it back and take it
// again within the scope.
template <class Native>
class SCOPED_CAPABILITY LMutexLockerOf {
public:
    explicit LMutexLockerOf(LMutexOf<Native>& mutex) ACQUIRE(mutex) : held(mutex.native) {}
    ~LMutexLockerOf() RELEASE() {}
    LMutexLockerOf(const LMutexLockerOf&) = delete;
    LMutexLockerOf& operator=(const LMutexLockerOf&) = delete;

    void UnLock() RELEASE() { held.unlock(); }
    void Lock() ACQUIRE() { held.lock(); }
    // The standard lock, for a condition variable's wait: it gives the mutex back while it waits
    // and holds it again when it returns.
    std::unique_lock<Native>& ForWait() { return held; }

private:
    std::unique_lock<Native> held;
};

using LMutex = LMutexOf<std::mutex>;
using LMutexLocker = LMutexLockerOf<std::mutex>;
using LRecursiveMutex = LMutexOf<std::recursive_mutex>;
using LRecursiveMutexLocker = LMutexLockerOf<std::recursive_mutex>;

// Set up by its static initialiser, with no constructor:
//   LPosixMutex gLock = {PTHREAD_MUTEX_INITIALIZER};
// and made anew in a forked child by assigning a fresh one to native.
struct CAPABILITY("mutex") LPosixMutex {
    pthread_mutex_t native;

    void Lock() ACQUIRE() { pthread_mutex_lock(&native); }
    void UnLock() RELEASE() { pthread_mutex_unlock(&native); }
    bool TryLock() TRY_ACQUIRE(true) { return pthread_mutex_trylock(&native) == 0; }
};
