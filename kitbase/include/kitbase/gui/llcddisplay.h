#pragma once
// An LCD-style read-out box: a vertical gradient background from a top to a bottom colour and a
// one-pixel border. Derived displays paint their content over it in Prepaint. Main thread only.

#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lpaintcontrolprepaint.h"

class LLCDDisplay : public LPaintControlPrePaint {
public:
    // The background and the border, over the control's whole size.
    void DrawLCDScreen(LPaintContext& pd);

    LGuiColor colorTop{255, 255, 255};
    LGuiColor colorBottom{210, 210, 210};
    LGuiSolidBrush brushBorder{150, 150, 150, 255};
};
