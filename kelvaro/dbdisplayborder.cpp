/*
 * Draws the base meter first and strokes a thin frame over it, so the meter cannot cover its own
 * border.
 */
#include "dbdisplayborder.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lpaintsurface.h"
#include "platform/coregraphics/context.h"

CTDBDisplayBorder::CTDBDisplayBorder() : borderColour(0x40, 0x40, 0x40, 255)
{
    LDebug::Log("CTDBDisplayBorder::CTDBDisplayBorder", false);
}

void CTDBDisplayBorder::Paint(LPaintContext& pd)
{
    LDBDisplayHorizontal::Paint(pd);
    if (!pd.cgContext)
        return;
    cg::Context& context = *pd.cgContext;
    context.SaveGState();
    context.SetRGBStrokeColor(borderColour.RedF(), borderColour.GreenF(), borderColour.BlueF(), borderColour.AlphaF());
    context.SetLineWidth(1.0);
    context.BeginPath();
    // A one-unit line is centred on its path: at 0.5 it covers 0 to 1, and at width 100 the right
    // edge, 99.5, covers 99 to 100.
    context.AddRect(cg::MakeRect(0.5, 0.5, widthPixels - 1, heightPixels - 1));
    context.StrokePath();
    context.RestoreGState();
}
