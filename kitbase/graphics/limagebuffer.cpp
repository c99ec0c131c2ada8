/*
 * Holds the pixels of an image as a format plus a store of 64-byte aligned heap memory. Allocation
 * takes the size from the format, keeps the present store if it fits well enough, and then fills
 * the image with one colour. The row iterators and the copy work on the stored rows, whose length
 * may include padding. The functions that touch pixels first check that there is memory, then log
 * and return if there is none.
 */
#include "kitbase/graphics/limagebuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kitbase/gen/ldebug.h"
#include "kitbase/graphics/limageiterator.h"

// ---- Store

LImageBufferStoreHeap::LImageBufferStoreHeap(uint64_t bytes)
{
    if (bytes == 0) {
        LDebug::Log("LImageBufferStoreHeap::LImageBufferStoreHeap(0) allocation of zero bytes?", true);
        return;
    }
    // 64 bytes more, so the first pixel can sit on a 64-byte boundary inside the block.
    block = new (std::nothrow) uint8_t[bytes + 64];
    // The nothrow form gives null instead of an exception. AllocateNewBuffer finds the failure by
    // testing pData, which is set only on success.
    if (!block)
        return;
    capacity = bytes;
    uintptr_t address = (uintptr_t)block;
    // An address ending in 16 modulo 64 moves up by 48, and one already on a boundary moves by (64
    // - 0) & 63 = 0. The shift is at most 63, so the 64 extra bytes cover it.
    pData = block + ((64 - (address & 63)) & 63);
}

LImageBufferStoreHeap::~LImageBufferStoreHeap()
{
    // The block as allocated is freed, not pData, which may point some bytes into it.
    delete[] block;
}

bool LImageBufferStoreHeap::IsCompatibleStore(int storeId, long bytes) const
{
    // Where long has 32 bits, a size above 2 GB arrives as a negative number and is refused here.
    if (storeId != kStoreID || bytes < 0)
        return false;
    // The request must fit and use at least about half of the store. A capacity of 1000 serves 500
    // to 1000 bytes but not 499, so a small image does not hold on to a large block.
    return (uint64_t)bytes <= capacity && capacity / 2 <= (uint64_t)bytes;
}

// ---- Buffer

LImageBuffer::LImageBuffer(const LImageFormat& format)
{
    AllocateNewBuffer(format);
}

void LImageBuffer::MakeEmpty()
{
    store.Assign(nullptr);
    imf = LImageFormat();
}

// Former pixels are not kept, even when the store is reused, because the new image is filled at
// the end.
void LImageBuffer::AllocateNewBuffer(const LImageFormat& format)
{
    imf = format;
    uint64_t size = imf.CalculateBufferSize64();
    if (size > 0xFFFFFFFEull) {
        // Too large for 32 bits of bytes: the format stays, without memory.
        store.Assign(nullptr);
        return;
    }
    if (store.IsNull() || !store.get()->IsCompatibleStore(LImageBufferStoreHeap::kStoreID, (long)size)) {
        // The new store is made before the old one goes.
        LImageBufferStoreHeap* heap = new LImageBufferStoreHeap(size);
        // The store object exists but has no memory, so it is deleted and the format is reset too.
        if (!heap->pData) {
            delete heap;
            MakeEmpty();
        } else {
            store.Assign(heap);
        }
    }
    LProcessInterfaceVoid process;
    Clear(process, kLPixelColourMagenta);
}

uint64_t LImageBuffer::CalculateBufferSize64() const
{
    LASSERTFUNC(imf.IsValid());
    // Tested before the cast, since a negative height would become a huge unsigned number.
    if (imf.iHeight <= 0)
        return 0;
    return (uint64_t)imf.iHeight * imf.GetWidthBytes();
}

size_t LImageBuffer::CalculateBufferSize() const
{
    uint64_t size = CalculateBufferSize64();
    if (size >= 0xFFFFFFFFull) {
        LDEBUGPF("The calculated buffer size is too large to be represented as a uint");
        return 0;
    }
    return (size_t)size;
}

