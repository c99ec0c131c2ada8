/*
 * Checks the preferences store against real files: values go in through SetValue, SetMultiple and
 * RemoveValue, come back through CopyValue and CopyKeyList, and the file itself is read, damaged
 * or locked in between. The tests share one domain, whose file the fixture deletes before each of
 * them, so each starts with no stored entries. A write passes through a lock file and a temporary
 * file that then replaces the old one. Static hooks in Preferences let a test fail or end a write
 * just before that replacement, or shorten the wait for the lock. The last tests write from
 * several processes and threads at once and count the surviving keys.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/corefoundation/preferences.h"
#include "support/forkedchild.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"

using cf::kPreferencesAnyUser;
using cf::kPreferencesCurrentUser;
using cf::Preferences;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const char kDomain[] = "org.example.preferencestest";

// The marker keeps an absent key apart from one stored with an empty value, which
// AwkwardTextsRoundTrip relies on.
std::string Get(const std::string& key, const char* domain = kDomain)
{
    std::string value;
    return Preferences::CopyValue(domain, kPreferencesCurrentUser, key, value) ? value : "<missing>";
}

class PreferencesTest : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test works with an empty
    // path. A missing file makes unlink fail without harm. Lock and temporary files beside it are
    // not removed, nor is a directory at the path, so tests that make one must remove it
    // themselves.
    void SetUp() override
    {
        path = Preferences::PathForDomain(kDomain);
        ASSERT_FALSE(path.empty());
        unlink(path.c_str());
    }

    std::string path;
};


// The names in the folder of path that begin with its file name and are longer.
std::vector<std::string> FilesBeside(const std::string& path)
{
    std::string folder = path.substr(0, path.find_last_of('/'));
    std::string fileName = path.substr(folder.size() + 1);
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            // The length test leaves out the domain file itself. The lock file is left out because
            // it stays after a normal write. The order is whatever readdir gives, so callers must
            // not depend on it.
            if (name.size() > fileName.size() && name.compare(0, fileName.size(), fileName) == 0 &&
                name != fileName + ".lock")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

} // namespace

TEST_F(PreferencesTest, DomainFileLivesInTheConfigFolder)
{
    const char* xdg = getenv("XDG_CONFIG_HOME");
    ASSERT_NE(xdg, nullptr);
    EXPECT_EQ(path, std::string(xdg) + "/" + kDomain + ".prefs");
}

TEST_F(PreferencesTest, SetReadRemoveAndList)
{
    std::vector<std::string> keys;
    // A domain without a file has no key list at all: the call returns false instead of an empty
    // list.
    EXPECT_FALSE(Preferences::CopyKeyList(kDomain, kPreferencesCurrentUser, keys));
    EXPECT_EQ(Get("Settings/Width"), "<missing>");

    EXPECT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "Settings/Width", "300"), Preferences::kOk);
    EXPECT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "A/B", "x"), Preferences::kOk);
    EXPECT_EQ(Get("Settings/Width"), "300");
    // Keys are case-sensitive.
    EXPECT_EQ(Get("settings/width"), "<missing>");
    ASSERT_TRUE(Preferences::CopyKeyList(kDomain, kPreferencesCurrentUser, keys));
    // Listed in sorted order, not in the order they were set: A/B was written second.
    EXPECT_THAT(keys, ElementsAre("A/B", "Settings/Width"));

    EXPECT_EQ(Preferences::RemoveValue(kDomain, kPreferencesCurrentUser, "A/B"), Preferences::kOk);
    EXPECT_EQ(Get("A/B"), "<missing>");
    // The list still holds two keys from the call above, so a single key afterwards also shows
    // that CopyKeyList replaces what it is given.
    ASSERT_TRUE(Preferences::CopyKeyList(kDomain, kPreferencesCurrentUser, keys));
    EXPECT_THAT(keys, ElementsAre("Settings/Width"));
    EXPECT_TRUE(Preferences::Synchronize(kDomain, kPreferencesCurrentUser));
}

TEST_F(PreferencesTest, FileIsPrivateAndReadable)
{
    ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "Settings/Width", "300"), Preferences::kOk);
    EXPECT_EQ(PathMode(path), 0600u);
    // The leading newline shows that the entry starts a line of its own with another line before
    // it.
    EXPECT_THAT(ReadWholeFile(path), HasSubstr("\nSettings/Width = 300\n"));
}

TEST_F(PreferencesTest, AwkwardTextsRoundTrip)
{
    // Each row holds something the line format gives a meaning to or could trim: line ends, the
    // equals sign, the comment mark, outer blanks, backslashes, control characters. The bell text
    // is joined from two literals because \x07 directly followed by "de" would be read as one
    // longer hex escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Email/__Password", "AbCd\r\nEfGh=="},
        {"a=b", "c=d"},
        {"#comment-like", "# not a comment"},
        {" spaced key ", "  spaced value\t"},
        {"back\\slash", "C:\\path\\"},
        {"ctl\x01key", std::string("bell\x07") + "del\x7F"},
        {"Unicode/日本", "café ✓"},
        {"empty", ""},
        {"escape-like", "\\x41 \\n stays"},
    };
    // All rows are stored before the first is read back, so a later rewrite of the file that
    // spoils an earlier entry is noticed.
    for (const auto& [key, value] : cases)
        ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, key, value), Preferences::kOk) << key;
    for (const auto& [key, value] : cases)
        EXPECT_EQ(Get(key), value) << key;
    std::vector<std::string> keys;
    ASSERT_TRUE(Preferences::CopyKeyList(kDomain, kPreferencesCurrentUser, keys));
    EXPECT_EQ(keys.size(), cases.size());
    // One line per entry.
    std::string text = ReadWholeFile(path);
    // Nine entries and the header line make ten newlines. The line end inside the first value must
    // be stored escaped, or the count would be higher.
    EXPECT_EQ((size_t)std::count(text.begin(), text.end(), '\n'), cases.size() + 1);
}

TEST_F(PreferencesTest, HandEditedFileIsReadAndItsOtherLinesAreKept)
{
    // Blanks around key and value and the carriage return before the newline are not part of the
    // entry: the second line reads as "640".
    WriteWholeFile(path, "# my notes\r\n  Settings/Width   =  640  \r\nthis line is no entry\n\nOther = x\n");
    EXPECT_EQ(Get("Settings/Width"), "640");
    EXPECT_EQ(Get("Other"), "x");
    ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "New", "1"), Preferences::kOk);
    EXPECT_THAT(ReadWholeFile(path), HasSubstr("this line is no entry\n"));
    EXPECT_EQ(Get("Settings/Width"), "640");
    EXPECT_EQ(Get("New"), "1");
}

TEST_F(PreferencesTest, DomainsThatCannotBeFileNamesAreRefused)
{
    for (const char* domain : {"", "..", ".hidden", "a/b", "zar.urovizuvirired.../../x"}) {
        EXPECT_EQ(Preferences::PathForDomain(domain), "") << domain;
        EXPECT_EQ(Preferences::SetValue(domain, kPreferencesCurrentUser, "k", "v"), Preferences::kBadDomain) << domain;
        // Reading a refused domain looks like a missing key, not like an error, to a caller that
        // asks for no result.
        EXPECT_EQ(Get("k", domain), "<missing>");
    }
}

TEST_F(PreferencesTest, OnlyTheCurrentUserIsServed)
{
    EXPECT_EQ(Preferences::SetValue(kDomain, kPreferencesAnyUser, "k", "v"), Preferences::kUnsupportedUser);
    std::string value;
    EXPECT_FALSE(Preferences::CopyValue(kDomain, kPreferencesAnyUser, "k", value));
    // The refused write must not leave a file behind either.
    EXPECT_FALSE(PathExists(path));
}

TEST_F(PreferencesTest, RemovingFromAMissingDomainCreatesNothing)
{
    // Removing what is not there counts as success.
    EXPECT_EQ(Preferences::RemoveValue(kDomain, kPreferencesCurrentUser, "k"), Preferences::kOk);
    EXPECT_FALSE(PathExists(path));
}

TEST_F(PreferencesTest, ACrashBeforeTheReplaceLeavesThePreviousFile)
{
    ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "old"), Preferences::kOk);
    std::string before = ReadWholeFile(path);
    // The hook is set in the child's own memory, so the parent's writes below run without it. It
    // ends the child when the temporary file exists but has not yet replaced the old one.
    int status = RunInForkedChild([] {
        Preferences::beforeReplaceHook = [](const std::string&) -> bool { _exit(42); };
        Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "new");
        return 0;
    });
    // Status 42 proves that the hook was reached; a write that skipped it would end the child with
    // 0.
    ASSERT_EQ(status, 42);
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(Get("k"), "old");
    std::string fileName = std::string(kDomain) + ".prefs";
    std::vector<std::string> left = FilesBeside(path);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(fileName + ".tmp-", 0), 0u) << left[0];
    // Names that only look alike are not the domain's temporary files.
    std::string folder = path.substr(0, path.find_last_of('/'));
    // The first name lacks the .tmp- part, the second has a hyphen among its six last characters,
    // the third goes on after them. The fourth has a well-formed ending but belongs to the domain
    // whose name has an extra x.
    for (const char* other : {".prefs.backup", ".prefs.tmp-ABC-12", ".prefs.tmp-ABCDEF.bak", "x.prefs.tmp-ABCDEF"})
        WriteWholeFile(folder + "/" + kDomain + other, "not ours");
    // The next writer is not hindered by what the crash left, and removes it.
    EXPECT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "newer"), Preferences::kOk);
    EXPECT_EQ(Get("k"), "newer");
    // The crashed writer's file is gone from the list. The fourth name cannot appear here, as it
    // does not begin with this domain's file name, so it is checked on its own below.
    EXPECT_THAT(FilesBeside(path), testing::UnorderedElementsAre(fileName + ".backup", fileName + ".tmp-ABC-12",
                                                                 fileName + ".tmp-ABCDEF.bak"));
    // Nor is another domain's.
    EXPECT_EQ(access((folder + "/" + kDomain + "x.prefs.tmp-ABCDEF").c_str(), F_OK), 0);
    // The fixture does not remove these, and left in place they would upset the count of one
    // leftover when the test runs again in the same folder.
    for (const char* other : {".prefs.backup", ".prefs.tmp-ABC-12", ".prefs.tmp-ABCDEF.bak", "x.prefs.tmp-ABCDEF"})
        unlink((folder + "/" + kDomain + other).c_str());
}

TEST_F(PreferencesTest, CommentsAndBlankLinesSurviveWhereTheyStand)
{
    WriteWholeFile(path, "# my notes\n\n# window\n  Width =  640  \nHeight = 480\n\n# end\nGone = 1\n");
    ASSERT_EQ(Preferences::SetMultiple(kDomain, kPreferencesCurrentUser, {{"Height", "500"}, {"New", "n"}}, {"Gone"}),
              Preferences::kOk);
    ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "Newer", "m"), Preferences::kOk);
    std::string text = ReadWholeFile(path);
    // Drops the header line that the store writes first, leaving the part that came from the
    // hand-written file.
    std::string body = text.substr(text.find('\n') + 1);
    // Width keeps its odd spacing because it was not set, Height changes in place, Gone loses its
    // line, and new keys go to the end in the order of the writes.
    EXPECT_EQ(body, "# my notes\n\n# window\n  Width =  640  \nHeight = 500\n\n# end\nNew = n\nNewer = m\n");
    EXPECT_EQ(text.rfind("# Preferences of ", 0), 0u);
    // Two writes have happened by now, and the second must reuse the header instead of adding
    // another.
    EXPECT_EQ(text.find("# Preferences of ", 1), std::string::npos) << text;
    EXPECT_EQ(Get("Width"), "640");

    // A key given twice keeps its last value, and the line that gave it.
    WriteWholeFile(path, "A = first\n# between\nA = second\n");
    // Setting an unrelated key is enough to drop the first A line, since the whole file is
    // rewritten.
    ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "B", "b"), Preferences::kOk);
    text = ReadWholeFile(path);
    EXPECT_EQ(text.substr(text.find('\n') + 1), "# between\nA = second\nB = b\n");
}

TEST_F(PreferencesTest, ARawNulNeitherMergesNorRenamesEntries)
{
    // The length is needed because a plain literal would stop at the first NUL. The four lines
    // have 11, 9, 11 and 10 bytes, 41 in all.
    WriteWholeFile(path, std::string("a\0b = evil\na = good\nx = 1\0tail\nlone\0 = z\n", 41));
    // A line with a NUL is no entry. Cut at the NUL, the first line would pass for key "a", and
    // the third would give x the value 1.
    EXPECT_EQ(Get("a"), "good");
    EXPECT_EQ(Get("x"), "<missing>");
    EXPECT_EQ(Get("lone"), "<missing>");
    std::vector<std::string> keys;
    ASSERT_TRUE(Preferences::CopyKeyList(kDomain, kPreferencesCurrentUser, keys));
    EXPECT_THAT(keys, ElementsAre("a"));
    // The lines themselves survive a rewrite.
    ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "a", "better"), Preferences::kOk);
    EXPECT_THAT(ReadWholeFile(path), HasSubstr(std::string("a\0b = evil\n", 11)));
    EXPECT_EQ(Get("a"), "better");
}

TEST_F(PreferencesTest, AFileThatCannotBeReadIsReportedSoNotAsAbsent)
{
    std::string value;
    std::vector<std::string> keys;
    // Set to the opposite of the expected result, so the check below shows that the call wrote it.
    Preferences::Result result = Preferences::kReadFailed;
    EXPECT_FALSE(Preferences::CopyValue(kDomain, kPreferencesCurrentUser, "k", value, &result));
    EXPECT_EQ(result, Preferences::kOk);
    // A directory in the file's place exists but cannot be read as a file, even by root.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(Preferences::CopyValue(kDomain, kPreferencesCurrentUser, "k", value, &result));
    EXPECT_EQ(result, Preferences::kReadFailed);
    result = Preferences::kOk;
    EXPECT_FALSE(Preferences::CopyKeyList(kDomain, kPreferencesCurrentUser, keys, &result));
    EXPECT_EQ(result, Preferences::kReadFailed);
    rmdir(path.c_str());

    ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "v"), Preferences::kOk);
    EXPECT_TRUE(Preferences::CopyValue(kDomain, kPreferencesCurrentUser, "k", value, &result));
    EXPECT_EQ(result, Preferences::kOk);
    // Root reads the file whatever its mode, so the check holds only for other users.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        EXPECT_FALSE(Preferences::CopyValue(kDomain, kPreferencesCurrentUser, "k", value, &result));
        EXPECT_EQ(result, Preferences::kReadFailed);
        chmod(path.c_str(), 0600);
    }
    EXPECT_FALSE(Preferences::CopyValue(kDomain, kPreferencesAnyUser, "k", value, &result));
    EXPECT_EQ(result, Preferences::kUnsupportedUser);
}

TEST_F(PreferencesTest, AFailedWriteReportsItAndKeepsThePreviousFile)
{
    ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "old"), Preferences::kOk);
    {
        // Returning false makes the write fail after the temporary file is complete enough to
        // exist. The override ends with the block.
        ScopedOverride failing(Preferences::beforeReplaceHook, [](const std::string& temporary) {
            EXPECT_TRUE(PathExists(temporary));
            return false;
        });
        EXPECT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "new"), Preferences::kWriteFailed);
    }
    EXPECT_EQ(Get("k"), "old");
}

TEST_F(PreferencesTest, AFileThatCannotBeReadIsNeverReplaced)
{
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "v"), Preferences::kReadFailed);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Still the directory: the failed read stopped the write before anything was put in its place.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(Preferences::Synchronize(kDomain, kPreferencesCurrentUser));
    // The unlink in SetUp cannot remove a directory, so leaving it would break the tests that
    // follow.
    rmdir(path.c_str());
}

TEST_F(PreferencesTest, AWriterGivesUpWhenTheLockIsHeld)
{
    // Also creates the lock file, which the open below expects to find, as it passes no O_CREAT.
    ASSERT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "old"), Preferences::kOk);
    int fd = open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file, not to the process, so this descriptor shuts out the store's
    // own even within one process.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ScopedOverride shortWait(Preferences::lockTimeoutMs, 20);
    EXPECT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "new"), Preferences::kLockTimedOut);
    // Reading works while the lock is held, so readers do not wait for writers.
    EXPECT_EQ(Get("k"), "old");
    // Closing the only descriptor gives the lock up.
    close(fd);
    EXPECT_EQ(Preferences::SetValue(kDomain, kPreferencesCurrentUser, "k", "new"), Preferences::kOk);
}

// Two processes write different keys of one domain at the same time: every key survives.
TEST_F(PreferencesTest, TwoProcessesWritingTheSameDomainLoseNothing)
{
    constexpr int kKeys = 150;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; writer++) {
        pid_t pid = fork();
        if (pid == 0) {
            // Without this the child's own copy of the write end would keep the pipe open, and its
            // read would never end.
            close(go[1]);
            char c;
            // Both start together when the parent closes the pipe.
            (void)!read(go[0], &c, 1);
            int failures = 0;
            for (int i = 0; i < kKeys; i++) {
                std::string key = "Writer" + std::to_string(writer) + "/Key" + std::to_string(i);
                // The value depends on both the key and the writer, so mixed-up entries are
                // noticed: key 2 holds 14 for writer 0 and 15 for writer 1.
                if (Preferences::SetValue(kDomain, kPreferencesCurrentUser, key, std::to_string(i * 7 + writer)) !=
                    Preferences::kOk)
                    failures++;
            }
            // _exit leaves without running the exit handlers and buffered output copied from the
            // parent.
            _exit(failures ? 1 : 0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    // Closing the last write end is the start signal: both children see the end of the pipe.
    close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> keys;
    ASSERT_TRUE(Preferences::CopyKeyList(kDomain, kPreferencesCurrentUser, keys));
    // 300 keys. A writer that read the file before the other's replacement and wrote after it
    // would drop keys.
    EXPECT_EQ(keys.size(), 2u * kKeys);
    for (int writer = 0; writer < 2; writer++)
        for (int i = 0; i < kKeys; i++)
            EXPECT_EQ(Get("Writer" + std::to_string(writer) + "/Key" + std::to_string(i)), std::to_string(i * 7 + writer));
}

TEST_F(PreferencesTest, ThreadsWritingTheSameDomainLoseNothing)
{
    constexpr int kKeys = 100;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 4; writer++)
        threads.emplace_back([writer] {
            // Results are not checked here; a failed or lost write shows as fewer than 400 keys
            // below.
            for (int i = 0; i < kKeys; i++)
                Preferences::SetValue(kDomain, kPreferencesCurrentUser,
                                      "T" + std::to_string(writer) + "/" + std::to_string(i), "v");
        });
    for (auto& t : threads)
        t.join();
    std::vector<std::string> keys;
    ASSERT_TRUE(Preferences::CopyKeyList(kDomain, kPreferencesCurrentUser, keys));
    EXPECT_EQ(keys.size(), 4u * kKeys);
}
