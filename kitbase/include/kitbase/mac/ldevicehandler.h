#pragma once
// Device arrival and removal turned into a window's commands: the window watches the device
// registry and receives one command when devices arrive and another when they leave. Main thread.

class LMacWindow;

class LDeviceHandler {
public:
    // The class names the kind of device the caller cares about, for the trace; the window
    // watches the registry's device classes of this system.
    void HandleDeviceAddedOrRemoved(LMacWindow& window, int addedCommand, int removedCommand, const char* deviceClass);
};
