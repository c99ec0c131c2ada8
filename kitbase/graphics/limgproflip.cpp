/*
 * Mirrors an image left to right, top to bottom or both ways, into a second buffer or in place.
 * The pixel format chooses a template type, the direction chooses one of three classes, and each
 * class works in place if input and output are the same object. pfB8G8R8A8 goes to the platform's
 * image library, and the other formats are moved by row loops that need only the pixel size.
 * Copying flips check both buffers before a pixel is moved.
 */
#include "kitbase/graphics/limgproflip.h"

#include <cstring>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/ldebug.h"
#include "platform/coregraphics/vimage.h"

namespace {

// Moves one pixel of the tag's size.
template <class PF>
inline void MovePixel(uint8_t* dst, const uint8_t* src)
{
    // The size is a compile-time constant, and memcpy puts no alignment demand on pixels of 2 or 3
    // bytes.
    memcpy(dst, src, PF::nBytes);
}

// The two pixels must be different ones, since memcpy does not allow overlap. The loops that call
// this stop before a pixel would meet itself.
template <class PF>
inline void SwapPixels(uint8_t* a, uint8_t* b)
{
    uint8_t t[PF::nBytes];
    memcpy(t, a, PF::nBytes);
    memcpy(a, b, PF::nBytes);
    memcpy(b, t, PF::nBytes);
}

// Reads from the last pixel backwards while writing forwards. The rows must not overlap, or the
// second half would read pixels already replaced. Padding in the target row is not written.
template <class PF>
inline void ReverseRowInto(uint8_t* dst, const uint8_t* src, int width)
{
    const uint8_t* s = src + (ptrdiff_t)(width - 1) * PF::nBytes;
    for (int x = 0; x < width; x++, dst += PF::nBytes, s -= PF::nBytes)
        MovePixel<PF>(dst, s);
}

// Half the width is enough, as each swap settles two pixels. With width 5, pixels 0 and 4 and then
// 1 and 3 change places, and 2 stays.
template <class PF>
inline void ReverseRowInPlace(uint8_t* row, int width)
{
    for (int x = 0; x < width / 2; x++)
        SwapPixels<PF>(row + (ptrdiff_t)x * PF::nBytes, row + (ptrdiff_t)(width - 1 - x) * PF::nBytes);
}

void AssertSameFormat(const LImageBuffer& ibOut, const LImageBuffer& ibIn)
{
    LASSERTFUNC(ibOut.GetFormat().IsSameSize(ibIn.GetFormat()));
    LASSERTFUNC(ibOut.GetFormat().IsSamePixelFormat(ibIn.GetFormat()));
}

// The checks every copying flip makes before it touches a pixel, on every path: the output
// must be valid, an input that is not valid gives nothing to do, and the two must agree in size
// and pixel format so that neither is read or written past its end. Sets result and answers
// false when the flip must not go on.
bool CheckCopyBuffers(const char* function, LImageBuffer& out, const LImageBuffer& in, lprresult_t& result)
{
    // Used only as a validity test: an iterator on an invalid buffer stands on no row.
    LImageScanlineIterator outRows(out);
    if (!outRows.IsOnRow()) {
        LDebug::LogPrettyFunctionF(function, true, "Invalid output image buffer");
        result = LPROCESS_FAILED;
        return false;
    }
    LImageScanlineConstIterator inRows(in);
    if (!inRows.IsOnRow()) {
        result = LPROCESS_COMPLETE;
        return false;
    }
    if (!out.GetFormat().IsSameSize(in.GetFormat()) || !out.GetFormat().IsSamePixelFormat(in.GetFormat())) {
        result = LPROCESS_FAILED;
        return false;
    }
    return true;
}

// The one-buffer description the image library takes.
vimage::Buffer DescribeBuffer(const LImageBuffer& buffer, void* data)
{
    // The data pointer comes separately from the buffer that supplies the dimensions and row
    // length.
    vimage::Buffer b;
    b.data = data;
    b.height = (size_t)buffer.GetFormat().iHeight;
    b.width = (size_t)buffer.GetFormat().iWidth;
    b.rowBytes = (size_t)buffer.GetFormat().GetWidthBytes();
    return b;
}

enum class Mirror { Horizontal, Vertical, Both };

// pfB8G8R8A8 through the image library. Buffers were checked by the caller.
lprresult_t ReflectCopy(Mirror mirror, LImageBuffer& out, const LImageBuffer& in)
{
    // The description has no const pointer, so const is removed here. This buffer serves only as
    // the source of the reflections below.
    vimage::Buffer src = DescribeBuffer(in, const_cast<uint8_t*>(in.GetData()));
    vimage::Buffer dst = DescribeBuffer(in, out.GetData());
    if (mirror == Mirror::Horizontal)
        vimage::HorizontalReflect_ARGB8888(&src, &dst, vimage::kNoFlags);
    else if (mirror == Mirror::Vertical)
        vimage::VerticalReflect_ARGB8888(&src, &dst, vimage::kNoFlags);
    else {
        vimage::HorizontalReflect_ARGB8888(&src, &dst, vimage::kNoFlags);
        // The second reflection works on the output of the first, so the input is read once and
        // stays as it was.
        vimage::VerticalReflect_ARGB8888(&dst, &dst, vimage::kNoFlags);
    }
    return LPROCESS_COMPLETE;
}

lprresult_t ReflectInPlace(Mirror mirror, LImageBuffer& buffer)
{
    vimage::Buffer b = DescribeBuffer(buffer, buffer.GetData());
    // Each test excludes the one mirror that does not need its pass, so Both runs the two passes
    // in turn.
    if (mirror != Mirror::Vertical)
        vimage::HorizontalReflect_ARGB8888(&b, &b, vimage::kNoFlags);
    if (mirror != Mirror::Horizontal)
        vimage::VerticalReflect_ARGB8888(&b, &b, vimage::kNoFlags);
    return LPROCESS_COMPLETE;
}

// Row pointers of a checked pair of buffers.
struct RowWalk {
    // The pointers start at the first stored row and are moved on by the loops. Each side has its
    // own step, because equal size and pixel format do not imply equal row length.
    const uint8_t* in;
    uint8_t* out;
    size_t inStep;
    size_t outStep;
    int width;
    int height;
};

// To be called after CheckCopyBuffers: width and height come from the input alone and are used for
// the output too.
RowWalk Walk(LImageBuffer& out, const LImageBuffer& in)
{
    return RowWalk{in.GetData(), out.GetData(), (size_t)in.GetFormat().GetWidthBytes(),
                   (size_t)out.GetFormat().GetWidthBytes(), in.GetFormat().iWidth, in.GetFormat().iHeight};
}

} // namespace

