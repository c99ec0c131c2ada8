#include "kitbase/mac/lmachineinfo.h"

#include <dirent.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "platform/appkit/workspace.h"

namespace {

// The first line of a small file under /sys, without its line end.
bool ReadSysLine(const char* path, char* out, size_t size)
{
    out[0] = 0;
    FILE* file = fopen(path, "re");
    if (!file)
        return false;
    bool ok = fgets(out, (int)size, file) != nullptr;
    fclose(file);
    out[strcspn(out, "\r\n")] = 0;
    return ok;
}

// One value file of a PCI device.
bool ReadDeviceValue(const char* devices, const char* device, const char* value, char* out, size_t size)
{
    char path[LSTR];
    if (snprintf(path, sizeof(path), "%s/%s/%s", devices, device, value) >= (int)sizeof(path)) {
        out[0] = 0;
        return false;
    }
    return ReadSysLine(path, out, size);
}

// "0x8086" -> "8086".
const char* HexDigits(const char* text)
{
    return strncmp(text, "0x", 2) == 0 ? text + 2 : text;
}

// Vendor and device names from the PCI name list, when the system has one.
bool LookUpPciNames(const char* vendor, const char* device, char* out, size_t size)
{
    static const char* const kLists[] = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
    for (const char* list : kLists) {
        FILE* file = fopen(list, "re");
        if (!file)
            continue;
        char line[512];
        char vendorName[256] = "";
        bool inVendor = false;
        bool found = false;
        while (fgets(line, sizeof(line), file)) {
            line[strcspn(line, "\r\n")] = 0;
            if (line[0] == '#' || line[0] == 0)
                continue;
            if (line[0] != '\t') {
                if (inVendor)
                    break;
                if (strncasecmp(line, vendor, 4) == 0 && line[4] == ' ') {
                    inVendor = true;
                    if (snprintf(vendorName, sizeof(vendorName), "%s", line + 6) >= (int)sizeof(vendorName))
                        vendorName[sizeof(vendorName) - 1] = 0;
                }
                continue;
            }
            if (inVendor && line[1] != '\t' && strncasecmp(line + 1, device, 4) == 0 && line[5] == ' ') {
                found = snprintf(out, size, "%s %s", vendorName, line + 7) > 0;
                break;
            }
        }
        fclose(file);
        if (found)
            return true;
        if (vendorName[0]) {
            snprintf(out, size, "%s device %s", vendorName, device);
            return true;
        }
    }
    return false;
}

} // namespace

void LMachineGetCPUDescription(char* out)
{
    out[0] = 0;
    FILE* file = fopen("/proc/cpuinfo", "re");
    if (!file) {
        char message[LSTR];
        LTRACE("sysctlbyname: ", strerror_r(errno, message, sizeof(message)));
        return;
    }
    char line[512];
    while (fgets(line, sizeof(line), file)) {
        if (strncmp(line, "model name", 10) != 0)
            continue;
        const char* value = strchr(line, ':');
        if (!value)
            continue;
        value++;
        while (*value == ' ' || *value == '\t')
            value++;
        snprintf(out, LSTR, "%s", value);
        out[strcspn(out, "\r\n")] = 0;
        break;
    }
    fclose(file);
    if (!out[0])
        LTRACE("sysctlbyname: ", "no processor brand text in /proc/cpuinfo");
}

void LMachineGetGPUDescriptions(LStringListTemplate<char>& list)
{
    list.Clear();
    const char* const kDevices = "/sys/bus/pci/devices";
    DIR* folder = opendir(kDevices);
    if (!folder) {
        LDebug::Log("IOServiceGetMatchingServices Error", true);
        return;
    }
    while (struct dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        char value[64];
        // Display controllers are PCI class 0x03.
        if (!ReadDeviceValue(kDevices, entry->d_name, "class", value, sizeof(value)) || strncmp(value, "0x03", 4) != 0)
            continue;
        char vendor[64];
        char device[64];
        ReadDeviceValue(kDevices, entry->d_name, "vendor", vendor, sizeof(vendor));
        ReadDeviceValue(kDevices, entry->d_name, "device", device, sizeof(device));
        char description[LSTR];
        if (!LookUpPciNames(HexDigits(vendor), HexDigits(device), description, sizeof(description)))
            snprintf(description, sizeof(description), "PCI display controller %.8s:%.8s", HexDigits(vendor),
                     HexDigits(device));
        list.Add(description);
    }
    closedir(folder);
}

bool LIsOS64Bit()
{
    struct utsname name;
    return uname(&name) == 0 && strcmp(name.machine, "x86_64") == 0;
}

void LMonitorInfo::GetMonitorResolution(int which, int& width, int& height)
{
    if (which == 0)
        appkit::VirtualDesktopSize(width, height);
    else
        appkit::PrimaryScreenSize(width, height);
}

int LMonitorInfo::GetMonitorCount()
{
    return appkit::ScreenCount();
}
