#pragma once
// The drawing layer of everything owner-drawn. LPaintContext is the state handed to a paint
// routine (the context drawn into, the view painted, the paint rectangle in device pixels, the
// font and text colours); LPaintSurface is the base of everything that paints, with the static
// drawing operations over a context: lines, fills with solid, gradient and texture brushes,
// two-colour gradients, clearing, scaling and text. Coordinates are device pixels with the
// origin at the top left: a painter scales the context by the inverse backing scale factor
// before painting, so one unit is one physical pixel.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/lgeometry.h"
#include "kitbase/gen/llist.h"
#include "kitbase/mac/lguiobjects.h"
#include "platform/coregraphics/context.h"

typedef LPoint POINT;

// A transform matrix in a list (six values, Core Graphics' order).
template <class T>
class LListableMatrix : public LListable {
public:
    T m[6] = {1, 0, 0, 1, 0, 0};
};

class LPaintContext {
public:
    LPaintContext();
    virtual ~LPaintContext();
    LPaintContext(const LPaintContext&) = delete;
    LPaintContext& operator=(const LPaintContext&) = delete;

    // The view's bounds in device pixels; without a view the paint rectangle's size.
    virtual void GetClientAreaDimensions(int& width, int& height) const;

    // The paint rectangle's edges and size; each component must lie on a whole pixel (a value
    // off the grid is logged and truncated).
    int GetLeft() const;
    int GetTop() const;
    int GetRight() const;
    int GetBottom() const;
    int GetWidthPixels() const;
    int GetHeightPixels() const;

    // True when there is a context to draw into.
    bool IsValid() const { return cgContext != nullptr; }

    // The current font becomes the previous one.
    void SetFont(const LGuiFont& _font);

    cg::Context* cgContext = nullptr;
    appkit::View* hView = nullptr;
    cg::Rect ps;
    LGuiFont fontCurrent;
    LGuiColorAlpha colorText;
    LGuiColorAlpha colorOutline;
    LGuiColorAlpha colorReserved;
    float fOutlineWidth = 1.5f;
    float fReserved[2] = {0, 0};
    bool bOutlineText = false;
    bool bReserved[2] = {true, true};
    float fAlpha = 1.0f;
    bool bNoHalfPixelOffset = false;
    bool bIsDrawingLines = false;
    LList<LListableMatrix<float>> savedTransforms;
    uint64_t nSavedTransforms = 0;
    LGuiFont fontPrevious;
    cg::AffineTransform transformBase;
};

// Horizontal alignment: 0 left, 1 centre, 2 right, any other the text system's natural one.
typedef int LAlignmentX;
// Vertical alignment: 0 top, 1 centre, 2 bottom.
typedef int LAlignmentY;
// 1 wraps at word boundaries; any other value (0 by custom) is the no-wrap mode.
typedef int LTextWrapping;
// 0 keeps the line-break mode as it is, 1 breaks at characters, 2 at words, 3 cuts the end with
// an ellipsis.
typedef int LTextTrimming;

struct LDrawTextFormat {
    LAlignmentX alignX = 0;
    LAlignmentY alignY = 0;
    LTextWrapping wrapping = 0;
    LTextTrimming trimming = 0;
    int iReserved = 0;
    bool bReserved = false;
    float fReserved = 0;
};

class LPaintSurface {
public:
    typedef LPaintContext PaintData;

    // 0 and 2 reset the matrix first; 2 and 3 scale both axes alike; 0 and 1 each axis on its own.
    enum ScaleMode : int { kScaleResetIndependent = 0, kScaleIndependent = 1, kScaleResetUniform = 2, kScaleUniform = 3 };

    virtual ~LPaintSurface() = 0;
    virtual int GetScrollOffsetX() const { return scrollOffsetX; }
    virtual int GetScrollOffsetY() const { return scrollOffsetY; }
    // Scales the context's matrix by the inverse factors. out gets the device position of the
    // user point (1, 1) before the change (also when a factor is 0 and nothing changes).
    virtual void SetScale(PaintData& pd, float sx, float sy, float& outX, float& outY, ScaleMode mode);
    // Scales so that the logical extents fill the surface's pixels.
    virtual void SetScaleFromLogicalExtents(PaintData& pd, int lw, int lh, float& outX, float& outY, ScaleMode mode);
    virtual void GetScale(const PaintData& pd, float& x, float& y) const;

