#pragma once
// Colours: components 0 to 1, and the few system colours the library reads.

namespace appkit {

struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

enum class SystemColor {
    // The frame around windows and the text drawn on it (the desktop's palette).
    WindowFrame,
    WindowFrameText,
    // Two thirds white, the same everywhere.
    LightGray,
    // The text of controls.
    ControlText,
    // Selected text: its background and its characters (the desktop's palette).
    SelectedTextBackground,
    SelectedText,
};

// The colour in calibrated RGB; opaque black without a widget application.
RGBAColor SystemColorRGBA(SystemColor color);

} // namespace appkit
