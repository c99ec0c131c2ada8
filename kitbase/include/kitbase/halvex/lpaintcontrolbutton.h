#pragma once
// A button painted by a paint control: its rectangle, and whether it is pressed and whether the
// pointer is over it.

#include <cstdint>

#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lpaintsurface.h"

class LPaintControlButton {
public:
    // Pixels of the control's view.
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    bool bPressed = false;
    bool bHot = false;

    // Strictly inside.
    bool Contains(int x, int y) const { return x > left && x < right && y > top && y < bottom; }

    // A vertical gradient around the colour: darker when pressed, lighter when hot. A button of
    // no height is not drawn.
    void DrawButtonBackground(LPaintContext& pd, uint8_t red, uint8_t green, uint8_t blue);
    // A one-pixel outline just outside the button; pressed, a second one on its edge.
    void DrawFrame(LPaintContext& pd, LGuiColor color);
    // The text in white, centred.
    void DrawLabel(LPaintContext& pd, const char* text) const;
};
