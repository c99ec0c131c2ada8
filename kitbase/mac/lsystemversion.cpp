#include "kitbase/mac/lsystemversion.h"

#include "platform/iokit/machine.h"

LSystemReleaseFunction gpfnLSystemRelease = iokit::StandInSystemRelease;

void LGetSystemVersion(unsigned& major, unsigned& minor)
{
    major = 0;
    minor = 0;
    if (gpfnLSystemRelease)
        gpfnLSystemRelease(major, minor);
}

bool LIsSystemVersionAbove10(unsigned minorVersion)
{
    unsigned major = 0, minor = 0;
    LGetSystemVersion(major, minor);
    return major > 10 || (major == 10 && minor > minorVersion);
}

bool LIsSystemVersion1014OrLater()
{
    return LIsSystemVersionAbove10(13);
}
