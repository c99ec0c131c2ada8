#pragma once
// The install step at launch. This build installs nothing itself (the distribution's package
// does): the step only keeps its flags and traces.

// Marks the installer as to be run at the install step ("-installer" on the command line).
void LInstallSetInstallerShouldRun();
// Whether the installer was asked for.
bool LInstallIsInstallerToRun();
// The install step at launch; false when this instance must end.
bool Install();

class LInstaller {
public:
    // Adds the application to the desktop's dock; nothing to add to on this system (traced).
    static void AddToDock(const char* bundlePath);
    // The application bundle's path, set by Install.
    static char szBundlePath[260];
};
