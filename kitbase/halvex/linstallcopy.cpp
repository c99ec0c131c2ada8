#include "kitbase/halvex/linstallcopy.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lauthorization.h"
#include "kitbase/unix/lpipeinout.h"

namespace {

const char* const kShell = "/bin/sh";
// One fixed script, so that the folder is made and the bundle copied under one prompt. The paths
// are its positional arguments and never part of the script's text: $1 the folder, $2 the bundle,
// $3 the top-most folder to create ("" when the folder exists), $4 the bundle's place in the
// folder when nothing is there yet ("" otherwise). mkdir without -p on $3 fails when someone made
// it meanwhile, so only what this run created is ever removed.
const char* const kCopyScript = "if [ -n \"$3\" ]; then\n"
                                "  mkdir -m 0755 -- \"$3\" || exit 3\n"
                                "  mkdir -p -m 0755 -- \"$1\" || { rm -rf -- \"$3\"; exit 3; }\n"
                                "fi\n"
                                "cp -rf -t \"$1\" -- \"$2\" && exit 0\n"
                                "if [ -n \"$3\" ]; then rm -rf -- \"$3\"; elif [ -n \"$4\" ]; then rm -rf -- \"$4\"; fi\n"
                                "exit 4\n";

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The arguments of the script for this bundle and folder; false when the paths make no sense.
bool CopyArguments(const char* source, const char* folder, std::vector<std::string>& arguments)
{
    std::string from = source ? source : "";
    std::string into = folder ? folder : "";
    while (into.size() > 1 && into.back() == '/')
        into.pop_back();
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    size_t slash = from.rfind('/');
    if (into.empty() || into[0] != '/' || slash == std::string::npos || slash + 1 >= from.size())
        return false;
    std::string top;
    struct stat st;
    if (stat(into.c_str(), &st) != 0) {
        // The top-most missing folder on the way to it.
        top = into;
        for (;;) {
            size_t at = top.rfind('/');
            std::string parent = at == 0 ? "/" : top.substr(0, at);
            if (at == std::string::npos || parent == top || Exists(parent))
                break;
            top = parent;
        }
    }
    std::string target = into + "/" + from.substr(slash + 1);
    arguments = {"-c", kCopyScript, "sh", into, from, top, Exists(target) ? "" : target};
    return true;
}

} // namespace

bool LInstallCopyBundleInto(const char* source, const char* folder)
{
    std::vector<std::string> arguments;
    if (!CopyArguments(source, folder, arguments))
        return false;
    std::vector<const char*> argv = {kShell};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const bool copied = RunCommandLineProcess(argv.data());
    LTRACEF("LInstallCopyBundleInto \"%s\" into \"%s\": %s", source, folder, copied ? "copied" : "not copied");
    return copied;
}

lprresult_t LInstallCopyBundleIntoWithPrivilege(LProcessInterface& p, const char* source, const char* folder,
                                                const char* prompt, int& status)
{
    status = -1;
    std::vector<std::string> arguments;
    if (!CopyArguments(source, folder, arguments))
        return LPROCESS_FAILED;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    LAuthorization authorization;
    lprresult_t result = authorization.RunCommandWithPrivilege(p, kShell, argv.data(), true, prompt, status);
    if (result == LPROCESS_COMPLETE && status != 0) {
        LTRACEF("LInstallCopyBundleIntoWithPrivilege the copy into \"%s\" ended with %d", folder, status);
        result = LPROCESS_FAILED;
    }
    return result;
}
