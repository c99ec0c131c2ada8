#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kitbase/unix/lsystemlockmutex.h"
#include "support/forkedchild.h"
#include "support/tracecapture.h"

namespace {

std::string UniqueName(const char* what)
{
    return std::string("org.kelvaro.test.") + what + "." + std::to_string(getpid());
}

bool SemaphoreExists(int32_t key)
{
    return semget(key, 1, 0) != -1;
}

void RemoveSemaphore(int32_t key)
{
    int id = semget(key, 1, 0);
    if (id != -1)
        semctl(id, 0, IPC_RMID);
}

// The lock a holding child took (set in the child only).
LSystemLockMutex* gChildsLock = nullptr;

// A child process that takes the lock and holds it until released; then it unlocks.
class Holder : public HoldingChild {
public:
    explicit Holder(const std::string& name)
        : HoldingChild(
              [name] {
                  gChildsLock = new LSystemLockMutex(name.c_str());
                  return gChildsLock->Lock(5000);
              },
              [] {
                  gChildsLock->UnLock();
                  return true;
              })
    {
        EXPECT_TRUE(Holds());
    }
};

} // namespace

TEST(SystemLockMutex, KeyFromName)
{
    EXPECT_EQ(LSystemLockMutex::KeyFromName("a"), 359233);
    EXPECT_EQ(LSystemLockMutex::KeyFromName("ab"), 11495554);
    EXPECT_EQ(LSystemLockMutex::KeyFromName(""), 11223);
    // Bytes count as signed characters.
    EXPECT_EQ(LSystemLockMutex::KeyFromName("\xff"), 11223 * 32 - 1);
    // Each user gets a key of their own.
    EXPECT_NE(LSystemLockMutex::KeyForUser("a", 1000), LSystemLockMutex::KeyForUser("a", 1001));
}

TEST(SystemLockMutex, CreatedForTheUserOnly)
{
    std::string name = UniqueName("mode");
    LSystemLockMutex lock(name.c_str());
    ASSERT_TRUE(lock.IsAttached());
    struct semid_ds ds;
    union {
        int val;
        struct semid_ds* buf;
    } arg;
    arg.buf = &ds;
    int id = semget(lock.GetKey(), 1, 0);
    ASSERT_NE(id, -1);
    ASSERT_EQ(semctl(id, 0, IPC_STAT, arg), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600);
    EXPECT_EQ(ds.sem_perm.uid, getuid());
    EXPECT_TRUE(lock.Lock(0));
    lock.UnLock();
    RemoveSemaphore(lock.GetKey());
}

TEST(SystemLockMutex, TimesOutAgainstAnotherProcess)
{
    std::string name = UniqueName("timeout");
    Holder holder(name);
    {
        TraceCapture capture;
        LSystemLockMutex lock(name.c_str());
        EXPECT_TRUE(lock.IsAttached()); // opened the existing set
        EXPECT_FALSE(lock.Lock(25));
        EXPECT_FALSE(lock.Lock(0));
        EXPECT_EQ(capture.Count("**LSystemLockMutex::Lock - LSystemLockMutex::Lock Timed Out"), 2);
    }
    // Destroying the object whose Lock timed out leaves the holder's semaphore alone.
    int32_t key = LSystemLockMutex::KeyForUser(name.c_str(), getuid());
    EXPECT_TRUE(SemaphoreExists(key));
    EXPECT_EQ(holder.Release(), 0);
    // Once released, the lock can be taken here.
    LSystemLockMutex lock(name.c_str());
    EXPECT_TRUE(lock.Lock(1000));
    lock.UnLock();
    RemoveSemaphore(key);
}

TEST(SystemLockMutex, LockForeverWaitsForTheHolder)
{
    std::string name = UniqueName("forever");
    Holder holder(name);
    int32_t key = LSystemLockMutex::KeyForUser(name.c_str(), getuid());
    RunInForkedChild([] {
        usleep(100000);
        return 0;
    });
    std::thread unblock([&] { EXPECT_EQ(holder.Release(), 0); });
    LSystemLockMutex lock(name.c_str());
    lock.LockForever();
    unblock.join();
    lock.UnLock();
    EXPECT_FALSE(lock.IsAttached());
    RemoveSemaphore(key);
}

TEST(SystemLockMutex, DestroyAfterUnlockKeepsTheSetDestroyWhileHeldRemovesIt)
{
    std::string name = UniqueName("lifecycle");
    int32_t key = LSystemLockMutex::KeyForUser(name.c_str(), getuid());
    {
        TraceCapture capture;
        LSystemLockMutex lock(name.c_str());
        EXPECT_TRUE(lock.Lock(100));
        lock.UnLock();
        EXPECT_FALSE(capture.Contains("not unlocked"));
    }
    EXPECT_TRUE(SemaphoreExists(key));
    {
        TraceCapture capture;
        LSystemLockMutex lock(name.c_str());
        EXPECT_TRUE(lock.Lock(100));
        lock.~LSystemLockMutex();
        new (&lock) LSystemLockMutex(name.c_str()); // keep the scope's destructor valid
        EXPECT_TRUE(capture.Contains("LSystemLockMutex::~LSystemLockMutex not unlocked"));
        EXPECT_TRUE(lock.Lock(100)); // a new set was made
        lock.UnLock();
    }
    RemoveSemaphore(key);
}

TEST(SystemLockMutex, UnlockWithoutLockDoesNotOpenTheGate)
{
    std::string name = UniqueName("gate");
    int32_t key = LSystemLockMutex::KeyForUser(name.c_str(), getuid());
    {
        TraceCapture capture;
        LSystemLockMutex lock(name.c_str());
        lock.UnLock();
        EXPECT_TRUE(capture.Contains("**LSystemLockMutex::Unlock - Can't unlock semaphore"));
    }
    LSystemLockMutex first(name.c_str());
    ASSERT_TRUE(first.Lock(100));
    LSystemLockMutex second(name.c_str());
    EXPECT_FALSE(second.Lock(0));
    first.UnLock();
    RemoveSemaphore(key);
}
