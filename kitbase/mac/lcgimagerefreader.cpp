/*
 * Turns an LImageBuffer into a CoreGraphics image. Upside-down buffers are first flipped into a
 * second buffer, so the conversion proper can assume the first row is the top one. That conversion
 * tries vImage, which takes two of the pixel formats, and falls back to a hand-made copy wrapped
 * in a data provider. A null result means that no image could be made, and the image never refers
 * to the caller's pixels, so the buffer may go once the call returns.
 */
#include "kitbase/mac/lcgimagerefreader.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "kitbase/gen/ldebug.h"
#include "kitbase/graphics/limgproflip.h"
#include "platform/coregraphics/vimage.h"

cg::Image* LCGImageRefReader::CreateImageRefFromImageBuffer(const LImageBuffer& buffer, bool ignoreAlpha) const
{
    // Upright buffers go straight on without a copy; the flip costs a second buffer of the same
    // format.
    if (!buffer.GetFormat().bUpsideDown)
        return CreateImageRefFromImageBufferCorrectOrientation(buffer, ignoreAlpha);
    // A top-down copy first; the caller's buffer is not touched.
    LImageBuffer topDown(buffer.GetFormat());
    LProcessInterfaceVoid process;
    LImgProFlip(LImgProFlip::kFlipVertical).ProcessImage(process, topDown, buffer);
    return CreateImageRefFromImageBufferCorrectOrientation(topDown, ignoreAlpha);
}

cg::Image* LCGImageRefReader::CreateImageRefFromImageBufferCorrectOrientation(const LImageBuffer& buffer,
                                                                             bool ignoreAlpha) const
{
    const LImageFormat& imageFormat = buffer.GetFormat();
    const int width = imageFormat.iWidth;
    const int height = imageFormat.iHeight;
    // Zero and negative sizes stop here, before the casts to size_t below could turn -1 into a
    // huge count.
    if (width < 1 || height < 1) {
        LDEBUGPF("Invalid dimensions passed: (%i, %i)", width, height);
        return nullptr;
    }
    // A format without memory (too large to allocate) has no pixels for either path to read.
    if (!buffer.GetData()) {
        LDEBUGPF("returning NULL");
        return nullptr;
    }
    // Null here means either a format vImage is not used for or a vImage failure. The case for
    // pfB8G8R8A8 below is therefore reached just when vImage could not make the image.
    if (cg::Image* image = CreateImageRefFromImageBufferUsingvImage(buffer, ignoreAlpha))
        return image;

    LASSERTFUNC(LPixelFormatIsRGB(imageFormat.pf) && imageFormat.pf != pfB5G6R5 && imageFormat.pf != pfB5G5R5A1);
    const int bytesPerPixel = LPixelFormatGetBytesPerPixel(imageFormat.pf);
    const int bitsPerColor = LPixelFormatGetBitsPerColor(imageFormat.pf);
    // Without a channel width no image can be made; the copy would also read whole bytes per
    // pixel past the rows of a 4-bit format.
    if (bitsPerColor == 0 || bytesPerPixel == 0) {
        LDEBUGPF("returning NULL");
        return nullptr;
    }
    // Widening to size_t before multiplying keeps large images from overflowing int: 30000 by
    // 30000 pixels of 4 bytes is 3,600,000,000 bytes, beyond a 32-bit int.
    const size_t rowBytes = (size_t)width * bytesPerPixel;
    const size_t size = rowBytes * (size_t)height;
    // The nothrow form reports lack of memory as null, which ends in a null image like the other
    // failures instead of an exception.
    uint8_t* copy = new (std::nothrow) uint8_t[size];
    if (!copy) {
        LDEBUGPF("returning NULL");
        return nullptr;
    }
    uint32_t bitmapInfo = cg::kImageAlphaNone;
    switch (imageFormat.pf) {
    case pfB8G8R8A8: {
        // Rows of 4-byte pixels have no padding.
        memcpy(copy, buffer.GetData(), size);
        // Read as a little-endian 32-bit word, the stored bytes blue, green, red, alpha have alpha
        // in the top byte, hence alpha "first".
        bitmapInfo = cg::kBitmapByteOrder32Little |
                     (ignoreAlpha ? cg::kImageAlphaNoneSkipFirst : cg::kImageAlphaFirst);
        break;
    }
    case pfR8G8B8A8:
    case pfR8G8B8: {
        // Red, green, blue (and straight alpha) bytes are declared as they are stored.
        LImageScanlineConstIterator rows(buffer);
        // The iterator follows the source's own row spacing while out advances by the tight
        // rowBytes. Three pixels of 3 bytes fill 9 bytes in the copy, whatever padding the source
        // row has.
        for (uint8_t* out = copy; rows.IsOnRow(); rows.Next(), out += rowBytes)
            memcpy(out, rows.GetRow(), rowBytes);
        if (imageFormat.pf == pfR8G8B8A8)
            bitmapInfo = ignoreAlpha ? cg::kImageAlphaNoneSkipLast : cg::kImageAlphaLast;
        break;
    }
    default: {
        // Every pixel's bytes reversed: blue, green, red becomes red, green, blue, a 16-bit
        // little-endian word becomes big-endian.
        if (imageFormat.pf == pfB5G5R5X1)
            bitmapInfo = cg::kImageAlphaNoneSkipFirst;
        // Bytes 10, 20, 30 of a 3-byte pixel come out as 30, 20, 10. For pfB5G5R5X1 the unused bit
        // leads the big-endian word, so it is declared as skipped first.
        LImageScanlineConstIterator rows(buffer);
        for (uint8_t* out = copy; rows.IsOnRow(); rows.Next(), out += rowBytes) {
            const uint8_t* in = rows.GetRow();
            for (int x = 0; x < width; x++, in += bytesPerPixel)
                for (int k = 0; k < bytesPerPixel; k++)
                    out[(size_t)x * bytesPerPixel + k] = in[bytesPerPixel - 1 - k];
        }
        break;
    }
    }
    // From here the provider owns the copy.
    cg::DataProvider* provider = cg::DataProviderCreateWithData(nullptr, copy, size, _ReleaseImageRefData);
    // The image keeps its own references to the colour space and the provider, so both are
    // released here whether or not it was made. If it was not, releasing the provider also frees
    // the copy.
    cg::ColorSpace* colorSpace = cg::ColorSpaceCreateDeviceRGB();
    cg::Image* image = cg::ImageCreate((size_t)width, (size_t)height, (size_t)bitsPerColor,
                                       (size_t)bytesPerPixel * 8, rowBytes, colorSpace, bitmapInfo, provider, nullptr,
                                       false, 0);
    cg::ColorSpaceRelease(colorSpace);
    cg::DataProviderRelease(provider);
    if (!image)
        LDEBUGPF("returning NULL");
    return image;
}

