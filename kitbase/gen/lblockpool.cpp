#include "kitbase/gen/lblockpool.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lmutex.h"
#include "platform/corefoundation/allocator.h"

namespace {

constexpr size_t kFirstChunk = 8 * 1024;
constexpr size_t kLargestChunk = 64 * 1024;
// A pool that has cut this many chunks of the largest size holds a large document: its next
// chunks are of large pages, each one page fault instead of 512 (the cost of a listing of
// 100,000 records was mostly the kernel's, mapping and zeroing page after page).
constexpr size_t kLargestBeforeLargePages = 32;
constexpr size_t kLargePageChunk = cf::kLargePageBytes;
// A chunk's count starts this high while the pool cuts from it, so that blocks freed meanwhile
// never take it to zero; letting go subtracts what was not given.
constexpr size_t kHeld = SIZE_MAX / 2;
// Free chunks of the largest size and of large pages kept for the next document, at most this
// many bytes in all. Handed
// back to the heap all at once, a large document's chunks would be returned to the system and
// then mapped and zeroed again, page by page, for the next one.
constexpr size_t kCachedBytes = (size_t)64 << 20;

} // namespace

struct LBlockPool::Chunk {
    // Blocks not yet freed, plus kHeld - (blocks given) while the pool holds the chunk.
    std::atomic<size_t> live;
    size_t size;
    // The next chunk in the cache.
    Chunk* pNextFree;
};
static_assert(sizeof(LBlockPool::Chunk) <= 64, "the chunk header fits its line");

namespace {

// Guards gpFreeChunks, gpFreeLargePageChunks and gFreeChunkBytes; taken alone, for a push or a
// pop, never with another lock held. Never destroyed: blocks may be freed while static objects
// are torn down.
constinit LMutex gFreeChunksLock;
LBlockPool::Chunk* gpFreeChunks GUARDED_BY(gFreeChunksLock) = nullptr;
LBlockPool::Chunk* gpFreeLargePageChunks GUARDED_BY(gFreeChunksLock) = nullptr;
size_t gFreeChunkBytes GUARDED_BY(gFreeChunksLock) = 0;

// The cache of free chunks of size, or null when chunks of that size are not kept; what it
// points at is read and written under gFreeChunksLock.
LBlockPool::Chunk** FreeChunksOf(size_t size)
{
    if (size == kLargestChunk)
        return &gpFreeChunks;
    if (size == kLargePageChunk)
        return &gpFreeLargePageChunks;
    return nullptr;
}

LBlockPool::Chunk* NewChunk(size_t size)
{
    if (LBlockPool::Chunk** cache = FreeChunksOf(size)) {
        LMutexLocker lock(gFreeChunksLock);
        if (LBlockPool::Chunk* chunk = *cache) {
            *cache = chunk->pNextFree;
            gFreeChunkBytes -= size;
            return chunk;
        }
    }
    void* memory = size == kLargePageChunk ? cf::AllocateLargePages(size) : aligned_alloc(64, size);
    if (!memory)
        return nullptr;
    LBlockPool::Chunk* chunk = new (memory) LBlockPool::Chunk;
    chunk->size = size;
    return chunk;
}

void FreeChunk(LBlockPool::Chunk* chunk)
{
    size_t size = chunk->size;
    if (LBlockPool::Chunk** cache = FreeChunksOf(size)) {
        LMutexLocker lock(gFreeChunksLock);
        if (gFreeChunkBytes + size <= kCachedBytes) {
            chunk->pNextFree = *cache;
            *cache = chunk;
            gFreeChunkBytes += size;
            return;
        }
    }
    chunk->~Chunk();
    if (size == kLargePageChunk)
        cf::FreeLargePages(chunk, size);
    else
        free(chunk);
}

} // namespace

