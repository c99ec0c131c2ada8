#pragma once
// Pixel formats and the description of a raster image: pixel format, size, row length and the
// orientation flag.

#include <cstddef>
#include <cstdint>

enum pixelformat_t : int32_t {
    pfUnknown = -1,
    pfB8G8R8A8 = 0, // bytes blue, green, red, alpha
    pfB8G8R8 = 1,   // bytes blue, green, red
    pfB5G6R5 = 2,   // little-endian word: bits 0-4 blue, 5-10 green, 11-15 red
    pfB5G5R5A1 = 3, // little-endian word: bits 0-4 blue, 5-9 green, 10-14 red, 15 alpha
    pfB5G5R5X1 = 4, // as pfB5G5R5A1, bit 15 unused
    pfR8G8B8A8 = 5, // bytes red, green, blue, alpha
    pfR8G8B8 = 6,   // bytes red, green, blue
    pfI4 = 7,       // 4-bit palette index (no pixel reader or writer)
    pfI8 = 8,       // 8-bit palette index
};

// Formats as types, for the templates that move whole pixels (the flips).
struct LPFB8G8R8A8 {
    static constexpr pixelformat_t pf = pfB8G8R8A8;
    static constexpr int nBytes = 4;
};
struct LPFR8G8B8A8 {
    static constexpr pixelformat_t pf = pfR8G8B8A8;
    static constexpr int nBytes = 4;
};
struct LPFB8G8R8 {
    static constexpr pixelformat_t pf = pfB8G8R8;
    static constexpr int nBytes = 3;
};
struct LPFB5G6R5 {
    static constexpr pixelformat_t pf = pfB5G6R5;
    static constexpr int nBytes = 2;
};
struct LPFB5G5R5A1 {
    static constexpr pixelformat_t pf = pfB5G5R5A1;
    static constexpr int nBytes = 2;
};
struct LPFB5G5R5X1 {
    static constexpr pixelformat_t pf = pfB5G5R5X1;
    static constexpr int nBytes = 2;
};

// True for the colour formats pfB8G8R8A8 to pfR8G8B8.
bool LPixelFormatIsRGB(pixelformat_t pf);
// True for pfB8G8R8A8, pfB5G5R5A1 and pfR8G8B8A8.
bool LPixelFormatHasAlpha(pixelformat_t pf);
// 0 (with an error line) for an unknown code.
int LPixelFormatGetBitsPerPixel(pixelformat_t pf);
// 1 for pfI4 and 0 for an unknown code, each with an error line.
int LPixelFormatGetBytesPerPixel(pixelformat_t pf);
// 8 or 5 for the formats whose channels all have that many bits; 0 (with an error line) else.
int LPixelFormatGetBitsPerColor(pixelformat_t pf);

// One colour: bytes blue, green, red, alpha (the little-endian word 0xAARRGGBB).
struct LPixelColour {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t alpha = 0;

    constexpr LPixelColour() = default;
    constexpr LPixelColour(uint8_t b, uint8_t g, uint8_t r, uint8_t a) : blue(b), green(g), red(r), alpha(a) {}

    constexpr uint32_t GetValue() const
    {
        return (uint32_t)blue | (uint32_t)green << 8 | (uint32_t)red << 16 | (uint32_t)alpha << 24;
    }
    constexpr bool operator==(const LPixelColour&) const = default;
};

// The fill of every new buffer and what an unsupported reader gives.
constexpr LPixelColour kLPixelColourMagenta(255, 0, 255, 255);

class LImageFormat {
public:
    pixelformat_t pf = pfUnknown;
    int32_t iWidth = 0;
    int32_t iHeight = 0;
    // Carried with every copy of the format; nothing reads them.
    int32_t iExtra[4] = {1, 1, 0, 0};

private:
    uint64_t wWidthBytes = 0;

public:
    // True when row 0 in memory is the picture's bottom row. Being phased out: see the top of
    // limagebuffer.h.
    bool bUpsideDown = false;

    // No format: pfUnknown, 0 x 0, row length 0.
    LImageFormat() = default;
    LImageFormat(pixelformat_t format, int width, int height, bool upsideDown);
    LImageFormat(const LImageFormat& other);
    LImageFormat& operator=(const LImageFormat& other) = default;

    // Bytes from one stored row to the next: width x bits per pixel / 8, rounded up to 4.
    uint64_t GetWidthBytes() const { return wWidthBytes; }
    bool IsValid() const { return pf != pfUnknown && iWidth > 0 && iHeight > 0 && wWidthBytes != 0; }
    bool IsSameSize(const LImageFormat& other) const { return iWidth == other.iWidth && iHeight == other.iHeight; }
    bool IsSamePixelFormat(const LImageFormat& other) const { return pf == other.pf; }
    // Height x row length (asserting a valid format first).
    uint64_t CalculateBufferSize64() const;
    // The same as a size, or 0 (with an error line) when it needs more than 32 bits.
    size_t CalculateBufferSize() const;
};
