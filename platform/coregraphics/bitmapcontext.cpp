#include "bitmapcontext_p.h"

#include "image_p.h"

namespace cg {

BitmapSurface::~BitmapSurface()
{
    delete d;
}

BitmapSurface* BitmapSurfaceCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, ColorSpace*, uint32_t bitmapInfo)
{
    if (!data || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return nullptr;
    BitmapLayout layout = BitmapLayoutFor(bitsPerComponent, 32, bitmapInfo);
    const uint32_t alpha = bitmapInfo & kBitmapAlphaInfoMask;
    const bool drawable = alpha == kImageAlphaPremultipliedLast || alpha == kImageAlphaPremultipliedFirst ||
                          alpha == kImageAlphaNoneSkipLast || alpha == kImageAlphaNoneSkipFirst;
    QImage::Format format = layout.direct;
    // Qt draws a skipped last byte as 255, which is what a context without alpha leaves there.
    if (layout.valid && alpha == kImageAlphaNoneSkipLast && layout.r == 0 && layout.g == 1 && layout.b == 2)
        format = QImage::Format_RGBX8888;
    if (!layout.valid || !drawable || format == QImage::Format_Invalid || bytesPerRow < width * 4)
        return nullptr;
    QImage image(static_cast<uchar*>(data), (int)width, (int)height, (qsizetype)bytesPerRow, format);
    if (image.isNull())
        return nullptr;
    if (alpha == kImageAlphaNoneSkipFirst || alpha == kImageAlphaNoneSkipLast) {
        // Qt blends onto its formats without alpha as if the unused byte were 255; the byte
        // means nothing to the caller, so it is made so. It is byte 3 in both formats.
        for (size_t y = 0; y < height; y++) {
            uchar* p = static_cast<uchar*>(data) + y * bytesPerRow + 3;
            for (size_t x = 0; x < width; x++, p += 4)
                *p = 255;
        }
    }
    BitmapSurface* surface = new BitmapSurface();
    surface->d = new BitmapSurfacePrivate{image};
    surface->data = data;
    surface->width = width;
    surface->height = height;
    surface->bytesPerRow = bytesPerRow;
    surface->bitmapInfo = bitmapInfo;
    return surface;
}

void BitmapSurfaceRelease(BitmapSurface* surface)
{
    cf::Release(surface);
}

} // namespace cg
