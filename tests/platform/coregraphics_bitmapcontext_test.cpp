/*
 * Checks that a bitmap surface draws straight into memory the caller owns, in the byte layout the
 * caller named, and that creation gives null for layouts it cannot draw. The drawing test paints
 * through the surface's QImage with a QPainter, ends the painter, and then reads the bytes from
 * its own vector without asking the surface. The second test changes one thing or another about a
 * small layout and expects no surface each time.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <vector>

#include "coregraphics/bitmapcontext_p.h"
#include "platform/coregraphics/bitmapcontext.h"

namespace {

std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& memory, size_t rowBytes, int x, int y)
{
    // Rows are rowBytes apart, not width times 4. With rows of 20 bytes, pixel (3, 1) starts at 20
    // + 12 = 32.
    auto p = memory.begin() + y * rowBytes + x * 4;
    return std::vector<uint8_t>(p, p + 4);
}

} // namespace

TEST(CoreGraphicsBitmapSurface, DrawsIntoTheCallersMemoryInItsByteOrder)
{
    struct Case {
        uint32_t info;
        std::vector<uint8_t> opaqueRed;
        // Red at alpha 128 comes to 255 * 128 / 255 = 128 over zeroed memory. Where alpha is not
        // kept, its byte is 255 instead.
        std::vector<uint8_t> halfRed; // premultiplied where the layout keeps alpha
        std::vector<uint8_t> untouched; // an unused byte is made 255
    };
    const Case cases[] = {
        {cg::kImageAlphaPremultipliedLast, {255, 0, 0, 255}, {128, 0, 0, 128}, {0, 0, 0, 0}},
        {cg::kBitmapByteOrder32Little | cg::kImageAlphaPremultipliedFirst, {0, 0, 255, 255}, {0, 0, 128, 128}, {0, 0, 0, 0}},
        {cg::kBitmapByteOrder32Little | cg::kImageAlphaNoneSkipFirst, {0, 0, 255, 255}, {0, 0, 128, 255}, {0, 0, 0, 255}},
        {cg::kImageAlphaNoneSkipLast, {255, 0, 0, 255}, {128, 0, 0, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        // 4 x 2 pixels in rows of 20 bytes, all zero.
        std::vector<uint8_t> memory(40, 0);
        // Four pixels take 16 bytes, so each row of 20 ends in 4 bytes of padding.
        cg::BitmapSurface* surface = cg::BitmapSurfaceCreate(memory.data(), 4, 2, 8, 20, nullptr, c.info);
        ASSERT_NE(surface, nullptr);
        {
            // The inner scope ends the painter before the bytes are read and before the surface is
            // released.
            QImage& image = cg::BitmapSurfaceImage(surface);
            QPainter painter(&image);
            painter.fillRect(QRect(0, 0, 1, 2), QColor(255, 0, 0, 255));
            painter.fillRect(QRect(3, 1, 1, 1), QColor(255, 0, 0, 128));
            // constBits does not detach the image, so equal pointers show that the painter drew
            // into the caller's memory and not into a copy.
            EXPECT_EQ(image.constBits(), memory.data());
        }
        EXPECT_EQ(PixelAt(memory, 20, 0, 0), c.opaqueRed);
        EXPECT_EQ(PixelAt(memory, 20, 0, 1), c.opaqueRed);
        EXPECT_EQ(PixelAt(memory, 20, 1, 0), c.untouched);
        std::vector<uint8_t> half = PixelAt(memory, 20, 3, 1);
        // Blending may round either way, hence the tolerance of one.
        for (size_t k = 0; k < 4; k++)
            EXPECT_NEAR(half[k], c.halfRed[k], 1) << k;
        cg::BitmapSurfaceRelease(surface);
    }
}

TEST(CoreGraphicsBitmapSurface, LayoutsNoContextDrawsIntoAreRefused)
{
    // More bytes than any layout below spans, so the refusals come from the layout itself. Three
    // pixels need 12 bytes, for instance, and do not fit a row of 8.
    std::vector<uint8_t> memory(64, 0);
    struct Case {
        void* data;
        size_t width, height, bpc, rowBytes;
        uint32_t info;
    };
    const Case cases[] = {
        {nullptr, 2, 2, 8, 8, cg::kImageAlphaPremultipliedLast},
        {memory.data(), 0, 2, 8, 8, cg::kImageAlphaPremultipliedLast},
        {memory.data(), 3, 2, 8, 8, cg::kImageAlphaPremultipliedLast}, // rows too short
        {memory.data(), 2, 2, 8, 8, cg::kImageAlphaLast},              // straight alpha
        {memory.data(), 2, 2, 8, 8, cg::kBitmapByteOrder32Little | cg::kImageAlphaFirst},
        {memory.data(), 2, 2, 8, 8, cg::kImageAlphaNone},
        {memory.data(), 2, 2, 5, 8, cg::kImageAlphaNoneSkipFirst},
        {memory.data(), 2, 2, 8, 8, cg::kImageAlphaNoneSkipFirst}, // x R G B: no such drawing format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, info " << c.info);
        EXPECT_EQ(cg::BitmapSurfaceCreate(c.data, c.width, c.height, c.bpc, c.rowBytes, nullptr, c.info), nullptr);
    }
}
