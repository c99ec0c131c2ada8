/*
 * Runs scripted unit tests through the run-all code and checks the report it writes, the request
 * to open that report and the progress window shown meanwhile. RecordOpen stands in for the real
 * open call and collects the paths in gOpened. ScriptedTest objects take part in a run through the
 * shared LUnitTestList just by existing, and sorting that list fixes the order in which they run.
 * The last test drives a progress dialog alone to check its waits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lunittestrunall.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/textlines.h"
#include "support/ui.h"
#include "support/tracecapture.h"

namespace {

// Global because the open handler is a plain function with no context of its own; SetUp empties it
// for each test.
std::vector<std::string> gOpened;
appkit::OpenResult RecordOpen(const std::string& pathOrUrl)
{
    gOpened.push_back(pathOrUrl);
    // Tells the caller that the open succeeded, although nothing is launched.
    return appkit::kOpenAccepted;
}

std::vector<std::string> ReportLines()
{
    char path[LSTR];
    LUnitTestInterfaceGUI::GetReportPath(path);
    std::string text = ReadWholeFile(path);
    std::vector<std::string> lines = SplitLines(text, true);
    // The text is split at CR LF, so a line feed still inside a piece belongs to a line that ended
    // without its carriage return.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find('\n'), std::string::npos) << "line without CR LF: " << line;
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "last line without CR LF";
    return lines;
}

// "hh:mm:ss.mmm  " and the indented text.
void ExpectStatusLine(const std::string& line, const std::string& indentedText)
{
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}  .*"))) << line;
    // The time takes 12 characters and the gap 2, so the text with its indent starts at 14.
    EXPECT_EQ(line.substr(14), indentedText);
}

class UnitTestRunAll : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run shows its progress window.
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
        gOpened.clear();
        appkit::SetOpenHandler(RecordOpen);
        // The flag is shared by the whole process and adds a line to the report, so TearDown puts
        // it back.
        savedError = LDebug::bError;
    }
    void TearDown() override
    {
        appkit::SetOpenHandler(nullptr);
        LDebug::bError = savedError;
    }

    ScopedProgramPictures pictures;
    PrivateRegistry registry;
    bool savedError = false;
};

TEST_F(UnitTestRunAll, WritesTheReportAndOpensIt)
{
    ScriptedTest good("Good"), bad("Bad");
    good.body = [](LUTInterface& p) { p.SetStatus("Running Good", 0); };
    bad.body = [](LUTInterface& p) { p.SetError("it broke"); };
    // Good was constructed first; after sorting, Bad runs first, as the expected lines have it.
    LUnitTestList::SingletonSort();
    // An error left over from earlier would add a line and break the count below.
    LDebug::bError = false;
    EXPECT_TRUE(LUnitTestsRunAll(nullptr));

    std::vector<std::string> lines = ReportLines();
    // Three header lines, two for each test and the closing rule: 3 + 2 + 2 + 1 = 8. It is an
    // ASSERT because the indexing below relies on it.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "UNITTEST: Kelvaro, grabadora de audio del sistema v. 6.19");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Build Date/Time: [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} "
                                                      "[0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << lines[1];
    EXPECT_EQ(lines[2], "--------------------");
    ExpectStatusLine(lines[3], "Bad");
    // Error lines carry no time, unlike status lines.
    EXPECT_EQ(lines[4], "*** it broke");
    ExpectStatusLine(lines[5], "Good");
    ExpectStatusLine(lines[6], "   Running Good");
    EXPECT_EQ(lines[7], "--------------------");

    char path[LSTR];
    LUnitTestInterfaceGUI::GetReportPath(path);
    EXPECT_EQ(gOpened, (std::vector<std::string>{path}));
}

TEST_F(UnitTestRunAll, ErrorsOfTheTraceMarkTheReport)
{
    ScriptedTest good("Good");
    LDebug::bError = true;
    EXPECT_TRUE(LUnitTestsRunAll(nullptr));
    std::vector<std::string> lines = ReportLines();
    // Guards the size() - 2 below, which would wrap around for a shorter report.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "*** Errors in debug log. Debug log should be open.");
    EXPECT_EQ(lines.back(), "--------------------");
}

// What each test saw of the front modal window: its title and its first status line.
std::vector<std::string> gSeen;
// Runs as a test's body, so it sees the window while the run is still modal. Without a modal
// window it records "none: ", as the zeroed status stays empty.
void LookAtTheModalWindow(LUTInterface&)
{
    appkit::Window* modal = appkit::Application::ModalWindow();
    char status[260] = {};
    if (LWindow* window = modal ? LMacWindow::GetThisProperty(modal->ContentView()) : nullptr)
        window->GetStaticText(kProgressDialogStatusId, status);
    gSeen.push_back((modal ? modal->Title() : std::string("none")) + ": " + status);
}

TEST_F(UnitTestRunAll, RunsUnderItsProgressWindowShowingEachTest)
{
    ScriptedTest first("First"), second("Second");
    gSeen.clear();
    first.body = LookAtTheModalWindow;
    second.body = LookAtTheModalWindow;
    LUnitTestList::SingletonSort();
    EXPECT_TRUE(LUnitTestsRunAll(nullptr));
    EXPECT_EQ(gSeen, (std::vector<std::string>{"Running Unit Tests: First", "Running Unit Tests: Second"}));
    // The run has to leave its modal session, or the application would stay blocked.
    EXPECT_EQ(appkit::Application::ModalDepth(), 0);
    EXPECT_EQ(gOpened.size(), 1u);
}

// Lets the first test's body, written before the dialog exists, reach it when the run starts.
LProgressDialog* gDialog = nullptr;

TEST_F(UnitTestRunAll, ACancelledRunLeavesTheReportUnopened)
{
    ScriptedTest first("First"), second("Second");
    first.body = [](LUTInterface&) { gDialog->Close(); };
    LUnitTestList::SingletonSort();
    LUnitTestInterfaceGUI p("Running Unit Tests", LUnitTestList::Singleton());
    gDialog = &p;
    EXPECT_FALSE(p.Open(nullptr));
    // The stop takes effect between tests: the one that asked for it is counted as run, the next
    // never starts.
    EXPECT_EQ(first.ran, 1);
    EXPECT_EQ(second.ran, 0);
    EXPECT_TRUE(gOpened.empty());
    std::vector<std::string> lines = ReportLines();
    ASSERT_EQ(lines.size(), 5u);
    ExpectStatusLine(lines[3], "First");
}

TEST(ProgressDialog, AStopRequestEndsWaitsAtOnce)
{
    // Open runs MainFunction, so both results are in place when it returns.
    struct Job : LProgressDialog {
        Job() : LProgressDialog("Job") {}
        bool MainFunction() override
        {
            waited = ProcessWait(1);
            Close();
            // Would never return if the wait did not notice the stop request that Close has just
            // made.
            stopped = ProcessWait(LINFINITE);
            // Makes Open's true result also show that the stop request was recorded.
            return IsToStop();
        }
        lprresult_t waited = -1, stopped = -1;
    } job;
    EXPECT_TRUE(job.Open(nullptr));
    EXPECT_EQ(job.waited, LPROCESS_COMPLETE);
    EXPECT_EQ(job.stopped, LPROCESS_STOPPED);
    EXPECT_STREQ(job.GetCaption(), "Job");
}

} // namespace
