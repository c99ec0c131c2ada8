#pragma once
// Points, sizes and rectangles in Cocoa's terms: doubles in points; global rectangles have their
// origin at the bottom-left of the primary screen, y up. The one pair of conversions to the window
// system's coordinates lives beside the widgets (geometry_p.h).

namespace appkit {

struct Point {
    double x = 0;
    double y = 0;
};

struct Size {
    double width = 0;
    double height = 0;
};

struct Rect {
    Point origin;
    Size size;

    double MinX() const { return origin.x; }
    double MinY() const { return origin.y; }
    double MaxX() const { return origin.x + size.width; }
    double MaxY() const { return origin.y + size.height; }
};

inline Rect MakeRect(double x, double y, double width, double height)
{
    return Rect{Point{x, y}, Size{width, height}};
}

inline bool operator==(const Rect& a, const Rect& b)
{
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// Distances inward from a rectangle's edges, in points.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// Options of BackingAlignedRect: each edge to the nearest device pixel.
constexpr unsigned kAlignAllEdgesNearest = 0xF0000;

// The rectangle with its edges moved onto device pixels of the given scale (only the
// all-edges-nearest alignment is known; other options are taken as it).
Rect BackingAlignedRect(const Rect& rect, double scale, unsigned options);
// Points to device pixels and back, at the given scale.
Rect ConvertRectToBacking(const Rect& rect, double scale);
Rect ConvertRectFromBacking(const Rect& rect, double scale);

} // namespace appkit
