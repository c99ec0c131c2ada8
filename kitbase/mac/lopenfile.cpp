/*
 * Opens a file by its path through the system's URL opener. The path is turned into an absolute,
 * percent-escaped file URL and handed to a replaceable function pointer, where zero means success;
 * an unusable path or a non-zero result is logged and returned as false.
 */
#include "kitbase/mac/lopenfile.h"

#include <string>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "platform/appkit/workspace.h"

LOpenURLFunction gpfnLOpenURL = appkit::Workspace::OpenURL;

namespace {

// "file://" and the absolute path, every byte outside the unreserved set and '/' escaped.
bool MakeFileURL(std::string& url, const char* path)
{
    std::string absolute;
    if (path[0] != '/') {
        char folder[4096];
        if (!getcwd(folder, sizeof(folder)))
            return false;
        absolute = std::string(folder) + "/";
    }
    absolute += path;
    url = "file://";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : absolute) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += (char)c;
        } else {
            // A space, 0x20, becomes %20. The unsigned char keeps bytes above 127 positive, so
            // both table indexes stay within 0 to 15.
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return true;
}

} // namespace

bool LOpenFile(const char* path)
{
    std::string url;
    if (!path || !path[0] || !MakeFileURL(url, path)) {
        LDEBUGPF("Invalid URL for %s", path ? path : "");
        return false;
    }
    int error = gpfnLOpenURL(url.c_str());
    if (error != 0) {
        LDEBUGPF("LSOpenCFURLRef failed, error = %d", error);
        return false;
    }
    return true;
}
