/*
 * Answers questions about pixel formats and computes the memory layout of an image. The format
 * constructor derives the padded row length from width and bits per pixel, and the size functions
 * multiply it by the height. An unknown format is logged and has a size of 0.
 */
#include "kitbase/graphics/limageformat.h"

#include "kitbase/gen/ldebug.h"

// A range test on the enum, so it depends on the order of the constants: a format placed between
// these two counts as RGB.
bool LPixelFormatIsRGB(pixelformat_t pf)
{
    return pf >= pfB8G8R8A8 && pf <= pfR8G8B8;
}

bool LPixelFormatHasAlpha(pixelformat_t pf)
{
    return pf == pfB8G8R8A8 || pf == pfB5G5R5A1 || pf == pfR8G8B8A8;
}

int LPixelFormatGetBitsPerPixel(pixelformat_t pf)
{
    switch (pf) {
    case pfB8G8R8A8:
    case pfR8G8B8A8:
        return 32;
    case pfB8G8R8:
    case pfR8G8B8:
        return 24;
    // The 5-5-5 formats also fill whole 16-bit words, whether or not the top bit carries alpha.
    case pfB5G6R5:
    case pfB5G5R5A1:
    case pfB5G5R5X1:
        return 16;
    case pfI4:
        return 4;
    case pfI8:
        return 8;
    default:
        LDebug::Log("LPixelFormatGetBitsPerPixel called with an unknown format", true);
        return 0;
    }
}

int LPixelFormatGetBytesPerPixel(pixelformat_t pf)
{
    switch (pf) {
    case pfB8G8R8A8:
    case pfR8G8B8A8:
        return 4;
    case pfB8G8R8:
    case pfR8G8B8:
        return 3;
    case pfB5G6R5:
    case pfB5G5R5A1:
    case pfB5G5R5X1:
        return 2;
    case pfI8:
        return 1;
    case pfI4:
        LDebug::Log("LPixelFormatGetBytesPerPixel called for pixel format with less than 1 byte per pixel!", true);
        return 1;
    default:
        LDebug::Log("LPixelFormatGetBytesPerPixel called with an unknown format", true);
        return 0;
    }
}

// Gives one depth shared by the three colours, which pfB5G6R5 does not have.
int LPixelFormatGetBitsPerColor(pixelformat_t pf)
{
    switch (pf) {
    case pfB8G8R8A8:
    case pfB8G8R8:
    case pfR8G8B8A8:
    case pfR8G8B8:
        return 8;
    case pfB5G5R5X1:
        return 5;
    default:
        LDebug::Log("LPixelFormatGetBitsPerColor called with an unsupported format", true);
        return 0;
    }
}

static void LogUpsideDownPhaseOut()
{
    LDebug::Log("bUpsideDown flag is being phased out. Please see comments at the top of imagebuffer", true);
}

LImageFormat::LImageFormat(pixelformat_t format, int width, int height, bool upsideDown)
    : pf(format), iWidth(width), iHeight(height), bUpsideDown(upsideDown)
{
    LASSERTFUNC(pf != pfUnknown);
    LASSERTFUNC(iWidth > 0);
    LASSERTFUNC(iHeight > 0);
    if (bUpsideDown) {
        LASSERTFUNC(LPixelFormatIsRGB(pf) || !bUpsideDown);
        LogUpsideDownPhaseOut();
    }
    // Rows start on 4-byte boundaries. A negative width has no row.
    int bits = LPixelFormatGetBitsPerPixel(pf);
    // 5 pixels of 24 bits need 15 bytes, and (15 + 3) & ~3 gives 16. The product is made in 64
    // bits, so a wide image does not overflow an int.
    if (iWidth > 0)
        wWidthBytes = ((uint64_t)iWidth * (uint64_t)bits / 8 + 3) & ~(uint64_t)3;
}

// The row length is taken over, not computed again, so a copy keeps the layout of its source.
LImageFormat::LImageFormat(const LImageFormat& other)
    : pf(other.pf), iWidth(other.iWidth), iHeight(other.iHeight), wWidthBytes(other.wWidthBytes),
      bUpsideDown(other.bUpsideDown)
{
    for (int i = 0; i < 4; i++)
        iExtra[i] = other.iExtra[i];
    if (bUpsideDown)
        LogUpsideDownPhaseOut();
}

uint64_t LImageFormat::CalculateBufferSize64() const
{
    LASSERTFUNC(IsValid());
    if (iHeight <= 0)
        return 0;
    return (uint64_t)iHeight * wWidthBytes;
}

size_t LImageFormat::CalculateBufferSize() const
{
    uint64_t size = CalculateBufferSize64();
    // The limit is 32 bits even where size_t is wider. The 0 returned is also the answer for an
    // image without rows.
    if (size > 0xFFFFFFFFull) {
        LDebug::Log("LImageFormat::CalculateBufferSize The calculated buffer size is too large to be represented as a "
                    "size_t",
                    true);
        return 0;
    }
    return (size_t)size;
}
