#include "kitbase/halvex/lrunexternalapplication.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lcommandlineargumentstringexpander.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/mac/lapplication.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/unix/lpipeinout.h"
#include "platform/corefoundation/bundle.h"
#include "platform/corefoundation/string.h"
#include "platform/corefoundation/url.h"
#include "platform/iokit/process.h"

namespace {

// How long a started bundle is looked for among the running processes: 5 s.
constexpr int kFindProcessAttempts = 100;
constexpr utimems_t kFindProcessIntervalMs = 50;

// The bundle identifier of the bundle at path; false when it has none.
bool GetBundleIdentifier(const char* path, std::string& identifier)
{
    identifier.clear();
    cf::URLRef url = cf::URLCreateWithFileSystemPath(path, true);
    cf::BundleRef bundle = url ? cf::BundleCreate(url) : nullptr;
    if (bundle) {
        cf::StringRef value = cf::BundleGetValueForInfoDictionaryKey(bundle, "CFBundleIdentifier");
        char text[LSTR];
        if (value && cf::StringGetCStringUTF8(value, text, sizeof(text)))
            identifier = text;
    }
    cf::Release(bundle);
    cf::Release(url);
    return !identifier.empty();
}

// The program's name as the status lines show it: the last path component without its last
// extension (a name whose only dot leads keeps it).
void GetProgramName(char* name, const char* path)
{
    char file[LSTR];
    LFile::_GetFileFromPath(file, path);
    char* dot = strrchr(file, '.');
    if (dot && dot != file)
        *dot = 0;
    snprintf(name, LSTR, "%s", file);
}

// Starts a program that is not a bundle with an argument vector: the program E and the argument
// text split by the command line's quote rules.
lprresult_t RunDirect(LProcessInterface& p, const char* exe, const std::vector<std::string>& arguments, bool wait)
{
    std::vector<std::string> texts;
    // A name without a folder is the file found beside us, as it was tested, never one of $PATH.
    texts.push_back(strchr(exe, '/') ? std::string(exe) : std::string("./") + exe);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<const char*> argv;
    for (const std::string& text : texts)
        argv.push_back(text.c_str());
    argv.push_back(nullptr);
    int exitCode = -1;
    lprresult_t result =
        ProcessRunCommandLineProcessWithExitCode(p, argv.data(), wait ? LRUNEXTERNAL_WAIT_TIMEOUT_MS : 0, exitCode);
    LTRACEF("ProcessRunCommandLineProcess returning %s", LProcessResultName(result));
    return result;
}

// Waits until the process of the bundle has ended, or the user cancels.
lprresult_t WaitForBundleToEnd(LProcessInterface& p, const char* bundlePath)
{
    char name[LSTR];
    GetProgramName(name, bundlePath);
    p.SetStatusF(0, "Esperando por %s", name);
    p.SetStatusF(1, "%s se reanudará cuando %s se cierre.", "Kelvaro", name);

    char executable[LSTR];
    LExpandDotAppToPointToExecutable(executable, bundlePath);
    char resolved[PATH_MAX];
    int pid = 0;
    if (executable[0] && realpath(executable, resolved)) {
        // The launch was accepted when the program was spawned; it may take a moment before
        // the new process runs the bundle's program.
        for (int attempt = 0; attempt < kFindProcessAttempts; attempt++) {
            pid = iokit::FindProcessRunningProgram(resolved);
            if (pid > 0)
                break;
            if (p.ProcessWait(kFindProcessIntervalMs) == LPROCESS_STOPPED || p.IsToStop())
                return LPROCESS_STOPPED;
        }
    }
    if (pid <= 0) {
        LDEBUGF("LProcessRunExternalExeData: Failed to get process serial number");
        return LPROCESS_FAILED;
    }
    LProcessSerialNumber psn;
    psn.lowLongOfPSN = (uint32_t)pid;
    LMacApplicationObserver observer(p, resolved, psn);
    lprresult_t result = observer.WaitForeverForApplicationToExit();
    LTRACEF("LProcessRunExternalExeData: Returning. Result:%s", LProcessResultName(result));
    return result;
}

} // namespace

lprresult_t Process(LProcessInterface& p, const LProcessRunExternalExeData& data)
{
    const char* line = data.szCommandLine ? data.szCommandLine : "";
    char exe[LSTR];
    LStringLongTemplate<char> arguments;
    if (!LSplitExecutableAndArguments(exe, arguments, line)) {
        LDEBUGF("Process (LProcessRunExternalExeData) nothing to run in \"%s\"", line);
        return LPROCESS_FAILED;
    }
    // The arguments apart: given whole, or split from the text after the program.
    std::vector<std::string> argumentList;
    if (data.pArgumentVector) {
        argumentList = *data.pArgumentVector;
    } else {
        LCommandLineArgumentStringExpander expander(arguments.c_str());
        while (expander.NextArgument())
            argumentList.push_back(expander.current.c_str());
    }
    const bool exists = LFile::TestFileExists(exe);
    if (exists && !LIsDotAppFile(exe))
        return RunDirect(p, exe, argumentList, data.bWait);
    if (!exists) {
        LTRACE("Process (LProcessRunExternalExeData) App doesn't exist: ", exe);
        p.SetErrorF("%s no existe", exe);
        return LPROCESS_FAILED;
    }

    std::string identifier;
    if (!GetBundleIdentifier(exe, identifier)) {
        p.SetErrorF("Error al obtener el identificador del paquete para la aplicación \"%s\"", exe);
        return LPROCESS_FAILED;
    }
    const bool maker = identifier.find("zar.urovizuvirired.") != std::string::npos ||
                       identifier.find("com.Halvex Software.") != std::string::npos;
    LTRACE("Process (LProcessRunExternalExeData) ", line);
    lprresult_t result = LLaunchApplicationWithCocoa(p, exe, argumentList, maker);
    if (result != LPROCESS_COMPLETE || !data.bWait)
        return result;
    return WaitForBundleToEnd(p, exe);
}

namespace {

// One run of the line (its arguments apart when given), traced under the caller's name.
lprresult_t RunTraced(LProcessInterface& p, const char* name, const char* line, bool wait,
                      const std::vector<std::string>* arguments)
{
    LTRACEF("%s %s", name, line ? line : "");
    LProcessRunExternalExeData data = {line, wait, arguments};
    lprresult_t result = Process(p, data);
    if (wait ? result == LPROCESS_FAILED : result != LPROCESS_COMPLETE)
        LDEBUGF("%s Process(LProcessRunExternalExeData) FAILED", name);
    return result;
}

} // namespace

lprresult_t ProcessRunExternalApplicationWaitToFinish(LProcessInterface& p, const char* commandLine)
{
    return RunTraced(p, "ProcessRunExternalApplicationWaitToFinish", commandLine, true, nullptr);
}

lprresult_t ProcessRunExternalApplication(LProcessInterface& p, const char* commandLine)
{
    return RunTraced(p, "ProcessRunExternalApplication", commandLine, false, nullptr);
}

lprresult_t ProcessRunExternalApplicationWaitToFinish(LProcessInterface& p, const char* program,
                                                      const std::vector<std::string>& arguments)
{
    return RunTraced(p, "ProcessRunExternalApplicationWaitToFinish", program, true, &arguments);
}

lprresult_t ProcessRunExternalApplication(LProcessInterface& p, const char* program,
                                          const std::vector<std::string>& arguments)
{
    return RunTraced(p, "ProcessRunExternalApplication", program, false, &arguments);
}
