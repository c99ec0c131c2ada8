/*
 * Paints with the LPaintSurface calls straight into the memory of an LImageBuffer and compares the
 * stored bytes. Each test opens the painter in an inner scope, fills rectangles through its
 * PaintData and reads the buffer only after the scope has closed. That order matters because the
 * painter's destructor takes part in the work: for an unsupported format it traces a message of
 * its own, as the constructor does.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/mac/limagebufferpainterdirect.h"
#include "support/tracecapture.h"

namespace {

typedef std::array<uint8_t, 4> Bytes;

// The row step comes from the format's GetWidthBytes, so padding at the end of a row is skipped,
// while the column step is fixed at four bytes. It suits 32-bit formats only and checks no bounds.
Bytes StoredPixel(const LImageBuffer& buffer, int x, int storedRow)
{
    const uint8_t* p = buffer.GetData() + (size_t)storedRow * buffer.GetFormat().GetWidthBytes() + (size_t)x * 4;
    return Bytes{p[0], p[1], p[2], p[3]};
}

void SetStoredPixel(LImageBuffer& buffer, int x, int storedRow, Bytes bgra)
{
    uint8_t* p = buffer.GetData() + (size_t)storedRow * buffer.GetFormat().GetWidthBytes() + (size_t)x * 4;
    memcpy(p, bgra.data(), 4);
}

void ExpectNear(Bytes actual, Bytes expected, int tolerance)
{
    for (size_t k = 0; k < 4; k++)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << "byte " << k;
}

} // namespace

TEST(ImageBufferPainterDirect, PaintsIntoTheBufferTopRowFirst)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 4, 2, false));
    // Stored order is blue first, whereas the brushes below take red first: 255, 0, 0 is blue here
    // and red in LGuiSolidBrush.
    const Bytes blue = {255, 0, 0, 255};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            SetStoredPixel(buffer, x, y, blue);
    {
        LImageBufferPainterDirect painter(buffer);
        LPaintSurface::PaintData& pd = painter.GetPaintData();
        ASSERT_TRUE(pd.IsValid());
        EXPECT_EQ(pd.GetWidthPixels(), 4);
        EXPECT_EQ(pd.GetHeightPixels(), 2);
        LPaintSurface::FillRect(pd, LGuiSolidBrush(255, 0, 0), 0, 0, 1, 2);
        // The last four numbers are x, y, width and height, so this is the single pixel in column
        // 3 of row 1. An upside-down mapping would put the green in row 0, which the full-height
        // red column could not reveal.
        LPaintSurface::FillRect(pd, LGuiSolidBrush(0, 255, 0), 3, 1, 1, 1);
    }
    // Blue, green, red, alpha again, y = 0 the first stored row.
    for (int y = 0; y < 2; y++) {
        SCOPED_TRACE(y);
        EXPECT_EQ(StoredPixel(buffer, 0, y), (Bytes{0, 0, 255, 255}));
        EXPECT_EQ(StoredPixel(buffer, 1, y), blue);
        EXPECT_EQ(StoredPixel(buffer, 2, y), blue);
    }
    EXPECT_EQ(StoredPixel(buffer, 3, 0), blue);
    EXPECT_EQ(StoredPixel(buffer, 3, 1), (Bytes{0, 255, 0, 255}));
}

TEST(ImageBufferPainterDirect, TranslucentPixelsComeBackWithStraightAlpha)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 4, 1, false));
    const Bytes opaque = {10, 20, 30, 255};
    const Bytes translucent = {40, 100, 200, 128}; // left alone by the painter
    SetStoredPixel(buffer, 0, 0, Bytes{0, 0, 0, 0});
    SetStoredPixel(buffer, 1, 0, opaque);
    SetStoredPixel(buffer, 2, 0, translucent);
    SetStoredPixel(buffer, 3, 0, Bytes{0, 0, 0, 0});
    {
        LImageBufferPainterDirect painter(buffer);
        LPaintSurface::PaintData& pd = painter.GetPaintData();
        // Half-transparent red onto a transparent pixel; a quarter-transparent one onto another.
        LPaintSurface::FillRect(pd, LGuiSolidBrush(255, 0, 0, 128), 0, 0, 1, 1);
        LPaintSurface::FillRect(pd, LGuiSolidBrush(0, 0, 200, 64), 3, 0, 1, 1);
    }
    // Declared as straight alpha by the conversion, so the colour is the brush's, not darkened.
    ExpectNear(StoredPixel(buffer, 0, 0), Bytes{0, 0, 255, 128}, 1);
    // In whole bytes, 200 multiplied by alpha 64 gives 50, which divides back to 199. One step at
    // this alpha is worth about four in the straight colour, hence the wider tolerance.
    ExpectNear(StoredPixel(buffer, 3, 0), Bytes{200, 0, 0, 64}, 2);
    EXPECT_EQ(StoredPixel(buffer, 1, 0), opaque);
    ExpectNear(StoredPixel(buffer, 2, 0), translucent, 1);
}

TEST(ImageBufferPainterDirect, OtherFormatsAreLeftAlone)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8, 3, 2, false));
    std::vector<uint8_t> before(buffer.GetData(), buffer.GetData() + buffer.GetFormat().GetWidthBytes() * 2);
    // Must be made before the painter and outlive it, since messages are expected from both its
    // constructor and its destructor.
    TraceCapture trace;
    {
        LImageBufferPainterDirect painter(buffer);
        LPaintSurface::PaintData& pd = painter.GetPaintData();
        // Not an ASSERT, so the test goes on to fill through the invalid PaintData, which must
        // leave the bytes unchanged.
        EXPECT_FALSE(pd.IsValid());
        LPaintSurface::FillRect(pd, LGuiSolidBrush(255, 0, 0), 0, 0, 3, 2);
    }
    EXPECT_EQ(std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + before.size()), before);
    EXPECT_TRUE(trace.Contains("imf.pf == pfB8G8R8A8"));
    EXPECT_TRUE(trace.Contains("LImageBufferPainterDirect::LImageBufferPainterDirect This image format is not "
                               "supported, returning"));
    EXPECT_TRUE(trace.Contains("pd.IsValid()"));
    EXPECT_TRUE(trace.Contains("LImageBufferPainterDirect::~LImageBufferPainterDirect This image format is not "
                               "supported"));
}
