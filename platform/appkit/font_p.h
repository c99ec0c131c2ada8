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

} // namespace appkit
