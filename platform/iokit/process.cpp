/*
 * Reads what the kernel tells about processes under /proc: this one's arguments and creation mask,
 * and the names, programs and open files of the others. ForEachProcessFolder is the common walk,
 * and the searches give it a visitor that looks at one process's folder. Processes come and go
 * during a walk, so each result is a snapshot, and a process whose files cannot be read is skipped
 * or reported with less. OpenProcessEndDescriptor stands apart: it gives a descriptor for
 * following one process to its end.
 */
#include "platform/iokit/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <climits>
#include <cstdlib>

namespace iokit {

namespace {

// The kernel cuts a program's name here to 15 characters, so a longer one arrives shortened and
// must be compared that way.
bool ReadShortName(const std::string& folder, std::string& name)
{
    int fd = open((folder + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return false;
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (n <= 0)
        return false;
    name.assign(buffer, (size_t)n);
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return true;
}

} // namespace

bool ProcessArguments(std::vector<std::string>& arguments)
{
    arguments.clear();
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return false;
    std::string text;
    char buffer[4096];
    ssize_t n;
    // The arguments may be longer than the buffer, so reading goes on until the end of the file.
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, (size_t)n);
    close(fd);
    if (text.empty())
        return false;
    // NUL after each argument.
    for (size_t at = 0; at < text.size();) {
        // Empty arguments are kept: "a", NUL, NUL, "b", NUL gives "a", "" and "b". The last NUL
        // adds no argument, because the loop ends there.
        size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        arguments.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

unsigned ProcessCreationMask()
{
    // The status file is tried first because umask() can tell the mask only by replacing it, which
    // touches the whole process.
    FILE* status = fopen("/proc/self/status", "re");
    if (status) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (fgets(line, sizeof(line), status))
            if (sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        fclose(status);
        if (found)
            return mask;
    }
    // For a kernel whose status file has no such line: set a mask to learn the old one, then put
    // the old one back at once.
    mode_t mask = umask(022);
    umask(mask);
    return (unsigned)mask;
}

namespace {

// Calls visit with the folder and the pid of every process listed under /proc; false when the
// list cannot be read.
template <class Visit>
bool ForEachProcessFolder(Visit visit)
{
    DIR* dir = opendir("/proc");
    if (!dir)
        return false;
    while (struct dirent* entry = readdir(dir))
        if (isdigit((unsigned char)entry->d_name[0]))
            visit(std::string("/proc/") + entry->d_name, atoi(entry->d_name));
    closedir(dir);
    return true;
}

} // namespace

bool ProcessListShortNames(std::vector<std::string>& names)
{
    names.clear();
    return ForEachProcessFolder([&](const std::string& folder, int) {
        std::string name;
        // A process that ended meanwhile has none.
        if (ReadShortName(folder, name))
            names.push_back(name);
    });
}

bool RunningProcesses(std::vector<RunningProcess>& processes)
{
    processes.clear();
    return ForEachProcessFolder([&](const std::string& folder, int pid) {
        RunningProcess process;
        process.pid = pid;
        char target[PATH_MAX];
        ssize_t n = readlink((folder + "/exe").c_str(), target, sizeof(target) - 1);
        // readlink writes no terminator, so the length comes from n. When the link cannot be read,
        // as for kernel threads, the process is still listed, with an empty path.
        if (n > 0)
            process.path.assign(target, (size_t)n);
        processes.push_back(process);
    });
}

bool ProcessShortName(int pid, std::string& name)
{
    name.clear();
    return pid > 0 && ReadShortName("/proc/" + std::to_string(pid), name);
}

namespace {

// The process's first two arguments (empty when unknown).
void FirstArguments(const std::string& folder, std::string& first, std::string& second)
{
    first.clear();
    second.clear();
    int fd = open((folder + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return;
    // Room for two arguments of full path length with their NULs; what follows them is cut off.
    // One byte less is read, to leave a place for the terminator.
    char buffer[2 * PATH_MAX + 2];
    ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (n <= 0)
        return;
    buffer[n] = 0;
    first = buffer;
    // The second argument starts after the first one's NUL. For "sh", NUL, "/opt/run", NUL, n is
    // 12 and at is 3, so second is "/opt/run". With "sh" alone, n is 3 and second stays empty.
    size_t at = first.size() + 1;
    if ((ssize_t)at < n)
        second = buffer + at;
}

} // namespace

// Gives the pid of the first match in the walk, or 0 when there is none. The path is compared as
// text with the kernel's link, which is absolute and has symbolic links resolved, so a path that
// goes through a symbolic link does not match a program.
int FindProcessRunningProgram(const std::string& path)
{
    if (path.empty())
        return 0;
    int found = 0;
    ForEachProcessFolder([&](const std::string& folder, int pid) {
        if (found)
            return;
        char target[PATH_MAX];
        ssize_t n = readlink((folder + "/exe").c_str(), target, sizeof(target) - 1);
        // Without a readable link the process is passed over, and its arguments are not looked at
        // either.
        if (n <= 0)
            return;
        std::string executable(target, (size_t)n);
        if (executable == path) {
            found = pid;
            return;
        }
        // "#!" scripts run as "<interpreter> <script> <arguments>".
        std::string first, second;
        FirstArguments(folder, first, second);
        if (second == path)
            found = pid;
    });
    return found;
}

namespace {

// True only below the folder, not for the folder itself. The slash test keeps neighbours out:
// "/opt/app/x" is inside "/opt/app", "/opt/app2" is not. The folder must come without a slash at
// its end.
bool Inside(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool LinkInside(const std::string& link, const std::string& folder)
{
    char target[PATH_MAX];
    ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0)
        return false;
    std::string path(target, (size_t)n);
    // Here the folder itself counts too, as for a process working in it. Sockets and pipes have
    // targets such as "pipe:[123]", which never match an absolute folder.
    return path == folder || Inside(path, folder);
}

// Looks at the arguments, then the working folder, then the open descriptors, and stops at the
// first sign of use.
bool UsesFolder(const std::string& process, const std::string& folder)
{
    int fd = open((process + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd != -1) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof(buffer))) > 0)
            text.append(buffer, (size_t)n);
        close(fd);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\0', at);
            if (end == std::string::npos)
                end = text.size();
            // The argument must itself begin with the folder: "/opt/app/x" counts,
            // "--file=/opt/app/x" does not.
            if (Inside(text.substr(at, end - at), folder))
                return true;
            at = end + 1;
        }
    }
    if (LinkInside(process + "/cwd", folder))
        return true;
    DIR* dir = opendir((process + "/fd").c_str());
    // The descriptors of another user's process usually cannot be listed; such a process is judged
    // by its arguments and working folder alone.
    if (!dir)
        return false;
    bool found = false;
    while (struct dirent* entry = readdir(dir))
        if (isdigit((unsigned char)entry->d_name[0]) && LinkInside(process + "/fd/" + entry->d_name, folder)) {
            found = true;
            break;
        }
    closedir(dir);
    return found;
}

} // namespace

bool AnyProcessUsesFolder(const std::string& folder)
{
    std::string base = folder;
    // Inside expects the slash right after the folder's name, so "/opt/app//" is cut to
    // "/opt/app". The size test keeps "/" from becoming empty.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty() || base[0] != '/')
        return false;
    // The calling process is left out, so its own open files in the folder do not count.
    const int self = getpid();
    bool used = false;
    ForEachProcessFolder([&](const std::string& process, int pid) {
        if (!used && pid != self && UsesFolder(process, base))
            used = true;
    });
    return used;
}

// The descriptor becomes readable for poll when the process ends, and stays tied to that process
// even if its number is used again. The caller closes it. The result is -1 when the process is
// already gone or the kernel has no such call.
int OpenProcessEndDescriptor(int pid)
{
    if (pid <= 0)
        return -1;
    long fd = syscall(SYS_pidfd_open, (pid_t)pid, 0);
    if (fd < 0)
        return -1;
    fcntl((int)fd, F_SETFD, FD_CLOEXEC);
    return (int)fd;
}

} // namespace iokit
