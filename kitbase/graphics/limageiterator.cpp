/*
 * Walks the pixels of a rectangle in one of eight scan orders and converts between stored bytes
 * and LPixelColour. The constructors settle the rectangle, Init turns the scan order into a start
 * address and byte steps, and a function chosen by pixel format reads the pixel at the current
 * position. The writing iterator builds on the reading one and chooses a second function for
 * writes. A buffer stored upside down is dealt with once, by changing the order and the top row,
 * so the rest works on stored rows alone.
 */
#include "kitbase/graphics/limageiterator.h"

#include "kitbase/gen/ldebug.h"

// Bits above the low five are dropped, so callers may pass a shifted word without masking it. For
// v = 3 replication gives 24, while 3 x 255 / 31 is 24.7, hence 25.
uint8_t LImageExpand5(unsigned v)
{
    v &= 0x1F;
    unsigned x = (v << 3) | (v >> 2);
    // Bit replication is one off round(v x 255 / 31) at these four values.
    switch (x) {
    case 24:
        return 25;
    case 57:
        return 58;
    case 198:
        return 197;
    case 231:
        return 230;
    default:
        return (uint8_t)x;
    }
}

uint8_t LImageExpand6(unsigned v)
{
    v &= 0x3F;
    unsigned x = (v << 2) | (v >> 4);
    // Here replication is one too low for v = 11 to 15 and, in the next test, one too high for v =
    // 48 to 52. For example v = 11 gives 44 where 11 x 255 / 63 is 44.5, and v = 48 gives 195
    // where the exact value is 194.3.
    if (x >= 44 && x <= 60)
        return (uint8_t)(x + 1);
    if (x >= 195 && x <= 211)
        return (uint8_t)(x - 1);
    return (uint8_t)x;
}

// The low byte comes first whatever the byte order of the machine, and reading bytes puts no
// alignment demand on the address.
static inline unsigned Word16(const uint8_t* p)
{
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}

static inline void SetWord16(uint8_t* p, unsigned w)
{
    p[0] = (uint8_t)w;
    p[1] = (uint8_t)(w >> 8);
}

// The rectangle is given in picture coordinates and must lie wholly inside the image; it is not
// clipped. Each refusal returns before Init, so no start pointer is set, and LImageIterator
// recognises a refused base by that.
LImageConstIterator::LImageConstIterator(const LImageBuffer& buffer, int left, int top, int width, int height,
                                         LImageScanOrder order)
{
    if (!buffer.IsValid()) {
        LDEBUGPF("The specified image buffer is invalid.");
        return;
    }
    const LImageFormat& imf = buffer.GetFormat();
    int p = GetPixelSizeForFormat(imf.pf);
    // Indexes, counts and steps are 32-bit.
    if (buffer.CalculateBufferSize64() >= 0x7FFFFFFFull) {
        LDEBUGPF("The specified image data is too large to be addressed by the image iterator.");
        return;
    }
    // The sums are made in 64 bits. With left and width both 2000000000, an int sum would overflow
    // and could slip under the bounds test.
    long long right = (long long)left + width;
    long long bottom = (long long)top + height;
    if (width < 1 || height < 1) {
        LDEBUGPF("Invalid bounds: %i,%i to %lld,%lld", left, top, right, bottom);
        return;
    }
    if (left < 0 || top < 0 || right > imf.iWidth || bottom > imf.iHeight) {
        LDEBUGF("LImageConstIterator::LImageConstIterator  Bounds %d,%d to %lld,%lld exceed image dimensions %u x %u",
                left, top, right, bottom, (unsigned)imf.iWidth, (unsigned)imf.iHeight);
        return;
    }
    if (imf.bUpsideDown) {
        // The rectangle's bottom picture row is the first of its stored rows.
        order = GetScanOrderReversedVertically(order);
        // In an image of 10 rows, picture rows 2 to 4 (top 2, height 3) are stored rows 5 to 7,
        // and 10 - (2 + 3) gives 5.
        top = imf.iHeight - (top + height);
    }
    int rowBytes = (int)imf.GetWidthBytes();
    Init(buffer.GetData() + (ptrdiff_t)left * p + (ptrdiff_t)top * rowBytes, imf.pf, rowBytes, width, height, order);
}

