// The standard folders: the user's data, cache (the program's temporary folder), music,
// download and applications folders, the application's own folders inside the data folder, the
// program's install folder and another installed application.
//
// The application's folders are the user's own (mode 0700); only the sub-folders of "Shared",
// meant for every user of the machine, are opened up.

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lstandardfolders.h"
#include "../gen/lfilefolderpath.h"

namespace {

const char* const kProductFolder = "Kelvaro";
const char* const kSharedFolder = "Shared";
// Overrides the install folder (tests, runs from the build tree).
const char* const kBundleVariable = "KELVARO_BUNDLE_PATH";
const mode_t kPrivateFolderMode = 0700;

void GetUserHomeFolder(char* out)
{
    const char* home = getenv("HOME");
    if (home && home[0] == '/') {
        LFileCopyFolderPath(out, home);
        return;
    }
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir)
        LFileCopyFolderPath(out, found->pw_dir);
    else
        LFileCopyFolderPath(out, "/");
}

// An absolute path from the environment; relative values are ignored, as the freedesktop
// rules ask.
bool AbsoluteFromEnvironment(char* out, const char* variable)
{
    const char* value = getenv(variable);
    if (!value || value[0] != '/')
        return false;
    LFileCopyFolderPath(out, value);
    return true;
}

// XDG_<key>_DIR of $XDG_CONFIG_HOME/user-dirs.dirs: "$HOME/..." or an absolute path in double
// quotes; the last line of the key counts.
bool UserDirsEntry(char* out, const char* key)
{
    char config[LSTR];
    if (!AbsoluteFromEnvironment(config, "XDG_CONFIG_HOME")) {
        char home[LSTR];
        GetUserHomeFolder(home);
        LFile::_MakeFilePath(config, home, ".config", "");
    }
    char path[LSTR];
    LFile::_MakeFilePath(path, config, "user-dirs.dirs", "");
    FILE* file = fopen(path, "re");
    if (!file)
        return false;
    char name[64];
    snprintf(name, sizeof(name), "XDG_%s_DIR", key);
    size_t nameLength = strlen(name);
    bool found = false;
    char line[1024];
    while (fgets(line, sizeof(line), file)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (strncmp(p, name, nameLength) != 0)
            continue;
        p += nameLength;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p++ != '=')
            continue;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p++ != '"')
            continue;
        bool relative = strncmp(p, "$HOME", 5) == 0;
        if (relative) {
            p += 5;
            if (*p == '/')
                p++;
            else if (*p != '"')
                continue;
        } else if (*p != '/') {
            continue;
        }
        char value[LSTR];
        size_t n = 0;
        for (; *p && *p != '"'; p++) {
            if (*p == '\\' && p[1])
                p++;
            if (n < sizeof(value) - 1)
                value[n++] = *p;
        }
        value[n] = 0;
        if (relative) {
            char home[LSTR];
            GetUserHomeFolder(home);
            LFile::_MakeFilePath(out, home, value, "");
            LFileCopyFolderPath(out, out);
        } else {
            LFileCopyFolderPath(out, value);
        }
        found = true;
    }
    fclose(file);
    return found;
}

// The folder the system names for the identifier; false when it names none.
bool SystemUserFolder(char* out, unsigned directoryId)
{
    switch (directoryId) {
    case LSTANDARDFOLDER_APPLICATIONSUPPORT:
        return AbsoluteFromEnvironment(out, "XDG_DATA_HOME");
    case LSTANDARDFOLDER_CACHES:
        return AbsoluteFromEnvironment(out, "XDG_CACHE_HOME");
    case LSTANDARDFOLDER_MUSIC:
        return UserDirsEntry(out, "MUSIC");
    case LSTANDARDFOLDER_DOWNLOADS:
        return UserDirsEntry(out, "DOWNLOAD");
    case LSTANDARDFOLDER_DESKTOP:
        return UserDirsEntry(out, "DESKTOP");
    default:
        return false;
    }
}

bool IsBaseFolder(unsigned directoryId)
{
    return directoryId == LSTANDARDFOLDER_APPLICATIONSUPPORT || directoryId == LSTANDARDFOLDER_CACHES;
}

void CreatePrivateFolderTreeWhenMissing(const char* path)
{
    if (!LFile::TestFolderExists(path))
        LFile::CreateFolderTree(path, kPrivateFolderMode);
}

// Whether the bundle folder declares an identifier (CFBundleIdentifier in Contents/Info.plist).
bool BundleHasIdentifier(const char* bundle)
{
    char path[LSTR];
    if (snprintf(path, sizeof(path), "%s/Contents/Info.plist", bundle) >= (int)sizeof(path))
        return false;
    FILE* file = fopen(path, "re");
    if (!file)
        return false;
    const size_t limit = 65536;
    std::unique_ptr<char[]> text(new char[limit]);
    char* buffer = text.get();
    size_t length = fread(buffer, 1, limit - 1, file);
    fclose(file);
    buffer[length] = 0;
    bool found = false;
    const char* key = strstr(buffer, "<key>CFBundleIdentifier</key>");
    if (key) {
        const char* p = key + strlen("<key>CFBundleIdentifier</key>");
        while (isspace((unsigned char)*p))
            p++;
        if (strncmp(p, "<string>", 8) == 0) {
            p += 8;
            while (isspace((unsigned char)*p))
                p++;
            found = *p && *p != '<';
        }
    }
    return found;
}

} // namespace

