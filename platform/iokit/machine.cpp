/*
 * Answers questions about the computer and its system by reading small text files under /proc,
 * /sys and /etc and by calling uname and sysconf. Nothing is cached: each call opens, reads and
 * closes what it needs, so the functions share no state and can be called in any order. Results go
 * out through reference parameters and the return value says whether there is one. Where an error
 * pointer is taken, it may be null. DisplayControllerNames goes furthest: it walks the PCI
 * devices, keeps the display controllers and turns their numeric ids into names.
 */
#include "platform/iokit/machine.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace iokit {

namespace {

const char* const kPciDevices = "/sys/bus/pci/devices";

// The first line of a small file under /sys, without its line end.
bool ReadSysLine(const std::string& path, std::string& out)
{
    out.clear();
    // The "e" in the mode makes the descriptor close-on-exec, so a program started meanwhile by
    // another thread does not inherit it.
    FILE* file = fopen(path.c_str(), "re");
    if (!file)
        return false;
    char line[256];
    bool ok = fgets(line, sizeof(line), file) != nullptr;
    fclose(file);
    if (ok) {
        // strcspn gives the length of the text when there is no line end, so the write then lands
        // on the terminator already there.
        line[strcspn(line, "\r\n")] = 0;
        out = line;
    }
    return ok;
}

// "0x8086" -> "8086".
std::string HexDigits(const std::string& text)
{
    // A text without the prefix, the empty one included, comes back unchanged.
    return text.compare(0, 2, "0x") == 0 ? text.substr(2) : text;
}

// Vendor and device names from the PCI name list, when the system has one.
bool LookUpPciNames(const char* vendor, const char* device, std::string& out)
{
    // In these lists a vendor line starts in the first column, its devices follow with one tab and
    // their subsystems with two. An empty id matches no line.
    static const char* const kLists[] = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
    for (const char* list : kLists) {
        FILE* file = fopen(list, "re");
        if (!file)
            continue;
        char line[512];
        std::string vendorName;
        bool inVendor = false;
        bool found = false;
        while (fgets(line, sizeof(line), file)) {
            line[strcspn(line, "\r\n")] = 0;
            if (line[0] == '#' || line[0] == 0)
                continue;
            if (line[0] != '\t') {
                // The next vendor line ends the block of the one sought, so the device is not
                // listed here. Reading on could match the same device number under another vendor.
                if (inVendor)
                    break;
                if (strncasecmp(line, vendor, 4) == 0 && line[4] == ' ') {
                    inVendor = true;
                    // Skips four digits and two spaces: "8086  Intel Corporation" gives "Intel
                    // Corporation". Device lines have a tab in front, hence the 7 below.
                    vendorName = line + 6;
                }
                continue;
            }
            if (inVendor && line[1] != '\t' && strncasecmp(line + 1, device, 4) == 0 && line[5] == ' ') {
                out = vendorName + " " + (line + 7);
                found = true;
                break;
            }
        }
        fclose(file);
        if (found)
            return true;
        // A known vendor with an unlisted device settles the answer, for example "Intel
        // Corporation device 1234". The second list is read only when the first is missing or
        // lacks the vendor.
        if (!vendorName.empty()) {
            out = vendorName + " device " + device;
            return true;
        }
    }
    return false;
}

// A "<key>: <number> kB" line of the kernel's memory statistics, in bytes.
bool ReadMemInfoBytes(const char* key, int64_t& bytes, int* error)
{
    FILE* f = fopen("/proc/meminfo", "re");
    if (!f) {
        if (error)
            *error = errno;
        return false;
    }
    char line[256];
    size_t keyLength = strlen(key);
    bool found = false;
    while (fgets(line, sizeof(line), f)) {
        // The colon test stops a key from matching a longer one: "Active" must not take the line
        // "Active(anon):".
        if (strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            long long kb = 0;
            found = sscanf(line + keyLength + 1, "%lld", &kb) == 1 && kb >= 0;
            // The kernel's kB are units of 1024 bytes: 2048 kB becomes 2097152.
            bytes = (int64_t)kb * 1024;
            break;
        }
    }
    fclose(f);
    // Zero tells the caller that the file was opened but held no usable line; a failed open gives
    // errno instead.
    if (!found && error)
        *error = 0;
    return found;
}

} // namespace

// The file repeats the processor's entry for each logical processor, so the first "model name"
// line is enough. Without such a line the result is false with error 0.
bool ProcessorBrandText(std::string& brand, int* error)
{
    brand.clear();
    FILE* file = fopen("/proc/cpuinfo", "re");
    if (!file) {
        if (error)
            *error = errno;
        return false;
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
        brand.assign(value, strcspn(value, "\r\n"));
        break;
    }
    fclose(file);
    if (brand.empty() && error)
        *error = 0;
    return !brand.empty();
}

