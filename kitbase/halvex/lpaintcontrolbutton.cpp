/*
 * Paints a button in three separate parts: a gradient background, a frame and a centred white
 * label. They share the button's rectangle, and the pressed state changes both background and
 * frame. The background fills the whole rectangle, so the frame's inner ring and the label must be
 * drawn after it.
 */
#include "kitbase/halvex/lpaintcontrolbutton.h"

#include <algorithm>
#include <cmath>

#include "kitbase/gen/ldebug.h"

namespace {

uint8_t Scaled(uint8_t component, float factor)
{
    // Limits the result to what eight bits can hold: 250 times 1.05 is 262.5 and becomes 255.
    return (uint8_t)std::min(255.0f, (float)component * factor);
}

void Outline(LPaintContext& pd, LGuiColor color, int x, int y, int w, int h)
{
    LGuiSolidBrush brush{LGuiColorAlpha(color)};
    LPaintSurface::FillRect(pd, brush, (float)x, (float)y, (float)w, 1);
    LPaintSurface::FillRect(pd, brush, (float)x, (float)(y + h - 1), (float)w, 1);
    LPaintSurface::FillRect(pd, brush, (float)x, (float)y, 1, (float)h);
    LPaintSurface::FillRect(pd, brush, (float)(x + w - 1), (float)y, 1, (float)h);
}

} // namespace

void LPaintControlButton::DrawButtonBackground(LPaintContext& pd, uint8_t red, uint8_t green, uint8_t blue)
{
    if (bottom - top <= 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Height <= 0");
        return;
    }
    if (bPressed) {
        red = (uint8_t)(red - 10);
        green = (uint8_t)(green - 40);
        blue = (uint8_t)(blue - 30);
    } else if (bHot) {
        red = (uint8_t)(red + 30);
        green = (uint8_t)(green + 30);
        blue = (uint8_t)(blue + 30);
    }
    // The gradient runs from a little lighter to a little darker than the colour: 130 gives 136
    // and 113.
    LGuiColorAlpha from(Scaled(red, 1.05f), Scaled(green, 1.05f), Scaled(blue, 1.05f));
    LGuiColorAlpha to(Scaled(red, 0.87f), Scaled(green, 0.87f), Scaled(blue, 0.87f));
    LPaintSurface::_FillRectGradient(pd, from, to, true, left, top, right - left, bottom - top);
}

void LPaintControlButton::DrawFrame(LPaintContext& pd, LGuiColor color)
{
    // This ring lies one pixel outside the rectangle: left 10 and right 50 give columns 9 to 50. A
    // pressed button gets a second ring inside, so its frame is two pixels thick.
    Outline(pd, color, left - 1, top - 1, right - left + 2, bottom - top + 2);
    if (bPressed)
        Outline(pd, color, left, top, right - left, bottom - top);
}

void LPaintControlButton::DrawLabel(LPaintContext& pd, const char* text) const
{
    LBoundingBox2f box;
    box.right = (float)(right - left);
    box.bottom = (float)(bottom - top);
    LDrawTextFormat format;
    float w = 0, h = 0;
    LPaintSurface::MeasureText(pd, w, h, text, box, format);
    // Rounded up so that a fraction of a pixel is not cut off the text.
    int tw = (int)std::ceil(w);
    int th = (int)std::ceil(h);
    pd.colorText = LGuiColorAlpha(255, 255, 255);
    LPaintSurface::DrawText(pd, text, left + (right - left - tw) / 2, top + (bottom - top - th) / 2, tw, th, 0, 0, 0,
                            0);
}
