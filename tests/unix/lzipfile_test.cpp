#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kitbase/unix/lzipfile.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

class ZipFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = MakeScratchFolder("zip");
        ASSERT_FALSE(root.empty());
        src = root + "/src";
        dest = root + "/dest";
        mkdir(src.c_str(), 0777);
        mkdir(dest.c_str(), 0777);
        WriteWholeFile(src + "/a.txt", "alpha");
        mkdir((src + "/sub").c_str(), 0777);
        WriteWholeFile(src + "/sub/b.txt", "beta");
    }

    static std::vector<std::string> Listing(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* e = readdir(dir))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(dir);
        }
        return names;
    }

    // Runs zip in the source folder with the arguments.
    void Zip(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"zip", "-q", "-X"});
        ProgramOptions options;
        options.folder = src;
        ChildResult zip = RunProgram(args, options);
        ASSERT_EQ(zip.ExitCode(), 0) << "zip failed: " << zip.stderrText;
    }

    // Renames entries by patching their names in the archive (same length, local and central).
    static void PatchNames(const std::string& archive, const std::string& from, const std::string& to)
    {
        ASSERT_EQ(from.size(), to.size());
        std::string bytes = ReadWholeFile(archive);
        size_t at = 0;
        int patched = 0;
        while ((at = bytes.find(from, at)) != std::string::npos) {
            bytes.replace(at, from.size(), to);
            patched++;
        }
        ASSERT_EQ(patched, 2) << "local and central name of " << from;
        WriteWholeFile(archive, bytes);
    }

    std::string root, src, dest;
};

TEST_F(ZipFileTest, ExtractsAnArchiveMadeHereAndReplacesFilesOfTheSameName)
{
    std::string archive = root + "/good.zip";
    Zip({"-r", archive, "a.txt", "sub"});
    WriteWholeFile(dest + "/a.txt", "older");
    TraceCapture capture;
    EXPECT_TRUE(LZipFileExtractAllFiles(archive.c_str(), dest.c_str()));
    EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), "alpha");
    EXPECT_EQ(ReadWholeFile(dest + "/sub/b.txt"), "beta");
    EXPECT_TRUE(capture.Contains("LZipFileExtractAllFiles"));
    EXPECT_TRUE(capture.Contains("LZipFile::ExtractAllFiles Unzipping from \"" + archive + "\" to \"" + dest + "\""));
}

TEST_F(ZipFileTest, PathsWithBlanksQuotesAndDashesReachUnzipWhole)
{
    std::string folder = root + "/my \"odd\" $(folder)";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    std::string archive = folder + "/arch ive.zip";
    Zip({"-r", archive, "a.txt"});
    std::string target = folder + "/out dir";
    EXPECT_TRUE(LZipFileExtractAllFiles(archive.c_str(), target.c_str()));
    EXPECT_EQ(ReadWholeFile(target + "/a.txt"), "alpha");

    // Relative paths that begin with '-' are not read as options.
    ASSERT_EQ(chdir(root.c_str()), 0);
    Zip({root + "/-x.zip", "a.txt"});
    EXPECT_TRUE(LZipFileExtractAllFiles("-x.zip", "-d"));
    EXPECT_EQ(ReadWholeFile(root + "/-d/a.txt"), "alpha");
}

TEST_F(ZipFileTest, ListsFilesFoldersAndLinks)
{
    ASSERT_EQ(symlink("a.txt", (src + "/link").c_str()), 0);
    std::string archive = root + "/list.zip";
    Zip({"-r", "-y", archive, "a.txt", "sub", "link"});
    LZipFile zip(archive.c_str(), false);
    EXPECT_STREQ(zip.szZipFolder, root.c_str());
    ASSERT_TRUE(zip.ReadEntries());
    auto names = [](const LList<LZipFileEntry>& list) {
        std::vector<std::string> out;
        for (const LZipFileEntry* e = list.pHead; e; e = (const LZipFileEntry*)e->pNext)
            out.push_back(e->szName);
        return out;
    };
    EXPECT_THAT(names(zip.lFiles), ::testing::UnorderedElementsAre("a.txt", "sub/b.txt"));
    EXPECT_THAT(names(zip.lFolders), ::testing::ElementsAre("sub/"));
    EXPECT_THAT(names(zip.lLinks), ::testing::ElementsAre("link"));
    EXPECT_TRUE(names(zip.lUnsafe).empty());
    zip.Clear();
    EXPECT_EQ(zip.lFiles.pHead, nullptr);
    EXPECT_STREQ(zip.szZipPath, "");
}

