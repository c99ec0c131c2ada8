#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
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

// ---- Archives made byte by byte (stored entries), for what the zip program will not make.

void Put16(std::string& out, uint32_t v)
{
    out += (char)(v & 0xFF);
    out += (char)(v >> 8 & 0xFF);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put64(std::string& out, uint64_t v)
{
    Put32(out, (uint32_t)v);
    Put32(out, (uint32_t)(v >> 32));
}

uint32_t Crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; k++)
            crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// An Info-ZIP Unicode path field for an entry whose recorded name is plainName.
std::string UnicodePath(const std::string& plainName, const std::string& unicode)
{
    std::string field;
    Put16(field, 0x7075);
    Put16(field, (uint32_t)(5 + unicode.size()));
    field += '\1';
    Put32(field, Crc32(plainName));
    return field + unicode;
}

struct CraftedEntry {
    CraftedEntry(std::string name_ = "", std::string data_ = "", std::string centralExtra_ = "",
                 std::string localExtra_ = "", std::string localName_ = "", uint64_t declaredSize_ = UINT64_MAX)
        : name(std::move(name_)), data(std::move(data_)), centralExtra(std::move(centralExtra_)),
          localExtra(std::move(localExtra_)), localName(std::move(localName_)), declaredSize(declaredSize_)
    {
    }
    std::string name;
    std::string data;
    std::string centralExtra;
    std::string localExtra;
    // Empty: the same as name.
    std::string localName;
    // The unpacked size the entry declares; from 0xFFFFFFFF on it is written in a zip64 field.
    uint64_t declaredSize = UINT64_MAX;
};

std::string CraftArchive(const std::vector<CraftedEntry>& entries)
{
    std::string out, central;
    for (const CraftedEntry& e : entries) {
        uint32_t offset = (uint32_t)out.size();
        uint64_t size = e.declaredSize == UINT64_MAX ? e.data.size() : e.declaredSize;
        bool zip64 = size >= 0xFFFFFFFF;
        std::string zip64Field;
        if (zip64) {
            Put16(zip64Field, 0x0001);
            Put16(zip64Field, 16);
            Put64(zip64Field, size);
            Put64(zip64Field, e.data.size());
        }
        const std::string& localName = e.localName.empty() ? e.name : e.localName;
        auto header = [&](std::string& to, bool isCentral) {
            Put16(to, zip64 ? 45 : 10); // version needed
            Put16(to, 0);               // flags
            Put16(to, 0);               // stored
            Put16(to, 0);               // time
            Put16(to, 0x21);            // 1980-01-01
            Put32(to, Crc32(e.data));
            Put32(to, zip64 ? 0xFFFFFFFF : (uint32_t)e.data.size());
            Put32(to, zip64 ? 0xFFFFFFFF : (uint32_t)size);
            const std::string& name = isCentral ? e.name : localName;
            const std::string& extra = isCentral ? e.centralExtra : e.localExtra;
            Put16(to, (uint32_t)name.size());
            Put16(to, (uint32_t)(zip64Field.size() + extra.size()));
        };
        Put32(out, 0x04034b50);
        header(out, false);
        out += localName + zip64Field + e.localExtra + e.data;
        Put32(central, 0x02014b50);
        Put16(central, 0x0314); // made on Unix
        header(central, true);
        Put16(central, 0);            // comment
        Put16(central, 0);            // disk
        Put16(central, 0);            // internal attributes
        Put32(central, 0100644u << 16); // a plain file
        Put32(central, offset);
        central += e.name + zip64Field + e.centralExtra;
    }
    uint64_t directoryOffset = out.size();
    out += central;
    uint64_t n = entries.size();
    if (n >= 0xFFFF) {
        uint64_t end64 = out.size();
        Put32(out, 0x06064b50);
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, n);
        Put64(out, n);
        Put64(out, central.size());
        Put64(out, directoryOffset);
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put64(out, end64);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, (uint32_t)(n < 0xFFFF ? n : 0xFFFF));
    Put16(out, (uint32_t)(n < 0xFFFF ? n : 0xFFFF));
    Put32(out, (uint32_t)central.size());
    Put32(out, (uint32_t)directoryOffset);
    Put16(out, 0);
    return out;
}

std::string TempFolder()
{
    char folder[LSTR];
    LFile::GetTempFolder(folder);
    return folder;
}

