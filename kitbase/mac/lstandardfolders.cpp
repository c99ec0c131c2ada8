// The standard folders: the user's data, cache (the program's temporary folder), music,
// download and applications folders, the application's own folders inside the data folder, the
// program's install folder and another installed application.
//
// The application's folders are the user's own (mode 0700); only the sub-folders of "Shared",
// meant for every user of the machine, are opened up.

#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lstandardfolders.h"
#include "kitbase/mac/lusersettings.h"
#include "../gen/lfilefolderpath.h"
#include "platform/corefoundation/bundle.h"
#include "platform/coreservices/folders.h"

namespace {

const char* const kProductFolder = "Kelvaro";
const char* const kSharedFolder = "Shared";
// Overrides the install folder (tests, runs from the build tree).
const char* const kBundleVariable = "KELVARO_BUNDLE_PATH";
// Overrides the machine's applications folder (tests, which must not install into the real one).
const char* const kApplicationsVariable = "KELVARO_APPLICATIONS_FOLDER";
const mode_t kPrivateFolderMode = 0700;

void GetUserHomeFolder(char* out)
{
    LFileCopyFolderPath(out, cs::HomeFolder().c_str());
}

// The folder the system names for the identifier; false when it names none.
bool SystemUserFolder(char* out, unsigned directoryId)
{
    cs::FolderType type;
    switch (directoryId) {
    case LSTANDARDFOLDER_APPLICATIONSUPPORT:
        type = cs::kApplicationSupportFolderType;
        break;
    case LSTANDARDFOLDER_CACHES:
        type = cs::kCachesFolderType;
        break;
    case LSTANDARDFOLDER_MUSIC:
        type = cs::kMusicFolderType;
        break;
    case LSTANDARDFOLDER_DOWNLOADS:
        type = cs::kDownloadsFolderType;
        break;
    case LSTANDARDFOLDER_DESKTOP:
        type = cs::kDesktopFolderType;
        break;
    default:
        // LSTANDARDFOLDER_APPLICATIONS, which GetUserApplicationsFolder asks for, has no case and
        // ends here, so that folder comes from the default name under the home folder.
        return false;
    }
    std::string path;
    if (!cs::FindFolder(type, path))
        return false;
    LFileCopyFolderPath(out, path.c_str());
    return true;
}

// Of the folders the system names, only these two are created when missing. Music, downloads and
// desktop are reported as they are, present or not.
bool IsBaseFolder(unsigned directoryId)
{
    return directoryId == LSTANDARDFOLDER_APPLICATIONSUPPORT || directoryId == LSTANDARDFOLDER_CACHES;
}

// Only a missing folder gets the private mode; one that exists keeps the permissions it has.
void CreatePrivateFolderTreeWhenMissing(const char* path)
{
    if (!LFile::TestFolderExists(path))
        LFile::CreateFolderTree(path, kPrivateFolderMode);
}

// Whether the bundle folder declares an identifier (CFBundleIdentifier in Contents/Info.plist).
bool BundleHasIdentifier(const char* bundle)
{
    char path[LSTR];
    // A path that was cut off would name some other file, so it counts as having no identifier.
    if (snprintf(path, sizeof(path), "%s/Contents/Info.plist", bundle) >= (int)sizeof(path))
        return false;
    FILE* file = fopen(path, "re");
    if (!file)
        return false;
    // One byte is kept for the closing zero that strstr needs, so at most 65,535 bytes are
    // searched. A key further on, or a property list in binary form, is not found.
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
            // The first character after the white space decides:
            // "<string>com.example.app</string>" gives 'c' and true, while "<string> </string>"
            // reaches '<' and gives false.
            found = *p && *p != '<';
        }
    }
    return found;
}

} // namespace

// Asks the system first and falls back to defaultName under the home folder, for example "/home/u"
// and ".local/share" to "/home/u/.local/share". The fallback folder is created for any identifier,
// the system's own only for the base folders. An empty out means that no folder could be found,
// and callers must test for it before joining a name to it.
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
    // An empty home folder is rejected first, since joining the name to it would give a path that
    // depends on the current directory.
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
    // GetUserSpecialFolder has already tried to create the folder with its parents; this is one
    // more try for when it is still not there.
    if (out[0] && !TestFolderExists(out))
        CreateFolder(out, kPrivateFolderMode);
}

