// "Abrir dirección URL...": the dialog over the main window, driven with synthetic input; the
// browser is the workspace's test handler and alerts are answered by script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/window_p.h"
#include "kitbase/mac/lcocoacomboboximpl.h"
#include "kitbase/mac/lusersettings.h"
#include "launchdialog.h"
#include "lxa/mac/dlglaunch.h"
#include "mac/lwindowtestsupport.h"
#include "maindialog.h"
#include "platform/appkit/application.h"
#include "platform/appkit/workspace.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/childprocess.h"
#include "support/onscreen.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr const char* kSection = "RecentURL";

class QuietMainDialog : public MainDialog {
public:
    ~QuietMainDialog() override
    {
        if (IsWindowValid())
            MainWindowDestroy();
    }
    void ConnectEngine() override {}
};

// The history as stored: "Item 1" to "Item <Count>".
std::vector<std::string> History()
{
    char value[LSTR];
    LUserSettingGetString(kSection, "Count", "", value);
    std::vector<std::string> items;
    const long count = strtol(value, nullptr, 10);
    for (long k = 1; k <= count; k++) {
        char key[32];
        snprintf(key, sizeof key, "Item %ld", k);
        LUserSettingGetString(kSection, key, "", value);
        items.push_back(value);
    }
    return items;
}

void StoreHistory(const std::vector<std::string>& items)
{
    LUserSettingDeleteSection(kSection);
    LUserSettingSetString(kSection, "Count", std::to_string(items.size()).c_str());
    for (size_t k = 0; k < items.size(); k++)
        LUserSettingSetString(kSection, ("Item " + std::to_string(k + 1)).c_str(), items[k].c_str());
    if (!items.empty())
        LUserSettingSetString(kSection, "Item 0", items[0].c_str());
}

class LaunchDialogTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        LUserSettingDeleteSection(kSection);
        LUserSettingSetString("Settings", "MainWindowShownAtStartup", "0");
        appkit::SetOpenHandler([this](const std::string& address) {
            opened.push_back(address);
            return appkit::kOpenAccepted;
        });
        main = std::make_unique<QuietMainDialog>();
        main->MainWindowInitCommon();
        ASSERT_TRUE(main->IsWindowValid());
        ui::RunPending();
    }
    void TearDown() override
    {
        main.reset();
        appkit::SetOpenHandler(nullptr);
        WindowTest::TearDown();
    }

    // Chooses "Abrir dirección URL..."; once the dialog is up the work runs with it, and the dialog
    // is cancelled afterwards unless the work closed it.
    void RunLaunch(const std::function<void(LaunchDialog& dialog)>& work)
    {
        bool ran = false;
        cf::RunLoop::Post([&] {
            appkit::Window* modal = appkit::Application::ModalWindow();
            auto* dialog = modal ? dynamic_cast<LaunchDialog*>(LWindow::GetThisProperty(modal->ContentView())) : nullptr;
            if (!dialog) {
                ADD_FAILURE() << "the open-URL dialog is not up";
                return;
            }
            ran = true;
            work(*dialog);
            if (dialog->IsWindowValid())
                dialog->Command(IDCANCEL, 0);
        });
        main->Command(kCmOpenUrl, 0);
        EXPECT_TRUE(ran);
    }

    // The user types the text into the combo box (replacing what it shows) and clicks OK.
    void TypeAndConfirm(const std::string& text)
    {
        RunLaunch([&](LaunchDialog& dialog) {
            auto* box = dynamic_cast<appkit::ComboBox*>(LMacWindow::GetControlHandle(dialog.hwndDlg, IDC_LAUNCH_URL));
            ASSERT_NE(box, nullptr);
            box->SetStringValue("");
            if (!text.empty())
                ui::TypeText(*box, text);
            dialog.Command(IDOK, 0);
            EXPECT_FALSE(dialog.IsWindowValid());
        });
    }

    std::unique_ptr<QuietMainDialog> main;
    std::vector<std::string> opened;
};

} // namespace

