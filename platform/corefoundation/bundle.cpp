#include "platform/corefoundation/bundle.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace cf {

bool BundleCopyExecutablePath(std::string& path, int* error)
{
    path.clear();
    char executable[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable));
    if (length <= 0 || length >= (ssize_t)sizeof(executable)) {
        if (error)
            *error = length < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    path.assign(executable, (size_t)length);
    return true;
}

} // namespace cf
