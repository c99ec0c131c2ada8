/*
 * Checks the path-string side of LFile: joining, splitting, shortening, numbering, validating and
 * matching names, with a few functions that ask the file system. Many tests are tables whose rows
 * run through one function and compare its return value and its output buffer, which holds LSTR
 * characters. Some calls use one buffer as both input and output. Where a traced line is part of
 * the result, a TraceCapture is created before the call and read afterwards. Tests that need real
 * files build them below ScratchFolder().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/lfile.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// Makes a name taken, so that the next search for a free path has to move on. A file already there
// is opened, not emptied. A failed ASSERT_GE returns from this helper only; the calling test goes
// on.
void Touch(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
}

} // namespace

TEST(FilePathSelfTest, LUnitTestFileRelativePathPasses)
{
    // The registered test hands back its messages as strings; each becomes a failure here, and an
    // empty list is a pass.
    for (const std::string& e : RunRegisteredSelfTest("LUnitTestFileRelativePath"))
        ADD_FAILURE() << e;
}

TEST(MakeFilePath, JoinsWithOneSeparatorAndWorksInPlace)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* ext;
        const char* path;
    };
    // A separator is added only when the folder lacks one, and a trailing backslash counts as one.
    // An empty folder adds none, so the name stays relative instead of becoming "/b.c".
    const Case cases[] = {
        {"/a", "b", ".c", "/a/b.c"},
        {"/a/", "b", "", "/a/b"},
        {"C:\\a\\", "b", ".c", "C:\\a\\b.c"},
        {"", "b", ".c", "b.c"},
        {"/", "b", "", "/b"},
    };
    for (const Case& c : cases) {
        char out[LSTR];
        LFile::_MakeFilePath(out, c.folder, c.name, c.ext);
        EXPECT_STREQ(out, c.path);
        // Folder and output are the same buffer here, so the join must not clear its output before
        // it has read the folder.
        char inPlace[LSTR];
        strcpy(inPlace, c.folder);
        LFile::_MakeFilePath(inPlace, inPlace, c.name, c.ext);
        EXPECT_STREQ(inPlace, c.path);
    }
}

TEST(MakeFilePath, AJoinThatDoesNotFitLeavesAnEmptyPathWithAnErrorLine)
{
    struct Case {
        std::string folder;
        std::string name;
        const char* ext;
        bool fits;
    };
    // The sum is folder + separator + name + extension. 258 + 1 + 0 + 0 = 259 fits; 250 + 1 + 5 +
    // 4 = 260 is one too many, and so is 251 + 4 + 5 = 260, where the folder brings its own
    // separator.
    const Case cases[] = {
        {std::string(300, 'f'), "name", ".ext", false},
        {std::string(258, 'f'), "", "", true},
        {std::string(200, 'g'), std::string(100, 'n'), ".ext", false},
        // 250 + '/' + 4 + 4 = 259 characters: the longest path that fits.
        {std::string(250, 'h'), "name", ".ext", true},
        {std::string(250, 'h'), "names", ".ext", false},
        {std::string(250, 'h') + "/", "name", ".ext5", false},
    };
    for (const Case& c : cases) {
        for (bool inPlace : {false, true}) {
            TraceCapture trace;
            // The old text shows that a failed join really empties the buffer instead of leaving
            // it as it was.
            char out[LSTR] = "previous";
            if (inPlace)
                snprintf(out, sizeof(out), "%s", c.folder.c_str());
            // For the in-place run the 300-character folder was cut to LSTR - 1 by snprintf, which
            // still leaves no room for a name, so the expected result is the same.
            bool fits = LFile::_MakeFilePath(out, inPlace ? out : c.folder.c_str(), c.name.c_str(), c.ext);
            EXPECT_EQ(fits, c.fits) << c.folder.size() << " + " << c.name.size();
            if (c.fits) {
                // The + 1 is the added separator. It holds because the fitting rows have a folder
                // without a trailing one; a fitting row such as "/a/" would need a different sum.
                EXPECT_EQ(std::string(out).size(), c.folder.size() + 1 + c.name.size() + strlen(c.ext));
                EXPECT_TRUE(trace.ErrorLines().empty());
            } else {
                EXPECT_STREQ(out, "");
                ASSERT_EQ(trace.ErrorLines().size(), 1u);
                EXPECT_TRUE(trace.Contains("LFile::MakeFilePath path is longer than 259 characters"));
            }
        }
    }
}

TEST(MakeFilePath, MisuseIsTracedAndAccepted)
{
    // One capture serves the three misuses because their lines differ. In each case the call still
    // produces a path: the extension is appended without a dot, the doubled separator is kept, and
    // a null folder counts as empty.
    TraceCapture trace;
    char out[LSTR];
    LFile::MakeFilePath(out, "/a", "b", "c");
    EXPECT_STREQ(out, "/a/bc");
    EXPECT_TRUE(trace.Contains("File extension must start with a dot! c"));
    LFile::_MakeFilePath(out, "/a", "/b", "");
    EXPECT_STREQ(out, "/a//b");
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED (szFileName[0] != TEXT('/'))"));
    LFile::_MakeFilePath(out, nullptr, "b", "");
    EXPECT_STREQ(out, "b");
    EXPECT_TRUE(trace.Contains("LDEBUGVALIDPTRREAD attempting to read from a null ptr"));
}

TEST(SplitPath, TooLongPathsAreCutWithTheirLines)
{
    TraceCapture trace;
    // The path is 301 characters with its only separator in front, so the folder part is "/" even
    // after cutting, while the other two results fill the buffer to LSTR - 1.
    std::string path = "/" + std::string(300, 'p');
    char out[LSTR];
    LFile::_GetFolderFromPath(out, path.c_str());
    EXPECT_EQ(trace.Count("LFile::_GetFolderFromPath szPath is too long"), 1);
    EXPECT_STREQ(out, "/");
    LFile::_GetFileFromPath(out, path.c_str());
    EXPECT_EQ(trace.Count("LFile::_GetFileFromPath szPath is too long"), 1);
    EXPECT_EQ(strlen(out), (size_t)LSTR - 1);
    LFile::_GetBaseFolderFromPath(out, path.c_str());
    EXPECT_EQ(trace.Count("LFile::_GetBaseFolderFromPath szPath is too long"), 1);
    EXPECT_EQ(strlen(out), (size_t)LSTR - 1);
    // A long path with a short file part is not too long for the file part.
    std::string deep = std::string(300, 'd') + "/file.txt";
    // The length that counts is that of the part returned: the whole path has 309 characters, but
    // its file part is just "file.txt".
    LFile::_GetFileNameFromPath(out, deep.c_str());
    EXPECT_STREQ(out, "file");
}

TEST(DriveFromPath, MountPointOfAnExistingPath)
{
    char out[LSTR];
    struct stat proc;
    // Machines without a mounted /proc skip this part. Where it exists, it is a mount point of its
    // own, so the answer must be "/proc" and not "/".
    if (stat("/proc/self", &proc) == 0) {
        EXPECT_TRUE(GetVolumeMountPoint(out, "/proc/self/status"));
        EXPECT_STREQ(out, "/proc");
    }
    LFile::GetHumanReadableDriveFromPath(out, "/");
    EXPECT_STREQ(out, "/");
    LFile::GetHumanReadableDriveFromPath(out, ScratchFolder().c_str());
    EXPECT_EQ(out[0], '/');
    char resolved[4096];
    // The scratch path may run through links, while the mount point is compared with the real
    // location. The rfind at position 0 below is a "starts with" test.
    ASSERT_NE(realpath(ScratchFolder().c_str(), resolved), nullptr);
    EXPECT_EQ(std::string(resolved).rfind(out, 0), 0u) << out << " does not hold " << resolved;
    EXPECT_FALSE(GetVolumeMountPoint(out, "/no/such/path"));
    // A relative path that does not exist has no mount point, so the answer comes from the text:
    // the first component gets ":\" appended, and a first component of "." gives an empty string.
    LFile::GetHumanReadableDriveFromPath(out, "relative/missing");
    EXPECT_STREQ(out, "relative:\\");
    LFile::GetHumanReadableDriveFromPath(out, "./missing");
    EXPECT_STREQ(out, "");
}

TEST(UniqueOrderedFilePath, CounterStandsBeforeTheExtension)
{
    std::string folder = ScratchFolder() + "/unique";
    mkdir(folder.c_str(), 0700);
    char out[LSTR];
    EXPECT_EQ(LFile::MakeUniqueOrderedFilePath(out, folder.c_str(), "2024-01-02 030405", ".wav"), out);
    EXPECT_EQ(std::string(out), folder + "/2024-01-02 030405.wav");
    // The file has to exist before the next call, which would otherwise find the same name still
    // free. The order is the plain name, then _0, then _1.
    Touch(out);
    LFile::MakeUniqueOrderedFilePath(out, folder.c_str(), "2024-01-02 030405", ".wav");
    EXPECT_EQ(std::string(out), folder + "/2024-01-02 030405_0.wav");
    Touch(out);
    LFile::MakeUniqueOrderedFilePath(out, folder.c_str(), "2024-01-02 030405", ".wav");
    EXPECT_EQ(std::string(out), folder + "/2024-01-02 030405_1.wav");
}

TEST(UniqueOrderedFilePath, PathThatLosesItsCounterToTheLimitIsNotHandedOut)
{
    // The name fills the path to its limit, so every numbered candidate is cut to the same path.
    std::string folder = ScratchFolder();
    // One character is kept for the terminator and one for the separator. With LSTR at 260 and a
    // folder of 20 characters the name gets 238, and 20 + 1 + 238 = 259.
    std::string name(LSTR - 1 - folder.size() - 1, 'n');
    char out[LSTR];
    LFile::_MakeFilePath(out, folder.c_str(), name.c_str(), "");
    ASSERT_EQ(strlen(out), (size_t)LSTR - 1);
    Touch(out);
    // Started after the set-up, so that the single error line counted below belongs to the search
    // for a free name.
    TraceCapture trace;
    LFile::MakeUniqueOrderedFilePath(out, folder.c_str(), name.c_str(), "");
    EXPECT_STREQ(out, "");
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
}

TEST(IsSubFolder, JudgesByIdentityNotText)
{
    std::string top = ScratchFolder() + "/subtop";
    std::string inner = top + "/inner";
    std::string other = ScratchFolder() + "/subother";
    mkdir(top.c_str(), 0700);
    mkdir(inner.c_str(), 0700);
    mkdir(other.c_str(), 0700);
    std::string link = other + "/link";
    // A link left by an earlier run would make symlink fail, so it is removed first; that it may
    // not exist does not matter.
    unlink(link.c_str());
    ASSERT_EQ(symlink(top.c_str(), link.c_str()), 0);

    EXPECT_TRUE(LFile::IsSubFolder(top.c_str(), inner.c_str()));
    EXPECT_TRUE(LFile::IsSubFolder(top.c_str(), (top + "/./inner").c_str()));
    // The path goes through a link in another folder and ends in a file that does not exist, yet
    // it lies inside: the existing part decides, after links are resolved.
    EXPECT_TRUE(LFile::IsSubFolder(top.c_str(), (link + "/inner/missing.txt").c_str()));
    EXPECT_FALSE(LFile::IsSubFolder(inner.c_str(), top.c_str()));
    EXPECT_FALSE(LFile::IsSubFolder(top.c_str(), other.c_str()));
    // Two missing folders must not count as the same one merely because neither can be looked up.
    EXPECT_FALSE(LFile::IsSubFolder((ScratchFolder() + "/missing").c_str(), "/missing/x"));
    EXPECT_TRUE(LFile::IsSubFolder("/", "/"));
    EXPECT_FALSE(LFile::IsSubFolder(top.c_str(), "relative/path"));
}

TEST(CompactFilePath, SmallSizesAndInPlace)
{
    struct Case {
        size_t size;
        const char* result;
    };
    // The size includes the terminator, so the result has size - 1 characters. Up to size 4 only
    // dots fit. From there the space around "..." is shared out with the front first: size 7
    // leaves 6 - 3 = 3 letters, two in front and one behind.
    const Case cases[] = {{1, ""}, {2, "."}, {3, ".."}, {4, "..."}, {5, "a..."}, {6, "a...z"}, {7, "ab...z"}};
    const char* path = "abcdefghijklmnopqrstuvwxyz";
    for (const Case& c : cases) {
        char out[LSTR] = "untouched";
        EXPECT_EQ(LFile::CompactFilePath(out, path, c.size), out);
        EXPECT_STREQ(out, c.result) << c.size;
        EXPECT_EQ(strlen(out), c.size - 1);
    }
    char inPlace[LSTR];
    strcpy(inPlace, path);
    LFile::CompactFilePath(inPlace, inPlace, 10);
    EXPECT_STREQ(inPlace, "abc...xyz");
    // Seven characters and the terminator fill a size of 8 exactly, so nothing is shortened.
    LFile::CompactFilePath(inPlace, "exactly", 8);
    EXPECT_STREQ(inPlace, "exactly");
}

TEST(SizeFormattedBytes, PetabytesStayInTerabytes)
{
    char out[LSTR];
    // The value is 2^50, which is 1024 times 2^40; terabytes are the largest unit. The maximum
    // below is just under 2^24 terabytes, so 16777215 also shows that the result is cut and not
    // rounded up.
    LFile::GetSizeFormattedBytes(out, 1125899906842624ull);
    EXPECT_STREQ(out, "1024 TB");
    LFile::GetSizeFormattedBytes(out, UINT64_MAX);
    EXPECT_STREQ(out, "16777215 TB");
}

TEST(FolderValid, MessageForEveryCode)
{
    struct Case {
        const char* folder;
        const char* message;
    };
    // Each component between separators is judged by itself, and a backslash separates as a slash
    // does. So "/a//b" and the row with two backslashes both hold an empty component.
    const Case cases[] = {
        {"", "El nombre de la carpeta no puede estar vacío"},
        {"relative", "Carpeta debe comenzar con /"},
        {"/a//b", "El nombre de la carpeta no puede estar vacío"},
        {"/a/.hidden", "El nombre de la carpeta no debe comenzar con un punto"},
        {"/a/b\x01", "El nombre de la carpeta no debe contener caracteres de control"},
        {"/a/b:c", "El nombre de la carpeta no debe contener el carácter :"},
        {"/a\\b:c", "El nombre de la carpeta no debe contener el carácter :"},
        {"/a\\\\b", "El nombre de la carpeta no puede estar vacío"},
    };
    for (const Case& c : cases) {
        char message[LSTR] = "untouched";
        EXPECT_FALSE(LFile::IsFolderValid(c.folder, message)) << c.folder;
        EXPECT_STREQ(message, c.message) << c.folder;
    }
    std::string tooLong = "/" + std::string(259, 'a');
    char message[LSTR];
    EXPECT_FALSE(LFile::IsFolderValid(tooLong.c_str(), message));
    EXPECT_STREQ(message, "El nombre de la carpeta debe tener menos de 260 caracteres");
    std::string longest = "/" + std::string(258, 'a');
    // The buffer still holds the message of the failed call above, so the empty string shows that
    // success clears it. The folder has 259 characters, one fewer than the refused one.
    EXPECT_TRUE(LFile::IsFolderValid(longest.c_str(), message));
    EXPECT_STREQ(message, "");
}

TEST(FileValid, MessagesForAGivenBuffer)
{
    char message[LSTR] = "untouched";
    EXPECT_TRUE(LFile::IsFileValid("fine.txt", message));
    EXPECT_STREQ(message, "");
    EXPECT_FALSE(LFile::IsFileValid(".hidden", message));
    EXPECT_STREQ(message, "El nombre del archivo no debe comenzar con un punto");
    EXPECT_FALSE(LFile::IsFileValid("a/b", message));
    EXPECT_STREQ(message, "El nombre del archivo no debe contener los caracteres : / \\");
}

TEST(IsMatch, WildcardsAndTheirEnds)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A star may stand for nothing, as in "**a" on "a", and must be able to reach past an early
    // match, as in "*a" on "bbba". "*.*" needs a real dot, so "fred" does not match.
    const Case cases[] = {
        {"*", "", true},           {"*", "anything", true}, {"", "", true},          {"", "a", false},
        {"a", "", false},          {"?", "", false},        {"?", "a", true},        {"??", "a", false},
        {"*.wav", "a.wav", true},  {"*.wav", ".wav", true}, {"*.wav", "a.wave", false},
        {"a*b*c", "aXbYc", true},  {"a*b*c", "aXcYb", false}, {"*a", "bbba", true},  {"*x*", "abc", false},
        {"*.*", "fred.ini", true}, {"*.*", "fred", false},  {"**a", "a", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LFile::IsMatch(c.pattern, c.name), c.match) << c.pattern << " on " << c.name;
    EXPECT_TRUE(LFile::IsMatch(L"*.INI", L"FRED.INI"));
}

TEST(RelativePath, AssertsAbsoluteInputsAndGoesOn)
{
    TraceCapture trace;
    char out[LSTR];
    // A failed assertion here only traces its line: the call goes on and returns true. One call
    // yields both lines, since both of its inputs are relative. The text in the output is left
    // unchecked.
    EXPECT_TRUE(LFile::MakeRelativeFilePath(out, "from/", "to/file"));
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED _szAbsoluteFromFolder[0] == TEXT(FILEPATHSEPARATOR)"));
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED szAbsoluteToFilePath[0] == TEXT(FILEPATHSEPARATOR)"));
    EXPECT_TRUE(LFile::MakeRelativeFolder(out, "/from/", "to/"));
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED szAbsoluteToFolder[0] == TEXT(FILEPATHSEPARATOR)"));
}

TEST(RelativePath, BaseFolderAndItsRemainder)
{
    struct Case {
        const char* base;
        const char* path;
        bool inside;
        const char* rest;
    };
    // Comparison is by whole components, so "/ab" is not inside "/a" although the text begins
    // alike. A trailing separator on the base makes no difference, and a backslash equals a slash.
    const Case cases[] = {
        {"/a", "/a/b/c", true, "b/c"},
        {"/a/", "/a/b", true, "b"},
        {"/a", "/a", true, ""},
        {"/a/", "/a", true, ""},
        {"/", "/x", true, "x"},
        {"/a", "/ab", false, ""},
        {"/a/b", "/a", false, ""},
        {"\\a", "/a/b", true, "b"},
    };
    for (const Case& c : cases) {
        char out[LSTR] = "";
        EXPECT_EQ(LFile::GetRelativePathFromAbsolutePath(out, c.base, c.path), c.inside) << c.base << " " << c.path;
        if (c.inside) {
            EXPECT_STREQ(out, c.rest) << c.base << " " << c.path;
        }
    }
}
