#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugheld.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/llog.h"
#include "platform/appkit/workspace.h"
#include "support/childprocess.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/textlines.h"
#include "support/tracecapture.h"

namespace {

const std::string kDashes(68, '-');

std::string TraceName()
{
    return LIsUserRoot() ? "trace_Kelvaro_root" : "trace_Kelvaro";
}

std::string TraceFolderIn(const std::string& dataHome)
{
    return dataHome + "/Halvex Software/Traces";
}

std::string KeptCopy(const std::string& folder, int n)
{
    return folder + "/" + TraceName() + "." + std::to_string(n) + ".txt";
}

// The lines of a trace file, each ended by CR LF.
std::vector<std::string> TraceFileLines(const std::string& path)
{
    return SplitLines(ReadWholeFile(path), true);
}

// The message of a trace line (after the time and the thread column).
std::string MessageOf(const std::string& line)
{
    return line.size() > 20 ? line.substr(20) : std::string();
}

// A traces folder with the current trace and the kept copies given; each holds its own name.
std::string MakeTraces(const std::string& dataHome, bool withTrace, const std::vector<int>& copies)
{
    std::string folder = TraceFolderIn(dataHome);
    LFile::CreateFolderTree(folder.c_str());
    if (withTrace)
        WriteWholeFile(folder + "/" + TraceName() + ".txt", "previous run\r\n");
    for (int n : copies)
        WriteWholeFile(KeptCopy(folder, n), "copy " + std::to_string(n));
    return folder;
}

// Restores what a test changes of the process's trace state.
class TraceFileTest : public testing::Test {
protected:
    void TearDown() override
    {
        bOpenDebugFileEnabled = false;
        appkit::SetOpenHandler(nullptr);
    }
};

} // namespace

// Bodies that run only as children of the tests below.
TEST(TraceFileChild, DISABLED_WritesOneLine)
{
    LDebug::Log("child line", false);
}

TEST_F(TraceFileTest, RotationMovesTheKeptCopiesUpByOne)
{
    struct Case {
        std::vector<int> before;
        // Expected afterwards: copy n holds "copy m" (m > 0), the previous run (0), or is missing (-1).
        std::vector<int> after;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {{2, 5}, {0, -1, 2, -1, -1, 5, -1, -1, -1}},
        {{}, {0, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        std::string folder = MakeTraces(MakeScratchFolder("rotate"), true, c.before);
        std::string trace = folder + "/" + TraceName() + ".txt";
        LDebugRotateLog(trace.c_str());
        EXPECT_FALSE(PathExists(trace));
        for (int n = 1; n <= 9; n++) {
            int expected = c.after[n - 1];
            std::string copy = KeptCopy(folder, n);
            if (expected < 0) {
                EXPECT_FALSE(PathExists(copy)) << copy;
            } else {
                EXPECT_EQ(ReadWholeFile(copy), expected == 0 ? "previous run\r\n" : "copy " + std::to_string(expected))
                    << copy;
            }
        }
    }
}

TEST_F(TraceFileTest, ARunRotatesTheTraceAndWritesItsHeaderAndClosingLines)
{
    std::string data = MakeScratchFolder("data");
    std::string folder = MakeTraces(data, true, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ChildResult child = RunTestInChild("TraceFileChild.DISABLED_WritesOneLine", {{"XDG_DATA_HOME", data}});
    ASSERT_TRUE(WIFEXITED(child.status)) << child.stderrText;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.stderrText;

    EXPECT_EQ(ReadWholeFile(KeptCopy(folder, 1)), "previous run\r\n");
    for (int n = 2; n <= 9; n++)
        EXPECT_EQ(ReadWholeFile(KeptCopy(folder, n)), "copy " + std::to_string(n - 1));

    std::string tracePath = folder + "/" + TraceName() + ".txt";
    struct stat st;
    ASSERT_EQ(stat(tracePath.c_str(), &st), 0);
    // 0666 as the user's file-creation mask leaves it: the process keeps the mask.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    std::vector<std::string> lines = TraceFileLines(tracePath);
    // The execution time's own line feed stays in its line.
    const std::vector<std::string> header = {
        "DIAGNOSTIC VERSION TRACE Kelvaro, grabadora de audio del sistema v. 6.19 r. 563488",
        R"(Build Date/Time: [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d)",
        R"(Execution Date/Time: [A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4}\n)",
        R"(Processor Details: .* \(\d+ CPUs\))",
        R"(System memory: [1-9]\d*)",
        R"(Graphics Card 0: .+)",
        R"(Display (resolution: \d+ x \d+|count: \d+))",
    };
    ASSERT_GE(lines.size(), header.size() + 8);
    for (size_t i = 0; i < header.size(); i++) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d  \d{4}  [\s\S]*)"))) << lines[i];
        EXPECT_TRUE(std::regex_match(MessageOf(lines[i]), std::regex(header[i]))) << lines[i];
    }
    std::string text = ReadWholeFile(tracePath);
    // The system that runs it, by its own name and version.
    struct utsname system;
    ASSERT_EQ(uname(&system), 0);
    size_t version = text.find("MacOS X Version: ");
    ASSERT_NE(version, std::string::npos);
    const std::string versionLine = text.substr(version, text.find("\r\n", version) - version);
    EXPECT_THAT(versionLine, testing::HasSubstr(std::string(system.sysname) + " " + system.release + " Intel 64-bit"));
    if (PathExists("/etc/os-release")) {
        std::smatch pretty;
        const std::string release = ReadWholeFile("/etc/os-release");
        if (std::regex_search(release, pretty, std::regex("PRETTY_NAME=\"([^\"]*)\""))) {
            EXPECT_THAT(versionLine, testing::HasSubstr(pretty[1].str() + ", ")) << versionLine;
        }
    }
    size_t note = text.find("  NOTE: This file should never be created on release version software.\r\n");
    size_t contact = text.find("        If it appears please contact Halvex Software Support.\r\n");
    size_t first = text.find(kDashes + "\r\n");
    size_t line = text.find("  child line\r\n");
    EXPECT_NE(version, std::string::npos);
    EXPECT_NE(text.find("Current SVariant state: "), std::string::npos);
    EXPECT_LT(version, note);
    EXPECT_LT(note, contact);
    EXPECT_LT(contact, first);
    EXPECT_LT(first, line);

    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[lines.size() - 2]), "Execution terminated gracefully.");
    EXPECT_EQ(MessageOf(lines.back()), kDashes);
}

