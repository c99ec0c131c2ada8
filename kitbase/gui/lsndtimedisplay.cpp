#include "kitbase/gui/lsndtimedisplay.h"

#include <cmath>
#include <cstdio>

namespace {

// Text measured without bounds.
constexpr float kUnbounded = 1.0e6f;

} // namespace

LSndTimeDisplay::LSndTimeDisplay()
{
    SetText("0:00:00.000");
}

void LSndTimeDisplay::SetText(const char* text)
{
    snprintf(szText, sizeof szText, "%s", text ? text : "");
}

void LSndTimeDisplay::Prepaint(LPaintContext& pd)
{
    DrawLCDScreen(pd);
    LGuiFont font;
    FontCreateFromParent(font, 1.5f, nullptr, 2, 0, 0, 0);
    LGuiFont previous = pd.fontCurrent;
    if (font.IsValid())
        LPaintSurface::SetFont(pd, font);

    // Both measured on one line: the text is drawn unwrapped, and a height measured within a
    // narrower control would count wrapped lines and push the one drawn line out of the box.
    LDrawTextFormat format;
    LBoundingBox2f unbounded;
    unbounded.right = kUnbounded;
    unbounded.bottom = kUnbounded;
    float w = 0, h = 0;
    LPaintSurface::MeasureText(pd, w, h, szText, unbounded, format);

    const int tw = (int)std::ceil(w);
    const int th = (int)std::ceil(h);
    // Integer halves round toward zero; a negative difference must round down as a floor does.
    lastTextX = (int)std::floor((widthPixels - tw) / 2.0);
    lastTextY = (heightPixels - th) / 2;
    LPaintSurface::DrawText(pd, szText, lastTextX, lastTextY, tw, th, 0, 0, 0, 0);

    if (previous.IsValid())
        LPaintSurface::SetFont(pd, previous);
    font.Release();
}
