/*
 * Sets the stroke colour, at full opacity, and the line width; a null context is skipped.
 */
#include "kitbase/mac/lguipen.h"

#include "platform/coregraphics/context.h"

void LGuiPen::Apply(cg::Context* context) const
{
    if (!context)
        return;
    context->SetRGBStrokeColor(color.RedF(), color.GreenF(), color.BlueF(), 1.0);
    context->SetLineWidth(width);
}
