/*
 * Mounts a tmpfs of limited size over a folder and detaches it at the end. The mounted flag tells
 * the destructor and SetReadOnly whether there is a mount to act on.
 */
#include "support/scopedtmpfs.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ScopedTmpfs::ScopedTmpfs(const std::string& at, size_t bytes, bool readOnly) : folder(at)
{
    if (geteuid() != 0) {
        why = "mounting a small tmpfs needs root";
        return;
    }
    // The result is not checked: an existing folder is fine, and one that could not be made lets
    // the mount below fail and fill in why.
    mkdir(folder.c_str(), 0777);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        why = std::string("no tmpfs could be mounted here: ") + strerror(errno);
        return;
    }
    mounted = true;
}

ScopedTmpfs::~ScopedTmpfs()
{
    // Detached at once, even while something still holds a file in it.
    if (mounted)
        umount2(folder.c_str(), MNT_DETACH);
}

bool ScopedTmpfs::SetReadOnly(bool readOnly)
{
    // A remount sets the flags anew, so MS_NOSUID and MS_NODEV are repeated to keep them.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return mounted && mount("tmpfs", folder.c_str(), "tmpfs", flags, nullptr) == 0;
}
