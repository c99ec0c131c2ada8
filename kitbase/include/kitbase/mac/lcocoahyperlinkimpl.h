#pragma once
// A clickable, underlined blue text. With an address, a click opens it in the user's default
// application; without one, a click sends the control id to the window. Only a whole web
// address is kept: any other text leaves the hyperlink without one. Main thread only.

#include <string>

#include "platform/appkit/textfield.h"

class LWindow;

class LCocoaHyperLinkImpl : public appkit::TextField {
public:
    LCocoaHyperLinkImpl(const appkit::Rect& rect, LWindow* window);

    LWindow* kitbaseWindow() const { return pWindow; }
    // An empty or null text, or one that is no web address, clears the address.
    void setURL(const char* text);
    const std::string& url() const { return _url; }
    bool hasURL() const { return !_url.empty(); }
    void setText(const char* text);
    void setColor(const appkit::CalibratedColor& color);
    void setUnderLine(bool underline);
    // The colour, and the underline when it is on, over the whole text.
    void updateText();
    // The text without the underline.
    void updateTextNormal();

    void MouseDown(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;
    bool AcceptsFirstResponder() const override { return _acceptsFirstResponder; }
    appkit::Rect DrawingRectForBounds(const appkit::Rect& bounds) const override;

protected:
    ~LCocoaHyperLinkImpl() override = default;

private:
    LWindow* pWindow;
    std::string _url;
    appkit::CalibratedColor urlColor{0, 0, 238.0 / 255.0, 1};
    bool bUnderLine = true;
    bool _acceptsFirstResponder = true;
};