    // Lines: every coordinate moves by +0.5 to the pixel centre unless bNoHalfPixelOffset is set;
    // the stroke colour and width are the context's.
    static void DrawLine(PaintData& pd, int x1, int y1, int x2, int y2);
    static void DrawLines(PaintData& pd, const POINT* points, size_t count);

    static void FillRect(PaintData& pd, const LGuiBrush& brush);
    static void FillRect(PaintData& pd, const LGuiBrush& brush, float x, float y, float w, float h);
    static void _FillRect(PaintData& pd, const LGuiBrushGradientLinear& brush, float x, float y, float w, float h);
    static void _FillRect(PaintData& pd, const LGuiBrushGradientRadial& brush, float x, float y, float w, float h);
    static void _FillRect(PaintData& pd, const LGuiTextureBrush& brush, float x, float y, float w, float h);
    static void ApplyLinearGradient(const PaintData& pd, const LGuiBrushGradientLinear& brush);
    static void ApplyRadialGradient(const PaintData& pd, const LGuiBrushGradientRadial& brush);
    static void ApplyTexturePattern(const PaintData& pd, const LGuiTextureBrush& brush);

    static void _FillRectGradient(PaintData& pd, const LGuiColorAlpha& from, const LGuiColorAlpha& to, bool vertical,
                                  int x, int y, int w, int h);
    static void FillRectGradientVertical(PaintData& pd, LGuiColorRef top, LGuiColorRef bottom);
    static void Clear(PaintData& pd);
    static void SetFont(PaintData& pd, const LGuiFont& font);

    // Text in the rectangle (x, y, w, h) of device pixels.
    static void DrawText(PaintData& pd, const char* text, int x, int y, int w, int h, LAlignmentX alignX,
                         LAlignmentY alignY, LTextWrapping wrapping, LTextTrimming trimming);
    static void _DrawText(PaintData& pd, const char* text, int x, int y, int w, int h, LAlignmentX alignX,
                          LAlignmentY alignY, LTextWrapping wrapping, LTextTrimming trimming,
                          bool transparentBackground);
    // The size the text needs laid out in the box with the format; 0 x 0 for no text.
    static void MeasureText(const PaintData& pd, float& width, float& height, const char* text,
                            const LBoundingBox2f& box, const LDrawTextFormat& format);

    // The shading callbacks. The two-colour one reads eight floats (from, then to); the stop one
    // a stop array.
    struct GradientStops {
        unsigned count = 0;
        float* values = nullptr; // count x (red, green, blue, alpha, position)
    };
    static void _GradientCallback(void* info, const double* in, double* out);
    static void _ReleaseGradientCallback(void* info);
    static void _GradientStopCallback(void* info, const double* in, double* out);
    static void _ReleaseGradientStopCallback(void* info);
    static void _DrawTexturePattern(void* image, cg::Context* context);

    int widthPixels = 0;
    int heightPixels = 0;
    int scrollOffsetX = 0;
    int scrollOffsetY = 0;

private:
    // Reports the device position of the user point (1, 1); when the scale changes, the
    // resetting modes first make the matrix the flipped base one, then the uniform modes scale
    // both axes by uniform, the others by (fx, fy).
    static void Rescale(PaintData& pd, bool change, float uniform, float fx, float fy, float& outX, float& outY,
                        int mode);
    static void MoveToPoint(PaintData& pd, int x, int y);
    static void EndLines(PaintData& pd);
};

// Selects a font for a scope and puts the earlier one back at its end.
class LFontRestoreScope {
public:
    LFontRestoreScope(LPaintContext& pd, LGuiFont& font);
    ~LFontRestoreScope();
    LFontRestoreScope(const LFontRestoreScope&) = delete;
    LFontRestoreScope& operator=(const LFontRestoreScope&) = delete;

private:
    LPaintContext* ppd;
    LGuiFont fontSaved;
};