// A later run while one runs (a launch that only hands its arguments over) leaves the running
// one's trace and its kept copies alone: its own lines go to standard error only.
TEST_F(TraceFileTest, ALaterRunLeavesTheRunningTraceAlone)
{
    std::string data = MakeScratchFolder("data");
    std::string folder = MakeTraces(data, true, {1, 2});
    // The running one keeps the folder.
    int running = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_NE(running, -1);
    ASSERT_EQ(flock(running, LOCK_EX | LOCK_NB), 0);
    ChildResult child = RunTestInChild("TraceFileChild.DISABLED_WritesOneLine", {{"XDG_DATA_HOME", data}});
    close(running);
    ASSERT_TRUE(WIFEXITED(child.status)) << child.stderrText;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.stderrText;
    EXPECT_EQ(ReadWholeFile(folder + "/" + TraceName() + ".txt"), "previous run\r\n");
    EXPECT_EQ(ReadWholeFile(KeptCopy(folder, 1)), "copy 1");
    EXPECT_EQ(ReadWholeFile(KeptCopy(folder, 2)), "copy 2");
    EXPECT_FALSE(PathExists(KeptCopy(folder, 3)));
    EXPECT_THAT(child.stderrText, testing::HasSubstr("  child line\r\n"));
}

TEST_F(TraceFileTest, AWorkerAppendsToTheRunningTraceWithoutRotatingIt)
{
    std::string data = MakeScratchFolder("data");
    std::string folder = MakeTraces(data, true, {1});
    ChildResult child = RunTestInChild("TraceFileChild.DISABLED_WritesOneLine", {{"XDG_DATA_HOME", data}},
                                       {"-exe", "LUnitTestSignalObjectNamedProcess"});
    ASSERT_TRUE(WIFEXITED(child.status)) << child.stderrText;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.stderrText;

    std::string text = ReadWholeFile(folder + "/" + TraceName() + ".txt");
    EXPECT_EQ(text.rfind("previous run\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("  child line\r\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(KeptCopy(folder, 1)), "copy 1");
    EXPECT_FALSE(PathExists(KeptCopy(folder, 2)));
}

TEST_F(TraceFileTest, EveryLineIsAppendedToTheFileAsWritten)
{
    ASSERT_NE(szDebugFilePath, nullptr);
    TraceCapture capture;
    LDebug::bError = true;
    LDebug::Log("appended information", false);
    LDebug::Log("appended error", true);
    std::vector<std::string> fileLines = TraceFileLines(szDebugFilePath);
    std::vector<std::string> written = capture.Lines();
    ASSERT_GE(fileLines.size(), 2u);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(fileLines[fileLines.size() - 2], written[0]);
    EXPECT_EQ(fileLines.back(), written[1]);
    EXPECT_NE(written[1].find("**appended error"), std::string::npos);
}

// The trace is appended through a descriptor kept open; a file removed or put in its place while
// the program runs is found within a few hundred lines (or a second) and the lines go on in the
// file at the trace's path.
TEST_F(TraceFileTest, AfterTheTraceFileIsRemovedOrReplacedTheLinesGoOnAtItsPath)
{
    ASSERT_NE(szDebugFilePath, nullptr);
    const std::string path = szDebugFilePath;
    LDebug::Log("before", false);
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"removed", [&] { ASSERT_EQ(unlink(path.c_str()), 0); }},
        {"replaced", [&] {
             ASSERT_EQ(rename(path.c_str(), (path + ".away").c_str()), 0);
             WriteWholeFile(path, "put in its place\r\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const std::string last = std::string("  ") + c.name + " 299\r\n";
        for (int i = 0; i < 300; i++)
            LDebug::Log((std::string(c.name) + " " + std::to_string(i)).c_str(), false);
        const std::string text = ReadWholeFile(path);
        EXPECT_NE(text.find(last), std::string::npos) << text.size();
        EXPECT_EQ(text.find("  before\r\n"), std::string::npos);
        if (std::string(c.name) == "replaced") {
            EXPECT_EQ(text.rfind("put in its place\r\n", 0), 0u);
            EXPECT_EQ(ReadWholeFile(path + ".away").find(last), std::string::npos);
        }
    }
}

TEST_F(TraceFileTest, LinesWrittenWhileThePathIsBuiltReachStandardErrorOnly)
{
    std::string fresh = MakeScratchFolder("data") + "/not-yet";
    {
        ScopedEnv dataHome("XDG_DATA_HOME", fresh);
        ScopedOverride<char*> noPath(szDebugFilePath, nullptr);
        TraceCapture capture;
        LDebug::Log("first line of the new file", false);
        EXPECT_TRUE(capture.Contains("LFile::CreateFolderTree: " + fresh));
        ASSERT_NE(szDebugFilePath, nullptr);
        EXPECT_EQ(std::string(szDebugFilePath), TraceFolderIn(fresh) + "/" + TraceName() + ".txt");
        std::string text = ReadWholeFile(szDebugFilePath);
        EXPECT_NE(text.find("first line of the new file"), std::string::npos);
        EXPECT_EQ(text.find("CreateFolderTree"), std::string::npos) << text;
        delete[] szDebugFilePath;
    }
    // The folders are the user's own.
    EXPECT_EQ(PathMode(TraceFolderIn(fresh)), 0700u);
}

TEST_F(TraceFileTest, OpeningTheTraceFileAndItsFolder)
{
    std::vector<std::string> opened;
    appkit::SetOpenHandler([&](const std::string& target) {
        opened.push_back(target);
        return appkit::kOpenAccepted;
    });
    std::string folder = TraceFolderIn(getenv("XDG_DATA_HOME"));

    bOpenDebugFileEnabled = false;
    TraceCapture capture;
    LDebugOpenTraceFile();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(capture.Contains("OpenDebugFile: opening of debug file has been disabled"));

    bOpenDebugFileEnabled = true;
    LDebugOpenTraceFile();
    LDebugOpenDiagnosticFolder();
    // Always the ordinary file's name, also for the root user.
    EXPECT_THAT(opened, testing::ElementsAre(folder + "/trace_Kelvaro.txt", folder));
}

// The screens and the desktop are the window layer's: the trace reaches them only through the
// hooks the program registers at start-up. Here a scripted screen list stands in for them: the
// desktop's size first, then each screen's.
namespace {

std::vector<std::pair<int, int>> gScriptedScreens;

int ScriptedMonitorCount()
{
    return int(gScriptedScreens.size()) - 1;
}

void ScriptedMonitorResolution(int monitor, int& width, int& height)
{
    width = gScriptedScreens.at(monitor).first;
    height = gScriptedScreens.at(monitor).second;
}

} // namespace

TEST_F(TraceFileTest, TheHeaderTellsTheScreensTheWindowLayerReports)
{
    struct Case {
        bool hooked;
        std::vector<std::pair<int, int>> screens;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, {}, {"Display resolution: 0 x 0"}},
        {true, {{0, 0}}, {"Display resolution: 0 x 0"}},
        {true, {{1280, 800}, {1280, 800}}, {"Display resolution: 1280 x 800"}},
        {true,
         {{3000, 1080}, {1920, 1080}, {1080, 1080}},
         {"Display count: 2", "Display resolution: Virtual = 3000 x 1080, Primary = 1920 x 1080"}},
    };
    for (const Case& c : cases) {
        gScriptedScreens = c.screens;
        ScopedOverride count(gLDebugHooks.pfnMonitorCount, c.hooked ? ScriptedMonitorCount : nullptr);
        ScopedOverride size(gLDebugHooks.pfnMonitorResolution, c.hooked ? ScriptedMonitorResolution : nullptr);
        TraceCapture capture;
        LDebugLogAppInfo();
        std::vector<std::string> shown;
        for (const std::string& line : capture.Lines())
            if (MessageOf(line).rfind("Display ", 0) == 0)
                shown.push_back(MessageOf(line));
        EXPECT_EQ(shown, c.lines) << c.screens.size() << " entries";
    }
}

TEST_F(TraceFileTest, WithoutTheDesktopsHooksNothingIsOpened)
{
    std::vector<std::string> opened;
    appkit::SetOpenHandler([&](const std::string& target) {
        opened.push_back(target);
        return appkit::kOpenAccepted;
    });
    bOpenDebugFileEnabled = true;
    ScopedOverride file(gLDebugHooks.pfnOpenFile, nullptr);
    ScopedOverride folder(gLDebugHooks.pfnRevealInFinder, nullptr);
    LDebugOpenTraceFile();
    LDebugOpenDebugFile();
    LDebugOpenDiagnosticFolder();
    EXPECT_TRUE(opened.empty());
}

TEST(TraceFileChild, DISABLED_WritesATraceLineAndALogLine)
{
    LDebug::Log("child line", false);
    LOG("child log line");
}

TEST_F(TraceFileTest, ADataFolderTooLongForTheTraceFolderLeavesNoFoldersBehind)
{
    // The data folder itself fits; joining the maker's folder (or the product's) to it does not.
    std::string data = MakeScratchFolder("long");
    while (data.size() < LSTR - 1 - 4) {
        data += "/" + std::string(std::min<size_t>(200, LSTR - 1 - 4 - data.size() - 1), 'd');
        mkdir(data.c_str(), 0700);
    }
    ChildResult child = RunTestInChild("TraceFileChild.DISABLED_WritesATraceLineAndALogLine", {{"XDG_DATA_HOME", data}});
    ASSERT_TRUE(WIFEXITED(child.status)) << child.stderrText;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.stderrText;
    // No folder or file under a cut name.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(data, error))
        ADD_FAILURE() << entry.path();
    EXPECT_NE(child.stderrText.find("LDebug the trace goes to standard error only. The trace folder is refused: its "
                                    "path is too long"),
              std::string::npos)
        << child.stderrText;
    EXPECT_NE(child.stderrText.find("  child line\r\n"), std::string::npos);
}

TEST_F(TraceFileTest, ATraceFolderNotTheUsersOwnSendsTheTraceToStandardErrorOnly)
{
    struct Case {
        const char* what;
        // Spoils the folder (the maker's or the traces folder) made for the run.
        std::function<void(const std::string& maker, const std::string& traces)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"traces folder open to all", [](const std::string&, const std::string& t) { chmod(t.c_str(), 0777); },
         "others may write into it"},
        {"maker folder open to the group", [](const std::string& m, const std::string&) { chmod(m.c_str(), 0770); },
         "others may write into it"},
        {"traces folder a link",
         [](const std::string&, const std::string& t) {
             rename(t.c_str(), (t + ".real").c_str());
             symlink((t + ".real").c_str(), t.c_str());
         },
         "it is a symbolic link"},
        {"traces folder another user's",
         [](const std::string&, const std::string& t) {
             if (chown(t.c_str(), 65534, 65534) != 0)
                 chmod(t.c_str(), 0777);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        std::string data = MakeScratchFolder("data");
        std::string folder = MakeTraces(data, false, {});
        chmod(folder.c_str(), 0700);
        chmod((data + "/Halvex Software").c_str(), 0700);
        c.spoil(data + "/Halvex Software", folder);
        ChildResult child = RunTestInChild("TraceFileChild.DISABLED_WritesOneLine", {{"XDG_DATA_HOME", data}});
        ASSERT_TRUE(WIFEXITED(child.status)) << child.stderrText;
        EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.stderrText;
        const std::string refused = "LDebug the trace goes to standard error only. The trace folder is refused: ";
        size_t at = child.stderrText.find(refused);
        ASSERT_NE(at, std::string::npos) << c.what << child.stderrText;
        EXPECT_EQ(child.stderrText.find(refused, at + 1), std::string::npos) << c.what;
        if (c.reason) {
            EXPECT_EQ(child.stderrText.compare(at + refused.size(), strlen(c.reason), c.reason), 0) << c.what;
        }
        EXPECT_NE(child.stderrText.find("  child line\r\n"), std::string::npos);
        for (const std::string& place : {folder, folder + ".real"})
            EXPECT_FALSE(PathExists(place + "/" + TraceName() + ".txt")) << c.what;
    }
}

TEST_F(TraceFileTest, AWorkerNeverAppendsThroughALinkAtTheTracesPlace)
{
    std::string data = MakeScratchFolder("data");
    std::string folder = MakeTraces(data, false, {});
    std::string victim = MakeScratchFolder("victim") + "/victim.txt";
    WriteWholeFile(victim, "the victim's own text\n");
    ASSERT_EQ(symlink(victim.c_str(), (folder + "/" + TraceName() + ".txt").c_str()), 0);
    ChildResult child = RunTestInChild("TraceFileChild.DISABLED_WritesOneLine", {{"XDG_DATA_HOME", data}},
                                       {"-exe", "LUnitTestSignalObjectNamedProcess"});
    ASSERT_TRUE(WIFEXITED(child.status)) << child.stderrText;
    EXPECT_NE(child.stderrText.find("  child line\r\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(victim), "the victim's own text\n");
}

// A file-size limit a few bytes past the file's present end stands for a full disk while write
// runs; the limit and the signal's handling are as before afterwards.
template <class Write>
void WithTheDiskFullPast(size_t size, Write write)
{
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    struct rlimit limit, previous;
    getrlimit(RLIMIT_FSIZE, &previous);
    limit = previous;
    limit.rlim_cur = size + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    write();
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &saved, nullptr);
}

// Once the disk has room again, the file holds what it held before, then the line that counts
// the refused lines, then the next line.
void ExpectTheRefusedCountedAfter(const std::string& before, int refused)
{
    LDebug::Log("after the disk was freed", false);
    std::string after = ReadWholeFile(szDebugFilePath);
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    std::vector<std::string> added = SplitLines(after.substr(before.size()));
    ASSERT_EQ(added.size(), 2u) << after.substr(before.size());
    EXPECT_NE(added[0].find("**LDebug " + std::to_string(refused) +
                            " trace lines could not be written to this file before this one"),
              std::string::npos)
        << added[0];
    EXPECT_EQ(MessageOf(added[1]), "after the disk was freed");
}

TEST_F(TraceFileTest, LinesAFullDiskRefusedAreCountedAndNoTornLineStays)
{
    ASSERT_NE(szDebugFilePath, nullptr);
    LDebug::Log("before the disk filled", false);
    std::string before = ReadWholeFile(szDebugFilePath);

    // A full disk: the next line fits only in part, the one after not at all.
    WithTheDiskFullPast(before.size(), [] {
        LDebug::Log("a line longer than the room that is left", false);
        LDebug::Log("no room at all", false);
    });
    ExpectTheRefusedCountedAfter(before, 2);
}

// Held lines reach the file as they reach standard error, after the lines written before them;
// when the disk refuses them, each is counted.
TEST_F(TraceFileTest, HeldLinesAreAppendedToTheFileAsWrittenAndCountedWhenRefused)
{
    ASSERT_NE(szDebugFilePath, nullptr);
    TraceCapture capture;
    LDebug::Log("before the held lines", false);
    for (int n = 0; n < 3; n++)
        LDebugHoldPrettyFunctionLine("void LList::Fill()", ("held " + std::to_string(n)).c_str());
    LDebugWriteHeldLines();
    std::vector<std::string> fileLines = TraceFileLines(szDebugFilePath);
    std::vector<std::string> written = capture.Lines();
    ASSERT_EQ(written.size(), 4u);
    ASSERT_GE(fileLines.size(), 4u);
    for (size_t n = 0; n < 4; n++)
        EXPECT_EQ(fileLines[fileLines.size() - 4 + n], written[n]) << n;
    EXPECT_EQ(MessageOf(written[3]), "LList::Fill held 2");

    // A full disk while the held lines are written.
    std::string before = ReadWholeFile(szDebugFilePath);
    for (int n = 0; n < 3; n++)
        LDebugHoldPrettyFunctionLine("void LList::Fill()", ("refused " + std::to_string(n)).c_str());
    WithTheDiskFullPast(before.size(), [] { LDebugWriteHeldLines(); });
    ExpectTheRefusedCountedAfter(before, 3);
}
