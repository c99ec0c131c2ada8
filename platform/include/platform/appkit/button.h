#pragma once
// A button of any kind (NSButton): push, check box, radio, latching, square, help, disclosure.
// A click (the mouse released inside, the keyboard on the focused button, or its key equivalent
// among the window's key equivalents) moves the state on as the kind does, then runs Clicked.
// Radio buttons that share a superview are exclusive. Main thread only.

#include <string>

#include "platform/appkit/textlayout.h"
#include "platform/appkit/view.h"

namespace appkit {

class Image;

// Cocoa's button types and the bezel styles used here.
enum : unsigned {
    kButtonTypeMomentaryLight = 0,
    kButtonTypePushOnPushOff = 1,
    kButtonTypeToggle = 2,
    kButtonTypeSwitch = 3,
    kButtonTypeRadio = 4,
    kButtonTypeMomentaryChange = 5,
    kButtonTypeOnOff = 6,
    kButtonTypeMomentaryPushIn = 7,
};
enum : unsigned {
    kBezelStyleRounded = 1,
    kBezelStyleRegularSquare = 2,
    kBezelStyleDisclosure = 5,
    kBezelStyleShadowlessSquare = 6,
    kBezelStyleHelpButton = 9,
};
// Where the image goes beside the title.
enum : int {
    kNoImage = 0,
    kImageOnly = 1,
    kImageLeft = 2,
    kImageRight = 3,
    kImageBelow = 4,
    kImageAbove = 5,
    kImageOverlaps = 6,
};
// States; mixed only where allowed.
enum : int { kControlStateMixed = -1, kControlStateOff = 0, kControlStateOn = 1 };

class Button : public View {
public:
    Button(const Rect& frame, const std::string& title);

    std::string Title() const;
    // A plain title: the attributes of the earlier one are gone.
    void SetTitle(const std::string& title);
    // The title's colour over the whole title, until the title is replaced.
    void SetTitleColor(double red, double green, double blue, double alpha);
    bool HasTitleColor() const { return hasTitleColor; }

    void SetButtonType(unsigned type);
    unsigned ButtonType() const { return buttonType; }
    void SetBezelStyle(unsigned style);
    unsigned BezelStyle() const { return bezelStyle; }
    void SetAllowsMixedState(bool allow);
    bool AllowsMixedState() const { return allowsMixedState; }
    int State() const { return state; }
    // Mixed becomes on where it is not allowed.
    void SetState(int value);

    // Retained; null clears.
    void SetImage(Image* image);
    Image* GetImage() const { return image; }
    void SetImagePosition(int position);
    int ImagePosition() const { return imagePosition; }
    void SetAlignment(TextAlignment alignment);
    TextAlignment Alignment() const { return alignment; }

    // The characters that click the button among the window's key equivalents, with the
    // modifier flags that must be held (Cocoa's bits); empty: none. Return marks the default
    // button.
    void SetKeyEquivalent(const std::string& characters, unsigned modifierMask = 0);
    const std::string& KeyEquivalent() const { return keyEquivalent; }
    void PerformClick();

    // The bezel shows only while the pointer is over the button (or it is pressed or on).
    void SetShowsBorderOnlyWhileMouseInside(bool value);
    bool ShowsBorderOnlyWhileMouseInside() const { return showsBorderOnlyWhileMouseInside; }
    // The pointer is over the button now, as the window system last told.
    bool IsPointerInside() const { return pointerInside; }

    // The button's own DrawRect paints its whole frame instead of the style (a subclass that
    // draws itself); the body then has no bezel margins.
    void SetCustomDrawing(bool value);

    // The size the button's content needs in points: the title in the button's font and the
    // image, with the kind's padding (Cocoa's metrics, not the toolkit's size hints).
    Size IntrinsicContentSize() const;

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    bool AcceptsFirstResponder() const override { return true; }
    bool PerformKeyEquivalent(const Event& event) override;

    bool RespondsToFont() const override { return true; }
    Font GetFont() const override;
    void SetFont(const Font& font) override;
    bool GetOwnText(std::string& text) const override;
    bool GetWholeTextAttributes(WholeTextAttributes& attributes) const override;
    bool SetWholeTextAttributes(const WholeTextAttributes& attributes) override;

    // The mouse went down on the button: the base tracks the mouse until it goes up (a release
    // inside clicks). A subclass that does not call it leaves the button untracked.
    void MouseDown(const Event& event) override;

    virtual void Clicked() {}

protected:
    ~Button() override;

private:
    friend struct ButtonAccess;
    friend class ButtonWidget;
    void Refresh();
    // A click moves the state on as the kind does.
    void NextState();

    std::string title;
    bool hasTitleColor = false;
    double titleColor[4] = {0, 0, 0, 1};
    WholeTextAttributes titleAttributes;
    unsigned buttonType = kButtonTypeMomentaryLight;
    unsigned bezelStyle = kBezelStyleRounded;
    bool allowsMixedState = false;
    int state = kControlStateOff;
    Image* image = nullptr;
    int imagePosition = kNoImage;
    TextAlignment alignment = TextAlignment::Centre;
    std::string keyEquivalent;
    unsigned keyEquivalentMask = 0;
    bool tracking = false;
    bool showsBorderOnlyWhileMouseInside = false;
    bool pointerInside = false;
};

} // namespace appkit
