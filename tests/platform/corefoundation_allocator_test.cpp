// Large-page blocks: aligned to their page, zeroed, each its own memory; sizes that are not
// whole large pages are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/corefoundation/allocator.h"

TEST(LargePages, BlocksAreAlignedZeroedAndTheirOwn)
{
    // A single page and a run of three, so that blocks of more than one page are covered too.
    const size_t sizes[] = {cf::kLargePageBytes, 3 * cf::kLargePageBytes};
    char* blocks[2] = {};
    for (int i = 0; i < 2; i++) {
        blocks[i] = (char*)cf::AllocateLargePages(sizes[i]);
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ((uintptr_t)blocks[i] % cf::kLargePageBytes, 0u);
        // One byte in every 4096 is looked at, and the last byte separately, which spares a walk
        // over the whole block.
        for (size_t at = 0; at < sizes[i]; at += 4096)
            ASSERT_EQ(blocks[i][at], 0) << at;
        EXPECT_EQ(blocks[i][sizes[i] - 1], 0);
        // Filled with 'a' and 'b' while both blocks are held. Were they to overlap, the second
        // fill would show in the first block below.
        memset(blocks[i], 'a' + i, sizes[i]);
    }
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(blocks[i][0], 'a' + i);
        EXPECT_EQ(blocks[i][sizes[i] - 1], 'a' + i);
        cf::FreeLargePages(blocks[i], sizes[i]);
    }
    cf::FreeLargePages(nullptr, cf::kLargePageBytes);
}

TEST(LargePages, SizesThatAreNotWholePagesAreRefused)
{
    // SIZE_MAX - 1 would wrap round if it were rounded up to a whole page.
    for (size_t bytes : {size_t(0), size_t(4096), cf::kLargePageBytes + 1, SIZE_MAX - 1})
        EXPECT_EQ(cf::AllocateLargePages(bytes), nullptr) << bytes;
}
