#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugalert.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/mac/lworkspace.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/workspace.h"
#include "support/childprocess.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

// Alerts on: the scripted answer stands in for the user, the desktop opener records.
class ProgramErrorAlertTest : public testing::Test {
protected:
    struct Shown {
        std::string title;
        std::string text;
        std::vector<std::string> buttons;
        bool checkBox;
        std::string checkBoxTitle;
        bool checkBoxStateShown;
    };

    void SetUp() override
    {
        gDebugReportAssertData = LDebugReportAssertData{};
        LDebug::bError = true;
        appkit::SetAlertScript([this](appkit::Alert& alert) {
            shown.push_back({alert.messageText, alert.informativeText, alert.buttons, alert.showsCheckBox,
                             alert.checkBoxTitle, alert.checkBoxState});
            if (alert.showsCheckBox)
                alert.checkBoxState = tickBox;
            return answer;
        });
        appkit::SetOpenHandler([this](const std::string& target) {
            opened.push_back(target);
            return appkit::kOpenAccepted;
        });
    }

    void TearDown() override
    {
        appkit::SetAlertScript(nullptr);
        appkit::SetOpenHandler(nullptr);
        gDebugReportAssertData = LDebugReportAssertData{};
        bOpenDebugFileEnabled = false;
        gAppIsRunningAsProcess = false;
    }

    // An error line and the next main-thread line, which shows what the error armed.
    void ErrorThenMainThreadLine(const char* error)
    {
        LDebug::Log(error, true);
        LDebug::Log("next main-thread line", false);
    }

    ScopedEnv alertsOn{"LDEBUGALERTDISABLED", nullptr};
    // The alert's millisecond clock (the trace's), stepped by the tests.
    TestClock testClock;
    std::vector<Shown> shown;
    std::vector<std::string> opened;
    long answer = appkit::kAlertSecondButtonReturn;
    bool tickBox = false;
};

} // namespace

TEST_F(ProgramErrorAlertTest, ErrorOnAWorkerIsShownByTheNextMainThreadLine)
{
    std::thread([] { LDEBUGF("worker failed with %d", 7); }).join();
    EXPECT_THAT(shown, IsEmpty());
    EXPECT_TRUE(gDebugReportAssertData.bPending);

    TraceCapture capture;
    LDebug::Log("main thread goes on", false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Program Error");
    EXPECT_THAT(shown[0].text, StartsWith("Program Error:\r\n"));
    EXPECT_THAT(shown[0].text, HasSubstr("**worker failed with 7\r\n"));
    // On screen: first, last, middle argument.
    EXPECT_THAT(shown[0].buttons, ElementsAre("Open Trace File", "Ignore", "Report Bug in Halvex Tracker"));
    EXPECT_FALSE(shown[0].checkBox);
    // The line is written after the alert, and the arming is used up.
    EXPECT_TRUE(capture.Contains("main thread goes on"));
    EXPECT_FALSE(gDebugReportAssertData.bPending);
    LDebug::Log("and on", false);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_THAT(opened, IsEmpty());
}

TEST_F(ProgramErrorAlertTest, TheAnswerOpensTheTraceOrTheBugReport)
{
    struct Case {
        long answer;
        bool enabled;
        const char* opens;
    };
    const Case cases[] = {
        {appkit::kAlertFirstButtonReturn, true, "trace"},
        {appkit::kAlertFirstButtonReturn, false, ""},
        {appkit::kAlertSecondButtonReturn, true, ""},
        {appkit::kAlertThirdButtonReturn, true, "report"},
        {appkit::kAlertResponseStop, true, ""},
    };
    for (const Case& c : cases) {
        answer = c.answer;
        bOpenDebugFileEnabled = c.enabled;
        opened.clear();
        gDebugReportAssertData = LDebugReportAssertData{};
        TraceCapture capture;
        ErrorThenMainThreadLine("answer case failed");
        ASSERT_EQ(opened.size(), c.opens[0] ? 1u : 0u) << c.answer;
        if (std::string(c.opens) == "trace") {
            EXPECT_EQ(opened[0], std::string(szDebugFilePath));
        }
        if (std::string(c.opens) == "report") {
            EXPECT_THAT(opened[0], StartsWith("https://"));
            EXPECT_THAT(opened[0], HasSubstr("&summary=%2A%2A"));
            EXPECT_THAT(opened[0], HasSubstr("%2A%2Aanswer%20case%20failed&description=Program%20Error%3A%0D%0A"));
        }
        if (c.answer == appkit::kAlertFirstButtonReturn && !c.enabled) {
            EXPECT_TRUE(capture.Contains("OpenDebugFile: opening of debug file has been disabled"));
        }
    }
}

TEST_F(ProgramErrorAlertTest, FromTheThirdAlertOnTheBoxQuietsErrorsFor30Seconds)
{
    tickBox = true;
    for (int i = 0; i < 3; i++) {
        testClock.AdvanceMs(60000);
        ErrorThenMainThreadLine("repeated failure");
    }
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown[0].checkBox);
    EXPECT_FALSE(shown[1].checkBox);
    EXPECT_TRUE(shown[2].checkBox);
    EXPECT_EQ(shown[2].checkBoxTitle, "Don't show this again");
    EXPECT_TRUE(gDebugReportAssertData.bDontShowAgain);

    // Within 30,000 ms of the last arming: quiet (and such errors do not move the arming time).
    testClock.AdvanceMs(20000);
    ErrorThenMainThreadLine("quiet failure");
    testClock.AdvanceMs(10000);
    ErrorThenMainThreadLine("quiet failure");
    EXPECT_EQ(shown.size(), 3u);
    // 30,001 ms after it: shown again, with the box still ticked.
    testClock.AdvanceMs(1);
    ErrorThenMainThreadLine("loud failure");
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(shown[3].checkBox);
    EXPECT_TRUE(shown[3].checkBoxStateShown);
    EXPECT_THAT(shown[3].text, HasSubstr("loud failure"));
}