// The dialog is titled with its prompt, lists the history most recent first and shows the most
// recent address.
TEST_F(LaunchDialogTest, TheDialogShowsThePromptAndTheHistory)
{
    StoreHistory({"radio.example.org/live", "https://stream.example.com/a.mp3"});
    RunLaunch([&](LaunchDialog& dialog) {
        EXPECT_EQ(dialog.wndw->Title(), "Introduzca la dirección URL de la secuencia...");
        char text[LSTR];
        EXPECT_STREQ(dialog.GetStaticText(IDC_LAUNCH_PROMPT, text), "Introducir la dirección URL:");
        ASSERT_EQ(dialog.CBGetCount(IDC_LAUNCH_URL), 2);
        EXPECT_STREQ(dialog.CBGetItemText(IDC_LAUNCH_URL, 0, text), "radio.example.org/live");
        EXPECT_STREQ(dialog.CBGetItemText(IDC_LAUNCH_URL, 1, text), "https://stream.example.com/a.mp3");
        EXPECT_STREQ(dialog.CBGetText(IDC_LAUNCH_URL, text), "radio.example.org/live");
        for (int cid : {IDOK, IDCANCEL, IDHELP})
            EXPECT_NE(LMacWindow::GetControlHandle(dialog.hwndDlg, cid), nullptr) << cid;
    });
    EXPECT_TRUE(opened.empty());
}

