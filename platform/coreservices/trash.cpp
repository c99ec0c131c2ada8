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

// What a folder of the trash is when it is there already.
enum FolderCheck { kFolderMade, kFolderOwn, kFolderUnsafe, kFolderFailed };

// Makes the folder (mode 0700), or checks the one there: a real folder (not a link) owned by this
// user that nobody else may write; with exact, its mode must be 0700 itself.
FolderCheck EnsurePrivateFolder(const std::string& path, bool exact)
{
    if (mkdir(path.c_str(), 0700) == 0)
        return kFolderMade;
    if (errno != EEXIST)
        return kFolderFailed;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return kFolderFailed;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return kFolderUnsafe;
    if (exact ? (st.st_mode & 07777) != 0700 : (st.st_mode & 022) != 0)
        return kFolderUnsafe;
    return kFolderOwn;
}

// The shared trash an administrator may provide: a real folder with the sticky bit.
bool IsSharedTrash(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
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
    // Where the info file's Path= is relative to: the volume's top for a trash there.
    std::string top;
    struct stat home;
    if (platform::MakePrivateFolderTree(data) && stat(data.c_str(), &home) == 0 && home.st_dev == entry.st_dev) {
        trash = data + "/Trash";
        FolderCheck check = EnsurePrivateFolder(trash, false);
        if (check == kFolderFailed)
            return Fail(kTrashNoFolder, error, errno);
        if (check == kFolderUnsafe)
            return Fail(kTrashUnsafe, error, 0);
    } else {
        if (!VolumeMountPoint(FolderOf(path).c_str(), top))
            return Fail(kTrashNoPlace, error, errno);
        const std::string prefix = top == "/" ? "" : top;
        const std::string uid = std::to_string((unsigned)getuid());
        // The administrator's shared trash first; the user's own folder in it, never another's.
        if (IsSharedTrash(prefix + "/.Trash")) {
            FolderCheck check = EnsurePrivateFolder(prefix + "/.Trash/" + uid, false);
            if (check == kFolderMade || check == kFolderOwn)
                trash = prefix + "/.Trash/" + uid;
        }
        if (trash.empty()) {
            trash = prefix + "/.Trash-" + uid;
            FolderCheck check = EnsurePrivateFolder(trash, true);
            if (check == kFolderFailed)
                return Fail(kTrashNoFolder, error, errno);
            if (check == kFolderUnsafe)
                return Fail(kTrashUnsafe, error, 0);
        }
    }
    std::string files = trash + "/files";
    std::string info = trash + "/info";
    for (const std::string& folder : {files, info}) {
        FolderCheck check = EnsurePrivateFolder(folder, false);
        if (check == kFolderFailed)
            return Fail(kTrashNoFolder, error, errno);
        if (check == kFolderUnsafe)
            return Fail(kTrashUnsafe, error, 0);
    }

    // In a trash at the volume's top the origin is written relative to that top, so that it
    // still holds when the volume is mounted elsewhere.
    std::string origin = path;
    if (!top.empty()) {
        const std::string prefix = top == "/" ? "/" : top + "/";
        if (origin.compare(0, prefix.size(), prefix) == 0)
            origin = origin.substr(prefix.size());
    }
    std::string escaped = EscapePath(origin);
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
