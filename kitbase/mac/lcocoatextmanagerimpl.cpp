/*
 * Lays out, measures and draws text for a paint context through an AppKit text layout. Measuring
 * and drawing load the same engine state in a fixed order: paint data, text, box, then format. The
 * format has to come last because setFormat measures the loaded text against the loaded box to
 * place it vertically. The LPaintSurface operations at the end pack their arguments into a box and
 * a format and pick the engine: one shared instance on the main thread, a temporary one on the
 * stack elsewhere.
 */
#include "kitbase/mac/lcocoatextmanagerimpl.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "kitbase/gen/ldebug.h"
#include "kitbase/unix/lthreadidentity.h"

namespace {

appkit::Size AppkitSize(const cg::Size& size)
{
    return appkit::Size{size.width, size.height};
}

} // namespace

LCocoaTextManagerImpl* LCocoaTextManagerImpl::sharedTextManager()
{
    static std::once_flag once;
    static LCocoaTextManagerImpl* shared = nullptr;
    // Nothing here deletes the instance, so it stays for the life of the process; call_once lets a
    // single caller create it while others wait.
    std::call_once(once, [] { shared = new LCocoaTextManagerImpl; });
    return shared;
}

LCocoaTextManagerImpl::LCocoaTextManagerImpl(LPaintContext* pd) : ppd(pd)
{
    layout.SetContainerSize(appkit::Size{});
}

cg::Size LCocoaTextManagerImpl::measureText(const char* text, LPaintContext* pd, const LDrawTextFormat* format,
                                            const LBoundingBox2f* box)
{
    setPaintData(pd);
    setText(text ? text : "");
    // The box arrives as edges and is kept as origin and size: left 10 and right 110 become x 10
    // and width 100.
    setBoundingRect(box->left, box->top, box->right - box->left, box->bottom - box->top);
    setFormat(format);
    return measure();
}

void LCocoaTextManagerImpl::drawText(const char* text, LPaintContext* pd, const LDrawTextFormat* format,
                                     const LBoundingBox2f* box, bool background)
{
    setPaintData(pd);
    setText(text ? text : "");
    setBoundingRect(box->left, box->top, box->right - box->left, box->bottom - box->top);
    setFormat(format);
    setTransparentBackground(background);
    draw();
}

void LCocoaTextManagerImpl::setText(const std::string& text)
{
    nszText = text;
    layout.SetText(nszText);
}

void LCocoaTextManagerImpl::setBoundingRect(double x, double y, double w, double h)
{
    // Size and origin part ways here: the size limits the layout, while the origin is kept for
    // draw, so measuring does not depend on where the box lies.
    nsSizeContainer = cg::Size{w, h};
    layout.SetContainerSize(AppkitSize(nsSizeContainer));
    originPoint = cg::Point{x, y};
}

void LCocoaTextManagerImpl::updateFont()
{
    // Without a paint context the layout keeps the font and colours it already has.
    if (!ppd)
        return;
    if (ppd->fontCurrent.IsValid())
        layout.SetFont(ppd->fontCurrent.font);
    const LGuiColorAlpha& text = ppd->colorText;
    layout.SetForegroundColor(text.RedF(), text.GreenF(), text.BlueF(), text.AlphaF());
    layout.SetUnderline(ppd->fontCurrent.IsUnderlined());
    layout.SetStrikethrough(ppd->fontCurrent.IsStrikeout());
    if (ppd->bOutlineText) {
        const LGuiColorAlpha& outline = ppd->colorOutline;
        // By AppKit's convention a negative stroke width fills the glyphs as well as stroking
        // them; a positive one would leave them hollow.
        layout.SetStroke(outline.RedF(), outline.GreenF(), outline.BlueF(), outline.AlphaF(), -ppd->fOutlineWidth);
    }
}

void LCocoaTextManagerImpl::applyParagraphStyle()
{
    layout.SetAlignment(paragraphStyle.alignment);
    layout.SetParagraphLineBreakMode(paragraphStyle.lineBreakMode);
}

