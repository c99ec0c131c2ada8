#pragma once
// The user's standard folders, as the platform's folder search names them (data, cache, music,
// downloads, desktop). The LFile operations built on them are declared in lfile.h.

#include "kitbase/gen/lfile.h"

// The settings of the applications folders, read by LFile::GetApplicationsFolder and the
// installer: the folder every user shares ("/opt/Halvex Software" unless set) and the user's own
// ("$HOME/Applications" unless set).
#define LSTANDARDFOLDER_APPLICATIONS_SECTION "Install"
#define LSTANDARDFOLDER_APPLICATIONS_ITEM "ApplicationsFolder"
#define LSTANDARDFOLDER_USER_APPLICATIONS_ITEM "UserApplicationsFolder"
#define LSTANDARDFOLDER_SHARED_APPLICATIONS_DEFAULT "/opt/Halvex Software"

// The system's identifiers of the standard folders.
enum LStandardFolderId : unsigned {
    LSTANDARDFOLDER_APPLICATIONS = 1,
    LSTANDARDFOLDER_DESKTOP = 12,
    LSTANDARDFOLDER_CACHES = 13,
    LSTANDARDFOLDER_APPLICATIONSUPPORT = 14,
    LSTANDARDFOLDER_DOWNLOADS = 15,
    LSTANDARDFOLDER_MUSIC = 18
};

// The user's folder of the identifier, without a trailing '/'. When the system names none, the
// home folder joined with defaultName, created (mode 0700) when missing. The data and cache base
// folders are created (mode 0700) when missing, as the freedesktop rules ask; the other folders
// the system names are not.
void GetUserSpecialFolder(char* out, unsigned directoryId, const char* defaultName);
