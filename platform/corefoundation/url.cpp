#include "platform/corefoundation/url.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace cf {

URLRef URLCreateWithFileSystemPath(const char* path, bool isDirectory)
{
    if (!path || !*path)
        return nullptr;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return new URL(p, isDirectory);
}

URLRef URLCopyAbsoluteURL(URLRef url)
{
    if (!url)
        return nullptr;
    if (url->path[0] == '/')
        return new URL(url->path, url->isDirectory);
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd)))
        return nullptr;
    std::string joined = cwd;
    if (joined.back() != '/')
        joined += '/';
    return new URL(joined + url->path, url->isDirectory);
}

StringRef URLCopyFileSystemPath(URLRef url)
{
    return url ? StringCreateWithCStringUTF8(url->path.c_str()) : nullptr;
}

bool URLHasDirectoryPath(URLRef url)
{
    return url && url->isDirectory;
}

} // namespace cf
