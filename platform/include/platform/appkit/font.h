#pragma once
// The system font: its size in points (pixels of the window system) and text measured in it.
// Main thread only; 0 sizes without a widget application object.

#include <string>

#include "platform/appkit/geometry.h"

namespace appkit {

double SystemFontSize();
// The advance width and the line height of the text in the system font of the given size.
Size SizeWithSystemFont(const std::string& text, double pointSize);

} // namespace appkit
