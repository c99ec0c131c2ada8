#pragma once
// A lock shared by the running copies of the program of one user, named by a text and built on
// a System V semaphore. One object serves for one lock-unlock cycle.

#include <cstdint>

class LSystemLockMutex {
public:
    explicit LSystemLockMutex(const char* name);
    ~LSystemLockMutex();
    LSystemLockMutex(const LSystemLockMutex&) = delete;
    LSystemLockMutex& operator=(const LSystemLockMutex&) = delete;

    // Tries for at most ms milliseconds in 10 ms steps.
    bool Lock(unsigned int ms);
    void LockForever();
    void UnLock();

    // The key of a name: 11223, then key * 32 + byte for each (signed) byte; 0 becomes 1.
    static int32_t KeyFromName(const char* name);
    // The key of the semaphore itself: the name's key continued over the user id, so that
    // each user has a semaphore of their own.
    static int32_t KeyForUser(const char* name, unsigned int uid);

    int32_t GetKey() const { return key; }
    bool IsAttached() const { return semId != -1; }

private:
    int32_t key;
    int32_t semId = -1;
    // This object holds the semaphore (a lock succeeded and was not yet released).
    bool bHeld = false;
};
