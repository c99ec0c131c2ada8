/*
 * Lets a client reach a driver through files in the kelvaro folder under XDG_RUNTIME_DIR. Setting
 * a string overwrites a file that must already exist there, and the driver counts as running while
 * another process holds a lock on its lock file.
 */
#include "platform/iokit/sysctl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace iokit {

int SysctlSetString(const char* name, const char* value, size_t size)
{
    if (!name || !name[0] || (!value && size) || size > kSysctlStringMax)
        return EINVAL;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || !runtime[0])
        return ENOENT;
    std::string path = std::string(runtime) + "/kelvaro/" + name;
    // Without O_CREAT a name that has no file yields ENOENT rather than a new file.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? EPERM : errno;
    // Only the user's own variable is set.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return EPERM;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, value + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            close(fd);
            return error;
        }
        done += size_t(n);
    }
    return close(fd) == 0 ? 0 : errno;
}

bool DriverIsRunning()
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || !runtime[0])
        return false;
    const std::string path = std::string(runtime) + "/kelvaro/KelvaroVirtualAudioDevice.lock";
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_GETLK takes no lock; it only reports one that would block a write lock, so a process never
    // sees its own.
    const bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

} // namespace iokit
