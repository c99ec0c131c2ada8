/*
 * Checks which pixels an image iterator visits and in what order, and what it does when it can't
 * serve a request. Walk turns the iterator's raw pointers into column and stored row pairs, so the
 * order tests compare positions rather than pixel values. The refusal tests open a TraceCapture
 * before building the iterator, because the reason for a refusal appears in the trace while the
 * iterator itself just reports its end or uses fallback accessors.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/graphics/limageiterator.h"
#include "support/imagepixels.h"
#include "support/tracecapture.h"

namespace {

typedef std::vector<std::pair<int, int>> Visits;

// The (column, stored row) of every pixel the iterator visits.
Visits Walk(const LImageBuffer& buffer, int left, int top, int width, int height, LImageScanOrder order)
{
    Visits visits;
    const size_t rowBytes = buffer.GetFormat().GetWidthBytes();
    const int n = LImageConstIterator::GetPixelSizeForFormat(buffer.GetFormat().pf);
    for (LImageConstIterator it(buffer, left, top, width, height, order); !it.IsAtEnd(); it.Next()) {
        // The byte distance from the buffer's start holds both coordinates. With 3-byte pixels,
        // column 3 of row 2 lies at 2 * rowBytes + 9: the division gives row 2, and the remainder
        // 9 / 3 gives column 3. Dividing by the full row size keeps any padding out of the result.
        size_t offset = (size_t)(it.GetPixelPointer() - buffer.GetData());
        visits.push_back({(int)(offset % rowBytes) / n, (int)(offset / rowBytes)});
    }
    return visits;
}

} // namespace

TEST(ImageIterator, EveryScanOrderVisitsTheRectangleInItsOrder)
{
    struct Case {
        LImageScanOrder order;
        Visits visits;
    };
    // Positions are relative to the rectangle's own top left corner; the loop below moves them to
    // where the rectangle lies in the buffer.
    const Case cases[] = {
        {isoTopLeftRowsDown, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {isoTopRightColumnsLeft, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}},
        {isoBottomRightRowsUp, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {isoBottomLeftColumnsRight, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
        {isoTopLeftColumnsRight, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
        {isoBottomLeftRowsUp, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},
        {isoBottomRightColumnsLeft, {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}},
        {isoTopRightRowsDown, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},
    };
    // A 3 x 2 rectangle at (1, 2) of a larger picture, in 3-byte pixels with padded rows.
    LImageBuffer buffer(LImageFormat(pfB8G8R8, 5, 5, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        // Position (0, 0) becomes (1, 2) and (2, 1) becomes (3, 3). The 5 x 5 buffer leaves unused
        // pixels on all four sides, so a walk that starts or turns at the buffer's edge instead of
        // the rectangle's gives different pairs.
        Visits shifted;
        for (auto [x, y] : c.visits)
            shifted.push_back({x + 1, y + 2});
        EXPECT_EQ(Walk(buffer, 1, 2, 3, 2, c.order), shifted);
    }
}

TEST(ImageIterator, VerticalMirrorsPairUp)
{
    // Every number from 0 to 7 is in exactly one pair and both directions are checked, so
    // reversing twice must give back the order one started with.
    const std::pair<int, int> pairs[] = {{0, 5}, {1, 6}, {2, 7}, {3, 4}};
    for (auto [a, b] : pairs) {
        EXPECT_EQ(LImageConstIterator::GetScanOrderReversedVertically((LImageScanOrder)a), b);
        EXPECT_EQ(LImageConstIterator::GetScanOrderReversedVertically((LImageScanOrder)b), a);
    }
}

TEST(ImageIterator, UpsideDownBufferIsWalkedInPictureTerms)
{
    TraceCapture capture;
    LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 3, 4, true));
    // The picture's top row is the last stored row.
    EXPECT_EQ(Walk(buffer, 0, 0, 3, 1, isoTopLeftRowsDown), (Visits{{0, 3}, {1, 3}, {2, 3}}));
    // Picture rows 1 and 2 bottom-up are stored rows 1 and 2 top-down.
    EXPECT_EQ(Walk(buffer, 2, 1, 1, 2, isoBottomLeftRowsUp), (Visits{{2, 1}, {2, 2}}));
}

TEST(ImageIterator, RefusedRectanglesAreAtTheirEndAtOnce)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 10, 10, false));
    struct Case {
        int left, top, width, height;
        const char* message;
    };
    // The messages give the far corner as left + width and top + height, one past the last pixel.
    // So 5,9 with size 1 x 2 ends at 6,11 and is refused because 11 exceeds 10. A zero or negative
    // size gets the other message: height -1 from row 3 ends at row 2.
    const Case cases[] = {
        {0, 0, 11, 10, "LImageConstIterator::LImageConstIterator  Bounds 0,0 to 11,10 exceed image dimensions 10 x 10"},
        {-1, 0, 2, 2, "Bounds -1,0 to 1,2 exceed image dimensions 10 x 10"},
        {5, 9, 1, 2, "Bounds 5,9 to 6,11 exceed image dimensions 10 x 10"},
        {2, 3, 0, 5, "Invalid bounds: 2,3 to 2,8"},
        {2, 3, 1, -1, "Invalid bounds: 2,3 to 3,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh capture per case makes the counts below belong to this one constructor call.
        TraceCapture capture;
        LImageConstIterator it(buffer, c.left, c.top, c.width, c.height);
        EXPECT_TRUE(it.IsAtEnd());
        EXPECT_EQ(it.GetPixelCount(), 0);
        EXPECT_EQ(capture.Count(c.message), 1);
        EXPECT_EQ(capture.ErrorLines().size(), 1u);
    }
    LImageBuffer empty;
    TraceCapture capture;
    LImageIterator none(empty, 0, 0, 1, 1);
    EXPECT_TRUE(none.IsAtEnd());
    // With no pixels behind it the iterator can still be called: the write is dropped, the read
    // gives magenta, and each leaves its own trace line.
    none.Write(LPixelColour(1, 2, 3, 4));
    EXPECT_EQ(none.Read(), kLPixelColourMagenta);
    EXPECT_EQ(capture.Count("The specified image buffer is invalid."), 1);
    EXPECT_EQ(capture.Count("LImageIterator::WriteInvalid The pixel accessor function has been set to the null"), 1);
    EXPECT_EQ(capture.Count("LImageConstIterator::ReadInvalid The pixel accessor function has been set to the null"), 1);
}

TEST(ImageIterator, InvalidScanOrderStaysOnTheFirstPixel)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 4, 4, false));
    TraceCapture capture;
    // The iterator still counts 2 x 2 = 4 steps, so the loop in Walk ends, but the pointer never
    // moves. The expected value is four copies of (1, 1), not a list of two numbers.
    EXPECT_EQ(Walk(buffer, 1, 1, 2, 2, (LImageScanOrder)9), (Visits(4, {1, 1})));
    EXPECT_EQ(capture.Count("Invalid scan order: 9"), 1);
}

TEST(ImageIterator, IndexedFormats)
{
    TraceCapture capture;
    LImageBuffer i4(LImageFormat(pfI4, 6, 2, false));
    // One byte per pixel for addressing, nothing to read.
    EXPECT_EQ(Walk(i4, 0, 1, 3, 1, isoTopLeftRowsDown), (Visits{{0, 1}, {1, 1}, {2, 1}}));
    LImageConstIterator it(i4, 0, 0, 1, 1);
    EXPECT_EQ(it.Read(), kLPixelColourMagenta);
    // At least one, because two iterators over this buffer were built under the same capture: the
    // one inside Walk and the one above.
    EXPECT_GE(capture.Count("LImageConstIterator::SetPixelAccessorFunctionsForFormat pfI4 is not supported."), 1);

    LImageBuffer i8(LImageFormat(pfI8, 2, 1, false));
    LImageIterator w(i8, 1, 0, 1, 1);
    // Only the first component is stored, as the palette index. Reading back therefore gives 77
    // with the other three components zero, not the 1, 2, 3 that were passed in.
    w.Write(LPixelColour(77, 1, 2, 3));
    EXPECT_EQ(i8.GetData()[1], 77);
    EXPECT_EQ(LImageConstIterator(i8, 1, 0, 1, 1).Read(), LPixelColour(77, 0, 0, 0));
}

TEST(ImageIterator, UnknownFormatCodesGetTheInvalidAccessors)
{
    TraceCapture capture;
    EXPECT_EQ(LImageConstIterator::GetPixelSizeForFormat(pfUnknown), 1);
    EXPECT_EQ(LImageConstIterator::GetPixelSizeForFormat((pixelformat_t)12), 1);
    EXPECT_EQ(capture.Count("LImageConstIterator::GetPixelSizeForFormat The pixel format specified is pfUnknown."), 1);
    EXPECT_EQ(capture.Count("LImageConstIterator::GetPixelSizeForFormat Unrecognized pixel format specified. 12"), 1);

    // Opened after the size checks so that it counts only what building the iterator traces.
    TraceCapture iteratorCapture;
    uint8_t pixel[4] = {9, 9, 9, 9};
    LImageIterator it(pixel, (pixelformat_t)12, 4, 1, 1);
    it.Write(LPixelColour(1, 2, 3, 4));
    EXPECT_EQ(pixel[0], 9);
    EXPECT_EQ(iteratorCapture.Count("LImageConstIterator::SetPixelAccessorFunctionsForFormat wrong pixelFormat: 12"), 1);
    // Read and write accessors are chosen separately, so one construction traces the unknown
    // format once under each class name. The write before this must have left the pixel at 9.
    EXPECT_EQ(iteratorCapture.Count("LImageIterator::SetPixelAccessorFunctionsForFormat wrong pixelFormat: 12"), 1);
}
