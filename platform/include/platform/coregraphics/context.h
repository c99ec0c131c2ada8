#pragma once
// Drawing contexts in Core Graphics' terms. A context keeps the graphics state itself (the
// current transformation matrix, fill and stroke colours, line width, alpha, antialiasing, the
// clip) with a state stack, and paints through the window system's painter. Device space is
// device pixels, y up, origin at the bottom-left of the context's surface. The defaults are
// Core Graphics': antialiasing on, butt caps, miter joins, line width 1, opaque black fill and
// stroke. A context is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/appkit/geometry.h"
#include "platform/coregraphics/image.h"

namespace cg {

// Points, sizes and rectangles are the window layer's (the same records there and here).
using appkit::MakeRect;
using appkit::Point;
using appkit::Rect;
using appkit::Size;

// x' = a x + c y + tx, y' = b x + d y + ty (row vectors, as Core Graphics).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

inline bool operator==(const AffineTransform& l, const AffineTransform& r)
{
    return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.tx == r.tx && l.ty == r.ty;
}

AffineTransform AffineTransformMakeScale(double sx, double sy);
AffineTransform AffineTransformMakeTranslation(double tx, double ty);
// t1 then t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
// The inverse; the transform itself when it cannot be inverted.
AffineTransform AffineTransformInvert(const AffineTransform& t);
// A rotation by angle radians before t.
AffineTransform AffineTransformRotate(const AffineTransform& t, double angle);
Point PointApplyAffineTransform(const Point& p, const AffineTransform& t);

// A function of one input in [0, 1] with four outputs (red, green, blue, alpha in 0..1),
// evaluated by a callback over the caller's data; the release callback runs when the last
// shading using the function is released.
struct FunctionCallbacks {
    void (*evaluate)(void* info, const double* in, double* out) = nullptr;
    void (*releaseInfo)(void* info) = nullptr;
};
class Function;
typedef Function* FunctionRef;
FunctionRef FunctionCreate(void* info, const FunctionCallbacks& callbacks);
void FunctionRelease(FunctionRef function);

// Axial and radial shadings over a function (device RGB). Extending a shading carries its end
// colours on beyond the axis or the circles.
class Shading;
typedef Shading* ShadingRef;
ShadingRef ShadingCreateAxial(Point start, Point end, FunctionRef function, bool extendStart, bool extendEnd);
ShadingRef ShadingCreateRadial(Point start, double startRadius, Point end, double endRadius, FunctionRef function,
                               bool extendStart, bool extendEnd);
void ShadingRelease(ShadingRef shading);

// An uncoloured (stencil) pattern: the callback draws one tile of the given bounds into a
// context of its own, whose shape is painted in the fill components.
struct PatternCallbacks {
    void (*drawPattern)(void* info, class Context* context) = nullptr;
    void (*releaseInfo)(void* info) = nullptr;
};
class Pattern;
typedef Pattern* PatternRef;
PatternRef PatternCreate(void* info, Rect bounds, AffineTransform matrix, double xStep, double yStep,
                         const PatternCallbacks& callbacks);
void PatternRelease(PatternRef pattern);

class Context {
public:
    // A context over an image of its own of width x height device pixels (premultiplied ARGB,
    // cleared to transparent), at the given scale (device pixels per point). With flipped, the
    // matrix starts as a flipped view's drawing does: (scale, 0, 0, -scale, 0, height), so user
    // space is points with the origin at the top left; else it starts at the identity.
    static std::unique_ptr<Context> CreateWithImage(int width, int height, double scale, bool flipped);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The device size and scale of the surface drawn into.
    int PixelsWide() const;
    int PixelsHigh() const;
    double Scale() const;
    // A pixel of an image context as unpremultiplied 0xAARRGGBB, rows from the top of the
    // image; 0 outside it or for a context over a window.
    uint32_t PixelAt(int x, int y) const;

    void SaveGState();
    void RestoreGState();

    AffineTransform GetCTM() const;
    void ConcatCTM(const AffineTransform& transform);
    void ScaleCTM(double sx, double sy);
    void TranslateCTM(double tx, double ty);

    void SetShouldAntialias(bool antialias);
    bool ShouldAntialias() const;
    void SetAlpha(double alpha);
    double Alpha() const;
    void SetRGBFillColor(double red, double green, double blue, double alpha);
    void SetRGBStrokeColor(double red, double green, double blue, double alpha);
    // The fill colour as red, green, blue, alpha.
    void GetFillColor(double rgba[4]) const;
    void SetLineWidth(double width);
    void SetLineCap(LineCap cap);
    // A pattern fills from now on, in the components given (red, green, blue, alpha).
    void SetFillPattern(PatternRef pattern, const double components[4]);

    void BeginPath();
    void MoveToPoint(double x, double y);
    void AddLineToPoint(double x, double y);
    void AddRect(const Rect& rect);
    void ClosePath();
    bool IsPathEmpty() const;
    void StrokePath();
    void FillPath();
    // Intersects the clip with the current path; the path is consumed.
    void Clip();

    void FillRect(const Rect& rect);
    // Makes the rectangle transparent.
    void ClearRect(const Rect& rect);
    // Paints the shading over the clip.
    void DrawShading(ShadingRef shading);

    class Impl;
    Impl* impl() const { return d.get(); }
    explicit Context(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> d;
};
typedef Context* ContextRef;

// A context that draws into the caller's memory where it is (no copy), in the layouts a bitmap
// surface takes (bitmapcontext.h); null where no surface can be made. Device space is the
// memory's pixels with y up (the first row in memory is the top one); the matrix starts at the
// identity. The memory must outlive the context.
std::unique_ptr<Context> BitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                             size_t bytesPerRow, ColorSpace* space, uint32_t bitmapInfo);

} // namespace cg