TEST_F(ProgramErrorAlertTest, TheAlertShowsTheLastErrorLineAndWhatFollowedIt)
{
    LDebug::Log("an earlier failure", true);
    LDebug::Log("the earlier alert's line", false);
    shown.clear();
    // The arming size is taken right after the error line: the lines written by other threads
    // until then are shown with it.
    std::thread([] {
        LDebug::Log("first failure", true);
        LDebug::Log("second failure", true);
    }).join();
    LDebug::Log("shown now", false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0].text, HasSubstr("**second failure\r\n"));
    EXPECT_THAT(shown[0].text, Not(HasSubstr("first failure")));
    EXPECT_THAT(shown[0].text, Not(HasSubstr("shown now")));
}

TEST_F(ProgramErrorAlertTest, NoAlertWhereNoneMayBeShown)
{
    // A worker process.
    gAppIsRunningAsProcess = true;
    ErrorThenMainThreadLine("in a worker");
    gAppIsRunningAsProcess = false;
    // A signal handler on this thread.
    tlsLDebugAlertHeld = true;
    ErrorThenMainThreadLine("in a handler");
    tlsLDebugAlertHeld = false;
    EXPECT_THAT(shown, IsEmpty());
    // The arming waits for a call made where the alert may be shown.
    LDebug::Log("outside", false);
    EXPECT_EQ(shown.size(), 1u);

    // Nothing in the trace file at arming: nothing to show.
    std::string empty = MakeScratchFolder("empty") + "/trace.txt";
    WriteWholeFile(empty, "");
    std::vector<char> path(empty.begin(), empty.end());
    path.push_back(0);
    {
        ScopedOverride file(szDebugFilePath, path.data());
        ScopedOverride append(gLDebugHooks.pfnAppendToFile, [](const char*) {});
        ErrorThenMainThreadLine("not in the file");
    }
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(ProgramErrorAlertTest, WhileDisabledTheRunsFirstErrorOpensTheTrace)
{
    ScopedEnv disabled("LDEBUGALERTDISABLED", "true");
    LDebug::bError = false;
    bOpenDebugFileEnabled = true;
    ErrorThenMainThreadLine("first failure of the run");
    ErrorThenMainThreadLine("second failure of the run");
    EXPECT_THAT(shown, IsEmpty());
    EXPECT_TRUE(LDebug::bError);
    EXPECT_THAT(opened, ElementsAre(std::string(szDebugFilePath)));

    // With opening off, the line says so instead.
    LDebug::bError = false;
    bOpenDebugFileEnabled = false;
    TraceCapture capture;
    LDebug::Log("another run's failure", true);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(capture.Contains("OpenDebugFile: opening of debug file has been disabled"));
}

TEST_F(ProgramErrorAlertTest, AFailedOpenWhileDisabledDoesNotArmAgain)
{
    ScopedEnv disabled("LDEBUGALERTDISABLED", "1");
    LDebug::bError = false;
    bOpenDebugFileEnabled = true;
    appkit::SetOpenHandler([](const std::string&) { return appkit::kOpenRefused; });
    TraceCapture capture;
    LDebug::Log("failure", true);
    EXPECT_EQ(capture.Count("LSOpenCFURLRef failed, error ="), 1);
    // No desktop to open the file on is no fault of the program: only the failure is an error.
    EXPECT_EQ(capture.ErrorLines().size(), 1u);
}

TEST_F(ProgramErrorAlertTest, AMissingTraceFileAtArmingDoesNotArmAgain)
{
    std::string missing = MakeScratchFolder("missing") + "/trace.txt";
    std::vector<char> path(missing.begin(), missing.end());
    path.push_back(0);
    TraceCapture capture;
    {
        ScopedOverride file(szDebugFilePath, path.data());
        ScopedOverride append(gLDebugHooks.pfnAppendToFile, [](const char*) {});
        // The size query's own error line comes from inside the arming.
        LDebug::Log("failure", true);
    }
    EXPECT_EQ(capture.ErrorLines().size(), 2u);
    EXPECT_TRUE(capture.Contains("LFile::GetFileSizeBytes64 File does not exist: " + missing));
    EXPECT_EQ(gDebugReportAssertData.nTraceSizeAtArming, 0);
}

TEST(BugReport, TheAddressCarriesTheEncodedErrorWithoutSecrets)
{
    LStringLongTemplate<char> url;
    LDebugMakeBugReportURL("Program Error:\r\n12:00:00.000**MAIN**Login failed for a*b password=hunter2 ok\r\n"
                           "12:00:00.001  MAIN  after",
                           url);
    std::string address = url.c_str();
    EXPECT_THAT(address, StartsWith("https://"));
    EXPECT_THAT(address, HasSubstr("/track?type=bug&product=Kelvaro&platform=mac&lang=es&bps=50&bpsimmediate=no"
                                   "&version=6.19&summary=%2A%2AMAIN%2A%2ALogin%20failed%20for%20a%2Ab%20password%3D"
                                   "%5Bhidden%5D%20ok&description=Program%20Error%3A%0D%0A12%3A00%3A00.000"));
    EXPECT_THAT(address, Not(HasSubstr("hunter2")));
    EXPECT_THAT(address, HasSubstr("after"));
    for (char c : address.substr(address.find('?')))
        EXPECT_TRUE(isalnum((unsigned char)c) || strchr("?&=%!-._~", c)) << c;

    // No error line: no report.
    LDebugMakeBugReportURL("Program Error:\r\nnothing marked", url);
    EXPECT_TRUE(url.IsEmpty());

    // Too long: cut to the browser's limit, never inside an escape.
    std::string text = "Program Error:\r\n**" + std::string(3000, ' ');
    LDebugMakeBugReportURL(text.c_str(), url);
    address = url.c_str();
    EXPECT_LE(address.size(), (size_t)LURL_LENGTH_MAX);
    EXPECT_GE(address.size(), (size_t)LURL_LENGTH_MAX - 2);
    EXPECT_THAT(address.substr(address.size() - 3), StartsWith("%"));
}

TEST(BugReport, SecretsAreHidden)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"password=hunter2&user=bob", "password=[hidden]&user=bob"},
        {"szPassword = \"s3cret\" next", "szPassword = \"[hidden]\" next"},
        {"Authorization: Bearer abc.def", "Authorization: Bearer [hidden]"},
        {"refresh_token:xyz, more", "refresh_token:[hidden], more"},
        {"https://bob:pa55@host/path", "https://bob:[hidden]@host/path"},
        {"client_secret=1&api_key=2", "client_secret=[hidden]&api_key=[hidden]"},
        {"LSettingsPassword::Get returned", "LSettingsPassword::Get returned"},
        {"Password settings: key from", "Password settings: key from"},
        {"nothing secret=", "nothing secret="},
        {"plain text", "plain text"},
    };
    for (const auto& c : cases) {
        LStringLongTemplate<char> text(c.in);
        LDebugHideSecrets(text);
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
}
