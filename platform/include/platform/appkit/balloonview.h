#pragma once
// A view that paints one filled outline with a shadow and one text: the body, a rounded
// rectangle, and optionally a triangle joined to it, in the view's points (flipped, origin
// top-left). What the outline is belongs to the caller; the view only paints it.

#include <string>

#include "platform/appkit/view.h"

namespace appkit {

struct BalloonShape {
    Rect body;
    double cornerRadius = 0;
    bool hasArrow = false;
    Point arrow[3];
    // Grey level of the fill (0 to 1, opaque).
    double fillGrey = 1;
    // The shadow's offset in points (the shadow has the control's dark shadow colour).
    Size shadowOffset;
};

class BalloonView : public View {
public:
    explicit BalloonView(const Rect& frameRect);

    void SetShape(const BalloonShape& shape);
    const BalloonShape& Shape() const { return shape; }
    // The text, drawn left-aligned and wrapped in the rectangle, in the tooltip font of the size.
    void SetText(const std::string& text, const Rect& rect, double fontSize);
    const std::string& Text() const { return text; }
    const Rect& TextRect() const { return textRect; }

private:
    BalloonShape shape;
    std::string text;
    Rect textRect;
    double fontSize = 0;
};

// The used size of the text laid out in a container of the width (wrapped at words), in the
// tooltip font of the size; zero for an empty text or without a widget application.
Size SizeOfWrappedText(const std::string& text, double fontSize, double containerWidth);
// The small system font's size in points.
double SmallSystemFontSize();

} // namespace appkit
