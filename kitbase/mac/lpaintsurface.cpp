/*
 * Draws lines, fills, gradients and textures onto a Core Graphics context, and implements the
 * paint context that carries this target, its rectangle and the current font. FillRect picks a
 * path by the brush's type: solid brushes fill directly, the others work inside a saved graphics
 * state. Gradients hand heap-allocated colour data to a shading function, whose release callback
 * frees it. Polylines run from MoveToPoint to EndLines, tracked by bIsDrawingLines. Both scale
 * setters end in Rescale, which edits the context's matrix.
 */
#include "kitbase/mac/lpaintsurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace {

constexpr float kPixelEpsilon = 1.1920929e-7f;

// The whole-pixel rule: truncated toward zero; a value off the grid is logged under the
// accessor's name and the truncated value is used all the same.
int WholePixel(double value, const char* accessor)
{
    // 10.0 passes as 10, while 10.5 gives 10 and a log entry, and 9.99 gives 9 and a log entry.
    // Negative values move up, -0.5 to 0.
    int whole = (int)value;
    float difference = (float)(value - whole);
    if (difference > kPixelEpsilon || difference < -kPixelEpsilon)
        LDebug::LogAssertFunction(accessor, "whole pixel", __FILE__, __LINE__);
    return whole;
}

LGuiFont SystemLabelFont()
{
    LGuiFont font;
    // The system size is cut to a whole number of points.
    font.CocoaFontCreate(nullptr, (float)(int)appkit::SystemFontSize(), false, false, 0);
    return font;
}

// A rectangle far larger than any surface: what filling "the clip" covers.
const cg::Rect kEverywhere = cg::MakeRect(-1e6, -1e6, 2e6, 2e6);

} // namespace

// ---- The paint context

LPaintContext::LPaintContext() : fontCurrent(SystemLabelFont()), fontPrevious(SystemLabelFont()) {}

// A line run still open here trips the assertion: EndLines has to come before the context goes
// away.
LPaintContext::~LPaintContext()
{
    LASSERTFUNC(!bIsDrawingLines);
    fontPrevious.Release();
    savedTransforms.Clear();
    fontCurrent.Release();
}

// Gives the size of the whole view in pixels, not that of the rectangle in ps, which only stands
// in when there is no view. Points are cut to whole numbers before scaling, so 100.5 points at
// scale 2 give 200.
void LPaintContext::GetClientAreaDimensions(int& width, int& height) const
{
    if (!hView) {
        width = GetWidthPixels();
        height = GetHeightPixels();
        return;
    }
    appkit::Rect bounds = hView->Bounds();
    width = (int)bounds.size.width;
    height = (int)bounds.size.height;
    appkit::Window* window = hView->GetWindow();
    double scale = window ? window->BackingScaleFactor() : 1;
    if (scale > 1) {
        width = (int)(width * scale);
        height = (int)(height * scale);
    }
}

int LPaintContext::GetLeft() const
{
    return WholePixel(ps.origin.x, __PRETTY_FUNCTION__);
}

int LPaintContext::GetTop() const
{
    return WholePixel(ps.origin.y, __PRETTY_FUNCTION__);
}

int LPaintContext::GetRight() const
{
    // Origin and width are added before the cut, so 10.5 and 20.5 give 31 without a log entry.
    return WholePixel(ps.origin.x + ps.size.width, __PRETTY_FUNCTION__);
}

int LPaintContext::GetBottom() const
{
    return WholePixel(ps.origin.y + ps.size.height, __PRETTY_FUNCTION__);
}

int LPaintContext::GetWidthPixels() const
{
    return WholePixel(ps.size.width, __PRETTY_FUNCTION__);
}

int LPaintContext::GetHeightPixels() const
{
    return WholePixel(ps.size.height, __PRETTY_FUNCTION__);
}

// Keeps one step of history: the current font moves to fontPrevious before the new one replaces
// it, and what fontPrevious held until then is gone.
void LPaintContext::SetFont(const LGuiFont& _font)
{
    LASSERTFUNC(_font.IsValid());
    fontPrevious.SetFont(fontCurrent);
    fontCurrent.SetFont(_font);
}

