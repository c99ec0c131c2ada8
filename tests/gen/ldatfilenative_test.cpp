#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/ldatfilenative.h"
#include "support/tracecapture.h"

namespace {

std::string TempFolder()
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dat.XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DatFile, SavesSectionsAndItemsWithCrLf)
{
    std::string path = TempFolder() + "/data.dat";
    std::ofstream(path) << "something much longer than what will be written there";
    LDatFileNativeFile file(path.c_str());
    file.SetString("A", "k", "v");
    file.SetString("B", nullptr, nullptr);
    EXPECT_TRUE(file.bModified);
    file.Save();
    EXPECT_EQ(ReadFile(path), "[A]\r\nk=v\r\n\r\n[B]\r\n\r\n");
    EXPECT_FALSE(file.bModified);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(file.nSizeBytes, 19);
    EXPECT_EQ(file.nModifiedTime, (int64_t)st.st_mtime);
}

TEST(DatFile, ChangesKeepTheOrderOfFirstUse)
{
    std::string path = TempFolder() + "/order.dat";
    LDatFileNativeFile file(path.c_str());
    file.SetString("Main", "one", "1");
    file.SetString("Other", "x", "y");
    file.SetString("main", "TWO", "2");
    file.SetString("MAIN", "One", "first");
    file.Save();
    EXPECT_EQ(ReadFile(path), "[Main]\r\none=first\r\nTWO=2\r\n\r\n[Other]\r\nx=y\r\n\r\n");
}

TEST(DatFile, AFileThatCannotBeOpenedStaysModified)
{
    std::string path = TempFolder() + "/missing/folder/data.dat";
    LDatFileNativeFile file(path.c_str());
    file.SetString("A", "k", "v");
    TraceCapture capture;
    file.Save();
    EXPECT_TRUE(file.bModified);
    EXPECT_TRUE(capture.Contains("LDatFileNativeFile::Save LWriteFile FAILED to open, returning"));
}

TEST(DatFile, TheRegistrySavesOnlyChangedFilesWhenDestroyed)
{
    std::string folder = TempFolder();
    std::string changed = folder + "/changed.dat";
    std::string untouched = folder + "/untouched.dat";
    {
        LDatFileNativeSystem registry;
        LDatFileNativeFile& file = registry.GetFile(changed.c_str());
        EXPECT_EQ(&registry.GetFile(changed.c_str()), &file);
        file.SetString("S", "key", "value");
        registry.GetFile(untouched.c_str());
        EXPECT_EQ(access(changed.c_str(), F_OK), -1);
    }
    EXPECT_EQ(ReadFile(changed), "[S]\r\nkey=value\r\n\r\n");
    EXPECT_EQ(access(untouched.c_str(), F_OK), -1);
}

} // namespace
