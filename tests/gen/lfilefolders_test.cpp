/*
 * Checks the side of LFile that changes the disk: listing, creating, deleting, opening
 * permissions, copying, moving and trashing, along with the copy job and the temporary folder
 * class. Fixture tests work below a scratch root and often link to an "outside" folder, which must
 * come through unchanged. Results are read back with the small helpers at the top rather than with
 * LFile, except for listings, which use its iterator. The copy job reports to a recording
 * interface that also decides when to stop it. Trash tests cover the home Trash and, on a mounted
 * tmpfs, that of another volume.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lfilefolders.h"
#include "support/childprocess.h"
#include "support/scopedtmpfs.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

// Replaces what the file held. Binary mode keeps the bytes as given, and the stream closes on
// return, so the data can be read or copied at once.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as an empty string, so a test that expects "" has to check
// separately that the file exists.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Present(const std::string& path)
{
    // lstat looks at the entry itself, so a link whose target is missing still counts as present.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string LinkTarget(const std::string& path)
{
    char target[4096];
    // readlink does not terminate its result, so the string is built from the returned length.
    // Anything that is not a link gives an empty string.
    ssize_t length = readlink(path.c_str(), target, sizeof(target) - 1);
    return length < 0 ? "" : std::string(target, length);
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    LFile::FolderIteratorAllFiles it;
    // A successful Open already stands on the first entry, so the entry is read before Next is
    // called. This iterator also yields "." and "..", which are left out here.
    for (bool more = it.Open(folder.c_str(), "*"); more; more = it.Next())
        if (!it.IsDotFolder())
            names.push_back(it.GetFile());
    return names;
}

// Gives each test a root folder and builders for trees with links leading out of them. A failed
// ASSERT in such a void builder ends only the builder, not the test.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ScratchPath("folders");
        mkdir(root.c_str(), 0755);
    }

    std::string Path(const std::string& name) const { return root + "/" + name; }

    // A folder outside the trees under test, that links inside them point at.
    std::string MakeOutside()
    {
        std::string outside = Path("outside");
        mkdir(outside.c_str(), 0755);
        WriteText(outside + "/keep.txt", "outside data");
        return outside;
    }

    // A tree with hidden files, nested folders and links to the outside folder.
    void MakeTree(const std::string& tree, const std::string& outside)
    {
        mkdir(tree.c_str(), 0755);
        mkdir((tree + "/sub").c_str(), 0755);
        mkdir((tree + "/sub/deep").c_str(), 0755);
        WriteText(tree + "/file.txt", "top");
        WriteText(tree + "/.hidden", "hidden");
        WriteText(tree + "/sub/deep/x.bin", "deep");
        // The three links cover the kinds a walk can meet: to a folder, to a file and to nothing.
        // Their targets are absolute, so a copied link can be compared by its text wherever the
        // copy stands.
        ASSERT_EQ(0, symlink(outside.c_str(), (tree + "/linkdir").c_str()));
        ASSERT_EQ(0, symlink((outside + "/keep.txt").c_str(), (tree + "/sub/linkfile").c_str()));
        ASSERT_EQ(0, symlink("/nonexistent/target", (tree + "/dangling").c_str()));
    }

    void ExpectOutsideIntact(const std::string& outside)
    {
        EXPECT_EQ("outside data", ReadText(outside + "/keep.txt"));
        // The listing catches files added outside as well as removed ones; the content check above
        // catches an overwritten one.
        EXPECT_THAT(Entries(outside), ElementsAre("keep.txt"));
    }

    std::string root;
};

// ---- Listing

TEST_F(FolderTest, IteratorPatternsAreCaseInsensitiveAndSkipMacosxEntries)
{
    std::string folder = Path("list");
    mkdir(folder.c_str(), 0755);
    // The names mix upper and lower case so that each pattern has to ignore it. "__MACOSX.wav"
    // would match "*.WAV" but is left out because of its beginning, just like the folder
    // "__MACOSX" added below.
    for (const char* name : {"a.wav", "B.Wav", "C.WAV", "__MACOSX.wav", "d.mp3", ".hidden.wav"})
        WriteText(folder + "/" + name, "x");
    mkdir((folder + "/sub.wav").c_str(), 0755);
    mkdir((folder + "/__MACOSX").c_str(), 0755);

    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {"*.WAV", {"a.wav", "B.Wav", "C.WAV", ".hidden.wav", "sub.wav"}},
        {"*", {"a.wav", "B.Wav", "C.WAV", "d.mp3", ".hidden.wav", "sub.wav"}},
        {"?.MP3", {"d.mp3"}},
        {"b.*", {"B.Wav"}},
        {"*.ogg", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> listed;
        LFile::FolderIterator it;
        bool opened = it.Open(folder.c_str(), c.pattern);
        // Open returns false when the folder exists but nothing in it matches, as with "*.ogg".
        EXPECT_EQ(!c.expected.empty(), opened) << c.pattern;
        for (bool more = opened; more; more = it.Next())
            listed.push_back(it.GetFile());
        // Holds both after a failed Open and after the last Next, so a used-up iterator never
        // looks as if it stood on an entry.
        EXPECT_FALSE(it.IsValid()) << c.pattern;
        EXPECT_THAT(listed, UnorderedElementsAreArray(c.expected)) << c.pattern;
    }
}

TEST_F(FolderTest, IteratorOnFileListsThatFileAndOnMissingPathFails)
{
    std::string folder = Path("single");
    mkdir(folder.c_str(), 0755);
    WriteText(folder + "/one.txt", "1");
    WriteText(folder + "/two.txt", "2");

    LFile::FolderIterator it;
    ASSERT_TRUE(it.Open((folder + "/one.txt").c_str()));
    EXPECT_STREQ("one.txt", it.GetFile());
    EXPECT_FALSE(it.Next());

    std::vector<std::string> all;
    // The same iterator is opened again after it ran out. Without a pattern it lists the folder's
    // files.
    for (bool more = it.Open(folder.c_str()); more; more = it.Next())
        all.push_back(it.GetFile());
    EXPECT_THAT(all, UnorderedElementsAre("one.txt", "two.txt"));

    TraceCapture trace;
    EXPECT_FALSE(it.Open(Path("missing").c_str()));
    EXPECT_FALSE(it.IsValid());
    EXPECT_TRUE(trace.Contains("LFile::IsFile FAILED for \"" + Path("missing") + "\""));
}

TEST_F(FolderTest, IteratorFolderTestDoesNotFollowLinks)
{
    std::string outside = MakeOutside();
    std::string folder = Path("kinds");
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/real").c_str(), 0755);
    WriteText(folder + "/plain", "p");
    // Code that walks down wherever IsFolder is true would leave the tree through this link if the
    // link counted as a folder.
    ASSERT_EQ(0, symlink(outside.c_str(), (folder + "/link").c_str()));

    std::vector<std::string> folders;
    std::vector<std::string> dots;
    LFile::FolderIteratorAllFiles it;
    for (bool more = it.Open(folder.c_str(), "*"); more; more = it.Next()) {
        if (it.IsDotFolder())
            dots.push_back(it.GetFile());
        else if (it.IsFolder())
            folders.push_back(it.GetFile());
    }
    EXPECT_THAT(dots, UnorderedElementsAre(".", ".."));
    EXPECT_THAT(folders, ElementsAre("real"));
}

// ---- Creating

TEST_F(FolderTest, CreateFolderAndTree)
{
    std::string folder = Path("create");
    EXPECT_TRUE(LFile::CreateFolder(folder.c_str()));
    {
        TraceCapture trace;
        // A folder that is already there gives false, but only with a plain line. Callers that
        // just need the folder to exist must not take false as a failure.
        EXPECT_FALSE(LFile::CreateFolder(folder.c_str()));
        EXPECT_TRUE(trace.Contains("LFile::CreateFolder folder already exists: " + folder));
        EXPECT_THAT(trace.ErrorLines(), IsEmpty());
    }
    std::string deep = folder + "/one/two/three";
    EXPECT_TRUE(LFile::CreateFolderTree(deep.c_str()));
    EXPECT_TRUE(LFile::IsFolder(deep.c_str()));
    EXPECT_FALSE(LFile::CreateFolderTree(deep.c_str()));

    // A trailing separator names the same folder.
    std::string slashed = folder + "/a/b/";
    EXPECT_TRUE(LFile::CreateFolderTree(slashed.c_str()));
    EXPECT_TRUE(LFile::IsFolder((folder + "/a/b").c_str()));

    TraceCapture trace;
    EXPECT_FALSE(LFile::CreateFolder((folder + "/missing/parent").c_str()));
    // The parent is missing, which CreateFolder does not make up for; CreateFolderTree is the call
    // that makes the steps in between. Errno 2 is ENOENT.
    EXPECT_EQ(1u, trace.ErrorLines().size());
    EXPECT_TRUE(trace.Contains("LFile::CreateFolder failed to create folder '" + folder + "/missing/parent'. errno is: 2"));

    // A caller that tells the user itself gets the errno and no error line.
    int error = -1;
    EXPECT_FALSE(LFile::CreateFolder((folder + "/missing/other").c_str(), 0777, error));
    EXPECT_EQ(error, ENOENT);
    // Still one: the count comes from the earlier call without an error argument. This call left
    // its line as a plain one.
    EXPECT_EQ(1u, trace.ErrorLines().size());
    EXPECT_TRUE(trace.Contains("LFile::CreateFolder failed to create folder '" + folder + "/missing/other'. errno is: 2"));
    // False with an error of 0 means the folder already existed, which lets a caller tell that
    // case from a real failure.
    EXPECT_FALSE(LFile::CreateFolder(slashed.c_str(), 0777, error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(LFile::CreateFolder((folder + "/made").c_str(), 0777, error));
    EXPECT_EQ(error, 0);
}

// A failed create or write is the disk's answer (a plain line) when the system says the disk is
// full, refused, read-only or gone; anything else is the program's mistake (an error line).
TEST(WriteFailure, TheSystemsAnswersArePlainLinesTheProgramsMistakesErrorLines)
{
    struct Case {
        int error;
        bool programs;
    } cases[] = {
        {ENOSPC, false}, {EDQUOT, false}, {EACCES, false}, {EPERM, false},  {EROFS, false},
        {EIO, false},    {ENODEV, false}, {ENXIO, false},  {ESTALE, false}, {ENOTCONN, false},
        {EFBIG, false},  {ENOENT, false}, {ENOTDIR, false}, {EBADF, true},  {EINVAL, true},
        {EFAULT, true},  {0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TraceCapture trace;
        // The code is passed in, not read from errno, so the rows do not depend on what the trace
        // calls do to errno in between.
        LFile::TraceWriteFailure("the sink's write failed", c.error);
        const std::string reason = c.error ? strerror(c.error) : "no system error";
        EXPECT_TRUE(trace.Contains("the sink's write failed: " + reason + " (" + std::to_string(c.error) + ")"))
            << trace.Text();
        EXPECT_EQ(trace.ErrorLines().size(), c.programs ? 1u : 0u) << trace.Text();
    }
}

// ---- Deleting

struct TreeDeleter {
    const char* name;
    // The two deleters share this signature, so the same tests run on either of them.
    bool (*remove)(const char*);
    // A part of the single error line expected for a blank path; it names the function that
    // refused.
    const char* blankLine;
};

class DeleteTreeTest : public FolderTest, public ::testing::WithParamInterface<TreeDeleter> {};

TEST_P(DeleteTreeTest, RemovesEverythingButWhatLinksPointAt)
{
    std::string outside = MakeOutside();
    std::string tree = Path("tree");
    MakeTree(tree, outside);
    // The tree holds links to a folder, to a file and to nothing. They must be removed as entries,
    // without walking into the outside folder.
    EXPECT_TRUE(GetParam().remove(tree.c_str()));
    EXPECT_FALSE(Present(tree));
    ExpectOutsideIntact(outside);
}

TEST_P(DeleteTreeTest, PathThatIsALinkIsLeftAlone)
{
    std::string outside = MakeOutside();
    std::string link = Path("link");
    ASSERT_EQ(0, symlink(outside.c_str(), link.c_str()));
    // Here the link is the path itself. Deleting through it would empty the outside folder, so the
    // call refuses and leaves even the link in place.
    EXPECT_FALSE(GetParam().remove(link.c_str()));
    EXPECT_EQ(outside, LinkTarget(link));
    ExpectOutsideIntact(outside);
}

TEST_P(DeleteTreeTest, BlankPathIsRefused)
{
    TraceCapture trace;
    // An empty path must stop before anything is joined to it, because "" + "/name" would point at
    // the root of the disk.
    EXPECT_FALSE(GetParam().remove(""));
    EXPECT_THAT(trace.ErrorLines(), ElementsAre(::testing::HasSubstr(GetParam().blankLine)));
}

// The last argument names each run after its deleter. Such names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Deleters, DeleteTreeTest,
                         ::testing::Values(TreeDeleter{"DeleteFolderTree", LFile::DeleteFolderTree,
                                                       "LFile::DeleteFolderTree called with a blank folder"},
                                           TreeDeleter{"DeleteFolderTreeAlways", LFile::DeleteFolderTreeAlways,
                                                       "LFile::DeleteFolderTreeAlways called with a blank folder"}),
                         [](const ::testing::TestParamInfo<TreeDeleter>& test) { return std::string(test.param.name); });

TEST_F(FolderTest, DeleteFolderAndFilesLeavesSubFoldersAndLinkTargets)
{
    std::string outside = MakeOutside();
    std::string folder = Path("flat");
    MakeTree(folder, outside);

    TraceCapture trace;
    // Returns false because "sub" stays and a folder that is not empty cannot be removed. The
    // files, the hidden one and the links at the top level are gone all the same.
    EXPECT_FALSE(LFile::DeleteFolderAndFiles(folder.c_str()));
    EXPECT_THAT(Entries(folder), ElementsAre("sub"));
    EXPECT_EQ("deep", ReadText(folder + "/sub/deep/x.bin"));
    EXPECT_EQ(1, trace.Count("LFile::DeleteFolderAndFiles is being used with SubFolders."));
    EXPECT_TRUE(trace.Contains("LFile::DeleteFolderAndFiles unable to DeleteFolder: " + folder));
    ExpectOutsideIntact(outside);

    std::string plain = Path("plain");
    mkdir(plain.c_str(), 0755);
    WriteText(plain + "/a", "a");
    WriteText(plain + "/.b", "b");
    // Without sub folders nothing is left over, hidden files included, so the folder itself goes
    // too.
    EXPECT_TRUE(LFile::DeleteFolderAndFiles(plain.c_str()));
    EXPECT_FALSE(Present(plain));
}

// ---- Permissions

TEST_F(FolderTest, AllAccessOpensTheTreeWithStickyFoldersAndLeavesLinkTargets)
{
    std::string outside = MakeOutside();
    // The outside modes are made narrow first. chmod follows links, so a walk that applied it to a
    // link would widen these, and the last two checks would show it.
    chmod(outside.c_str(), 0700);
    chmod((outside + "/keep.txt").c_str(), 0600);
    std::string tree = Path("open");
    MakeTree(tree, outside);

    LFile::SetFolderSecurityAllAccess(tree.c_str());
    // Folders get the sticky bit on top of 0777: everybody may create entries, but only the owner
    // of an entry or of the folder may remove it. Files get plain 0777.
    EXPECT_EQ(01777u, PathMode(tree));
    EXPECT_EQ(01777u, PathMode(tree + "/sub/deep"));
    EXPECT_EQ(0777u, PathMode(tree + "/file.txt"));
    EXPECT_EQ(0777u, PathMode(tree + "/sub/deep/x.bin"));
    EXPECT_EQ(0700u, PathMode(outside));
    EXPECT_EQ(0600u, PathMode(outside + "/keep.txt"));
}

// ---- Copying and moving

TEST_F(FolderTest, CopyFileKeepsDataModeTimesAndAttributes)
{
    std::string from = Path("source.dat");
    std::string to = Path("copy.dat");
    std::string data(300000, 'x');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 7);
    WriteText(from, data);
    chmod(from.c_str(), 0640);
    // Not every file system takes user attributes. Where this fails, the attribute check at the
    // end is left out instead of failing. The length 5 is "value" without a terminator.
    bool attributes = setxattr(from.c_str(), "user.kelvaro.test", "value", 5, 0) == 0;
    // The first entry is the access time, the second the modification time. They are set after the
    // write, which would move them, and carry nanoseconds so that a copy rounded to seconds is
    // noticed.
    struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, from.c_str(), times, 0));

    ASSERT_TRUE(LFile::CopyFile(from.c_str(), to.c_str()));
    // Times first: reading the copy moves its access time.
    struct stat st;
    ASSERT_EQ(0, stat(to.c_str(), &st));
    EXPECT_EQ(1200000000, st.st_mtim.tv_sec);
    EXPECT_EQ(987654321, st.st_mtim.tv_nsec);
    EXPECT_EQ(1000000000, st.st_atim.tv_sec);
    EXPECT_EQ(data, ReadText(to));
    EXPECT_EQ(0640u, PathMode(to));
    if (attributes) {
        // The zeroed buffer supplies the terminator, as the stored attribute has none.
        char value[16] = {};
        EXPECT_EQ(5, getxattr(to.c_str(), "user.kelvaro.test", value, sizeof(value)));
        EXPECT_STREQ("value", value);
    }
}

TEST_F(FolderTest, CopyFileCopiesALinkAsALink)
{
    std::string outside = MakeOutside();
    std::string link = Path("link");
    ASSERT_EQ(0, symlink((outside + "/keep.txt").c_str(), link.c_str()));
    std::string copy = Path("linkcopy");
    ASSERT_TRUE(LFile::CopyFile(link.c_str(), copy.c_str()));
    // The copy must carry the link's own text. Following the link would have made a plain file,
    // for which LinkTarget gives "".
    EXPECT_EQ(outside + "/keep.txt", LinkTarget(copy));
}

TEST_F(FolderTest, CopyFileReplacesAnExistingFileOnlyWithACompleteCopy)
{
    std::string folder = Path("replace");
    // A folder of its own, so that its listing also shows any temporary file left beside the
    // destination.
    mkdir(folder.c_str(), 0755);
    std::string from = folder + "/new.txt";
    std::string to = folder + "/old.txt";
    WriteText(from, "new contents");
    WriteText(to, "old contents");
    ASSERT_TRUE(LFile::CopyFile(from.c_str(), to.c_str()));
    EXPECT_EQ("new contents", ReadText(to));
    EXPECT_THAT(Entries(folder), UnorderedElementsAre("new.txt", "old.txt"));

    // A source that cannot be copied (a pipe) leaves the destination and the folder as they were.
    std::string pipe = folder + "/pipe";
    // Opening a pipe for reading waits for a writer, and there is none here. That the call returns
    // at all shows that the source's kind is settled without such a wait.
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644));
    TraceCapture trace;
    EXPECT_FALSE(LFile::CopyFile(pipe.c_str(), to.c_str()));
    EXPECT_TRUE(trace.Contains("Failed to copy source file to temporary folder"));
    EXPECT_EQ("new contents", ReadText(to));
    EXPECT_THAT(Entries(folder), UnorderedElementsAre("new.txt", "old.txt", "pipe"));

    // Nor does a copy onto a missing path leave anything behind.
    EXPECT_FALSE(LFile::CopyFile(pipe.c_str(), (folder + "/fresh").c_str()));
    EXPECT_TRUE(trace.Contains("Copy failed"));
    EXPECT_FALSE(Present(folder + "/fresh"));
}

TEST_F(FolderTest, CopyFolderFilesCopiesTheTreeWithLinksAsLinks)
{
    std::string outside = MakeOutside();
    std::string tree = Path("tree");
    MakeTree(tree, outside);
    std::string copy = Path("copies/tree");

    // The parent "copies" does not exist yet, so the copy has to create the folders leading to its
    // destination.
    LFile::CopyFolderFiles(tree.c_str(), copy.c_str());
    EXPECT_EQ("top", ReadText(copy + "/file.txt"));
    EXPECT_EQ("hidden", ReadText(copy + "/.hidden"));
    EXPECT_EQ("deep", ReadText(copy + "/sub/deep/x.bin"));
    EXPECT_EQ(outside, LinkTarget(copy + "/linkdir"));
    EXPECT_EQ(outside + "/keep.txt", LinkTarget(copy + "/sub/linkfile"));
    EXPECT_EQ("/nonexistent/target", LinkTarget(copy + "/dangling"));
    ExpectOutsideIntact(outside);

    // A link named as the folder to copy is the tree to copy; the links inside stay links.
    std::string viaLink = Path("vialink");
    ASSERT_EQ(0, symlink(tree.c_str(), viaLink.c_str()));
    LFile::CopyFolderFiles(viaLink.c_str(), Path("copies/vialink").c_str());
    EXPECT_EQ("deep", ReadText(Path("copies/vialink/sub/deep/x.bin")));
    EXPECT_EQ(outside, LinkTarget(Path("copies/vialink/linkdir")));

    // Into its own tree would never end.
    TraceCapture trace;
    // The destination lies below the source, so each level copied would add more to copy. The call
    // has to refuse before it creates anything; one error line is the only trace.
    LFile::CopyFolderFiles(tree.c_str(), (tree + "/sub/inner").c_str());
    EXPECT_FALSE(Present(tree + "/sub/inner"));
    EXPECT_EQ(1u, trace.ErrorLines().size());
}

TEST_F(FolderTest, MoveFileRenamesAndAcrossVolumesCopiesThenRemoves)
{
    std::string from = Path("move-from");
    std::string to = Path("move-to");
    WriteText(from, "moving");
    ASSERT_TRUE(LFile::MoveFile(from.c_str(), to.c_str()));
    EXPECT_FALSE(Present(from));
    EXPECT_EQ("moving", ReadText(to));

    TraceCapture trace;
    // The source went with the first move, so this one fails. The destination keeps its content,
    // which the move to another volume below relies on.
    EXPECT_FALSE(LFile::MoveFile(from.c_str(), to.c_str()));
    EXPECT_TRUE(trace.Contains("LFile::MoveFile failed due to: "));

    // Another volume: shared memory is a file system of its own where the machine has one.
    struct stat here, there;
    // rename works only within one file system, and differing st_dev values show that there are
    // two. Without that, the copy-then-remove way would not be reached, so the test is skipped.
    if (stat("/dev/shm", &there) != 0 || stat(root.c_str(), &here) != 0 || here.st_dev == there.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable volume";
    // This file lies outside the scratch root, so the test removes it itself. The process id keeps
    // runs at the same time apart.
    std::string away = "/dev/shm/kelvaro-move-" + std::to_string(getpid());
    ASSERT_TRUE(LFile::MoveFile(to.c_str(), away.c_str()));
    EXPECT_FALSE(Present(to));
    EXPECT_EQ("moving", ReadText(away));
    unlink(away.c_str());
}

TEST_F(FolderTest, FreeSpaceOfAMissingFolderIsThatOfTheRootVolume)
{
    EXPECT_GT(LFile::GetDriveFreeSpaceBytes(root.c_str()), 0u);
    uint64_t missing = LFile::GetDriveFreeSpace(Path("missing/folder").c_str());
    uint64_t rootVolume = LFile::GetDriveFreeSpaceBytes("/");
    // Other programs write meanwhile: the two readings are near, not equal.
    uint64_t difference = missing > rootVolume ? missing - rootVolume : rootVolume - missing;
    EXPECT_LT(difference, 256u * 1024 * 1024);
}

// ---- The copy job

class CopyJobInterface : public LProcessInterfaceVoid {
public:
    std::vector<double> progress;
    std::vector<std::pair<std::string, int>> status;
    // Stop checks answered "go on" before the first "stop".
    int allowedChecks = 1 << 30;
    // Runs inside SetProgress, while the copy is under way, so a test can look at the disk between
    // two blocks.
    std::function<void(double)> onProgress;

    // The count is compared before it goes down. With 1 the first check compares 1 and goes on,
    // the second compares 0 and stops. The default is far beyond what these copies ask for.
    bool IsToStop() override { return allowedChecks-- <= 0; }
    void SetProgress(double fraction) override
    {
        progress.push_back(fraction);
        if (onProgress)
            onProgress(fraction);
    }
    void SetStatus(const char* text, int level) override { status.emplace_back(text, level); }
};

class CopyJobTest : public FolderTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        folder = Path("job");
        mkdir(folder.c_str(), 0755);
        from = folder + "/source.bin";
        to = folder + "/destination.bin";
        data.resize(100000);
        // The pattern repeats after 251 bytes, which does not divide the block size: 32768 leaves
        // a remainder of 138. So the blocks start with different bytes, and a repeated or swapped
        // one shows.
        for (size_t i = 0; i < data.size(); i++)
            data[i] = (char)(i % 251);
        WriteText(from, data);
        // A fixed time in the past, so that a copy stamped with the current time cannot pass for
        // one that took over the source's time.
        struct timespec times[2] = {{1300000000, 0}, {1300000000, 0}};
        utimensat(AT_FDCWD, from.c_str(), times, 0);
    }

    std::string folder, from, to, data;
};

TEST_F(CopyJobTest, CopiesInBlocksWithProgressAndTheSourceTime)
{
    CopyJobInterface job;
    // The job is given bare pointers into the two strings, which live in the fixture and so
    // outlast the call.
    EXPECT_EQ(LPROCESS_COMPLETE, Process(job, LProcessCopyFile{from.c_str(), to.c_str()}));
    EXPECT_EQ(data, ReadText(to));
    // The next check takes the first four values through begin() + 4, so the test must end here if
    // there are fewer.
    ASSERT_GE(job.progress.size(), 5u);
    // Blocks of 32768, 32768, 32768 and 1696 bytes.
    EXPECT_THAT(std::vector<double>(job.progress.begin(), job.progress.begin() + 4),
                ElementsAre(0.0, 0.32768, 0.65536, 0.98304));
    EXPECT_EQ(1.0, job.progress.back());
    ASSERT_EQ(2u, job.status.size());
    // Level 0 carries the title of the job and level 1 the file it is working on, without its
    // folder.
    EXPECT_EQ(std::make_pair(std::string("Copiar archivo"), 0), job.status[0]);
    EXPECT_EQ(std::make_pair(std::string("destination.bin"), 1), job.status[1]);
    struct stat st;
    ASSERT_EQ(0, stat(to.c_str(), &st));
    EXPECT_EQ(1300000000, st.st_mtime);
    EXPECT_THAT(Entries(folder), UnorderedElementsAre("source.bin", "destination.bin"));
}

TEST_F(CopyJobTest, StopAfterTheFirstBlockLeavesNoFile)
{
    CopyJobInterface job;
    // One check goes on and the next stops, so exactly one block of 32768 out of 100000 bytes is
    // reported, and 1.0 never comes.
    job.allowedChecks = 1;
    EXPECT_EQ(LPROCESS_STOPPED, Process(job, LProcessCopyFile{from.c_str(), to.c_str()}));
    EXPECT_THAT(job.progress, ElementsAre(0.0, 0.32768));
    // The partly written data must be gone as well, under whatever name it was kept.
    EXPECT_THAT(Entries(folder), ElementsAre("source.bin"));
}

TEST_F(CopyJobTest, ExistingDestinationIsReplacedOnlyWhenTheCopyIsComplete)
{
    WriteText(to, "previous recording");
    // A mode unlike that of the new source, so that the last mode check can tell that the
    // destination's own mode was kept.
    chmod(to.c_str(), 0604);

    CopyJobInterface stopped;
    stopped.allowedChecks = 2;
    // Two blocks are written before the stop. Reading the old content at each step shows that the
    // job does not write into the destination directly.
    stopped.onProgress = [&](double) { EXPECT_EQ("previous recording", ReadText(to)); };
    EXPECT_EQ(LPROCESS_STOPPED, Process(stopped, LProcessCopyFile{from.c_str(), to.c_str()}));
    EXPECT_EQ("previous recording", ReadText(to));
    EXPECT_THAT(Entries(folder), UnorderedElementsAre("source.bin", "destination.bin"));

    CopyJobInterface complete;
    complete.onProgress = [&](double fraction) {
        // At 1.0 the new file may already have taken the old one's place, so the old content is
        // required only before that.
        if (fraction < 1.0) {
            EXPECT_EQ("previous recording", ReadText(to));
        }
    };
    EXPECT_EQ(LPROCESS_COMPLETE, Process(complete, LProcessCopyFile{from.c_str(), to.c_str()}));
    EXPECT_EQ(data, ReadText(to));
    EXPECT_EQ(0604u, PathMode(to));
    EXPECT_THAT(Entries(folder), UnorderedElementsAre("source.bin", "destination.bin"));
}

TEST_F(CopyJobTest, EmptySourceAndFailures)
{
    std::string empty = folder + "/empty.bin";
    WriteText(empty, "");
    struct timespec times[2] = {{1100000000, 0}, {1100000000, 0}};
    utimensat(AT_FDCWD, empty.c_str(), times, 0);
    CopyJobInterface job;
    std::string emptyCopy = folder + "/empty-copy.bin";
    EXPECT_EQ(LPROCESS_COMPLETE, Process(job, LProcessCopyFile{empty.c_str(), emptyCopy.c_str()}));
    // Needed beside the content check, because ReadText gives "" for a missing file too.
    EXPECT_TRUE(Present(emptyCopy));
    EXPECT_EQ("", ReadText(emptyCopy));
    struct stat st;
    ASSERT_EQ(0, stat(emptyCopy.c_str(), &st));
    EXPECT_EQ(1100000000, st.st_mtime);
    // With zero bytes there is no fraction to work out, yet the job still reports its start and
    // its end, so a progress display is not left hanging.
    EXPECT_THAT(job.progress, ElementsAre(0.0, 1.0));

    // Covers both failures below, a missing destination folder and a missing source, so the final
    // check on error lines speaks for the two together.
    TraceCapture trace;
    CopyJobInterface noFolder;
    std::string nowhere = Path("missing/destination.bin");
    EXPECT_EQ(LPROCESS_FAILED, Process(noFolder, LProcessCopyFile{from.c_str(), nowhere.c_str()}));
    EXPECT_TRUE(trace.Contains("Process(LProcessCopyFile) The destination folder does not exist: " + Path("missing")));
    CopyJobInterface noSource;
    std::string missing = folder + "/missing.bin";
    EXPECT_EQ(LPROCESS_FAILED, Process(noSource, LProcessCopyFile{missing.c_str(), to.c_str()}));
    EXPECT_TRUE(trace.Contains("Process(LProcessCopyFile) unable to open read file " + missing));
    // The missing source must be noticed before a destination is made, or an empty file would be
    // left behind.
    EXPECT_FALSE(Present(to));
    // A folder or a file that is not there is no fault of the program.
    EXPECT_THAT(trace.ErrorLines(), IsEmpty()) << trace.Text();
}

// ---- Temporary folder and Trash

TEST_F(FolderTest, TempFolderLivesInTheTemporaryFolderAndGoesWithItsContents)
{
    char temp[LSTR];
    LFile::GetTempFolder(temp);
    // Kept outside the block, so that the path is still known after the folder object has gone.
    std::string made;
    {
        LFileTempFolder folder;
        made = folder.GetFolder();
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(std::string(temp), made.substr(0, made.rfind('/')));
        // Only the user may enter, which matters since the temporary folder around it is commonly
        // shared.
        EXPECT_EQ(0700u, PathMode(made));
        mkdir((made + "/inner").c_str(), 0755);
        WriteText(made + "/inner/file", "x");
    }
    EXPECT_FALSE(Present(made));
}

// A folder handed to a program (a burner that starts a child reading its list, and ends at once)
// stays while the child uses it and goes once nothing does; past its bound it goes anyway.
TEST_F(FolderTest, AHandedFolderStaysUntilTheProgramsLeftChildIsDone)
{
    for (bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "bounded" : "followed");
        // Each run has its own release file. The first run leaves its file behind, and with a
        // shared name the second child would end at once instead of holding the list.
        const std::string release = Path(bounded ? "release-bounded" : "release-followed");
        TraceCapture trace;
        std::string made;
        {
            LFileTempFolder folder;
            made = folder.GetFolder();
            ASSERT_FALSE(made.empty());
            WriteText(made + "/list.txt", "x");
            // The child holds the list open (its arguments name it too) until released, or until the
            // test's scratch folder has gone (a release missed between two looks).
            ChildResult burner = RunProgram(
                {"/bin/sh", "-c",
                 "(exec 3<\"$1\"; while [ ! -e \"$2\" ] && [ -d \"${2%/*}\" ]; do sleep 0.05; done) >/dev/null 2>&1 "
                 "</dev/null & exit 0",
                 "sh", made + "/list.txt", release});
            // The shell puts the loop in the background and exits with 0 at once, so only the
            // child still holds the list, on descriptor 3. The child's output goes to /dev/null,
            // so it does not keep the shell's own streams open.
            ASSERT_EQ(burner.ExitCode(), 0) << burner.stderrText;
            // Has to be called before the object leaves its scope, as the end of the scope would
            // otherwise remove the folder under the child. The second argument is the bound: 0
            // ends the waiting at once, LINFINITE never does.
            folder.RemoveWhenUnused(0, bounded ? 0 : LINFINITE);
        }
        if (bounded) {
            // The child has not been released yet, so the folder goes although it is in use.
            // Removal happens some time after the scope ends, which is why the trace is polled.
            EXPECT_TRUE(Eventually([&] { return trace.Contains("\"" + made + "\" removed"); }));
            EXPECT_TRUE(trace.Contains("\"" + made + "\" was kept as long as it may be"));
            EXPECT_FALSE(Present(made));
            // Lets the child leave its loop, so that it does not outlive the test needlessly.
            WriteText(release, "");
            continue;
        }
        // The order counts: the folder must first be seen in use, then be found present, and only
        // then is the child released. Released earlier, it could be gone before the check.
        ASSERT_TRUE(Eventually([&] { return trace.Contains("\"" + made + "\" is in use"); }));
        EXPECT_TRUE(Present(made + "/list.txt"));
        WriteText(release, "");
        EXPECT_TRUE(Eventually([&] { return trace.Contains("\"" + made + "\" removed"); }));
        EXPECT_FALSE(Present(made));
    }
}

// XDG_DATA_HOME must be set before this is called, since a string cannot be built from a null
// pointer.
std::string TrashFolder()
{
    return std::string(getenv("XDG_DATA_HOME")) + "/Trash";
}

TEST_F(FolderTest, DeleteToRecycleBinMovesIntoTheHomeTrashWithItsInfo)
{
    // The space and the percent sign are there for the escaping: the info file must write them as
    // %20 and %25, while the trashed file keeps its plain name.
    std::string file = Path("to trash%.txt");
    WriteText(file, "trash me");
    ASSERT_TRUE(LFile::DeleteToRecycleBin(file.c_str()));
    EXPECT_FALSE(Present(file));
    EXPECT_EQ("trash me", ReadText(TrashFolder() + "/files/to trash%.txt"));
    std::string info = ReadText(TrashFolder() + "/info/to trash%.txt.trashinfo");
    // Only the file name is escaped by hand, so the scratch root must itself hold no character
    // that needs it.
    std::string escaped = root + "/to%20trash%25.txt";
    EXPECT_THAT(info, ::testing::StartsWith("[Trash Info]\nPath=" + escaped + "\nDeletionDate="));
    EXPECT_THAT(info, ::testing::MatchesRegex(".*DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n"));
    EXPECT_EQ(0700u, PathMode(TrashFolder()));

    // The same name again gets a name of its own; a folder goes whole, named with or without
    // a trailing separator.
    WriteText(file, "second");
    ASSERT_TRUE(LFile::DeleteToRecycleBin(file.c_str()));
    // The number goes behind the whole name, extension included, and the info file takes the same
    // number. The two have to match, as the name is what ties them together.
    EXPECT_EQ("second", ReadText(TrashFolder() + "/files/to trash%.txt.2"));
    EXPECT_TRUE(Present(TrashFolder() + "/info/to trash%.txt.2.trashinfo"));
    std::string folder = Path("trashfolder");
    mkdir(folder.c_str(), 0755);
    WriteText(folder + "/inside", "in");
    ASSERT_TRUE(LFile::DeleteToRecycleBin((folder + "/").c_str()));
    EXPECT_EQ("in", ReadText(TrashFolder() + "/files/trashfolder/inside"));

    EXPECT_FALSE(LFile::DeleteToRecycleBin(Path("missing").c_str()));
}

} // namespace

// ---- The Trash on another volume

namespace {

// How the top of the second volume is set up before a recording there is trashed.
enum class TopTrash {
    // No trash of either kind exists at the top; the user's own one has to be created.
    kNone,
    kOwnPrivate,
    kForeignOwned,
    kOpenToAll,
    kLinked,
    // The shared kinds put a .Trash folder at the top. They differ in its sticky bit and in
    // whether a folder named after the user id is inside, and whose it is.
    kSharedWithOwn,
    kSharedWithout,
    kSharedNotSticky,
    kSharedWithForeign,
    kReadOnlyTop,
};

// The relative place under the top where the move must land; empty when it must be refused.
struct TrashCase {
    // Names the row in the failure output.
    const char* name;
    TopTrash top;
    const char* trash;
};

std::string Uid()
{
    return std::to_string((unsigned)getuid());
}

} // namespace

TEST_F(FolderTest, DeleteToRecycleBinOnAnotherVolumeUsesOnlyTheUsersOwnTrashThere)
{
    // These strings must outlive the table below, which keeps pointers into them.
    const std::string uid = Uid();
    const std::string own = ".Trash-" + uid;
    const std::string shared = ".Trash/" + uid;
    // A sticky .Trash comes first, and the user's folder in it is made if it is missing. If .Trash
    // is not sticky or that folder is another user's, .Trash-uid is used instead. If .Trash-uid
    // itself is foreign, open to others or a link, the move is refused.
    const TrashCase cases[] = {
        {"no trash yet", TopTrash::kNone, own.c_str()},
        {"own private .Trash-uid", TopTrash::kOwnPrivate, own.c_str()},
        {".Trash-uid owned by another user", TopTrash::kForeignOwned, ""},
        {".Trash-uid open to everybody", TopTrash::kOpenToAll, ""},
        {".Trash-uid a link", TopTrash::kLinked, ""},
        {"sticky .Trash with the user's folder", TopTrash::kSharedWithOwn, shared.c_str()},
        {"sticky .Trash without it", TopTrash::kSharedWithout, shared.c_str()},
        {".Trash without the sticky bit", TopTrash::kSharedNotSticky, own.c_str()},
        {"sticky .Trash, the user's folder another's", TopTrash::kSharedWithForeign, own.c_str()},
        {"top not writable", TopTrash::kReadOnlyTop, ""},
    };
    for (const TrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string top = MakeScratchFolder("volume");
        // Each row gets a new volume, so a trash made for one row cannot help the next. Where
        // mounting is not possible, the skip ends the whole test and not just this row.
        ScopedTmpfs volume(top, 1024 * 1024);
        if (!volume.Mounted())
            GTEST_SKIP() << volume.Why();
        ASSERT_EQ(mkdir((top + "/grabaciones").c_str(), 0755), 0);
        const std::string file = top + "/grabaciones/toma uno.wav";
        WriteText(file, "la toma");
        switch (c.top) {
        case TopTrash::kNone: break;
        case TopTrash::kOwnPrivate: ASSERT_EQ(mkdir((top + "/" + own).c_str(), 0700), 0); break;
        case TopTrash::kForeignOwned:
            ASSERT_EQ(mkdir((top + "/" + own).c_str(), 0700), 0);
            // Any id other than the user's own will do; it does not need to belong to an account.
            // Giving a folder away takes privileges.
            ASSERT_EQ(chown((top + "/" + own).c_str(), getuid() + 4321, getgid()), 0);
            break;
        case TopTrash::kOpenToAll:
            ASSERT_EQ(mkdir((top + "/" + own).c_str(), 0700), 0);
            // A separate chmod, because the mode given to mkdir is reduced by the umask and might
            // not come out as 0777.
            ASSERT_EQ(chmod((top + "/" + own).c_str(), 0777), 0);
            break;
        case TopTrash::kLinked:
            ASSERT_EQ(mkdir((top + "/elsewhere").c_str(), 0700), 0);
            // The target is relative and is looked up from the folder that holds the link, so it
            // leads to the folder just made at the top.
            ASSERT_EQ(symlink("elsewhere", (top + "/" + own).c_str()), 0);
            break;
        case TopTrash::kSharedWithOwn:
        case TopTrash::kSharedWithout:
        case TopTrash::kSharedNotSticky:
        case TopTrash::kSharedWithForeign:
            ASSERT_EQ(mkdir((top + "/.Trash").c_str(), 0777), 0);
            ASSERT_EQ(chmod((top + "/.Trash").c_str(), c.top == TopTrash::kSharedNotSticky ? 0777 : 01777), 0);
            if (c.top == TopTrash::kSharedWithOwn || c.top == TopTrash::kSharedWithForeign) {
                ASSERT_EQ(mkdir((top + "/" + shared).c_str(), 0700), 0);
            }
            if (c.top == TopTrash::kSharedWithForeign) {
                ASSERT_EQ(chown((top + "/" + shared).c_str(), getuid() + 4321, getgid()), 0);
            }
            break;
        case TopTrash::kReadOnlyTop:
            // Comes last, after the recording and its folder were written, since nothing can be
            // created once the volume is read-only.
            ASSERT_EQ(mount(nullptr, top.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
            break;
        }

        // Both start with values that differ from the expected answer, so a refusal that does not
        // set the reason fails the check on kTrashNoTrash.
        LFile::TrashFailure why = LFile::kTrashFailed;
        int error = -1;
        const bool moved = LFile::DeleteToRecycleBin(file.c_str(), why, error);
        if (!c.trash[0]) {
            EXPECT_FALSE(moved);
            EXPECT_EQ(why, LFile::kTrashNoTrash);
            // A refusal must leave the recording where it was; deleting it for good is not a
            // substitute for the Trash.
            EXPECT_EQ(ReadText(file), "la toma");
            // Nothing was put in a folder that is not the user's own.
            if (c.top == TopTrash::kForeignOwned || c.top == TopTrash::kOpenToAll) {
                EXPECT_THAT(Entries(top + "/" + own), IsEmpty());
            }
            if (c.top == TopTrash::kLinked) {
                EXPECT_THAT(Entries(top + "/elsewhere"), IsEmpty());
            }
            continue;
        }
        ASSERT_TRUE(moved) << why << " " << strerror(error);
        EXPECT_FALSE(Present(file));
        const std::string trash = top + "/" + c.trash;
        EXPECT_EQ(ReadText(trash + "/files/toma uno.wav"), "la toma");
        struct stat st;
        // lstat, so that a link to a folder would not pass as the folder itself.
        ASSERT_EQ(lstat(trash.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, getuid());
        // No bit for group or others may be set, whether the folder was there before or was made
        // by this call.
        EXPECT_EQ(st.st_mode & 077, 0u);
        // The origin relative to the volume's top.
        EXPECT_THAT(ReadText(trash + "/info/toma uno.wav.trashinfo"),
                    ::testing::StartsWith("[Trash Info]\nPath=grabaciones/toma%20uno.wav\nDeletionDate="));
        // The desktop's own tool finds it where it came from.
        ChildResult list = RunProgram({"sh", "-c", "command -v trash-list >/dev/null || exit 77; trash-list >&2"});
        // Exit code 77 is the script's own sign that the tool is not installed; then this check is
        // left out. The script sends the listing to stderr, which is the stream read here.
        if (list.ExitCode() != 77) {
            EXPECT_THAT(list.stderrText, ::testing::HasSubstr(" " + file + "\n"));
        }
    }
}
