#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "kitbase/unix/lthreadidentity.h"

namespace {

// Forks from the calling thread; the child answers through its exit status: 1 when it counts as
// the main thread, 0 when not, 2 when the fork failed.
int ChildSaysItIsMain()
{
    pid_t child = fork();
    if (child == 0)
        _exit(LIsMainThread() ? 1 : 0);
    if (child < 0)
        return 2;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

} // namespace

TEST(ThreadIdentity, OnlyTheMainThreadIsMainAndAForkedChildsThreadIsItsMain)
{
    EXPECT_TRUE(LIsMainThread());
    EXPECT_TRUE(LIsMainThread()); // the answer kept from the first question
    bool workerIsMain = true;
    int workersChild = -1;
    std::thread worker([&] {
        workerIsMain = LIsMainThread();
        // The worker asked before forking; in the child it is the only, so the main, thread.
        workersChild = ChildSaysItIsMain();
        // And still not the main thread here.
        workerIsMain = workerIsMain || LIsMainThread();
    });
    worker.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_EQ(workersChild, 1);
    EXPECT_EQ(ChildSaysItIsMain(), 1);
    EXPECT_EQ(LGetCurrentThreadId(), (int32_t)getpid());
}

TEST(ThreadIdentity, TheIdKeptForAThreadIsAForkedChildsOwn)
{
    int32_t parent = LGetCurrentThreadId();
    EXPECT_EQ(LGetCurrentThreadId(), parent);
    int32_t worker = 0;
    std::thread([&] { worker = LGetCurrentThreadId(); }).join();
    EXPECT_NE(worker, parent);
    // The child answers 1 when the id it is given is its own.
    pid_t child = fork();
    if (child == 0)
        _exit(LGetCurrentThreadId() == (int32_t)getpid() && LGetCurrentThreadId() != parent ? 1 : 0);
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}
