#pragma once
// A raster image in memory: an image format and a store that owns the pixel memory.
//
// The bUpsideDown flag of the format (row 0 in memory is the picture's bottom row) is being
// phased out: new code keeps rows top-down. Where it still counts: the pixel iterators turn it
// into picture terms, the conversion to an image flips such a buffer first, and the buffer copy
// and the row iterators work on stored rows; the flips ignore it.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lptr.h"
#include "kitbase/graphics/limageformat.h"

// The owner of a buffer's pixel memory.
class LImageBufferStore {
public:
    virtual ~LImageBufferStore() = default;
    // May this store, asked with a store id and a byte count, take an image of that many bytes?
    virtual bool IsCompatibleStore(int storeId, long bytes) const = 0;
    virtual int GetStoreID() const = 0;
    virtual bool IsAssignable() const = 0;

    // The first pixel byte; null when the store has no memory.
    uint8_t* pData = nullptr;
};

// Heap memory with the first pixel on a 64-byte boundary. Reused for images from half its
// capacity up to its capacity.
class LImageBufferStoreHeap : public LImageBufferStore {
public:
    static constexpr int kStoreID = 1;

    explicit LImageBufferStoreHeap(uint64_t bytes);
    ~LImageBufferStoreHeap() override;
    LImageBufferStoreHeap(const LImageBufferStoreHeap&) = delete;
    LImageBufferStoreHeap& operator=(const LImageBufferStoreHeap&) = delete;

    bool IsCompatibleStore(int storeId, long bytes) const override;
    int GetStoreID() const override { return kStoreID; }
    bool IsAssignable() const override { return true; }
    uint64_t GetCapacity() const { return capacity; }

private:
    uint8_t* block = nullptr;
    uint64_t capacity = 0;
};

class LImageBuffer {
public:
    // Empty: no format and no memory.
    LImageBuffer() = default;
    // Memory for the format, filled with opaque magenta.
    explicit LImageBuffer(const LImageFormat& format);
    LImageBuffer(const LImageBuffer&) = delete;
    LImageBuffer& operator=(const LImageBuffer&) = delete;

    // Takes the format and memory for it (the store is kept when it fits), filled with opaque
    // magenta. A format of more than 0xFFFFFFFE bytes leaves the buffer with the format but
    // without memory.
    void AllocateNewBuffer(const LImageFormat& format);
    // Fills every pixel with the colour. Stops between rows when the process asks to.
    lprresult_t Clear(LProcessInterface& process, const LPixelColour& colour);

    const LImageFormat& GetFormat() const { return imf; }
    uint8_t* GetData() { return store.IsNull() ? nullptr : store.get()->pData; }
    const uint8_t* GetData() const { return store.IsNull() ? nullptr : store.get()->pData; }
    const LImageBufferStore* GetStore() const { return store.get(); }
    // A store with memory and a valid format.
    bool IsValid() const { return GetData() != nullptr && imf.IsValid(); }
    uint64_t CalculateBufferSize64() const;
    // 0 (with an error line) from 0xFFFFFFFF bytes on.
    size_t CalculateBufferSize() const;

private:
    void MakeEmpty();

    LImageFormat imf;
    LPtr<LImageBufferStore> store;
};

// Walks the stored rows first to last (the orientation flag does not change the direction):
// LImageScanlineConstIterator reads, LImageScanlineIterator also writes.
template <class Byte, class Buffer>
class LImageScanlineIteratorOf {
public:
    LImageScanlineIteratorOf() = default;
    LImageScanlineIteratorOf(Buffer& buffer, size_t offset = 0) { Reset(buffer, offset); }
    // On the first row, offset bytes into it; on no row (with an error line) for a buffer that is
    // not valid.
    void Reset(Buffer& buffer, size_t offset = 0);

    bool IsOnRow() const { return pCurrent != nullptr && pFirst <= pCurrent && pCurrent <= pLast; }
    Byte* GetRow() const { return pCurrent; }
    void Next() { pCurrent += step; }
    bool IsUpsideDown() const { return bUpsideDown; }

private:
    Byte* pFirst = nullptr;
    Byte* pLast = nullptr;
    Byte* pCurrent = nullptr;
    size_t step = 0;
    bool bUpsideDown = false;
};
typedef LImageScanlineIteratorOf<const uint8_t, const LImageBuffer> LImageScanlineConstIterator;
typedef LImageScanlineIteratorOf<uint8_t, LImageBuffer> LImageScanlineIterator;
extern template class LImageScanlineIteratorOf<const uint8_t, const LImageBuffer>;
extern template class LImageScanlineIteratorOf<uint8_t, LImageBuffer>;

// Copies in's pixels into out when both have the same pixel format and size; never converts.
// Stored row k goes to stored row k.
void LImageBufferCopy(LImageBuffer& out, const LImageBuffer& in);