// ---- Dispatch

lprresult_t LImgProFlip::ProcessImage(LProcessInterface& process, LImageBuffer& out, const LImageBuffer& in)
{
    // The stop request is asked for once, before the work begins; a flip that has started runs to
    // its end.
    if (process.IsToStop())
        return LPROCESS_STOPPED;
    return ProcessImage(out, in);
}

lprresult_t LImgProFlip::ProcessImage(LImageBuffer& ibOut, const LImageBuffer& ibIn)
{
    AssertSameFormat(ibOut, ibIn);
    // Turns the format known at run time into a template type. A format without a case is refused
    // before the output is touched.
    switch (ibIn.GetFormat().pf) {
    case pfB8G8R8A8:
        return ProcessImage<LPFB8G8R8A8>(ibOut, ibIn);
    case pfB8G8R8:
        return ProcessImage<LPFB8G8R8>(ibOut, ibIn);
    case pfB5G6R5:
        return ProcessImage<LPFB5G6R5>(ibOut, ibIn);
    case pfB5G5R5A1:
        return ProcessImage<LPFB5G5R5A1>(ibOut, ibIn);
    case pfB5G5R5X1:
        return ProcessImage<LPFB5G5R5X1>(ibOut, ibIn);
    case pfR8G8B8A8:
        return ProcessImage<LPFR8G8B8A8>(ibOut, ibIn);
    default:
        LDEBUGPF("Invalid pixel format");
        return LPROCESS_FAILED;
    }
}

