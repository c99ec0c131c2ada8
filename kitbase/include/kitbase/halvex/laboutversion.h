#pragma once
// The start-up check of the system and of the program's version.

// False when the user chose to fetch a newer version (the program then ends); true otherwise.
// This build has no download to offer, so it always goes on.
bool LAboutCheckOSVersion(bool freshInstall);