TEST_F(ZipFileTest, ACraftedArchiveIsUnpackedAndLeavesNothingBehind)
{
    std::vector<std::string> before = Listing(TempFolder());
    std::string archive = root + "/crafted.zip";
    WriteWholeFile(archive, CraftArchive({{"one.txt", "first"}, {"dir/two.txt", "second",
                                           UnicodePath("dir/two.txt", "dir/two.txt")}}));
    EXPECT_TRUE(LZipFileExtractAllFiles(archive.c_str(), dest.c_str()));
    EXPECT_EQ(ReadWholeFile(dest + "/one.txt"), "first");
    EXPECT_EQ(ReadWholeFile(dest + "/dir/two.txt"), "second");
    // The private copy is gone again, after success as after failure.
    EXPECT_EQ(Listing(TempFolder()), before);
    WriteWholeFile(archive, CraftArchive({{"../x", "escaped"}}));
    EXPECT_FALSE(LZipFileExtractAllFiles(archive.c_str(), dest.c_str()));
    EXPECT_EQ(Listing(TempFolder()), before);
}

// Every name an entry goes by is checked: the Unicode path that unzip prefers, and the name
// and Unicode path of the local header.
TEST_F(ZipFileTest, HostileUnicodePathsAndLocalNamesAreRefused)
{
    struct Case {
        const char* what;
        CraftedEntry entry;
    } cases[] = {
        {"central Unicode path with ..", {"aa/x", "escaped", UnicodePath("aa/x", "../x")}},
        {"central Unicode path absolute", {"abcd", "escaped", UnicodePath("abcd", "/tmp/kelvaro-zip-x")}},
        {"local name with ..", {"aa/x", "escaped", "", "", "../x"}},
        {"local Unicode path with ..", {"aa/x", "escaped", "", UnicodePath("aa/x", "..\\x")}},
        {"Unicode path after another field", {"aa/x", "escaped", std::string("\x55\x54\x01\x00\x00", 5) +
                                                                     UnicodePath("aa/x", "a/../../x")}},
    };
    for (const Case& c : cases) {
        std::string archive = root + "/unicode.zip";
        WriteWholeFile(archive, CraftArchive({{"a.txt", "alpha"}, c.entry}));
        TraceCapture capture;
        EXPECT_FALSE(LZipFileExtractAllFiles(archive.c_str(), dest.c_str())) << c.what;
        EXPECT_TRUE(Listing(dest).empty()) << c.what;
        EXPECT_FALSE(PathExists(root + "/x")) << c.what;
        EXPECT_TRUE(capture.Contains("would be written outside the destination folder")) << c.what;
        EXPECT_FALSE(capture.Contains("RunCommandLineProcess")) << c.what;
    }
}

TEST_F(ZipFileTest, ArchivesOverTheLimitsAreRefusedBeforeAnythingIsWritten)
{
    const uint64_t MiB = 1024 * 1024;
    std::vector<CraftedEntry> many(100000);
    for (size_t i = 0; i < many.size(); i++)
        many[i].name = "f" + std::to_string(i);
    std::vector<CraftedEntry> several;
    for (int i = 0; i < 5; i++)
        several.push_back({"part" + std::to_string(i), "x", "", "", "", 64 * MiB});
    struct Case {
        const char* what;
        std::vector<CraftedEntry> entries;
        const char* error;
    } cases[] = {
        {"a 1 GiB bomb", {{"a.txt", "alpha"}, {"bomb", "small", "", "", "", 1024 * MiB}}, "bytes allowed unpacked"},
        {"five 64 MiB entries", several, "bytes allowed unpacked"},
        {"an 8 GiB zip64 entry", {{"big", "small", "", "", "", 8192 * MiB}}, "bytes allowed unpacked"},
        {"100,000 entries", many, "100000 entries, more than the 10000 allowed"},
    };
    for (const Case& c : cases) {
        std::string archive = root + "/large.zip";
        WriteWholeFile(archive, CraftArchive(c.entries));
        TraceCapture capture;
        EXPECT_FALSE(LZipFileExtractAllFiles(archive.c_str(), dest.c_str())) << c.what;
        EXPECT_TRUE(Listing(dest).empty()) << c.what;
        EXPECT_EQ(capture.ErrorLines().size(), 1u) << c.what;
        EXPECT_TRUE(capture.Contains(c.error)) << c.what << "\n" << capture.Text();
        EXPECT_FALSE(capture.Contains("RunCommandLineProcess")) << c.what;
    }
    // Just under the limits is unpacked.
    std::vector<CraftedEntry> allowed;
    for (int i = 0; i < 3; i++)
        allowed.push_back({"ok" + std::to_string(i), "data"});
    std::string archive = root + "/allowed.zip";
    WriteWholeFile(archive, CraftArchive(allowed));
    EXPECT_TRUE(LZipFileExtractAllFiles(archive.c_str(), dest.c_str()));
}

