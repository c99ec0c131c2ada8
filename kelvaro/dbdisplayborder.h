#pragma once
// The recorder's level meter: the plain horizontal meter with a thin dark-grey frame.

#include "kitbase/gui/ldbdisplay.h"
#include "kitbase/mac/lguiobjects.h"

class CTDBDisplayBorder : public LDBDisplayHorizontal {
public:
    CTDBDisplayBorder();

    void Paint(LPaintContext& pd) override;

    // The frame's colour, also the meter's solid brush.
    LGuiColorAlpha borderColour;
};
