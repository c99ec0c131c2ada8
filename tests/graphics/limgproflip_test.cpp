/*
 * Checks image flips in all directions, into a second buffer and in place, along with the cases
 * the flip refuses. Buffers are filled with numbered pixels, and Labels reads the numbers back, so
 * an expected picture is written as rows of small integers. Refusals are judged by return code,
 * trace messages and, in several tests, the unchanged bytes of the buffers. Some tests call the
 * class for one direction directly, because LImgProFlip rejects certain inputs before that class
 * would see them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/graphics/limgproflip.h"
#include "support/imagepixels.h"
#include "support/tracecapture.h"

namespace {

// The stored pixels of a buffer as the numbers FillDistinct gave them (1 is the first pixel),
// row by row.
std::vector<std::vector<int>> Labels(const LImageBuffer& buffer)
{
    std::vector<std::vector<int>> rows;
    const LImageFormat& f = buffer.GetFormat();
    for (int row = 0; row < f.iHeight; row++) {
        rows.emplace_back();
        for (int x = 0; x < f.iWidth; x++) {
            // The first byte of a pixel is 16 times its number and each further byte is one
            // higher, so pixel 3 of a 4-byte format holds 48, 49, 50, 51. A flip that reverses
            // bytes instead of whole pixels breaks that run. The number has to fit in a byte, so
            // labels can be read back only for pictures of up to 15 pixels.
            std::vector<uint8_t> p = StoredPixel(buffer, x, row);
            // Every byte must still belong to the same pixel, in its place.
            for (size_t k = 1; k < p.size(); k++)
                EXPECT_EQ(p[k], (uint8_t)(p[0] + k));
            rows.back().push_back(p[0] / 16);
        }
    }
    return rows;
}

typedef std::vector<std::vector<int>> Picture;

// pfR8G8B8 is left out because the flip refuses it, as a later test checks. The list mixes 4-, 3-
// and 2-byte pixels.
const pixelformat_t kFlippableFormats[] = {pfB8G8R8A8, pfR8G8B8A8, pfB8G8R8, pfB5G6R5, pfB5G5R5A1, pfB5G5R5X1};

} // namespace

TEST(ImageFlip, ThreeDirectionsCopiedAndInPlace)
{
    // Rows (A B C) (D E F).
    struct Case {
        // 1 flips left to right, 2 flips top to bottom, 3 does both and 0 copies.
        unsigned direction;
        Picture result;
    };
    const Case cases[] = {
        {0, {{1, 2, 3}, {4, 5, 6}}},
        {1, {{3, 2, 1}, {6, 5, 4}}},
        {2, {{4, 5, 6}, {1, 2, 3}}},
        {3, {{6, 5, 4}, {3, 2, 1}}},
    };
    for (pixelformat_t pf : kFlippableFormats)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << pf << " direction " << c.direction);
            // Built anew for each case, since the in-place flip at the end of the loop body
            // changes it.
            LImageBuffer in(LImageFormat(pf, 3, 2, false));
            FillDistinct(in);
            LImageBuffer out(in.GetFormat());
            LImgProFlip flip(c.direction);
            EXPECT_EQ(flip.ProcessImage(out, in), LPROCESS_COMPLETE);
            EXPECT_EQ(Labels(out), c.result);
            EXPECT_EQ(Labels(in), (Picture{{1, 2, 3}, {4, 5, 6}}));
            // With the same buffer on both sides, pixels have to be exchanged. Plain copying would
            // overwrite what is still needed: 1 2 3 would become 3 2 3.
            EXPECT_EQ(flip.ProcessImage(in, in), LPROCESS_COMPLETE);
            EXPECT_EQ(Labels(in), c.result);
        }
}

TEST(ImageFlip, OddSizesKeepTheirMiddle)
{
    for (pixelformat_t pf : kFlippableFormats) {
        SCOPED_TRACE(pf);
        // One pixel wide: left-right changes nothing.
        LImageBuffer column(LImageFormat(pf, 1, 3, false));
        FillDistinct(column);
        EXPECT_EQ(LImgProFlip(1).ProcessImage(column, column), LPROCESS_COMPLETE);
        EXPECT_EQ(Labels(column), (Picture{{1}, {2}, {3}}));
        // One row: top-bottom changes nothing.
        LImageBuffer row(LImageFormat(pf, 3, 1, false));
        FillDistinct(row);
        EXPECT_EQ(LImgProFlip(2).ProcessImage(row, row), LPROCESS_COMPLETE);
        EXPECT_EQ(Labels(row), (Picture{{1, 2, 3}}));
        // Both ways in place with an odd height reverses the middle row too.
        LImageBuffer square(LImageFormat(pf, 3, 3, false));
        FillDistinct(square);
        // Swapping row 1 with row 3 isn't enough here: the middle row 4 5 6 has no partner and
        // must be reversed within itself to 6 5 4.
        EXPECT_EQ(LImgProFlip(3).ProcessImage(square, square), LPROCESS_COMPLETE);
        EXPECT_EQ(Labels(square), (Picture{{9, 8, 7}, {6, 5, 4}, {3, 2, 1}}));
        // Continues from the result above, so the starting picture is 9 8 7, 6 5 4, 3 2 1. The
        // middle row has to stay as it is this time.
        EXPECT_EQ(LImgProFlip(2).ProcessImage(square, square), LPROCESS_COMPLETE);
        EXPECT_EQ(Labels(square), (Picture{{3, 2, 1}, {6, 5, 4}, {9, 8, 7}}));
    }
}

TEST(ImageFlip, PlainCopyDirection)
{
    LImageBuffer in(LImageFormat(pfB8G8R8A8, 2, 2, false));
    FillDistinct(in);
    {
        TraceCapture capture;
        EXPECT_EQ(LImgProFlip(0).ProcessImage(in, in), LPROCESS_COMPLETE);
        EXPECT_EQ(Labels(in), (Picture{{1, 2}, {3, 4}}));
        EXPECT_TRUE(capture.ErrorLines().empty());
    }
    LImageBuffer other(LImageFormat(pfR8G8B8A8, 2, 2, false));
    const std::vector<uint8_t> before = BufferBytes(other);
    TraceCapture capture;
    // A copy between different formats writes nothing yet still returns LPROCESS_COMPLETE, so only
    // the trace tells the caller. Directions 1 to 3 return LPROCESS_FAILED for the same mismatch.
    EXPECT_EQ(LImgProFlip(0).ProcessImage(other, in), LPROCESS_COMPLETE);
    EXPECT_EQ(BufferBytes(other), before);
    EXPECT_EQ(capture.Count("ASSERTION FAILED ibOut.GetFormat().IsSamePixelFormat(ibIn.GetFormat())"), 2);
    EXPECT_EQ(capture.Count("Image buffer formats are not compatible"), 1);
}

TEST(ImageFlip, RefusedFormatsAndDirections)
{
    LImageBuffer rgb(LImageFormat(pfR8G8B8, 2, 2, false));
    LImageBuffer rgbOut(rgb.GetFormat());
    LImageBuffer bgr(LImageFormat(pfB8G8R8, 2, 2, false));
    LImageBuffer bgrOut(bgr.GetFormat());
    LImageBuffer empty;
    LImageBuffer emptyOut;
    TraceCapture capture;
    EXPECT_EQ(LImgProFlip(1).ProcessImage(rgbOut, rgb), LPROCESS_FAILED);
    EXPECT_EQ(LImgProFlip(1).ProcessImage(emptyOut, empty), LPROCESS_FAILED);
    // One for the unsupported format and one for the empty buffer, which has no usable format
    // either.
    EXPECT_EQ(capture.Count("Invalid pixel format"), 2);
    // The format is a supported one, so the refusal can come only from the direction. 5 is refused
    // as a whole and not read as a set of bits in which 1 is set.
    EXPECT_EQ(LImgProFlip(5).ProcessImage(bgrOut, bgr), LPROCESS_FAILED);
    EXPECT_EQ(capture.Count("Invalid flip direction:  5"), 1);
}

TEST(ImageFlip, StopRequestTouchesNothing)
{
    LImageBuffer in(LImageFormat(pfB8G8R8A8, 2, 2, false));
    FillDistinct(in);
    LImageBuffer out(in.GetFormat());
    AlwaysStop process;
    EXPECT_EQ(LImgProFlip(1).ProcessImage(process, out, in), LPROCESS_STOPPED);
    // The stop request is asked for once, before any pixel is written.
    EXPECT_EQ(process.polls, 1);
    // These are the bytes a new buffer starts with. Had the flip run, pixel 2 would stand here as
    // 32, 33, 34, 35.
    EXPECT_EQ(StoredPixel(out, 0, 0), (std::vector<uint8_t>{255, 0, 255, 255}));
}

TEST(ImageFlip, EmptyOutputFailsOnEveryPath)
{
    // One 2-byte and one 4-byte format, because the flip handles them on different paths: a loop
    // for the first, whole-pixel library calls for the second.
    for (pixelformat_t pf : {pfB5G6R5, pfB8G8R8A8})
        for (unsigned direction : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "format " << pf << " direction " << direction);
            LImageBuffer in(LImageFormat(pf, 3, 2, false));
            LImageBuffer out;
            TraceCapture capture;
            EXPECT_EQ(LImgProFlip(direction).ProcessImage(out, in), LPROCESS_FAILED);
            // An empty output has neither size nor format, so both comparisons fail. How often the
            // assertions are traced is left open, while the two messages below must appear exactly
            // once.
            EXPECT_GE(capture.Count("ASSERTION FAILED ibOut.GetFormat().IsSameSize(ibIn.GetFormat())"), 1);
            EXPECT_GE(capture.Count("ASSERTION FAILED ibOut.GetFormat().IsSamePixelFormat(ibIn.GetFormat())"), 1);
            EXPECT_EQ(capture.Count("Invalid image buffer!"), 1);
            EXPECT_EQ(capture.Count("Invalid output image buffer"), 1);
        }
}

TEST(ImageFlip, InvalidInputCompletesWithNothingWritten)
{
    // ProcessImage also has a form that takes a single buffer. Assigning to this pointer type
    // picks the form with separate output and input. The calls skip LImgProFlip, which would
    // answer an empty input with LPROCESS_FAILED.
    typedef lprresult_t (*Flip)(LImageBuffer&, const LImageBuffer&);
    struct Case {
        pixelformat_t pf;
        Flip flip;
    };
    const Case cases[] = {
        {pfB8G8R8A8, LImgProFlipHorizontal::ProcessImage<LPFB8G8R8A8>},
        {pfB8G8R8A8, LImgProFlipVertical::ProcessImage<LPFB8G8R8A8>},
        {pfB8G8R8A8, LImgProFlipHorizontalAndVertical::ProcessImage<LPFB8G8R8A8>},
        {pfB5G6R5, LImgProFlipHorizontal::ProcessImage<LPFB5G6R5>},
        {pfB5G6R5, LImgProFlipVertical::ProcessImage<LPFB5G6R5>},
        {pfB5G6R5, LImgProFlipHorizontalAndVertical::ProcessImage<LPFB5G6R5>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pf);
        LImageBuffer out(LImageFormat(c.pf, 3, 2, false));
        const std::vector<uint8_t> before = BufferBytes(out);
        // No format, and one with a format but no memory.
        LImageBuffer empty;
        // Even at 2 bytes per pixel this is 9.8 billion bytes, more than 32 bits can count. The
        // buffer keeps its format but gets no memory, and the assertion below makes sure of that
        // before the flip is tried.
        LImageBuffer unallocated(LImageFormat(c.pf, 70000, 70000, false));
        ASSERT_EQ(unallocated.GetData(), nullptr);
        for (const LImageBuffer* in : {&empty, &unallocated}) {
            TraceCapture capture;
            EXPECT_EQ(c.flip(out, *in), LPROCESS_COMPLETE);
            EXPECT_EQ(BufferBytes(out), before);
            EXPECT_EQ(capture.Count("Invalid image buffer!"), 1);
        }
    }
}

TEST(ImageFlip, BuffersOfDifferentSizeOrFormatAreRefusedOnEveryPath)
{
    // Each mismatch is tried in all three directions. The 8 x 2 and 2 x 8 pair has 16 pixels on
    // both sides, so comparing byte counts alone would let it through; width and height must be
    // compared separately.
    struct Case {
        pixelformat_t inFormat;
        int inWidth, inHeight;
        pixelformat_t outFormat;
        int outWidth, outHeight;
    };
    const Case cases[] = {
        {pfB8G8R8A8, 8, 8, pfB8G8R8A8, 2, 2}, // smaller output, whole-pixel library path
        {pfB8G8R8A8, 2, 2, pfB8G8R8A8, 8, 8}, // smaller input
        {pfB8G8R8A8, 8, 2, pfB8G8R8A8, 2, 8}, // same bytes, other shape
        {pfB5G6R5, 8, 8, pfB5G6R5, 2, 2},     // loop path
        {pfB5G6R5, 2, 2, pfB5G6R5, 8, 8},
        {pfB8G8R8, 4, 4, pfB8G8R8A8, 4, 4},   // output pixels larger than the input's
        {pfB8G8R8A8, 4, 4, pfB5G6R5, 4, 4},   // output pixels smaller
    };
    for (const Case& c : cases)
        for (unsigned direction : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.inFormat << " " << c.inWidth << "x" << c.inHeight << " into "
                                            << c.outFormat << " " << c.outWidth << "x" << c.outHeight
                                            << ", direction " << direction);
            LImageBuffer in(LImageFormat(c.inFormat, c.inWidth, c.inHeight, false));
            // Larger pictures than Labels can read back, which doesn't matter here because only
            // raw bytes are compared before and after.
            FillDistinct(in);
            const std::vector<uint8_t> inBefore = BufferBytes(in);
            LImageBuffer out(LImageFormat(c.outFormat, c.outWidth, c.outHeight, false));
            const std::vector<uint8_t> outBefore = BufferBytes(out);
            TraceCapture capture;
            EXPECT_EQ(LImgProFlip(direction).ProcessImage(out, in), LPROCESS_FAILED);
            EXPECT_EQ(BufferBytes(out), outBefore);
            EXPECT_EQ(BufferBytes(in), inBefore);
            EXPECT_GE(capture.ErrorLines().size(), 1u);
        }
}

TEST(ImageFlip, InPlaceOnAnEmptyBufferChangesNothing)
{
    LImageBuffer empty;
    TraceCapture capture;
    // The single-buffer form treats an empty buffer as nothing to do: it returns LPROCESS_COMPLETE
    // and traces one message per call, hence three at the end.
    EXPECT_EQ(LImgProFlipHorizontal::ProcessImage<LPFB8G8R8A8>(empty), LPROCESS_COMPLETE);
    EXPECT_EQ(LImgProFlipVertical::ProcessImage<LPFB5G6R5>(empty), LPROCESS_COMPLETE);
    EXPECT_EQ(LImgProFlipHorizontalAndVertical::ProcessImage<LPFB8G8R8>(empty), LPROCESS_COMPLETE);
    EXPECT_EQ(capture.Count("Invalid image buffer!"), 3);
}
