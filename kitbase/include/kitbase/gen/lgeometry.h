#pragma once
// Plain geometry records.

struct LPoint {
    int x = 0;
    int y = 0;
};

struct LRectangle {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

template <class T>
struct LBoundingBox2T {
    T left = 0;
    T top = 0;
    T right = 0;
    T bottom = 0;
};
typedef LBoundingBox2T<float> LBoundingBox2f;