// Swaps in a font for the life of the scope. The old one is kept in the scope's own fontSaved,
// since one more SetFont on the context would push it out of fontPrevious. The context must
// outlive the scope.
LFontRestoreScope::LFontRestoreScope(LPaintContext& pd, LGuiFont& font) : ppd(&pd)
{
    fontSaved.SetFont(pd.fontCurrent);
    pd.SetFont(font);
}

LFontRestoreScope::~LFontRestoreScope()
{
    // This goes through SetFont as well, so fontPrevious ends up with the font that was current
    // when the scope closed.
    ppd->SetFont(fontSaved);
    fontSaved.Release();
}

// ---- Lines

LPaintSurface::~LPaintSurface() = default;

// Strokes one separate segment. It must not be used between MoveToPoint and EndLines, because
// BeginPath would throw away the run collected so far.
void LPaintSurface::DrawLine(PaintData& pd, int x1, int y1, int x2, int y2)
{
    LASSERTFUNC(!pd.bIsDrawingLines);
    if (!pd.cgContext)
        return;
    // Whole coordinates lie on the borders between pixels. With 0.5 added, a line one unit wide at
    // y 10 runs along 10.5 and covers just the row from 10 to 11, instead of half of two rows.
    double offset = pd.bNoHalfPixelOffset ? 0 : 0.5;
    pd.cgContext->BeginPath();
    pd.cgContext->MoveToPoint(x1 + offset, y1 + offset);
    pd.cgContext->AddLineToPoint(x2 + offset, y2 + offset);
    pd.cgContext->StrokePath();
}

void LPaintSurface::MoveToPoint(PaintData& pd, int x, int y)
{
    LASSERTFUNC(!pd.bIsDrawingLines);
    double offset = pd.bNoHalfPixelOffset ? 0 : 0.5;
    if (pd.cgContext) {
        pd.cgContext->BeginPath();
        pd.cgContext->MoveToPoint(x + offset, y + offset);
    }
    // Set without a context too, so that EndLines finds its matching start.
    pd.bIsDrawingLines = true;
}

void LPaintSurface::EndLines(PaintData& pd)
{
    LASSERTFUNC(pd.bIsDrawingLines);
    if (pd.cgContext)
        pd.cgContext->StrokePath();
    pd.bIsDrawingLines = false;
}

void LPaintSurface::DrawLines(PaintData& pd, const POINT* points, size_t count)
{
    LASSERTFUNC(!pd.bIsDrawingLines);
    if (count == 0 || !points)
        return;
    // A single point opens and closes the run with no segment in it.
    MoveToPoint(pd, points[0].x, points[0].y);
    double offset = pd.bNoHalfPixelOffset ? 0 : 0.5;
    for (size_t i = 1; i < count; ++i)
        if (pd.cgContext)
            pd.cgContext->AddLineToPoint(points[i].x + offset, points[i].y + offset);
    EndLines(pd);
}

// ---- Brush fills

void LPaintSurface::FillRect(PaintData& pd, const LGuiBrush& brush)
{
    // The rectangle is the context's own ps, read through the whole-pixel accessors.
    FillRect(pd, brush, (float)pd.GetLeft(), (float)pd.GetTop(), (float)pd.GetWidthPixels(),
             (float)pd.GetHeightPixels());
}

void LPaintSurface::FillRect(PaintData& pd, const LGuiBrush& brush, float x, float y, float w, float h)
{
    const LGuiBrushGradientLinear* linear = nullptr;
    const LGuiBrushGradientRadial* radial = nullptr;
    const LGuiTextureBrush* texture = nullptr;
    // The type tag selects the cast. A tag that does not match the object's class leaves all three
    // pointers null and ends in the log entry below, with nothing drawn.
    switch (brush.type) {
    case kLGuiBrushSolid:
        if (!pd.cgContext)
            return;
        brush.Apply(pd.cgContext);
        pd.cgContext->FillRect(cg::MakeRect(x, y, w, h));
        return;
    case kLGuiBrushGradientLinear:
        linear = dynamic_cast<const LGuiBrushGradientLinear*>(&brush);
        break;
    case kLGuiBrushGradientRadial:
        radial = dynamic_cast<const LGuiBrushGradientRadial*>(&brush);
        break;
    case kLGuiBrushTexture:
        texture = dynamic_cast<const LGuiTextureBrush*>(&brush);
        break;
    default:
        break;
    }
    if (linear)
        _FillRect(pd, *linear, x, y, w, h);
    else if (radial)
        _FillRect(pd, *radial, x, y, w, h);
    else if (texture)
        _FillRect(pd, *texture, x, y, w, h);
    else
        LDebug::LogPrettyFunctionF("static void LPaintSurface::FillRect(LPaintSurface::PaintData &, const LGuiBrush &, "
                                   "float, float, float, float)",
                                   true, "Undefined brush type!");
}

