#include "platform/coreservices/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "../common/privatefolders.h"
#include "platform/coreservices/folders.h"
#include "platform/coreservices/volumes.h"

namespace cs {

namespace {

// The folder (mode 0700) unless it is there already as a folder of its own, not a link.
bool EnsurePrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path as the info file's Path= value: every byte but the unreserved ones and '/' as %XX.
std::string EscapePath(const std::string& path)
{
    static const char unreserved[] = "-_.!~*'()/";
    std::string out;
    char escape[4];
    for (unsigned char c : path) {
        if ((isalnum(c) && c < 0x80) || (c && strchr(unreserved, c))) {
            out += (char)c;
        } else {
            snprintf(escape, sizeof(escape), "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

TrashStep Fail(TrashStep step, int* error, int value)
{
    if (error)
        *error = value;
    return step;
}

} // namespace

TrashStep MoveObjectToTrash(const std::string& path, int* error)
{
    if (error)
        *error = 0;
    struct stat entry;
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &entry) != 0)
        return Fail(kTrashNoPlace, error, errno);

    std::string data;
    if (!FindFolder(kApplicationSupportFolderType, data))
        data = HomeFolder() + "/.local/share";
    std::string trash;
    struct stat home;
    if (platform::MakePrivateFolderTree(data) && stat(data.c_str(), &home) == 0 && home.st_dev == entry.st_dev) {
        trash = data + "/Trash";
    } else {
        std::string top;
        if (!VolumeMountPoint(FolderOf(path).c_str(), top))
            return Fail(kTrashNoPlace, error, errno);
        char name[32];
        snprintf(name, sizeof(name), ".Trash-%u", (unsigned)getuid());
        trash = (top == "/" ? "" : top) + "/" + name;
    }
    std::string files = trash + "/files";
    std::string info = trash + "/info";
    if (!EnsurePrivateFolder(trash) || !EnsurePrivateFolder(files) || !EnsurePrivateFolder(info))
        return Fail(kTrashNoFolder, error, errno);

    std::string escaped = EscapePath(path);
    char date[32];
    time_t now = time(nullptr);
    struct tm local;
    strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", localtime_r(&now, &local));

    std::string name = path.substr(path.find_last_of('/') + 1);
    // The info file is created first and exclusively: it reserves the name in the trash.
    for (unsigned attempt = 1; attempt < 1000; attempt++) {
        std::string trashedName = attempt == 1 ? name : name + "." + std::to_string(attempt);
        std::string infoPath = info + "/" + trashedName + ".trashinfo";
        std::string trashedPath = files + "/" + trashedName;
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd == -1) {
            if (errno == EEXIST)
                continue;
            return Fail(kTrashInfoFile, error, errno);
        }
        struct stat taken;
        if (lstat(trashedPath.c_str(), &taken) == 0) {
            close(fd);
            unlink(infoPath.c_str());
            continue;
        }
        std::string text = "[Trash Info]\nPath=" + escaped + "\nDeletionDate=" + date + "\n";
        bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
        written = close(fd) == 0 && written;
        if (written && rename(path.c_str(), trashedPath.c_str()) == 0)
            return kTrashDone;
        int failure = errno;
        unlink(infoPath.c_str());
        return Fail(written ? kTrashRename : kTrashInfoFile, error, failure);
    }
    return Fail(kTrashNoPlace, error, 0);
}

} // namespace cs
