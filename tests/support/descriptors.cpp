/*
 * Brings about a shortage of descriptors by opening /dev/null until it fails under a lowered
 * limit. The destructor closes them before it restores the limit.
 */
#include "support/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

ExhaustedDescriptors::ExhaustedDescriptors(rlim_t limit)
{
    if (getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return;
    struct rlimit lowered = saved;
    // Only the soft limit changes, so putting it back needs no privilege.
    lowered.rlim_cur = limit;
    limited = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    if (!limited)
        return;
    for (;;) {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        held.push_back(fd);
    }
    exhausted = true;
}

ExhaustedDescriptors::~ExhaustedDescriptors()
{
    Release();
    if (limited)
        setrlimit(RLIMIT_NOFILE, &saved);
}

void ExhaustedDescriptors::Release()
{
    for (int fd : held)
        close(fd);
    held.clear();
}
