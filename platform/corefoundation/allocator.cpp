#include "platform/corefoundation/allocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace cf {

void* AllocateLargePages(size_t bytes)
{
    if (!bytes || bytes % kLargePageBytes || bytes > SIZE_MAX - kLargePageBytes)
        return nullptr;
    // Mapped one page more than asked, then trimmed to the aligned part: the kernel backs only
    // an aligned 2 MiB range with a large page.
    size_t mapped = bytes + kLargePageBytes;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    char* start = (char*)area;
    char* aligned = (char*)(((uintptr_t)start + kLargePageBytes - 1) & ~(uintptr_t)(kLargePageBytes - 1));
    if (aligned > start)
        munmap(start, (size_t)(aligned - start));
    char* end = start + mapped;
    if (aligned + bytes < end)
        munmap(aligned + bytes, (size_t)(end - (aligned + bytes)));
    // Transparent huge pages are given to ranges that ask for them on most desktops' default
    // ("madvise"); refused where they are off, and the range stays in ordinary pages.
    madvise(aligned, bytes, MADV_HUGEPAGE);
    return aligned;
}

void FreeLargePages(void* block, size_t bytes)
{
    if (block)
        munmap(block, bytes);
}

} // namespace cf
