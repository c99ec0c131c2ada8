/*
 * Reports memory sizes in bytes, taken from the iokit helpers and the process limits.
 * LMemoryGetFreeHeapSize combines two of the other functions with the data limit; a failed query
 * is logged and gives 0, or -1 when the limit itself cannot be read.
 */
#include "kitbase/gen/lmemory.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "platform/iokit/machine.h"

uint64_t LMemoryGetPhysicalMemorySize()
{
    uint64_t RetVal = 0;
    iokit::PhysicalMemoryBytes(RetVal);
    // Failure is judged by the value alone: 0 is asserted against but still returned.
    LASSERTFUNC(RetVal != 0LL);
    return RetVal;
}

int64_t LMemoryGetAvailableVirtualMemorySize()
{
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s %d",
                                   "Failed to fetch VM statistics! host_page_size error", errno);
        return 0;
    }
    // The kernel's own estimate of what it can hand out without swapping: free pages plus the
    // reclaimable ones.
    int64_t available = 0;
    int error = 0;
    if (!iokit::AvailableMemoryBytes(available, &error)) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s %d",
                                   "Failed to fetch VM statistics! host_statistics error", error);
        return 0;
    }
    return available;
}

int64_t LMemoryGetApplicationVirtualMemoryUsage()
{
    int64_t bytes = 0;
    int error = 0;
    if (!iokit::ProcessVirtualBytes(bytes, &error)) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s %d",
                                   "Failed to fetch application memory usage! task_info error", error);
        return 0;
    }
    return bytes;
}

int64_t LMemoryGetFreeHeapSize()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_DATA, &limit) != 0) {
        LTRACEUNIXERRORMSG("LMemoryGetFreeHeapSize getrlimit FAILED: ");
        return -1;
    }
    // No limit counts as the largest signed size.
    int64_t dataLimit = (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (rlim_t)INT64_MAX)
                            ? INT64_MAX
                            : (int64_t)limit.rlim_cur;
    // With a limit of 1000 MB, 300 MB in use and 500 MB available, byLimit is 700 MB and the
    // result 500 MB. Usage that cannot be read counts as 0, which leaves the whole limit. Without
    // a limit, byLimit stays so large that the available memory decides.
    int64_t byLimit = dataLimit - LMemoryGetApplicationVirtualMemoryUsage();
    int64_t available = LMemoryGetAvailableVirtualMemorySize();
    return byLimit < available ? byLimit : available;
}