void* LBlockPool::Allocate(size_t n)
{
    if (n > kLargestChunk / 4)
        return AllocateFromHeap(n);
    size_t need = Stride(n);
    if (!current || (size_t)(end - next) < need) {
        size_t size = nextChunkSize ? nextChunkSize : kFirstChunk;
        // Larger than the next chunk holds: a block of its own.
        if (need > size - kLine)
            return AllocateFromHeap(n);
        Release();
        current = NewChunk(size);
        if (!current)
            return nullptr;
        current->live.store(kHeld, std::memory_order_relaxed);
        // The header has the first line to itself.
        next = (char*)current + kLine;
        end = (char*)current + size;
        given = 0;
        if (size < kLargestChunk)
            nextChunkSize = size * 2;
        else if (size == kLargestChunk && ++largestChunks >= kLargestBeforeLargePages)
            nextChunkSize = kLargePageChunk;
        else
            nextChunkSize = size;
    }
    *(Chunk**)next = current;
    void* block = next + kPrefix;
    next += need;
    given++;
    // The blocks after this one are most likely wanted soon: their first lines are on their
    // way meanwhile.
    const char* ahead = next + kAhead * need;
    if (ahead + kLine < end) {
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + kLine, 1);
    }
    return block;
}

void LBlockPool::Release()
{
    if (!current)
        return;
    size_t unused = kHeld - given;
    if (current->live.fetch_sub(unused, std::memory_order_acq_rel) == unused)
        FreeChunk(current);
    current = nullptr;
    next = end = nullptr;
    given = 0;
}

void* LBlockPool::AllocateFromHeap(size_t n)
{
    if (n > SIZE_MAX - 2 * kPrefix)
        return nullptr;
    char* memory = (char*)malloc(n + kPrefix);
    if (!memory)
        return nullptr;
    *(Chunk**)memory = nullptr;
    return memory + kPrefix;
}

namespace {

// The outermost batch of the calling thread, or null.
thread_local LBlockPool::FreeBatch* tpFreeBatch = nullptr;

void CountOff(LBlockPool::Chunk* chunk, size_t blocks)
{
    if (chunk->live.fetch_sub(blocks, std::memory_order_acq_rel) == blocks)
        FreeChunk(chunk);
}

} // namespace

void LBlockPool::Free(void* block)
{
    if (!block)
        return;
    char* prefix = (char*)block - kPrefix;
    Chunk* chunk = *(Chunk**)prefix;
    if (!chunk) {
        free(prefix);
        return;
    }
    if (FreeBatch* batch = tpFreeBatch)
        batch->Count(chunk);
    else
        CountOff(chunk, 1);
}

bool LBlockPool::IsHeldByBatch(const void* block)
{
    return block && tpFreeBatch && *(Chunk* const*)((const char*)block - kPrefix);
}

LBlockPool::FreeBatch::FreeBatch()
{
    if (!tpFreeBatch) {
        tpFreeBatch = this;
        bOutermost = true;
    }
}

LBlockPool::FreeBatch::~FreeBatch()
{
    if (!bOutermost)
        return;
    tpFreeBatch = nullptr;
    Flush(0);
    Flush(1);
}

void LBlockPool::FreeBatch::Count(Chunk* chunk)
{
    for (int i = 0; i < 2; i++) {
        if (arChunk[i] == chunk) {
            arCount[i]++;
            nLastUsed = i;
            return;
        }
    }
    // A third chunk takes the place of the one used less recently.
    int slot = 1 - nLastUsed;
    Flush(slot);
    arChunk[slot] = chunk;
    arCount[slot] = 1;
    nLastUsed = slot;
}

void LBlockPool::FreeBatch::Flush(int slot)
{
    // Registry calls held for blocks of the chunk are made before its memory can be reused.
    if (arChunk[slot]) {
        LDebugLongStringMakeHeldCalls();
        CountOff(arChunk[slot], arCount[slot]);
    }
    arChunk[slot] = nullptr;
    arCount[slot] = 0;
}
