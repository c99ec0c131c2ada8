// The file layer's system side: the timed locking opens, temporary files, existence, size, time
// and attribute queries, and the volume a path lies on.

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/unix/lfileref.h"
#include "platform/coreservices/volumes.h"
#include "platform/iokit/process.h"

namespace {

// The system's second existence test, for paths the access test cannot see. The platform's URL
// reachability test stands here as a status call.
bool LFileURLReachable(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Trace line of a failed status call: the text and the system's error text.
void TraceSystemError(const char* text)
{
    char message[LSTR];
    LTRACE(text, strerror_r(errno, message, sizeof(message)));
}

// Opens with flags (close-on-exec added, mode 0666 reduced by the creation mask) and takes the
// lock with the timed back-off. A lock that stays with another holder leaves the file unlocked.
int OpenTimed(const char* path, int flags, int operation, unsigned timeoutMs, bool* locked)
{
    LDEBUGVALIDPTRREAD(path);
    if (!path)
        return -1;
    int fd = open(path, flags | O_CLOEXEC, 0666);
    if (fd == -1)
        return -1;
    bool held = flocktimed(fd, operation, timeoutMs);
    if (locked)
        *locked = held || errno != EWOULDBLOCK;
    return fd;
}

} // namespace

// ---- Timed opens

int LFile::_OpenRead(const char* path, unsigned timeoutMs)
{
    return OpenTimed(path, O_RDONLY, LOCK_SH, timeoutMs, nullptr);
}

int LFile::_OpenWrite(const char* path, unsigned timeoutMs)
{
    // Not O_TRUNC: the file is cut only once the lock is ours, so a writer that loses the race
    // never empties the holder's file.
    bool unchallenged = false;
    int fd = OpenTimed(path, O_RDWR | O_CREAT, LOCK_EX, timeoutMs, &unchallenged);
    if (fd == -1)
        return -1;
    if (!unchallenged) {
        LTRACE("LFile::_OpenWrite file is locked by another holder, left as it is: ", path);
        close(fd);
        errno = EWOULDBLOCK;
        return -1;
    }
    if (ftruncate(fd, 0) != 0) {
        int error = errno;
        LTRACEUNIXERRORMSG("LFile::_OpenWrite ftruncate FAILED: ");
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int LFile::_OpenAppendAlways(const char* path, unsigned timeoutMs)
{
    // O_APPEND: a writer that goes on without the lock still cannot overwrite another's lines.
    // O_NOFOLLOW: a link put where the file goes would send the lines into another file.
    int fd = OpenTimed(path, O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW, LOCK_EX, timeoutMs, nullptr);
    if (fd != -1)
        lseek(fd, 0, SEEK_END);
    return fd;
}

bool LFile::_AppendWhole(const char* path, unsigned timeoutMs, const char* text, size_t length)
{
    int fd = _OpenAppendAlways(path, timeoutMs);
    if (fd == -1)
        return false;
    struct stat st;
    off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, text + done, length - done);
        if (n > 0)
            done += (size_t)n;
        else if (n == -1 && errno == EINTR)
            continue;
        else
            break;
    }
    int error = errno;
    // A part of the text (a full disk, a size limit) is taken back: the next line must not be
    // glued to half of this one.
    if (done < length && done > 0 && before >= 0 && ftruncate(fd, before) != 0) {
        // Nothing more to do: the caller counts the text as lost either way.
    }
    close(fd);
    if (done < length) {
        errno = error ? error : ENOSPC;
        return false;
    }
    return true;
}

int LFile::_OpenAppendShared(const char* path)
{
    if (!path)
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool LFile::_AppendWholeTo(int fd, const char* text, size_t length)
{
    if (fd == -1) {
        errno = EBADF;
        return false;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, text + done, length - done);
        if (n > 0)
            done += (size_t)n;
        else if (n == -1 && errno == EINTR)
            continue;
        else
            break;
    }
    if (done == length)
        return true;
    int error = errno;
    // The descriptor's offset is the end of what this write put in: what came before it is where
    // the file is cut back to, so the next line is not glued to half of this one.
    if (done > 0) {
        off_t end = lseek(fd, 0, SEEK_CUR);
        if (end >= (off_t)done && ftruncate(fd, end - (off_t)done) != 0) {
            // Nothing more to do: the caller counts the text as lost either way.
        }
    }
    errno = error ? error : ENOSPC;
    return false;
}

bool LFile::_IsFileAtPath(int fd, const char* path)
{
    struct stat open, named;
    return fd != -1 && path && fstat(fd, &open) == 0 && lstat(path, &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool LFile::TestFolderIsUsersOwn(const char* path, char* reason, size_t size)
{
    struct stat st;
    const char* why = nullptr;
    if (!path || !path[0] || lstat(path, &st) != 0)
        why = "it cannot be examined";
    else if (!S_ISDIR(st.st_mode))
        why = S_ISLNK(st.st_mode) ? "it is a symbolic link" : "it is not a folder";
    else if (st.st_uid != geteuid())
        why = "it belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        why = "others may write into it";
    if (!why)
        return true;
    if (reason && size)
        snprintf(reason, size, "%s: %s", why, path ? path : "");
    return false;
}

int LFile::_OpenReadWrite(const char* path, unsigned timeoutMs)
{
    return OpenTimed(path, O_RDWR | O_CREAT, LOCK_EX, timeoutMs, nullptr);
}

// ---- Temporary files

void LFile::GetTempFilePath(const char* folder, char* out, const char* ext)
{
    if (!ext)
        ext = "";
    if (ext[0] && ext[0] != '.')
        LDEBUGF("%s %s", "File extension must start with a dot!", ext);
    // No folder (one that did not fit) would make a file in the working folder.
    if (!folder || !folder[0] || !_MakeFilePath(out, folder, "0XXXXXX", ext)) {
        LDEBUGF("LFile::GetTempFilePath no folder for the file: \"%s\"", folder ? folder : "");
        out[0] = 0;
        return;
    }
    int fd = mkostemps(out, (int)strlen(ext), O_CLOEXEC);
    if (fd == -1) {
        LDEBUGF("LFile::GetTempFilePath mkstemps FAILED szTempFolder = %s, szTempFile = %s, szExt = %s",
                folder ? folder : "", out, ext);
        out[0] = 0;
        return;
    }
    // The file is the caller's like any other it creates: 0666 less the creation mask, never
    // opened to everyone behind the user's back.
    fchmod(fd, 0666 & ~(mode_t)iokit::ProcessCreationMask());
    close(fd);
}

// ---- Existence, size, attributes

bool LFile::TestFileExists(const char* path)
{
    LDEBUGVALIDPTRREAD(path);
    if (!path)
        return false;
    if (access(path, F_OK) == 0)
        return true;
    return path[0] != 0 && LFileURLReachable(path);
}

bool LFile::TestFolderExists(const char* path)
{
    return TestFileExists(path);
}

uint64_t LFile::GetFileSizeBytes64(const char* path)
{
    if (!TestFileExists(path)) {
        LDEBUG("LFile::GetFileSizeBytes64 File does not exist: ", path);
        return 0;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        TraceSystemError("LFile::GetFileSizeBytes64 stat FAILED: ");
        return 0;
    }
    return (uint64_t)st.st_size;
}

size_t LFile::GetFileSizeBytes(const char* path)
{
    return (size_t)GetFileSizeBytes64(path);
}

time_t LFile::GetFileModifiedTime(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        TraceSystemError("LFile::GetFileModifiedTime stat FAILED: ");
        return 0;
    }
    return st.st_mtime;
}

time_t LFile::GetFileCreateTime(const char* path)
{
    struct statx stx;
    if (statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_MTIME | STATX_CTIME, &stx) != 0) {
        TraceSystemError("LFile::GetFileCreateTime stat FAILED: ");
        return 0;
    }
    if (stx.stx_mask & STATX_BTIME)
        return (time_t)stx.stx_btime.tv_sec;
    // No birth time on this file system: the file is at least as old as the earlier of these.
    time_t modified = (time_t)stx.stx_mtime.tv_sec;
    time_t changed = (time_t)stx.stx_ctime.tv_sec;
    return modified < changed ? modified : changed;
}

void LFile::SetFileAttributeNormal(const char* path)
{
    LTRACE("LFile::SetFileAttributeNormal ", path);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd == -1) {
        LTRACEUNIXERRORMSG("LFile::SetFileAttributeNormal open FAILED: ");
        return;
    }
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        const int blocking = FS_IMMUTABLE_FL | FS_APPEND_FL;
        if (flags & blocking) {
            flags &= ~blocking;
            if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
                LTRACEUNIXERRORMSG("LFile::SetFileAttributeNormal FS_IOC_SETFLAGS FAILED: ");
        }
    }
    close(fd);
}

namespace {

// True when a lock of the kind cannot be had at once because another holds the file.
bool LockBlocked(const char* path, int operation)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return false;
    bool blocked = flock(fd, operation | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return blocked;
}

} // namespace

bool LFile::TestFileShareReadBlocked(const char* path)
{
    // Readers share: only an exclusive holder keeps them out.
    return LockBlocked(path, LOCK_SH);
}

bool LFile::TestFileShareWriteBlocked(const char* path)
{
    return LockBlocked(path, LOCK_EX);
}

// ---- Volumes

bool GetVolumeMountPoint(char* out, const char* path)
{
    std::string mountPoint;
    if (!cs::VolumeMountPoint(path, mountPoint))
        return false;
    LASSERTFUNC(mountPoint.size() < LSTR);
    snprintf(out, LSTR, "%s", mountPoint.c_str());
    return true;
}
