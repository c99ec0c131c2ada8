/*
 * Pins down the byte-level behaviour of image formats and image buffers: row lengths, pixel
 * packing, memory reuse, clearing, iteration and copying. Tests typically build a format, hand it
 * to a buffer, act on it, and then compare the raw stored bytes with what the iterators read back.
 * Fresh buffers are magenta, so a pixel that an operation skipped stands out from one it wrote.
 * Diagnostics are part of the contract too: a capture object must be alive before the call whose
 * messages are counted, so its place in each test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/graphics/limageformat.h"
#include "kitbase/graphics/limageiterator.h"
#include "support/imagepixels.h"
#include "support/tracecapture.h"

namespace {

// The arguments run blue, green, red, alpha, the same order in which a pfB8G8R8A8 pixel is stored.
const LPixelColour kOpaqueBlack(0, 0, 0, 255);

// Every pixel of the buffer, read through its format's reader.
std::vector<LPixelColour> ReadAll(const LImageBuffer& buffer)
{
    // The iterator covers the full width and height from 0, 0, so row padding never shows up among
    // the colours.
    std::vector<LPixelColour> colours;
    const LImageFormat& f = buffer.GetFormat();
    for (LImageConstIterator it(buffer, 0, 0, f.iWidth, f.iHeight); !it.IsAtEnd(); it.Next())
        colours.push_back(it.Read());
    return colours;
}

// Joins the two stored bytes with the lower one first, so the result does not depend on the host's
// byte order. Use it only for 16-bit formats, since it reads exactly p[0] and p[1]. The row is
// counted in storage order.
uint16_t StoredWord(const LImageBuffer& buffer, int x, int row)
{
    std::vector<uint8_t> p = StoredPixel(buffer, x, row);
    return (uint16_t)(p[0] | p[1] << 8);
}

} // namespace

TEST(ImageFormat, RowLengthsAndPixelFacts)
{
    struct Case {
        pixelformat_t pf;
        int width;
        // Pixel bits rounded up to whole bytes and then to a multiple of 4. Three pfB8G8R8 pixels
        // need 9 bytes and get 12; three pfI4 pixels need 12 bits, so 2 bytes, and get 4.
        uint64_t rowBytes;
        int bits;
        // pfI4 gives 1 here although a pixel takes only 4 bits, so width times this value
        // overstates its row.
        int bytes;
        // Zero marks a format for which the query has no single answer and reports that instead.
        // pfB5G5R5X1 gives 5, while pfB5G5R5A1 and pfB5G6R5 give 0.
        int bitsPerColor;
        bool hasAlpha;
    };
    const Case cases[] = {
        {pfB8G8R8A8, 5, 20, 32, 4, 8, true},  {pfB8G8R8, 3, 12, 24, 3, 8, false},
        {pfB5G6R5, 1, 4, 16, 2, 0, false},     {pfB5G5R5A1, 3, 8, 16, 2, 0, true},
        {pfB5G5R5X1, 2, 4, 16, 2, 5, false},   {pfR8G8B8A8, 1, 4, 32, 4, 8, true},
        {pfR8G8B8, 5, 16, 24, 3, 8, false},    {pfI4, 3, 4, 4, 1, 0, false},
        {pfI8, 5, 8, 8, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pf);
        // Created before the format, so the counts below take in messages from the constructor as
        // well as from the queries.
        TraceCapture capture;
        LImageFormat f(c.pf, c.width, 2, false);
        EXPECT_EQ(f.GetWidthBytes(), c.rowBytes);
        EXPECT_EQ(f.CalculateBufferSize(), 2 * c.rowBytes);
        EXPECT_TRUE(f.IsValid());
        EXPECT_EQ(LPixelFormatGetBitsPerPixel(c.pf), c.bits);
        EXPECT_EQ(LPixelFormatGetBytesPerPixel(c.pf), c.bytes);
        EXPECT_EQ(LPixelFormatGetBitsPerColor(c.pf), c.bitsPerColor);
        // Relies on the order of the enum: the RGB formats in the table come no later than
        // pfR8G8B8, and the indexed ones follow it. Inserting a new format in between changes what
        // this expects.
        EXPECT_EQ(LPixelFormatIsRGB(c.pf), c.pf <= pfR8G8B8);
        EXPECT_EQ(LPixelFormatHasAlpha(c.pf), c.hasAlpha);
        EXPECT_EQ(f.iExtra[0], 1);
        EXPECT_EQ(f.iExtra[1], 1);
        EXPECT_EQ(f.iExtra[2], 0);
        EXPECT_EQ(f.iExtra[3], 0);
        EXPECT_EQ(capture.Count("less than 1 byte per pixel"), c.pf == pfI4 ? 1 : 0);
        EXPECT_EQ(capture.Count("LPixelFormatGetBitsPerColor called with an unsupported format"),
                  c.bitsPerColor ? 0 : 1);
    }
}

// Each query is given a different bad code, so a count of one apiece also shows that the bytes
// query does not go through the bits query and report twice.
TEST(ImageFormat, UnknownCodesAreReportedAndGiveZero)
{
    TraceCapture capture;
    EXPECT_EQ(LPixelFormatGetBitsPerPixel((pixelformat_t)42), 0);
    EXPECT_EQ(LPixelFormatGetBytesPerPixel(pfUnknown), 0);
    EXPECT_FALSE(LPixelFormatIsRGB(pfI8));
    EXPECT_EQ(capture.Count("LPixelFormatGetBitsPerPixel called with an unknown format"), 1);
    EXPECT_EQ(capture.Count("LPixelFormatGetBytesPerPixel called with an unknown format"), 1);
}

TEST(ImageFormat, UpsideDownFlagIsReportedOnEveryConstructionThatReceivesIt)
{
    TraceCapture capture;
    LImageFormat f(pfB8G8R8, 2, 2, true);
    LImageFormat copy(f);
    // Default construction followed by assignment carries the flag over without a message, which
    // is why three flagged objects give a count of two.
    LImageFormat assigned;
    assigned = f;
    EXPECT_TRUE(copy.bUpsideDown);
    EXPECT_TRUE(assigned.bUpsideDown);
    EXPECT_EQ(capture.Count("bUpsideDown flag is being phased out. Please see comments at the top of imagebuffer"), 2);
    // Built after the count above, so whatever it logs about the flag cannot disturb that number.
    LImageFormat indexed(pfI8, 2, 2, true);
    EXPECT_EQ(capture.Count("ASSERTION FAILED LPixelFormatIsRGB(pf) || !bUpsideDown"), 1);
}

TEST(ImageBuffer, NewBufferIsMagentaWithEqualRowPadding)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8, 3, 2, false));
    ASSERT_TRUE(buffer.IsValid());
    EXPECT_EQ(buffer.GetFormat().GetWidthBytes(), 12u);
    EXPECT_EQ(buffer.CalculateBufferSize(), 24u);
    EXPECT_EQ((uintptr_t)buffer.GetData() % 64, 0u);
    for (int row = 0; row < 2; row++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(StoredPixel(buffer, x, row), (std::vector<uint8_t>{255, 0, 255}));
    const uint8_t* data = buffer.GetData();
    // Each row holds 9 pixel bytes and 3 of padding. The padding's value is left open; it only has
    // to be the same in both rows.
    EXPECT_EQ(0, memcmp(data + 9, data + 12 + 9, 3));
    for (const LPixelColour& c : ReadAll(buffer))
        EXPECT_EQ(c, kLPixelColourMagenta);
}

TEST(ImageBuffer, UnknownFormatEndsEmpty)
{
    // One bad format sets off a chain of messages, from the format's own checks to the zero-byte
    // allocation and the buffer's complaint. The capture therefore spans both constructions, and
    // each message must come exactly once.
    TraceCapture capture;
    LImageFormat f(pfUnknown, 10, 10, false);
    EXPECT_EQ(f.GetWidthBytes(), 0u);
    LImageBuffer buffer(f);
    EXPECT_FALSE(buffer.IsValid());
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetFormat().iWidth, 0);
    EXPECT_EQ(capture.Count("ASSERTION FAILED pf != pfUnknown"), 1);
    EXPECT_EQ(capture.Count("LPixelFormatGetBitsPerPixel called with an unknown format"), 1);
    EXPECT_EQ(capture.Count("ASSERTION FAILED IsValid()"), 1);
    EXPECT_EQ(capture.Count("LImageBufferStoreHeap::LImageBufferStoreHeap(0) allocation of zero bytes?"), 1);
    EXPECT_EQ(capture.Count("Invalid image buffer"), 1);
}

// 40000 * 4 * 30000 is 4,800,000,000 bytes, above the 32-bit limit of 4,294,967,295. The buffer
// starts out with valid memory to show that the old block is dropped and not left behind a format
// it cannot hold.
TEST(ImageBuffer, FormatTooLargeForThirtyTwoBitsKeepsTheFormatWithoutMemory)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 4, 4, false));
    TraceCapture capture;
    buffer.AllocateNewBuffer(LImageFormat(pfB8G8R8A8, 40000, 30000, false));
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_FALSE(buffer.IsValid());
    EXPECT_EQ(buffer.GetFormat().iWidth, 40000);
    // Checked before the 32-bit size is asked for, because that call logs a message of its own.
    // The failed allocation itself must stay quiet.
    EXPECT_TRUE(capture.ErrorLines().empty());
    EXPECT_EQ(buffer.CalculateBufferSize64(), 4800000000ull);
    EXPECT_EQ(buffer.CalculateBufferSize(), 0u);
    EXPECT_EQ(capture.Count("The calculated buffer size is too large to be represented as a uint"), 1);
    LProcessInterfaceVoid process;
    EXPECT_EQ(buffer.Clear(process, kOpaqueBlack), LPROCESS_FAILED);
}

// The first store holds 100 * 100 * 4 = 40000 bytes, so half is 20000. A request for 24000 stays
// in the same block, while 16000 falls below half and moves to a new one. The data pointer may
// thus change on any reallocation and must be fetched again.
TEST(ImageBuffer, StoreIsKeptFromHalfItsCapacityUp)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 100, 100, false));
    const uint8_t* first = buffer.GetData();
    buffer.AllocateNewBuffer(LImageFormat(pfB8G8R8A8, 100, 60, false));
    EXPECT_EQ(buffer.CalculateBufferSize(), 24000u);
    EXPECT_EQ(buffer.GetData(), first);
    EXPECT_EQ(StoredPixel(buffer, 99, 59), (std::vector<uint8_t>{255, 0, 255, 255}));
    buffer.AllocateNewBuffer(LImageFormat(pfB8G8R8A8, 100, 40, false));
    EXPECT_EQ(buffer.CalculateBufferSize(), 16000u);
    EXPECT_NE(buffer.GetData(), first);
    EXPECT_EQ(StoredPixel(buffer, 99, 39), (std::vector<uint8_t>{255, 0, 255, 255}));
}

TEST(ImageBuffer, ClearWritesEveryPixelThroughTheFormatsWriter)
{
    struct Case {
        pixelformat_t pf;
        LPixelColour colour;
        // Differs from the colour written wherever the format drops bits or has no alpha. Five-bit
        // blue keeps 0x12 >> 3 = 2, which reads back as 2 * 255 / 31, rounded to 16.
        LPixelColour readBack;
        // Bytes in memory order. For pfB5G5R5A1 the word is 0x8000 + (10 << 10) + (6 << 5) + 2 =
        // 0xA8C2, stored as C2 A8. pfB5G5R5X1 gives the same word, as its spare top bit is written
        // as 1. pfI8 keeps just the blue byte as its index.
        std::vector<uint8_t> stored;
    };
    const LPixelColour c(0x12, 0x34, 0x56, 0x80);
    const Case cases[] = {
        {pfB8G8R8A8, kOpaqueBlack, kOpaqueBlack, {0, 0, 0, 255}},
        {pfB8G8R8A8, c, c, {0x12, 0x34, 0x56, 0x80}},
        {pfR8G8B8A8, c, c, {0x56, 0x34, 0x12, 0x80}},
        {pfB8G8R8, c, LPixelColour(0x12, 0x34, 0x56, 255), {0x12, 0x34, 0x56}},
        {pfR8G8B8, c, LPixelColour(0x12, 0x34, 0x56, 255), {0x56, 0x34, 0x12}},
        // 5-6-5: blue 2, green 13, red 10.
        {pfB5G6R5, c, LPixelColour(16, 53, 82, 255), {0xA2, 0x51}},
        {pfB5G5R5A1, c, LPixelColour(16, 49, 82, 255), {0xC2, 0xA8}},
        {pfB5G5R5X1, c, LPixelColour(16, 49, 82, 255), {0xC2, 0xA8}},
        {pfI8, c, LPixelColour(0x12, 0, 0, 0), {0x12}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pf);
        LImageBuffer buffer(LImageFormat(k.pf, 3, 3, false));
        LProcessInterfaceVoid process;
        EXPECT_EQ(buffer.Clear(process, k.colour), LPROCESS_COMPLETE);
        for (int row = 0; row < 3; row++)
            for (int x = 0; x < 3; x++)
                EXPECT_EQ(StoredPixel(buffer, x, row), k.stored);
        for (const LPixelColour& read : ReadAll(buffer))
            EXPECT_EQ(read, k.readBack);
    }
}

// The byte comparison includes padding, which a pixel-by-pixel clear need not touch; that is what
// tells a whole-block fill apart here. The alpha of 255 does not prevent it in pfB8G8R8, which has
// nowhere to store alpha.
TEST(ImageBuffer, ClearToNoColourZeroFillsOnlyWhereAlphaAllows)
{
    // Without alpha, black clears every byte, padding included.
    LImageBuffer rgb(LImageFormat(pfB8G8R8, 3, 2, false));
    LProcessInterfaceVoid process;
    EXPECT_EQ(rgb.Clear(process, kOpaqueBlack), LPROCESS_COMPLETE);
    for (uint8_t byte : BufferBytes(rgb))
        EXPECT_EQ(byte, 0);
    // With alpha, transparent black zero-fills and opaque black does not.
    LImageBuffer argb(LImageFormat(pfB8G8R8A8, 2, 2, false));
    EXPECT_EQ(argb.Clear(process, LPixelColour(0, 0, 0, 0)), LPROCESS_COMPLETE);
    for (uint8_t byte : BufferBytes(argb))
        EXPECT_EQ(byte, 0);
}

TEST(ImageBuffer, ClearStopsAtThePollAndLeavesTheRestUntouched)
{
    struct Case {
        int rows;
        // One less than might be expected: the poll comes before the interval's last row is
        // written. With 1000 rows the interval is 500, so rows 0 to 498 are done; with 100000 it
        // is 1000, so rows 0 to 998 are.
        int lastCleared; // the last stored row holding the colour
    };
    // The poll comes every 500 rows, or every hundredth of the height when that is more.
    for (Case c : {Case{1000, 498}, Case{100000, 998}}) {
        SCOPED_TRACE(c.rows);
        LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 1, c.rows, false));
        AlwaysStop process;
        // Opaque black is needed here, since transparent black would be zero-filled in this format
        // and not written row by row.
        EXPECT_EQ(buffer.Clear(process, kOpaqueBlack), LPROCESS_STOPPED);
        EXPECT_EQ(process.polls, 1);
        EXPECT_EQ(StoredPixel(buffer, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
        EXPECT_EQ(StoredPixel(buffer, 0, c.lastCleared), (std::vector<uint8_t>{0, 0, 0, 255}));
        EXPECT_EQ(StoredPixel(buffer, 0, c.lastCleared + 1), (std::vector<uint8_t>{255, 0, 255, 255}));
        EXPECT_EQ(StoredPixel(buffer, 0, c.rows - 1), (std::vector<uint8_t>{255, 0, 255, 255}));
    }
}

TEST(ImageBuffer, SixteenBitReadersExpandAndWritersTruncate)
{
    struct ReadCase {
        pixelformat_t pf;
        uint16_t word;
        LPixelColour colour;
    };
    // A channel value of 1 separates the widths: 5 bits expand it to 8, 6 bits to 4, so 0x0821
    // reads as 8, 4, 8. The word 0x7FFF has its top bit clear, which means alpha 0 for pfB5G5R5A1
    // but is ignored by pfB5G5R5X1.
    const ReadCase reads[] = {
        {pfB5G6R5, 0x07E0, LPixelColour(0, 255, 0, 255)},   {pfB5G6R5, 0x0821, LPixelColour(8, 4, 8, 255)},
        {pfB5G6R5, 0xFFFF, LPixelColour(255, 255, 255, 255)}, {pfB5G5R5A1, 0x8000, LPixelColour(0, 0, 0, 255)},
        {pfB5G5R5A1, 0x7FFF, LPixelColour(255, 255, 255, 0)}, {pfB5G5R5X1, 0x7FFF, LPixelColour(255, 255, 255, 255)},
        {pfB5G5R5X1, 0x0421, LPixelColour(8, 8, 8, 255)},
    };
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.word);
        LImageBuffer buffer(LImageFormat(c.pf, 1, 1, false));
        buffer.GetData()[0] = (uint8_t)c.word;
        buffer.GetData()[1] = (uint8_t)(c.word >> 8);
        EXPECT_EQ(LImageConstIterator(buffer, 0, 0, 1, 1).Read(), c.colour);
    }
    struct WriteCase {
        pixelformat_t pf;
        LPixelColour colour;
        uint16_t word;
    };
    // Low bits are cut off, not rounded: blue 7 becomes 0 and green 8 becomes 1 in five bits,
    // while green needs 4 to reach 1 in six. One-bit alpha switches on at 128, so 127 is stored as
    // 0.
    const WriteCase writes[] = {
        {pfB5G5R5A1, LPixelColour(255, 255, 255, 128), 0xFFFF}, {pfB5G5R5A1, LPixelColour(255, 255, 255, 127), 0x7FFF},
        {pfB5G5R5X1, LPixelColour(7, 8, 255, 255), 0xFC20},      {pfB5G6R5, LPixelColour(255, 0, 0, 0), 0x001F},
        {pfB5G6R5, LPixelColour(0, 4, 0, 0), 0x0020},            {pfB5G6R5, LPixelColour(0, 3, 255, 0), 0xF800},
    };
    for (const WriteCase& c : writes) {
        SCOPED_TRACE(c.word);
        LImageBuffer buffer(LImageFormat(c.pf, 1, 1, false));
        LImageIterator(buffer, 0, 0, 1, 1).Write(c.colour);
        EXPECT_EQ(StoredWord(buffer, 0, 0), c.word);
    }
}

// Rounding matters: 3 * 255 / 31 is 24.68 and must give 25, whereas repeating the high bits, (3 <<
// 3) | (3 >> 2), would give 24.
TEST(ImageBuffer, ChannelExpansionRoundsTheExactScale)
{
    for (unsigned v = 0; v < 32; v++)
        EXPECT_EQ(LImageExpand5(v), (uint8_t)std::lround(v * 255.0 / 31)) << v;
    for (unsigned v = 0; v < 64; v++)
        EXPECT_EQ(LImageExpand6(v), (uint8_t)std::lround(v * 255.0 / 63)) << v;
}

TEST(ImageBuffer, RowIteratorWalksStoredRowsAndRefusesAnEmptyBuffer)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8, 3, 4, true));
    std::vector<const uint8_t*> rows;
    // The second argument is an offset in bytes, not pixels: 3 lands on the second pfB8G8R8 pixel.
    // Rows come in rising address order even though the buffer is flagged upside down.
    for (LImageScanlineConstIterator it(buffer, 3); it.IsOnRow(); it.Next())
        rows.push_back(it.GetRow());
    ASSERT_EQ(rows.size(), 4u);
    for (size_t k = 0; k < rows.size(); k++)
        EXPECT_EQ(rows[k], buffer.GetData() + 12 * k + 3);

    LImageBuffer empty;
    TraceCapture capture;
    LImageScanlineIterator none(empty);
    EXPECT_FALSE(none.IsOnRow());
    EXPECT_EQ(capture.Count("Invalid image buffer!"), 1);
}

// Three 16-bit pixels fill 6 of the 8 bytes in a row, so comparing whole buffers covers the
// padding as well.
TEST(ImageBufferCopy, SameLayoutCopiesEverything)
{
    LImageBuffer in(LImageFormat(pfB5G6R5, 3, 3, false));
    FillDistinct(in);
    LImageBuffer out(LImageFormat(pfB5G6R5, 3, 3, false));
    LImageBufferCopy(out, in);
    EXPECT_EQ(BufferBytes(out), BufferBytes(in));
}

// Stored row k goes to stored row k, so the copy does not flip rows to make up for the differing
// flags; the same bytes simply belong to a buffer with the other orientation.
TEST(ImageBufferCopy, DifferentOrientationCopiesStoredRowsWithoutPadding)
{
    LImageBuffer in(LImageFormat(pfB8G8R8, 3, 2, false));
    FillDistinct(in);
    LImageBuffer out(LImageFormat(pfB8G8R8, 3, 2, true));
    for (int row = 0; row < 2; row++)
        memset(out.GetData() + row * 12 + 9, 1, 3);
    LImageBufferCopy(out, in);
    for (int row = 0; row < 2; row++) {
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(StoredPixel(out, x, row), StoredPixel(in, x, row));
        EXPECT_EQ(out.GetData()[row * 12 + 9], 1) << "padding is not the copy's";
    }
}

TEST(ImageBufferCopy, RefusalsCopyNothing)
{
    LImageBuffer bgra(LImageFormat(pfB8G8R8A8, 4, 4, false));
    FillDistinct(bgra);
    // Same size and row length as bgra, so only the channel order can cause the refusal; the copy
    // does not convert between formats.
    LImageBuffer rgba(LImageFormat(pfR8G8B8A8, 4, 4, false));
    LImageBuffer smaller(LImageFormat(pfB8G8R8A8, 4, 3, false));
    LImageBuffer empty;
    const std::vector<uint8_t> before = BufferBytes(rgba);
    {
        TraceCapture capture;
        LImageBufferCopy(rgba, bgra);
        EXPECT_EQ(BufferBytes(rgba), before);
        LImageBufferCopy(smaller, bgra);
        EXPECT_EQ(StoredPixel(smaller, 0, 0), (std::vector<uint8_t>{255, 0, 255, 255}));
        EXPECT_EQ(capture.Count("Image buffer formats are not compatible"), 2);
    }
    {
        TraceCapture capture;
        // Only one side is empty in each call, and the message must name that side.
        LImageBufferCopy(bgra, empty);
        LImageBufferCopy(empty, bgra);
        EXPECT_EQ(capture.Count("Invalid input image buffer."), 1);
        EXPECT_EQ(capture.Count("Invalid output image buffer."), 1);
    }
    {
        // Onto itself, or between two empty buffers: only the entry line.
        TraceCapture capture;
        const std::vector<uint8_t> own = BufferBytes(bgra);
        LImageBufferCopy(bgra, bgra);
        LImageBuffer otherEmpty;
        LImageBufferCopy(otherEmpty, empty);
        EXPECT_EQ(BufferBytes(bgra), own);
        // One line per copy. Taking the byte snapshots and constructing otherEmpty must log
        // nothing, as they happen while the capture is active.
        EXPECT_EQ(capture.Lines().size(), 2u);
        EXPECT_TRUE(capture.ErrorLines().empty());
        EXPECT_EQ(capture.Count("LImageBufferCopy"), 2);
    }
}
