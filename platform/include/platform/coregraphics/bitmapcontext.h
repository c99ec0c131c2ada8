#pragma once
// The drawing surface of a bitmap context: the caller's pixel memory, drawn into where it is
// (no copy). The memory must outlive the surface.

#include <cstddef>
#include <cstdint>

#include "platform/coregraphics/image.h"

namespace cg {

class BitmapSurfacePrivate;
class BitmapSurface : public cf::Object {
public:
    void* GetData() const { return data; }
    size_t GetWidth() const { return width; }
    size_t GetHeight() const { return height; }
    size_t GetBytesPerRow() const { return bytesPerRow; }
    uint32_t GetBitmapInfo() const { return bitmapInfo; }
    BitmapSurfacePrivate* GetPrivate() const { return d; }

private:
    friend BitmapSurface* BitmapSurfaceCreate(void*, size_t, size_t, size_t, size_t, ColorSpace*, uint32_t);
    BitmapSurface() = default;
    ~BitmapSurface() override;
    BitmapSurfacePrivate* d = nullptr;
    void* data = nullptr;
    size_t width = 0;
    size_t height = 0;
    size_t bytesPerRow = 0;
    uint32_t bitmapInfo = 0;
};

// Null for memory that is missing or too short, a zero size, and layouts a bitmap context
// cannot draw into: 8 bits per channel, 32 bits per pixel, premultiplied or skipped alpha
// (kImageAlphaPremultipliedLast, kImageAlphaNoneSkipLast, and with kBitmapByteOrder32Little
// kImageAlphaPremultipliedFirst and kImageAlphaNoneSkipFirst).
BitmapSurface* BitmapSurfaceCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, ColorSpace* space, uint32_t bitmapInfo);
void BitmapSurfaceRelease(BitmapSurface* surface);

} // namespace cg
