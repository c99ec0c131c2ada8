#pragma once
// Memory for many small blocks that are made together and mostly die together: the nodes and
// string buffers of a JSON document as the reader builds it. Blocks are cut from large chunks
// instead of being allocated one by one; a chunk goes back to the heap once the pool has let go
// of it and its last block has been freed, wherever the blocks went in the meantime and from
// whichever thread. So a parsed tree costs a few chunk allocations, and destroying it frees
// them.
//
// Every block, from a chunk or from the heap, carries the same prefix that tells Free where it
// came from, so code that frees a block need not know which kind it holds. Long-string buffers
// are such blocks.

#include <atomic>
#include <cstddef>

class LBlockPool {
public:
    struct Chunk;

    LBlockPool() = default;
    ~LBlockPool() { Release(); }
    LBlockPool(const LBlockPool&) = delete;
    LBlockPool& operator=(const LBlockPool&) = delete;

    // A block of n bytes (aligned to 8) from the current chunk; null when no memory could be
    // had.
    void* Allocate(size_t n);
    // Lets go of the current chunk; the blocks cut from it live on until they are freed.
    void Release();

    // A block of n bytes from the heap with the same prefix; null when no memory could be had.
    static void* AllocateFromHeap(size_t n);
    // Frees a block of either kind (null is ignored).
    static void Free(void* block);
    // True when block comes from a chunk and a batch is open on this thread: its memory cannot
    // be reused before the batch ends (what is freed in it is counted off only then).
    static bool IsHeldByBatch(const void* block);

    // While one lives on a thread, the blocks freed on that thread are counted off their
    // chunks in batches when it ends: a locked count per block would hold up the memory
    // accesses around it, and a tree being destroyed frees block after block from the same few
    // chunks. Only the outermost of nested batches counts.
    class FreeBatch {
    public:
        FreeBatch();
        ~FreeBatch();
        FreeBatch(const FreeBatch&) = delete;
        FreeBatch& operator=(const FreeBatch&) = delete;

    private:
        friend class LBlockPool;
        void Count(Chunk* chunk);
        void Flush(int slot);

        bool bOutermost = false;
        // A document's nodes and strings lie in chunks of their own: two at a time.
        Chunk* arChunk[2] = {};
        size_t arCount[2] = {};
        int nLastUsed = 0;
    };

    // Starts fetching block of n bytes, and the block that lies kAhead blocks of the same size
    // after it when block comes from a chunk. Blocks of one size lie in their chunks in the
    // order they were made; a walk in that order (a document's tree being destroyed) finds the
    // memory on its way when it gets there.
    static void PrefetchAhead(const void* block, size_t n)
    {
        const char* p = (const char*)block;
        __builtin_prefetch(p);
        __builtin_prefetch(p + kLine);
        if (*(const void* const*)(p - kPrefix)) {
            const char* ahead = p + kAhead * Stride(n);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + kLine);
        }
    }

    // The room a block of n bytes takes with its prefix. Blocks larger than a line take whole
    // lines: a node then starts just after a line's start, and its first fields and a short
    // name share two lines.
    static constexpr size_t Stride(size_t n)
    {
        size_t need = n + kPrefix;
        size_t unit = need > kLine ? kLine : 8;
        return (need + unit - 1) & ~(unit - 1);
    }

private:
    // Before each block: the chunk it was cut from, or null for the heap.
    static constexpr size_t kPrefix = 8;
    static constexpr size_t kLine = 64;
    // How far ahead a walk fetches.
    static constexpr size_t kAhead = 6;

    Chunk* current = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    // Blocks cut from the current chunk so far.
    size_t given = 0;
    // The size of the next chunk: small documents take little, large ones few chunks, and the
    // largest ones chunks of large pages.
    size_t nextChunkSize = 0;
    // Chunks of the largest ordinary size cut so far.
    size_t largestChunks = 0;
};
