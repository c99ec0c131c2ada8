#include "platform/corefoundation/plugin.h"

#include <dlfcn.h>
#include <glob.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>

#include "kitbase/gen/lmutex.h"

namespace cf {

namespace {

// The loader's own folders on this system, multiarch first (Debian).
const char* const kLibraryFolders[] = {
#if defined(__x86_64__)
    "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
#elif defined(__aarch64__)
    "/lib/aarch64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
#endif
    "/lib", "/usr/lib",
};

// dpkg keeps, for every installed package, the MD5 of each file it installed, one
// "<digest>  <path without the leading '/'>" a line.
const char* const kPackageDigests = "/var/lib/dpkg/info/*.md5sums";

bool FindPackageDigest(const std::string& relative, std::string& md5)
{
    glob_t found{};
    if (glob(kPackageDigests, 0, nullptr, &found) != 0) {
        globfree(&found);
        return false;
    }
    bool ok = false;
    std::string line;
    for (size_t i = 0; i < found.gl_pathc && !ok; i++) {
        std::ifstream in(found.gl_pathv[i]);
        while (std::getline(in, line)) {
            if (line.size() == relative.size() + 34 && line.compare(34, std::string::npos, relative) == 0 &&
                line[32] == ' ' && line[33] == ' ') {
                md5 = line.substr(0, 32);
                ok = true;
                break;
            }
        }
    }
    globfree(&found);
    return ok;
}

} // namespace

void* PlugInOpen(const char* path, std::string& error)
{
    error.clear();
    void* library = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char* text = dlerror();
        error = text ? text : "";
    }
    return library;
}

void* PlugInGetFunction(void* library, const char* name, std::string& error)
{
    error.clear();
    dlerror();
    void* function = dlsym(library, name);
    if (!function) {
        const char* text = dlerror();
        error = text ? text : "symbol not found";
    }
    return function;
}

bool PlugInFindSystemLibrary(const char* fileName, std::string& path)
{
    path.clear();
    if (!fileName || !fileName[0] || strchr(fileName, '/'))
        return false;
    for (const char* folder : kLibraryFolders) {
        std::string candidate = std::string(folder) + "/" + fileName;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

bool PlugInGetPackageDigest(const char* path, std::string& md5)
{
    md5.clear();
    if (!path || path[0] != '/')
        return false;
    // The database only changes when packages are installed; one look per path and process.
    // Guards what is known; taken alone.
    static LMutex lock;
    static std::map<std::string, std::string> known GUARDED_BY(lock);
    LMutexLocker guard(lock);
    auto it = known.find(path);
    if (it != known.end()) {
        md5 = it->second;
        return !md5.empty();
    }
    std::string relative(path + 1);
    // With /lib merged into /usr/lib a package may name the file by either folder.
    if (!FindPackageDigest(relative, md5) && relative.compare(0, 4, "usr/") == 0)
        FindPackageDigest(relative.substr(4), md5);
    known[path] = md5;
    return !md5.empty();
}

} // namespace cf
