#include "kitbase/mac/lsystemversion.h"

#include "platform/iokit/machine.h"

void LGetSystemVersion(unsigned& major, unsigned& minor)
{
    struct Release {
        unsigned major = 0;
        unsigned minor = 0;
        Release() { iokit::StandInSystemRelease(major, minor); }
    };
    static const Release release;
    major = release.major;
    minor = release.minor;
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