void LCocoaTextManagerImpl::setFormat(const LDrawTextFormat* format)
{
    switch (format->alignX) {
    case 0:
        paragraphStyle.alignment = appkit::TextAlignment::Left;
        break;
    case 1:
        paragraphStyle.alignment = appkit::TextAlignment::Centre;
        break;
    case 2:
        paragraphStyle.alignment = appkit::TextAlignment::Right;
        break;
    default:
        paragraphStyle.alignment = appkit::TextAlignment::Natural;
        break;
    }

    // Vertical alignment: the text's height against the box's.
    double height = measure().height;
    dOriginPointOffset = appkit::TextLayout::DefaultLineHeight(layout.GetFont()) < 1.0 ? height : 0;
    // In a box 100 high, text 20 high moves by 80 for alignY 2 and by 40 for alignY 1; other
    // values add nothing. Text taller than the box gives a negative shift.
    if (format->alignY == 2)
        dOriginPointOffset += nsSizeContainer.height - height;
    else if (format->alignY == 1)
        dOriginPointOffset += (nsSizeContainer.height - height) / 2;

    if (format->wrapping == 1) {
        paragraphStyle.lineBreakMode = appkit::LineBreakMode::WordWrap;
    } else {
        appkit::Size container = layout.ContainerSize();
        // A container of zero by zero means that no limit was given. Left-aligned text then gets a
        // container of 10000 by 10000, so that it does not wrap. Centred or right-aligned text
        // would be placed far out in such a wide container, so other alignments fall back to word
        // wrap.
        if (container.width == 0 && container.height == 0) {
            if (format->alignX == 0) {
                layout.SetContainerSize(appkit::Size{10000, 10000});
                paragraphStyle.alignment = appkit::TextAlignment::Left;
            } else {
                LTRACEF("NoWrap wrapping can't be enabled with non left horizontal alignment");
                paragraphStyle.lineBreakMode = appkit::LineBreakMode::WordWrap;
            }
        }
    }

    if (format->trimming != 0) {
        // A container with line break modes of its own does the trimming itself. Otherwise the
        // paragraph style carries modes 1 and 2, and mode 3 is reached by shortening the text.
        if (appkit::gTextContainerHasLineBreakModes) {
            if (format->trimming == 3)
                layout.SetContainerLineBreakMode(appkit::LineBreakMode::TruncateTail);
            else if (format->trimming == 2)
                layout.SetContainerLineBreakMode(appkit::LineBreakMode::WordWrap);
            else if (format->trimming == 1)
                layout.SetContainerLineBreakMode(appkit::LineBreakMode::CharWrap);
        } else if (format->trimming == 2) {
            paragraphStyle.lineBreakMode = appkit::LineBreakMode::WordWrap;
        } else if (format->trimming == 1) {
            paragraphStyle.lineBreakMode = appkit::LineBreakMode::CharWrap;
        } else if (format->trimming == 3) {
            cutWithEllipsis();
        }
    }
    // The style goes to the layout last, because cutWithEllipsis may have replaced the text in the
    // meantime.
    applyParagraphStyle();
}

// The container cannot cut the text itself: the last visible characters before the hidden ones
// give way to "...", and a word cut there goes with the white space before it.
void LCocoaTextManagerImpl::cutWithEllipsis()
{
    // Glyph positions depend on the font and the wrapping, so both must reach the layout before
    // any location is read.
    updateFont();
    paragraphStyle.lineBreakMode = appkit::LineBreakMode::WordWrap;
    applyParagraphStyle();
    double containerWidth = layout.ContainerSize().width;
    bool hiddenSeen = false;
    int counted = 0;
    int cut = 0;
    for (int glyph = layout.GlyphCount() - 1; glyph >= 0; --glyph) {
        appkit::Point location = layout.GlyphLocation(glyph);
        // Walking back from the end, a glyph counts as hidden at y 0 or at or past the container's
        // width: with width 100, x 100 is hidden and x 99 is not.
        if (location.y == 0 || location.x >= containerWidth) {
            hiddenSeen = true;
            continue;
        }
        // The last glyph is visible, so nothing is hidden; cut stays 0 and the text is left alone.
        if (!hiddenSeen)
            break;
        ++counted;
        int character = layout.CharacterIndexForGlyph(glyph);
        cut = character;
        // A word's first letter counts as space too, which makes the walk go on through the gap
        // before it. With "one two" visible, "two" uses up the count of three, the gap is passed,
        // and the "e" at index 2 sets cut to 3, giving "one...".
        bool space = layout.IsWhiteSpaceAt(character) || (character > 0 && layout.IsWhiteSpaceAt(character - 1));
        if (space)
            continue;
        // The third visible character lies inside a word, so exactly three make room for the dots:
        // of a visible "abcdef", cut is 3 and "abc..." remains.
        if (counted == 3)
            break;
        if (counted > 3) {
            ++cut;
            break;
        }
    }
    if (cut > 0)
        setText(layout.TextLeft(cut) + "...");
}