namespace {

// A gradient fills the clip: clipped to the rectangle inside a saved state.
template <class Brush>
void FillRectClipped(LPaintContext& pd, const Brush& brush, float x, float y, float w, float h,
                     void (*apply)(const LPaintContext&, const Brush&))
{
    if (!pd.cgContext)
        return;
    // The saved state takes back not only the clip but also the matrix change that
    // ApplyRadialGradient makes.
    pd.cgContext->SaveGState();
    pd.cgContext->BeginPath();
    pd.cgContext->AddRect(cg::MakeRect(x, y, w, h));
    pd.cgContext->ClosePath();
    pd.cgContext->Clip();
    apply(pd, brush);
    pd.cgContext->RestoreGState();
}

} // namespace

void LPaintSurface::_FillRect(PaintData& pd, const LGuiBrushGradientLinear& brush, float x, float y, float w, float h)
{
    FillRectClipped(pd, brush, x, y, w, h, ApplyLinearGradient);
}

void LPaintSurface::_FillRect(PaintData& pd, const LGuiBrushGradientRadial& brush, float x, float y, float w, float h)
{
    FillRectClipped(pd, brush, x, y, w, h, ApplyRadialGradient);
}

void LPaintSurface::_FillRect(PaintData& pd, const LGuiTextureBrush& brush, float x, float y, float w, float h)
{
    if (!pd.cgContext)
        return;
    pd.cgContext->SaveGState();
    pd.cgContext->BeginPath();
    pd.cgContext->AddRect(cg::MakeRect(x, y, w, h));
    // Sets the pattern as the fill for the path already built; the restore below brings the old
    // fill back.
    ApplyTexturePattern(pd, brush);
    pd.cgContext->FillPath();
    pd.cgContext->RestoreGState();
}

namespace {

// The stops of a gradient brush as the stop callback reads them; null when the brush has none.
LPaintSurface::GradientStops* MakeStops(const LGuiBrushGradient& brush)
{
    // Stops beyond the cap are dropped, so the last ones of an overlong brush have no effect.
    unsigned count = std::min<unsigned>(brush.GetStopCount(), MAC_MAX_GRADIENT_STOPS);
    if (count == 0)
        return nullptr;
    auto* stops = new LPaintSurface::GradientStops;
    stops->count = count;
    // Five floats for each stop: red, green, blue, alpha, position. Stop 2 starts at index 10 and
    // has its position at 14.
    stops->values = new float[count * 5];
    for (unsigned i = 0; i < count; ++i) {
        const LGuiGradientStop& stop = brush.GetStop(i);
        float* value = stops->values + i * 5;
        value[0] = stop.color.RedF();
        value[1] = stop.color.GreenF();
        value[2] = stop.color.BlueF();
        value[3] = stop.color.AlphaF();
        value[4] = stop.position;
    }
    return stops;
}

// A gradient of fewer than two stops has no span to run along: none paints nothing, one paints
// its colour over the clip. True when that settled it.
bool FillFewStops(const LPaintContext& pd, const LGuiBrushGradient& brush)
{
    if (brush.GetStopCount() >= 2)
        return false;
    if (brush.GetStopCount() == 1) {
        const LGuiColorAlpha& color = brush.GetStop(0).color;
        pd.cgContext->SaveGState();
        pd.cgContext->SetRGBFillColor(color.RedF(), color.GreenF(), color.BlueF(), color.AlphaF());
        pd.cgContext->FillRect(kEverywhere);
        pd.cgContext->RestoreGState();
    }
    return true;
}

cg::FunctionRef MakeStopFunction(const LGuiBrushGradient& brush)
{
    cg::FunctionCallbacks callbacks;
    callbacks.evaluate = LPaintSurface::_GradientStopCallback;
    callbacks.releaseInfo = LPaintSurface::_ReleaseGradientStopCallback;
    // The stops now belong to the function: its release callback deletes them, so callers release
    // only the function.
    return cg::FunctionCreate(MakeStops(brush), callbacks);
}

} // namespace

