#pragma once
// The checks for a newer version of the program: on demand from the main window's menu, and at
// start-up together with a check of the system's release. Main thread only.

#include "kitbase/gen/lprocessinterface.h"

class LWindow;

// The menu command's check over the window: says the program is up to date (and offers the
// newsletter), offers the newer version's download, or says no information is available.
void LAboutCheckForVersionUpdate(LWindow& window);

// newest = the newest version known: from "Settings"/"NewerVersion" without going online when
// that is already newer than this build, else from the version file (kept in "NewerVersion").
// The version file's result (0, 1 stopped, 2 failed).
lprresult_t LAboutAppUpdateVersionGet(double& newest);

// The start-up check: false when the program must end (the user went to get a newer version, or
// stopped the check); true otherwise.
bool LAboutCheckOSVersion(bool freshInstall);

// Opens the maker's newsletter page for this program, with the user's mail address when the
// system's mail account has one.
void LAboutOpenNewsletterPage();

// The running system's release as the start-up check reads it; false when it is unknown (which
// never asks for an update and is never too old to check).
typedef bool (*LAboutSystemReleaseFunction)(unsigned& major, unsigned& minor);
extern LAboutSystemReleaseFunction gpfnLAboutSystemRelease;
