/*
 * Hands files, folders and web addresses to the desktop's default application, looks up running
 * programs by name, takes bundle paths and command lines apart, and launches application bundles.
 * The opening functions end in appkit::OpenWithDefaultApplication, with local paths from
 * LTryOpenWebPage going through LOpenFile first. A launch given one argument string is split into
 * a list and passed to the list overload. That overload starts observing launch notifications,
 * starts the bundle, then blocks on a signal which the observer sets once the matching bundle is
 * reported.
 */
#include "kitbase/mac/lworkspace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lcommandlineargumentstringexpander.h"
#include "kitbase/gen/lfilefolders.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/unix/lunixapp.h"
#include "platform/appkit/workspace.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/corefoundation/url.h"
#include "platform/iokit/process.h"

bool LOpenFile(const char* path)
{
    // Only absolute paths pass; the empty string fails here too, since its first character is the
    // NUL.
    if (!path || path[0] != '/') {
        LDEBUGPF("Invalid URL for %s", path ? path : "");
        return false;
    }
    int error = 0;
    appkit::OpenResult result = appkit::OpenWithDefaultApplication(path, &error);
    if (result == appkit::kOpenInvalid) {
        LDEBUGPF("Invalid URL for %s", path);
        return false;
    }
    if (result != appkit::kOpenAccepted) {
        // No desktop to open it on: ordinary trouble, no fault of the program.
        LTRACEPF("LSOpenCFURLRef failed, error = %d", error);
        return false;
    }
    return true;
}

