#pragma once
// Pictures of a window for a person to look at: what the window server shows of it and what the
// window draws by itself, written as PNG files.

#include <string>

namespace appkit {

class Window;

// Text cursors stop blinking, so that two pictures taken one after the other show the same.
void WindowPicturesPrepare();

// Writes the window server's pixels of the window's client area to screenFile and the window's
// own drawing of it to drawnFile; false, with the reason in why, when either cannot be made.
bool WindowPicturesSave(Window& window, const std::string& screenFile, const std::string& drawnFile, std::string& why);

} // namespace appkit
