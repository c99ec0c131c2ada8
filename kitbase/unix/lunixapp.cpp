#include "kitbase/unix/lunixapp.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/gen/lunittestrun.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/corefoundation/locale.h"

int gargc = 0;
char** gargv = nullptr;

namespace {

// The program's own URL scheme: OAuth redirects carry codes in it.
const char kURLScheme[] = "halvex.kelvaro:";
// The preferences of every application, where the system keeps the user's locale choice.
const char kAnyApplicationDomain[] = "GlobalPreferences";
constexpr rlim_t kMaxOpenFiles = 4096;

} // namespace

bool LUnixAppInitCommon(int argc, char** argv, int* exitStatus)
{
    if (exitStatus)
        *exitStatus = 0;
    LDebugThreadDataStartThread("MAIN");
    // The user's file-creation mask stays: files and folders get the modes the program asks for,
    // reduced as the user wants (a mask of 0 would make every file writable by anyone).
    LUnixAppCopyCommandLineArguments(argc, argv);
    LGetLocale(LC_ALL);
    LIgnoreFileSizeLimitSignal();
    LSetMaximumNumberOfOpenFiles();
    LUnixAppTraceCommandLine();
    LUnitTestList::SingletonSort();
    if (LUnitTestRun(gargc, gargv, exitStatus)) {
        LDebug::Log("LUnixAppInitCommon Unit tests have been run, returning false", false);
        return false;
    }
    return true;
}

void LUnixAppCopyCommandLineArguments(int argc, char** argv)
{
    if (argc < 0 || !argv)
        argc = 0;
    delete[] gargv;
    gargv = new char*[argc + 1];
    gargc = 0;
    for (int i = 0; i < argc; i++) {
        if (i == 1 && strncmp(argv[i], "-psn", 4) == 0)
            continue;
        if (strncmp(argv[i], "-NSDocumentRevisionsDebugMode", 29) == 0) {
            LDebug::Log("LUnixAppCopyCommandLineArguments -NSDocumentRevisionsDebugMode found: turn off the "
                        "debugger option that adds it",
                        true);
            i++;
            continue;
        }
        gargv[gargc++] = argv[i];
    }
    gargv[gargc] = nullptr;
}

void LUnixAppAppendURLQueryHidden(LStringLongTemplate<char>& out, const char* url)
{
    size_t query = strcspn(url, "?#");
    out.Append(url, query);
    const char* p = url + query;
    while (*p) {
        // The separator ('?', '#', '&' or ';'), then the parameter's name and '=' stay.
        out.Append(p, 1);
        p++;
        size_t parameter = strcspn(p, "&;#");
        const char* equals = (const char*)memchr(p, '=', parameter);
        if (equals)
            out.Append(p, (size_t)(equals - p) + 1);
        if (parameter)
            out.Append("***");
        p += parameter;
    }
}

std::string LUnixAppURLTraceText(const char* url)
{
    if (!url)
        return std::string();
    // An address typed without a scheme ("user:pw@host/path") begins with its authority.
    const char* scheme = strstr(url, "://");
    const char* authority = scheme ? scheme + 3 : url;
    std::string hidden(url, (size_t)(authority - url));
    const size_t authorityLength = strcspn(authority, "/?#");
    // The user part ends at the authority's last '@'.
    const char* at = nullptr;
    for (const char* p = authority; p < authority + authorityLength; p++)
        if (*p == '@')
            at = p;
    if (at) {
        hidden += "***";
        authority = at;
    }
    LStringLongTemplate<char> rest;
    LUnixAppAppendURLQueryHidden(rest, authority);
    hidden += rest.c_str();
    return hidden;
}

void LUnixAppTraceCommandLine()
{
    LASSERTFUNC(gargc >= 0);
    LStringLongTemplate<char> line;
    bool afterLaunch = false;
    for (int i = 0; i < gargc && gargv; i++) {
        const char* argument = gargv[i] ? gargv[i] : "";
        if (afterLaunch || strncasecmp(argument, kURLScheme, sizeof(kURLScheme) - 1) == 0)
            LUnixAppAppendURLQueryHidden(line, argument);
        else
            line.Append(argument);
        line.Append(" ");
        afterLaunch = tstricmp(argument, "-launch") == 0;
    }
    LDebug::Log("LUnixAppTraceCommandLine Command Line: ", line.c_str(), false);
}