// True means that the folder could be listed, so names may still be empty.
bool DisplayControllerNames(std::vector<std::string>& names)
{
    names.clear();
    DIR* folder = opendir(kPciDevices);
    if (!folder)
        return false;
    while (struct dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string device = std::string(kPciDevices) + "/" + entry->d_name + "/";
        std::string pciClass;
        // Display controllers are PCI class 0x03.
        if (!ReadSysLine(device + "class", pciClass) || pciClass.compare(0, 4, "0x03") != 0)
            continue;
        std::string vendorId;
        std::string deviceId;
        ReadSysLine(device + "vendor", vendorId);
        ReadSysLine(device + "device", deviceId);
        // Drops the prefix and bounds the length. An id that could not be read stays empty,
        // matches nothing in the lists and leads to the fallback name.
        vendorId = HexDigits(vendorId).substr(0, 8);
        deviceId = HexDigits(deviceId).substr(0, 8);
        std::string name;
        if (!LookUpPciNames(vendorId.c_str(), deviceId.c_str(), name))
            name = "PCI display controller " + vendorId + ":" + deviceId;
        names.push_back(name);
    }
    closedir(folder);
    return true;
}

bool IsOS64Bit()
{
    struct utsname name;
    // The machine field describes the kernel, not how this program was built.
    return uname(&name) == 0 && strcmp(name.machine, "x86_64") == 0;
}

// Takes up to three numbers from the kernel release: "6.8.0-45-generic" gives 6, 8 and 0. Parsing
// stops at the first number not followed by a dot, so "6.8-rc1" gives 6 and 8 and leaves fix at 0.
bool SystemVersion(unsigned& major, unsigned& minor, unsigned& fix)
{
    major = minor = fix = 0;
    struct utsname name;
    if (uname(&name) != 0)
        return false;
    unsigned* parts[3] = {&major, &minor, &fix};
    const char* p = name.release;
    for (unsigned* part : parts) {
        char* end = nullptr;
        *part = (unsigned)strtoul(p, &end, 10);
        if (*end != '.')
            break;
        p = end + 1;
    }
    return true;
}

namespace {

// The PRETTY_NAME of an os-release file: a value in quotes loses them and its escapes.
bool OsReleasePrettyName(const char* path, std::string& out)
{
    FILE* file = fopen(path, "re");
    if (!file)
        return false;
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof(line), file)) {
        if (strncmp(line, "PRETTY_NAME=", 12) != 0)
            continue;
        std::string value = line + 12;
        // When nothing but the line end is there, find_last_not_of gives npos, and npos + 1 wraps
        // to 0, so the whole value is erased.
        value.erase(value.find_last_not_of("\r\n") + 1);
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
            char quote = value[0];
            std::string plain;
            for (size_t i = 1; i + 1 < value.size(); i++) {
                // Only double quotes have escapes; in single quotes a backslash is an ordinary
                // character. The bound keeps the step from reaching the closing quote. For example
                // "A\"B" in double quotes becomes A"B.
                if (quote == '"' && value[i] == '\\' && i + 2 < value.size())
                    i++;
                plain += value[i];
            }
            value = plain;
        }
        out = value;
        found = !out.empty();
    }
    fclose(file);
    return found;
}

} // namespace

bool SystemNameAndVersion(std::string& text)
{
    text.clear();
    // The second path is tried only when the first gives no name. The kernel's name and release
    // are added after it, and stand alone if neither file has one.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
        if (OsReleasePrettyName(path, text))
            break;
    struct utsname name;
    if (uname(&name) == 0) {
        if (!text.empty())
            text += ", ";
        text += std::string(name.sysname) + " " + name.release;
    }
    return !text.empty();
}

void StandInSystemRelease(unsigned& major, unsigned& minor)
{
    // One 64-bit driver build and the permission queries of the newer releases.
    major = 10;
    minor = 15;
}

// Gives false and zeroes both numbers in every case; the system is not asked.
bool MarketingSystemRelease(unsigned& major, unsigned& minor)
{
    major = 0;
    minor = 0;
    return false;
}

bool PhysicalMemoryBytes(uint64_t& bytes)
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, so both signs are checked before the casts. 4194304 pages of
    // 4096 bytes give 17179869184.
    bytes = (pages > 0 && pageSize > 0) ? (uint64_t)pages * (uint64_t)pageSize : 0;
    return bytes != 0;
}

bool AvailableMemoryBytes(int64_t& bytes, int* error)
{
    bytes = 0;
    return ReadMemInfoBytes("MemAvailable", bytes, error);
}

bool ProcessVirtualBytes(int64_t& bytes, int* error)
{
    bytes = 0;
    long pageSize = sysconf(_SC_PAGESIZE);
    FILE* f = fopen("/proc/self/statm", "re");
    long long pages = 0;
    // The first number in statm is the process's whole virtual size in pages, so 2500 pages of
    // 4096 bytes are 10240000 bytes.
    bool read = f && fscanf(f, "%lld", &pages) == 1 && pageSize > 0;
    // errno is taken before fclose, which may change it.
    if (error)
        *error = read ? 0 : errno;
    if (f)
        fclose(f);
    if (read)
        bytes = (int64_t)pages * pageSize;
    return read;
}

} // namespace iokit