void GetUserSpecialFolder(char* out, unsigned directoryId, const char* defaultName)
{
    out[0] = 0;
    if (SystemUserFolder(out, directoryId)) {
        if (out[0] && IsBaseFolder(directoryId))
            CreatePrivateFolderTreeWhenMissing(out);
        return;
    }
    LTRACEF("%s", "Directory path not found by system, manually generating default folder in app home directory");
    char home[LSTR];
    GetUserHomeFolder(home);
    if (home[0] && LFile::_MakeFilePath(out, home, defaultName, ""))
        CreatePrivateFolderTreeWhenMissing(out);
    else
        out[0] = 0;
}

void LFile::GetUserDataFolder(char* out)
{
    GetUserSpecialFolder(out, LSTANDARDFOLDER_APPLICATIONSUPPORT, ".local/share");
}

void LFile::GetUserMusicFolder(char* out)
{
    GetUserSpecialFolder(out, LSTANDARDFOLDER_MUSIC, "Music");
}

void LFile::GetUserDownloadFolder(char* out)
{
    GetUserSpecialFolder(out, LSTANDARDFOLDER_DOWNLOADS, "Downloads");
}

void LFile::GetUserApplicationsFolder(char* out)
{
    GetUserSpecialFolder(out, LSTANDARDFOLDER_APPLICATIONS, "Applications");
}

void LFile::GetTempFolder(char* out)
{
    GetUserSpecialFolder(out, LSTANDARDFOLDER_CACHES, ".cache");
    if (out[0] && !TestFolderExists(out))
        CreateFolder(out, kPrivateFolderMode);
}

void LFile::GetApplicationsFolder(char* out)
{
    // The system has no machine-wide applications folder to name here.
    LTRACEF("%s", "Application path not found by system, manually creating path");
    LFileCopyFolderPath(out, "/Applications");
}

void LFile::GetUserDataFolderApp(char* out)
{
    char data[LSTR];
    GetUserDataFolder(data);
    // An empty folder (one that did not fit) would make the join a relative path.
    if (!data[0] || !_MakeFilePath(out, data, kProductFolder, "")) {
        out[0] = 0;
        return;
    }
    CreateFolder(out, kPrivateFolderMode);
}

void LFile::GetUserDataFolderApp(char* out, const char*)
{
    GetUserDataFolderApp(out);
}

void LFile::GetUserDataFolderAppSubFolder(const char* name, char* out)
{
    char app[LSTR];
    GetUserDataFolderApp(app);
    if (!app[0] || !_MakeFilePath(out, app, name, "")) {
        out[0] = 0;
        return;
    }
    CreateFolder(out, kPrivateFolderMode);
}

void LFile::GetSharedDataFolderApp(char* out)
{
    GetUserDataFolderAppSubFolder(kSharedFolder, out);
}

void LFile::GetSharedDataFolderAppSubFolder(const char* name, char* out)
{
    char shared[LSTR];
    GetSharedDataFolderApp(shared);
    if (!shared[0] || !_MakeFilePath(out, shared, name, "")) {
        out[0] = 0;
        return;
    }
    if (!TestFolderExists(out)) {
        CreateFolder(out);
        SetFolderSecurityAllAccess(out);
    }
}

int LFile::GetHelpFolder(char* out)
{
    char program[LSTR];
    GetProgramFolderApp(program);
    int length = snprintf(out, LSTR, "%s%s", program, "/resources/help");
    return length < LSTR ? length : LSTR - 1;
}

void LFile::GetProgramFolderApp(char* out)
{
    if (AbsoluteFromEnvironment(out, kBundleVariable))
        return;
    char executable[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length >= LSTR)
        errno = ENAMETOOLONG;
    if (length <= 0 || length >= LSTR) {
        LTRACEUNIXERRORMSG("LFile::GetProgramFolderApp readlink FAILED: ");
        out[0] = 0;
        return;
    }
    executable[length] = 0;
    char path[LSTR];
    LFileCopyFolderPath(path, executable);
    _GetFolderFromPath(out, path);
}

bool LFile::GetInstalledApplicationExePath(char* out, const char* bundleName)
{
    char folder[LSTR];
    GetUserApplicationsFolder(folder);
    _MakeFilePath(out, folder, bundleName, "");
    if (TestFolderExists(out) && BundleHasIdentifier(out))
        return true;
    GetApplicationsFolder(folder);
    _MakeFilePath(out, folder, bundleName, "");
    return TestFolderExists(out);
}

void LFile::RemoveFileAttributeQuarantine(const char* path)
{
    // Extended attributes of users live in the "user." namespace here.
    if (removexattr(path, "user.com.apple.quarantine") != 0)
        LTRACEUNIXERRORMSG("LFile::RemoveFileAttributeQuarantine removexattr FAILED: ");
}
