#pragma once
// In-process lock: a recursive mutex that records its holder, so that a second lock by the
// holder and a destruction while held are written to the trace as errors. To the thread-safety
// analysis it is a lock like any other (lthreadannotations.h): taking it again while held is the
// fault the trace reports, and the analysis reports it at compile time where it can see it.

#include <pthread.h>

#include "kitbase/gen/lthreadannotations.h"

class CAPABILITY("mutex") LLockObject {
public:
    LLockObject();
    ~LLockObject();
    LLockObject(const LLockObject&) = delete;
    LLockObject& operator=(const LLockObject&) = delete;

    void Lock() ACQUIRE();
    void UnLock() RELEASE();

    // True when the calling thread holds the lock.
    bool IsLockedByCurrentThread() const;

private:
    pthread_mutex_t mutex;
    // The holder's thread handle, 0 when free; written only by the holder.
    pthread_t owner;
    // How many times the holder has taken it; changed only while held.
    int depth = 0;
};

// Holds a lock for the life of a scope.
class SCOPED_CAPABILITY LLockObjectScope {
public:
    explicit LLockObjectScope(LLockObject& held) ACQUIRE(held) : lock(held) { lock.Lock(); }
    ~LLockObjectScope() RELEASE() { lock.UnLock(); }
    LLockObjectScope(const LLockObjectScope&) = delete;
    LLockObjectScope& operator=(const LLockObjectScope&) = delete;

private:
    LLockObject& lock;
};