TEST_F(ZipFileTest, RefusesHostileArchivesBeforeWritingAnything)
{
    struct Case {
        const char* from;
        const char* to;
        const char* what;
    } cases[] = {
        {"aa/x", "../x", "would be written outside the destination folder"},
        {"aa/x", "..\\x", "would be written outside the destination folder"},
        {"abcd", "/abs", "would be written outside the destination folder"},
        {"aa/x", "aa/x", "is a symbolic link"},
    };
    mkdir((src + "/aa").c_str(), 0777);
    WriteWholeFile(src + "/aa/x", "escaped");
    WriteWholeFile(src + "/abcd", "absolute");
    ASSERT_EQ(symlink("/", (src + "/zlink").c_str()), 0);
    int n = 0;
    for (const Case& c : cases) {
        std::string archive = root + "/hostile" + std::to_string(n++) + ".zip";
        bool link = strcmp(c.what, "is a symbolic link") == 0;
        // The harmless entry comes first: nothing of the archive may be unpacked.
        if (link)
            Zip({"-y", archive, "a.txt", "zlink"});
        else
            Zip({archive, "a.txt", c.from});
        if (strcmp(c.from, c.to) != 0)
            PatchNames(archive, c.from, c.to);
        TraceCapture capture;
        EXPECT_FALSE(LZipFileExtractAllFiles(archive.c_str(), dest.c_str())) << c.to;
        EXPECT_TRUE(Listing(dest).empty()) << c.to;
        EXPECT_FALSE(PathExists(root + "/x")) << c.to;
        EXPECT_EQ(capture.ErrorLines().size(), 1u) << c.to;
        EXPECT_TRUE(capture.Contains(c.what)) << c.to;
        EXPECT_FALSE(capture.Contains("RunCommandLineProcess")) << c.to;
    }
}

TEST_F(ZipFileTest, MissingOrDamagedArchivesFail)
{
    std::string archive = root + "/good.zip";
    Zip({"-r", archive, "a.txt", "sub"});
    std::string bytes = ReadWholeFile(archive);
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"text.zip", "this is not an archive"},
        {"empty.zip", ""},
        // The end record survives, the directory before it does not.
        {"cut.zip", bytes.substr(0, 30) + bytes.substr(bytes.size() - 22)},
    };
    for (const Case& c : cases) {
        std::string path = root + "/" + c.name;
        WriteWholeFile(path, c.content);
        EXPECT_FALSE(LZipFileExtractAllFiles(path.c_str(), dest.c_str())) << c.name;
    }
    EXPECT_FALSE(LZipFileExtractAllFiles((root + "/missing.zip").c_str(), dest.c_str()));
    EXPECT_TRUE(Listing(dest).empty());
}

TEST(ZipFileNames, StepsOutOfTheFolderAreFound)
{
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"a/b", true},      {"..a", true},        {"a..", true},       {"./a", true},      {"a/.../b", true},
        {"", true},         {"..", false},        {"a/../b", false},   {"a/..", false},    {"../a", false},
        {"/a", false},      {"\\a", false},       {"a\\..\\b", false}, {"a/..\\b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LZipFileIsEntryNameSafe(c.name, strlen(c.name)), c.safe) << c.name;
    // The whole recorded name counts, also past a zero byte.
    EXPECT_FALSE(LZipFileIsEntryNameSafe("a\0/../b", 7));
}

TEST(ZipFileSelfTest, OnlyReportsThatItRuns)
{
    EXPECT_TRUE(RunRegisteredSelfTest("LUnitTestZipFile (UNIX)").empty());
}

} // namespace
