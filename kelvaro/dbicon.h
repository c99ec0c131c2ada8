#pragma once
// A small paint control that shows one picture of the application's resources at its top left.

#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lpaintcontrol.h"

class CTDBIcon : public LPaintControl {
public:
    CTDBIcon() = default;
    ~CTDBIcon() override;

    // Binds to the control and loads the picture; false (and no picture) when it is missing.
    bool SetBitmapFromResource(LWindow& window, int cid, int resource);
    void Paint(LPaintContext& pd) override;

    LGuiJPG picture;
    // In the window's pixels.
    int pictureWidth = 0;
    int pictureHeight = 0;
};