// The inner step moves along a run, and the outer step leads from the start of one run to the
// start of the next. A run is a row of w pixels or a column of h. The skip leads from one step
// past the end of a run to the next start: 3 pixels of 4 bytes in 16-byte rows give 16 - 12 = 4,
// the padding. Nothing is checked here, so the caller answers for the memory and the dimensions.
void LImageConstIterator::Init(const uint8_t* data, pixelformat_t pf, int rowBytes, int width, int height,
                               LImageScanOrder order)
{
    const int p = GetPixelSizeForFormat(pf);
    const int s = rowBytes;
    const int w = width;
    const int h = height;
    nPixels = w * h;
    iRunLength = w;
    ptrdiff_t start = 0;
    switch (order) {
    case isoTopLeftRowsDown:
        iInnerStep = p, iOuterStep = s, iRunLength = w;
        start = 0;
        break;
    // For 4 x 3 pixels of 4 bytes in 16-byte rows the walk starts at byte 12, with steps of 16 and
    // -4. Three inner steps reach 60, and the skip of -4 - 48 = -52 leads to 8, the top of the
    // column to the left.
    case isoTopRightColumnsLeft:
        iInnerStep = s, iOuterStep = -p, iRunLength = h;
        start = (ptrdiff_t)(w - 1) * p;
        break;
    // With the same numbers the start is 12 + 32 = 44, the last pixel. Four steps of -4 reach 28,
    // which is already the last pixel of the row above, so the skip is 0.
    case isoBottomRightRowsUp:
        iInnerStep = -p, iOuterStep = -s, iRunLength = w;
        start = (ptrdiff_t)(w - 1) * p + (ptrdiff_t)(h - 1) * s;
        break;
    case isoBottomLeftColumnsRight:
        iInnerStep = -s, iOuterStep = p, iRunLength = h;
        start = (ptrdiff_t)(h - 1) * s;
        break;
    case isoTopLeftColumnsRight:
        iInnerStep = s, iOuterStep = p, iRunLength = h;
        start = 0;
        break;
    case isoBottomLeftRowsUp:
        iInnerStep = p, iOuterStep = -s, iRunLength = w;
        start = (ptrdiff_t)(h - 1) * s;
        break;
    case isoBottomRightColumnsLeft:
        iInnerStep = -s, iOuterStep = -p, iRunLength = h;
        start = (ptrdiff_t)(w - 1) * p + (ptrdiff_t)(h - 1) * s;
        break;
    case isoTopRightRowsDown:
        iInnerStep = -p, iOuterStep = s, iRunLength = w;
        start = (ptrdiff_t)(w - 1) * p;
        break;
    default:
        // The steps stay 0: every pixel is the given one.
        LDEBUGPF("%s %d", "Invalid scan order:", (int)order);
        break;
    }
    // In 64 bits: a single run longer than 2 GB (a clear's one-row walk) never uses its skip.
    iSkip = (int)((long long)iOuterStep - (long long)iInnerStep * iRunLength);
    pCurrent = data + start;
    pFirst = pCurrent;
    SetPixelAccessorFunctionsForFormat(pf);
}

