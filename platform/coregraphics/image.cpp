/*
 * Builds counted images over pixel memory that callers describe by bit depths and bitmap flags.
 * BitmapLayoutFor turns the description into byte positions and, where one matches, a QImage
 * format. ImageCreate checks the provider's size against that layout, then ImageOverBytes either
 * wraps the provider's bytes where they stand or converts them into a new QImage. A wrapped image
 * holds a count on its provider until Qt lets go of the pixels; a converted one gives the count
 * back at once.
 */
#include "image_p.h"

#include <cstring>

namespace cg {

// ---- Colour spaces and providers

ColorSpace* ColorSpaceCreateDeviceRGB()
{
    return new ColorSpace();
}

void ColorSpaceRelease(ColorSpace* space)
{
    cf::Release(space);
}

// Nothing is copied: the provider keeps the caller's pointer, so the bytes must stay valid until
// the destructor calls release. With a null release the provider leaves the memory alone.
DataProvider* DataProviderCreateWithData(void* info, const void* data, size_t size,
                                         DataProviderReleaseDataCallback release)
{
    DataProvider* provider = new DataProvider();
    provider->info = info;
    provider->data = data;
    provider->size = size;
    provider->release = release;
    return provider;
}

DataProvider::~DataProvider()
{
    if (release)
        release(info, data, size);
}

void DataProviderRelease(DataProvider* provider)
{
    cf::Release(provider);
}

// ---- Layouts

BitmapLayout BitmapLayoutFor(size_t bitsPerComponent, size_t bitsPerPixel, uint32_t bitmapInfo)
{
    // An unsupported description comes back with valid still false; the other fields mean nothing
    // then, and bytesPerPixel may already be set.
    BitmapLayout l;
    const uint32_t alpha = bitmapInfo & kBitmapAlphaInfoMask;
    const uint32_t order = bitmapInfo & kBitmapByteOrderMask;
    if (bitsPerComponent == 8 && bitsPerPixel == 24) {
        if (alpha != kImageAlphaNone || order != kBitmapByteOrderDefault)
            return l;
        l.valid = true;
        l.bytesPerPixel = 3;
        l.direct = QImage::Format_RGB888;
        l.r = 0, l.g = 1, l.b = 2;
        return l;
    }
    if (bitsPerComponent == 5 && bitsPerPixel == 16) {
        if (alpha != kImageAlphaNoneSkipFirst)
            return l;
        l.bytesPerPixel = 2;
        // Little-endian words have the bytes of Format_RGB555 on x86_64 and are used in place. The
        // default order counts as big-endian here and needs conversion.
        if (order == kBitmapByteOrder16Little) {
            l.valid = true;
            l.direct = QImage::Format_RGB555;
        } else if (order == kBitmapByteOrderDefault || order == kBitmapByteOrder16Big) {
            l.valid = true;
            l.bigEndian555 = true;
        }
        return l;
    }
    // A 32-bit pixel has to say what its fourth byte holds, so kImageAlphaNone is refused.
    if (bitsPerComponent != 8 || bitsPerPixel != 32 || alpha == kImageAlphaNone || alpha > kImageAlphaNoneSkipFirst)
        return l;
    if (order != kBitmapByteOrderDefault && order != kBitmapByteOrder32Big && order != kBitmapByteOrder32Little)
        return l;
    l.valid = true;
    l.bytesPerPixel = 4;
    l.premultiplied = alpha == kImageAlphaPremultipliedFirst || alpha == kImageAlphaPremultipliedLast;
    const bool alphaFirst =
        alpha == kImageAlphaPremultipliedFirst || alpha == kImageAlphaFirst || alpha == kImageAlphaNoneSkipFirst;
    const bool hasAlpha = alpha != kImageAlphaNoneSkipFirst && alpha != kImageAlphaNoneSkipLast;
    // Channel positions in the big-endian word (the order the alpha kind names).
    int word[4];
    // For premultiplied alpha first, red, green, blue and alpha get 1, 2, 3 and 0. Little-endian
    // order turns these into 2, 1, 0 and 3, the bytes of Format_ARGB32_Premultiplied.
    int aw = alphaFirst ? 0 : 3;
    int rw = alphaFirst ? 1 : 0;
    word[0] = rw, word[1] = rw + 1, word[2] = rw + 2, word[3] = aw;
    // A little-endian word stores its bytes the other way round.
    auto place = [&](int i) { return order == kBitmapByteOrder32Little ? 3 - i : i; };
    l.r = place(word[0]), l.g = place(word[1]), l.b = place(word[2]);
    // The -1 makes ConvertRow32 write 255 and Converted32Format choose Format_RGB32. The unused
    // byte's place is still needed below, to compare with the direct formats.
    l.a = hasAlpha ? place(word[3]) : -1;
    const int skipped = place(word[3]);
    if (l.r == 2 && l.g == 1 && l.b == 0 && skipped == 3)
        l.direct = !hasAlpha ? QImage::Format_RGB32
                             : (l.premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    // Qt reads the unused byte of Format_RGBX8888 as alpha: skipped bytes there are converted.
    else if (l.r == 0 && l.g == 1 && l.b == 2 && skipped == 3 && hasAlpha)
        l.direct = l.premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
    return l;
}

// Keeps the source's alpha kind, because the conversion only moves bytes and never multiplies or
// divides colours.
QImage::Format Converted32Format(const BitmapLayout& l)
{
    if (l.a < 0)
        return QImage::Format_RGB32;
    return l.premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
}

// One row of a 4-byte layout into B G R A bytes (the 32-bit formats' bytes on x86_64).
static void ConvertRow32(uchar* out, const uchar* in, int width, const BitmapLayout& l)
{
    for (int x = 0; x < width; x++, in += 4, out += 4) {
        uchar r = in[l.r], g = in[l.g], b = in[l.b];
        // Format_RGB32 expects 255 in its unused byte, so whatever a skipped byte held is not
        // carried over.
        uchar a = l.a < 0 ? 255 : in[l.a];
        out[0] = b, out[1] = g, out[2] = r, out[3] = a;
    }
}

// Repeats the top bits in the low ones so that 5 bits span the full 8-bit range: 31 gives 248 | 7
// = 255, 16 gives 128 | 4 = 132. A plain shift would leave white at 248.
static uchar Widen5(unsigned v)
{
    return (uchar)((v << 3) | (v >> 2));
}

void ConvertInPlace32(uchar* data, int width, int height, size_t bytesPerRow, const BitmapLayout& layout)
{
    for (int y = 0; y < height; y++) {
        // The offset is computed in size_t, so large images don't overflow an int. Padding after
        // the row's pixels is left alone.
        uchar* row = data + (size_t)y * bytesPerRow;
        // Each pixel is read whole before it is written.
        ConvertRow32(row, row, width, layout);
    }
}

QImage ImageOverBytes(const uchar* data, int width, int height, size_t bytesPerRow, const BitmapLayout& layout,
                      QImageCleanupFunction cleanup, void* cleanupInfo)
{
    if (layout.direct != QImage::Format_Invalid) {
        // The const pointer makes QImage treat the bytes as read-only: changing the image through
        // Qt would copy them first.
        QImage image(data, width, height, (qsizetype)bytesPerRow, layout.direct, cleanup, cleanupInfo);
        if (image.isNull() && cleanup)
            cleanup(cleanupInfo);
        return image;
    }
    QImage image;
    if (layout.bigEndian555) {
        image = QImage(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height && !image.isNull(); y++) {
            const uchar* in = data + (size_t)y * bytesPerRow;
            uchar* out = image.scanLine(y);
            for (int x = 0; x < width; x++, in += 2, out += 4) {
                // Bytes 0x7C 0x00 make 0x7C00: red is 31, green and blue are 0, and the pixel is
                // stored as 0, 0, 255, 255.
                unsigned w = (unsigned)in[0] << 8 | in[1];
                out[0] = Widen5(w & 31), out[1] = Widen5((w >> 5) & 31), out[2] = Widen5((w >> 10) & 31);
                out[3] = 255;
            }
        }
    } else if (layout.bytesPerPixel == 4) {
        image = QImage(width, height, Converted32Format(layout));
        for (int y = 0; y < height && !image.isNull(); y++)
            ConvertRow32(image.scanLine(y), data + (size_t)y * bytesPerRow, width, layout);
    }
    // Also runs when the new QImage could not be allocated, so a caller must not clean up again on
    // a null result.
    if (cleanup)
        cleanup(cleanupInfo);
    return image;
}

// ---- Images

Image* ImagePrivate::Make(const QImage& qimage, uint32_t bitmapInfo, size_t bitsPerPixel)
{
    // The caller's description is stored, not the QImage's: after a conversion, bitmapInfo and
    // bitsPerPixel need not match the format of the pixels held.
    Image* image = new Image();
    image->d = new ImagePrivate();
    image->d->image = qimage;
    image->bitmapInfo = bitmapInfo;
    image->bitsPerPixel = bitsPerPixel;
    return image;
}

// When no other QImage shares wrapped pixels, this runs their cleanup function, which may release
// the provider.
Image::~Image()
{
    delete d;
}

size_t Image::GetWidth() const
{
    return (size_t)d->image.width();
}

size_t Image::GetHeight() const
{
    return (size_t)d->image.height();
}

// pixelColor returns colours without alpha multiplied in, for premultiplied formats too. A
// position outside the image returns false and leaves rgba as it was.
bool Image::GetPixelRGBA(size_t x, size_t y, uint8_t rgba[4]) const
{
    const QImage& image = d->image;
    if (x >= (size_t)image.width() || y >= (size_t)image.height())
        return false;
    QColor c = image.pixelColor((int)x, (int)y);
    rgba[0] = (uint8_t)c.red(), rgba[1] = (uint8_t)c.green(), rgba[2] = (uint8_t)c.blue();
    rgba[3] = (uint8_t)c.alpha();
    return true;
}

static void ReleaseProvider(void* info)
{
    DataProviderRelease(static_cast<DataProvider*>(info));
}

Image* ImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                   ColorSpace*, uint32_t bitmapInfo, DataProvider* provider, const double*, bool, int)
{
    // QImage takes int sizes; the upper bound keeps the casts below from changing the values.
    if (!provider || !provider->GetData() || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return nullptr;
    BitmapLayout layout = BitmapLayoutFor(bitsPerComponent, bitsPerPixel, bitmapInfo);
    if (!layout.valid)
        return nullptr;
    const size_t usedRow = width * (size_t)layout.bytesPerPixel;
    // The last row needs its pixels but not its padding: 10 by 2 pixels of 3 bytes in 32-byte rows
    // need 32 + 30 = 62 bytes.
    if (bytesPerRow < usedRow || provider->GetSize() < bytesPerRow * (height - 1) + usedRow)
        return nullptr;
    // Taken first, because ImageOverBytes may run ReleaseProvider before it returns, after a
    // conversion or a failure. That is also why the null case below releases nothing.
    cf::Retain(provider);
    QImage qimage = ImageOverBytes(static_cast<const uchar*>(provider->GetData()), (int)width, (int)height,
                                   bytesPerRow, layout, ReleaseProvider, provider);
    if (qimage.isNull())
        return nullptr;
    return ImagePrivate::Make(qimage, bitmapInfo, bitsPerPixel);
}

Image* ImageRetain(Image* image)
{
    cf::Retain(image);
    return image;
}

void ImageRelease(Image* image)
{
    cf::Release(image);
}

} // namespace cg
