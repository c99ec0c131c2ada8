/*
 * Paints the display's background as a gradient between its two colours, then strokes a one-pixel
 * border where a Core Graphics context is present.
 */
#include "kitbase/gui/llcddisplay.h"

#include "platform/coregraphics/context.h"

void LLCDDisplay::DrawLCDScreen(LPaintContext& pd)
{
    LPaintSurface::_FillRectGradient(pd, LGuiColorAlpha(colorTop), LGuiColorAlpha(colorBottom), true, 0, 0, widthPixels,
                                     heightPixels);
    if (!pd.cgContext)
        return;
    cg::Context& context = *pd.cgContext;
    context.SaveGState();
    const LGuiColorAlpha& c = brushBorder.color;
    context.SetRGBStrokeColor(c.RedF(), c.GreenF(), c.BlueF(), c.AlphaF());
    context.SetLineWidth(1.0);
    context.BeginPath();
    // A line one unit wide centred on 0.5 covers exactly one pixel row or column.
    context.AddRect(cg::MakeRect(0.5, 0.5, widthPixels - 1, heightPixels - 1));
    context.StrokePath();
    context.RestoreGState();
}
