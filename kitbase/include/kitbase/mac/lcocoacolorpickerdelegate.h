#pragma once
// The delegate of the colour panel while it runs modally: closing the panel keeps the colour
// shown then and ends the modal run. Main thread only.

#include "platform/appkit/color.h"
#include "platform/appkit/window.h"

namespace appkit {
class ColorPanel;
}

class LCocoaColorPickerDelegate : public appkit::WindowDelegate {
public:
    // The panel is not owned.
    explicit LCocoaColorPickerDelegate(appkit::ColorPanel* panel);
    ~LCocoaColorPickerDelegate() override;
    LCocoaColorPickerDelegate(const LCocoaColorPickerDelegate&) = delete;
    LCocoaColorPickerDelegate& operator=(const LCocoaColorPickerDelegate&) = delete;

    // Keeps the panel's colour, stops the modal run and lets the panel close.
    bool WindowShouldClose(appkit::Window& window) override;

    bool isClosed() const { return bIsClosed; }
    // False while no colour was chosen.
    bool getChosenColor(appkit::RGBAColor& color) const;

private:
    bool bIsClosed = false;
    appkit::ColorPanel* panel;
    bool hasChosenColor = false;
    appkit::RGBAColor chosenColor;
};
