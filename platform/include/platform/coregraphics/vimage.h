#pragma once
// The image library's calls the class library uses: mirroring, channel permutes, widening
// 24-bit pixels to 32 bits and making an image from a buffer. Plain loops over memory.

#include <cstddef>
#include <cstdint>

namespace cg {
class ColorSpace;
class Image;
} // namespace cg

namespace vimage {

typedef long Error;
constexpr Error kNoError = 0;
constexpr Error kRoiLargerThanInputBuffer = -21766;
constexpr Error kMemoryAllocationError = -21771;
constexpr Error kNullPointerArgument = -21772;
constexpr Error kInvalidParameter = -21773;
constexpr Error kBufferSizeMismatch = -21774;
constexpr Error kUnknownFlagsBit = -21775;

typedef uint32_t Flags;
constexpr Flags kNoFlags = 0;
// The made image takes the buffer's memory over instead of copying it.
constexpr Flags kNoAllocate = 512;

// Rows of width pixels, rowBytes apart.
struct Buffer {
    void* data = nullptr;
    size_t height = 0;
    size_t width = 0;
    size_t rowBytes = 0;
};

// Pixels of four bytes: source and destination may be the same buffer.
Error HorizontalReflect_ARGB8888(const Buffer* src, const Buffer* dest, Flags flags);
Error VerticalReflect_ARGB8888(const Buffer* src, const Buffer* dest, Flags flags);
// Output byte k of every pixel = input byte permuteMap[k].
Error PermuteChannels_ARGB8888(const Buffer* src, const Buffer* dest, const uint8_t permuteMap[4], Flags flags);
// Pixels of three colour bytes and alpha last: colour = colour x alpha / 255, rounded, and back
// (colour = colour x 255 / alpha, rounded and at most 255; 0 where alpha is 0). Opaque pixels
// stay as they are; source and destination may be the same buffer.
Error PremultiplyData_RGBA8888(const Buffer* src, const Buffer* dest, Flags flags);
Error UnpremultiplyData_RGBA8888(const Buffer* src, const Buffer* dest, Flags flags);
// (b0, b1, b2) -> (alpha, b0, b1, b2); the alpha from alphaSrc's bytes when given, else alpha.
Error Convert_RGB888toARGB8888(const Buffer* rgbSrc, const Buffer* alphaSrc, uint8_t alpha, const Buffer* argbDest,
                               bool premultiply, Flags flags);

// How the buffer's bytes are to be read as an image.
struct CGImageFormat {
    uint32_t bitsPerComponent = 0;
    uint32_t bitsPerPixel = 0;
    cg::ColorSpace* colorSpace = nullptr; // null: device RGB
    uint32_t bitmapInfo = 0;
    uint32_t version = 0;
    const double* decode = nullptr;
    int renderingIntent = 0;
};

// Called with userData and the buffer's memory when an image made with kNoAllocate is done
// with it. Without a callback that memory is given back with free().
typedef void (*ReleaseCallback)(void* userData, void* bufferData);

// A new image (the caller releases it) or null with the reason in error. Without kNoAllocate
// the pixels are copied; with it the image owns the buffer's memory (allocated with malloc).
cg::Image* CreateCGImageFromBuffer(const Buffer* buffer, const CGImageFormat* format, ReleaseCallback callback,
                                   void* userData, Flags flags, Error* error);

} // namespace vimage
