/*
 * Compares the running macOS version, read through a replaceable function pointer, with fixed
 * limits. The version is fetched anew for each question and not cached.
 */
#include "kitbase/mac/lsystemversion.h"

#include <ctime>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "platform/iokit/machine.h"

LSystemReleaseFunction gpfnLSystemRelease = iokit::StandInSystemRelease;

void LGetSystemVersion(unsigned& major, unsigned& minor)
{
    // Zeroed first, so with no function set the version reads 0.0 and the comparisons below give
    // false.
    major = 0;
    minor = 0;
    if (gpfnLSystemRelease)
        gpfnLSystemRelease(major, minor);
}

bool LIsSystemVersionAbove10(unsigned minorVersion)
{
    unsigned major = 0, minor = 0;
    LGetSystemVersion(major, minor);
    // With minorVersion 13, 10.13 gives false, while 10.14 and 11.0 give true.
    return major > 10 || (major == 10 && minor > minorVersion);
}

bool LIsSystemVersion1014OrLater()
{
    return LIsSystemVersionAbove10(13);
}

bool IsOSLaterThanSupported()
{
    unsigned major = 0, minor = 0;
    LGetSystemVersion(major, minor);
    return IsOSLaterThanSupported(major, minor);
}

bool IsOSLaterThanSupported(unsigned major, unsigned minor)
{
    // 1 July 2019, 00:00 local time.
    struct tm announced = {};
    announced.tm_year = 2019 - 1900;
    announced.tm_mon = 6;
    announced.tm_mday = 1;
    announced.tm_isdst = -1;
    const time_t since = mktime(&announced);
    // The date affects only this log line, not the result.
    if (since != (time_t)-1 && LClockWallTime().tv_sec >= since)
        LDebug::Log("May need to update this now for a recently announced new macOS release", false);
    return major > 10 || (major == 10 && minor > 14);
}
