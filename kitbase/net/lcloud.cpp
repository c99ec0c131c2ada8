// The cloud storage interface's own parts: the trace of an object's life and the listing entries.
#include "kitbase/net/lcloud.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"

std::atomic<uint32_t> LCloudFile::uNextID{1};

LCloudFile::LCloudFile(const char* name, const char* path, bool folder, int64_t size)
    : bFolder(folder), nSize(folder ? 0 : size), uID(uNextID++)
{
    tstrlcpy(szName, name ? name : "", LSTR);
    tstrlcpy(szPath, path ? path : "", LSTR);
}

bool LCloudFile::operator<(const LCloudFile& other) const
{
    if (bFolder != other.bFolder)
        return bFolder;
    return strcmp(szPath, other.szPath) < 0;
}

LCloud::LCloud()
{
    LDebug::Log("LCloud::LCloud", false);
}

LCloud::~LCloud()
{
    LDebug::Log("LCloud::~LCloud", false);
}
