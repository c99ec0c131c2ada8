/*
 * Passes a window its command ids for added and removed devices; the device class goes only into
 * the trace line, with null shown as empty.
 */
#include "kitbase/mac/ldevicehandler.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"

void LDeviceHandler::HandleDeviceAddedOrRemoved(LMacWindow& window, int addedCommand, int removedCommand,
                                                const char* deviceClass)
{
    LTRACEPF("class \"%s\", added %d, removed %d", deviceClass ? deviceClass : "", addedCommand, removedCommand);
    window.HandleDevicesAdded(addedCommand);
    window.HandleDevicesRemoved(removedCommand);
}
