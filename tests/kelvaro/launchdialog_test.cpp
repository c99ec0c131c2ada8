// "Abrir dirección URL...": the dialog over the main window, driven with synthetic input; the
// browser is the workspace's test handler and alerts are answered by script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
#include "support/tracecapture.h"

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

// No browser answers (no desktop session, no opener): the person is told in Spanish, once, and the
// trace gets no error line.
TEST_F(LaunchDialogTest, AnAddressNoBrowserTakesIsSaid)
{
    appkit::SetOpenHandler([](const std::string&) { return appkit::kOpenRefused; });
    AlertLog alerts;
    alerts.Answer(appkit::kAlertFirstButtonReturn);
    TraceCapture trace;
    TypeAndConfirm("example.org/radio");
    EXPECT_THAT(alerts.Lines(),
                ElementsAre("2 No se pudo abrir la dirección: No se pudo abrir la dirección example.org/radio: no "
                            "hay un navegador que responda. Copie la dirección y ábrala en su navegador. [Aceptar]"));
    // The refused open is traced as a plain line (this window has no pictures: those lines differ).
    EXPECT_EQ(trace.Count("LSOpenCFURLRef failed"), 1) << trace.Text();
    for (const std::string& line : trace.ErrorLines())
        EXPECT_THAT(line, ::testing::HasSubstr("resource:"));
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

TEST_F(LaunchDialogTest, HelpOpensTheLaunchPage)
{
    TraceCapture trace;
    RunLaunch([&](LaunchDialog& dialog) { dialog.Command(IDHELP, 0); });
    EXPECT_EQ(trace.Count("LOpenHelpPage \"launch\""), 1);
}
