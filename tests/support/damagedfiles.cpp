/*
 * Checks that damaged sample files are refused in the expected way. Each kind has its own folder
 * of files, and a test passes a table of cases with a function that opens a path. The table and
 * the folder must match exactly, so neither can grow without the other.
 */
#include "support/damagedfiles.h"

#include <dirent.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/scratchfiles.h"
#include "support/tracecapture.h"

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
    // readdir gives no fixed order; sorting makes the list comparable with the sorted case names.
    std::sort(names.begin(), names.end());
    return names;
}

std::string DamagedFilePath(const std::string& kind, const std::string& name) { return Folder(kind) + "/" + name; }

std::string DamagedFileBytes(const std::string& kind, const std::string& name)
{
    return ReadWholeFile(DamagedFilePath(kind, name));
}

void ExpectDamagedFilesRefused(const std::string& kind, const std::vector<RefusedFile>& cases,
                               const std::function<LSoundSource(const char* path)>& open)
{
    std::vector<std::string> named;
    for (const RefusedFile& c : cases) {
        SCOPED_TRACE(c.name);
        named.push_back(c.name);
        // Made before the open and anew for each case, so a line from one file cannot satisfy the
        // next.
        TraceCapture trace;
        LSoundSource source = open(DamagedFilePath(kind, c.name).c_str());
        EXPECT_EQ(source.GetErrorCode(), c.code);
        EXPECT_TRUE(trace.Contains(c.line)) << trace.Text();
        EXPECT_THAT(trace.ErrorLines(), testing::ElementsAre()) << trace.Text();
    }
    // A file without a case, a case without a file and a case listed twice all fail here.
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, DamagedFileNames(kind));
}
