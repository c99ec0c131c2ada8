#pragma once
// The colour panel (NSColorPanel): one shared panel in which the user picks a colour. A caller
// runs it modally and gives it a delegate that hears when the user closes it. Main thread only.

#include "platform/appkit/color.h"
#include "platform/appkit/window.h"

namespace appkit {

class ColorPanel : public Window {
public:
    // The one panel, made on first use (never released).
    static ColorPanel* SharedColorPanel();

    // The colour shown; the user's pick replaces it.
    RGBAColor Color() const { return color; }
    void SetColor(const RGBAColor& value);

private:
    ColorPanel();
    ~ColorPanel() override = default;
    friend struct ColorPanelAccess;

    RGBAColor color{1, 1, 1, 1};
};

} // namespace appkit