// What OK does with the text typed: the browser gets the address (http:// in front of one without
// a scheme) and the history takes it at its head; an empty text gives the alert, opens nothing and
// leaves the history as it was.
TEST_F(LaunchDialogTest, OkOpensTheAddressAndRemembersIt)
{
    const std::vector<std::string> before = {"one.example.org", "two.example.org"};
    struct Case {
        const char* typed;
        const char* opened;
        std::vector<std::string> history;
    } cases[] = {
        {"example.org/radio", "http://example.org/radio", {"example.org/radio", "one.example.org", "two.example.org"}},
        {"https://example.org/a?b=1&c=2", "https://example.org/a?b=1&c=2",
         {"https://example.org/a?b=1&c=2", "one.example.org", "two.example.org"}},
        // A URL already listed moves to the top, once.
        {"two.example.org", "http://two.example.org", {"two.example.org", "one.example.org"}},
        {"", nullptr, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        StoreHistory(before);
        opened.clear();
        AlertLog alerts;
        if (!c.opened)
            alerts.Answer(appkit::kAlertFirstButtonReturn);
        TypeAndConfirm(c.typed);
        if (c.opened) {
            EXPECT_THAT(opened, ElementsAre(c.opened));
            EXPECT_TRUE(alerts.shown.empty());
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_THAT(alerts.Lines(), ElementsAre("2 Entrada no válida: Debe introducir el URL que desea abrir [Aceptar]"));
        }
        EXPECT_EQ(History(), c.history);
    }
}

// Blanks around the address go, blanks inside it are percent-encoded, and a "://" inside the
// address is not its scheme. An address that still cannot be opened is named in an alert, stays
// in the field and is not remembered.
TEST_F(LaunchDialogTest, TheAddressIsCleanedAndOneThatCannotBeOpenedIsNotRemembered)
{
    const std::vector<std::string> before = {"one.example.org"};
    struct Case {
        const char* typed;
        // Null: it cannot be opened.
        const char* opened;
        const char* remembered;
    } const cases[] = {
        {" radio.example.org/live", "http://radio.example.org/live", "radio.example.org/live"},
        {"  example.org/mi emisora  ", "http://example.org/mi%20emisora", "example.org/mi%20emisora"},
        {"example.org/?q=http://x", "http://example.org/?q=http://x", "example.org/?q=http://x"},
        {"https://[radio", nullptr, nullptr},
        {"refused.example.org", nullptr, nullptr},
    };
    appkit::SetOpenHandler([this](const std::string& address) {
        if (address.find("refused") != std::string::npos)
            return appkit::kOpenRefused;
        opened.push_back(address);
        return appkit::kOpenAccepted;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        StoreHistory(before);
        opened.clear();
        AlertLog alerts;
        TraceCapture trace;
        if (!c.opened)
            alerts.Answer(appkit::kAlertFirstButtonReturn);
        RunLaunch([&](LaunchDialog& dialog) {
            auto* box = dynamic_cast<appkit::ComboBox*>(LMacWindow::GetControlHandle(dialog.hwndDlg, IDC_LAUNCH_URL));
            ASSERT_NE(box, nullptr);
            box->SetStringValue("");
            ui::TypeText(*box, c.typed);
            dialog.Command(IDOK, 0);
            // Refused: the dialog stays up with the address to be corrected.
            EXPECT_EQ(dialog.IsWindowValid(), c.opened == nullptr);
        });
        if (c.opened) {
            EXPECT_THAT(opened, ElementsAre(c.opened));
            EXPECT_TRUE(alerts.shown.empty());
            EXPECT_EQ(History(), (std::vector<std::string>{c.remembered, "one.example.org"}));
        } else {
            EXPECT_TRUE(opened.empty());
            ASSERT_EQ(alerts.shown.size(), 1u);
            EXPECT_EQ(alerts.shown[0].messageText, "Abrir URL");
            EXPECT_EQ(alerts.shown[0].informativeText,
                      std::string("No se pudo abrir la dirección URL \"") + c.typed + "\".");
            EXPECT_EQ(History(), before);
        }
        // The person's address is ordinary trouble, not a fault: no error line about it.
        for (const std::string& line : trace.ErrorLines()) {
            EXPECT_THAT(line, Not(HasSubstr("URL"))) << line;
            EXPECT_THAT(line, Not(HasSubstr("LSOpen"))) << line;
        }
    }
}

// The history holds nine entries (and the text last confirmed): a new address with a full history
// drops the oldest.
TEST_F(LaunchDialogTest, AFullHistoryDropsTheOldest)
{
    std::vector<std::string> full;
    for (int k = 1; k <= 9; k++)
        full.push_back("station" + std::to_string(k) + ".example.org");
    StoreHistory(full);
    TypeAndConfirm("new.example.org");
    std::vector<std::string> expected = {"new.example.org"};
    expected.insert(expected.end(), full.begin(), full.end() - 1);
    EXPECT_EQ(History(), expected);
    EXPECT_THAT(opened, ElementsAre("http://new.example.org"));
}

// Cancel opens nothing and stores nothing, whatever was typed.
TEST_F(LaunchDialogTest, CancelDoesNothing)
{
    StoreHistory({"one.example.org"});
    RunLaunch([&](LaunchDialog& dialog) {
        auto* box = dynamic_cast<appkit::ComboBox*>(LMacWindow::GetControlHandle(dialog.hwndDlg, IDC_LAUNCH_URL));
        ASSERT_NE(box, nullptr);
        ui::TypeText(*box, "/other");
        dialog.Command(IDCANCEL, 0);
    });
    EXPECT_TRUE(opened.empty());
    EXPECT_THAT(History(), ElementsAre("one.example.org"));
}

// A picked history entry opens; the trace never shows the query or the user part of addresses.
TEST_F(LaunchDialogTest, APickedEntryOpensAndTheTraceHidesItsSecrets)
{
    StoreHistory({"https://listener:pa55@radio.example.org/live?token=s3cret", "plain.example.org"});
    TraceCapture trace;
    RunLaunch([&](LaunchDialog& dialog) {
        auto* box = dynamic_cast<appkit::ComboBox*>(LMacWindow::GetControlHandle(dialog.hwndDlg, IDC_LAUNCH_URL));
        ASSERT_NE(box, nullptr);
        ui::PickComboBoxRow(*box, 1);
        dialog.Command(IDOK, 0);
    });
    EXPECT_THAT(opened, ElementsAre("http://plain.example.org"));
    EXPECT_THAT(History(), ElementsAre("plain.example.org", "https://listener:pa55@radio.example.org/live?token=s3cret"));
    EXPECT_THAT(trace.Text(), Not(HasSubstr("s3cret")));
    EXPECT_THAT(trace.Text(), Not(HasSubstr("pa55")));
}

// An address typed with a password and a token opens whole, while the trace (the opening and the
// history read on the next opening of the dialog) shows where it went with neither in it.
TEST_F(LaunchDialogTest, OpeningAnAddressWithSecretsKeepsThemOutOfTheTrace)
{
    const struct {
        const char* typed;
        const char* opened;
        const char* traced;
    } cases[] = {
        {"https://listener:pa55@radio.example.org/live?token=s3cret&q=s3cret#s3cret",
         "https://listener:pa55@radio.example.org/live?token=s3cret&q=s3cret#s3cret",
         "https://***@radio.example.org/live?token=***&q=***#***"},
        {"listener:pa55@radio.example.org/live?token=s3cret", "http://listener:pa55@radio.example.org/live?token=s3cret",
         "http://***@radio.example.org/live?token=***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        LUserSettingDeleteSection(kSection);
        opened.clear();
        TraceCapture trace;
        TypeAndConfirm(c.typed);
        EXPECT_THAT(opened, ElementsAre(c.opened));
        // The history keeps the address as typed, and the next opening reads it back.
        EXPECT_THAT(History(), ElementsAre(c.typed));
        RunLaunch([](LaunchDialog&) {});
        const std::string text = trace.Text();
        EXPECT_THAT(text, HasSubstr(c.traced));
        for (const char* secret : {"pa55", "s3cret", "listener"})
            EXPECT_THAT(text, Not(HasSubstr(secret))) << secret;
    }
}

// The dialog opens with the keyboard focus in its field: what is typed at once goes there, and
// Return opens it.
TEST_F(LaunchDialogTest, TheFieldHasTheFocusWhenTheDialogOpens)
{
    RunLaunch([&](LaunchDialog& dialog) {
        appkit::View* box = LMacWindow::GetControlHandle(dialog.hwndDlg, IDC_LAUNCH_URL);
        appkit::View* first = dialog.wndw->FirstResponder();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first == box || first->IsDescendantOf(box));
        ui::KeyClick(*dialog.wndw, appkit::kKeyCodeX);
        ui::RunPending();
        ui::KeyClick(*dialog.wndw, appkit::kKeyCodeReturn);
        ui::RunPending();
        EXPECT_FALSE(dialog.IsWindowValid());
    });
    EXPECT_THAT(opened, ElementsAre("http://x"));
}

// The same with the window system's own keys, typed by xdotool: only under LaunchDialogOnScreen.
TEST_F(LaunchDialogTest, TypingGoesIntoTheFieldOnAnXServer)
{
    if (QGuiApplication::platformName() != "xcb" || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "needs an X server and xdotool (LaunchDialogOnScreen runs it)";
    RunLaunch([&](LaunchDialog& dialog) {
        ASSERT_TRUE(ui::WaitExposed(*dialog.wndw));
        ASSERT_TRUE(RunUntil([&] { return appkit::WindowWidgetOf(*dialog.wndw)->isActiveWindow(); }, 10));
        Xdotool({"type", "radio.example.org"});
        Xdotool({"key", "Return"});
        EXPECT_TRUE(RunUntil([&] { return !dialog.IsWindowValid(); }, 10)) << "Return did not reach the dialog";
    });
    EXPECT_THAT(opened, ElementsAre("http://radio.example.org"));
}

TEST(LaunchDialogOnScreen, TypingGoesIntoTheFieldOnAnXServerWithAWindowManager)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool({"xdotool"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("LaunchDialogTest.TypingGoesIntoTheFieldOnAnXServer");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}

TEST_F(LaunchDialogTest, HelpOpensTheLaunchPage)
{
    TraceCapture trace;
    RunLaunch([&](LaunchDialog& dialog) { dialog.Command(IDHELP, 0); });
    EXPECT_EQ(trace.Count("LOpenHelpPage \"launch\""), 1);
}