// The format is examined once here, so reading a pixel costs no switch. A format added here needs
// its partner in the writer's table in LImageIterator.
void LImageConstIterator::SetPixelAccessorFunctionsForFormat(pixelformat_t pf)
{
    switch (pf) {
    case pfB8G8R8A8:
        pfnRead = ReadB8G8R8A8;
        return;
    case pfB8G8R8:
        pfnRead = ReadB8G8R8;
        return;
    case pfB5G6R5:
        pfnRead = ReadB5G6R5;
        return;
    case pfB5G5R5A1:
        pfnRead = ReadB5G5R5A1;
        return;
    case pfB5G5R5X1:
        pfnRead = ReadB5G5R5X1;
        return;
    case pfR8G8B8A8:
        pfnRead = ReadR8G8B8A8;
        return;
    case pfR8G8B8:
        pfnRead = ReadR8G8B8;
        return;
    case pfI8:
        pfnRead = ReadI8;
        return;
    case pfI4:
        LDebug::Log("LImageConstIterator::SetPixelAccessorFunctionsForFormat pfI4 is not supported.", true);
        break;
    case pfUnknown:
        LDebug::Log("LImageConstIterator::SetPixelAccessorFunctionsForFormat The pixel format specified is pfUnknown.",
                    true);
        LDebug::Log("LImageConstIterator::SetPixelAccessorFunctionsForFormat Either the pixel format is unrecognized "
                    "or the format is not supported.",
                    true);
        break;
    default:
        LDebug::Log("LImageConstIterator::SetPixelAccessorFunctionsForFormat wrong pixelFormat: ", (int)pf, true);
        LDebug::Log("LImageConstIterator::SetPixelAccessorFunctionsForFormat Either the pixel format is unrecognized "
                    "or the format is not supported.",
                    true);
        break;
    }
    // Reached by the formats that left the switch with a break. The pointer stays callable, and a
    // read then logs and gives magenta.
    pfnRead = ReadInvalid;
}

// Exchanges top and bottom in the starting corner and in the vertical direction, and leaves left
// and right alone. Down the columns from the top right becomes up the columns from the bottom
// right. Applied twice, it gives back each valid order.
LImageScanOrder LImageConstIterator::GetScanOrderReversedVertically(LImageScanOrder order)
{
    switch (order) {
    case isoTopLeftRowsDown:
        return isoBottomLeftRowsUp;
    case isoBottomLeftRowsUp:
        return isoTopLeftRowsDown;
    case isoTopRightColumnsLeft:
        return isoBottomRightColumnsLeft;
    case isoBottomRightColumnsLeft:
        return isoTopRightColumnsLeft;
    case isoBottomRightRowsUp:
        return isoTopRightRowsDown;
    case isoTopRightRowsDown:
        return isoBottomRightRowsUp;
    case isoBottomLeftColumnsRight:
        return isoTopLeftColumnsRight;
    case isoTopLeftColumnsRight:
        return isoBottomLeftColumnsRight;
    default:
        LDEBUGPF("%s %d", "Invalid scan order:", (int)order);
        return isoTopLeftRowsDown;
    }
}

int LImageConstIterator::GetPixelSizeForFormat(pixelformat_t pf)
{
    if (pf == pfUnknown) {
        LDebug::Log("LImageConstIterator::GetPixelSizeForFormat The pixel format specified is pfUnknown.", true);
        return 1;
    }
    // Relies on the enum order, with pfB8G8R8A8 as the lowest accepted format and pfI8 as the
    // highest. The size of 1 for a refused format keeps the address arithmetic defined.
    if (pf < pfB8G8R8A8 || pf > pfI8) {
        LDebug::Log("LImageConstIterator::GetPixelSizeForFormat Unrecognized pixel format specified. ", (int)pf, true);
        return 1;
    }
    // A 4-bit index is addressed a byte at a time.
    return pf == pfI4 ? 1 : LPixelFormatGetBytesPerPixel(pf);
}

LPixelColour LImageConstIterator::ReadB8G8R8A8(const LImageConstIterator& it)
{
    const uint8_t* p = it.pCurrent;
    return LPixelColour(p[0], p[1], p[2], p[3]);
}

