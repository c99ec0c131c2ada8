/*
 * Keeps string variables as files in a folder under the user's runtime directory. Registering
 * empties the buffer and creates an empty file, refreshing copies the file's text into the buffer,
 * and unregistering deletes the file. The registered flag gates the last two, so they do nothing
 * until registration has succeeded. The folder is looked up and checked anew on each call.
 * Separately, a path can be tested for lying under the user's home, cache or runtime folder.
 */
#include "platform/kernel/sysctl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/kernlib.h"

namespace kern {

namespace {

std::string Env(const char* name)
{
    const char* v = getenv(name);
    // Unset, empty and relative values all come back as an empty string, which callers treat as
    // not set.
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return !path.empty() && realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The process's user, which never changes: asked for once.
uid_t OwnUser()
{
    static const uid_t uid = getuid();
    return uid;
}

bool Within(const std::string& path, const std::string& folder)
{
    // The character after the prefix must be a slash: "/home/ab" is not within "/home/a", as index
    // 7 holds 'b'. A folder is not within itself.
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return folder == "/" || path[folder.size()] == '/';
}

} // namespace

std::string KernelRuntimeFolder(bool create)
{
    std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty())
        return std::string();
    std::string folder = runtime + "/kelvaro";
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    struct stat st;
    // lstat does not follow links, so a symbolic link fails the directory test below. Without
    // create, a missing folder still yields its path.
    if (lstat(folder.c_str(), &st) != 0)
        return create ? std::string() : folder;
    // Only a folder of the user's own, closed to others, holds the variables.
    if (!S_ISDIR(st.st_mode) || st.st_uid != OwnUser())
        return std::string();
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return std::string();
    return folder;
}

std::string SysctlFilePath(const char* name)
{
    std::string folder = KernelRuntimeFolder(false);
    return folder.empty() ? folder : folder + "/" + name;
}

bool sysctl_register_string(SysctlString* oid)
{
    if (!oid || !oid->buffer || oid->size == 0)
        return false;
    oid->buffer[0] = 0;
    std::string folder = KernelRuntimeFolder(true);
    if (folder.empty()) {
        IOLog("** sysctl %s: no runtime folder of the user's own\n", oid->name);
        return false;
    }
    std::string path = folder + "/" + oid->name;
    // O_NOFOLLOW makes the open fail on a symbolic link instead of truncating its target.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        IOLog("** sysctl %s: cannot make %s, err = %d\n", oid->name, path.c_str(), errno);
        return false;
    }
    // The file may have been there already, with other rights.
    bool ok = fchmod(fd, 0600) == 0;
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        return false;
    }
    oid->registered = true;
    return true;
}

void sysctl_unregister(SysctlString* oid)
{
    if (!oid || !oid->registered)
        return;
    oid->registered = false;
    std::string path = SysctlFilePath(oid->name);
    if (!path.empty())
        unlink(path.c_str());
}

void sysctl_refresh(SysctlString* oid)
{
    if (!oid || !oid->registered)
        return;
    char text[4096];
    ssize_t n = -1;
    std::string path = SysctlFilePath(oid->name);
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        // The checks use the open descriptor, so the file tested is the one read.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == OwnUser() && (st.st_mode & 077) == 0)
            n = read(fd, text, sizeof text);
        close(fd);
    }
    // The value ends at its NUL (the application writes one) or at the end of the file.
    size_t length = n > 0 ? strnlen(text, size_t(n)) : 0;
    // A value that does not fit with its NUL is dropped whole, not cut: with size 8, 7 characters
    // fit and 8 give an empty string. A failed read empties the buffer too.
    if (length >= oid->size)
        length = 0;
    memcpy(oid->buffer, text, length);
    oid->buffer[length] = 0;
}

bool IsInUsersOwnFolders(const char* path)
{
    if (!path || path[0] != '/')
        return false;
    std::string p = path;
    size_t slash = p.find_last_of('/');
    // Only the parent is resolved, so the last component need not exist yet, but the parent must.
    std::string parent = RealPath(slash == 0 ? std::string("/") : p.substr(0, slash));
    if (parent.empty())
        return false;
    std::string inside = parent + p.substr(slash);
    std::string cache = Env("XDG_CACHE_HOME");
    std::string home = Env("HOME");
    if (cache.empty() && !home.empty())
        cache = home + "/.cache";
    for (const std::string& folder : {home, cache, Env("XDG_RUNTIME_DIR")}) {
        std::string real = RealPath(folder);
        // A root folder is skipped because Within would accept nearly every absolute path under
        // it.
        if (!real.empty() && real != "/" && Within(inside, real))
            return true;
    }
    return false;
}

} // namespace kern
