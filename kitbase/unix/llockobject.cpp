/*
 * Wraps a recursive pthread mutex and keeps beside it the holder's thread id and the number of
 * locks outstanding. Lock takes the mutex before it records either, and the destructor uses both
 * to report and unwind a lock its own thread still holds.
 */
#include "kitbase/unix/llockobject.h"

#include <cerrno>

#include "kitbase/gen/ldebug.h"

LLockObject::LLockObject()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    int result = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (result != 0) {
        // pthread calls return their error rather than set errno, so it is copied there for the
        // trace.
        errno = result;
        LTRACEUNIXERRORMSG("LLockObject::LLockObject ");
    }
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    owner = 0;
}

LLockObject::~LLockObject()
{
    if (__atomic_load_n(&owner, __ATOMIC_ACQUIRE) != 0) {
        LDebug::Log("LLockObject::~LLockObject falling out of scope while locked", true);
        // Destroying a held mutex is undefined: the holder's own locks are given back first.
        if (IsLockedByCurrentThread()) {
            __atomic_store_n(&owner, (pthread_t)0, __ATOMIC_RELEASE);
            for (; depth > 0; depth--)
                pthread_mutex_unlock(&mutex);
        }
    }
    pthread_mutex_destroy(&mutex);
}

bool LLockObject::IsLockedByCurrentThread() const
{
    // The owner is written only by the holder, so only the holder can read its own id back.
    pthread_t holder = __atomic_load_n(&owner, __ATOMIC_ACQUIRE);
    return holder != 0 && pthread_equal(holder, pthread_self());
}

void LLockObject::Lock()
{
    // A nested call is logged but does not deadlock, because the mutex is recursive.
    if (IsLockedByCurrentThread())
        LDebug::Log("LLockObject::Lock called recursively! Not allowed.", true);
    int result = pthread_mutex_lock(&mutex);
    if (result != 0) {
        errno = result;
        LTRACEUNIXERRORMSG("LLockObject::Lock ");
    } else {
        depth++;
    }
    __atomic_store_n(&owner, pthread_self(), __ATOMIC_RELEASE);
}

void LLockObject::UnLock()
{
    // Cleared while the mutex is still held: after the unlock, this store could wipe out the id of
    // the next holder.
    __atomic_store_n(&owner, (pthread_t)0, __ATOMIC_RELEASE);
    if (depth > 0)
        depth--;
    int result = pthread_mutex_unlock(&mutex);
    if (result != 0) {
        errno = result;
        LTRACEUNIXERRORMSG("LLockObject::UnLock ");
    }
}
