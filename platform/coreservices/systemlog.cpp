/*
 * Builds the command, program first, that follows the system log: journalctl limited to the
 * identifier when it is executable and the journal's runtime folder exists, otherwise tail on the
 * plain log file.
 */
#include "platform/coreservices/systemlog.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cs {

namespace {

bool IsFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::vector<std::string> SystemLogFollowCommand(const std::string& identifier)
{
    for (const char* journalctl : {"/usr/bin/journalctl", "/bin/journalctl"})
        if (access(journalctl, X_OK) == 0 && IsFolder("/run/systemd/journal"))
            return {journalctl,      "--follow",     "--lines=0", "--no-pager", "--quiet", "--output=short-precise",
                    "--identifier=" + identifier};
    return {"tail", "-f", "/var/log/system.log"};
}

} // namespace cs
