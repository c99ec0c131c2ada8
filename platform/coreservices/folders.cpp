/*
 * Finds the user's home, account name and standard folders from the environment, the password
 * database and the freedesktop user-dirs.dirs file. FindFolder picks the source for each folder
 * type; the file's location and its $HOME entries in turn depend on HomeFolder.
 */
#include "platform/coreservices/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cs {

namespace {

// An absolute path from the environment; relative values are ignored, as the freedesktop
// rules ask.
bool AbsoluteFromEnvironment(const char* variable, std::string& out)
{
    // An unset or empty variable fails too, and out then keeps its value.
    const char* value = getenv(variable);
    if (!value || value[0] != '/')
        return false;
    out = value;
    return true;
}

std::string Join(std::string folder, const std::string& name)
{
    // Trailing slashes go, but a lone "/" stays: "/home/u//" and "x" give "/home/u/x", "/" and "x"
    // give "/x".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (name.empty())
        return folder;
    return folder == "/" ? folder + name : folder + "/" + name;
}

// <key> of the user's folder list: "$HOME/..." or an absolute path in double quotes; the last
// line of the key counts.
bool UserDirsEntry(const char* key, std::string& out)
{
    std::string config;
    if (!AbsoluteFromEnvironment("XDG_CONFIG_HOME", config))
        config = Join(HomeFolder(), ".config");
    FILE* file = fopen(Join(config, "user-dirs.dirs").c_str(), "re");
    if (!file)
        return false;
    size_t keyLength = strlen(key);
    bool found = false;
    char line[1024];
    while (fgets(line, sizeof(line), file)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (strncmp(p, key, keyLength) != 0)
            continue;
        p += keyLength;
        while (*p == ' ' || *p == '\t')
            p++;
        // Also rejects longer names that merely begin with the key.
        if (*p++ != '=')
            continue;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p++ != '"')
            continue;
        bool relative = strncmp(p, "$HOME", 5) == 0;
        // The name has to end after $HOME, so "$HOMES/x" is skipped. A bare "$HOME" leaves value
        // empty, and Join then returns the home folder itself.
        if (relative) {
            p += 5;
            if (*p == '/')
                p++;
            else if (*p != '"')
                continue;
        } else if (*p != '/') {
            continue;
        }
        std::string value;
        for (; *p && *p != '"'; p++) {
            // A backslash makes the next character literal, so an escaped quote doesn't end the
            // value.
            if (*p == '\\' && p[1])
                p++;
            value += *p;
        }
        out = relative ? Join(HomeFolder(), value) : value;
        found = true;
    }
    fclose(file);
    return found;
}

} // namespace

std::string HomeFolder()
{
    std::string home;
    if (AbsoluteFromEnvironment("HOME", home))
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 even when there is no entry, so found is tested as well. Its strings
    // lie in buffer; the returned std::string copies them in time.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// Asks the password database alone, not the environment; an empty string means no name was found.
std::string AccountUserName()
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::string();
}

// Returns false with path unchanged when nothing is configured, leaving any default to the caller.
// Whether the folder exists is not checked.
bool FindFolder(FolderType type, std::string& path)
{
    switch (type) {
    case kApplicationSupportFolderType:
        return AbsoluteFromEnvironment("XDG_DATA_HOME", path);
    case kCachesFolderType:
        return AbsoluteFromEnvironment("XDG_CACHE_HOME", path);
    case kMusicFolderType:
        return UserDirsEntry("XDG_MUSIC_DIR", path);
    case kDownloadsFolderType:
        return UserDirsEntry("XDG_DOWNLOAD_DIR", path);
    case kDesktopFolderType:
        return UserDirsEntry("XDG_DESKTOP_DIR", path);
    }
    return false;
}

} // namespace cs
