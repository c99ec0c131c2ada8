/*
 * Runs a script as a child process and collects what it prints. One of the two init methods
 * chooses either source text, run through /bin/sh, or an executable file, and replaces the other
 * choice. Both run methods then go through Execute, which passes the handler name and parameters
 * as arguments and treats exit status 0 as success. After a failure errorText holds the
 * description.
 */
#include "kitbase/mac/lcocoaapplescript.h"

#include <cctype>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/unix/lpipetochild.h"

bool LCocoaAppleScript::initWithSource(const char* text)
{
    LDebug::Log("-[LCocoaAppleScript initWithSource:]", false);
    // A null text leaves the previously loaded script in place.
    if (!text)
        return false;
    source = text;
    program.clear();
    fromSource = true;
    return true;
}

bool LCocoaAppleScript::initWithContentsOfURL(const char* path)
{
    LDebug::Log("-[LCocoaAppleScript initWithContentsOfURL:error:]", false);
    struct stat info;
    // Directories, missing files and files without execute permission are refused up front, and
    // the earlier script then stays loaded.
    if (!path || !path[0] || stat(path, &info) != 0 || !S_ISREG(info.st_mode) || access(path, X_OK) != 0) {
        LTRACEF("-[LCocoaAppleScript initWithContentsOfURL:error:] no script at \"%s\"", path ? path : "");
        return false;
    }
    program = path;
    source.clear();
    fromSource = false;
    return true;
}

bool LCocoaAppleScript::run(const char* handler, const std::vector<std::string>& parameters)
{
    LDebug::Log("-[LCocoaAppleScript run:withFunction:withParameters:]", false);
    std::string ignored;
    return Execute(handler, parameters, ignored, true);
}

bool LCocoaAppleScript::runWithEventDescriptorReturn(const char* handler, std::string& result)
{
    LDebug::Log("-[LCocoaAppleScript runWithEventDescriptorReturn:withFunction:]", false);
    // Failures are not logged on this route; errorText is still filled.
    return Execute(handler, {}, result, false);
}

bool LCocoaAppleScript::Execute(const char* handler, const std::vector<std::string>& parameters, std::string& result,
                                bool trace)
{
    result.clear();
    errorText.clear();
    // Handlers are named in lower case, whatever case the caller uses.
    std::string name = handler ? handler : "";
    // The cast matters for bytes above 127: tolower is undefined for negative values other than
    // EOF.
    for (char& c : name)
        c = (char)tolower((unsigned char)c);

    // The entries merely point into name, source, program and parameters, so none of those may
    // change before the child has been started.
    std::vector<const char*> argv;
    if (fromSource) {
        // The shell takes "script" as $0. Handler "Open" with parameter "a" therefore arrives as
        // $1 = open and $2 = a, the same positions an executable file sees.
        argv = {"/bin/sh", "-c", source.c_str(), "script"};
    } else if (!program.empty()) {
        argv = {program.c_str()};
    } else {
        errorText = "{message = \"no script loaded\"}";
        if (trace)
            LDebug::Log("executeAppleEvent FAILED, error =", errorText.c_str(), true);
        return false;
    }
    argv.push_back(name.c_str());
    for (const std::string& parameter : parameters)
        argv.push_back(parameter.c_str());
    argv.push_back(nullptr);

    LPipeToChild child;
    int error = 0;
    // Stays -1 if the child cannot be started, which leads into the failure branch.
    int status = -1;
    if (child.Start(argv.data(), error))
        status = child.Finish();
    if (status == 0) {
        result = child.Output();
        return true;
    }
    std::string message = child.ErrorOutput();
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    // A system error replaces the child's own output. Otherwise exit status 2 with "bad" and a
    // newline gives {exit status = 2; message = "bad"}.
    if (error)
        message = strerror(error);
    errorText = "{exit status = " + std::to_string(status) + "; message = \"" + message + "\"}";
    if (trace)
        LDebug::Log("executeAppleEvent FAILED, error =", errorText.c_str(), true);
    return false;
}
