#pragma once
// What the computer and the process have in memory. Failures are information lines in the trace
// and neutral results, never errors.

#include <cstdint>

// Bytes of physical memory.
uint64_t LMemoryGetPhysicalMemorySize();
// Bytes the system can hand out at once; 0 when the statistics cannot be read.
int64_t LMemoryGetAvailableVirtualMemorySize();
// The process's current virtual size in bytes; 0 when it cannot be read.
int64_t LMemoryGetApplicationVirtualMemoryUsage();
// The smaller of (data-size limit - virtual size) and the available memory; -1 when the limit
// cannot be read.
int64_t LMemoryGetFreeHeapSize();
