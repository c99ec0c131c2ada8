#pragma once
// The mouse cursor (NSCursor): the one current cursor of the application, and hiding it.
// Main thread only.

namespace appkit {

enum class CursorKind { Arrow, PointingHand, IBeam, Wait };

// Makes the cursor current: it shows over the application's windows until another is set.
void CursorSet(CursorKind kind);
// The cursor last set (the arrow before any).
CursorKind CurrentCursor();
// Hides the cursor until Unhide; calls nest as Cocoa's do.
void CursorHide();
void CursorUnhide();
bool CursorIsHidden();

} // namespace appkit