// LPixelColour takes blue first, so the first and third stored bytes change places.
LPixelColour LImageConstIterator::ReadR8G8B8A8(const LImageConstIterator& it)
{
    const uint8_t* p = it.pCurrent;
    return LPixelColour(p[2], p[1], p[0], p[3]);
}

// Without stored alpha a pixel counts as opaque.
LPixelColour LImageConstIterator::ReadB8G8R8(const LImageConstIterator& it)
{
    const uint8_t* p = it.pCurrent;
    return LPixelColour(p[0], p[1], p[2], 255);
}

LPixelColour LImageConstIterator::ReadR8G8B8(const LImageConstIterator& it)
{
    const uint8_t* p = it.pCurrent;
    return LPixelColour(p[2], p[1], p[0], 255);
}

// Blue sits in the low five bits, green in the next six and red in the top five. 0xF800 reads as
// red 255 with blue and green 0.
LPixelColour LImageConstIterator::ReadB5G6R5(const LImageConstIterator& it)
{
    unsigned w = Word16(it.pCurrent);
    return LPixelColour(LImageExpand5(w), LImageExpand6(w >> 5), LImageExpand5(w >> 11), 255);
}

// The single alpha bit becomes 255 or 0. 0xFC00 has that bit and all red bits set, so it reads as
// opaque pure red.
LPixelColour LImageConstIterator::ReadB5G5R5A1(const LImageConstIterator& it)
{
    unsigned w = Word16(it.pCurrent);
    return LPixelColour(LImageExpand5(w), LImageExpand5(w >> 5), LImageExpand5(w >> 10), (w & 0x8000) ? 255 : 0);
}

// The top bit is ignored, so its stored value does not affect the colour.
LPixelColour LImageConstIterator::ReadB5G5R5X1(const LImageConstIterator& it)
{
    unsigned w = Word16(it.pCurrent);
    return LPixelColour(LImageExpand5(w), LImageExpand5(w >> 5), LImageExpand5(w >> 10), 255);
}

// The index travels in the blue channel and the others are 0. WriteI8 takes it from blue again, so
// a copied index is unchanged.
LPixelColour LImageConstIterator::ReadI8(const LImageConstIterator& it)
{
    return LPixelColour(it.pCurrent[0], 0, 0, 0);
}

// Does not look at the current pointer, so it also works for an iterator without memory.
LPixelColour LImageConstIterator::ReadInvalid(const LImageConstIterator&)
{
    LDebug::Log("LImageConstIterator::ReadInvalid The pixel accessor function has been set to the null (invalid) "
                "accessor. The image buffer may be invalid or the format may not be supported.",
                true);
    return kLPixelColourMagenta;
}

LImageIterator::LImageIterator(LImageBuffer& buffer, int left, int top, int width, int height, LImageScanOrder order)
    : LImageConstIterator(buffer, left, top, width, height, order)
{
    // A refused iterator keeps the invalid writer.
    if (!pFirst)
        return;
    // The base constructor has chosen the reader; this call chooses the matching writer.
    SetPixelAccessorFunctionsForFormat(buffer.GetFormat().pf);
    // The base keeps const pointers. Removing const is allowed here because the buffer was passed
    // as writable.
    pFirstWritable = const_cast<uint8_t*>(pFirst);
}

// Works on bare memory without bounds checks: data must hold height rows of rowBytes. No
// upside-down flag is known here, so the scan order refers to rows as stored. LImageBuffer::Clear
// uses it for a single row.
LImageIterator::LImageIterator(uint8_t* data, pixelformat_t pf, int rowBytes, int width, int height,
                               LImageScanOrder order)
{
    Init(data, pf, rowBytes, width, height, order);
    SetPixelAccessorFunctionsForFormat(pf);
    pFirstWritable = const_cast<uint8_t*>(pFirst);
}

