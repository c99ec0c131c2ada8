/*
 * Lets Core Graphics draw straight into the pixels of an LImageBuffer, without a copy. The
 * constructor turns the buffer in place from blue-first straight alpha into red-first
 * premultiplied alpha and lays a bitmap context over it; the destructor ends the context and turns
 * the pixels back. The buffer must therefore outlive the painter, and its pixels are not in their
 * declared format in the meantime.
 */
#include "kitbase/mac/limagebufferpainterdirect.h"

#include "kitbase/gen/ldebug.h"
#include "platform/coregraphics/vimage.h"

namespace {

// Output byte 0 from input byte 2, 1 from 1, 2 from 0, 3 from 3.
const uint8_t arrPermute[4] = {2, 1, 0, 3};

// Describes the image's own memory, so operations on the result change the image. rowBytes carries
// any padding at the end of a row.
vimage::Buffer WholeBuffer(LImageBuffer& image)
{
    const LImageFormat& imf = image.GetFormat();
    vimage::Buffer buffer;
    buffer.data = image.GetData();
    buffer.height = (size_t)imf.iHeight;
    buffer.width = (size_t)imf.iWidth;
    buffer.rowBytes = (size_t)imf.GetWidthBytes();
    return buffer;
}

} // namespace

LImageBufferPainterDirect::LImageBufferPainterDirect(LImageBuffer& buffer) : image(buffer)
{
    const LImageFormat& imf = image.GetFormat();
    if (imf.pf != pfB8G8R8A8) {
        LASSERTFUNC(imf.pf == pfB8G8R8A8);
        LDEBUGPF("This image format is not supported, returning");
        return;
    }
    const size_t width = imf.iWidth > 0 ? (size_t)imf.iWidth : 0;
    const size_t height = imf.iHeight > 0 ? (size_t)imf.iHeight : 0;
    const size_t bitsPerComponent = 8;
    const size_t bytesPerRow = (size_t)imf.GetWidthBytes();
    cg::ColorSpace* colorSpace = cg::ColorSpaceCreateDeviceRGB();
    // A row needs four bytes per pixel, rounded up to whole bytes: width 10 gives (320 + 7) / 8 =
    // 40. Longer rows are fine.
    LASSERTFUNC(bytesPerRow >= (((width * bitsPerComponent * 4) + 7) / 8));
    LASSERTFUNC(image.GetData() != nullptr);
    LASSERTFUNC(width != 0);
    LASSERTFUNC(height != 0);
    LASSERTFUNC(colorSpace != NULL);

    // The context draws premultiplied red, green, blue, alpha: the buffer is turned into that
    // for the painter's life (straight alpha is premultiplied so pixels left alone come back).
    SwapRedAndBlueChannels();
    ConvertAlpha(true);
    context = cg::BitmapContextCreate(image.GetData(), width, height, bitsPerComponent, bytesPerRow, colorSpace,
                                      cg::kImageAlphaPremultipliedLast);
    cg::ColorSpaceRelease(colorSpace);
    pd.cgContext = context.get();
    pd.ps = cg::MakeRect(0, 0, (double)width, (double)height);
    if (!context) {
        LDEBUGPF("CGBitmapContextCreate FAILED");
        return;
    }
    // Top-left origin in pixels: y = 0 is the first stored row.
    context->TranslateCTM(0, pd.GetBottom());
    // Bitmap contexts start at the bottom left. With height 200 the two steps map y to 200 - y, so
    // 0 lands on the top edge.
    context->ScaleCTM(1, -1);
    context->SetLineCap(cg::kLineCapSquare);
    // Taken after the flip, so the base transform includes it.
    pd.transformBase = context->GetCTM();
}

LImageBufferPainterDirect::~LImageBufferPainterDirect()
{
    // Ending the context finishes its drawing into the buffer.
    pd.cgContext = nullptr;
    context.reset();
    if (image.GetFormat().pf == pfB8G8R8A8) {
        // Undoes the constructor's steps in reverse order, once the context can no longer write.
        ConvertAlpha(false);
        SwapRedAndBlueChannels();
    } else {
        LASSERTTEXT(false, "imf.pf == pfB8G8R8A8");
        LDEBUGPF("This image format is not supported");
    }
}

LPaintSurface::PaintData& LImageBufferPainterDirect::GetPaintData()
{
    LASSERTFUNC(pd.IsValid());
    return pd;
}

// Exchanging bytes 0 and 2 is its own inverse, so the same call serves both ways: 10, 20, 30, 255
// becomes 30, 20, 10, 255 and back again.
void LImageBufferPainterDirect::SwapRedAndBlueChannels()
{
    LASSERTTEXT(image.GetFormat().pf == pfB8G8R8A8, "imf.pf == pfB8G8R8A8");
    vimage::Buffer buffer = WholeBuffer(image);
    vimage::PermuteChannels_ARGB8888(&buffer, &buffer, arrPermute, vimage::kNoFlags);
}

// Works in place on all rows. Premultiplying scales colour by alpha: 200 at alpha 128 becomes
// about 100.
void LImageBufferPainterDirect::ConvertAlpha(bool premultiply)
{
    vimage::Buffer buffer = WholeBuffer(image);
    if (premultiply)
        vimage::PremultiplyData_RGBA8888(&buffer, &buffer, vimage::kNoFlags);
    else
        vimage::UnpremultiplyData_RGBA8888(&buffer, &buffer, vimage::kNoFlags);
}
