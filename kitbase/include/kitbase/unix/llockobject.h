#pragma once
// In-process lock: a recursive mutex that records its holder, so that a second lock by the
// holder and a destruction while held are written to the trace as errors.

#include <pthread.h>

class LLockObject {
public:
    LLockObject();
    ~LLockObject();
    LLockObject(const LLockObject&) = delete;
    LLockObject& operator=(const LLockObject&) = delete;

    void Lock();
    void UnLock();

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
class LLockObjectScope {
public:
    explicit LLockObjectScope(LLockObject& held) : lock(held) { lock.Lock(); }
    ~LLockObjectScope() { lock.UnLock(); }
    LLockObjectScope(const LLockObjectScope&) = delete;
    LLockObjectScope& operator=(const LLockObjectScope&) = delete;

private:
    LLockObject& lock;
};