void LImageIterator::SetPixelAccessorFunctionsForFormat(pixelformat_t pf)
{
    switch (pf) {
    case pfB8G8R8A8:
        pfnWrite = WriteB8G8R8A8;
        return;
    case pfB8G8R8:
        pfnWrite = WriteB8G8R8;
        return;
    case pfB5G6R5:
        pfnWrite = WriteB5G6R5;
        return;
    case pfB5G5R5A1:
        pfnWrite = WriteB5G5R5A1;
        return;
    case pfB5G5R5X1:
        pfnWrite = WriteB5G5R5X1;
        return;
    case pfR8G8B8A8:
        pfnWrite = WriteR8G8B8A8;
        return;
    case pfR8G8B8:
        pfnWrite = WriteR8G8B8;
        return;
    case pfI8:
        pfnWrite = WriteI8;
        return;
    case pfI4:
        LDebug::Log("LImageIterator::SetPixelAccessorFunctionsForFormat pfI4 is not supported.", true);
        break;
    case pfUnknown:
        LDebug::Log("LImageIterator::SetPixelAccessorFunctionsForFormat The pixel format specified is pfUnknown.",
                    true);
        break;
    default:
        LDebug::Log("LImageIterator::SetPixelAccessorFunctionsForFormat wrong pixelFormat: ", (int)pf, true);
        break;
    }
    // Writes through an unsupported format are logged and change nothing.
    pfnWrite = WriteInvalid;
}

void LImageIterator::WriteB8G8R8A8(LImageIterator& it, const LPixelColour& c)
{
    uint8_t* p = it.WritablePixel();
    p[0] = c.blue, p[1] = c.green, p[2] = c.red, p[3] = c.alpha;
}

void LImageIterator::WriteR8G8B8A8(LImageIterator& it, const LPixelColour& c)
{
    uint8_t* p = it.WritablePixel();
    p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = c.alpha;
}

// Alpha is dropped, since the format has no place for it.
void LImageIterator::WriteB8G8R8(LImageIterator& it, const LPixelColour& c)
{
    uint8_t* p = it.WritablePixel();
    p[0] = c.blue, p[1] = c.green, p[2] = c.red;
}

void LImageIterator::WriteR8G8B8(LImageIterator& it, const LPixelColour& c)
{
    uint8_t* p = it.WritablePixel();
    p[0] = c.red, p[1] = c.green, p[2] = c.blue;
}

// The low bits of each channel are cut off, not rounded. A value made by LImageExpand5 or
// LImageExpand6 still returns to its origin (25 >> 3 is 3, 45 >> 2 is 11), so reading a pixel and
// writing it back leaves it unchanged.
void LImageIterator::WriteB5G6R5(LImageIterator& it, const LPixelColour& c)
{
    SetWord16(it.WritablePixel(), (unsigned)(c.red >> 3) << 11 | (unsigned)(c.green >> 2) << 5 | (unsigned)(c.blue >> 3));
}

// Only the top bit of alpha counts: 128 and above is stored as opaque, 127 and below as
// transparent.
void LImageIterator::WriteB5G5R5A1(LImageIterator& it, const LPixelColour& c)
{
    SetWord16(it.WritablePixel(), (unsigned)(c.alpha >> 7) << 15 | (unsigned)(c.red >> 3) << 10 |
                                      (unsigned)(c.green >> 3) << 5 | (unsigned)(c.blue >> 3));
}

// The top bit of alpha lands in the unused bit, which ReadB5G5R5X1 ignores.
void LImageIterator::WriteB5G5R5X1(LImageIterator& it, const LPixelColour& c)
{
    WriteB5G5R5A1(it, c);
}

void LImageIterator::WriteI8(LImageIterator& it, const LPixelColour& c)
{
    it.WritablePixel()[0] = c.blue;
}

void LImageIterator::WriteInvalid(LImageIterator&, const LPixelColour&)
{
    LDebug::Log("LImageIterator::WriteInvalid The pixel accessor function has been set to the null (invalid) accessor. "
                "The image buffer may be invalid or the format may not be supported.",
                true);
}
