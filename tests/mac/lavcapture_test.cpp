/*
 * Drives LAVCaptureRequestPermission through the answers a system can give about microphone and
 * camera access, with no real prompt, alert or wait. The fixture replaces the status query, the
 * settings opener and the sleep through scoped overrides, and an alert script records what is
 * shown and picks a button. Sleeping moves a test clock, so ten-second waits can be measured
 * without passing real time. Tests that reach the system prompt set their own access request, then
 * check the recorded alerts, opened pages and trace lines. Work that the prompt's answer queues
 * for the main thread runs once the test turns the run loop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kitbase/mac/lavcapture.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/view.h"
#include "platform/avfoundation/capturedevice.h"
#include "platform/corefoundation/runloop.h"
#include "support/scopedoverride.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/ui.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// StepClock is a plain function with no fixture to capture, so it finds the running test's clock
// here. Set in SetUp and null again after TearDown.
TestClock* gClock = nullptr;

// Each sleep of the code under test becomes a jump of the clock, so its timeouts run out at once.
// Needs gClock, which is set between SetUp and TearDown.
void StepClock(unsigned ms)
{
    gClock->AdvanceMs(ms);
}

struct ShownAlert {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;
    int64_t atMs;
};

class MicrophonePermissionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The widget application first, so that a test can give the alerts a parent view.
        ui::Start();
        // A failure here ends SetUp before the clock and the script are set; GoogleTest then
        // leaves out the test body but still runs TearDown.
        ASSERT_TRUE(cf::RunLoop::Prepare());
        gClock = &clock;
        // Records the alert before choosing its answer. Answers are used up from the front, and
        // once none is left the first button is returned, so a test fills the list just when it
        // wants another button.
        appkit::SetAlertScript([this](appkit::Alert& alert) {
            shown.push_back({alert.messageText, alert.informativeText, alert.buttons, ElapsedMs()});
            if (answers.empty())
                return static_cast<long>(appkit::kAlertFirstButtonReturn);
            long answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    void TearDown() override
    {
        // The script captures this fixture, so it has to go before the fixture does.
        appkit::SetAlertScript(nullptr);
        gClock = nullptr;
    }

    // Milliseconds since startMs. With the clock at 1700000010 s and 55000 µs this gives 10000 +
    // 55 = 10055.
    int64_t ElapsedMs() { return LClockWallTime().tv_sec * 1000LL + LClockWallTime().tv_usec / 1000 - startMs; }

    TestClock clock{1700000000, 5000};
    int64_t startMs = 1700000000LL * 1000;
    ScopedOverride<LWaitStepSleep> sleep{gpfnLWaitStepSleep, StepClock};
    // What the system answers, and the pages opened.
    long status = av::kAuthorizationStatusNotDetermined;
    std::vector<std::string> requested;
    std::vector<std::string> opened;
    // Reads status anew on each call, so a test changes the system's answer by assigning the
    // member, even in the middle of a request.
    ScopedOverride<av::StatusQuery> query{av::gAuthorizationStatusForMediaType,
                                          [this](const std::string&) { return status; }};
    ScopedOverride<av::SettingsOpener> opener{av::gOpenSecuritySettings, [this](const std::string& anchor) {
                                                  opened.push_back(anchor);
                                                  return true;
                                              }};
    std::vector<ShownAlert> shown;
    std::vector<long> answers;
};

// With a settled status the call must return without asking the system or opening a settings page.
// Among these cases only the restricted one brings up an alert, with a single button; the
// unrecognised 7 leaves just a trace line.
TEST_F(MicrophonePermissionTest, SettledStatusesAskNothing)
{
    struct Case {
        long status;
        const char* trace;
        size_t alerts;
        const char* alertText;
    };
    const Case cases[] = {
        {av::kAuthorizationStatusAuthorized, "Authorized for media type soun", 0, ""},
        {av::kAuthorizationStatusRestricted, "Authorization restricted for media type soun", 1,
         "Esta cuenta de usuario no tiene acceso al dispositivo"},
        {7, "Unknown status: 7", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        shown.clear();
        requested.clear();
        status = c.status;
        ScopedOverride<av::AccessRequest> request{
            av::gRequestAccessForMediaType,
            [this](const std::string& type, const std::function<void(bool)>&) { requested.push_back(type); }};
        TraceCapture trace;
        LAVCaptureRequestPermission(LAVMediaTypeAudio, nullptr);
        EXPECT_TRUE(trace.Contains(c.trace)) << trace.Text();
        // ASSERT, because shown[0] below exists only when the count is right.
        ASSERT_EQ(shown.size(), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(shown[0].caption, "Acceso a Micrófono no permitido");
            EXPECT_THAT(shown[0].text, HasSubstr(c.alertText));
            EXPECT_THAT(shown[0].buttons, ElementsAre("Continuar"));
        }
        EXPECT_TRUE(requested.empty());
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(MicrophonePermissionTest, SystemThatCannotBeAskedCountsAsNotDetermined)
{
    ScopedOverride<av::StatusQuery> none{av::gAuthorizationStatusForMediaType, nullptr};
    EXPECT_EQ(LAVCaptureGetAuthorizationStatus(LAVMediaTypeAudio), av::kAuthorizationStatusNotDetermined);
}

TEST_F(MicrophonePermissionTest, GrantedInThePromptEndsTheWait)
{
    ScopedOverride<av::AccessRequest> request{av::gRequestAccessForMediaType,
                                              [this](const std::string& type, const std::function<void(bool)>& done) {
                                                  requested.push_back(type);
                                                  // The answer comes from another thread, but join
                                                  // makes it arrive before the request returns, which
                                                  // keeps the order of events the same on each run.
                                                  std::thread([done] { done(true); }).join();
                                              }};
    int polls = 0;
    // Calls 1 to 3 give not determined and the 4th gives authorized, so the permission request has
    // to go on polling until the status changes.
    ScopedOverride<av::StatusQuery> later{av::gAuthorizationStatusForMediaType, [&](const std::string&) {
                                              return ++polls > 3 ? av::kAuthorizationStatusAuthorized
                                                                 : av::kAuthorizationStatusNotDetermined;
                                          }};
    TraceCapture trace;
    LAVCaptureRequestPermission(LAVMediaTypeAudio, nullptr);
    // Lets work that the answer queued for the main thread run before the trace and the alerts are
    // checked.
    cf::RunLoop::RunOnce(0);
    EXPECT_THAT(requested, ElementsAre("soun"));
    // Just the notice shown ahead of the prompt: neither the end of the wait nor the answer may
    // add another.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "El acceso a Micrófono es necesario para Kelvaro. Conceda permiso de acceso pulsando "
                             "Aceptar cuando el sistema lo solicite después de cerrar este cuadro de diálogo.");
    EXPECT_TRUE(trace.Contains("Authorization not determined for media type soun"));
    EXPECT_TRUE(trace.Contains("Request granted:"));
    EXPECT_TRUE(opened.empty());
}

// A denial is noticed twice: through the changed status inside the call, and through the prompt's
// answer, whose work runs later on the main thread. Each shows the denied text and opens the
// settings page, which together with the first notice makes three alerts and two openings.
TEST_F(MicrophonePermissionTest, DeniedInThePromptShowsTheWayToTheSettings)
{
    struct Case {
        const char* type;
        const char* word;
        const char* anchor;
    };
    const Case cases[] = {{LAVMediaTypeAudio, "Micrófono", "Privacy_Microphone"},
                          {LAVMediaTypeVideo, "Cámara", "Privacy_Camera"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        shown.clear();
        opened.clear();
        status = av::kAuthorizationStatusNotDetermined;
        ScopedOverride<av::AccessRequest> request{
            av::gRequestAccessForMediaType, [this](const std::string&, const std::function<void(bool)>& done) {
                // The user denies at once; the system answers from a thread of its own.
                status = av::kAuthorizationStatusDenied;
                std::thread([done] { done(false); }).join();
            }};
        if (!appkit::Application::Exists())
            GTEST_SKIP() << "a display-less application object exists in this process";
        // The caller's window view (a view of its own: the alerts then stand on their own).
        auto* window = new appkit::View(appkit::MakeRect(0, 0, 100, 100));
        LAVCaptureRequestPermission(c.type, window);
        // The answer's work waits for the main thread.
        EXPECT_EQ(opened.size(), 1u);
        // Turns the run loop until the second opening. The bound of 5000 makes a lost answer fail
        // the checks below instead of hanging the test.
        cf::RunLoop::RunUntil([this] { return opened.size() >= 2; }, 5000);
        EXPECT_THAT(opened, ElementsAre(c.anchor, c.anchor));
        ASSERT_EQ(shown.size(), 3u);
        std::string denied = std::string("Abra Preferencias del sistema y vaya a Seguridad y privacidad. Seleccione "
                                         "la pestaña Privacidad y desplácese hacia abajo en la lista de "
                                         "configuración hasta ") +
                             c.word + ". Habilite la configuración para Kelvaro y vuelva a iniciarla.";
        EXPECT_EQ(shown[1].text, denied);
        EXPECT_EQ(shown[2].text, denied);
        for (const ShownAlert& a : shown)
            EXPECT_EQ(a.caption, std::string("Acceso a ") + c.word + " no permitido");
        window->Release();
    }
}

// The request never calls back and the status stays undecided, so only the timeout moves things
// on. The three queued buttons close the first notice, ask for more time and then skip, which ends
// the call.
TEST_F(MicrophonePermissionTest, UndecidedUserIsAskedAfterTenSecondsAndMaySkip)
{
    ScopedOverride<av::AccessRequest> request{av::gRequestAccessForMediaType,
                                              [](const std::string&, const std::function<void(bool)>&) {}};
    // The first question is answered "Conceder acceso", which waits ten seconds more; then "Omitir".
    answers = {appkit::kAlertFirstButtonReturn, appkit::kAlertFirstButtonReturn, appkit::kAlertSecondButtonReturn};
    LAVCaptureRequestPermission(LAVMediaTypeAudio, nullptr);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_THAT(shown[1].buttons, ElementsAre("Conceder acceso", "Omitir"));
    EXPECT_EQ(shown[1].text, shown[0].text);
    // The strict lower bound shows that the wait is not cut short; the 200 ms above it leave room
    // for the steps in which it sleeps.
    EXPECT_GT(shown[1].atMs, 10000);
    EXPECT_LE(shown[1].atMs, 10200);
    // The second wait starts afresh, so it is measured from the previous alert: alerts at 10050
    // and 20100 are 10050 apart.
    EXPECT_GT(shown[2].atMs - shown[1].atMs, 10000);
    EXPECT_LE(shown[2].atMs - shown[1].atMs, 10200);
    EXPECT_EQ(status, av::kAuthorizationStatusNotDetermined);
    EXPECT_TRUE(opened.empty());
}

} // namespace
