#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/lstringlong.h"
#include "kitbase/unix/lunixapp.h"
#include "support/scopedlocale.h"
#include "support/childprocess.h"
#include "support/scopedenv.h"
#include "support/tracecapture.h"

namespace {

std::vector<std::string> Copied(std::vector<const char*> args)
{
    LUnixAppCopyCommandLineArguments((int)args.size(), const_cast<char**>(args.data()));
    std::vector<std::string> out;
    for (int i = 0; i < gargc; i++)
        out.push_back(gargv[i]);
    EXPECT_EQ(gargv[gargc], nullptr);
    return out;
}

TEST(StartUp, CopiesTheArgumentsWithoutTheDesktopsAdditions)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Copied({"prog", "-psn_0_12345", "third"}), (V{"prog", "third"}));
    EXPECT_EQ(gargc, 2);
    // Only at position 1.
    EXPECT_EQ(Copied({"prog", "x", "-psn_0_1"}), (V{"prog", "x", "-psn_0_1"}));
    EXPECT_EQ(Copied({"prog"}), (V{"prog"}));
    EXPECT_EQ(Copied({}), (V{}));
    TraceCapture capture;
    EXPECT_EQ(Copied({"prog", "-NSDocumentRevisionsDebugModeYES", "YES", "-start"}), (V{"prog", "-start"}));
    EXPECT_EQ(capture.ErrorLines().size(), 1u);
    // The texts are the process's own, not copies.
    const char* args[] = {"prog", "a"};
    LUnixAppCopyCommandLineArguments(2, const_cast<char**>(args));
    EXPECT_EQ(gargv[1], args[1]);
}

TEST(StartUp, TracesTheCommandLineWithTheProgramsURLQueriesHidden)
{
    struct Case {
        std::vector<const char*> args;
        const char* line;
    } cases[] = {
        {{"prog", "-start", "a b"}, "Command Line: prog -start a b "},
        {{"prog", "halvex.kelvaro://oauth?code=SECRET&state=s2"}, "Command Line: prog halvex.kelvaro://oauth?code=***&state=*** "},
        {{"prog", "HALVEX.KELVARO:run#access_token=T;x"}, "Command Line: prog HALVEX.KELVARO:run#access_token=***;*** "},
        {{"prog", "-launch", "other://h/p?key=K", "-m"}, "Command Line: prog -launch other://h/p?key=*** -m "},
        {{"prog", "-launch", "plain", "x?y=z"}, "Command Line: prog -launch plain x?y=z "},
        {{"prog", "https://site/?q=1"}, "Command Line: prog https://site/?q=1 "},
    };
    for (const Case& c : cases) {
        Copied(c.args);
        TraceCapture capture;
        LUnixAppTraceCommandLine();
        std::vector<std::string> lines = capture.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], ::testing::EndsWith(std::string("LUnixAppTraceCommandLine ") + c.line));
    }
}

// What the trace may show of an address: no user part, no query or fragment values, with or without
// a scheme; paths and plain addresses as they are.
TEST(URLTraceText, HidesTheUserPartAndTheQueryValues)
{
    const struct {
        const char* url;
        const char* traced;
    } cases[] = {
        {"https://ana:pa55@radio.example.org:8000/live?token=s3cret&x=1#t=2",
         "https://***@radio.example.org:8000/live?token=***&x=***#t=***"},
        {"ana:pa55@radio.example.org/live?token=s3cret", "***@radio.example.org/live?token=***"},
        // The user part ends at the authority's last '@'; an '@' further on is part of the path.
        {"http://a@b:c@host/x", "http://***@host/x"},
        {"http://example.org/@radio/feed", "http://example.org/@radio/feed"},
        {"example.org/radio", "example.org/radio"},
        {"file:///home/ana/M\xC3\xBAsica/a.wav", "file:///home/ana/M\xC3\xBAsica/a.wav"},
        {"/home/ana/a.wav", "/home/ana/a.wav"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LUnixAppURLTraceText(c.url), c.traced) << c.url;
    EXPECT_EQ(LUnixAppURLTraceText(nullptr), "");
}

TEST(StartUp, RaisesTheOpenFilesLimit)
{
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    TraceCapture capture;
    struct rlimit after;
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max >= 4096) {
        struct rlimit lower = {1024, before.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lower), 0);
        LSetMaximumNumberOfOpenFiles();
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
        EXPECT_EQ(after.rlim_max, before.rlim_max);
        EXPECT_EQ(after.rlim_cur, 4096u);
        EXPECT_TRUE(capture.ErrorLines().empty());
    }

    // A higher limit the user already had is never lowered.
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max > 4096) {
        rlim_t higher = before.rlim_max == RLIM_INFINITY || before.rlim_max > 8192 ? 8192 : before.rlim_max;
        struct rlimit raised = {higher, before.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
        LSetMaximumNumberOfOpenFiles();
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
        EXPECT_EQ(after.rlim_cur, higher);
        EXPECT_TRUE(capture.ErrorLines().empty());
    }

    // A hard limit below it is reported and the old limit stays.
    struct rlimit low = {100, 200};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    LSetMaximumNumberOfOpenFiles();
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, 100u);
    EXPECT_TRUE(capture.Contains("Could not set max number of file desc to [4096]; errno=[22], strerror=["));
    EXPECT_TRUE(capture.Contains("LTRACEUNIXERRORMSG Unix Error:  errno=\"Invalid argument\""));
}