void LPaintSurface::ApplyLinearGradient(const PaintData& pd, const LGuiBrushGradientLinear& brush)
{
    if (!pd.cgContext || FillFewStops(pd, brush))
        return;
    cg::FunctionRef function = MakeStopFunction(brush);
    // The two true flags carry the end colours on past the start and end points, so the gradient
    // covers the whole clip and not just the stretch between them.
    cg::ShadingRef shading = cg::ShadingCreateAxial(cg::Point{brush.startX, brush.startY},
                                                    cg::Point{brush.endX, brush.endY}, function, true, true);
    pd.cgContext->DrawShading(shading);
    cg::ShadingRelease(shading);
    cg::FunctionRelease(function);
}

void LPaintSurface::ApplyRadialGradient(const PaintData& pd, const LGuiBrushGradientRadial& brush)
{
    if (!pd.cgContext)
        return;
    float ratio = 0, centerY = 0;
    // A circle of radiusX is drawn and then squeezed or stretched vertically. With radii 40 and 20
    // and centerY 30, ratio is 0.5 and the centre is placed at 60, which the scale brings back to
    // 30. A radiusX near zero skips the division and leaves ratio 0.
    if (std::fabs(brush.radiusX) >= kPixelEpsilon) {
        ratio = brush.radiusY / brush.radiusX;
        centerY = ratio != 0 ? brush.centerY / ratio : 0;
    }
    // Without a horizontal radius the ellipse is flat: nothing shows, whatever the stops.
    if (ratio == 0 || FillFewStops(pd, brush))
        return;
    cg::FunctionRef function = MakeStopFunction(brush);
    cg::Point center{brush.centerX, centerY};
    // The start circle has the full radius and the end circle none, so position 0 lies on the rim
    // and position 1 at the centre. Outside the rim the colour of position 0 goes on.
    cg::ShadingRef shading = cg::ShadingCreateRadial(center, brush.radiusX, center, 0, function, true, true);
    // This scale is still on the context after the return, so a caller has to save and restore the
    // state around the call, as FillRectClipped does.
    pd.cgContext->ScaleCTM(1, ratio);
    pd.cgContext->DrawShading(shading);
    cg::ShadingRelease(shading);
    cg::FunctionRelease(function);
}

namespace {

// The tile of a texture brush: the image's own display size, else its natural size; 0 x 0
// without an image.
void TileSize(const LGuiImage* image, int& width, int& height)
{
    width = height = 0;
    if (!image)
        return;
    if (image->width > 0 && image->height > 0) {
        width = image->width;
        height = image->height;
    } else if (image->cocoaImage.image) {
        appkit::Size size = image->cocoaImage.image->GetSize();
        width = (int)size.width;
        height = (int)size.height;
    }
}

} // namespace

void LPaintSurface::ApplyTexturePattern(const PaintData& pd, const LGuiTextureBrush& brush)
{
    if (!pd.cgContext)
        return;
    int width = 0, height = 0;
    TileSize(brush.image, width, height);
    cg::PatternCallbacks callbacks;
    callbacks.drawPattern = _DrawTexturePattern;
    // The steps equal the size of the cell, so tiles touch without gaps. The pattern holds the
    // bare image pointer and no release callback is set, so the image must live until the fill is
    // done.
    cg::PatternRef pattern =
        cg::PatternCreate(const_cast<LGuiImage*>(brush.image), cg::MakeRect(0, 0, width, height),
                          cg::AffineTransformRotate(cg::AffineTransform{}, brush.fAngle), width, height, callbacks);
    const double components[4] = {0, 0, 0, 1};
    pd.cgContext->SetFillPattern(pattern, components);
    cg::PatternRelease(pattern);
}

void LPaintSurface::_DrawTexturePattern(void* image, cg::Context* context)
{
    const LGuiImage* pImage = static_cast<const LGuiImage*>(image);
    if (!pImage) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pImage->IsValid()", __FILE__, __LINE__);
        return;
    }
    LASSERTFUNC(pImage->IsValid());
    int width = 0, height = 0;
    // Found by the same rule as the cell in ApplyTexturePattern, so the image fills the cell.
    TileSize(pImage, width, height);
    pImage->Draw(context, 0, 0, width, height);
}

