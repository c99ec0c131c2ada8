// "Move to the Trash": the freedesktop Trash. A file on the volume of the user's data folder
// goes to the home trash ($XDG_DATA_HOME/Trash), any other to the .Trash-<uid> folder at the top
// of its own volume, so that the move is always a rename and never a copy. Each trashed item
// gets an info file that records where it came from and when.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "lfilefolderpath.h"

namespace {

// The folder (mode 0700) unless it is there already as a folder of its own, not a link.
bool EnsurePrivateFolder(const char* path)
{
    if (mkdir(path, 0700) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The path as the info file's Path= value: every byte but the unreserved ones and '/' as %XX.
bool EscapePath(char* out, size_t size, const char* path)
{
    static const char unreserved[] = "-_.!~*'()/";
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)path; *p; p++) {
        if (n + 4 > size)
            return false;
        if (isalnum(*p) && *p < 0x80)
            out[n++] = (char)*p;
        else if (strchr(unreserved, *p))
            out[n++] = (char)*p;
        else
            n += snprintf(out + n, size - n, "%%%02X", *p);
    }
    out[n] = 0;
    return true;
}

// The absolute path of the entry itself (its folder resolved, its name kept as it is).
bool AbsoluteEntryPath(char* out, const char* path)
{
    char entry[LSTR];
    LFileCopyFolderPath(entry, path);
    char folder[LSTR];
    char name[LSTR];
    LFile::_GetFolderFromPath(folder, entry);
    LFile::_GetFileFromPath(name, entry);
    if (name[0] == 0)
        return false;
    char resolved[PATH_MAX];
    if (!realpath(folder[0] ? folder : ".", resolved))
        return false;
    return snprintf(out, LSTR, "%s/%s", strcmp(resolved, "/") == 0 ? "" : resolved, name) < LSTR;
}

} // namespace

bool LFile::DeleteToRecycleBin(const tchar* path)
{
    LTRACEPF("%s", path);
    if (!TestFileExists(path))
        return false;
    char source[LSTR];
    struct stat entry;
    if (!AbsoluteEntryPath(source, path) || lstat(source, &entry) != 0)
        return false;

    char trash[LSTR];
    char data[LSTR];
    GetUserDataFolder(data);
    struct stat home;
    if (stat(data, &home) == 0 && home.st_dev == entry.st_dev) {
        _MakeFilePath(trash, data, "Trash", "");
    } else {
        char folder[LSTR];
        char top[LSTR];
        _GetFolderFromPath(folder, source);
        if (!GetVolumeMountPoint(top, folder))
            return false;
        char name[32];
        snprintf(name, sizeof(name), ".Trash-%u", (unsigned)getuid());
        _MakeFilePath(trash, top, name, "");
    }
    char files[LSTR];
    char info[LSTR];
    if (!trash[0] || !_MakeFilePath(files, trash, "files", "") || !_MakeFilePath(info, trash, "info", ""))
        return false;
    if (!EnsurePrivateFolder(trash) || !EnsurePrivateFolder(files) || !EnsurePrivateFolder(info)) {
        LTRACEUNIXERRORMSG("LFile::DeleteToRecycleBin no trash folder: ");
        return false;
    }

    char escaped[3 * LSTR];
    if (!EscapePath(escaped, sizeof(escaped), source))
        return false;
    char date[32];
    time_t now = time(nullptr);
    struct tm local;
    strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", localtime_r(&now, &local));

    char name[LSTR];
    _GetFileFromPath(name, source);
    // The info file is created first and exclusively: it reserves the name in the trash.
    for (unsigned attempt = 1; attempt < 1000; attempt++) {
        char trashedName[LSTR];
        char infoPath[LSTR];
        char trashedPath[LSTR];
        int length = attempt == 1 ? snprintf(trashedName, sizeof(trashedName), "%s", name)
                                  : snprintf(trashedName, sizeof(trashedName), "%s.%u", name, attempt);
        if (length >= LSTR ||
            snprintf(infoPath, sizeof(infoPath), "%s/%s.trashinfo", info, trashedName) >= LSTR ||
            snprintf(trashedPath, sizeof(trashedPath), "%s/%s", files, trashedName) >= LSTR)
            return false;
        int fd = open(infoPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd == -1) {
            if (errno == EEXIST)
                continue;
            LTRACEUNIXERRORMSG("LFile::DeleteToRecycleBin info file: ");
            return false;
        }
        struct stat taken;
        if (lstat(trashedPath, &taken) == 0) {
            close(fd);
            unlink(infoPath);
            continue;
        }
        char text[4 * LSTR];
        length = snprintf(text, sizeof(text), "[Trash Info]\nPath=%s\nDeletionDate=%s\n", escaped, date);
        bool written = length > 0 && write(fd, text, length) == length;
        written = close(fd) == 0 && written;
        if (written && rename(source, trashedPath) == 0)
            return true;
        LTRACEUNIXERRORMSG("LFile::DeleteToRecycleBin rename: ");
        unlink(infoPath);
        return false;
    }
    return false;
}
