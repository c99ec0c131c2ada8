/*
 * Makes a folder after its missing parents by calling itself on the path above, so the folders
 * appear from the top down. The first failure stops it, leaving those already made.
 */
#include "privatefolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

bool MakePrivateFolderTree(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakePrivateFolderTree(path.substr(0, slash)))
        return false;
    // Another process may make it meanwhile.
    return mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

} // namespace platform
