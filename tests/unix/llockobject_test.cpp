#include <gtest/gtest.h>

#include <thread>

#include "kitbase/unix/llockobject.h"
#include "support/tracecapture.h"

namespace {

// The misuses the lock reports, made on purpose: the thread-safety analysis refuses them where it
// sees them, so it does not look into these two.
void LockTwiceAndUnlockTwice(LLockObject& lock) NO_THREAD_SAFETY_ANALYSIS
{
    lock.Lock();
    lock.Lock();
    lock.UnLock();
    lock.UnLock();
}

void DestroyWhileHeld() NO_THREAD_SAFETY_ANALYSIS
{
    LLockObject lock;
    lock.Lock();
}

} // namespace

TEST(LockObject, RecursiveLockIsReportedOnceAndStillWorks)
{
    LLockObject lock;
    TraceCapture capture;
    LockTwiceAndUnlockTwice(lock);
    EXPECT_EQ(capture.Count("**LLockObject::Lock called recursively! Not allowed."), 1);
    // The mutex is free again: another thread takes it at once.
    bool taken = false;
    std::thread([&] {
        lock.Lock();
        taken = true;
        lock.UnLock();
    }).join();
    EXPECT_TRUE(taken);
}

TEST(LockObject, DestroyingWhileHeldIsReported)
{
    TraceCapture capture;
    DestroyWhileHeld();
    {
        LLockObject lock;
        lock.Lock();
        lock.UnLock();
    }
    EXPECT_EQ(capture.Count("**LLockObject::~LLockObject falling out of scope while locked"), 1);
}

TEST(LockObject, ExcludesOtherThreads)
{
    LLockObject lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                LLockObjectScope scope(lock);
                counter = counter + 1;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(LockObject, OnlyTheHolderSeesItselfAsOwner)
{
    LLockObject lock;
    EXPECT_FALSE(lock.IsLockedByCurrentThread());
    lock.Lock();
    EXPECT_TRUE(lock.IsLockedByCurrentThread());
    bool otherSees = true;
    std::thread([&] { otherSees = lock.IsLockedByCurrentThread(); }).join();
    EXPECT_FALSE(otherSees);
    lock.UnLock();
}
