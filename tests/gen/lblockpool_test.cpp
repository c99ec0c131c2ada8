// Blocks cut from a pool's chunks: each its own memory, alive until it is freed, wherever and on
// whichever thread that happens; heap blocks freed the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "kitbase/gen/lblockpool.h"

namespace {

struct Block {
    unsigned char* p;
    size_t n;
    unsigned char fill;
};

void FillAll(std::vector<Block>& blocks)
{
    for (Block& b : blocks)
        memset(b.p, b.fill, b.n);
}

// True when every block still holds its own fill (no two blocks overlap, none was reused).
bool AllIntact(const std::vector<Block>& blocks)
{
    for (const Block& b : blocks)
        for (size_t i = 0; i < b.n; i++)
            if (b.p[i] != b.fill)
                return false;
    return true;
}

} // namespace

TEST(BlockPool, BlocksAreDistinctAlignedAndOutliveThePool)
{
    // Sizes around the prefix, a line and the largest block a chunk gives, and beyond it.
    const size_t sizes[] = {1, 7, 8, 55, 56, 57, 64, 120, 360, 1000, 16384, 16385, 40000};
    std::vector<Block> blocks;
    {
        LBlockPool pool;
        for (int round = 0; round < 40; round++)
            for (size_t n : sizes) {
                auto* p = (unsigned char*)pool.Allocate(n);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ((uintptr_t)p % 8, 0u) << n;
                blocks.push_back({p, n, (unsigned char)(blocks.size() * 37 + 1)});
            }
        for (size_t n : sizes)
            blocks.push_back({(unsigned char*)LBlockPool::AllocateFromHeap(n), n, (unsigned char)(n * 11)});
        FillAll(blocks);
    }
    EXPECT_TRUE(AllIntact(blocks));

    // Freed in a shuffled order, half on another thread in (nested) batches, half here one by
    // one: the blocks not yet freed keep their contents to the end.
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
    std::vector<Block> first(blocks.begin(), blocks.begin() + blocks.size() / 2);
    std::vector<Block> second(blocks.begin() + blocks.size() / 2, blocks.end());
    std::thread batched([&first] {
        LBlockPool::FreeBatch outer;
        for (const Block& b : first) {
            LBlockPool::FreeBatch inner;
            LBlockPool::Free(b.p);
        }
    });
    batched.join();
    for (size_t i = 0; i < second.size(); i++) {
        if (i % 32 == 0) {
            ASSERT_TRUE(AllIntact(std::vector<Block>(second.begin() + i, second.end()))) << i;
        }
        LBlockPool::Free(second[i].p);
    }
    LBlockPool::Free(nullptr);
}

// Six documents of blocksPerDocument blocks each, one block of each living on while the rest
// go: chunks whose blocks are all freed serve the next pool; a pool let go of while blocks live
// keeps their chunk.
namespace {
void ChunksServeTheNextDocumentOnlyOnceEmpty(int blocksPerDocument)
{
    std::vector<Block> survivors;
    for (int document = 0; document < 6; document++) {
        LBlockPool pool;
        std::vector<Block> blocks;
        for (int i = 0; i < blocksPerDocument; i++)
            blocks.push_back({(unsigned char*)pool.Allocate(360), 360, (unsigned char)(document * 16 + i % 13)});
        FillAll(blocks);
        pool.Release();
        ASSERT_TRUE(AllIntact(survivors)) << document;
        survivors.push_back(blocks.back());
        blocks.pop_back();
        LBlockPool::FreeBatch batch;
        for (const Block& b : blocks)
            LBlockPool::Free(b.p);
    }
    EXPECT_TRUE(AllIntact(survivors));
    for (const Block& b : survivors)
        LBlockPool::Free(b.p);
}
} // namespace

TEST(BlockPool, ChunksAreUsedAgainOnlyOnceEmpty)
{
    ChunksServeTheNextDocumentOnlyOnceEmpty(3000);
}

// A large document's chunks come in large pages after its first few megabytes; they are used
// again the same way.
TEST(BlockPool, ALargeDocumentsChunksOfLargePagesAreUsedAgainOnlyOnceEmpty)
{
    ChunksServeTheNextDocumentOnlyOnceEmpty(40000);
}
