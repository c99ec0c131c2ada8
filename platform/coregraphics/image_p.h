#pragma once
// What lies behind an image: a QImage, and how bitmap information maps onto QImage formats.

#include <QImage>

#include "platform/coregraphics/image.h"

namespace cg {

class ImagePrivate {
public:
    QImage image;

    // A new image (one count) holding the QImage.
    static Image* Make(const QImage& image, uint32_t bitmapInfo, size_t bitsPerPixel);
};

inline const QImage& ImageQImage(const Image* image)
{
    return image->GetPrivate()->image;
}

// How bytes described by bitmap information are read. A layout with a QImage format has the
// same bytes in memory as that format (x86_64 is little-endian) and is used where it stands;
// the others are converted once.
struct BitmapLayout {
    bool valid = false;
    QImage::Format direct = QImage::Format_Invalid;
    int bytesPerPixel = 0;
    // Byte index of each channel in a 4-byte pixel; -1 where the channel is absent.
    int r = -1, g = -1, b = -1, a = -1;
    bool premultiplied = false;
    // A big-endian 16-bit word, first bit unused, 5 bits per channel.
    bool bigEndian555 = false;
};
BitmapLayout BitmapLayoutFor(size_t bitsPerComponent, size_t bitsPerPixel, uint32_t bitmapInfo);

// A QImage of the layout over the bytes. A direct layout is read in place (no copy; cleanup
// runs when Qt is done with the bytes, or at once when the result is null); otherwise the pixels
// are converted into a new QImage and cleanup runs before returning.
QImage ImageOverBytes(const uchar* data, int width, int height, size_t bytesPerRow, const BitmapLayout& layout,
                      QImageCleanupFunction cleanup, void* cleanupInfo);
// The QImage format a 4-byte layout without one of its own is converted to: Format_RGB32 or
// Format_ARGB32(_Premultiplied).
QImage::Format Converted32Format(const BitmapLayout& layout);
// Converts such a layout's bytes in place to that format's bytes.
void ConvertInPlace32(uchar* data, int width, int height, size_t bytesPerRow, const BitmapLayout& layout);

} // namespace cg
