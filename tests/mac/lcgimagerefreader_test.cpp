/*
 * Checks the making of a cg::Image from an LImageBuffer: colours, alpha, row order and the cases
 * in which null comes back. Most tests fill a buffer, hand it to CreateImageRefFromImageBuffer and
 * read single pixels back. The caller owns the image it gets, so ImageHolder releases it at the
 * end of its scope. Refusals are recognised by a null result together with trace lines, which are
 * counted in a TraceCapture that has to exist before the call.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/graphics/limageiterator.h"
#include "kitbase/mac/lcgimagerefreader.h"
#include "platform/coregraphics/image.h"
#include "support/imagepixels.h"
#include "support/tracecapture.h"

namespace {

typedef std::array<uint8_t, 4> RGBA;

// Owns an image made by a test.
struct ImageHolder {
    cg::Image* image;
    explicit ImageHolder(cg::Image* made) : image(made) {}
    ~ImageHolder() { cg::ImageRelease(image); }
    // Two holders of one image would release it twice.
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;

    RGBA Pixel(size_t x, size_t y) const
    {
        RGBA p{};
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a method that returns one.
        EXPECT_TRUE(image->GetPixelRGBA(x, y, p.data()));
        return p;
    }
};

// Writes through an iterator over a single pixel, which packs the colour into the buffer's own
// format, so callers need not know the byte layout.
void SetPixel(LImageBuffer& buffer, int x, int y, LPixelColour colour)
{
    LImageIterator(buffer, x, y, 1, 1).Write(colour);
}

} // namespace

// LPixelColour takes blue first, so (255, 0, 0, 255) reads back as {0, 0, 255, 255}. The
// half-transparent pixel keeps red at 255; premultiplied by its alpha it would be 128.
TEST(CGImageRefReader, StraightAlphaKeptOrIgnored)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 2, 1, false));
    SetPixel(buffer, 0, 0, LPixelColour(255, 0, 0, 255));
    SetPixel(buffer, 1, 0, LPixelColour(0, 0, 255, 128));
    LCGImageRefReader reader;
    {
        ImageHolder image(reader.CreateImageRefFromImageBuffer(buffer, false));
        ASSERT_NE(image.image, nullptr);
        EXPECT_EQ(image.image->GetWidth(), 2u);
        EXPECT_EQ(image.image->GetHeight(), 1u);
        EXPECT_EQ(image.Pixel(0, 0), (RGBA{0, 0, 255, 255}));
        EXPECT_EQ(image.Pixel(1, 0), (RGBA{255, 0, 0, 128}));
        // The image has its own pixels.
        SetPixel(buffer, 0, 0, LPixelColour(0, 255, 0, 255));
        EXPECT_EQ(image.Pixel(0, 0), (RGBA{0, 0, 255, 255}));
    }
    // Made after the buffer was changed, so its first pixel is the green one. Ignoring alpha turns
    // 128 into 255 and leaves the colour alone.
    ImageHolder opaque(reader.CreateImageRefFromImageBuffer(buffer, true));
    ASSERT_NE(opaque.image, nullptr);
    EXPECT_EQ(opaque.Pixel(0, 0), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(opaque.Pixel(1, 0), (RGBA{255, 0, 0, 255}));
}

// The pfB5G5R5X1 cases pass alpha 0 and still expect 255, because the spare bit is not alpha.
// Their channels are 0 or 255, so rounding to 5 bits does not blur the comparison.
TEST(CGImageRefReader, EveryColourFormatGivesItsColours)
{
    struct Case {
        pixelformat_t pf;
        bool ignoreAlpha;
        LPixelColour colour;
        RGBA expected;
    };
    const Case cases[] = {
        {pfB8G8R8, false, LPixelColour(10, 20, 30, 255), {30, 20, 10, 255}},
        {pfR8G8B8, false, LPixelColour(10, 20, 30, 255), {30, 20, 10, 255}},
        {pfR8G8B8A8, false, LPixelColour(10, 20, 30, 200), {30, 20, 10, 200}},
        {pfR8G8B8A8, true, LPixelColour(10, 20, 30, 200), {30, 20, 10, 255}},
        {pfB5G5R5X1, false, LPixelColour(0, 0, 255, 0), {255, 0, 0, 255}},
        {pfB5G5R5X1, false, LPixelColour(255, 255, 0, 0), {0, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.pf << " ignoring alpha " << c.ignoreAlpha);
        // Three pixels wide, so the rows of the 3-byte formats have padding.
        LImageBuffer buffer(LImageFormat(c.pf, 3, 2, false));
        LProcessInterfaceVoid process;
        buffer.Clear(process, LPixelColour(0, 0, 0, 255));
        // The last pixel of the last row shows up a wrong row length. With rows of 12 bytes, for
        // example, a 3-byte pixel lies here at 12 + 6 = 18, while unpadded rows would put it at 9
        // + 6 = 15.
        SetPixel(buffer, 2, 1, c.colour);
        ImageHolder image(LCGImageRefReader().CreateImageRefFromImageBuffer(buffer, c.ignoreAlpha));
        ASSERT_NE(image.image, nullptr);
        EXPECT_EQ(image.Pixel(2, 1), c.expected);
        EXPECT_EQ(image.Pixel(0, 0), (RGBA{0, 0, 0, 255}));
    }
}

// The mark is written straight into memory, because picture coordinates would hide which stored
// row it lands in. Stored row 2 must come out at y 0, and stored row 0, left black, at y 2.
TEST(CGImageRefReader, UpsideDownBufferShowsItsLastStoredRowOnTop)
{
    for (pixelformat_t pf : {pfB8G8R8A8, pfB8G8R8}) {
        SCOPED_TRACE(pf);
        LImageBuffer buffer(LImageFormat(pf, 2, 3, true));
        LProcessInterfaceVoid process;
        buffer.Clear(process, LPixelColour(0, 0, 0, 255));
        // Stored row 2 is the picture's top row.
        uint8_t* lastRow = buffer.GetData() + 2 * buffer.GetFormat().GetWidthBytes();
        lastRow[0] = 200; // blue of its first pixel
        const std::vector<uint8_t> before = BufferBytes(buffer);
        ImageHolder image(LCGImageRefReader().CreateImageRefFromImageBuffer(buffer, false));
        ASSERT_NE(image.image, nullptr);
        EXPECT_EQ(image.Pixel(0, 0), (RGBA{0, 0, 200, 255}));
        EXPECT_EQ(image.Pixel(0, 2), (RGBA{0, 0, 0, 255}));
        // The rows may be reordered for the image but not in the caller's buffer.
        EXPECT_EQ(BufferBytes(buffer), before);
    }
}

TEST(CGImageRefReader, BuffersWithoutAnImage)
{
    LCGImageRefReader reader;
    {
        TraceCapture capture;
        LImageBuffer empty(LImageFormat(pfB8G8R8A8, 0, 5, false));
        EXPECT_EQ(reader.CreateImageRefFromImageBuffer(empty, false), nullptr);
        // The buffer was asked for as 0 by 5, yet the message gives 0 by 0: with one side zero,
        // neither side is kept.
        EXPECT_EQ(capture.Count("Invalid dimensions passed: (0, 0)"), 1);
    }
    {
        TraceCapture capture;
        LImageBuffer buffer(LImageFormat(pfB5G6R5, 2, 2, false));
        EXPECT_EQ(reader.CreateImageRefFromImageBuffer(buffer, false), nullptr);
        EXPECT_EQ(capture.Count("ASSERTION FAILED LPixelFormatIsRGB(imageFormat.pf) && imageFormat.pf != pfB5G6R5 && "
                                "imageFormat.pf != pfB5G5R5A1"),
                  1);
        // The failed assertion does not end the call: it goes on to the bit count, which fails
        // too, and then returns null.
        EXPECT_EQ(capture.Count("LPixelFormatGetBitsPerColor called with an unsupported format"), 1);
        EXPECT_EQ(capture.Count("returning NULL"), 1);
    }
    for (pixelformat_t pf : {pfB5G5R5A1, pfI4, pfI8}) {
        SCOPED_TRACE(pf);
        LImageBuffer buffer(LImageFormat(pf, 5, 2, false));
        TraceCapture capture;
        EXPECT_EQ(reader.CreateImageRefFromImageBuffer(buffer, false), nullptr);
        EXPECT_EQ(capture.Count("returning NULL"), 1);
    }
}

TEST(CGImageRefReader, FormatWithoutMemoryGivesNullOnBothPaths)
{
    // Too large to be given memory: the format stays, the pixels are missing.
    for (pixelformat_t pf : {pfB8G8R8A8, pfB8G8R8, pfR8G8B8A8, pfB5G5R5X1})
        for (bool upsideDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << pf << " upside down " << upsideDown);
            LImageBuffer buffer(LImageFormat(pf, 70000, 70000, upsideDown));
            // The test means something only if the allocation really failed.
            ASSERT_EQ(buffer.GetData(), nullptr);
            TraceCapture capture;
            EXPECT_EQ(LCGImageRefReader().CreateImageRefFromImageBuffer(buffer, false), nullptr);
            EXPECT_GE(capture.Count("returning NULL"), 1);
        }
}

// The callback takes over the array passed as its second argument, so the test does not delete it.
// Both calls pass null first and only one assertion is counted, so it is the data pointer that is
// checked.
TEST(CGImageRefReader, ReleaseCallbackFreesTheCopyAndRefusesNull)
{
    TraceCapture capture;
    LCGImageRefReader::_ReleaseImageRefData(nullptr, new uint8_t[8], 8);
    LCGImageRefReader::_ReleaseImageRefData(nullptr, nullptr, 0);
    EXPECT_EQ(capture.Count("ASSERTION FAILED pUserData != nullptr"), 1);
}
