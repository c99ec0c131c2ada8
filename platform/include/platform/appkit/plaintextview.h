#pragma once
// A text view for plain text that is only shown (a log): the document view of a scroll view. Its
// frame grows with its text, as a text view that resizes vertically does, so the scroll view
// scrolls it; it is never shorter than the scroll view's visible area. The text colour applies
// to the whole text. Main thread only.

#include <string>

#include "platform/appkit/color.h"
#include "platform/appkit/view.h"

namespace appkit {

class PlainTextView : public View {
public:
    explicit PlainTextView(const Rect& frame);

    // Replaces the whole text (UTF-8) and fits the frame's height to it.
    void SetString(const std::string& text);
    std::string String() const;

    void SetTextColor(const RGBAColor& color);
    RGBAColor TextColor() const { return textColor; }
    void SetBackgroundColor(const RGBAColor& color);
    RGBAColor BackgroundColor() const { return backgroundColor; }
    void SetEditable(bool editable);
    bool IsEditable() const;

    // The height the text needs at the frame's width, in points.
    double TextHeight() const;
    // The frame's height becomes the text's, at least the visible area of the enclosing scroll
    // view (or the frame's own height outside one).
    void SizeToFitText();

private:
    RGBAColor textColor;
    RGBAColor backgroundColor{1, 1, 1, 1};
};

} // namespace appkit
