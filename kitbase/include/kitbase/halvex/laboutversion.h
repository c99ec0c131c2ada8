#pragma once
// The start-up check of the system and of the program's version.

// False when the user chose to fetch a newer version (the program then ends); true otherwise.
// This build has no download to offer, so it always goes on.
bool LAboutCheckOSVersion(bool freshInstall);

class LWindow;
// The menu command's check for a newer version, over the window. This build has no download to
// offer: the check is only traced.
void LAboutCheckForVersionUpdate(LWindow& window);
