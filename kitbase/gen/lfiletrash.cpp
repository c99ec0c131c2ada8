// "Move to the Trash": the entry goes to the user's Trash (the platform's), never copied.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "lfilefolderpath.h"
#include "platform/coreservices/trash.h"

namespace {

// The absolute path of the entry itself (its folder resolved, its name kept as it is).
bool AbsoluteEntryPath(char* out, const char* path)
{
    char entry[LSTR];
    if (!LFileCopyFolderPath(entry, path))
        return false;
    // Split at the last '/' only: on this system a backslash is part of a file's name.
    char* slash = strrchr(entry, '/');
    // Without a slash the whole entry is the name and folder stays empty, which realpath below
    // gets as ".".
    const char* name = slash ? slash + 1 : entry;
    char folder[LSTR] = "";
    if (slash) {
        // The entry "/a" keeps the one character "/" as its folder; "/tmp/a" keeps the first four,
        // "/tmp".
        const size_t length = slash == entry ? 1 : (size_t)(slash - entry);
        memcpy(folder, entry, length);
        folder[length] = 0;
    }
    if (name[0] == 0)
        return false;
    char resolved[PATH_MAX];
    // Only the folder is resolved. Resolving the whole path would follow a symbolic link, and its
    // target would be moved instead of the link.
    if (!realpath(folder[0] ? folder : ".", resolved))
        return false;
    // A folder that resolves to "/" is written as nothing, so the result is "/a" and not "//a". A
    // path that does not fit in LSTR gives false.
    return snprintf(out, LSTR, "%s/%s", strcmp(resolved, "/") == 0 ? "" : resolved, name) < LSTR;
}

void TraceFailure(const char* text, int error)
{
    // errno may have changed since the failure, so the saved code is put back before the trace
    // macro runs.
    errno = error;
    LTRACEUNIXERRORMSG(text);
}

} // namespace

bool LFile::DeleteToRecycleBin(const tchar* path)
{
    TrashFailure why;
    int error;
    return DeleteToRecycleBin(path, why, error);
}

bool LFile::DeleteToRecycleBin(const tchar* path, TrashFailure& why, int& error)
{
    LTRACEPF("%s", path);
    // Preset for the two early returns below, which report a missing entry with error 0.
    why = kTrashMissing;
    error = 0;
    if (!TestFileExists(path))
        return false;
    char source[LSTR];
    if (!AbsoluteEntryPath(source, path))
        return false;
    const cs::TrashStep step = cs::MoveObjectToTrash(source, &error);
    const bool denied = error == EACCES || error == EPERM || error == EROFS;
    switch (step) {
    case cs::kTrashDone:
        why = kTrashMoved;
        return true;
    case cs::kTrashNoFolder:
        TraceFailure("LFile::DeleteToRecycleBin no trash folder: ", error);
        why = kTrashNoTrash;
        return false;
    case cs::kTrashUnsafe:
        LTRACEPF("LFile::DeleteToRecycleBin the volume's trash folder is not the user's own: %s", source);
        why = kTrashNoTrash;
        return false;
    case cs::kTrashInfoFile:
        TraceFailure("LFile::DeleteToRecycleBin info file: ", error);
        why = denied ? kTrashDenied : kTrashFailed;
        return false;
    case cs::kTrashRename:
        TraceFailure("LFile::DeleteToRecycleBin rename: ", error);
        why = denied ? kTrashDenied : kTrashFailed;
        return false;
    case cs::kTrashNoPlace:
        // Here error 0 counts as a missing entry, like ENOENT; other codes are a general failure.
        why = error == ENOENT || error == 0 ? kTrashMissing : kTrashFailed;
        return false;
    }
    why = kTrashFailed;
    return false;
}
