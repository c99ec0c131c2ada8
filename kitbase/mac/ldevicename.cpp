/*
 * Finds a readable name for an I/O registry entry, preferring the product name of a FireWire or
 * USB device to the registry's own name.
 */
#include "kitbase/mac/ldevicename.h"

#include <cstring>
#include <string>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lmachineinfo.h"
#include "platform/iokit/notifications.h"

// The out buffer must hold LSTR bytes. It is emptied first, so a failed name lookup leaves an
// empty string.
void LGetDeviceName(char* out, uint32_t entry)
{
    out[0] = 0;
    std::string registryName;
    iokit::kern_return_t result = iokit::IORegistryEntryGetName(entry, registryName);
    if (result != iokit::KERN_SUCCESS) {
        LDebug::Log("IORegistryEntryGetName Failed, Error = ", result, false);
        return;
    }
    // The registry's names are at most 127 bytes.
    char name[128];
    utf8strlcpy(name, registryName.c_str(), sizeof(name));
    std::string product;
    // A matching device without the product property fails the condition and ends in the last
    // branch, which copies the registry name.
    if (strcmp(name, "IOFireWireUnit") == 0 &&
        iokit::IORegistryEntryStringProperty(entry, "FireWire Product Name", product)) {
        utf8strlcpy(out, product.c_str(), LSTR);
        LTRACEF("FireWire Device = \"%s\"", out);
    } else if (strcmp(name, LUSBDeviceClassName()) == 0 &&
               iokit::IORegistryEntryStringProperty(entry, "USB Product Name", product)) {
        utf8strlcpy(out, product.c_str(), LSTR);
        LTRACEF("USB (%s) Device = \"%s\"", name, out);
    } else {
        utf8strlcpy(out, name, LSTR);
        LTRACEF("Device = \"%s\"", out);
    }
}