template <class PF>
lprresult_t LImgProFlip::ProcessImage(LImageBuffer& ibOut, const LImageBuffer& ibIn)
{
    AssertSameFormat(ibOut, ibIn);
    switch (dwDirection) {
    case kFlipNone:
        // Without a flip, an image given as its own output is already the result; otherwise the
        // pixels are copied as they are.
        if (&ibOut != &ibIn)
            LImageBufferCopy(ibOut, ibIn);
        return LPROCESS_COMPLETE;
    case kFlipHorizontal:
        return LImgProFlipHorizontal::ProcessImage<PF>(ibOut, ibIn);
    case kFlipVertical:
        return LImgProFlipVertical::ProcessImage<PF>(ibOut, ibIn);
    case kFlipBoth:
        return LImgProFlipHorizontalAndVertical::ProcessImage<PF>(ibOut, ibIn);
    default:
        LDEBUGPF("%s %d", "Invalid flip direction: ", (int)dwDirection);
        return LPROCESS_FAILED;
    }
}

// ---- The three mirrors

namespace {

// A copying flip of checked arguments; function is the caller's name for the trace.
template <class PF>
lprresult_t FlipCopy(const char* function, Mirror mirror, LImageBuffer& ibOut, const LImageBuffer& ibIn)
{
    AssertSameFormat(ibOut, ibIn);
    lprresult_t result;
    if (!CheckCopyBuffers(function, ibOut, ibIn, result))
        return result;
    if (ibIn.GetFormat().pf == pfB8G8R8A8)
        return ReflectCopy(mirror, ibOut, ibIn);
    RowWalk w = Walk(ibOut, ibIn);
    if (mirror == Mirror::Horizontal) {
        // Only width pixels are written in each row, so the output's padding keeps its bytes.
        for (int k = 0; k < w.height; k++, w.in += w.inStep, w.out += w.outStep)
            ReverseRowInto<PF>(w.out, w.in, w.width);
        return LPROCESS_COMPLETE;
    }
    // Input row k goes to output row height - 1 - k.
    uint8_t* out = w.out + (size_t)(w.height - 1) * w.outStep;
    // With 3 rows, input rows 0, 1 and 2 go to 2, 1 and 0. When both mirrors are asked for, each
    // row is reversed on the way as well, so pixel (x, k) lands at (width - 1 - x, height - 1 -
    // k).
    for (int k = 0; k < w.height; k++, w.in += w.inStep, out -= w.outStep) {
        if (mirror == Mirror::Vertical)
            memcpy(out, w.in, w.inStep); // same format and width: the same row length, padding included
        else
            ReverseRowInto<PF>(out, w.in, w.width);
    }
    return LPROCESS_COMPLETE;
}

template <class PF>
lprresult_t FlipInPlace(Mirror mirror, LImageBuffer& buffer)
{
    LImageScanlineIterator rows(buffer);
    // An invalid buffer counts as nothing to do here, whereas a copying flip fails on an invalid
    // output.
    if (!rows.IsOnRow())
        return LPROCESS_COMPLETE;
    if (buffer.GetFormat().pf == pfB8G8R8A8)
        return ReflectInPlace(mirror, buffer);
    const size_t step = (size_t)buffer.GetFormat().GetWidthBytes();
    const int width = buffer.GetFormat().iWidth;
    const int height = buffer.GetFormat().iHeight;
    uint8_t* data = buffer.GetData();
    if (mirror == Mirror::Horizontal) {
        for (; rows.IsOnRow(); rows.Next())
            ReverseRowInPlace<PF>(rows.GetRow(), width);
    } else if (mirror == Mirror::Vertical) {
        // One spare row is enough for the swaps. It has the full row length, so the padding moves
        // along with the pixels.
        LArray<unsigned char> scratch(step);
        // With 5 rows, 0 and 4 and then 1 and 3 change places. The middle row stays where it is.
        for (int k = 0; k < height / 2; k++) {
            uint8_t* a = data + (size_t)k * step;
            uint8_t* b = data + (size_t)(height - 1 - k) * step;
            memcpy(scratch.get(), a, step);
            memcpy(a, b, step);
            memcpy(b, scratch.get(), step);
        }
    } else {
        for (int k = 0; k < height / 2; k++) {
            uint8_t* a = data + (size_t)k * step;
            // b starts at the last pixel of the opposite row and runs backwards while a runs
            // forwards. Each swap settles two pixels for both mirrors at once, without a spare
            // row.
            uint8_t* b = data + (size_t)(height - 1 - k) * step + (ptrdiff_t)(width - 1) * PF::nBytes;
            for (int x = 0; x < width; x++, a += PF::nBytes, b -= PF::nBytes)
                SwapPixels<PF>(a, b);
        }
        // The middle row of an odd height is its own opposite, so the loop leaves it out and only
        // its left and right are exchanged. For an image of a single row this is the whole job.
        if (height % 2)
            ReverseRowInPlace<PF>(data + (size_t)(height / 2) * step, width);
    }
    return LPROCESS_COMPLETE;
}

} // namespace

