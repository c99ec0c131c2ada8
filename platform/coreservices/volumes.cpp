/*
 * Finds where the volume holding a path is mounted, how many bytes an unprivileged user may still
 * write there, and which kind of failure a write's errno stands for. The mount point comes from
 * resolving the path's links and matching the result against the process's mount table, whose
 * fields are unescaped first. Both path queries fail for a path that does not exist.
 */
#include "platform/coreservices/volumes.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cs {

namespace {

// The mount table writes blanks, tabs, new lines and backslashes as \ooo.
void UnescapeMountField(char* text)
{
    // Decoding in place works because four characters shrink to one, so writing never overtakes
    // reading: \040 becomes 4 * 8 = 32, a blank.
    char* to = text;
    for (const char* from = text; *from;) {
        if (from[0] == '\\' && from[1] >= '0' && from[1] <= '7' && from[2] >= '0' && from[2] <= '7' &&
            from[3] >= '0' && from[3] <= '7') {
            *to++ = (char)((from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0'));
            from += 4;
        } else {
            *to++ = *from++;
        }
    }
    *to = 0;
}

bool IsPathPrefix(const char* folder, const char* path)
{
    size_t n = strlen(folder);
    if (strncmp(folder, path, n) != 0)
        return false;
    // The match must end at a path component: /mnt/a holds /mnt/a/x but not /mnt/ab. Length 1 is
    // the root, which holds every absolute path.
    return n == 1 || path[n] == 0 || path[n] == '/';
}

} // namespace

bool VolumeMountPoint(const char* path, std::string& mountPoint)
{
    struct statfs fs;
    if (!path || statfs(path, &fs) != 0)
        return false;
    char resolved[PATH_MAX];
    if (!realpath(path, resolved))
        return false;

    // The longest mount point that holds the path.
    mountPoint = "/";
    size_t bestLength = 0;
    FILE* mounts = fopen("/proc/self/mountinfo", "re");
    if (mounts) {
        char* line = nullptr;
        size_t capacity = 0;
        while (getline(&line, &capacity, mounts) > 0) {
            // id parent major:minor root mount-point ...
            char field[PATH_MAX];
            if (sscanf(line, "%*s %*s %*s %*s %4095s", field) != 1)
                continue;
            UnescapeMountField(field);
            size_t length = strlen(field);
            // Being strictly longer, /home wins over / for /home/x in whatever order the table
            // lists them.
            if (length > bestLength && IsPathPrefix(field, resolved)) {
                mountPoint = field;
                bestLength = length;
            }
        }
        free(line);
        fclose(mounts);
    }
    return true;
}

bool VolumeAvailableBytes(const char* path, uint64_t& bytes)
{
    struct statvfs st;
    if (!path || statvfs(path, &st) != 0)
        return false;
    // Free blocks are counted in f_frsize units; widening both factors first keeps the product in
    // 64 bits.
    bytes = (uint64_t)st.f_bavail * (uint64_t)st.f_frsize;
    return true;
}

WriteFailure ClassifyWriteFailure(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return kWriteFailureFull;
    case EACCES:
    case EPERM: return kWriteFailureDenied;
    case EROFS: return kWriteFailureReadOnly;
    case EIO:
    case ENODEV:
    case ENXIO:
    case ESTALE:
    case ENOTCONN: return kWriteFailureGone;
    default: return kWriteFailureOther;
    }
}

} // namespace cs
