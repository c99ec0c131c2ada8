// Self tests of the path functions and the file access layer.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/unix/lfileref.h"
#include "kitbase/unix/lreadfilebuffered.h"

namespace {

// Where the test makes its files: the program's own temporary folder.
void UnitTestScratchFolder(char* out)
{
    LFile::GetTempFolder(out);
}

// Reports a mismatch and returns normally, so the caller's later checks still run.
void CheckText(LUTInterface& p, const char* what, const char* got, const char* expected)
{
    if (strcmp(got, expected) != 0)
        p.SetErrorF("%s gave \"%s\", expected \"%s\"", what, got, expected);
}

// The input goes into the message because callers run this over tables, where the function's name
// alone would not tell which entry failed.
void CheckBool(LUTInterface& p, const char* what, const char* input, bool got, bool expected)
{
    if (got != expected)
        p.SetErrorF("%s(\"%s\") gave %s, expected %s", what, input, got ? "true" : "false",
                    expected ? "true" : "false");
}

// The file object ends with this function, so callers read the path back only after the writer is
// gone.
bool WriteBytes(const char* path, const void* data, size_t size)
{
    LWriteFile file(path);
    return file.IsOpen() && file.Write(data, size);
}

} // namespace

// The checks come in two groups: those that take only p work on strings in memory, apart from
// TestTempFolder, which makes a folder of its own; those that also take folder create files or
// folders inside it.
class LUnitTestFile : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestFile"; }
    int GetTestSpeed() const override { return 0; }
    void RunTest(LUTInterface& p) override;

private:
    void TestBuildAndSplit(LUTInterface& p);
    void TestDisplay(LUTInterface& p);
    void TestValidation(LUTInterface& p);
    void TestMatching(LUTInterface& p);
    // Each method with a folder argument expects the folder to exist and must remove what it made
    // there, because RunTest deletes the folder with rmdir, which fails unless it is empty.
    void TestFileAccess(LUTInterface& p, const char* folder);
    void TestLineReading(LUTInterface& p, const char* folder);
    void TestLengthPrefixed(LUTInterface& p, const char* folder);
    void TestTextLoading(LUTInterface& p, const char* folder);
    void TestSubFolder(LUTInterface& p, const char* folder);
    void TestTempFolder(LUTInterface& p);
};

static LUnitTestFile gLUnitTestFile;

// The string checks run first, so they are done even when no scratch folder can be made. The
// checks on disk share one folder, which is made before them and removed after them.
void LUnitTestFile::RunTest(LUTInterface& p)
{
    LDebug::Log("LUnitTestFile::RunTest", false);
    p.SetStatus("Running LUnitTestFile", 0);
    TestBuildAndSplit(p);
    TestDisplay(p);
    TestValidation(p);
    TestMatching(p);

    char scratch[LSTR];
    UnitTestScratchFolder(scratch);
    char folder[LSTR];
    LFile::_MakeFilePath(folder, scratch, "LUnitTestFile", "");
    // The result is not looked at: mkdir also fails when the folder is left from an earlier run,
    // and that is no error here. The next check decides by whether the folder exists.
    mkdir(folder, 0700);
    LUTCHECKRETURN(p, LFile::TestFolderExists(folder));
    TestFileAccess(p, folder);
    TestLineReading(p, folder);
    TestLengthPrefixed(p, folder);
    TestTextLoading(p, folder);
    TestSubFolder(p, folder);
    // Has to follow the last test that uses the folder. TestTempFolder does not need it and can
    // run afterwards.
    rmdir(folder);
    TestTempFolder(p);
    LDebug::Log("LUnitTestFile::~RunTest", false);
}

void LUnitTestFile::TestTempFolder(LUTInterface& p)
{
    // Declared outside the inner block so that the path can still be tested once the temporary
    // folder object is gone.
    char path[LSTR];
    {
        LFileTempFolder temp;
        // Copies the text, since the second check runs after temp has been destroyed.
        snprintf(path, sizeof(path), "%s", temp.GetFolder());
        if (path[0] == 0 || !LFile::TestFolderExists(path))
            p.SetErrorF("LFileTempFolder did not created the sub folder \"%s\" successfully.", path);
    }
    // Runs after the end of temp's scope, so a folder still there was not removed by its
    // destructor. An empty path was already reported above and is not counted again.
    if (path[0] != 0 && LFile::TestFolderExists(path))
        p.SetErrorF("LFileTempFolder did not delete the sub folder \"%s\" successfully.", path);
}

