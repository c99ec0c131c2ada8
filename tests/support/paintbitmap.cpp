/*
 * Backs a paint context with a bitmap and finds what was painted by scanning every pixel for
 * nonzero alpha.
 */
#include "support/paintbitmap.h"

#include <algorithm>

PaintBitmap::PaintBitmap(int w, int h)
    : context(cg::Context::CreateWithImage(w, h, 1, true)), width(w), height(h)
{
    // Borrowed pointer: context keeps ownership, so pd must not be used after this object.
    pd.cgContext = context.get();
    pd.ps = cg::MakeRect(0, 0, w, h);
}

bool PaintBitmap::Untouched() const
{
    int l, t, r, b;
    return !InkBounds(l, t, r, b);
}

bool PaintBitmap::InkBounds(int& left, int& top, int& right, int& bottom) const
{
    bool any = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (Alpha(Pixel(x, y)) == 0)
                continue;
            // Edges are inclusive: a lone pixel at (3, 5) gives 3, 5, 3, 5. With none, the
            // arguments stay unwritten.
            if (!any) {
                left = right = x;
                top = bottom = y;
                any = true;
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    return any;
}