cg::Size LCocoaTextManagerImpl::measure()
{
    updateFont();
    appkit::Rect used = layout.UsedRect();
    double width = used.size.width, height = used.size.height;
    appkit::Font font = layout.GetFont();
    // Text without glyphs skips the estimate and keeps the height the layout gave.
    if (!font.IsNil() && height < 1.0 && font.PointSize() < 1.0 && layout.GlyphCount() > 0) {
        // Too small to lay out: estimated from the line count.
        int lines = layout.LineFragmentCount();
        double size = font.PointSize();
        double gap = std::floor(size / 3);
        // Four lines at size 0.5 have a gap of floor(0.17) = 0 and so a height of 2.
        height = lines * size + (lines + 1) * gap;
    }
    return cg::Size{width, height};
}

void LCocoaTextManagerImpl::draw()
{
    updateFont();
    if (!ppd || !ppd->cgContext) {
        // The assertion reports a missing paint context; one that merely lacks a drawing context
        // returns quietly.
        LASSERTFUNC(ppd != NULL);
        return;
    }
    cg::Context* context = ppd->cgContext;
    // Saving and restoring the state keeps the antialiasing change from reaching the caller's
    // later drawing.
    context->SaveGState();
    context->SetShouldAntialias(true);
    // This text system draws no background of its own; the flag is honoured by skipping it.
    layout.Draw(*context, appkit::Point{originPoint.x, originPoint.y + dOriginPointOffset}, !bIsTransparent);
    context->RestoreGState();
}

// ---- The paint surface's text operations

void LPaintSurface::DrawText(PaintData& pd, const char* text, int x, int y, int w, int h, LAlignmentX alignX,
                             LAlignmentY alignY, LTextWrapping wrapping, LTextTrimming trimming)
{
    _DrawText(pd, text, x, y, w, h, alignX, alignY, wrapping, trimming, false);
}

void LPaintSurface::_DrawText(PaintData& pd, const char* text, int x, int y, int w, int h, LAlignmentX alignX,
                              LAlignmentY alignY, LTextWrapping wrapping, LTextTrimming trimming,
                              bool transparentBackground)
{
    // Empty text and boxes without area stop here, before the shared engine's state is touched.
    if (!text || !text[0] || w <= 0 || h <= 0)
        return;
    LBoundingBox2f box;
    box.left = (float)x;
    box.top = (float)y;
    box.right = (float)(x + w);
    box.bottom = (float)(y + h);
    LDrawTextFormat format;
    format.alignX = alignX;
    format.alignY = alignY;
    format.wrapping = wrapping;
    format.trimming = trimming;
    format.bReserved = true;
    // The engine holds text, box and format in its fields between steps, so two threads using one
    // instance would mix their text.
    if (LIsMainThread()) {
        LCocoaTextManagerImpl::sharedTextManager()->drawText(text, &pd, &format, &box, transparentBackground);
        return;
    }
    LCocoaTextManagerImpl engine(&pd);
    engine.drawText(text, &pd, &format, &box, transparentBackground);
}

void LPaintSurface::MeasureText(const PaintData& pd, float& width, float& height, const char* text,
                                const LBoundingBox2f& box, const LDrawTextFormat& format)
{
    LTRACEPF("%s", "");
    // The results are cleared first, so that empty text measures 0 by 0.
    width = height = 0;
    if (!text || !text[0])
        return;
    LPaintContext* context = const_cast<LPaintContext*>(&pd);
    cg::Size size;
    if (LIsMainThread()) {
        size = LCocoaTextManagerImpl::sharedTextManager()->measureText(text, context, &format, &box);
    } else {
        LCocoaTextManagerImpl engine(context);
        size = engine.measureText(text, context, &format, &box);
    }
    width = (float)size.width;
    height = (float)size.height;
}
