/*
 * Works on callers' pixel buffers: mirrors them, reorders channels, applies or removes alpha,
 * widens RGB to ARGB, and makes images from them. The pixel operations share CheckPair, which
 * refuses bad flags, pointers and sizes before anything is written, and they take their extent
 * from the destination. CreateCGImageFromBuffer relies on the image layouts instead and settles
 * who owns the memory. Without kNoAllocate the pixels are copied and the buffer stays the
 * caller's; with it, success hands the buffer over and failure leaves it with the caller.
 */
#include "platform/coregraphics/vimage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "image_p.h"

namespace vimage {

namespace {

bool Usable(const Buffer* b)
{
    return b && b->data;
}

// The destination must hold the source's rows; both must hold their own.
Error CheckPair(const Buffer* src, const Buffer* dest, size_t srcBytesPerPixel, size_t destBytesPerPixel,
                Flags flags)
{
    if (flags & ~kNoAllocate)
        return kUnknownFlagsBit;
    if (!Usable(src) || !Usable(dest))
        return kNullPointerArgument;
    if (src->rowBytes < src->width * srcBytesPerPixel || dest->rowBytes < dest->width * destBytesPerPixel)
        return kInvalidParameter;
    // A smaller destination is accepted: the operations loop over its size and use the top left
    // part of the source. A larger one would make them read past the source.
    if (dest->width > src->width || dest->height > src->height)
        return kRoiLargerThanInputBuffer;
    return kNoError;
}

// Steps by rowBytes rather than by width, so padded rows work.
uint8_t* Row(const Buffer* b, size_t y)
{
    return static_cast<uint8_t*>(b->data) + y * b->rowBytes;
}

// Adding 127 rounds to the nearest value: 101 at alpha 128 is 12928 / 255 = 50.7 and gives 51,
// where plain division would give 50.
uint8_t Premultiplied(unsigned colour, unsigned alpha)
{
    return (uint8_t)((colour * alpha + 127) / 255);
}

} // namespace

Error HorizontalReflect_ARGB8888(const Buffer* src, const Buffer* dest, Flags flags)
{
    if (Error e = CheckPair(src, dest, 4, 4, flags))
        return e;
    // The mirror lies within the destination's width, so only the first w columns of a wider
    // source are used.
    const size_t w = dest->width;
    for (size_t y = 0; y < dest->height; y++) {
        uint32_t* in = reinterpret_cast<uint32_t*>(Row(src, y));
        uint32_t* out = reinterpret_cast<uint32_t*>(Row(dest, y));
        // Pairs are swapped, so the same row as source and destination works too.
        for (size_t x = 0; x < (w + 1) / 2; x++) {
            // An odd width pairs the middle pixel with itself: for w = 5, x runs over 0, 1 and 2,
            // and the last step is what carries column 2 to a separate destination.
            uint32_t left, right;
            memcpy(&left, in + x, 4);
            memcpy(&right, in + (w - 1 - x), 4);
            memcpy(out + x, &right, 4);
            memcpy(out + (w - 1 - x), &left, 4);
        }
    }
    return kNoError;
}

Error VerticalReflect_ARGB8888(const Buffer* src, const Buffer* dest, Flags flags)
{
    if (Error e = CheckPair(src, dest, 4, 4, flags))
        return e;
    const size_t h = dest->height;
    const size_t bytes = dest->width * 4;
    std::vector<uint8_t> scratch(bytes);
    for (size_t y = 0; y < (h + 1) / 2; y++) {
        uint8_t* top = Row(dest, y);
        uint8_t* bottom = Row(dest, h - 1 - y);
        // Saved first, because in a shared buffer the next line overwrites source row y, which the
        // bottom row still needs.
        memcpy(scratch.data(), Row(src, y), bytes);
        // For the middle row of an odd height in a shared buffer, source and destination are the
        // same bytes, which memmove allows and memcpy does not.
        memmove(top, Row(src, h - 1 - y), bytes);
        memcpy(bottom, scratch.data(), bytes);
    }
    return kNoError;
}

Error PermuteChannels_ARGB8888(const Buffer* src, const Buffer* dest, const uint8_t permuteMap[4], Flags flags)
{
    if (!permuteMap)
        return kNullPointerArgument;
    if (Error e = CheckPair(src, dest, 4, 4, flags))
        return e;
    // Entries index the four bytes of a pixel. Checking them before the loop means a bad map
    // leaves the destination untouched.
    for (int k = 0; k < 4; k++)
        if (permuteMap[k] > 3)
            return kInvalidParameter;
    for (size_t y = 0; y < dest->height; y++) {
        const uint8_t* in = Row(src, y);
        uint8_t* out = Row(dest, y);
        for (size_t x = 0; x < dest->width; x++, in += 4, out += 4) {
            // The copy lets source and destination share memory. Entry k names the source byte
            // that goes to position k: {3, 0, 1, 2} turns R G B A into A R G B.
            uint8_t p[4] = {in[0], in[1], in[2], in[3]};
            out[0] = p[permuteMap[0]], out[1] = p[permuteMap[1]], out[2] = p[permuteMap[2]], out[3] = p[permuteMap[3]];
        }
    }
    return kNoError;
}

namespace {

// Passes the first three bytes of each pixel through scale and keeps the fourth, the alpha. Opaque
// pixels skip the arithmetic, as scaling by 255 / 255 changes nothing. Each byte is read before it
// is written, so working in place is fine.
template <class Scale>
Error EveryTranslucentPixel(const Buffer* src, const Buffer* dest, Flags flags, Scale scale)
{
    if (Error e = CheckPair(src, dest, 4, 4, flags))
        return e;
    for (size_t y = 0; y < dest->height; y++) {
        const uint8_t* in = Row(src, y);
        uint8_t* out = Row(dest, y);
        for (size_t x = 0; x < dest->width; x++, in += 4, out += 4) {
            const unsigned alpha = in[3];
            for (int k = 0; k < 3; k++)
                out[k] = alpha == 255 ? in[k] : scale(in[k], alpha);
            out[3] = (uint8_t)alpha;
        }
    }
    return kNoError;
}

} // namespace

Error PremultiplyData_RGBA8888(const Buffer* src, const Buffer* dest, Flags flags)
{
    return EveryTranslucentPixel(src, dest, flags, Premultiplied);
}

Error UnpremultiplyData_RGBA8888(const Buffer* src, const Buffer* dest, Flags flags)
{
    return EveryTranslucentPixel(src, dest, flags, [](unsigned c, unsigned alpha) {
        // Fully transparent pixels have no colour to recover, and the division below needs a
        // nonzero alpha.
        if (alpha == 0)
            return (uint8_t)0;
        // Half of alpha is added to round to nearest: 51 at alpha 128 gives 13069 / 128 = 102. A
        // colour above its alpha would exceed a byte, as 200 at alpha 100 gives 510, and is held
        // at 255.
        unsigned v = (c * 255 + alpha / 2) / alpha;
        return (uint8_t)(v > 255 ? 255 : v);
    });
}

Error Convert_RGB888toARGB8888(const Buffer* rgbSrc, const Buffer* alphaSrc, uint8_t alpha, const Buffer* argbDest,
                               bool premultiply, Flags flags)
{
    if (Error e = CheckPair(rgbSrc, argbDest, 3, 4, flags))
        return e;
    // A problem with the alpha plane is reported as kInvalidParameter, whatever CheckPair found.
    if (alphaSrc && (CheckPair(alphaSrc, argbDest, 1, 4, flags) != kNoError))
        return kInvalidParameter;
    for (size_t y = 0; y < argbDest->height; y++) {
        const uint8_t* in = Row(rgbSrc, y);
        const uint8_t* a = alphaSrc ? Row(alphaSrc, y) : nullptr;
        uint8_t* out = Row(argbDest, y);
        for (size_t x = 0; x < argbDest->width; x++, in += 3, out += 4) {
            // The plane, one byte per pixel, takes precedence over the constant alpha. The result
            // goes in byte 0, ahead of the colours, unlike the RGBA functions above, which keep it
            // in byte 3.
            unsigned av = a ? a[x] : alpha;
            out[0] = (uint8_t)av;
            for (int k = 0; k < 3; k++)
                out[1 + k] = premultiply ? Premultiplied(in[k], av) : in[k];
        }
    }
    return kNoError;
}

namespace {

// Travels through QImage as the cleanup argument, so that GiveBack knows how to return the buffer.
struct OwnedBuffer {
    void* data;
    ReleaseCallback callback;
    void* userData;
    // Set once the image has taken the memory over; before that the caller still owns it.
    bool taken;
};

void GiveBackNow(void* data, ReleaseCallback callback, void* userData)
{
    if (callback)
        callback(userData, data);
    else
        free(data);
}

// Runs when the last QImage over the memory goes, or straight from ImageOverBytes when none could
// be made. In the second case taken is false, and only the record is deleted.
void GiveBack(void* info)
{
    OwnedBuffer* owned = static_cast<OwnedBuffer*>(info);
    if (owned->taken)
        GiveBackNow(owned->data, owned->callback, owned->userData);
    delete owned;
}

} // namespace

cg::Image* CreateCGImageFromBuffer(const Buffer* buffer, const CGImageFormat* format, ReleaseCallback callback,
                                   void* userData, Flags flags, Error* error)
{
    Error dummy;
    // Lets the code below report errors without testing for a null pointer each time.
    Error& result = error ? *error : dummy;
    result = kNoError;
    if (flags & ~kNoAllocate) {
        result = kUnknownFlagsBit;
        return nullptr;
    }
    if (!Usable(buffer) || !format) {
        result = kNullPointerArgument;
        return nullptr;
    }
    cg::BitmapLayout layout = cg::BitmapLayoutFor(format->bitsPerComponent, format->bitsPerPixel, format->bitmapInfo);
    if (!layout.valid || buffer->width == 0 || buffer->height == 0 || buffer->width > 0x7FFFFFFF ||
        buffer->height > 0x7FFFFFFF || buffer->rowBytes < buffer->width * (size_t)layout.bytesPerPixel) {
        result = kInvalidParameter;
        return nullptr;
    }
    const int w = (int)buffer->width;
    const int h = (int)buffer->height;
    uchar* data = static_cast<uchar*>(buffer->data);
    QImage image;
    if (!(flags & kNoAllocate)) {
        // The image gets its own copy of the pixels.
        image = cg::ImageOverBytes(data, w, h, buffer->rowBytes, layout, nullptr, nullptr);
        // A direct layout was only wrapped above, so copy() is what detaches it from the caller's
        // buffer. A converted one already has its own memory.
        if (layout.direct != QImage::Format_Invalid)
            image = image.copy();
    } else if (layout.direct == QImage::Format_Invalid && layout.bytesPerPixel != 4) {
        // No layout of the same size to turn the bytes into: converted into the image's own
        // memory, and the buffer's is given back at once.
        image = cg::ImageOverBytes(data, w, h, buffer->rowBytes, layout, nullptr, nullptr);
        // On failure the buffer is not given back, as the caller still owns it.
        if (!image.isNull())
            GiveBackNow(buffer->data, callback, userData);
    } else {
        OwnedBuffer* owned = new OwnedBuffer{buffer->data, callback, userData, false};
        cg::BitmapLayout wrap = layout;
        if (layout.direct == QImage::Format_Invalid) {
            // The memory becomes ours: its bytes are turned in place into a layout QImage reads as
            // it stands, once the image over them exists.
            wrap = cg::BitmapLayout();
            wrap.valid = true;
            wrap.bytesPerPixel = 4;
            wrap.direct = cg::Converted32Format(layout);
        }
        image = cg::ImageOverBytes(data, w, h, buffer->rowBytes, wrap, GiveBack, owned);
        if (!image.isNull()) {
            // Set only after success; from here on, destroying the image returns the memory.
            owned->taken = true;
            // Converting last means that a failure leaves the caller's bytes unchanged.
            if (layout.direct == QImage::Format_Invalid)
                cg::ConvertInPlace32(data, w, h, buffer->rowBytes, layout);
        }
    }
    if (image.isNull()) {
        result = kMemoryAllocationError;
        return nullptr;
    }
    return cg::ImagePrivate::Make(image, format->bitmapInfo, format->bitsPerPixel);
}

} // namespace vimage
