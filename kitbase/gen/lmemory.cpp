#include "kitbase/gen/lmemory.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"

namespace {

// A "<key>: <number> kB" line of /proc/meminfo, in bytes; false when missing or unreadable.
bool ReadMemInfoBytes(const char* key, int64_t& bytes)
{
    FILE* f = fopen("/proc/meminfo", "re");
    if (!f)
        return false;
    char line[256];
    size_t keyLength = strlen(key);
    bool found = false;
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            long long kb = 0;
            found = sscanf(line + keyLength + 1, "%lld", &kb) == 1 && kb >= 0;
            bytes = (int64_t)kb * 1024;
            break;
        }
    }
    fclose(f);
    return found;
}

} // namespace

uint64_t LMemoryGetPhysicalMemorySize()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    uint64_t RetVal = (pages > 0 && pageSize > 0) ? (uint64_t)pages * (uint64_t)pageSize : 0;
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
    if (!ReadMemInfoBytes("MemAvailable", available)) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s %d",
                                   "Failed to fetch VM statistics! host_statistics error", 0);
        return 0;
    }
    return available;
}

int64_t LMemoryGetApplicationVirtualMemoryUsage()
{
    long pageSize = sysconf(_SC_PAGESIZE);
    FILE* f = fopen("/proc/self/statm", "re");
    long long pages = 0;
    bool read = f && fscanf(f, "%lld", &pages) == 1 && pageSize > 0;
    int error = errno;
    if (f)
        fclose(f);
    if (!read) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s %d",
                                   "Failed to fetch application memory usage! task_info error", error);
        return 0;
    }
    return (int64_t)pages * pageSize;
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
    int64_t byLimit = dataLimit - LMemoryGetApplicationVirtualMemoryUsage();
    int64_t available = LMemoryGetAvailableVirtualMemorySize();
    return byLimit < available ? byLimit : available;
}
