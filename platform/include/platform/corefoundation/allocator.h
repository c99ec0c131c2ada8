#pragma once
// Memory in large pages, for pools that grow large: the system backs each block with pages of
// kLargePageBytes where it can (its allocator's superpages), so that a large document costs one
// page fault and one translation entry per 2 MiB instead of 512 of each.

#include <cstddef>

namespace cf {

constexpr size_t kLargePageBytes = (size_t)2 << 20;

// A block of bytes (a multiple of kLargePageBytes) aligned to kLargePageBytes, zeroed, or null
// when the system has no memory for it. Where large pages cannot be had the block is still
// given, in ordinary pages.
void* AllocateLargePages(size_t bytes);
// Gives a block of AllocateLargePages back (bytes as asked); null is ignored.
void FreeLargePages(void* block, size_t bytes);

} // namespace cf
