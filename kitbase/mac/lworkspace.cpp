#include "kitbase/mac/lworkspace.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "platform/appkit/workspace.h"

bool LOpenFile(const char* path)
{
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
        LDEBUGPF("LSOpenCFURLRef failed, error = %d", error);
        return false;
    }
    return true;
}

void LOpenWebPage(const char* szWebPageURL)
{
    if (!szWebPageURL)
        return;
    LTRACEPF("%s", szWebPageURL);
    LASSERTFUNC(strlen(szWebPageURL) <= LURL_LENGTH_MAX);
    if (strncmp(szWebPageURL, "file://", 7) == 0) {
        LOpenFile(szWebPageURL + 7);
        return;
    }
    if (szWebPageURL[0] == '/') {
        LOpenFile(szWebPageURL);
        return;
    }
    std::string address = szWebPageURL;
    if (address.find("://") == std::string::npos) {
        address = "http://" + address;
        LTRACEPF("Added http://: %s", address.c_str());
    }
    int error = 0;
    appkit::OpenResult result = appkit::OpenWithDefaultApplication(address, &error);
    if (result == appkit::kOpenInvalid)
        LDEBUGPF("Invalid URL %s", address.c_str());
    else if (result != appkit::kOpenAccepted)
        LDEBUGPF("LSOpenCFURLRef failed, error = %d", error);
}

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
        LDEBUGPF("LSOpenCFURLRef failed, error = %d", error);
}
