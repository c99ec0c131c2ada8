#pragma once
// Plain geometry records.

// A point of whole pixels.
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

template <class T>
struct LBoundingBox2T {
    T left = 0;
    T top = 0;
    T right = 0;
    T bottom = 0;
};
typedef LBoundingBox2T<float> LBoundingBox2f;
