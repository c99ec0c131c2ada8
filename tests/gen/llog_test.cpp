#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "support/tracecapture.h"

using testing::IsEmpty;

namespace {

time_t gFakeNow = 0;
time_t FakeClock()
{
    return gFakeNow;
}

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
        savedClock = gpfnLLogClock;
        folder = MakeScratchFolder("logs");
        snprintf(gLLog.szFolder, sizeof(gLLog.szFolder), "%s", folder.c_str());
        gLLog.tLastName = 0;
        gpfnLLogClock = FakeClock;
    }

    void TearDown() override
    {
        snprintf(gLLog.szFolder, sizeof(gLLog.szFolder), "%s", savedFolder.c_str());
        gLLog.tLastName = 0;
        gpfnLLogClock = savedClock;
        gLLog.pWindow = nullptr;
    }

    std::string DayFile(const char* day)
    {
        return folder + "/" + day + " Kelvaro, grabadora de audio del sistema _ Registro.txt";
    }

    std::string savedFolder;
    LLogClock savedClock = nullptr;
    std::string folder;
};

} // namespace

TEST_F(ActivityLogTest, ALineGoesToTheDaysFileAndTheStatusList)
{
    LLogWindow window;
    gFakeNow = LocalTime(2024, 3, 3, 9, 5, 7);
    LOG("Conectado correctamente al controlador.");
    EXPECT_EQ(ReadWholeFile(DayFile("2024-03-03")), "09:05:07 Conectado correctamente al controlador.\r\n");
    EXPECT_EQ(Text(window), "09:05:07\tConectado correctamente al controlador.\n");
    EXPECT_EQ(window.GetTextColor(), 0xF0F0F0u);

    // Errors reach the same file; only the status list's colour differs.
    LOGERROR("Error al abrir el archivo.");
    LOG("Grabando ", "a.wav");
    EXPECT_EQ(ReadWholeFile(DayFile("2024-03-03")), "09:05:07 Conectado correctamente al controlador.\r\n"
                                                      "09:05:07 Error al abrir el archivo.\r\n"
                                                      "09:05:07 Grabando a.wav\r\n");
    EXPECT_EQ(window.GetTextColor(), 0xF0F0F0u);
    LOGERROR("Otra vez.");
    EXPECT_EQ(window.GetTextColor(), (246u << 16) | (40u << 8) | 80u);
}

TEST_F(ActivityLogTest, TheFirstLineAfterMidnightStartsTheNewDaysFile)
{
    gFakeNow = LocalTime(2024, 12, 31, 23, 59, 59);
    LOG("last of the year");
    gFakeNow += 1;
    LOG("first of the year");
    EXPECT_EQ(ReadWholeFile(DayFile("2024-12-31")), "23:59:59 last of the year\r\n");
    EXPECT_EQ(ReadWholeFile(DayFile("2025-01-01")), "00:00:00 first of the year\r\n");
}

TEST_F(ActivityLogTest, FormattedLinesAreCutTo511Characters)
{
    gFakeNow = LocalTime(2024, 3, 3, 9, 5, 7);
    std::string longText(600, 'x');
    LOGF("%s-%d", longText.c_str(), 42);
    EXPECT_EQ(ReadWholeFile(DayFile("2024-03-03")), "09:05:07 " + std::string(511, 'x') + "\r\n");
}

TEST_F(ActivityLogTest, EmptyMessagesAreRefused)
{
    gFakeNow = LocalTime(2024, 3, 3, 9, 5, 7);
    LDebug::bError = true;
    TraceCapture capture;
    LOG("");
    auto errors = capture.ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("LLog::LogWithoutEmailing Empty log message"), std::string::npos);
    EXPECT_FALSE(LFile::TestFileExists(DayFile("2024-03-03").c_str()));
}

TEST_F(ActivityLogTest, OnlyOneStatusListAtATime)
{
    gFakeNow = LocalTime(2024, 3, 3, 9, 5, 7);
    LDebug::bError = true;
    auto first = std::make_unique<LLogWindow>();
    TraceCapture capture;
    LLogWindow second;
    EXPECT_TRUE(capture.Contains("LLog::SetLogWindow You can only have one LLogWindow per application"));
    EXPECT_EQ(gLLog.pWindow, &second);
    // The replaced list going away leaves the new one attached.
    first.reset();
    LOG("to the second");
    EXPECT_EQ(Text(second), "09:05:07\tto the second\n");
}

TEST_F(ActivityLogTest, TheLogFolderIsMadeAtStart)
{
    EXPECT_EQ(savedFolder, std::string(getenv("XDG_DATA_HOME")) + "/Kelvaro/Logs");
    EXPECT_TRUE(LFile::TestFolderExists(savedFolder.c_str()));
}