// The environment variable wins over the user setting, and the setting over the built-in default.
// Either override counts only as an absolute path: a value such as "apps" is passed over and the
// next source is asked.
void LFile::GetApplicationsFolder(char* out)
{
    const char* folder = getenv(kApplicationsVariable);
    if (folder && folder[0] == '/') {
        LFileCopyFolderPath(out, folder);
        return;
    }
    char set[LSTR] = "";
    LUserSettingGetString(LSTANDARDFOLDER_APPLICATIONS_SECTION, LSTANDARDFOLDER_APPLICATIONS_ITEM, "", set);
    if (set[0] == '/') {
        LFileCopyFolderPath(out, set);
        return;
    }
    // The system has no machine-wide applications folder to name: the maker's folder in /opt.
    LTRACEF("%s", "Application path not found by system, manually creating path");
    LFileCopyFolderPath(out, LSTANDARDFOLDER_SHARED_APPLICATIONS_DEFAULT);
}

// Creates the folder on the way but does not look at the result, so a filled out says where the
// folder belongs, not that it exists. An empty out is the failure sign that the sub-folder methods
// below pass on.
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

// The second argument has no effect; the folder is the same as that of the version without it.
void LFile::GetUserDataFolderApp(char* out, const char*)
{
    GetUserDataFolderApp(out);
}

// The parent is obtained first, which also creates it, because CreateFolder is then asked for just
// the last level. GetSharedDataFolderApp is this same method with a fixed name, so "Shared" itself
// stays private.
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
    // Access is opened only for a folder created in this call. One that already exists keeps its
    // permissions, even if they were narrowed later.
    if (!TestFolderExists(out)) {
        CreateFolder(out);
        SetFolderSecurityAllAccess(out);
    }
}

// out must have room for LSTR characters. snprintf returns the length it would have liked to
// write, so a cut path is reported as LSTR - 1, the number of characters that are really there.
int LFile::GetHelpFolder(char* out)
{
    char program[LSTR];
    GetProgramFolderApp(program);
    int length = snprintf(out, LSTR, "%s%s", program, "/resources/help");
    return length < LSTR ? length : LSTR - 1;
}

// An absolute path in the environment variable is used as it stands. Otherwise the folder is the
// one that holds the running executable: "/opt/x/app" gives "/opt/x". out is empty when that
// cannot be found.
void LFile::GetProgramFolderApp(char* out)
{
    const char* bundle = getenv(kBundleVariable);
    if (bundle && bundle[0] == '/') {
        LFileCopyFolderPath(out, bundle);
        return;
    }
    std::string executable;
    int error = 0;
    if (!cf::BundleCopyExecutablePath(executable, &error) || executable.size() >= LSTR) {
        // errno is set by hand for the trace: the call's own error, or ENAMETOOLONG when the path
        // was found but does not fit.
        errno = error ? error : ENAMETOOLONG;
        LTRACEUNIXERRORMSG("LFile::GetProgramFolderApp readlink FAILED: ");
        out[0] = 0;
        return;
    }
    char path[LSTR];
    LFileCopyFolderPath(path, executable.c_str());
    _GetFolderFromPath(out, path);
}

// Puts the path of the bundle folder in out, not that of a file inside it. The user's own folder
// goes first, and there the bundle must also declare an identifier; in the machine's folder it is
// enough that the bundle exists. After a false result out still holds the last path tried, so the
// return value has to be checked.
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

// The caller learns nothing of a failure. A file that does not carry the attribute makes
// removexattr fail too, so a trace here need not mean trouble.
void LFile::RemoveFileAttributeQuarantine(const char* path)
{
    // Extended attributes of users live in the "user." namespace here.
    if (removexattr(path, "user.com.apple.quarantine") != 0)
        LTRACEUNIXERRORMSG("LFile::RemoveFileAttributeQuarantine removexattr FAILED: ");
}
