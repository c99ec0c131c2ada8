/*
 * Queries the platform layer for processor, graphics and system facts and hands the texts back in
 * LSTR-sized buffers, cutting longer ones short. A failed processor or graphics query is logged
 * and leaves the caller with an empty text or an empty list.
 */
#include "kitbase/mac/lmachineinfo.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lsystemversion.h"
#include "platform/iokit/machine.h"

// out must have room for LSTR characters, the limit given to snprintf below.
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
        // The list was cleared first, so no names from an earlier call survive a failure.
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
