#pragma once
// A push button. A click (by the mouse, by the keyboard on the focused button, or by its key
// equivalent among the window's key equivalents) runs Clicked.

#include <string>

#include "platform/appkit/view.h"

namespace appkit {

class Button : public View {
public:
    Button(const Rect& frame, const std::string& title);

    std::string Title() const;
    // The characters that click the button among the window's key equivalents, with the
    // modifier flags that must be held (Cocoa's bits); empty: none.
    void SetKeyEquivalent(const std::string& characters, unsigned modifierMask = 0);
    void PerformClick();

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    bool AcceptsFirstResponder() const override { return true; }
    bool PerformKeyEquivalent(const Event& event) override;

    virtual void Clicked() {}

protected:
    ~Button() override = default;

private:
    std::string keyEquivalent;
    unsigned keyEquivalentMask = 0;
};

} // namespace appkit
