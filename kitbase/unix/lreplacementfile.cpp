/*
 * Replaces a file in one step: new content goes to a temporary file in the same folder, and a
 * rename puts it in place once complete. The constructor settles the target and opens the
 * temporary file, Write fills it, and Commit syncs, closes and renames. Until that rename the
 * target keeps its old content. Abandon, which the destructor also runs, removes the temporary
 * file; a non-empty szTemp marks that there is one to remove.
 */
#include "kitbase/unix/lreplacementfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"

namespace {

// A rename is sure to last only once the folder itself is on disk. A bare file name has no folder
// part, hence ".".
void SyncFolderOf(const char* path)
{
    char folder[LSTR];
    LFile::_GetFolderFromPath(folder, path);
    int fd = open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd != -1) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

LReplacementFile::LReplacementFile(const char* path)
{
    if (!path || !path[0])
        return;
    tstrlcpy(szTarget, path, LSTR);
    // A link stays a link: its target is what gets replaced.
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) && strlen(resolved) < LSTR)
            tstrlcpy(szTarget, resolved, LSTR);
    }
    char folder[LSTR];
    LFile::_GetFolderFromPath(folder, szTarget);
    // Beside the file, so that the rename never crosses a volume.
    LFile::GetTempFilePath(folder[0] ? folder : ".", szTemp, "");
    if (!szTemp[0])
        return;
    file.hFile = open(szTemp, O_RDWR | O_CLOEXEC);
    if (file.hFile == -1) {
        LTRACEUNIXERRORMSG("LReplacementFile open FAILED: ");
        unlink(szTemp);
        szTemp[0] = 0;
        return;
    }
    if (stat(szTarget, &st) == 0) {
        if (fchown(file.hFile, st.st_uid, st.st_gid) != 0) {
            // Only a privileged process may give a file away; the successor is then the caller's.
        }
        // Done after fchown, which may clear the set-user and set-group bits. The mask drops the
        // file type: 0100644 & 07777 is 0644.
        fchmod(file.hFile, st.st_mode & 07777);
    }
}

LReplacementFile::~LReplacementFile()
{
    Abandon();
}

bool LReplacementFile::Write(const void* data, size_t size)
{
    if (!IsOpen() || !file.Write(data, size)) {
        bFailed = true;
        return false;
    }
    return true;
}

bool LReplacementFile::Commit()
{
    if (HasFailed()) {
        Abandon();
        return false;
    }
    bool done = fsync(file.hFile) == 0;
    if (!done)
        LTRACEUNIXERRORMSG("LReplacementFile fsync FAILED: ");
    done = close(file.hFile) == 0 && done;
    // Marks it closed, so that Abandon does not close the same number again.
    file.hFile = -1;
    if (done && rename(szTemp, szTarget) != 0) {
        LTRACEUNIXERRORMSG("LReplacementFile rename FAILED: ");
        done = false;
    }
    if (!done) {
        Abandon();
        return false;
    }
    // From here the destructor's Abandon finds nothing to unlink.
    szTemp[0] = 0;
    SyncFolderOf(szTarget);
    return true;
}

void LReplacementFile::Abandon()
{
    LFileCloseHandle(file.hFile);
    if (szTemp[0])
        unlink(szTemp);
    szTemp[0] = 0;
    bFailed = true;
}