lprresult_t LImageBuffer::Clear(LProcessInterface& process, const LPixelColour& colour)
{
    if (!IsValid()) {
        LDEBUGPF("Invalid image buffer");
        return LPROCESS_FAILED;
    }
    uint8_t* data = GetData();
    const size_t rowBytes = (size_t)imf.GetWidthBytes();
    const int rows = imf.iHeight;
    const bool noColour = colour.blue == 0 && colour.green == 0 && colour.red == 0;
    // In these cases each pixel is all zero bytes, so one memset does the work. Opaque black
    // qualifies in pfB8G8R8 but not in pfB8G8R8A8, where its alpha bytes are 255.
    if ((noColour && colour.alpha == 0) || (noColour && !LPixelFormatHasAlpha(imf.pf))) {
        memset(data, 0, rowBytes * (size_t)rows);
        return LPROCESS_COMPLETE;
    }
    // The first stored row pixel by pixel, then whole rows (padding as it is) copied from it.
    LImageIterator it(data, imf.pf, (int)rowBytes, imf.iWidth, 1);
    for (; !it.IsAtEnd(); it.Next())
        it.Write(colour);
    // An image of 2000 rows asks every 500 rows, one of 100000 every 1000, and one below 500
    // never. After a stop the rows not yet reached keep their old content.
    const int poll = std::max(500, rows / 100);
    uint8_t* row = data + rowBytes;
    for (int r = 1; r < rows; r++, row += rowBytes) {
        if ((r + 1) % poll == 0 && process.IsToStop())
            return LPROCESS_STOPPED;
        memcpy(row, data, rowBytes);
    }
    return LPROCESS_COMPLETE;
}

// ---- Row iterators

template <class Byte, class Buffer>
void LImageScanlineIteratorOf<Byte, Buffer>::Reset(Buffer& buffer, size_t offset)
{
    *this = LImageScanlineIteratorOf();
    // The iterator has just been put back to its default state, so for an invalid buffer it stands
    // on no row. Callers use IsOnRow as their validity test.
    if (!buffer.IsValid()) {
        LDEBUGPF("Invalid image buffer!");
        return;
    }
    const LImageFormat& imf = buffer.GetFormat();
    step = (size_t)imf.GetWidthBytes();
    pFirst = buffer.GetData() + offset;
    // This is the start of the last stored row plus the offset, not the end of the data.
    pLast = buffer.GetData() + (size_t)(imf.iHeight - 1) * step + offset;
    pCurrent = pFirst;
    bUpsideDown = imf.bUpsideDown;
}

// The body of Reset is compiled here, for these two types.
template class LImageScanlineIteratorOf<const uint8_t, const LImageBuffer>;
template class LImageScanlineIteratorOf<uint8_t, LImageBuffer>;

// ---- Copy

void LImageBufferCopy(LImageBuffer& out, const LImageBuffer& in)
{
    LTRACEPF("%s", "");
    const LImageBufferStore* inStore = in.GetStore();
    const LImageBufferStore* outStore = out.GetStore();
    // The same memory on both sides needs no copy, and memcpy does not allow overlapping ranges.
    if (inStore == outStore)
        return;
    if (!inStore || !inStore->pData) {
        LDEBUGPF("Invalid input image buffer.");
        return;
    }
    if (!outStore || !outStore->pData) {
        LDEBUGPF("Invalid output image buffer.");
        return;
    }
    const LImageFormat& fi = in.GetFormat();
    const LImageFormat& fo = out.GetFormat();
    if (!fi.IsSamePixelFormat(fo) || !fi.IsSameSize(fo)) {
        LDEBUGPF("Image buffer formats are not compatible");
        return;
    }
    // With equal row order and row length the two blocks have the same layout, so they are copied
    // whole, padding included.
    if (fi.bUpsideDown == fo.bUpsideDown && fi.GetWidthBytes() == fo.GetWidthBytes()) {
        memcpy(out.GetData(), in.GetData(), in.CalculateBufferSize());
        return;
    }
    // The bytes of real pixels in a row: 5 pixels of 24 bits give 15, though the row takes 16.
    // Both row lengths are checked against it, so that no row copy runs into the next row.
    const size_t dataSize = (size_t)((uint64_t)fi.iWidth * (uint64_t)LPixelFormatGetBitsPerPixel(fi.pf) / 8);
    if (fi.GetWidthBytes() < dataSize) {
        LDEBUGPF("ibIn.GetWidthBytes():%zu < nDataSize:%zu", (size_t)fi.GetWidthBytes(), dataSize);
        return;
    }
    if (fo.GetWidthBytes() < dataSize) {
        LDEBUGPF("ibOut.GetWidthBytes():%zu < nDataSize:%zu", (size_t)fo.GetWidthBytes(), dataSize);
        return;
    }
    LImageScanlineConstIterator src(in);
    LImageScanlineIterator dst(out);
    for (; src.IsOnRow() && dst.IsOnRow(); src.Next(), dst.Next())
        memcpy(dst.GetRow(), src.GetRow(), dataSize);
}
