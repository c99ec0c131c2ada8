#include "kitbase/halvex/linstaller.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lcfstring.h"

namespace {

bool gInstallerShouldRun = false;

} // namespace

char LInstaller::szBundlePath[260] = "";

void LInstallSetInstallerShouldRun()
{
    LDebug::Log("LInstallSetInstallerShouldRun", false);
    gInstallerShouldRun = true;
}

bool LInstallIsInstallerToRun()
{
    return gInstallerShouldRun;
}

bool Install()
{
    // The program runs from where the package put it: its folder is the bundle.
    char exe[260] = "";
    LGetBundleExeFile(exe, sizeof(exe));
    if (char* slash = strrchr(exe, '/'))
        *slash = 0;
    tstrlcpy(LInstaller::szBundlePath, exe, sizeof(LInstaller::szBundlePath));
    LTRACEPF("Bundle path: %s, installer to run: %s", LInstaller::szBundlePath, gInstallerShouldRun ? "yes" : "no");
    return true;
}

void LInstaller::AddToDock(const char* bundlePath)
{
    LTRACEPF("No dock to add %s to", bundlePath ? bundlePath : "");
}
