/*
 * Checks the memory figures against what the system reports and against each other. The first test
 * compares them with sysconf and expects no error lines; the second changes the process's
 * data-size limit to see that the free-heap figure follows it, and then puts the limit back.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include "kitbase/gen/lmemory.h"
#include "support/tracecapture.h"

TEST(Memory, FiguresAreReadWithoutErrorLines)
{
    TraceCapture capture;
    uint64_t physical = LMemoryGetPhysicalMemorySize();
    int64_t available = LMemoryGetAvailableVirtualMemorySize();
    int64_t usage = LMemoryGetApplicationVirtualMemoryUsage();
    // Both factors are widened before multiplying, so the product is computed in 64 bits.
    EXPECT_EQ(physical, (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE));
    EXPECT_GT(available, 0);
    EXPECT_LE((uint64_t)available, physical);
    EXPECT_GT(usage, 0);
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST(Memory, FreeHeapFollowsTheDataSizeLimit)
{
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);

    struct rlimit unlimited = saved;
    // The soft limit may be raised as far as the hard one without privileges. Only if that is
    // unlimited can free heap be compared with available memory.
    unlimited.rlim_cur = saved.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &unlimited), 0);
    if (unlimited.rlim_cur == RLIM_INFINITY) {
        int64_t freeHeap = LMemoryGetFreeHeapSize();
        int64_t available = LMemoryGetAvailableVirtualMemorySize();
        // Both read the same statistics a moment apart.
        EXPECT_NEAR((double)freeHeap, (double)available, 64.0 * 1024 * 1024);
    }

    // A limit just above the process's size leaves that margin.
    const int64_t margin = 16 * 1024 * 1024;
    struct rlimit tight = saved;
    tight.rlim_cur = (rlim_t)(LMemoryGetApplicationVirtualMemoryUsage() + margin);
    // The soft limit cannot be set above the hard one, so this part is left out where the hard
    // limit is too low.
    if (saved.rlim_max == RLIM_INFINITY || tight.rlim_cur <= saved.rlim_max) {
        ASSERT_EQ(setrlimit(RLIMIT_DATA, &tight), 0);
        int64_t freeHeap = LMemoryGetFreeHeapSize();
        // Restored before the expectations, so that their own allocations do not run under the
        // tight limit.
        setrlimit(RLIMIT_DATA, &saved);
        EXPECT_GT(freeHeap, 0);
        EXPECT_LE(freeHeap, margin);
    }
    setrlimit(RLIMIT_DATA, &saved);
}
