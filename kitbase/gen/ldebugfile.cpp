#include "kitbase/gen/ldebugfile.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/unix/lfileref.h"

char* szDebugFilePath = nullptr;
bool bOpenDebugFileEnabled = true;
bool gAppIsRunningAsProcess = false;

namespace {

void AppendToFile(const char* line)
{
    const char* path = szDebugFilePath;
    if (!path || !path[0])
        return;
    int fd = LFile::_OpenAppendAlways(path, 3000);
    if (fd == -1)
        return;
    LWriteFileRef(fd).Write(line, strlen(line));
    LFileCloseHandle(fd);
}

} // namespace

bool LIsUserRoot()
{
    const char* user = getenv("USER");
    return getuid() == 0 || (user && strcmp(user, "root") == 0);
}

void LDebugLogAppInfo()
{
    LDebug::Log("DIAGNOSTIC VERSION TRACE Kelvaro, grabadora de audio del sistema v. 6.19 r. 563488", false);
    LDebug::Log("Build Date/Time: " __DATE__ " " __TIME__, false);
    LDebug::Log("NOTE: This file should never be created on release version software.", false);
    LDebug::Log("      If it appears please contact Halvex Software Support.", false);
    LDebug::Log("--------------------------------------------------------------------", false);
}

void LDebugSetFilePath(const char* path)
{
    if (szDebugFilePath)
        LTRACEF("LDebugSetFilePath: further debug output will be placed to file: [%s]", path ? path : "");
    // The old buffer is kept: another thread may be appending a line to it right now.
    char* copy = new char[LSTR];
    tstrlcpy(copy, path ? path : "", LSTR);
    szDebugFilePath = copy;
    gLDebugHooks.pfnAppendToFile = AppendToFile;
    LDebugLogAppInfo();
}