void LUnitTestFile::TestBuildAndSplit(LUTInterface& p)
{
    char out[LSTR];
    // This folder ends in a separator, so the join must not add a second one.
    LFile::_MakeFilePath(out, "/base folder/subfolder/", "filename", "");
    CheckText(p, "_MakeFilePath", out, "/base folder/subfolder/filename");
    LFile::_MakeFilePath(out, "/base folder/subfolder/", "filename", ".extension");
    CheckText(p, "_MakeFilePath", out, "/base folder/subfolder/filename.extension");
    // Here the separator is missing and must be added, even though the name is empty and the
    // extension follows directly.
    LFile::_MakeFilePath(out, "/base folder/subfolder", "", ".extension");
    CheckText(p, "_MakeFilePath", out, "/base folder/subfolder/.extension");
    // An empty folder must not put a '/' in front, which would make the path absolute.
    LFile::_MakeFilePath(out, "", "name", ".ext");
    CheckText(p, "_MakeFilePath", out, "name.ext");

    // A path past the limit is never cut: the join leaves nothing.
    std::string longFolder(300, 'f');
    LUTCHECK(p, !LFile::_MakeFilePath(out, longFolder.c_str(), "name", ".ext"));
    // out still held "name.ext" from the join before, so an empty string shows that the failed
    // join cleared it.
    LUTCHECK(p, out[0] == 0);

    // One path with the expected result of each of the four splitting functions, so that their
    // answers for the same input can be compared side by side.
    struct SplitCase {
        const char* path;
        const char* folder;
        const char* file;
        const char* name;
        const char* ext;
    };
    // The rows cover the edges: a closing separator leaves the file empty, "C:" has no separator
    // and counts as a file, "/top" has the root as its folder, ".hidden" is both name and
    // extension, and the period in "/a.b/c" belongs to a folder.
    static const SplitCase cases[] = {
        {"/a/b/c", "/a/b", "c", "c", ""},
        {"/a/b/c.txt.tar.gz", "/a/b", "c.txt.tar.gz", "c.txt.tar", ".gz"},
        {"/a/b/", "/a/b", "", "", ""},
        {"C:\\a\\b\\c.txt.tar.gz", "C:\\a\\b", "c.txt.tar.gz", "c.txt.tar", ".gz"},
        {"C:\\", "C:", "", "", ""},
        {"C:", "", "C:", "C:", ""},
        {"/top", "/", "top", "top", ""},
        {"/a/.hidden", "/a", ".hidden", ".hidden", ".hidden"},
        {"/a.b/c", "/a.b", "c", "c", ""},
        {"", "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        LFile::_GetFolderFromPath(out, c.path);
        CheckText(p, "_GetFolderFromPath", out, c.folder);
        LFile::_GetFileFromPath(out, c.path);
        CheckText(p, "_GetFileFromPath", out, c.file);
        LFile::_GetFileNameFromPath(out, c.path);
        CheckText(p, "_GetFileNameFromPath", out, c.name);
        LFile::_GetFileExtensionFromPath(out, c.path);
        CheckText(p, "_GetFileExtensionFromPath", out, c.ext);
    }

    // The closing separator must not matter, since the scan ends at the one after "Red".
    LFile::_GetBaseFolderFromPath(out, "/Red/Green/Blue/");
    CheckText(p, "_GetBaseFolderFromPath", out, "/Red");
    // The drive-letter form gives the drive without its separator, as the folder of "C:\" does.
    LFile::_GetBaseFolderFromPath(out, "C:\\Red\\Green\\Blue\\");
    CheckText(p, "_GetBaseFolderFromPath", out, "C:");
    // The root has no further separator to stop at and must come back whole, not empty.
    LFile::_GetBaseFolderFromPath(out, "/");
    CheckText(p, "_GetBaseFolderFromPath", out, "/");

    // The drive is the run of letters before the colon with ":\" put after it, so here the
    // backslash is kept, unlike in the base folder above.
    LFile::GetHumanReadableDriveFromPath(out, "C:\\Red\\Green\\Blue\\");
    CheckText(p, "GetHumanReadableDriveFromPath", out, "C:\\");
    LFile::GetHumanReadableDriveFromPath(out, "/Red/Green/Blue/");
    CheckText(p, "GetHumanReadableDriveFromPath", out, "/");
    LFile::GetHumanReadableDriveFromPath(out, "/");
    CheckText(p, "GetHumanReadableDriveFromPath", out, "/");
}

void LUnitTestFile::TestDisplay(LUTInterface& p)
{
    struct SizeCase {
        uint64_t bytes;
        const char* text;
    };
    // Pairs on both sides of each change of unit. 1048575 is one below 1024 * 1024: a single
    // division gives 1023, which is below 1024, so it stays in KB. 1048576 divides twice and gives
    // "1 MB".
    static const SizeCase sizes[] = {
        {0, "0 Bytes"},           {1, "1 Bytes"},           {1023, "1023 Bytes"},
        {1024, "1 KB"},           {1048575, "1023 KB"},     {1048576, "1 MB"},
        {1073741823, "1023 MB"},  {1073741824, "1 GB"},     {1099511627775ull, "1023 GB"},
        {1099511627776ull, "1 TB"},
    };
    char out[LSTR];
    for (const SizeCase& c : sizes) {
        LFile::GetSizeFormattedBytes(out, c.bytes);
        CheckText(p, "GetSizeFormattedBytes", out, c.text);
    }

    // A hundred characters that run through the alphabet, so a head or tail taken one place off
    // gives different text.
    std::string path;
    for (int i = 0; i < 100; i++)
        path += (char)('a' + i % 26);
    // Size 50 leaves 49 characters: 23 of the head, three dots, and the last 23, which start at
    // 100 - 23 = 77.
    LFile::CompactFilePath(out, path.c_str(), 50);
    CheckText(p, "CompactFilePath(50)", out, (path.substr(0, 23) + "..." + path.substr(77)).c_str());
    // The one extra byte goes to the head, and the tail still starts at 77.
    LFile::CompactFilePath(out, path.c_str(), 51);
    CheckText(p, "CompactFilePath(51)", out, (path.substr(0, 24) + "..." + path.substr(77)).c_str());
    LFile::CompactFilePath(out, "short", 50);
    CheckText(p, "CompactFilePath(short)", out, "short");
    // Three bytes hold two dots and the terminator; no part of the path fits.
    LFile::CompactFilePath(out, path.c_str(), 3);
    CheckText(p, "CompactFilePath(3)", out, "..");
}

void LUnitTestFile::TestValidation(LUTInterface& p)
{
    // 255 + 4 = 259 characters is the longest name accepted, and 260 is the first one refused. The
    // pair pins the limit from both sides.
    std::string name259 = std::string(255, '1') + ".txt";
    std::string name260 = std::string(256, '1') + ".txt";
    const char* invalidNames[] = {"", name260.c_str(), "a:b.txt", "a/b.txt", "a\\b.txt", "tab\ttab.txt",
                                  "cr\rcr.txt", "lf\nlf.txt", ".leadingperiod"};
    for (const char* name : invalidNames)
        CheckBool(p, "IsFileValid", name, LFile::IsFileValid(name, nullptr), false);
    // Many of these come close to the device names of Windows, such as "aux a", "com0" and
    // "lpt10". They must pass, so a check for such names may not go by a matching start alone.
    const char* validNames[] = {name259.c_str(), "a.1", "a.b", "a.b.txt", "a.bigextension", "aux a",
                                "aux a.txt", "auxiliary", "com", "com.txt", "com a", "com0", "com10",
                                "communication.txt", "con a", "convert", "lpt", "lpt0.txt", "lpt10",
                                "lptransceiver.txt", "nul a", "nullarbor", "prn a", "prnews.txt"};
    for (const char* name : validNames)
        CheckBool(p, "IsFileValid", name, LFile::IsFileValid(name, nullptr), true);

    // 0x01 and 0x1f are the two ends of the refused range; zero cannot occur, as it ends the
    // string.
    LUTCHECK(p, LFileOrFolderNameValidate("controlcode\x01.txt") == LFILENAMEERROR_CONTROLCHAR);
    LUTCHECK(p, LFileOrFolderNameValidate("controlcode\x1f.txt") == LFILENAMEERROR_CONTROLCHAR);
    // The two bytes of this letter lie above 0x7f and must not be taken for control characters
    // where char is signed.
    LUTCHECK(p, LFileOrFolderNameValidate("awithmacron\xc4\x80.txt") == LFILENAMEERROR_OK);

    // With its '/' the path has 260 characters. The component of 259 would pass by itself, so this
    // entry tests the limit on the whole path.
    std::string longFolder = "/" + std::string(259, 'a');
    // "/" has no component at all and "/Folder/" ends in a separator; neither may be read as
    // holding an empty name.
    const char* validFolders[] = {"/", "/Folder", "/Folder.ext", "/Folder/", "/FolderA/FolderB",
                                  "/FolderA.ext/FolderB", "/FolderA/FolderB.ext"};
    for (const char* folder : validFolders)
        CheckBool(p, "IsFolderValid", folder, LFile::IsFolderValid(folder, nullptr), true);
    // Each entry breaks one rule: empty, too long, an empty component in the middle, a colon,
    // control characters, no leading '/', and a component that starts with a period.
    const char* invalidFolders[] = {"",         longFolder.c_str(), "/FolderA//FolderC", "/a:b", "/tab\ttab",
                                    "/cr\rcr", "/lf\nlf",          "relative",          "/a/.b"};
    for (const char* folder : invalidFolders)
        CheckBool(p, "IsFolderValid", folder, LFile::IsFolderValid(folder, nullptr), false);
    char message[LSTR];
    LFile::IsFolderValid("/FolderA//FolderC", message);
    CheckText(p, "IsFolderValid message", message, "El nombre de la carpeta no puede estar vacío");
    LFile::IsFolderValid("/a:b", message);
    CheckText(p, "IsFolderValid message", message, "El nombre de la carpeta no debe contener el carácter :");
    // The buffer still holds the message for "/a:b", so the empty string expected next shows that
    // a valid folder clears it.
    LFile::IsFolderValid("/Folder", message);
    CheckText(p, "IsFolderValid message", message, "");

    struct PreprocessCase {
        const char* name;
        const char* result;
    };
    // The entry with control characters is written as two literals because a hex escape takes in
    // every hex digit that follows: "\x1f" directly before "code" would swallow the 'c'.
    static const PreprocessCase cases[] = {
        {".", ""},
        {"colon:colon.txt", "coloncolon.txt"},
        {"forward/slash.txt", "forwardslash.txt"},
        {"back\\slash.txt", "backslash.txt"},
        {"tab\ttab.txt", "tabtab.txt"},
        {"carriage\rreturn.txt", "carriagereturn.txt"},
        {"new\nline.txt", "newline.txt"},
        {".leadingperiod.txt", "leadingperiod.txt"},
        {"control\x01\x1f"
         "code.txt",
         "controlcode.txt"},
        {"Simple.txt", "Simple.txt"},
        {"DoubleExtension.txt.txt", "DoubleExtension.txt.txt"},
        {"awithmacron\xc4\x80.txt", "awithmacron\xc4\x80.txt"},
    };
    char out[LSTR];
    for (const PreprocessCase& c : cases) {
        bool result = LFile::PreprocessName(c.name, out);
        CheckText(p, "PreprocessName", out, c.result);
        // The return must be false exactly where nothing is left, which in this table is the
        // single "." entry.
        CheckBool(p, "PreprocessName", c.name, result, c.result[0] != 0);
    }
}

void LUnitTestFile::TestMatching(LUTInterface& p)
{
    // The period in a pattern stands for a real period, so "*.*" takes "fred.ini" but not "fred".
    LUTCHECK(p, LFile::IsMatch("*.*", "fred.ini"));
    LUTCHECK(p, !LFile::IsMatch("*.*", "fred"));
    // Case counts: the same pattern in lower case matches in the next check.
    LUTCHECK(p, !LFile::IsMatch("*.INI", "fred.ini"));
    LUTCHECK(p, LFile::IsMatch("*.ini", "fred.ini"));
    LUTCHECK(p, LFile::IsMatch("fr?d.*", "fred.ini"));
    // A question mark needs exactly one character, and "frd" has none between 'r' and 'd'.
    LUTCHECK(p, !LFile::IsMatch("fr?d", "frd"));
    // A star may stand for nothing, and so may two in a row, even against an empty name.
    LUTCHECK(p, LFile::IsMatch("**", ""));
}

void LUnitTestFile::TestFileAccess(LUTInterface& p, const char* folder)
{
    char path[LSTR];
    LFile::GetTempFilePath(folder, path, ".tmp");
    // An empty path is how GetTempFilePath shows that it failed; the checks below would have no
    // file to work on.
    LUTCHECKRETURN(p, path[0] != 0);
    // GetTempFilePath has to create the file and not just choose a name, so the file exists with
    // zero bytes.
    LUTCHECK(p, LFile::TestFileExists(path));
    LUTCHECK(p, LFile::GetFileSizeBytes64(path) == 0);
    char ext[LSTR];
    LFile::_GetFileExtensionFromPath(ext, path);
    CheckText(p, "GetTempFilePath extension", ext, ".tmp");

    {
        // The temporary file exists already: the first write takes the exclusive write kind.
        LWriteFile file(path);
        LUTCHECK(p, file.IsOpen());
        LUTCHECK(p, file.WriteString("0123456789"));
        // The writer is still open here, so both sharing tests must find the file blocked, and so
        // must the second writer below.
        LUTCHECK(p, LFile::TestFileShareWriteBlocked(path));
        LUTCHECK(p, LFile::TestFileShareReadBlocked(path));
        LWriteFile second(path);
        LUTCHECK(p, !second.IsOpen());
    }
    // The writer's scope has ended: the ten digits must be in the file, and neither kind of
    // sharing may be blocked any longer.
    LUTCHECK(p, LFile::GetFileSizeBytes64(path) == 10);
    LUTCHECK(p, !LFile::TestFileShareWriteBlocked(path));
    LUTCHECK(p, !LFile::TestFileShareReadBlocked(path));
    {
        LReadFile file(path);
        LUTCHECK(p, file.IsOpen());
        if (LFile::TestFileShareReadBlocked(path))
            p.SetError("LFile::TestFileShareReadBlocked should return false because the file has been opened with "
                       "shared read mode");
        // A reader shares with other readers but keeps writers out.
        LUTCHECK(p, LFile::TestFileShareWriteBlocked(path));
        char text[LSTR];
        // The buffer is larger than the file, so the count must be the ten bytes really read.
        LUTCHECK(p, file.Read(text, sizeof(text)) == 10);
        LUTCHECK(p, file.GetFileSizeBytes64() == 10);
        // The position is asked for only after the seek has succeeded.
        LUTCHECK(p, file.Seek64(4) && file.Tell64() == 4);
    }

    // The timed write open empties the file only once its lock is had.
    int fd = LFile::_OpenWrite(path, 0);
    LUTCHECK(p, fd != -1);
    if (fd != -1) {
        // The file held ten bytes before this open, so a size of zero shows that the open emptied
        // it.
        LUTCHECK(p, LFile::GetFileSizeBytes64(path) == 0);
        // Both opens come from this one process, so the lock has to hold between two descriptors
        // of the same process. POSIX record locks set with fcntl belong to the process and would
        // let the second one through.
        int other = LFile::_OpenWrite(path, 0);
        LUTCHECK(p, other == -1);
        // Reached only when the check above failed; closing the extra descriptor keeps it from
        // holding the file during the checks that follow.
        if (other != -1)
            close(other);
        close(fd);
    }

    char unique[LSTR];
    char name[LSTR];
    // The file at path still exists, so its plain name is taken and "_0" is the first number that
    // can be free. The unlink must therefore stay below this check.
    LFile::_GetFileNameFromPath(name, path);
    LFile::MakeUniqueOrderedFilePath(unique, folder, name, ".tmp");
    // The extra bytes leave room for "_0" after a name of any length that fits in LSTR.
    char numbered[LSTR + 8];
    snprintf(numbered, sizeof(numbered), "%s_0", name);
    char expected[LSTR];
    LFile::_MakeFilePath(expected, folder, numbered, ".tmp");
    CheckText(p, "MakeUniqueOrderedFilePath", unique, expected);

    unlink(path);
    LUTCHECK(p, !LFile::TestFileExists(path));
}

void LUnitTestFile::TestLineReading(LUTInterface& p, const char* folder)
{
    char path[LSTR];
    LFile::GetTempFilePath(folder, path, ".txt");
    LUTCHECKRETURN(p, path[0] != 0);
    // Holds CR LF, LF CR and two CRs as line ends, and a last line with no end at all.
    static const char bytes[] = {'a', '\r', '\n', 'b', '\n', '\r', 'c', '\r', '\r', 'd'};
    LUTCHECK(p, WriteBytes(path, bytes, sizeof(bytes)));

    {
        LReadFile file(path);
        char line[LSTR];
        // This reader takes CR LF and LF CR each as one line end, but two CRs as two, which gives
        // the empty line between "c" and "d".
        static const char* const lines[] = {"a", "b", "c", "", "d"};
        for (const char* expected : lines) {
            LUTCHECK(p, file.ReadLine(line, sizeof(line)));
            CheckText(p, "LReadFileRef::ReadLine", line, expected);
        }
        // The "d" without a line end counted as a line; after it there is nothing more to return.
        LUTCHECK(p, !file.ReadLine(line, sizeof(line)));
    }
    {
        // The buffered reader takes LF CR as a line end and an empty line.
        LReadFileBuffered file(LFile::_OpenRead(path, 0));
        char line[LSTR];
        // One line more than above: after "b" the LF ends the line, and the CR that follows ends
        // an empty one.
        static const char* const lines[] = {"a", "b", "", "c", "", "d"};
        for (const char* expected : lines) {
            LUTCHECK(p, file.ReadLine(line, sizeof(line)));
            CheckText(p, "LReadFileBuffered::ReadLine", line, expected);
        }
        LUTCHECK(p, !file.ReadLine(line, sizeof(line)));
    }
    // Both readers are out of scope by now, and the folder must be left empty for rmdir.
    unlink(path);
}

void LUnitTestFile::TestLengthPrefixed(LUTInterface& p, const char* folder)
{
    char path[LSTR];
    LFile::GetTempFilePath(folder, path, ".bin");
    LUTCHECKRETURN(p, path[0] != 0);
    // The lengths lie around the point where the length prefix grows, between 254 and 255, with
    // 300 as a string longer than the reading buffer.
    std::string s254(254, 'x'), s255(255, 'y'), s300(300, 'z');
    {
        LWriteFile file(path);
        LUTCHECK(p, file.WriteStringLenUTF8(s254.c_str()));
        // 254 bytes of text and a prefix of one byte.
        LUTCHECK(p, file.Tell64() == 255);
        LUTCHECK(p, file.WriteStringLenUTF8(s255.c_str()));
        // From 255 bytes on the prefix takes five bytes, so this string adds 5 + 255 = 260 to the
        // position.
        LUTCHECK(p, file.Tell64() == 255 + 260);
        LUTCHECK(p, file.WriteStringLenUTF8(s300.c_str()));
        // A short string after the long one shows whether reading leaves the position at the right
        // place.
        LUTCHECK(p, file.WriteStringLenUTF8("end"));
    }
    LReadFile file(path);
    char out[LSTR];
    file.ReadStringLenUTF8(out);
    CheckText(p, "ReadStringLenUTF8(254)", out, s254.c_str());
    file.ReadStringLenUTF8(out);
    CheckText(p, "ReadStringLenUTF8(255)", out, s255.substr(0, LSTR - 1).c_str());
    file.ReadStringLenUTF8(out);
    // Only LSTR - 1 characters fit in out. The rest must still be read past, or the next read
    // would start inside the z's and not find "end".
    CheckText(p, "ReadStringLenUTF8(300)", out, s300.substr(0, LSTR - 1).c_str());
    file.ReadStringLenUTF8(out);
    CheckText(p, "ReadStringLenUTF8(end)", out, "end");
    file.ReadStringLenUTF8(out);
    // out held "end" before this call, so a read past the end must clear the buffer and not leave
    // it as it was.
    CheckText(p, "ReadStringLenUTF8(past the end)", out, "");
    // The reader lives until the end of the method, so it is closed by hand before the file is
    // deleted.
    file.Close();
    unlink(path);
}

void LUnitTestFile::TestTextLoading(LUTInterface& p, const char* folder)
{
    char path[LSTR];
    LFile::GetTempFilePath(folder, path, ".txt");
    LUTCHECKRETURN(p, path[0] != 0);
    // bytes is a std::string because the UTF-16 samples hold zero bytes, which a plain C string
    // could not carry.
    struct LoadCase {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The length of 6 is given because the literal would otherwise end at its first zero byte.
    // "\xff\xfe" is kept apart from "A" since A is a hex digit and would join the escape. U+00E9
    // must come out as the UTF-8 bytes c3 a9.
    const LoadCase cases[] = {
        {"UTF-16 little-endian", std::string("\xff\xfe" "A\0\xe9\0", 6), "A\xc3\xa9"},
        {"UTF-16 big-endian", std::string("\xfe\xff\0A\0\xe9", 6), "A\xc3\xa9"},
        {"UTF-8 with its mark", "\xef\xbb\xbftext", "text"},
        {"two bytes of a mark", "\xef\xbb", "\xef\xbb"},
        {"plain", "plain text\n", "plain text\n"},
    };
    for (const LoadCase& c : cases) {
        // The same path is written again for each case. The two-byte case follows one of seven
        // bytes, so it passes only if the earlier content is gone.
        LUTCHECK(p, WriteBytes(path, c.bytes.data(), c.bytes.size()));
        LStringLong text;
        LUTCHECK(p, LLoadTextAutoChar(path, text));
        // An incomplete mark is text like any other: ef bb without bf must come back unchanged.
        CheckText(p, c.what, text.c_str(), c.text.c_str());
    }
    unlink(path);
    LStringLong text;
    // The file was deleted just above, so this checks that loading a missing file reports failure.
    LUTCHECK(p, !LLoadText(path, text));
}

void LUnitTestFile::TestSubFolder(LUTInterface& p, const char* folder)
{
    char child[LSTR];
    LFile::_MakeFilePath(child, folder, "child", "");
    mkdir(child, 0700);
    LUTCHECK(p, LFile::IsSubFolder(folder, child));
    // A folder counts as its own sub folder.
    LUTCHECK(p, LFile::IsSubFolder(folder, folder));
    // The relation goes one way: climbing from the parent never meets the child.
    LUTCHECK(p, !LFile::IsSubFolder(child, folder));
    char missing[LSTR];
    // Neither "not" nor "there" exists. The climb passes over both, reaches child and then finds
    // folder. The '/' inside the name is allowed, as only a leading one is reported.
    LFile::_MakeFilePath(missing, child, "not/there", "");
    LUTCHECK(p, LFile::IsSubFolder(folder, missing));
    // Must go before RunTest removes the folder that holds it.
    rmdir(child);
}

// Works on strings alone: the paths are made up, and none of them has to exist on disk.
class LUnitTestFileRelativePath : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestFileRelativePath"; }
    int GetTestSpeed() const override { return 0; }
    void RunTest(LUTInterface& p) override;
};

static LUnitTestFileRelativePath gLUnitTestFileRelativePath;

void LUnitTestFileRelativePath::RunTest(LUTInterface& p)
{
    LDebug::Log("LUnitTestFileRelativePath::RunTest", false);
    p.SetStatus("Running LUnitTestFileRelativePath", 0);
    char out[LSTR];
    const char* from = "/SourceCode/kitbase/include/kitbase/";
    // The common part ends after "include/", which leaves "kitbase/" of the starting folder and so
    // a single "../".
    LFile::MakeRelativeFolder(out, from, "/SourceCode/kitbase/include/");
    CheckText(p, "MakeRelativeFolder", out, "../");
    // The target lies below the starting folder, so there is no "../" and only the remainder is
    // left.
    LFile::MakeRelativeFolder(out, from, "/SourceCode/kitbase/include/kitbase/gen/");
    CheckText(p, "MakeRelativeFolder", out, "gen/");
    LFile::MakeRelativeFilePath(out, from, "/SourceCode/kitbase/include/speech.h");
    CheckText(p, "MakeRelativeFilePath", out, "../speech.h");
    LFile::MakeRelativeFilePath(out, from, "/SourceCode/kitbase/include/kitbase/gen/file.h");
    CheckText(p, "MakeRelativeFilePath", out, "gen/file.h");

    // A starting folder with and without its closing separator must give the same result. Only the
    // root is common here, and the four folders below it make four "../".
    const char* names[] = {"testing", "testing/"};
    for (const char* name : names) {
        char desktop[LSTR];
        LFile::_MakeFilePath(desktop, "/Users/userunknown/Desktop", name, "");
        LFile::MakeRelativeFilePath(out, desktop, "/SourceCode/components/built/mac/ppc/oggenc");
        CheckText(p, "MakeRelativeFilePath", out, "../../../../SourceCode/components/built/mac/ppc/oggenc");
    }
    // The folder is matched whole although it lacks its closing separator; without that the result
    // would be "../folderb/file.txt".
    LFile::MakeRelativeFilePath(out, "/foldera/folderb", "/foldera/folderb/file.txt");
    CheckText(p, "MakeRelativeFilePath", out, "file.txt");
    // The root already ends in '/', so nothing is added and everything after it is the result.
    LFile::MakeRelativeFilePath(out, "/", "/base folder/subfolder/file.txt");
    CheckText(p, "MakeRelativeFilePath", out, "base folder/subfolder/file.txt");
    LFile::MakeRelativeFilePath(out, "/base folder", "/base folder/subfolder/file.txt");
    CheckText(p, "MakeRelativeFilePath", out, "subfolder/file.txt");

    LUTCHECK(p, LFile::GetRelativePathFromAbsolutePath(out, "/Valid3A.ext", "/Valid3A.ext/Valid3B/Valid3C.ext"));
    CheckText(p, "GetRelativePathFromAbsolutePath", out, "Valid3B/Valid3C.ext");
    // The base brings its own separator, so the remainder starts right at the next character and
    // none is skipped.
    LUTCHECK(p, LFile::GetRelativePathFromAbsolutePath(out, "/Valid3A.ext/", "/Valid3A.ext/Valid3B"));
    CheckText(p, "GetRelativePathFromAbsolutePath", out, "Valid3B");
    // The two separators count as equal, so a base and a path written in different styles still
    // match.
    LUTCHECK(p, LFile::GetRelativePathFromAbsolutePath(out, "C:\\base", "C:/base/file"));
    CheckText(p, "GetRelativePathFromAbsolutePath", out, "file");
    LUTCHECK(p, !LFile::GetRelativePathFromAbsolutePath(out, "/Invalid3A", "/Invalid3B"));
    // A shared parent is not enough: unlike the MakeRelative functions, this one does not climb
    // with "../" but returns false.
    LUTCHECK(p, !LFile::GetRelativePathFromAbsolutePath(out, "/Invalid4A/Invalid4B", "/Invalid4A/Invalid4C"));
    // All of "/base" matches, yet path goes on within the same name, so "/based" is another folder
    // and not a sub folder.
    LUTCHECK(p, !LFile::GetRelativePathFromAbsolutePath(out, "/base", "/based/file"));
    LDebug::Log("LUnitTestFileRelativePath::~RunTest", false);
}