// Gives the colour at one position by blending the two stops around it. With stops at 0, 0.25 and
// 1, position 0.5 picks the last two, and t is 0.25 / 0.75, a third of the way. Stops have to be
// in ascending order and span the positions asked for, or the assertion below does not hold.
// Without stops, out is left untouched.
void LPaintSurface::_GradientStopCallback(void* info, const double* in, double* out)
{
    const GradientStops* stops = static_cast<const GradientStops*>(info);
    if (!stops || stops->count == 0)
        return;
    float pos = (float)in[0];
    const float* pStopA = stops->values;
    const float* pStopB = stops->values;
    if (stops->count > 1) {
        // The last stop is the default, taken when the position lies past every stop.
        unsigned b = stops->count - 1;
        for (unsigned i = 1; i < stops->count; ++i)
            if (stops->values[i * 5 + 4] >= pos) {
                b = i;
                break;
            }
        pStopB = stops->values + b * 5;
        pStopA = pStopB - 5;
    }
    LASSERTFUNC((pos >= pStopA[4]) && (pos <= pStopB[4]));
    float span = pStopB[4] - pStopA[4];
    // Two stops at one position have no span between them; t 0 then takes the first one's colour
    // and avoids a division by zero. A lone stop, being both A and B, ends up here too.
    float t = std::fabs(span) < kPixelEpsilon ? 0.0f : (pos - pStopA[4]) / span;
    for (int k = 0; k < 4; ++k)
        out[k] = pStopA[k] + (pStopB[k] - pStopA[k]) * t;
}

void LPaintSurface::_ReleaseGradientStopCallback(void* info)
{
    GradientStops* stops = static_cast<GradientStops*>(info);
    if (!stops)
        return;
    // The array goes first, because its address is read from the struct.
    delete[] stops->values;
    delete stops;
}

// Blends two colours stored as eight floats, the first at 0 to 3 and the second at 4 to 7. At t
// 0.25 the result is three quarters of the first and one quarter of the second.
void LPaintSurface::_GradientCallback(void* info, const double* in, double* out)
{
    const float* colors = static_cast<const float*>(info);
    float t = (float)in[0];
    for (int k = 0; k < 4; ++k)
        out[k] = colors[k] * (1 - t) + colors[4 + k] * t;
}

void LPaintSurface::_ReleaseGradientCallback(void* info)
{
    delete[] static_cast<float*>(info);
}

// ---- Two-colour gradients, clearing, fonts

void LPaintSurface::_FillRectGradient(PaintData& pd, const LGuiColorAlpha& from, const LGuiColorAlpha& to,
                                      bool vertical, int x, int y, int w, int h)
{
    if (!pd.cgContext)
        return;
    // Owned by the function from its creation on and freed through _ReleaseGradientCallback, so it
    // must not be deleted here.
    float* colors = new float[8]{from.RedF(), from.GreenF(), from.BlueF(), from.AlphaF(),
                                 to.RedF(),   to.GreenF(),   to.BlueF(),   to.AlphaF()};
    cg::FunctionCallbacks callbacks;
    callbacks.evaluate = _GradientCallback;
    callbacks.releaseInfo = _ReleaseGradientCallback;
    cg::FunctionRef function = cg::FunctionCreate(colors, callbacks);
    cg::Point end = vertical ? cg::Point{(double)x, (double)(y + h)} : cg::Point{(double)(x + w), (double)y};
    // The axis spans the rectangle from edge to edge, so no colour is needed past its ends and
    // both extend flags are false.
    cg::ShadingRef shading = cg::ShadingCreateAxial(cg::Point{(double)x, (double)y}, end, function, false, false);
    pd.cgContext->SaveGState();
    // Without smoothing the edges of the clip stay hard and do not blend with what lies next to
    // them.
    pd.cgContext->SetShouldAntialias(false);
    pd.cgContext->BeginPath();
    pd.cgContext->AddRect(cg::MakeRect(x, y, w, h));
    pd.cgContext->ClosePath();
    pd.cgContext->Clip();
    pd.cgContext->DrawShading(shading);
    pd.cgContext->RestoreGState();
    cg::ShadingRelease(shading);
    cg::FunctionRelease(function);
}

