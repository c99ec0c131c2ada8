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

void TraceFailure(const char* text, int error)
{
    errno = error;
    LTRACEUNIXERRORMSG(text);
}

} // namespace

bool LFile::DeleteToRecycleBin(const tchar* path)
{
    LTRACEPF("%s", path);
    if (!TestFileExists(path))
        return false;
    char source[LSTR];
    if (!AbsoluteEntryPath(source, path))
        return false;
    int error = 0;
    switch (cs::MoveObjectToTrash(source, &error)) {
    case cs::kTrashDone:
        return true;
    case cs::kTrashNoFolder:
        TraceFailure("LFile::DeleteToRecycleBin no trash folder: ", error);
        return false;
    case cs::kTrashInfoFile:
        TraceFailure("LFile::DeleteToRecycleBin info file: ", error);
        return false;
    case cs::kTrashRename:
        TraceFailure("LFile::DeleteToRecycleBin rename: ", error);
        return false;
    case cs::kTrashNoPlace:
        return false;
    }
    return false;
}
