#include "platform/appkit/workspace.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace appkit {

int Workspace::OpenURL(const char* url)
{
    if (!url || !url[0])
        return -1;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace appkit
