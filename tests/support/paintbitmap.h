#pragma once
// A paint context over a bitmap, as a painter hands one to a paint routine: device pixels with
// the origin at the top left. Pixels are read back as unpremultiplied 0xAARRGGBB.

#include <cstdint>
#include <memory>

#include "kitbase/mac/lpaintsurface.h"
#include "platform/coregraphics/context.h"

class PaintBitmap {
public:
    PaintBitmap(int width, int height);

    LPaintContext pd;
    std::unique_ptr<cg::Context> context;

    uint32_t Pixel(int x, int y) const { return context->PixelAt(x, y); }
    static int Alpha(uint32_t pixel) { return (int)(pixel >> 24); }
    static int Red(uint32_t pixel) { return (int)((pixel >> 16) & 0xFF); }
    static int Green(uint32_t pixel) { return (int)((pixel >> 8) & 0xFF); }
    static int Blue(uint32_t pixel) { return (int)(pixel & 0xFF); }
    // True when no pixel has been painted.
    bool Untouched() const;
    // The smallest rectangle holding every painted pixel; false when none is.
    bool InkBounds(int& left, int& top, int& right, int& bottom) const;

private:
    int width;
    int height;
};