namespace {

// The address begins with a scheme and "://" (a letter, then letters, digits, '+', '-' or '.'):
// a "://" further on, in a query for instance, is not one.
bool HasScheme(const std::string& address)
{
    size_t separator = address.find("://");
    if (separator == std::string::npos || separator == 0 || !isalpha((unsigned char)address[0]))
        return false;
    for (size_t i = 1; i < separator; i++) {
        // The character functions are undefined for negative values, which a plain char above 127
        // can have.
        unsigned char c = (unsigned char)address[i];
        if (!isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

bool LTryOpenWebPage(const char* szWebPageURL)
{
    if (!szWebPageURL)
        return false;
    // An address may carry a password or a token: the trace shows it with those hidden.
    LTRACEPF("%s", LUnixAppURLTraceText(szWebPageURL).c_str());
    LASSERTFUNC(strlen(szWebPageURL) <= LURL_LENGTH_MAX);
    if (strncmp(szWebPageURL, "file://", 7) == 0)
        return LOpenFile(szWebPageURL + 7);
    if (szWebPageURL[0] == '/')
        return LOpenFile(szWebPageURL);
    std::string address = szWebPageURL;
    if (!HasScheme(address)) {
        address = "http://" + address;
        LTRACEPF("Added http://: %s", LUnixAppURLTraceText(address.c_str()).c_str());
    }
    int error = 0;
    appkit::OpenResult result = appkit::OpenWithDefaultApplication(address, &error);
    // The address is the person's (or a page's): one that cannot be opened is their trouble, told
    // by the caller, not a fault of the program.
    if (result == appkit::kOpenInvalid)
        LTRACEPF("Invalid URL %s", LUnixAppURLTraceText(address.c_str()).c_str());
    else if (result != appkit::kOpenAccepted)
        LTRACEPF("LSOpenCFURLRef failed, error = %d", error);
    return result == appkit::kOpenAccepted;
}

void LOpenWebPage(const char* szWebPageURL)
{
    LTryOpenWebPage(szWebPageURL);
}

// A folder is opened itself; for a file, the folder that contains it is opened. A path that is
// neither ends quietly.
void LRevealInFinder(const char* path)
{
    if (!path)
        return;
    // IsFolder traces a path that cannot be examined.
    bool folder = LFile::IsFolder(path);
    if (!folder && !LFile::TestFileExists(path))
        return;
    char shown[LSTR];
    if (folder)
        snprintf(shown, sizeof(shown), "%s", path);
    else
        LFile::_GetFolderFromPath(shown, path);
    int error = 0;
    if (appkit::OpenWithDefaultApplication(shown, &error) != appkit::kOpenAccepted)
        LTRACEPF("LSOpenCFURLRef failed, error = %d", error);
}

bool LIsApplicationRunning(const char* name)
{
    if (!name)
        return false;
    // The name is cut to the length of the short names it is compared with, so programs whose
    // names agree over that length cannot be told apart.
    std::string shortName = std::string(name).substr(0, iokit::kProcessShortNameLength);
    LTRACEPF("LIsApplicationRunning Looking for truncated \"%s\"", shortName.c_str());
    std::vector<std::string> names;
    if (!iokit::ProcessListShortNames(names)) {
        LTRACEPF("LIsApplicationRunning could not read the process table");
        // False therefore also covers "unknown", not just "not running".
        return false;
    }
    for (const std::string& running : names)
        if (running == shortName)
            return true;
    return false;
}

// Judges the text alone, without touching the disk. "/x/Foo.app" passes; "/x/Foo.app/" does not,
// because nothing follows its last slash, and the comparison is case-sensitive.
bool LIsDotAppFile(const char* path)
{
    if (!path)
        return false;
    const char* file = strrchr(path, '/');
    file = file ? file + 1 : path;
    const char* dot = strrchr(file, '.');
    return dot && strcmp(dot, ".app") == 0;
}

void LExpandDotAppToPointToExecutable(char* out, const char* szDotAppPath)
{
    LASSERTFUNC(LIsDotAppFile(szDotAppPath));
    // Cleared first, so that each early return below leaves an empty string as the sign of
    // failure.
    out[0] = 0;
    if (!szDotAppPath)
        return;
    char folder[LSTR];
    // snprintf returns the length it needed, so a result of at least the buffer size means the
    // path was cut.
    if (snprintf(folder, sizeof(folder), "%s/Contents/MacOS", szDotAppPath) >= (int)sizeof(folder))
        return;
    LFile::FolderIterator fi;
    if (!fi.Open(folder, "*"))
        return;
    // The first entry found is taken as the executable; the assert after it expects no second one.
    LFile::_MakeFilePath(out, folder, fi.GetFile(), "");
    LASSERTFUNC(!fi.Next());
}

// exe must have room for LSTR characters. The line "ls -l" gives "ls" and "-l"; a quoted "/a b/c"
// followed by -x gives /a b/c, and args keeps the space before -x.
bool LSplitExecutableAndArguments(char* exe, LStringLongTemplate<char>& args, const char* commandLine)
{
    exe[0] = 0;
    args.Clear();
    if (!commandLine || !commandLine[0])
        return false;
    const char* start = commandLine;
    const char* end;
    if (*start == '"') {
        // A lone quote names no executable: false, with both outputs empty.
        if (!start[1])
            return false;
        start++;
        end = strchr(start, '"');
    } else {
        end = strchr(start, ' ');
    }
    // Without a closing quote or a space, the whole rest is the executable.
    if (!end)
        end = start + strlen(start);
    size_t length = std::min<size_t>((size_t)(end - start), LSTR - 1);
    memcpy(exe, start, length);
    exe[length] = 0;
    // end[1] may be read only when end is not already on the terminating NUL.
    if (*end && end[1])
        args = end + 1;
    return true;
}

namespace {

// The absolute path of a bundle, as the launch notification names it.
std::string AbsoluteBundlePath(const char* path)
{
    cf::URLRef url = cf::URLCreateWithFileSystemPath(path, true);
    cf::URLRef absolute = cf::URLCopyAbsoluteURL(url);
    // The text is copied out before the URL that holds it is released.
    std::string text = absolute ? absolute->path : std::string();
    cf::Release(absolute);
    cf::Release(url);
    return text;
}

// Sets the signal when the application of the bundle has started; observes from construction
// to destruction, so it must not outlive the signal.
class LWaitApplicationToLaunch {
public:
    LWaitApplicationToLaunch(const char* bundlePath, LSignalObject& launched)
        : appBundlePath(AbsoluteBundlePath(bundlePath)), soLaunched(launched)
    {
        // Registered in the constructor body, once both members the callback reads are
        // initialised.
        token = cf::NotificationCenter::Default().AddObserver(
            appkit::kWorkspaceDidLaunchApplicationNotification, nullptr,
            [this](const std::string&, const void* object) { HandleLaunch(static_cast<const char*>(object)); });
    }
    ~LWaitApplicationToLaunch() { cf::NotificationCenter::Default().RemoveObserver(token); }
    // The callback holds this object's address and the token stands for one registration, so a
    // copy would remove it a second time.
    LWaitApplicationToLaunch(const LWaitApplicationToLaunch&) = delete;
    LWaitApplicationToLaunch& operator=(const LWaitApplicationToLaunch&) = delete;

private:
    void HandleLaunch(const char* launchedPath)
    {
        // Other applications' launches can arrive here as well; both paths go through the same
        // conversion so that they compare in the same form.
        if (launchedPath && AbsoluteBundlePath(launchedPath) == appBundlePath) {
            LTRACEF("App was launched");
            soLaunched.Signal();
        }
    }

    std::string appBundlePath;
    LSignalObject& soLaunched;
    uint64_t token = 0;
};

} // namespace

lprresult_t LLaunchApplicationWithCocoa(LProcessInterface& p, const char* bundlePath, const char* arguments,
                                        bool newInstance)
{
    if (!bundlePath || !bundlePath[0]) {
        LDEBUGPF("Failed to launch application. Error: %s (%s)", "no bundle", "the path is empty");
        return LPROCESS_FAILED;
    }
    std::vector<std::string> argumentList;
    // Null or empty arguments still launch the bundle, with an empty list.
    if (arguments && arguments[0]) {
        LCommandLineArgumentStringExpander expander(arguments);
        while (expander.NextArgument())
            argumentList.push_back(expander.current.c_str());
    }
    return LLaunchApplicationWithCocoa(p, bundlePath, argumentList, newInstance);
}

lprresult_t LLaunchApplicationWithCocoa(LProcessInterface& p, const char* bundlePath,
                                        const std::vector<std::string>& argumentList, bool newInstance)
{
    if (!bundlePath || !bundlePath[0]) {
        LDEBUGPF("Failed to launch application. Error: %s (%s)", "no bundle", "the path is empty");
        return LPROCESS_FAILED;
    }
    char name[LSTR];
    LFile::_GetFileNameFromPath(name, bundlePath);
    LStringLongTemplate<char> status;
    status.sprintf("Iniciando %s", name);
    p.SetStatus(status.c_str(), 0);

    // Declared before the waiter and so destroyed after it, which keeps the waiter's reference
    // valid.
    LSignalObject launched;
    // Observing must begin before the launch: a notification arriving earlier would be missed, and
    // the wait below would have nothing to end it.
    LWaitApplicationToLaunch waiter(bundlePath, launched);
    int error = appkit::gLaunchApplication(bundlePath, argumentList, newInstance);
    if (error != 0) {
        LDEBUGPF("Failed to launch application. Error: %s (%s)", strerror(error),
                 error == ENOENT ? "the bundle has no executable" : "the system refused to start it");
        return LPROCESS_FAILED;
    }
    // The result tells how the wait ended, not how the launched application exited.
    lprresult_t result = p.ProcessWaitSignalForever(launched);
    LTRACEPF("Returning. Result: %s", LProcessResultName(result));
    return result;
}