void LPaintSurface::FillRectGradientVertical(PaintData& pd, LGuiColorRef top, LGuiColorRef bottom)
{
    _FillRectGradient(pd, LGuiColorAlpha(top), LGuiColorAlpha(bottom), true, pd.GetLeft(), pd.GetTop(),
                      pd.GetWidthPixels(), pd.GetHeightPixels());
}

void LPaintSurface::Clear(PaintData& pd)
{
    if (pd.hView) {
        pd.hView->SetNeedsDisplay();
        FillRect(pd, LGuiSolidBrush(0, 0, 0, 0));
        return;
    }
    if (pd.cgContext)
        pd.cgContext->ClearRect(
            cg::MakeRect(pd.GetLeft(), pd.GetTop(), pd.GetWidthPixels(), pd.GetHeightPixels()));
}

void LPaintSurface::SetFont(PaintData& pd, const LGuiFont& font)
{
    LASSERTFUNC(font.IsValid());
    pd.SetFont(font);
}

// ---- Scaling

void LPaintSurface::Rescale(PaintData& pd, bool change, float uniform, float fx, float fy, float& outX, float& outY,
                            int mode)
{
    outX = outY = 0;
    if (!pd.cgContext)
        return;
    // Where the user point (1, 1) lies now; reported also when nothing is to change.
    cg::AffineTransform ctm = pd.cgContext->GetCTM();
    // The matrix applied to (1, 1): x is a + c + tx and y is b + d + ty. The caller gets the
    // values from before the change made below.
    outX = (float)(ctm.a + ctm.c + ctm.tx);
    outY = (float)(ctm.b + ctm.d + ctm.ty);
    if (!change)
        return;
    if (mode == kScaleResetIndependent || mode == kScaleResetUniform) {
        // The inverse takes the matrix back to the identity. Then only the old translation, one
        // less in y, and a flip are put in: with tx 0 and ty 600, user y lands at 599 - y before
        // the new factors apply, whatever scale was there.
        pd.cgContext->ConcatCTM(cg::AffineTransformInvert(ctm));
        pd.cgContext->ConcatCTM(cg::AffineTransformMakeTranslation(ctm.tx, ctm.ty - 1));
        pd.cgContext->ScaleCTM(1, -1);
    }
    if (mode == kScaleResetUniform || mode == kScaleUniform)
        pd.cgContext->ScaleCTM(uniform, uniform);
    else
        pd.cgContext->ScaleCTM(fx, fy);
}

// sx and sy are divisors: 2 and 4 give the factors 0.5 and 0.25, and the uniform modes use 1 over
// the smaller, 0.5. A zero in either one leaves the matrix alone, and only outX and outY are
// filled in.
void LPaintSurface::SetScale(PaintData& pd, float sx, float sy, float& outX, float& outY, ScaleMode mode)
{
    bool change = sx != 0 && sy != 0;
    Rescale(pd, change, change ? 1 / std::min(sx, sy) : 0, change ? 1 / sx : 0, change ? 1 / sy : 0, outX, outY,
            mode);
}

void LPaintSurface::SetScaleFromLogicalExtents(PaintData& pd, int lw, int lh, float& outX, float& outY,
                                               ScaleMode mode)
{
    bool change = lw != 0 && lh != 0;
    // The shorter side of the surface over the longer logical side, so the whole extent fits both
    // ways. A surface of 800 x 600 with extents of 400 x 300 gives 1.5, where the independent
    // factors are 2 and 2.
    float uniform = change ? (float)std::min(widthPixels, heightPixels) / (float)std::max(lw, lh) : 0;
    Rescale(pd, change, uniform, change ? (float)widthPixels / (float)lw : 0,
            change ? (float)heightPixels / (float)lh : 0, outX, outY, mode);
}

// Reads the scale back as a divisor, the way SetScale takes it: a matrix factor of 0.5 gives 2.
// Translation plays no part. A matrix flipped in y gives a negative y, and without a context both
// results are 0.
void LPaintSurface::GetScale(const PaintData& pd, float& x, float& y) const
{
    x = y = 0;
    if (!pd.cgContext)
        return;
    cg::AffineTransform ctm = pd.cgContext->GetCTM();
    x = (float)(1 / (ctm.a + ctm.c));
    y = (float)(1 / (ctm.b + ctm.d));
}
