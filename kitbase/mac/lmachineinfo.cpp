#include "kitbase/mac/lmachineinfo.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lsystemversion.h"
#include "platform/iokit/machine.h"
#include "platform/iokit/notifications.h"

void LMachineGetCPUDescription(char* out)
{
    out[0] = 0;
    std::string brand;
    int error = 0;
    if (!iokit::ProcessorBrandText(brand, &error)) {
        if (error) {
            char message[LSTR];
            LTRACE("sysctlbyname: ", strerror_r(error, message, sizeof(message)));
        } else {
            LTRACE("sysctlbyname: ", "no processor brand text");
        }
        return;
    }
    snprintf(out, LSTR, "%s", brand.c_str());
}

void LMachineGetGPUDescriptions(LStringListTemplate<char>& list)
{
    list.Clear();
    std::vector<std::string> names;
    if (!iokit::DisplayControllerNames(names)) {
        LDebug::Log("IOServiceGetMatchingServices Error", true);
        return;
    }
    for (const std::string& name : names) {
        char description[LSTR];
        snprintf(description, sizeof(description), "%s", name.c_str());
        list.Add(description);
    }
}

bool LIsOS64Bit()
{
    return iokit::IsOS64Bit();
}

const char* LUSBDeviceClassName()
{
    return LIsSystemVersionAbove10(10) ? "IOUSBHostDevice" : "IOUSBDevice";
}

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
