#pragma once
// Images of the graphics layer: colour spaces, data providers over caller memory and immutable
// images. Counted objects: a Create call hands the caller one count; Release gives it back.

#include <cstddef>
#include <cstdint>

#include "platform/corefoundation/object.h"

namespace cg {

// Bitmap information: the alpha kind in the low five bits, the byte order above.
enum : uint32_t {
    kImageAlphaNone = 0,
    kImageAlphaPremultipliedLast = 1,
    kImageAlphaPremultipliedFirst = 2,
    kImageAlphaLast = 3,
    kImageAlphaFirst = 4,
    kImageAlphaNoneSkipLast = 5,
    kImageAlphaNoneSkipFirst = 6,
    kBitmapAlphaInfoMask = 0x1F,
    kBitmapByteOrderMask = 0x7000,
    kBitmapByteOrderDefault = 0,
    kBitmapByteOrder16Little = 0x1000,
    kBitmapByteOrder32Little = 0x2000,
    kBitmapByteOrder16Big = 0x3000,
    kBitmapByteOrder32Big = 0x4000,
};

enum LineCap : int { kLineCapButt = 0, kLineCapRound = 1, kLineCapSquare = 2 };

class ColorSpace : public cf::Object {
private:
    friend ColorSpace* ColorSpaceCreateDeviceRGB();
    ColorSpace() = default;
};
ColorSpace* ColorSpaceCreateDeviceRGB();
void ColorSpaceRelease(ColorSpace* space);

// Called when the provider is done with the data it was made over.
typedef void (*DataProviderReleaseDataCallback)(void* info, const void* data, size_t size);

class DataProvider : public cf::Object {
public:
    const void* GetData() const { return data; }
    size_t GetSize() const { return size; }

private:
    friend DataProvider* DataProviderCreateWithData(void*, const void*, size_t, DataProviderReleaseDataCallback);
    DataProvider() = default;
    ~DataProvider() override;
    void* info = nullptr;
    const void* data = nullptr;
    size_t size = 0;
    DataProviderReleaseDataCallback release = nullptr;
};
// From here the provider owns data: the callback runs when the last count goes.
DataProvider* DataProviderCreateWithData(void* info, const void* data, size_t size,
                                         DataProviderReleaseDataCallback release);
void DataProviderRelease(DataProvider* provider);

class ImagePrivate;
class Image : public cf::Object {
public:
    size_t GetWidth() const;
    size_t GetHeight() const;
    uint32_t GetBitmapInfo() const { return bitmapInfo; }
    size_t GetBitsPerPixel() const { return bitsPerPixel; }
    // The pixel at (x, y), y = 0 the top row, as straight red, green, blue, alpha; false outside.
    bool GetPixelRGBA(size_t x, size_t y, uint8_t rgba[4]) const;
    ImagePrivate* GetPrivate() const { return d; }

private:
    friend class ImagePrivate;
    Image() = default;
    ~Image() override;
    ImagePrivate* d = nullptr;
    uint32_t bitmapInfo = 0;
    size_t bitsPerPixel = 0;
};

// Null when the layout has no meaning (no channel width, rows too short, too little data).
// The image holds a count of the provider and reads its bytes where they are when it can.
Image* ImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                   ColorSpace* space, uint32_t bitmapInfo, DataProvider* provider, const double* decode,
                   bool shouldInterpolate, int intent);
Image* ImageRetain(Image* image);
void ImageRelease(Image* image);

} // namespace cg
