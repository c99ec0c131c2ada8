#include "support/damagedfiles.h"

#include <dirent.h>

#include <algorithm>

#include "support/scratchfiles.h"

namespace {

std::string Folder(const std::string& kind) { return std::string(KELVARO_TEST_DATA_DIR) + "/damaged-" + kind; }

} // namespace

std::vector<std::string> DamagedFileNames(const std::string& kind)
{
    std::vector<std::string> names;
    if (DIR* folder = opendir(Folder(kind).c_str())) {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string DamagedFilePath(const std::string& kind, const std::string& name) { return Folder(kind) + "/" + name; }

std::string DamagedFileBytes(const std::string& kind, const std::string& name)
{
    return ReadWholeFile(DamagedFilePath(kind, name));
}
