#pragma once
// The virtual audio device: loading its driver through the loader program in the resources,
// waiting for its device, making that the system's default output and telling the driver where
// the application's socket is; and the reverse.

#include "kitbase/mac/lalert.h"
#include "lvadframe.h"

// How often the privileged unload is asked for before the driver is given up as stuck.
#define LVAD_UNLOAD_TRIES 3

// The loader program's path (empty when the resources have none); returns out (260 bytes).
const char* LVADGetLoaderPath(char* out);
// The driver bundle's path in the folder for the running system (empty, logged, when missing);
// returns path (260 bytes).
const char* LVADGetKextPath(char* path);
// The resources folder of the driver build for a system release.
const char* LVADGetKextFolder(unsigned major, unsigned minor);

// Main thread; blocks while the loader runs and while the device is awaited (up to 20 s).
void LVADLoad(LAlertParentView window);
void LVADUnload();
// Whether the device is in the output list.
bool LVADIsLoaded();
// Whether the driver's program runs (a driver that was killed leaves its device listed, a sink
// nobody reads, until the server is told otherwise).
bool LVADIsRunning();
// Quits the system's settings application if it is running.
void LCloseSystemPreferences();
