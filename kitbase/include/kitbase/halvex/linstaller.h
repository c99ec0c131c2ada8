#pragma once
// The install step at launch. A bundle ("<name>.app/Contents/Info.plist", the executable in
// "Contents/MacOS") started from outside the applications folders copies itself into the shared
// one (replacing an older copy; the folder is created when missing; with administrator rights
// only when the plain copy fails), runs the installer work (the bundle's shared files and
// the install bookkeeping in the settings) beside the language wizard, adds itself to the
// desktop's launcher and starts the installed copy. A program that does not run from a bundle
// (installed by the distribution's package) installs nothing itself: only the installer work runs
// when it is due.
//
// Nothing here stops the program from starting: a copy that fails is told to the user, who goes
// on with the program where it is.

#include <cstddef>
#include <ctime>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/mac/lstandardfolders.h"

// Settings of the applications folders.
#define LINSTALL_SECTION LSTANDARDFOLDER_APPLICATIONS_SECTION
// The folder shared by every user ("/opt/Halvex Software" unless set).
#define LINSTALL_APPLICATIONS_FOLDER_ITEM LSTANDARDFOLDER_APPLICATIONS_ITEM
// The user's own ("$HOME/Applications" unless set).
#define LINSTALL_USER_APPLICATIONS_FOLDER_ITEM LSTANDARDFOLDER_USER_APPLICATIONS_ITEM
// The launcher's list of programs: a count and one key per entry ("persistent-apps-<n>").
#define LINSTALL_DOCK_SECTION "Dock"
#define LINSTALL_DOCK_ITEM "persistent-apps"

// Marks the installer as to be run at the install step ("-installer" on the command line).
void LInstallSetInstallerShouldRun();
// Whether the installer was asked for.
bool LInstallIsInstallerToRun();
// The install step at launch; false when this instance must end.
bool Install();
// The same for the running bundle's path.
bool LInstallFrom(const char* runningBundle);
// The application's install hook, run by the installer work (none by default).
void LInstallSetInstallHook(void (*hook)());

// The folders, without a trailing '/'; out: LSTR characters.
void LInstallGetApplicationsFolder(char* out);
void LInstallGetUserApplicationsFolder(char* out);
// The running program's bundle ("…/<name>.app"), else the running program's folder.
void LInstallGetRunningBundlePath(char* out, size_t size);

// Puts the running bundle into the applications folder; false after a failure the user was told.
bool InstallAppInApplicationsFolder();
// Whether the installer work is due.
bool LUnixInstallShouldInstall();
// The installer work (always true).
bool LInstallerMain();
// Copies a folder tree without replacing any file the target has already.
void LInstallCopyFolderFiles(const char* root, const char* source, const char* target);
// The settings bookkeeping of an install.
void LInstallCommon();
void LUnixInstallCommon();
// Starts a program as a child of this one with the user's own rights (argument may be null);
// false when it could not be started.
bool LInstallProcessRunNonElevated(const char* command, const char* argument);

class LInstaller {
public:
    explicit LInstaller(const char* userName = nullptr);

    // Starts the program at szBundlePath as a new process.
    void RunTheProgram();
    // Copies the bundle's "install" folder into the install path.
    void _InstallFilesFromBundleInstallFolder();
    static void GetApplicationBundleInstallFolder(char* out);
    // Adds the bundle to the desktop's launcher: the launcher list in the settings and a desktop
    // entry in the user's applications data folder. Main thread only.
    static void AddToDock(const char* bundlePath);

    // The bundle path of the copy to run, set by Install.
    static char szBundlePath[260];
    char szUserName[260];
    char szInstallPath[260];
};