// Runs only in a child of its own: the start-up, then a write beyond the file-size limit.
TEST(StartUpChild, DISABLED_WritesBeyondTheFileSizeLimit)
{
    struct rlimit limit = {4096, 4096};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const char* args[] = {"prog", nullptr};
    int exitStatus = -1;
    EXPECT_TRUE(LUnixAppInitCommon(1, const_cast<char**>(args), &exitStatus));
    std::string path = MakeScratchFolder("fsize") + "/big";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(8192, 'x');
    ssize_t first = write(fd, block.data(), block.size());
    ssize_t second = write(fd, block.data(), block.size());
    int error = errno;
    close(fd);
    EXPECT_EQ(first, 4096);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(error, EFBIG);
    fprintf(stderr, "write refused with EFBIG\n");
}

TEST(StartUp, AFileSizeLimitMakesWritesFailInsteadOfEndingTheProgram)
{
    ChildResult child = RunTestInChild("StartUpChild.DISABLED_WritesBeyondTheFileSizeLimit");
    ASSERT_FALSE(WIFSIGNALED(child.status)) << "ended by signal " << WTERMSIG(child.status);
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
    EXPECT_THAT(child.stderrText, ::testing::HasSubstr("write refused with EFBIG"));
}

class ExecutablePath : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("exe");
        ASSERT_FALSE(folder.empty());
    }

    void MakeFile(const std::string& path, mode_t mode)
    {
        std::ofstream(path) << "#!/bin/sh\n";
        chmod(path.c_str(), mode);
    }

    std::string Lookup(const char* name)
    {
        char path[LSTR] = "unchanged";
        LUnixExecutableGetAbsolutePath(path, name);
        return path;
    }

    std::string folder;
};

TEST_F(ExecutablePath, AbsoluteNamesAreKeptAndOthersFoundInPath)
{
    EXPECT_EQ(Lookup("/bin/ls"), "/bin/ls");
    EXPECT_EQ(Lookup("/nonexistent/tool"), "/nonexistent/tool");

    std::string first = folder + "/first", second = folder + "/second";
    mkdir(first.c_str(), 0777);
    mkdir(second.c_str(), 0777);
    MakeFile(first + "/tool", 0644);
    MakeFile(second + "/tool", 0755);
    MakeFile(first + "/other", 0755);
    mkdir((first + "/dir").c_str(), 0777);
    MakeFile(second + "/dir", 0755);
    ScopedEnv path("PATH", first + ":" + second);
    // Not executable, or a folder: the search goes on.
    EXPECT_EQ(Lookup("tool"), second + "/tool");
    EXPECT_EQ(Lookup("dir"), second + "/dir");
    EXPECT_EQ(Lookup("other"), first + "/other");
    EXPECT_EQ(Lookup("missing"), "");
    EXPECT_EQ(Lookup(""), "");
    // A name that a shell would read as more than a name is only a file name here.
    EXPECT_EQ(Lookup("other; touch pwned"), "");
    EXPECT_EQ(Lookup("$(other)"), "");
}

TEST_F(ExecutablePath, RelativeNamesWithAFolderAndTheCurrentFolder)
{
    std::string bin = folder + "/bin";
    mkdir(bin.c_str(), 0777);
    MakeFile(bin + "/tool", 0755);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    EXPECT_EQ(Lookup("bin/tool"), "bin/tool");
    EXPECT_EQ(Lookup("bin/none"), "");
    ScopedEnv path("PATH", ":" + folder + "/nothing");
    ASSERT_EQ(chdir(bin.c_str()), 0);
    EXPECT_EQ(Lookup("tool"), "./tool");
}

// The locale is chosen once per process; each case runs in a child of its own.
void ExpectLocale(const char* lcAll, const char* lang, const char* expected)
{
    EXPECT_EXIT(
        {
            ScopedEnv all("LC_ALL", lcAll);
            ScopedEnv language("LANG", lang);
            const char* first = LGetLocale(LC_NUMERIC);
            const char* again = LGetLocale(LC_ALL);
            bool ok = first && strcmp(first, expected) == 0 && again == first;
            fprintf(stderr, "locale=[%s]\n", first ? first : "(null)");
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (lcAll ? lcAll : "-") << " " << (lang ? lang : "-");
}

TEST(StartUp, ChoosesTheLocaleOfTheEnvironment)
{
    ScopedLocale comma(KELVARO_TEST_COMMA_LOCALE);
    if (!comma.IsSet())
        GTEST_SKIP() << KELVARO_TEST_COMMA_LOCALE " is not installed";
    ExpectLocale(nullptr, "es_ES.UTF-8", "es_ES.UTF-8");
    ExpectLocale("es_ES.UTF-8", "C", "es_ES.UTF-8");
    // Cut to five characters, as the system's identifiers are.
    ExpectLocale("es_ESxyz.UTF-8", nullptr, "es_ES.UTF-8");
    ExpectLocale(nullptr, "C.UTF-8", "C.UTF-8");
    ExpectLocale(nullptr, nullptr, "C.UTF-8");
}

} // namespace
