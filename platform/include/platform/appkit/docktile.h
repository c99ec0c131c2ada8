#pragma once
// The application's tile (NSDockTile). On this desktop its picture is the application's icon:
// the window icon the taskbar and the window switcher show, and the icon of the application's
// tray icons (system tray icons parented to the application object) where the desktop has a
// tray. A content image replaces the plain icon; none shows the plain icon again. Main thread
// only.

#include "platform/appkit/geometry.h"

namespace appkit {

class Image;

class DockTile {
public:
    // The tile's size in points.
    static Size GetSize();
    // Shows the image (retained) in place of the plain icon; null shows the plain icon, the one
    // the application had before the first content image.
    static void SetContentImage(Image* image);
    // What the tile shows now in place of the plain icon; null for the plain icon.
    static Image* ContentImage();
    // Shows the tile's picture on the desktop again.
    static void Display();
};

} // namespace appkit
