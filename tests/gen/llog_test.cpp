/*
 * Drives the LOG macros through the global gLLog and checks what reaches the day's file and the
 * attached status list. The fixture points the log at a scratch folder and sets the clock, so file
 * names and time stamps can be compared as literals. The later tests make writing fail, through a
 * link, a folder with the wrong rights or owner, or a size limit, and then check that the next
 * successful line is preceded by a count of the lost ones. Because gLLog outlives each test, the
 * fixture puts back whatever it changed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>
#include <memory>
#include <ctime>
#include <string>

#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/llog.h"
#include "kitbase/mac/llogwindow.h"
#include "support/childprocess.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

using testing::IsEmpty;

namespace {

// File names and line stamps are expected in local time, so the tests build their moments from
// calendar fields and do not depend on the machine's time zone.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    time_t t = 0;
    LDateTime::SetDateTime(t, year, month, day, hour, minute, second);
    return t;
}

std::string Text(const LStatusWindow& window)
{
    LStringLongTemplate<char> text;
    window.GetText(text);
    return text.c_str();
}

// The log writes into a folder of the test's own, at the times the test sets.
class ActivityLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        savedFolder = gLLog.szFolder;
        folder = MakeScratchFolder("logs");
        snprintf(gLLog.szFolder, sizeof(gLLog.szFolder), "%s", folder.c_str());
        // A new folder is paired here with a cleared tLastName; the test that changes folders in a
        // loop moves the clock to another day instead. Keep one of the two when szFolder changes
        // within a day.
        gLLog.tLastName = 0;
    }

    void TearDown() override
    {
        snprintf(gLLog.szFolder, sizeof(gLLog.szFolder), "%s", savedFolder.c_str());
        gLLog.tLastName = 0;
        // The windows are locals of the test bodies and are gone by now, so the global must not
        // keep pointing at one.
        gLLog.pWindow = nullptr;
    }

    std::string DayFile(const char* day)
    {
        return folder + "/" + day + " Kelvaro, grabadora de audio del sistema _ Registro.txt";
    }

    // Holds the folder gLLog had before SetUp replaced it, which one test below also inspects as
    // the folder chosen at start.
    std::string savedFolder;
    TestClock testClock;
    std::string folder;
};

} // namespace

TEST_F(ActivityLogTest, ALineGoesToTheDaysFileAndTheStatusList)
{
    // Constructing the window is enough to attach it to gLLog; no further call is made.
    LLogWindow window;
    testClock.SetWall(LocalTime(2024, 3, 3, 9, 5, 7));
    LOG("Conectado correctamente al controlador.");
    EXPECT_EQ(ReadWholeFile(DayFile("2024-03-03")), "09:05:07 Conectado correctamente al controlador.\r\n");
    EXPECT_EQ(Text(window), "09:05:07\tConectado correctamente al controlador.\n");
    EXPECT_EQ(window.GetTextColor(), 0xF0F0F0u);

    // Errors reach the same file; only the status list's colour differs.
    LOGERROR("Error al abrir el archivo.");
    // LOG joins its arguments into one message without adding a separator.
    LOG("Grabando ", "a.wav");
    EXPECT_EQ(ReadWholeFile(DayFile("2024-03-03")), "09:05:07 Conectado correctamente al controlador.\r\n"
                                                      "09:05:07 Error al abrir el archivo.\r\n"
                                                      "09:05:07 Grabando a.wav\r\n");
    // The colour follows the latest line: this ordinary one came after an error and brought the
    // normal colour back.
    EXPECT_EQ(window.GetTextColor(), 0xF0F0F0u);
    LOGERROR("Otra vez.");
    EXPECT_EQ(window.GetTextColor(), (246u << 16) | (40u << 8) | 80u);
}

TEST_F(ActivityLogTest, TheFirstLineAfterMidnightStartsTheNewDaysFile)
{
    testClock.SetWall(LocalTime(2024, 12, 31, 23, 59, 59));
    LOG("last of the year");
    // One second takes the clock over midnight and into the next year, so the day, month and year
    // in the file name must all change.
    testClock.AdvanceMs(1000);
    LOG("first of the year");
    EXPECT_EQ(ReadWholeFile(DayFile("2024-12-31")), "23:59:59 last of the year\r\n");
    EXPECT_EQ(ReadWholeFile(DayFile("2025-01-01")), "00:00:00 first of the year\r\n");
}

TEST_F(ActivityLogTest, FormattedLinesAreCutTo511Characters)
{
    testClock.SetWall(LocalTime(2024, 3, 3, 9, 5, 7));
    std::string longText(600, 'x');
    // The limit covers the message alone. The 600 letters and "-42" are cut to 511 letters, while
    // the time stamp before them and the line end after them are still written whole.
    LOGF("%s-%d", longText.c_str(), 42);
    EXPECT_EQ(ReadWholeFile(DayFile("2024-03-03")), "09:05:07 " + std::string(511, 'x') + "\r\n");
}

TEST_F(ActivityLogTest, EmptyMessagesAreRefused)
{
    testClock.SetWall(LocalTime(2024, 3, 3, 9, 5, 7));
    LDebug::bError = true;
    TraceCapture capture;
    LOG("");
    auto errors = capture.ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("LLog::LogWithoutEmailing Empty log message"), std::string::npos);
    // A refused message does not even create the day's file.
    EXPECT_FALSE(LFile::TestFileExists(DayFile("2024-03-03").c_str()));
}

TEST_F(ActivityLogTest, OnlyOneStatusListAtATime)
{
    testClock.SetWall(LocalTime(2024, 3, 3, 9, 5, 7));
    LDebug::bError = true;
    // Held by pointer so that it can be destroyed before the second window, which plain scope
    // order would not allow.
    auto first = std::make_unique<LLogWindow>();
    TraceCapture capture;
    LLogWindow second;
    EXPECT_TRUE(capture.Contains("LLog::SetLogWindow You can only have one LLogWindow per application"));
    // The second window is reported as an error but still takes over as the attached one.
    EXPECT_EQ(gLLog.pWindow, &second);
    // The replaced list going away leaves the new one attached.
    first.reset();
    LOG("to the second");
    EXPECT_EQ(Text(second), "09:05:07\tto the second\n");
}

TEST_F(ActivityLogTest, TheLogFolderIsMadeAtStart)
{
    // XDG_DATA_HOME must be set when the tests run, since a std::string cannot be built from the
    // null that getenv would return.
    EXPECT_EQ(savedFolder, std::string(getenv("XDG_DATA_HOME")) + "/Kelvaro/Logs");
    EXPECT_TRUE(LFile::TestFolderExists(savedFolder.c_str()));
}

TEST_F(ActivityLogTest, TheDaysFileIsNeverWrittenThroughALink)
{
    testClock.SetWall(LocalTime(2024, 3, 3, 9, 5, 7));
    std::string victim = MakeScratchFolder("victim") + "/victim.txt";
    WriteWholeFile(victim, "the victim's own text\n");
    ASSERT_EQ(symlink(victim.c_str(), DayFile("2024-03-03").c_str()), 0);
    LOG("redirected");
    // Unchanged text shows that the log neither appended to the link's target nor truncated it.
    EXPECT_EQ(ReadWholeFile(victim), "the victim's own text\n");

    // The line that was not written is counted and named by the next one that is.
    unlink(DayFile("2024-03-03").c_str());
    // The notice carries the time stamp of the line that got through, not that of the lost one.
    LOG("written");
    EXPECT_EQ(ReadWholeFile(DayFile("2024-03-03")),
              "09:05:07 1 lines of the log could not be written before this one\r\n09:05:07 written\r\n");
}

TEST_F(ActivityLogTest, AFolderOthersMayWriteIntoIsRefused)
{
    LDebug::bError = true;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
        // The text expected just before the folder's path in the error; null where the reason
        // depends on the rights the test runs with.
        const char* reason;
    };
    const Case cases[] = {
        {"others may write", [](const std::string& f) { chmod(f.c_str(), 0777); }, "others may write into it: "},
        {"group may write", [](const std::string& f) { chmod(f.c_str(), 0770); }, "others may write into it: "},
        {"a link to a folder",
         [](const std::string& f) {
             std::string real = f + ".real";
             rename(f.c_str(), real.c_str());
             symlink(real.c_str(), f.c_str());
         },
         "it is a symbolic link: "},
        {"another user's",
         [](const std::string& f) {
             // Giving a folder away needs privileges. Without them the case falls back to open
             // permissions, so the folder is refused either way, but for a different reason.
             if (chown(f.c_str(), 65534, 65534) != 0)
                 chmod(f.c_str(), 0777);
         },
         nullptr},
    };
    int day = 1;
    for (const Case& c : cases) {
        folder = MakeScratchFolder("logs");
        chmod(folder.c_str(), 0700);
        snprintf(gLLog.szFolder, sizeof(gLLog.szFolder), "%s", folder.c_str());
        c.spoil(folder);
        // Each case gets its own day, 1 to 4 March, along with its own folder.
        testClock.SetWall(LocalTime(2024, 3, day++, 9, 5, 7));
        TraceCapture capture;
        LOG("first line");
        testClock.AdvanceMs(1000);
        LOG("second line");
        std::vector<std::string> errors = capture.ErrorLines();
        // Two lines were logged but only one error is expected: the refusal is reported once, not
        // per line.
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_NE(errors[0].find("LLog the activity log is not written. The log folder is refused: "), std::string::npos);
        if (c.reason) {
            EXPECT_NE(errors[0].find(c.reason + folder), std::string::npos) << errors[0];
        }
        // The second place matters only for the link case, where the real folder must stay empty
        // too. Where a place does not exist, the error_code overload gives the end iterator and
        // the check passes.
        for (const std::string& place : {folder, folder + ".real"}) {
            std::error_code error;
            EXPECT_TRUE(std::filesystem::directory_iterator(place, error) == std::filesystem::directory_iterator())
                << c.what << " " << place;
        }
    }
    // Every line refused is counted; the first line written in a folder of the user's own says so.
    folder = MakeScratchFolder("logs");
    snprintf(gLLog.szFolder, sizeof(gLLog.szFolder), "%s", folder.c_str());
    gLLog.tLastName = 0;
    LOG("in a private folder again");
    // Four cases with two lines each make the 8. The clock still stands where the last case left
    // it, on 4 March one second after 09:05:07.
    EXPECT_EQ(ReadWholeFile(DayFile("2024-03-04")), "09:05:08 8 lines of the log could not be written before this one\r\n"
                                                      "09:05:08 in a private folder again\r\n");
}

TEST_F(ActivityLogTest, LinesAFullDiskRefusedAreCountedAndNoTornLineStays)
{
    testClock.SetWall(LocalTime(2024, 3, 3, 9, 5, 7));
    LOG("before the disk filled");
    std::string path = DayFile("2024-03-03");
    size_t size = ReadWholeFile(path).size();

    // A file-size limit a few bytes past the end stands for a full disk: the next line fits only
    // in part, the one after not at all.
    struct sigaction ignore = {}, saved = {};
    // A write past the size limit raises SIGXFSZ, which ends the process by default; when it is
    // ignored, the write fails with an error that the log can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    struct rlimit limit, previous;
    getrlimit(RLIMIT_FSIZE, &previous);
    limit = previous;
    // Ten bytes hold the nine of "09:05:07 " and one letter of the message. Only the soft limit is
    // lowered, so it can be raised again without privileges.
    limit.rlim_cur = size + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    LOG("a line longer than the room that is left");
    LOG("no room at all");
    // The limit applies to every file the process writes, so it is lifted before the next line is
    // logged and before anything is compared.
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &saved, nullptr);

    LOG("after the disk was freed");
    EXPECT_EQ(ReadWholeFile(path), "09:05:07 before the disk filled\r\n"
                                   "09:05:07 2 lines of the log could not be written before this one\r\n"
                                   "09:05:07 after the disk was freed\r\n");
}