template <class PF>
lprresult_t LImgProFlipHorizontal::ProcessImage(LImageBuffer& ibOut, const LImageBuffer& ibIn)
{
    LTRACEPF("%s", "");
    // The copying path would read pixels it had already overwritten, so the same object goes to
    // the in-place overload.
    if (&ibOut == &ibIn)
        return ProcessImage<PF>(ibOut);
    // The name is taken here, so a logged message shows this method and not the shared helper.
    return FlipCopy<PF>(__PRETTY_FUNCTION__, Mirror::Horizontal, ibOut, ibIn);
}

template <class PF>
lprresult_t LImgProFlipHorizontal::ProcessImage(LImageBuffer& buffer)
{
    LTRACEPF("%s", "");
    return FlipInPlace<PF>(Mirror::Horizontal, buffer);
}

template <class PF>
lprresult_t LImgProFlipVertical::ProcessImage(LImageBuffer& ibOut, const LImageBuffer& ibIn)
{
    if (&ibOut == &ibIn)
        return ProcessImage<PF>(ibOut);
    return FlipCopy<PF>(__PRETTY_FUNCTION__, Mirror::Vertical, ibOut, ibIn);
}

template <class PF>
lprresult_t LImgProFlipVertical::ProcessImage(LImageBuffer& buffer)
{
    return FlipInPlace<PF>(Mirror::Vertical, buffer);
}

template <class PF>
lprresult_t LImgProFlipHorizontalAndVertical::ProcessImage(LImageBuffer& ibOut, const LImageBuffer& ibIn)
{
    LTRACEPF("%s", "");
    if (&ibOut == &ibIn)
        return ProcessImage<PF>(ibOut);
    return FlipCopy<PF>(__PRETTY_FUNCTION__, Mirror::Both, ibOut, ibIn);
}

template <class PF>
lprresult_t LImgProFlipHorizontalAndVertical::ProcessImage(LImageBuffer& buffer)
{
    LTRACEPF("%s", "");
    return FlipInPlace<PF>(Mirror::Both, buffer);
}

// The template bodies are in this source, so the types other sources can use are those
// instantiated below. A new pixel type needs a line there and a case in the format switch of
// LImgProFlip::ProcessImage.
#define LIMGPROFLIP_INSTANTIATE(PF)                                                               \
    template lprresult_t LImgProFlip::ProcessImage<PF>(LImageBuffer&, const LImageBuffer&);       \
    template lprresult_t LImgProFlipHorizontal::ProcessImage<PF>(LImageBuffer&, const LImageBuffer&); \
    template lprresult_t LImgProFlipHorizontal::ProcessImage<PF>(LImageBuffer&);                  \
    template lprresult_t LImgProFlipVertical::ProcessImage<PF>(LImageBuffer&, const LImageBuffer&); \
    template lprresult_t LImgProFlipVertical::ProcessImage<PF>(LImageBuffer&);                    \
    template lprresult_t LImgProFlipHorizontalAndVertical::ProcessImage<PF>(LImageBuffer&, const LImageBuffer&); \
    template lprresult_t LImgProFlipHorizontalAndVertical::ProcessImage<PF>(LImageBuffer&);
LIMGPROFLIP_INSTANTIATE(LPFB8G8R8A8)
LIMGPROFLIP_INSTANTIATE(LPFR8G8B8A8)
LIMGPROFLIP_INSTANTIATE(LPFB8G8R8)
LIMGPROFLIP_INSTANTIATE(LPFB5G6R5)
LIMGPROFLIP_INSTANTIATE(LPFB5G5R5A1)
LIMGPROFLIP_INSTANTIATE(LPFB5G5R5X1)
