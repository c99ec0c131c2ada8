/*
 * Draws paths, patterns and colour shadings through QPainter for callers who think in a y-up space
 * with a transform and a stack of graphics states. Setters only change the current state; a
 * drawing call gets its painter from Prepare, which loads that state afresh. Path points are
 * turned into painter coordinates as they are added and back into user space when drawn, and
 * stroking, filling or clipping uses the path up. A bitmap context paints straight into the
 * caller's memory and holds a count on its surface.
 */
#include "context_p.h"

#include "bitmapcontext_p.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace cg {

namespace {

QTransform ToQ(const AffineTransform& t)
{
    return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

AffineTransform FromQ(const QTransform& q)
{
    return AffineTransform{q.m11(), q.m12(), q.m21(), q.m22(), q.dx(), q.dy()};
}

QColor ColorFromComponents(double r, double g, double b, double a)
{
    QColor color;
    color.setRgbF(std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0), std::clamp(a, 0.0, 1.0));
    return color;
}

// Samples of a shading's function: enough that a piecewise-linear function comes out exactly
// at every 1/256 step.
constexpr int kShadingSamples = 256;

} // namespace

AffineTransform AffineTransformMakeScale(double sx, double sy)
{
    return AffineTransform{sx, 0, 0, sy, 0, 0};
}

AffineTransform AffineTransformMakeTranslation(double tx, double ty)
{
    return AffineTransform{1, 0, 0, 1, tx, ty};
}

// Applies t1 first and t2 second, the order in which Qt multiplies its row-vector matrices.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    return FromQ(ToQ(t1) * ToQ(t2));
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    bool invertible = false;
    QTransform inverse = ToQ(t).inverted(&invertible);
    // A singular matrix comes back unchanged, so the caller cannot tell from the result that there
    // was no inverse.
    return invertible ? FromQ(inverse) : t;
}