// Deflated data inflates to whatever it holds, whatever its entry declares: entries of 2 MiB of
// zeros that declare 100 bytes (a 300 KB archive once wrote 300 MiB this way) are stopped at what
// they declare, the archive fails, and nothing it made is left; the files already in the folder
// stay. Names that unzip would read as patterns or options are each unpacked as themselves.
TEST_F(ZipFileTest, EntriesThatInflatePastTheirDeclaredSizeFailAndLeaveNothing)
{
    const std::string zeros(2 * 1024 * 1024, '\0');
    mkdir((src + "/deep").c_str(), 0777);
    for (const char* name : {"deep/z1.bin", "-x", "w*[1]?.bin"})
        WriteWholeFile(src + "/" + name, zeros);
    // -nw: zip takes the names as they are; "./-x" is stored as "-x".
    Zip({"-nw", "-r", root + "/inflating.zip", "a.txt", "deep", "./-x", "w*[1]?.bin"});
    // Every declared unpacked size of a 2 MiB file (local header at +22, central at +24) says 100.
    std::string bytes = ReadWholeFile(root + "/inflating.zip");
    int patched = 0;
    for (size_t at = 0; (at = bytes.find("PK", at)) != std::string::npos; at += 2) {
        uint32_t signature, size;
        memcpy(&signature, bytes.data() + at, 4);
        size_t field = signature == 0x04034b50 ? 22 : signature == 0x02014b50 ? 24 : 0;
        if (!field || at + field + 4 > bytes.size())
            continue;
        memcpy(&size, bytes.data() + at + field, 4);
        if (size == zeros.size()) {
            size = 100;
            memcpy(bytes.data() + at + field, &size, 4);
            patched++;
        }
    }
    ASSERT_EQ(patched, 6) << "three entries, local and central";
    WriteWholeFile(root + "/inflating.zip", bytes);
    WriteWholeFile(dest + "/kept.txt", "kept");

    TraceCapture capture;
    EXPECT_FALSE(LZipFileExtractAllFiles((root + "/inflating.zip").c_str(), dest.c_str()));
    EXPECT_TRUE(capture.Contains("could not be unpacked whole within the 100 bytes it declares")) << capture.Text();
    EXPECT_THAT(Listing(dest), testing::ElementsAre("kept.txt"));
    EXPECT_EQ(ReadWholeFile(dest + "/kept.txt"), "kept");

    // The same names at their true sizes unpack whole.
    std::remove((root + "/inflating.zip").c_str());
    Zip({"-nw", "-r", root + "/honest.zip", "a.txt", "deep", "./-x", "w*[1]?.bin"});
    EXPECT_TRUE(LZipFileExtractAllFiles((root + "/honest.zip").c_str(), dest.c_str()));
    for (const char* name : {"deep/z1.bin", "-x", "w*[1]?.bin"})
        EXPECT_EQ(ReadWholeFile(dest + "/" + name).size(), zeros.size()) << name;
    EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), "alpha");
}

// The archive at the path is replaced by a hostile one just before unzip starts: what unzip
// unpacks is the copy that was checked.
std::string gSwapFrom, gSwapTo;

void SwapArchiveWhenUnzipStarts(const char* line)
{
    if (!gSwapFrom.empty() && strstr(line, "RunCommandLineProcess: ")) {
        rename(gSwapFrom.c_str(), gSwapTo.c_str());
        gSwapFrom.clear();
    }
}

TEST_F(ZipFileTest, AnArchiveSwappedInAfterTheCheckIsNotUnpacked)
{
    std::string archive = root + "/swapped.zip";
    Zip({"-r", archive, "a.txt", "sub"});
    mkdir((src + "/aa").c_str(), 0777);
    WriteWholeFile(src + "/aa/x", "escaped");
    ASSERT_EQ(symlink("/", (src + "/zlink").c_str()), 0);
    std::string hostile = root + "/hostile.zip";
    Zip({"-y", hostile, "zlink", "aa/x"});
    PatchNames(hostile, "aa/x", "../x");
    gSwapFrom = hostile;
    gSwapTo = archive;
    auto append = gLDebugHooks.pfnAppendToFile;
    gLDebugHooks.pfnAppendToFile = SwapArchiveWhenUnzipStarts;
    bool extracted = LZipFileExtractAllFiles(archive.c_str(), dest.c_str());
    gLDebugHooks.pfnAppendToFile = append;
    EXPECT_TRUE(gSwapFrom.empty()) << "unzip never started";
    gSwapFrom.clear();
    EXPECT_TRUE(extracted);
    EXPECT_THAT(Listing(dest), ::testing::UnorderedElementsAre("a.txt", "sub"));
    EXPECT_EQ(ReadWholeFile(dest + "/sub/b.txt"), "beta");
    EXPECT_FALSE(PathExists(root + "/x"));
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
