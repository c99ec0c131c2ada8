#include "kitbase/halvex/laboutversion.h"

#include "kitbase/gen/ldebug.h"

bool LAboutCheckOSVersion(bool freshInstall)
{
    LTRACEPF("Fresh install: %s", freshInstall ? "true" : "false");
    return true;
}

void LAboutCheckForVersionUpdate(LWindow& window)
{
    (void)window;
    LTRACEPF("%s", "No newer version is offered by this build");
}
