/*
 * Provides a lock between processes of one user, built on a System V semaphore whose value is 1
 * when free and 0 when held. The constructor derives a key from the name and user id, then creates
 * the semaphore or opens the existing one. Lock polls until a time limit while LockForever sleeps
 * in the kernel, and both record success in bHeld. UnLock and the destructor consult bHeld before
 * they touch the semaphore.
 */
#include "kitbase/unix/lsystemlockmutex.h"

#include <cerrno>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"

namespace {

union SemaphoreArgument {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

// Appends text to a key as base 32 steps that wrap at 32 bits: 11223 followed by "A" gives 11223 *
// 32 + 65 = 359201. Bytes above 127 count as negative on every platform, so the key does not
// depend on whether char is signed.
int32_t ContinueKey(int32_t key, const char* text)
{
    uint32_t k = (uint32_t)key;
    for (const char* p = text; *p; p++)
        k = k * 32u + (uint32_t)(int32_t)(signed char)*p;
    return (int32_t)k;
}

int SemaphoreOp(int semId, short delta, short flags)
{
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = flags;
    return semop(semId, &op, 1);
}

} // namespace

int32_t LSystemLockMutex::KeyFromName(const char* name)
{
    if (!name || !*name)
        return 11223;
    int32_t key = ContinueKey(11223, name);
    return key == 0 ? 1 : key;
}

int32_t LSystemLockMutex::KeyForUser(const char* name, unsigned int uid)
{
    char suffix[32];
    snprintf(suffix, sizeof(suffix), "#%u", uid);
    int32_t key = ContinueKey(KeyFromName(name), suffix);
    // IPC_PRIVATE (0) would make a new private set every time.
    return key == 0 ? 1 : key;
}

LSystemLockMutex::LSystemLockMutex(const char* name)
{
    LDebug::Log("LSystemLockMutex::LSystemLockMutex", false);
    key = KeyForUser(name ? name : "", (unsigned int)getuid());
    // Only this user's processes may use the semaphore.
    semId = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    // Only the process that created the set gives it its value; one that finds it existing must
    // not, or it would free a lock in use.
    if (semId != -1) {
        SemaphoreArgument arg;
        arg.val = 1;
        if (semctl(semId, 0, SETVAL, arg) == -1)
            LDebug::Log("LSystemLockMutex::LSystemLockMute  - Can't Initialize sem - ", name, true);
    } else if (errno == EEXIST) {
        semId = semget(key, 1, 0);
        if (semId == -1)
            LDebug::Log("LSystemLockMutex::LSystemLockMute  - Can't open and create sem - ", name, true);
    } else {
        LDebug::Log("LSystemLockMutex::LSystemLockMute  - Can't open and create sem - ", name, true);
    }
}

LSystemLockMutex::~LSystemLockMutex()
{
    LDebug::Log("LSystemLockMutex::~LSystemLockMutex", false);
    if (semId != -1) {
        LDebug::Log("LSystemLockMutex::~LSystemLockMutex not unlocked", false);
        // Remove the set only while this process holds it: a set another process holds (after
        // a timed-out Lock, or one never taken) stays, or that process would lose its lock.
        if (bHeld)
            semctl(semId, 0, IPC_RMID);
    }
}

// Tries, sleeps 10 ms, then counts down: ms = 25 makes three tries (25, 15, 5), and 0 still makes
// one. SEM_UNDO has the kernel give the semaphore back if the process ends while holding it.
bool LSystemLockMutex::Lock(unsigned int ms)
{
    LDebug::Log("LSystemLockMutex::Lock", false);
    for (;;) {
        if (SemaphoreOp(semId, -1, IPC_NOWAIT | SEM_UNDO) == 0) {
            bHeld = true;
            return true;
        }
        if (errno != EAGAIN) {
            LTRACEUNIXERRORMSG("LSystemLockMutex::Lock - Can't perform semaphore operation: ");
            return false;
        }
        usleep(10000);
        if (ms <= 10) {
            LDebug::Log("LSystemLockMutex::Lock - LSystemLockMutex::Lock Timed Out", true);
            return false;
        }
        ms -= 10;
    }
}

void LSystemLockMutex::LockForever()
{
    LDebug::Log("LSystemLockMutex::LockForever", false);
    if (semId == -1) {
        LDebug::Log("Semaphore not initialized!", true);
        return;
    }
    for (;;) {
        if (SemaphoreOp(semId, -1, SEM_UNDO) == 0) {
            bHeld = true;
            return;
        }
        if (errno != EAGAIN) {
            LTRACEUNIXERRORMSG("LSystemLockMutex::Lock - Can't perform semaphore operation: ");
            return;
        }
    }
}

void LSystemLockMutex::UnLock()
{
    LDebug::Log("LSystemLockMutex::UnLock", false);
    // Raising a semaphore this object does not hold would let two processes in at once.
    if (!bHeld) {
        LDebug::Log("LSystemLockMutex::Unlock - Can't unlock semaphore", EPERM, true);
        return;
    }
    // SEM_UNDO here cancels the adjustment recorded when locking; without it the kernel would
    // raise the semaphore once more at exit.
    if (SemaphoreOp(semId, 1, SEM_UNDO) == 0) {
        // Once released, the object is finished with the semaphore: the destructor leaves the set
        // for others, and a later Lock fails.
        semId = -1;
        bHeld = false;
    } else {
        LDebug::Log("LSystemLockMutex::Unlock - Can't unlock semaphore", errno, true);
    }
}
