#pragma once
// Whether the program may control other programs through the system's accessibility interface,
// as the features that drive other programs ask before they start. Main thread.

#include "kitbase/mac/lcocoawindow.h"

// Before 10.14 yes without asking; from 10.14 on the system's answer, with the system's own
// request to the user when it is no. The view is not used.
bool IsAccessibilityAllowed(LWindowHandle view);
// Asks the system whether this process is trusted for accessibility, letting it show its request
// to the user when it is not.
bool LTurnOnAssistiveDevices(LWindowHandle view);
