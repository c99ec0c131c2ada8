#pragma once
// A paint surface that draws straight into a pfB8G8R8A8 image buffer, so every drawing function
// of the painting layer can paint into a buffer. While the painter lives the buffer holds red,
// green, blue, alpha premultiplied (the context's order); before and after, blue, green, red and
// straight alpha, as the format says. The buffer must outlive the painter and keep its memory
// while the painter lives.

#include <memory>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/mac/lpaintsurface.h"

class LImageBufferPainterDirect : public LPaintSurface {
public:
    explicit LImageBufferPainterDirect(LImageBuffer& buffer);
    ~LImageBufferPainterDirect() override;
    LImageBufferPainterDirect(const LImageBufferPainterDirect&) = delete;
    LImageBufferPainterDirect& operator=(const LImageBufferPainterDirect&) = delete;

    // The paint context: device pixels, origin at the top left, y = 0 the first stored row. It
    // has no context (and drawing does nothing) over an unsupported buffer.
    PaintData& GetPaintData();
    // Bytes 0 and 2 of every pixel change places.
    void SwapRedAndBlueChannels();

private:
    // Turns the colour channels between straight and premultiplied alpha (bytes 0-2 by byte 3).
    void ConvertAlpha(bool premultiply);

    LImageBuffer& image;
    PaintData pd;
    std::unique_ptr<cg::Context> context;
};