// The rotation acts on a point before t does, so it turns about the origin of t's input space.
AffineTransform AffineTransformRotate(const AffineTransform& t, double angle)
{
    AffineTransform rotation{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
    return AffineTransformConcat(rotation, t);
}

Point PointApplyAffineTransform(const Point& p, const AffineTransform& t)
{
    return Point{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// ---- Functions, shadings, patterns: counted, released by their owners.

class Function {
public:
    void* info = nullptr;
    FunctionCallbacks callbacks;
    // Starts at 1 for the creator. Each shading adds its own count, so the creator may release the
    // function while shadings still use it; releaseInfo runs when the last count goes.
    std::atomic<int> count{1};
    ~Function()
    {
        if (callbacks.releaseInfo)
            callbacks.releaseInfo(info);
    }
};

FunctionRef FunctionCreate(void* info, const FunctionCallbacks& callbacks)
{
    Function* function = new Function;
    function->info = info;
    function->callbacks = callbacks;
    return function;
}

void FunctionRelease(FunctionRef function)
{
    if (function && --function->count == 0)
        delete function;
}

class Shading {
public:
    bool radial = false;
    Point start, end;
    double startRadius = 0, endRadius = 0;
    FunctionRef function = nullptr;
    bool extendStart = false, extendEnd = false;
    ~Shading() { FunctionRelease(function); }

    // Samples the function into gradient stops. An empty list means there is nothing to evaluate,
    // and DrawShading then paints nothing.
    QGradientStops Stops() const
    {
        QGradientStops stops;
        if (!function || !function->callbacks.evaluate)
            return stops;
        // The bound is inclusive, giving 257 stops, so that both 0 and 1 are sampled exactly.
        for (int i = 0; i <= kShadingSamples; ++i) {
            double in = (double)i / kShadingSamples;
            // Preset to transparent black for a callback that leaves some component unwritten.
            double out[4] = {0, 0, 0, 0};
            function->callbacks.evaluate(function->info, &in, out);
            stops.append(QGradientStop(in, ColorFromComponents(out[0], out[1], out[2], out[3])));
        }
        return stops;
    }
};

static ShadingRef NewShading(FunctionRef function, bool extendStart, bool extendEnd)
{
    Shading* shading = new Shading;
    if (function)
        ++function->count;
    shading->function = function;
    shading->extendStart = extendStart;
    shading->extendEnd = extendEnd;
    return shading;
}

ShadingRef ShadingCreateAxial(Point start, Point end, FunctionRef function, bool extendStart, bool extendEnd)
{
    Shading* shading = NewShading(function, extendStart, extendEnd);
    shading->start = start;
    shading->end = end;
    return shading;
}

ShadingRef ShadingCreateRadial(Point start, double startRadius, Point end, double endRadius, FunctionRef function,
                               bool extendStart, bool extendEnd)
{
    Shading* shading = NewShading(function, extendStart, extendEnd);
    shading->radial = true;
    shading->start = start;
    shading->end = end;
    shading->startRadius = startRadius;
    shading->endRadius = endRadius;
    return shading;
}

void ShadingRelease(ShadingRef shading)
{
    delete shading;
}

// Not counted, unlike Function: PatternRelease destroys it at once. That is possible because
// SetFillPattern renders the tile immediately and the graphics state keeps no pointer to the
// pattern.
class Pattern {
public:
    void* info = nullptr;
    Rect bounds;
    AffineTransform matrix;
    double xStep = 0, yStep = 0;
    PatternCallbacks callbacks;
    ~Pattern()
    {
        if (callbacks.releaseInfo)
            callbacks.releaseInfo(info);
    }
};

PatternRef PatternCreate(void* info, Rect bounds, AffineTransform matrix, double xStep, double yStep,
                         const PatternCallbacks& callbacks)
{
    Pattern* pattern = new Pattern;
    pattern->info = info;
    pattern->bounds = bounds;
    pattern->matrix = matrix;
    pattern->xStep = xStep;
    pattern->yStep = yStep;
    pattern->callbacks = callbacks;
    return pattern;
}

void PatternRelease(PatternRef pattern)
{
    delete pattern;
}

// ---- The context

Context::Impl::Impl(std::unique_ptr<QImage> own, BitmapSurface* bitmap, double surfaceScale)
    : ownImage(std::move(own)), surface(bitmap), scale(surfaceScale)
{
    // With a surface, the image belongs to it, so the count taken here keeps the image pointer
    // valid until the destructor gives it back.
    if (surface) {
        cf::Retain(surface);
        image = &BitmapSurfaceImage(surface);
    } else {
        image = ownImage.get();
    }
    widthPixels = image ? image->width() : 0;
    heightPixels = image ? image->height() : 0;
    // An empty image gets no painter; Prepare then returns null and drawing calls paint nothing.
    if (image && !image->isNull()) {
        // 96 dots per inch, as the window system's logical resolution: a font's point size then
        // comes out at the same pixel size as on a window.
        image->setDotsPerMeterX(3780);
        image->setDotsPerMeterY(3780);
        ownPainter = std::make_unique<QPainter>(image);
        painter = ownPainter.get();
    }
    // Turns y-up device space into Qt's y-down: with a height of 100, y 10 becomes 90.
    deviceToPainter = QTransform(1, 0, 0, -1, 0, heightPixels);
}

Context::Impl::Impl(QPainter* widgetPainter, int width, int height, double surfaceScale)
    : painter(widgetPainter), widthPixels(width), heightPixels(height), scale(surfaceScale)
{
    // Flips in pixels first, then divides by the scale, as the widget's painter works in logical
    // units. With 200 pixels at scale 2, device y 20 becomes 180 and then 90.
    deviceToPainter = QTransform(1, 0, 0, -1, 0, heightPixels) * QTransform::fromScale(1 / scale, 1 / scale);
}

Context::Impl::~Impl()
{
    // The painter has to be finished and gone before the surface is released, because the image it
    // paints on may go with it.
    if (ownPainter && ownPainter->isActive())
        ownPainter->end();
    ownPainter.reset();
    if (surface)
        BitmapSurfaceRelease(surface);
}

// Every setting is written on every call, since a painter begun again starts from defaults and a
// widget's painter may carry settings from elsewhere. Callers set only pen, brush and what they
// want different.
QPainter* Context::Impl::Prepare()
{
    if (!painter)
        return nullptr;
    // PixelAt ends the painter to read pixels; this starts it again.
    if (ownPainter && !ownPainter->isActive())
        ownPainter->begin(image);
    // The clip is kept in painter coordinates, so it must be set under the identity transform.
    // Setting it after the user transform would transform it twice.
    painter->setWorldTransform(QTransform());
    if (state.hasClip)
        painter->setClipPath(state.clip);
    else
        painter->setClipping(false);
    painter->setWorldTransform(UserToPainter());
    painter->setOpacity(state.alpha);
    painter->setRenderHint(QPainter::Antialiasing, state.antialias);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return painter;
}

Context::Context(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

Context::~Context() = default;

// The pixels stay the caller's: the memory must outlive the context, which paints into it without
// a copy. Returns nullptr when the surface refuses the size or pixel layout.
std::unique_ptr<Context> BitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                             size_t bytesPerRow, ColorSpace* space, uint32_t bitmapInfo)
{
    BitmapSurface* surface = BitmapSurfaceCreate(data, width, height, bitsPerComponent, bytesPerRow, space, bitmapInfo);
    if (!surface)
        return nullptr;
    auto context = std::make_unique<Context>(std::make_unique<Context::Impl>(nullptr, surface, 1));
    BitmapSurfaceRelease(surface); // the context holds its own count
    return context;
}

std::unique_ptr<Context> Context::CreateWithImage(int width, int height, double scale, bool flipped)
{
    // Written this way round so that NaN is replaced too, along with zero and negatives.
    if (!(scale > 0))
        scale = 1;
    auto own = std::make_unique<QImage>(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
    own->fill(Qt::transparent);
    auto context = std::make_unique<Context>(std::make_unique<Impl>(std::move(own), nullptr, scale));
    if (flipped)
        context->d->state.ctm = QTransform(scale, 0, 0, -scale, 0, height);
    return context;
}

int Context::PixelsWide() const
{
    return d->widthPixels;
}

int Context::PixelsHigh() const
{
    return d->heightPixels;
}

double Context::Scale() const
{
    return d->scale;
}

// Rows count from the top, as in QImage, whatever the transform. The result is ARGB with the
// colour not premultiplied; outside the image, or on a widget context, it is 0.
uint32_t Context::PixelAt(int x, int y) const
{
    if (!d->image || x < 0 || y < 0 || x >= d->image->width() || y >= d->image->height())
        return 0;
    // The painter is ended so the pixels are all there; the next drawing begins it again.
    if (d->ownPainter && d->ownPainter->isActive())
        d->ownPainter->end();
    return d->image->pixelColor(x, y).rgba();
}

// The current path is kept outside the state, so saving and restoring leave it alone.
void Context::SaveGState()
{
    d->stack.push_back(d->state);
}

void Context::RestoreGState()
{
    // A restore without a matching save is ignored.
    if (d->stack.empty())
        return;
    d->state = d->stack.back();
    d->stack.pop_back();
}

AffineTransform Context::GetCTM() const
{
    return FromQ(d->state.ctm);
}

void Context::ConcatCTM(const AffineTransform& transform)
{
    // The new transform goes in front, acting on user points before the old one: after a scale by
    // 2, a translation by 10 moves the origin by 20 device units.
    d->state.ctm = ToQ(transform) * d->state.ctm;
}

void Context::ScaleCTM(double sx, double sy)
{
    ConcatCTM(AffineTransformMakeScale(sx, sy));
}

void Context::TranslateCTM(double tx, double ty)
{
    ConcatCTM(AffineTransformMakeTranslation(tx, ty));
}

void Context::SetShouldAntialias(bool antialias)
{
    d->state.antialias = antialias;
}

bool Context::ShouldAntialias() const
{
    return d->state.antialias;
}

void Context::SetAlpha(double alpha)
{
    d->state.alpha = std::clamp(alpha, 0.0, 1.0);
}

double Context::Alpha() const
{
    return d->state.alpha;
}

void Context::SetRGBFillColor(double red, double green, double blue, double alpha)
{
    d->state.fill = ColorFromComponents(red, green, blue, alpha);
    // A plain colour replaces a pattern; otherwise FillPath would go on preferring the tile.
    d->state.patternTile.reset();
}

void Context::SetRGBStrokeColor(double red, double green, double blue, double alpha)
{
    d->state.stroke = ColorFromComponents(red, green, blue, alpha);
}

void Context::GetFillColor(double rgba[4]) const
{
    rgba[0] = d->state.fill.redF();
    rgba[1] = d->state.fill.greenF();
    rgba[2] = d->state.fill.blueF();
    rgba[3] = d->state.fill.alphaF();
}

void Context::SetLineWidth(double width)
{
    d->state.lineWidth = width;
}

void Context::SetLineCap(LineCap cap)
{
    d->state.cap = cap == kLineCapRound ? Qt::RoundCap : cap == kLineCapSquare ? Qt::SquareCap : Qt::FlatCap;
}

void Context::SetFillPattern(PatternRef pattern, const double components[4])
{
    // Dropped first, so a null pattern goes back to the plain fill colour, which this method never
    // changes. components must hold four values whenever the pattern has a draw callback.
    d->state.patternTile.reset();
    if (!pattern)
        return;
    int w = (int)std::ceil(pattern->xStep);
    int h = (int)std::ceil(pattern->yStep);
    auto tile = std::make_shared<QImage>(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    tile->fill(Qt::transparent);
    if (pattern->callbacks.drawPattern) {
        // The tile is drawn once, upright, and then coloured by the components through its
        // coverage. An empty tile is still asked for (and paints nothing).
        w = std::max(w, 0);
        h = std::max(h, 0);
        // At least one pixel each way, so that the tile context has an image and a painter even
        // for a zero step.
        auto tileContext = CreateWithImage(std::max(w, 1), std::max(h, 1), 1, true);
        pattern->callbacks.drawPattern(pattern->info, tileContext.get());
        if (tileContext->d->ownPainter->isActive())
            tileContext->d->ownPainter->end();
        QImage drawn = tileContext->d->image->copy(0, 0, w, h);
        QColor color = ColorFromComponents(components[0], components[1], components[2], components[3]);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Only the alpha of what the callback drew counts, not its colour: alpha 128 with
                // a component alpha of 0.5 gives about 0.25.
                double coverage = qAlpha(drawn.pixel(x, y)) / 255.0;
                QColor c = color;
                c.setAlphaF(color.alphaF() * coverage);
                tile->setPixelColor(x, y, c);
            }
    }
    d->state.patternTile = tile;
    d->state.patternMatrix = ToQ(pattern->matrix);
}

void Context::BeginPath()
{
    d->path = QPainterPath();
}

void Context::MoveToPoint(double x, double y)
{
    // Mapped now, with the transform of this moment, so later changes to the transform do not move
    // points already added.
    d->path.moveTo(d->UserToPainter().map(QPointF(x, y)));
}

void Context::AddLineToPoint(double x, double y)
{
    d->path.lineTo(d->UserToPainter().map(QPointF(x, y)));
}

void Context::AddRect(const Rect& rect)
{
    // Mapped as a polygon rather than a rectangle, so that a rotated or skewed transform keeps its
    // true corners.
    QPolygonF polygon = d->UserToPainter().map(
        QPolygonF(QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height)));
    d->path.addPolygon(polygon);
    d->path.closeSubpath();
}

void Context::ClosePath()
{
    d->path.closeSubpath();
}

bool Context::IsPathEmpty() const
{
    // Counts elements because QPainterPath::isEmpty also reports true for a path holding just a
    // move; here such a path is not empty.
    return d->path.elementCount() == 0;
}

void Context::StrokePath()
{
    QPainter* painter = d->Prepare();
    if (painter) {
        QPen pen(d->state.stroke, d->state.lineWidth, Qt::SolidLine, d->state.cap, Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Mapped back to user space so that the painter's transform applies to the pen too: the
        // line width scales with the transform in force at the stroke, not the one at path
        // building.
        painter->drawPath(d->UserToPainter().inverted().map(d->path));
    }
    // Cleared even when there was no painter, so the path is used up either way.
    d->path = QPainterPath();
}

void Context::FillPath()
{
    QPainter* painter = d->Prepare();
    if (painter) {
        painter->setPen(Qt::NoPen);
        if (d->state.patternTile) {
            QBrush brush(*d->state.patternTile);
            brush.setTransform(d->state.patternMatrix);
            painter->setBrush(brush);
        } else {
            painter->setBrush(d->state.fill);
        }
        painter->drawPath(d->UserToPainter().inverted().map(d->path));
    }
    d->path = QPainterPath();
}

// Clips can only shrink, through intersection; RestoreGState is the way back to a wider one.
// hasClip is separate from the path because an empty clip differs from no clip.
void Context::Clip()
{
    QPainterPath path = d->path;
    path.setFillRule(Qt::WindingFill);
    d->state.clip = d->state.hasClip ? d->state.clip.intersected(path) : path;
    d->state.hasClip = true;
    d->path = QPainterPath();
}

void Context::FillRect(const Rect& rect)
{
    // BeginPath and FillPath both discard the current path, so a path the caller is still building
    // is set aside and put back.
    QPainterPath saved = d->path;
    BeginPath();
    AddRect(rect);
    FillPath();
    d->path = saved;
}

void Context::ClearRect(const Rect& rect)
{
    QPainter* painter = d->Prepare();
    if (!painter)
        return;
    // Prepare has set the state's alpha, which would leave part of the old pixels behind. Source
    // mode then replaces pixels instead of blending; the clip still applies.
    painter->setOpacity(1);
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->fillRect(QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height), Qt::transparent);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Context::DrawShading(ShadingRef shading)
{
    QPainter* painter = d->Prepare();
    if (!painter || !shading)
        return;
    bool invertible = false;
    QTransform toUser = d->UserToPainter().inverted(&invertible);
    // Without an inverse the surface cannot be expressed in user space, so nothing is drawn.
    if (!invertible)
        return;
    // The whole surface in user space: what a shading covers before the clip.
    QRectF surface = d->image ? QRectF(d->image->rect())
                              : QRectF(0, 0, d->widthPixels / d->scale, d->heightPixels / d->scale);
    QPainterPath area;
    area.addPolygon(toUser.map(QPolygonF(surface)));
    area.closeSubpath();
    QGradientStops stops = shading->Stops();
    if (stops.isEmpty())
        return;
    // A length used in place of infinity when the band is stretched along and across the axis: an
    // area 100 by 50 gives 401.
    double span = std::max(area.boundingRect().width(), area.boundingRect().height()) * 4 + 1;
    QPointF start(shading->start.x, shading->start.y), end(shading->end.x, shading->end.y);
    if (!shading->radial) {
        QPointF axis = end - start;
        double length = std::hypot(axis.x(), axis.y());
        if (length <= 0)
            return;
        QPointF unit = axis / length, normal(-unit.y(), unit.x());
        // Not extended: only the band between the perpendiculars at the two ends.
        QPointF from = shading->extendStart ? start - unit * span : start;
        QPointF to = shading->extendEnd ? end + unit * span : end;
        QPainterPath band;
        band.addPolygon(QPolygonF({from + normal * span, to + normal * span, to - normal * span, from - normal * span}));
        band.closeSubpath();
        area = area.intersected(band);
        QLinearGradient gradient(start, end);
        gradient.setStops(stops);
        // Padding repeats the end colours without limit, so it is the band, not the gradient, that
        // stops the paint at an end that is not extended.
        gradient.setSpread(QGradient::PadSpread);
        painter->setPen(Qt::NoPen);
        painter->setBrush(gradient);
        painter->drawPath(area);
        return;
    }
    double r0 = shading->startRadius, r1 = shading->endRadius;
    if (r0 <= 0 && r1 <= 0)
        return;
    QGradient gradient;
    if (start == end) {
        // Concentric circles: a plain radial gradient out to the larger circle, positions
        // mapped from the radius.
        double outer = std::max(r0, r1);
        QRadialGradient radial(start, outer);
        QGradientStops mapped;
        for (const QGradientStop& stop : stops) {
            // With radii 10 and 40, the start lands at 10/40 = 0.25 and the end at 1. With the
            // radii swapped the positions run downwards, hence the sort, as Qt wants stops in
            // ascending order.
            double radius = r0 + (r1 - r0) * stop.first;
            mapped.append(QGradientStop(radius / outer, stop.second));
        }
        std::sort(mapped.begin(), mapped.end(), [](const QGradientStop& a, const QGradientStop& b) {
            return a.first < b.first;
        });
        radial.setStops(mapped);
        gradient = radial;
        // Beyond the larger circle only when that end is extended; inside the smaller only when
        // its end is.
        bool extendOuter = r0 > r1 ? shading->extendStart : shading->extendEnd;
        bool extendInner = r0 > r1 ? shading->extendEnd : shading->extendStart;
        if (!extendOuter) {
            QPainterPath disc;
            disc.addEllipse(start, outer, outer);
            area = area.intersected(disc);
        }
        double inner = std::min(r0, r1);
        if (!extendInner && inner > 0) {
            QPainterPath hole;
            hole.addEllipse(start, inner, inner);
            area = area.subtracted(hole);
        }
    } else {
        // Qt puts position 0 on the focal circle and 1 on the centre circle, so the start circle
        // is passed as the focal one.
        QRadialGradient radial(end, r1, start, r0);
        radial.setStops(stops);
        gradient = radial;
    }
    gradient.setSpread(QGradient::PadSpread);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawPath(area);
}

} // namespace cg
