#pragma once
// Turns an image buffer into an image of the graphics layer: through the image library when it
// can, otherwise through a copy of the pixels handed to a data provider.

#include <cstddef>

#include "kitbase/graphics/limagebuffer.h"
#include "platform/coregraphics/image.h"

class LCGImageRefReader {
public:
    // A new image the caller releases (cg::ImageRelease), or null. ignoreAlpha false keeps a
    // pfB8G8R8A8 buffer's alpha as straight alpha; true makes every pixel opaque.
    cg::Image* CreateImageRefFromImageBuffer(const LImageBuffer& buffer, bool ignoreAlpha) const;
    // The same for a buffer whose stored rows run top-down, whatever its flag says.
    cg::Image* CreateImageRefFromImageBufferCorrectOrientation(const LImageBuffer& buffer, bool ignoreAlpha) const;
    // The data provider's release callback: frees the pixel copy.
    static void _ReleaseImageRefData(void* info, const void* data, size_t size);
};

// The image library's path: pfB8G8R8A8 and pfB8G8R8 only; null for other formats or when the
// library refuses.
cg::Image* CreateImageRefFromImageBufferUsingvImage(const LImageBuffer& buffer, bool ignoreAlpha);