// Called back when the provider is done with the pixels. It has to use delete[] because the copy
// came from new[]; the info pointer and the size are not needed.
void LCGImageRefReader::_ReleaseImageRefData(void*, const void* pUserData, size_t)
{
    LASSERTFUNC(pUserData != nullptr);
    delete[] static_cast<const uint8_t*>(pUserData);
}

// Handles 8-bit blue-green-red pixels with or without alpha; for other formats null tells the
// caller to use its own copy. A 4-byte buffer is passed on directly, a 3-byte one is widened
// first.
cg::Image* CreateImageRefFromImageBufferUsingvImage(const LImageBuffer& buffer, bool ignoreAlpha)
{
    const LImageFormat& f = buffer.GetFormat();
    if (f.pf != pfB8G8R8A8 && f.pf != pfB8G8R8)
        return nullptr;
    vimage::CGImageFormat format;
    format.bitsPerComponent = 8;
    format.bitsPerPixel = 32;
    // For pfB8G8R8 the widening puts 255 in front: 10, 20, 30 becomes 255, 10, 20, 30. As a
    // little-endian word that is red, green, blue, filler from the top, so the last component is
    // skipped.
    format.bitmapInfo = f.pf == pfB8G8R8A8
                            ? cg::kBitmapByteOrder32Little |
                                  (ignoreAlpha ? cg::kImageAlphaNoneSkipFirst : cg::kImageAlphaFirst)
                            : cg::kBitmapByteOrder32Little | cg::kImageAlphaNoneSkipLast;
    vimage::Buffer source;
    // The cast is there because vimage::Buffer holds a non-const pointer; source serves purely as
    // input below.
    source.data = const_cast<uint8_t*>(buffer.GetData());
    source.height = (size_t)f.iHeight;
    source.width = (size_t)f.iWidth;
    source.rowBytes = (size_t)f.GetWidthBytes();
    vimage::Error error = vimage::kNoError;
    cg::Image* image = nullptr;
    if (f.pf == pfB8G8R8A8) {
        // The image copies the pixels.
        image = vimage::CreateCGImageFromBuffer(&source, &format, nullptr, nullptr, vimage::kNoFlags, &error);
    } else {
        vimage::Buffer wide;
        wide.height = source.height;
        wide.width = source.width;
        wide.rowBytes = source.width * 4;
        wide.data = malloc(wide.rowBytes * wide.height);
        if (!wide.data) {
            LDEBUGPF("vImageCreateCGImageFromBuffer error [%ld]", (long)vimage::kMemoryAllocationError);
            return nullptr;
        }
        error = vimage::Convert_RGB888toARGB8888(&source, nullptr, 255, &wide, false, vimage::kNoFlags);
        // With kNoAllocate a successful image owns wide.data and later releases it with free,
        // which is why it comes from malloc. It must not be freed here in that case.
        if (error == vimage::kNoError) {
            // The image takes the widened copy over when it can.
            image = vimage::CreateCGImageFromBuffer(&wide, &format, nullptr, nullptr, vimage::kNoAllocate, &error);
            if (!image) {
                // Second attempt, this time with a copy, so the widened pixels are freed whatever
                // the outcome. The call also overwrites error, and the check at the end judges
                // this attempt rather than the first.
                image = vimage::CreateCGImageFromBuffer(&wide, &format, nullptr, nullptr, vimage::kNoFlags, &error);
                free(wide.data);
            }
        } else {
            free(wide.data);
        }
    }
    if (error != vimage::kNoError) {
        LDEBUGPF("vImageCreateCGImageFromBuffer error [%ld]", (long)error);
        return nullptr;
    }
    return image;
}