const char* LGetLocale(int category)
{
    static bool initialised = false;
    static const char* current = nullptr;
    if (initialised)
        return current;
    initialised = true;
    char locale[6] = "";
    std::string identifier;
    if (cf::LocaleCopyCurrentIdentifier(identifier)) {
        tstrlcpy(locale, identifier.c_str(), sizeof(locale));
        LTRACEF("CFLocaleCopyCurrent CFLocaleGetIdentifier returned \"%s\"", locale);
    } else {
        LDEBUGF("CFLocaleCopyCurrent CFLocaleGetIdentifier FAILED");
    }
    if (!locale[0]) {
        bool root = LIsUserRoot();
        std::string value;
        if (cf::Preferences::CopyValue(LSETTINGS_DOMAIN, cf::kPreferencesCurrentUser, "AppleLocale", value)) {
            tstrlcpy(locale, value.c_str(), sizeof(locale));
            LTRACEF("CFPreferencesCopyAppValue returned \"%s\"", locale);
        } else {
            if (!root)
                LDEBUGF("CFPreferencesCopyAppValue FAILED");
            if (cf::Preferences::CopyValue(kAnyApplicationDomain, cf::kPreferencesCurrentUser, "AppleLocale", value)) {
                tstrlcpy(locale, value.c_str(), sizeof(locale));
                LTRACEF("CFPreferencesCopyValue returned \"%s\"", locale);
            } else if (!root) {
                LDEBUGF("CFPreferencesCopyValue FAILED");
            }
        }
    }
    LTRACEF("Initializing locale to \"%s\"", locale);
    // The system's locales carry their codeset in the name here ("es_ES.UTF-8"); all text of the
    // program is UTF-8, so that one is chosen first.
    std::string utf8 = std::string(locale) + ".UTF-8";
    if (!locale[0] || !setlocale(LC_ALL, utf8.c_str()))
        setlocale(LC_ALL, locale);
    current = setlocale(category, nullptr);
    return current;
}

void LIgnoreFileSizeLimitSignal()
{
    struct sigaction ignore;
    memset(&ignore, 0, sizeof(ignore));
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    if (sigaction(SIGXFSZ, &ignore, nullptr) != 0)
        LTRACEUNIXERRORMSG("sigaction SIGXFSZ: ");
}

void LSetMaximumNumberOfOpenFiles()
{
    struct rlimit limit;
    int result = getrlimit(RLIMIT_NOFILE, &limit);
    // Only ever raised: a user who allowed more keeps it.
    if (result == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kMaxOpenFiles) {
        limit.rlim_cur = kMaxOpenFiles;
        result = setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (result != 0) {
        int error = errno;
        LDEBUGF("Could not set max number of file desc to [%i]; errno=[%i], strerror=[%s]", (int)kMaxOpenFiles, error,
                strerror(error));
        LTRACEUNIXERRORMSG("Unix Error: ");
    }
}

void LUnixExecutableGetAbsolutePath(char* path, const char* name)
{
    LDEBUGVALIDPTRWRITE(path);
    if (!path)
        return;
    path[0] = 0;
    if (!name || !name[0])
        return;
    auto isExecutable = [](const char* candidate) {
        struct stat st;
        return stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && access(candidate, X_OK) == 0;
    };
    if (name[0] == '/') {
        tstrlcpy(path, name, LSTR);
        return;
    }
    // A name with a folder in it is taken relative to the current folder, as the shell does.
    if (strchr(name, '/')) {
        if (isExecutable(name))
            tstrlcpy(path, name, LSTR);
        return;
    }
    std::string search;
    if (const char* value = getenv("PATH")) {
        search = value;
    } else {
        size_t n = confstr(_CS_PATH, nullptr, 0);
        search.resize(n);
        if (n)
            confstr(_CS_PATH, search.data(), n);
        search.resize(strlen(search.c_str()));
    }
    size_t start = 0;
    for (;;) {
        size_t end = search.find(':', start);
        std::string folder = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry stands for the current folder.
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        // A path that does not fit the buffer would be cut into another one.
        if (candidate.size() < LSTR && isExecutable(candidate.c_str())) {
            tstrlcpy(path, candidate.c_str(), LSTR);
            return;
        }
        if (end == std::string::npos)
            return;
        start = end + 1;
    }
}
