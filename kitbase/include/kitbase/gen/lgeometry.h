#pragma once
// Plain geometry records of whole pixels.

struct LPoint {
    int x = 0;
    int y = 0;
};

typedef LPoint LPointI;

// right = left + width, bottom = top + height.
struct LRectangle {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
