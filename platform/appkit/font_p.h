#pragma once
// The window system's font behind a Font.

#include <QFont>

#include "platform/appkit/font.h"

namespace appkit {

struct Font::Data {
    QFont font;
    double size = 0;
};

// The font of a size in points: whole sizes as pixel sizes, others through the point size at
// the logical 96 dots per inch (both give the same metrics).
void SetFontSize(QFont& font, double size);
// A font of the window system as a Font of its size (without underline and strike-out, which
// are attributes of a text here).
Font FontFromQt(const QFont& font);

} // namespace appkit
