#include "platform/coreservices/openfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace cs {

namespace {

// Makes the folder and its missing parents.
bool MakeFolders(const std::string& folder)
{
    if (folder.empty())
        return true;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    const size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// Copies the first size bytes of from into to, leaving from's position alone.
bool CopyBytes(int from, int to, off_t size)
{
    off_t in = 0, out = 0;
    while (in < size) {
        ssize_t n = copy_file_range(from, &in, to, &out, (size_t)(size - in), 0);
        if (n > 0)
            continue;
        if (n == 0)
            return errno = EIO, false; // the file is shorter than it said
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        // The kernel cannot copy between these files: through a buffer.
        char buffer[65536];
        while (in < size) {
            size_t want = size - in < (off_t)sizeof buffer ? (size_t)(size - in) : sizeof buffer;
            ssize_t got = pread(from, buffer, want, in);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got == 0 ? (errno = EIO, false) : false;
            for (ssize_t done = 0; done < got;) {
                ssize_t put = pwrite(to, buffer + done, (size_t)(got - done), out);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return put == 0 ? (errno = ENOSPC, false) : false;
                done += put;
                out += put;
            }
            in += got;
        }
    }
    return true;
}

} // namespace

OpenFilePlace OpenFilePlaceOf(int fd, const char* path)
{
    struct stat open;
    if (fd < 0 || !path || fstat(fd, &open) != 0)
        return kOpenFileUnknown;
    if (open.st_nlink == 0)
        return kOpenFileAway;
    struct stat named;
    if (stat(path, &named) != 0)
        return kOpenFileAway;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino ? kOpenFileInPlace : kOpenFileAway;
}

OpenFileRestore RestoreOpenFile(int fd, const char* path, int* error)
{
    int ignored = 0;
    int& failure = error ? *error : ignored;
    failure = 0;
    if (fd < 0 || !path || !path[0]) {
        failure = EINVAL;
        return kOpenFileNotRestored;
    }
    const std::string target = path;
    const size_t slash = target.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(target.substr(0, slash))) {
        failure = errno;
        return kOpenFileNotRestored;
    }

    // A file that still has a name elsewhere (its folder was moved) takes one more; one without
    // any (its folder was deleted) is refused by the kernel and copied.
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
        return kOpenFileRelinked;
    if (errno == EEXIST) {
        failure = EEXIST;
        return kOpenFileNotRestored;
    }

    struct stat st;
    if (fstat(fd, &st) != 0) {
        failure = errno;
        return kOpenFileNotRestored;
    }
    const off_t position = lseek(fd, 0, SEEK_CUR);
    int copy = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (copy < 0) {
        failure = errno;
        return kOpenFileNotRestored;
    }
    if (position < 0 || !CopyBytes(fd, copy, st.st_size) || lseek(copy, position, SEEK_SET) != position) {
        failure = errno ? errno : EIO;
        close(copy);
        unlink(path);
        return kOpenFileNotRestored;
    }
    // The writer's shared lock, taken without waiting (nobody else knows the file yet).
    flock(copy, LOCK_SH | LOCK_NB);
    if (dup3(copy, fd, O_CLOEXEC) < 0) {
        failure = errno;
        close(copy);
        unlink(path);
        return kOpenFileNotRestored;
    }
    close(copy);
    return kOpenFileCopied;
}

} // namespace cs
