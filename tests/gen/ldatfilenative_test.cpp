#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/ldatfilenative.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

TEST(DatFile, SavesSectionsAndItemsWithCrLf)
{
    std::string path = MakeScratchFolder("dat") + "/data.dat";
    std::ofstream(path) << "something much longer than what will be written there";
    LDatFileNativeFile file(path.c_str());
    file.SetString("A", "k", "v");
    file.SetString("B", nullptr, nullptr);
    EXPECT_TRUE(file.bModified);
    file.Save();
    EXPECT_EQ(ReadWholeFile(path), "[A]\r\nk=v\r\n\r\n[B]\r\n\r\n");
    EXPECT_FALSE(file.bModified);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(file.nSizeBytes, 19);
    EXPECT_EQ(file.nModifiedTime, (int64_t)st.st_mtime);
}

TEST(DatFile, ChangesKeepTheOrderOfFirstUse)
{
    std::string path = MakeScratchFolder("dat") + "/order.dat";
    LDatFileNativeFile file(path.c_str());
    file.SetString("Main", "one", "1");
    file.SetString("Other", "x", "y");
    file.SetString("main", "TWO", "2");
    file.SetString("MAIN", "One", "first");
    file.Save();
    EXPECT_EQ(ReadWholeFile(path), "[Main]\r\none=first\r\nTWO=2\r\n\r\n[Other]\r\nx=y\r\n\r\n");
}

TEST(DatFile, AFileThatCannotBeOpenedStaysModified)
{
    std::string path = MakeScratchFolder("dat") + "/missing/folder/data.dat";
    LDatFileNativeFile file(path.c_str());
    file.SetString("A", "k", "v");
    TraceCapture capture;
    file.Save();
    EXPECT_TRUE(file.bModified);
    EXPECT_TRUE(capture.Contains("LDatFileNativeFile::Save LWriteFile FAILED to open, returning"));
}

TEST(DatFile, TheRegistrySavesOnlyChangedFilesWhenDestroyed)
{
    std::string folder = MakeScratchFolder("dat");
    std::string changed = folder + "/changed.dat";
    std::string untouched = folder + "/untouched.dat";
    {
        LDatFileNativeSystem registry;
        LDatFileNativeFile& file = registry.GetFile(changed.c_str());
        EXPECT_EQ(&registry.GetFile(changed.c_str()), &file);
        file.SetString("S", "key", "value");
        registry.GetFile(untouched.c_str());
        EXPECT_FALSE(PathExists(changed));
    }
    EXPECT_EQ(ReadWholeFile(changed), "[S]\r\nkey=value\r\n\r\n");
    EXPECT_FALSE(PathExists(untouched));
}

} // namespace
