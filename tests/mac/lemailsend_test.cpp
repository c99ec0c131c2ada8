// The e-mail settings dialog, the send dialog and the send job's routes, driven as a person
// would: the system account in the Internet preferences, the real SMTP server (aiosmtpd) for the
// SMTP route, stand-ins for sendmail and the mail-program script, and dnsmasq with a scripted
// server for direct delivery.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kitbase/mac/lemailsend.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/ltooltip.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lemail.h"
#include "kitbase/net/lemailsmtp.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/button.h"
#include "platform/appkit/application.h"
#include "platform/appkit/combobox.h"
#include "platform/appkit/workspace.h"
#include "platform/coreservices/internetconfig.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/mailrigs.h"
#include "support/netpeers.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/smtppeers.h"
#include "support/tracecapture.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// Stands for a key that is not stored at all, so a test can tell that from a key stored with an
// empty value.
constexpr const char* kMissing = "<missing>";
// The keys compared as a whole after OK. SMTPPassword is read here as an ordinary setting, which
// must stay missing because the password belongs in the password store.
const char* const kEmailKeys[] = {"UseAppleMail", "UseSendMail", "UseSMTPHost", "SendDirect", "MailSMTPHost",
                                  "SMTPUserName", "SMTPPassword", "ReplyToEmail", "UseSSL", "SetViewed",
                                  "DefaultsSet"};
const char kBrowserSubject[] = "Kelvaro, grabadora de audio del sistema. Datos adjuntos";
const char kBrowserBody[] = "Ver el adjunto enviado por Kelvaro, grabadora de audio del sistema.";

// A failed read gives kMissing and a successful one gives the value, even when it is empty.
std::string Setting(const char* section, const char* item)
{
    char value[LSTR];
    return LUserSettingGetString(section, item, "", value) ? value : kMissing;
}

// Every key of section "Email", the password as the store deciphers it ("__SMTPPassword").
std::map<std::string, std::string> EmailSettings()
{
    std::map<std::string, std::string> all;
    for (const char* key : kEmailKeys)
        all[key] = Setting("Email", key);
    char password[LSTR];
    // The deciphered password gets a key of its own, so one map can show both that it was stored
    // and that it is absent from the plain settings.
    all["__SMTPPassword"] = LUserSettingGetPassword("Email", "SMTPPassword", "", password) ? password : kMissing;
    return all;
}

// The fatal assertions need a function returning void, and they leave only this helper, not the
// test that called it.
void SetEmail(const std::map<std::string, std::string>& values)
{
    for (const auto& [key, value] : values) {
        if (key == "__SMTPPassword")
            ASSERT_TRUE(LUserSettingSetPassword("Email", "SMTPPassword", value.c_str()));
        else
            ASSERT_TRUE(LUserSettingSetString("Email", key.c_str(), value.c_str()));
    }
}

// The system's mail account, as the Internet preferences hold it.
void SystemAccount(const std::string& host, const std::string& address)
{
    // The whole file is replaced, so a second call leaves nothing of the earlier account.
    WriteWholeFile(cs::ICPreferencesPath(), "SMTPHost=" + host + "\nMailAccount=" + address + "\n");
}

// Goes from the modal window to its content view and from there to the LWindow attached to it. The
// result is null when nothing is modal or when the modal window is another kind of dialog.
template <class Dialog>
Dialog* ModalDialog()
{
    appkit::Window* modal = appkit::Application::ModalWindow();
    return modal ? dynamic_cast<Dialog*>(LWindow::GetThisProperty(modal->ContentView())) : nullptr;
}

appkit::View* Control(LWindow& window, int cid)
{
    appkit::View* view = LMacWindow::GetControlHandle(window.hwndDlg, cid);
    // The control's number goes into the failure, so a missing control can be identified in tests
    // that walk through many of them.
    EXPECT_NE(view, nullptr) << cid;
    return view;
}

// The user clicks the button, check box or radio button near its left end.
void Click(LWindow& window, int cid)
{
    appkit::View* view = Control(window, cid);
    // Half the height and 12 points in land on the box or circle itself, even when the control's
    // frame is far wider than its text.
    const double y = view->Frame().size.height / 2;
    ui::MousePress(*view, 12, y);
    ui::MouseRelease(*view, 12, y);
}

void Type(LWindow& window, int cid, const std::string& text)
{
    // The field is emptied first, so the typed text replaces what was there. The text then arrives
    // as key events, as it would from a keyboard, and an empty text leaves the field empty.
    window.SetText(cid, "");
    ui::TypeText(*dynamic_cast<appkit::TextField*>(Control(window, cid)), text);
}

// The user picks the entry of the server list (an index as CBGetCurSel gives it: the separator
// after the popular rows is a row of the list but no entry).
void PickServerRow(LWindow& window, int entry)
{
    // The heading is entry 0 and the popular providers are entries 1 to P, with the same row
    // numbers. The separator takes row P + 1, so entry P + 1 is found at row P + 2.
    const int row = entry > (int)kEmailPopularProviderCount ? entry + 1 : entry;
    ui::PickComboBoxRow(*dynamic_cast<appkit::ComboBox*>(Control(window, IDC_EMAIL_SMTP_HOST)), row);
}

bool Enabled(LWindow& window, int cid)
{
    return Control(window, cid)->IsEnabled();
}

// The tip shown at the control, or "" when none is.
std::string TipAt(LWindow& window, int cid)
{
    // The tip must exist, be visible and belong to this very control. A tip shown at a neighbour
    // therefore reads as "", and a check fails if the message is right but the place is wrong.
    LCocoaTooltipImpl* tip = window.bubbleTip.cocoaTipImpl;
    if (!tip || !tip->IsVisible() || window.bubbleTip.hwndControl != Control(window, cid))
        return "";
    return tip->text();
}

// The entry of a provider's row after the separator: the heading, the popular ones, then the rest.
int RowOf(const char* provider)
{
    // Matches the beginning of the row's text, and the first match wins. The blank that callers
    // put after a name keeps a longer name with the same beginning from matching. Provider i comes
    // after the heading and the popular rows, at 1 + P + i.
    for (size_t i = 0; i < kEmailProviderCount; i++)
        if (std::string(kEmailProviders[i]).rfind(provider, 0) == 0)
            return (int)(1 + kEmailPopularProviderCount + i);
    ADD_FAILURE() << provider;
    return 0;
}

// Opening a modal dialog blocks its caller, so each helper posts its work to the run loop first
// and opens the dialog second; the work then runs inside the dialog's own loop. The settings are
// shared by all tests, so every test starts by clearing them.
class EmailDialogTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base class returns only from the base SetUp, so it has to be asked for
        // here before going on.
        if (IsSkipped())
            return;
        // Without these three a dialog would start from the settings, last recipient or system
        // account of an earlier test, and the copy made at the first opening would not happen
        // again.
        LUserSettingDeleteSection("Email");
        LUserSettingDeleteItem("Settings", "EmailTo");
        unlink(cs::ICPreferencesPath().c_str());
    }

    // Runs the settings dialog; the work runs once it is up, and it is cancelled afterwards unless
    // the work closed it. The dialog's result.
    bool RunSettings(std::function<void(LEmailSendSettingsDlg&)> work)
    {
        bool ran = false;
        // Capturing by reference is sound here because the call below does not return until the
        // dialog is closed, and the posted work runs before that.
        cf::RunLoop::Post([&] {
            LEmailSendSettingsDlg* dialog = ModalDialog<LEmailSendSettingsDlg>();
            if (!dialog) {
                ADD_FAILURE() << "the settings dialog is not up";
                return;
            }
            ran = true;
            // Mouse and key events need a window that is really on the screen, so the work waits
            // for it.
            EXPECT_TRUE(ui::WaitExposed(*dialog->wndw));
            work(*dialog);
            // Work that pressed OK may already have closed the dialog. Otherwise it is cancelled
            // here, since the blocked call below would never return.
            if (dialog->IsWindowValid())
                dialog->Command(IDCANCEL, 0);
        });
        const bool result = LEmail::SendSettingsDialog(nullptr);
        // Catches the case where the call returned without its dialog ever reaching the work,
        // which would leave every check in the work unmade.
        EXPECT_TRUE(ran);
        return result;
    }

    // The same for the send dialog.
    bool RunSend(LEmailSend& send, std::function<void(LEmailSend&)> work)
    {
        // The settings dialog may open on top of this one while the work runs; WhenSettingsOpen
        // serves that inner dialog.
        bool ran = false;
        cf::RunLoop::Post([&] {
            LEmailSend* dialog = ModalDialog<LEmailSend>();
            if (!dialog) {
                ADD_FAILURE() << "the send dialog is not up";
                return;
            }
            ran = true;
            EXPECT_TRUE(ui::WaitExposed(*dialog->wndw));
            work(*dialog);
            if (dialog->IsWindowValid())
                dialog->Command(IDCANCEL, 0);
        });
        const bool result = send.Open(nullptr);
        EXPECT_TRUE(ran);
        return result;
    }

    // The next modal window to come up is the settings dialog: the work runs with it, and it is
    // cancelled afterwards unless the work closed it. Whether it came up.
    void WhenSettingsOpen(bool& came, std::function<void(LEmailSendSettingsDlg&)> work)
    {
        // This returns before the posted work runs, so the work is captured by value. The flag is
        // captured by reference and must outlive the opening. Call it just before the command that
        // brings the settings up; posted too early, it finds another modal window and leaves the
        // flag false.
        cf::RunLoop::Post([&came, work] {
            LEmailSendSettingsDlg* dialog = ModalDialog<LEmailSendSettingsDlg>();
            came = dialog != nullptr;
            if (!dialog)
                return;
            EXPECT_TRUE(ui::WaitExposed(*dialog->wndw));
            work(*dialog);
            if (dialog->IsWindowValid())
                dialog->Command(IDCANCEL, 0);
        });
    }
};

} // namespace

TEST_F(EmailDialogTest, TheFirstOpeningCopiesTheSystemAccountOnce)
{
    // The account has to be in place before the dialog opens, because the first opening is when it
    // is read.
    SystemAccount("smtp.gmail.com", "yo@example.com");
    RunSettings([&](LEmailSendSettingsDlg& dialog) {
        EXPECT_EQ(dialog.wndw->Title(), "Configuración del correo electrónico");
        EXPECT_TRUE(dialog.GetRadioCheck(IDC_EMAIL_USE_MAIL_PROGRAM));
        EXPECT_FALSE(dialog.GetCheck(IDC_EMAIL_USE_SSL));
        EXPECT_FALSE(dialog.GetCheck(IDC_EMAIL_FALLBACK_DIRECT));
        char text[LSTR];
        EXPECT_STREQ(dialog.GetText(IDC_EMAIL_REPLY, text), "yo@example.com");
        // The first row that names the server: the popular one.
        EXPECT_EQ(dialog.CBGetCurSel(IDC_EMAIL_SMTP_HOST), 1);
        EXPECT_STREQ(dialog.CBGetText(IDC_EMAIL_SMTP_HOST, text), "Google Gmail [smtp.gmail.com]");
        // The count is of entries: the heading, the popular rows and the full list. The separator
        // is not among them.
        EXPECT_EQ(dialog.CBGetCount(IDC_EMAIL_SMTP_HOST), (int)(1 + kEmailPopularProviderCount + kEmailProviderCount));
        EXPECT_STREQ(dialog.CBGetItemText(IDC_EMAIL_SMTP_HOST, 0, text), "--Más populares--");
    });
    std::map<std::string, std::string> stored = EmailSettings();
    // The copy is stored by the opening alone, although the dialog was cancelled. SetViewed stays
    // missing because it is only written by OK.
    EXPECT_EQ(stored["DefaultsSet"], "1");
    EXPECT_EQ(stored["MailSMTPHost"], "smtp.gmail.com");
    EXPECT_EQ(stored["ReplyToEmail"], "yo@example.com");
    EXPECT_EQ(stored["SetViewed"], kMissing);

    // Copied once: a changed system account and a server of no row leave the settings alone.
    SystemAccount("other.example.net", "other@example.net");
    ASSERT_TRUE(LUserSettingSetString("Email", "MailSMTPHost", "mail.example.org:2525"));
    RunSettings([&](LEmailSendSettingsDlg& dialog) {
        char text[LSTR];
        // No row names this server, so nothing is selected and the field shows the stored text as
        // it is, port included.
        EXPECT_EQ(dialog.CBGetCurSel(IDC_EMAIL_SMTP_HOST), -1);
        EXPECT_STREQ(dialog.CBGetText(IDC_EMAIL_SMTP_HOST, text), "mail.example.org:2525");
        EXPECT_STREQ(dialog.GetText(IDC_EMAIL_REPLY, text), "yo@example.com");
    });
    EXPECT_EQ(Setting("Email", "ReplyToEmail"), "yo@example.com");
}

TEST_F(EmailDialogTest, ARowWithPort25ClearsTheSSLBoxAndTypingLeavesIt)
{
    RunSettings([&](LEmailSendSettingsDlg& dialog) {
        // The server list is enabled only for the SMTP route, so that route is chosen first.
        Click(dialog, IDC_EMAIL_USE_SMTP);
        ASSERT_TRUE(Enabled(dialog, IDC_EMAIL_SMTP_HOST));
        // The steps depend on their order, since typing must keep whatever the last picked row
        // left: off after the first port 25 row, on after the popular row. A null typed text means
        // that the row is picked instead.
        struct Step {
            const char* what;
            int row;
            const char* typed;
            bool ssl;
        } const steps[] = {
            {"Cox, port 25", RowOf("Cox "), nullptr, false},   {"typed by hand", -1, "smtp.example.org", false},
            {"Gmail", 1, nullptr, true},                       {"typed again", -1, "mail.example.com:587", true},
            {"Juno, port 25", RowOf("Juno "), nullptr, false}, {"Zoho", RowOf("Zoho "), nullptr, true},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.typed)
                Type(dialog, IDC_EMAIL_SMTP_HOST, step.typed);
            else
                PickServerRow(dialog, step.row);
            EXPECT_EQ(dialog.GetCheck(IDC_EMAIL_USE_SSL), step.ssl);
        }
    });
}

TEST_F(EmailDialogTest, TheRouteEnablesItsControls)
{
    // The reply address is needed by SMTP and by direct delivery, while the server, account and
    // secure connection controls serve SMTP alone. Going through all four in one dialog also
    // checks that controls are switched off again.
    struct Case {
        int radio;
        bool smtpControls;
        bool reply;
    } const cases[] = {{IDC_EMAIL_USE_SMTP, true, true},
                       {IDC_EMAIL_SEND_DIRECT, false, true},
                       {IDC_EMAIL_USE_SENDMAIL, false, false},
                       {IDC_EMAIL_USE_MAIL_PROGRAM, false, false}};
    RunSettings([&](LEmailSendSettingsDlg& dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.radio);
            Click(dialog, c.radio);
            // The assertion ends only the dialog's work, and the helper then cancels the dialog as
            // usual.
            ASSERT_TRUE(dialog.GetRadioCheck(c.radio));
            // The routes themselves stay available whichever one is chosen, or there would be no
            // way back from it.
            EXPECT_TRUE(Enabled(dialog, IDC_EMAIL_USE_MAIL_PROGRAM));
            for (int cid : {IDC_EMAIL_SMTP_HOST, IDC_EMAIL_SMTP_HOST_LABEL, IDC_EMAIL_USER, IDC_EMAIL_USER_LABEL,
                            IDC_EMAIL_PASSWORD, IDC_EMAIL_PASSWORD_LABEL, IDC_EMAIL_USE_SSL, IDC_EMAIL_FALLBACK_DIRECT})
                EXPECT_EQ(Enabled(dialog, cid), c.smtpControls) << cid;
            for (int cid : {IDC_EMAIL_REPLY, IDC_EMAIL_REPLY_LABEL})
                EXPECT_EQ(Enabled(dialog, cid), c.reply) << cid;
        }
    });
}

// 260 characters; and a valid address of 260 whose first 259 are a valid address too.
const std::string kLong260Text(260, 'u');
const char* const kLong260 = kLong260Text.c_str();
// 64 + 1 + 183 + 12 characters make 260. Without the last one the address ends in ".co" and is
// still valid, so a silent cut would give another person's address and no error.
const std::string kLongReplyText = std::string(64, 'r') + "@" + std::string(183, 'd') + ".example.com";
const char* const kLongReply = kLongReplyText.c_str();

// Each check of OK: the tip at its control, the dialog left open, nothing stored.
TEST_F(EmailDialogTest, OkRefusesWhatARouteLacks)
{
    // These check the test's own data: the long address may be refused for its length only, and
    // its shortened form must pass validation, or the case would prove nothing.
    ASSERT_EQ(kLongReplyText.size(), 260u);
    ASSERT_TRUE(LEmail::ValidateAddressSingle(kLongReplyText.c_str()));
    ASSERT_TRUE(LEmail::ValidateAddress(kLongReplyText.substr(0, 259).c_str()));
    // Each row fills in what its route needs and gets one thing wrong, so only one check can
    // refuse it. A row of -1 picks nothing from the list and a null server leaves the field alone.
    struct Case {
        const char* name;
        int radio;
        int row;
        const char* server;
        const char* user;
        const char* password;
        const char* reply;
        int control;
        const char* tip;
    } const cases[] = {
        {"heading row", IDC_EMAIL_USE_SMTP, 0, nullptr, "u", "p", "me@example.com", IDC_EMAIL_SMTP_HOST,
         "Si escoge SMTP debe introducir un host de correo electrónico SMTP. Llame a su ISP si no sabe cuál es su "
         "host de correo electrónico SMTP."},
        {"no server", IDC_EMAIL_USE_SMTP, -1, "  ", "u", "p", "me@example.com", IDC_EMAIL_SMTP_HOST,
         "Si escoge SMTP debe introducir un host de correo electrónico SMTP. Llame a su ISP si no sabe cuál es su "
         "host de correo electrónico SMTP."},
        {"no user", IDC_EMAIL_USE_SMTP, -1, "smtp.example.org", " ", "p", "me@example.com", IDC_EMAIL_USER,
         "Si su servidor SMTP requiere autenticación, debe introducir un nombre de usuario SMTP para conectarse al "
         "servidor."},
        {"no password", IDC_EMAIL_USE_SMTP, 1, nullptr, "u", "", "me@example.com", IDC_EMAIL_PASSWORD,
         "Si su servidor SMTP requiere autenticación, debe introducir una contraseña SMTP válida para conectarse al "
         "servidor."},
        {"direct without reply", IDC_EMAIL_SEND_DIRECT, -1, nullptr, "", "", "", IDC_EMAIL_REPLY,
         "Si elige SMTP debe introducir una dirección de destinatario válida. Introduzca su correo electrónico."},
        {"invalid reply", IDC_EMAIL_USE_SMTP, 1, nullptr, "u", "p", "me at example.com", IDC_EMAIL_REPLY,
         "Introduzca una dirección electrónica válida de destinatario."},
        // Longer than the fields are kept: refused whole, never cut to fit.
        {"user name too long", IDC_EMAIL_USE_SMTP, 1, nullptr, kLong260, "p", "me@example.com", IDC_EMAIL_USER,
         "El nombre de usuario no puede tener más de 259 caracteres."},
        {"password too long", IDC_EMAIL_USE_SMTP, 1, nullptr, "u", kLong260, "me@example.com", IDC_EMAIL_PASSWORD,
         "La contraseña no puede tener más de 259 caracteres."},
        {"reply address too long", IDC_EMAIL_SEND_DIRECT, -1, nullptr, "", "", kLongReply, IDC_EMAIL_REPLY,
         "El correo electrónico de respuesta no puede tener más de 259 caracteres."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are compared before and after, because the refusal must leave them
        // unchanged and not merely incomplete.
        const std::map<std::string, std::string> before = EmailSettings();
        const bool result = RunSettings([&](LEmailSendSettingsDlg& dialog) {
            Click(dialog, c.radio);
            if (c.row >= 0)
                PickServerRow(dialog, c.row);
            if (c.server)
                Type(dialog, IDC_EMAIL_SMTP_HOST, c.server);
            Type(dialog, IDC_EMAIL_USER, c.user);
            Type(dialog, IDC_EMAIL_PASSWORD, c.password);
            Type(dialog, IDC_EMAIL_REPLY, c.reply);
            dialog.Command(IDOK, 0);
            // The tip is read while the dialog is still up, as a refusal must leave it open for
            // correction.
            EXPECT_TRUE(dialog.IsWindowValid());
            EXPECT_EQ(TipAt(dialog, c.control), c.tip);
        });
        // False because the helper cancels the dialog that OK left open.
        EXPECT_FALSE(result);
        std::map<std::string, std::string> after = EmailSettings();
        // The first opening's copy of the (empty) system account is no part of OK.
        after.erase("DefaultsSet");
        after.erase("MailSMTPHost");
        after.erase("ReplyToEmail");
        std::map<std::string, std::string> expected = before;
        // The same keys leave both sides, so what remains to be compared is only what OK could
        // have written.
        expected.erase("DefaultsSet");
        expected.erase("MailSMTPHost");
        expected.erase("ReplyToEmail");
        EXPECT_EQ(after, expected);
        EXPECT_EQ(Setting("Email", "SetViewed"), kMissing);
    }
}

// OK stores every key (the password only in the password store, never in the trace); the
// dialog opened again shows what was stored.
TEST_F(EmailDialogTest, EachRouteIsStoredAndShownAgain)
{
    // stored is the complete section, so a key written by mistake fails as surely as one
    // forgotten. fallbackShown is the state of the fall-back box when the dialog is opened again.
    struct Case {
        const char* name;
        int radio;
        std::function<void(LEmailSendSettingsDlg&)> fill;
        std::map<std::string, std::string> stored;
        bool fallbackShown;
    };
    // SendDirect has two meanings, told apart by UseSMTPHost. With "1" for both, SMTP is used and
    // direct delivery is its fall back; with UseSMTPHost "0", direct delivery is the route. The
    // fall-back box is therefore also shown ticked after the direct route was stored.
    const std::vector<Case> cases = {
        {"SMTP, typed server with its port, fall back on",
         IDC_EMAIL_USE_SMTP,
         [](LEmailSendSettingsDlg& d) {
             // The blanks around the server are typed on purpose; the stored value has none.
             Type(d, IDC_EMAIL_SMTP_HOST, " smtp.example.org:2525 ");
             Type(d, IDC_EMAIL_USER, "cuenta@example.org");
             Type(d, IDC_EMAIL_PASSWORD, "clave secreta 7");
             // The section was just deleted, so both boxes start empty and one click ticks each.
             Click(d, IDC_EMAIL_USE_SSL);
             Click(d, IDC_EMAIL_FALLBACK_DIRECT);
             Type(d, IDC_EMAIL_REPLY, "yo@example.org");
         },
         {{"UseAppleMail", "0"}, {"UseSendMail", "0"}, {"UseSMTPHost", "1"}, {"SendDirect", "1"},
          {"MailSMTPHost", "smtp.example.org:2525"}, {"SMTPUserName", "cuenta@example.org"},
          {"SMTPPassword", kMissing}, {"__SMTPPassword", "clave secreta 7"}, {"ReplyToEmail", "yo@example.org"},
          {"UseSSL", "1"}, {"SetViewed", "1"}, {"DefaultsSet", "1"}},
         true},
        {"SMTP through a provider row on port 25",
         IDC_EMAIL_USE_SMTP,
         [](LEmailSendSettingsDlg& d) {
             // The stored server comes from the chosen row with its port, and the secure
             // connection is stored as off, since a row on port 25 clears that box.
             PickServerRow(d, RowOf("Cox "));
             Type(d, IDC_EMAIL_USER, "u");
             Type(d, IDC_EMAIL_PASSWORD, "p");
             Type(d, IDC_EMAIL_REPLY, "yo@example.org");
         },
         {{"UseAppleMail", "0"}, {"UseSendMail", "0"}, {"UseSMTPHost", "1"}, {"SendDirect", "0"},
          {"MailSMTPHost", "smtp.cox.net:25"}, {"SMTPUserName", "u"}, {"SMTPPassword", kMissing},
          {"__SMTPPassword", "p"}, {"ReplyToEmail", "yo@example.org"}, {"UseSSL", "0"}, {"SetViewed", "1"},
          {"DefaultsSet", "1"}},
         false},
        {"direct",
         IDC_EMAIL_SEND_DIRECT,
         [](LEmailSendSettingsDlg& d) { Type(d, IDC_EMAIL_REPLY, "yo@example.org"); },
         {{"UseAppleMail", "0"}, {"UseSendMail", "0"}, {"UseSMTPHost", "0"}, {"SendDirect", "1"},
          {"MailSMTPHost", ""}, {"SMTPUserName", ""}, {"SMTPPassword", kMissing}, {"__SMTPPassword", ""},
          {"ReplyToEmail", "yo@example.org"}, {"UseSSL", "0"}, {"SetViewed", "1"}, {"DefaultsSet", "1"}},
         true},
        {"sendmail",
         IDC_EMAIL_USE_SENDMAIL,
         [](LEmailSendSettingsDlg&) {},
         {{"UseAppleMail", "0"}, {"UseSendMail", "1"}, {"UseSMTPHost", "0"}, {"SendDirect", "0"},
          {"MailSMTPHost", ""}, {"SMTPUserName", ""}, {"SMTPPassword", kMissing}, {"__SMTPPassword", ""},
          {"ReplyToEmail", ""}, {"UseSSL", "0"}, {"SetViewed", "1"}, {"DefaultsSet", "1"}},
         false},
        {"mail program",
         IDC_EMAIL_USE_MAIL_PROGRAM,
         [](LEmailSendSettingsDlg&) {},
         {{"UseAppleMail", "1"}, {"UseSendMail", "0"}, {"UseSMTPHost", "0"}, {"SendDirect", "0"},
          {"MailSMTPHost", ""}, {"SMTPUserName", ""}, {"SMTPPassword", kMissing}, {"__SMTPPassword", ""},
          {"ReplyToEmail", ""}, {"UseSSL", "0"}, {"SetViewed", "1"}, {"DefaultsSet", "1"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with no settings, so nothing of the route before can show through, and
        // the first opening sets DefaultsSet again.
        LUserSettingDeleteSection("Email");
        TraceCapture trace;
        EXPECT_TRUE(RunSettings([&](LEmailSendSettingsDlg& dialog) {
            Click(dialog, c.radio);
            c.fill(dialog);
            dialog.Command(IDOK, 0);
            // Closing is what tells the accepted OK from a refused one, and it keeps the helper
            // from cancelling.
            EXPECT_FALSE(dialog.IsWindowValid());
        }));
        EXPECT_EQ(EmailSettings(), c.stored);
        EXPECT_THAT(trace.Text(), Not(HasSubstr("clave secreta")));
        // This second opening only looks. It is cancelled by the helper, so it changes nothing
        // that was stored.
        RunSettings([&](LEmailSendSettingsDlg& dialog) {
            EXPECT_TRUE(dialog.GetRadioCheck(c.radio));
            EXPECT_EQ(dialog.GetCheck(IDC_EMAIL_FALLBACK_DIRECT), c.fallbackShown);
            EXPECT_EQ(dialog.GetCheck(IDC_EMAIL_USE_SSL), c.stored.at("UseSSL") == "1");
            char text[LSTR];
            if (c.stored.at("MailSMTPHost") == "smtp.example.org:2525") {
                EXPECT_STREQ(dialog.CBGetText(IDC_EMAIL_SMTP_HOST, text), "smtp.example.org:2525");
            }
            if (c.stored.at("MailSMTPHost") == "smtp.cox.net:25") {
                EXPECT_EQ(dialog.CBGetCurSel(IDC_EMAIL_SMTP_HOST), RowOf("Cox "));
            }
            // The password is compared as the dialog gives it back, which covers the way through
            // the password store in both directions.
            EXPECT_EQ(dialog.GetPasswordText(IDC_EMAIL_PASSWORD, text), c.stored.at("__SMTPPassword"));
        });
    }
}

// The send job's route for each state of the settings: the mail program, sendmail (with the reply
// address as its sender), the configured SMTP server, or straight to the recipient's exchanger.
TEST_F(EmailDialogTest, TheSettingsChooseTheRoute)
{
    // The configured server listens on a port chosen for it and is named with that port in the
    // settings. Direct delivery has no such choice: exchangers are reached on port 25, so the
    // second server must have that port on an address of its own.
    ScriptedSMTPServer configured("{}");
    ASSERT_TRUE(configured.Listening()) << configured.Why();
    const std::string configuredHost = "127.0.0.1:" + std::to_string(configured.Port());
    ScriptedSMTPServer exchanger("{}", "127.0.0.6", 25);
    // Binding port 25 may need rights the test lacks. The result is kept so that only the direct
    // case fails, with the reason, while the other routes are still checked.
    const bool direct = exchanger.Listening();
    // The record names the domain, the exchanger's address and its preference. The setting below
    // points the exchanger lookup at this name server.
    MXServer dns({"dest.test,127.0.0.6,10"});
    ASSERT_TRUE(dns.Listening()) << dns.Why();
    ASSERT_TRUE(LUserSettingSetString(EMAIL_MX_SETTINGS_SECTION, EMAIL_MX_SETTINGS_RESOLVER, dns.Address().c_str()));

    enum Route { kMailProgram, kSendmail, kConfigured, kDirect };
    // Keys left out of a case stay unset, so the table also fixes the defaults: with nothing
    // stored the mail program is used, and with only that one turned off the SMTP server is.
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        Route route;
    } const cases[] = {
        {"nothing set", {}, kMailProgram},
        {"mail program off, sendmail on", {{"UseAppleMail", "0"}, {"UseSendMail", "1"}}, kSendmail},
        {"sendmail and SMTP unset", {{"UseAppleMail", "0"}, {"MailSMTPHost", configuredHost}}, kConfigured},
        {"SMTP on, sendmail off",
         {{"UseAppleMail", "0"}, {"UseSendMail", "0"}, {"UseSMTPHost", "1"}, {"MailSMTPHost", configuredHost}},
         kConfigured},
        {"SMTP off", {{"UseAppleMail", "0"}, {"UseSendMail", "0"}, {"UseSMTPHost", "0"}, {"MailSMTPHost", configuredHost}},
         kDirect},
    };
    // The server counts connections over all cases, and two cases use it, so each case looks at
    // the difference from the one before.
    int configuredBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.route == kDirect && !direct) {
            ADD_FAILURE() << "port 25 of 127.0.0.6 cannot be bound here: " << exchanger.Why();
            continue;
        }
        LUserSettingDeleteSection("Email");
        SetEmail(c.settings);
        FakeMailScript script;
        StubSendmail sendmail;
        LEmailSendProcess job;
        job.szEmailTo = "rcpt@dest.test";
        job.szSubject = kBrowserSubject;
        job.szMessage = kBrowserBody;
        snprintf(job.szEmailFrom, sizeof job.szEmailFrom, "yo@example.org");
        CapturingProcessInterface p;
        EXPECT_EQ(Process(p, job), LPROCESS_COMPLETE);
        // Completion alone is not enough, as an error reported on the way would mean that the
        // route only partly worked.
        EXPECT_THAT(p.errors, IsEmpty());
        // Every route is checked in every case: the chosen one must be used and the others must
        // stay untouched.
        EXPECT_EQ(script.Calls().size(), c.route == kMailProgram ? 1u : 0u);
        EXPECT_EQ(sendmail.Ran(), c.route == kSendmail);
        if (c.route == kSendmail) {
            // -f gives the sender, -oi keeps a line with a single dot from ending the message, and
            // -t takes the recipients from the message's headers.
            EXPECT_THAT(sendmail.Args(), ElementsAre("-f", "yo@example.org", "-oi", "-t"));
        }
        EXPECT_EQ(configured.Connections() - configuredBefore, c.route == kConfigured ? 1 : 0);
        configuredBefore = configured.Connections();
        if (c.route == kDirect) {
            // Just one case goes direct, so the exchanger's total can be compared with 1.
            EXPECT_EQ(exchanger.Connections(), 1);
            EXPECT_THAT(exchanger.Commands(), Contains("RCPT TO:<rcpt@dest.test>"));
        }
    }
    // This setting lies outside the "Email" section that SetUp clears, so it has to be removed
    // here or later tests would ask a name server that is gone.
    LUserSettingDeleteItem(EMAIL_MX_SETTINGS_SECTION, EMAIL_MX_SETTINGS_RESOLVER);
}

// Blanks around the addresses and the comma are trimmed and accepted; a TAB at the end is not a
// blank and makes the list invalid.
TEST_F(EmailDialogTest, TheSendDialogTakesBlanksButNotATrailingTab)
{
    // With SetViewed stored, OK sends at once and does not open the settings first.
    SetEmail({{"SetViewed", "1"}, {"DefaultsSet", "1"}});
    ASSERT_TRUE(LUserSettingSetString("Settings", "EmailTo", "last@example.com"));
    FakeMailScript script;
    const std::string recording = MakeScratchFolder("recordings") + "/2026-12-15 101500.wav";
    WriteWholeFile(recording, "RIFF");
    // The order matters: the two refused texts must leave the stored recipient alone, and only the
    // last case replaces it. Its outer blanks are dropped while those around the comma stay as
    // typed.
    struct Case {
        std::string typed;
        bool sent;
        std::string stored;
    } const cases[] = {
        {"a@example.com\t", false, "last@example.com"},
        {"", false, "last@example.com"},
        {"  a@example.com ,  b@example.org  ", true, "a@example.com ,  b@example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        LEmailSend send;
        send.szAttachment = recording.c_str();
        send.szSubject = kBrowserSubject;
        send.szMessage = kBrowserBody;
        const bool result = RunSend(send, [&](LEmailSend& dialog) {
            char text[LSTR];
            // The field opens with the recipient stored last, so this also shows that a refused
            // text was not kept.
            EXPECT_EQ(dialog.GetText(IDC_EMAILSEND_TO, text), Setting("Settings", "EmailTo"));
            EXPECT_EQ(dialog.wndw->Title(), "Enviar a la dirección de correo electrónico");
            // A TAB cannot be typed into the field (it moves the focus): it comes in pasted.
            dialog.SetText(IDC_EMAILSEND_TO, c.typed.c_str());
            dialog.Command(IDOK, 0);
            EXPECT_EQ(dialog.IsWindowValid(), !c.sent);
            if (!c.sent) {
                EXPECT_EQ(TipAt(dialog, IDC_EMAILSEND_TO), "Introduzca una dirección electrónica válida.");
            }
        });
        EXPECT_EQ(result, c.sent);
        EXPECT_EQ(Setting("Settings", "EmailTo"), c.stored);
    }
    // One call for three attempts shows that the refused ones never reached the mail script.
    ASSERT_EQ(script.Calls().size(), 1u);
    EXPECT_THAT(script.Calls()[0], ElementsAre("send_email_attach", "a@example.com ,  b@example.org",
                                               "a@example.com ,  b@example.org", kBrowserSubject, kBrowserBody,
                                               recording, "true"));
}

// A recipient list of exactly n characters: short addresses, then one that ends the list at n
// and that a cut at 259 characters would leave a valid address of another mailbox.
std::vector<std::string> RecipientsOfLength(size_t n)
{
    // length counts every address so far with its ", " separator, so the last address can be sized
    // to end the list at exactly n.
    std::vector<std::string> addresses;
    size_t length = 0;
    const std::string domain = "@example.com";
    // A short address is 17 characters and takes 19 with its separator; the loop stops while there
    // is room for the last one. For n = 259 it makes 12 addresses, 228 characters, and the last
    // gets 259 - 228 - 12 = 19 letters before its domain.
    for (int i = 0; length + 19 + 2 + 4 + domain.size() <= n; i++) {
        char one[32];
        // Four digits keep every address the same length, which the loop's sum relies on.
        snprintf(one, sizeof one, "r%04d@example.com", i);
        addresses.push_back(one);
        length += std::string(one).size() + 2;
    }
    // The last one takes the rest: at least 4 letters before the domain.
    addresses.push_back(std::string(n - length - domain.size(), 'z') + domain);
    return addresses;
}

std::string Joined(const std::vector<std::string>& addresses, const char* separator)
{
    // The separator goes in front of each address but the first, so the result has none at its end
    // and its length is the sum that RecipientsOfLength worked out.
    std::string all;
    for (const std::string& a : addresses)
        all += (all.empty() ? "" : separator) + a;
    return all;
}

// A list typed through the dialog reaches the SMTP server whole, or is refused with the limit
// named and nothing is sent: it is never cut into other addresses.
TEST_F(EmailDialogTest, ARecipientListIsSentWholeOrRefusedWithItsLimit)
{
    // A real server takes the messages, so the recipients are checked as they arrived and not as
    // the dialog meant to send them.
    AiosmtpdServer server("", "");
    ASSERT_TRUE(server.Listening()) << server.Why();
    SetEmail({{"SetViewed", "1"}, {"DefaultsSet", "1"}, {"UseAppleMail", "0"}, {"UseSendMail", "0"},
              {"UseSMTPHost", "1"}, {"SendDirect", "0"}, {"MailSMTPHost", server.Host()},
              {"ReplyToEmail", "me@example.com"}});
    // Only accepted lists raise this. The server numbers its stored messages the same way, so the
    // count gives both the log text to wait for and the file to read.
    int messages = 0;
    // The longest list allowed, one character more, and one far beyond the limit.
    for (size_t n : {259, 260, 600}) {
        SCOPED_TRACE(n);
        const std::vector<std::string> addresses = RecipientsOfLength(n);
        const std::string typed = Joined(addresses, ", ");
        // The limit is tested to the character, so the length and the validity of the list are
        // confirmed before it is used.
        ASSERT_EQ(typed.size(), n);
        ASSERT_TRUE(LEmail::ValidateAddress(typed.c_str()));
        LEmailSend send;
        send.szSubject = kBrowserSubject;
        send.szMessage = kBrowserBody;
        const bool result = RunSend(send, [&](LEmailSend& dialog) {
            Type(dialog, IDC_EMAILSEND_TO, typed);
            dialog.Command(IDOK, 0);
            if (n > 259) {
                EXPECT_TRUE(dialog.IsWindowValid());
                EXPECT_EQ(TipAt(dialog, IDC_EMAILSEND_TO),
                          "La lista de direcciones no puede tener más de 259 caracteres.");
            }
        });
        EXPECT_EQ(result, n <= 259);
        if (n <= 259) {
            messages++;
            ASSERT_TRUE(server.WaitForText("message " + std::to_string(messages))) << server.Log();
            const std::string summary = ReadWholeFile(server.Store() + "/" + std::to_string(messages) + ".json");
            // The whole list is compared in its order, so a missing, shortened or altered
            // recipient would show.
            EXPECT_THAT(summary, HasSubstr("\"to\": [\"" + Joined(addresses, "\", \"") + "\"]"));
        }
    }
    // Looks for the number after the last accepted message: a refused list must not have been sent
    // in any form.
    EXPECT_THAT(server.Log(), Not(HasSubstr("message " + std::to_string(messages + 1))));
}

// Direct delivery that reaches one of two recipients: the errors are shown, the field (and the
// stored list) keep only the one not reached, and OK again sends to that one alone.
TEST_F(EmailDialogTest, AfterAPartialSendTheFieldKeepsOnlyThoseNotReached)
{
    // Direct delivery connects to port 25, so the reachable exchanger must hold that port; where
    // it cannot be bound, there is nothing to test.
    ScriptedSMTPServer up("{}", "127.0.0.13", 25);
    if (!up.Listening())
        GTEST_SKIP() << "port 25 of 127.0.0.13 cannot be bound here: " << up.Why();
    // Nothing listens on 127.0.0.14.
    MXServer dns({"up.test,127.0.0.13,10", "down.test,127.0.0.14,10"});
    ASSERT_TRUE(dns.Listening()) << dns.Why();
    ASSERT_TRUE(LUserSettingSetString(EMAIL_MX_SETTINGS_SECTION, EMAIL_MX_SETTINGS_RESOLVER, dns.Address().c_str()));
    // UseSMTPHost "0" with the two local routes off leaves direct delivery, which is the route
    // that can reach some recipients and miss others.
    SetEmail({{"SetViewed", "1"}, {"DefaultsSet", "1"}, {"UseAppleMail", "0"}, {"UseSendMail", "0"},
              {"UseSMTPHost", "0"}, {"ReplyToEmail", "me@example.com"}});
    // Each error in its alert: the one not reached and the summary, then the one not reached again.
    AlertLog alerts;
    // The alerts are modal, so their answers are queued before the sending starts.
    for (int i = 0; i < 3; i++)
        alerts.Answer(appkit::kAlertFirstButtonReturn);
    LEmailSend send;
    send.szSubject = kBrowserSubject;
    send.szMessage = kBrowserBody;
    const bool result = RunSend(send, [&](LEmailSend& dialog) {
        Type(dialog, IDC_EMAILSEND_TO, "second@up.test, first@down.test");
        dialog.Command(IDOK, 0);
        EXPECT_TRUE(dialog.IsWindowValid());
        char text[LSTR];
        // The address that was reached is taken out of the field, so pressing OK again cannot send
        // it the same message twice.
        EXPECT_STREQ(dialog.GetText(IDC_EMAILSEND_TO, text), "first@down.test");
        EXPECT_EQ(TipAt(dialog, IDC_EMAILSEND_TO),
                  "El correo no llegó a las direcciones que quedan en el campo; las demás ya lo recibieron.");
        EXPECT_EQ(up.Connections(), 1);
        // Again: only the one kept is tried, the one reached gets nothing twice.
        dialog.Command(IDOK, 0);
        EXPECT_TRUE(dialog.IsWindowValid());
        EXPECT_STREQ(dialog.GetText(IDC_EMAILSEND_TO, text), "first@down.test");
        // The count of the reachable server has not moved, so the second attempt went only to the
        // address that was kept.
        EXPECT_EQ(up.Connections(), 1);
    });
    EXPECT_FALSE(result);
    // The dialog is cancelled in the end, yet the stored list already holds the shortened text
    // from the failed send.
    EXPECT_EQ(Setting("Settings", "EmailTo"), "first@down.test");
    const std::string shown = Joined(alerts.Lines(), "\n");
    EXPECT_THAT(shown, HasSubstr("No se puede conectar al servidor de correo \"down.test\"."));
    EXPECT_THAT(shown, HasSubstr("El correo se envió a las demás direcciones, pero no llegó a: first@down.test"));
    LUserSettingDeleteItem(EMAIL_MX_SETTINGS_SECTION, EMAIL_MX_SETTINGS_RESOLVER);
}

// Settings never confirmed open before the first send: Cancel there keeps the send dialog open
// and sends nothing; OK there sends by the route just chosen.
TEST_F(EmailDialogTest, UnsetSettingsOpenFirstAndTheirCancelKeepsTheSendDialog)
{
    FakeMailScript script;
    StubSendmail sendmail;
    LEmailSend send;
    send.szSubject = kBrowserSubject;
    send.szMessage = kBrowserBody;
    // One flag for each opening, so the test knows that the settings came up both times and not
    // just once.
    bool cancelledCame = false;
    bool chosenCame = false;
    const bool result = RunSend(send, [&](LEmailSend& dialog) {
        Type(dialog, IDC_EMAILSEND_TO, "rcpt@example.com");
        // The work is posted before OK is pressed, because the command does not return until the
        // settings it opens are closed.
        WhenSettingsOpen(cancelledCame, [](LEmailSendSettingsDlg& settings) { settings.Command(IDCANCEL, 0); });
        dialog.Command(IDOK, 0);
        EXPECT_TRUE(cancelledCame);
        EXPECT_TRUE(dialog.IsWindowValid());
        // Cancelling the settings must stop the send altogether, so neither local route may have
        // run.
        EXPECT_TRUE(script.Calls().empty());
        EXPECT_FALSE(sendmail.Ran());

        WhenSettingsOpen(chosenCame, [](LEmailSendSettingsDlg& settings) {
            Click(settings, IDC_EMAIL_USE_SENDMAIL);
            settings.Command(IDOK, 0);
        });
        dialog.Command(IDOK, 0);
        EXPECT_TRUE(chosenCame);
        // This time the settings were confirmed, so the same command goes on to send and closes
        // the dialog.
        EXPECT_FALSE(dialog.IsWindowValid());
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(Setting("Email", "SetViewed"), "1");
    // The route is the one picked a moment ago and not the default, so the mail script stays
    // unused.
    EXPECT_TRUE(script.Calls().empty());
    ASSERT_TRUE(sendmail.Ran());
    // The blank-free line breaks on both sides show that To and Subject are neighbouring header
    // lines with nothing added between them.
    EXPECT_THAT(sendmail.Input(), HasSubstr("\nTo: rcpt@example.com\nSubject: " + std::string(kBrowserSubject) + "\n"));
}

// A route that fails: its error alert over the progress window, then the summary tip at the
// address; the dialog stays open for another try.
TEST_F(EmailDialogTest, AFailedSendKeepsTheDialogOpenWithTheSummaryTip)
{
    SetEmail({{"SetViewed", "1"}, {"DefaultsSet", "1"}});
    FakeMailScript script(1);
    AlertLog alerts;
    // The answer is queued beforehand, since the error alert waits for a button while the send is
    // still inside the OK command.
    alerts.Answer(appkit::kAlertFirstButtonReturn);
    LEmailSend send;
    send.szSubject = kBrowserSubject;
    const bool result = RunSend(send, [&](LEmailSend& dialog) {
        Type(dialog, IDC_EMAILSEND_TO, "rcpt@example.com");
        dialog.Command(IDOK, 0);
        EXPECT_TRUE(dialog.IsWindowValid());
        EXPECT_EQ(TipAt(dialog, IDC_EMAILSEND_TO),
                  "No se puede enviar el correo electrónico, verifique la configuración y la dirección de envío.");
    });
    EXPECT_FALSE(result);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_THAT(alerts.Lines()[0], HasSubstr("Hubo un problema al ejecutar la secuencia de comandos"));
    // One call shows that the failure is reported and not quietly tried again.
    EXPECT_EQ(script.Calls().size(), 1u);
}

// A person e-mails a recording for the first time: the send dialog, the settings it opens (SMTP
// with the server, account and secure connection), and the message on the local server over
// STARTTLS with AUTH LOGIN, the recording byte-exact.
TEST_F(EmailDialogTest, TheRecordingReachesTheServerOverSTARTTLSWithAuthLogin)
{
    const TestCertificates& certificates = TestCertificates::Get();
    ASSERT_TRUE(certificates.ok) << certificates.why;
    // The test authority is trusted for the length of this scope, which lets the client accept the
    // local server's certificate.
    ScopedTrustedTestCA trust;
    AiosmtpdServer server("cuenta@example.org", "clave de prueba");
    ASSERT_TRUE(server.Listening()) << server.Why();
    std::string bytes(300000, '\0');
    // The values run 7, 38, 69 and so on, and repeat every 251 bytes. They include zeros and
    // line-end bytes, and the odd period does not fall in step with encoded lines, so a lost,
    // doubled or converted byte changes the result.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (char)((i * 31 + 7) % 251);
    const std::string recording = MakeScratchFolder("recordings") + "/2026-12-15 101500.wav";
    WriteWholeFile(recording, bytes);

    LEmailSend send;
    send.szAttachment = recording.c_str();
    send.szSubject = kBrowserSubject;
    send.szMessage = kBrowserBody;
    bool settingsCame = false;
    TraceCapture trace;
    const bool result = RunSend(send, [&](LEmailSend& dialog) {
        Type(dialog, IDC_EMAILSEND_TO, "destino@example.com");
        // The first OK opens the settings because none were confirmed, so their work is posted
        // ahead of it.
        WhenSettingsOpen(settingsCame, [&](LEmailSendSettingsDlg& settings) {
            Click(settings, IDC_EMAIL_USE_SMTP);
            Type(settings, IDC_EMAIL_SMTP_HOST, server.Host());
            Type(settings, IDC_EMAIL_USER, "cuenta@example.org");
            Type(settings, IDC_EMAIL_PASSWORD, "clave de prueba");
            // A click toggles the box, so it is made only when the box is off.
            if (!settings.GetCheck(IDC_EMAIL_USE_SSL))
                Click(settings, IDC_EMAIL_USE_SSL);
            Type(settings, IDC_EMAIL_REPLY, "cuenta@example.org");
            settings.Command(IDOK, 0);
            EXPECT_FALSE(settings.IsWindowValid());
        });
        dialog.Command(IDOK, 0);
    });
    EXPECT_TRUE(settingsCame);
    // Nothing after this can hold if the send failed, so the test stops here and shows the
    // server's log.
    ASSERT_TRUE(result) << server.Log();
    ASSERT_TRUE(server.WaitForText("message 1")) << server.Log();
    // The server's own record shows that the login was made after the connection had been
    // encrypted.
    EXPECT_THAT(server.Log(), HasSubstr("auth cuenta@example.org tls=True ok"));
    const std::string summary = ReadWholeFile(server.Store() + "/1.json");
    EXPECT_THAT(summary, HasSubstr("\"from\": \"cuenta@example.org\""));
    EXPECT_THAT(summary, HasSubstr("\"to\": [\"destino@example.com\"]"));
    EXPECT_THAT(summary, HasSubstr("\"subject\": \"" + std::string(kBrowserSubject) + "\""));
    EXPECT_THAT(summary, HasSubstr("\"filename\": \"2026-12-15 101500.wav\""));
    // The attachment as the server decoded it, compared byte for byte with what was written to
    // disk.
    EXPECT_EQ(ReadWholeFile(server.Store() + "/1.part1"), bytes);
    // The password passed through typing, storing and logging in while the trace was captured, and
    // must not appear anywhere in it.
    EXPECT_THAT(trace.Text(), Not(HasSubstr("clave de prueba")));
}

TEST_F(EmailDialogTest, HelpOpensTheEmailArticleFromBothDialogs)
{
    std::vector<std::string> opened;
    // The handler takes the place of really opening the address and answers that it was accepted,
    // so the test can record it.
    appkit::SetOpenHandler([&](const std::string& url) {
        opened.push_back(url);
        return appkit::kOpenAccepted;
    });
    SetEmail({{"SetViewed", "1"}, {"DefaultsSet", "1"}});
    LEmailSend send;
    RunSend(send, [&](LEmailSend& dialog) {
        // Help is no answer to the dialog: it has to stay open, as the options command that
        // follows needs it.
        dialog.Command(IDHELP, 0);
        bool came = false;
        // Posted before the options command, which stays inside the settings dialog until this
        // work is done and the helper has cancelled it.
        WhenSettingsOpen(came, [](LEmailSendSettingsDlg& settings) { settings.Command(IDHELP, 0); });
        dialog.Command(IDC_EMAILSEND_OPTIONS, 0);
        EXPECT_TRUE(came);
        EXPECT_TRUE(dialog.IsWindowValid());
    });
    // The handler refers to a local list, so it is removed before that list goes away.
    appkit::SetOpenHandler(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    // Both dialogs must lead to the same article, and the ending checks which one it is.
    EXPECT_EQ(opened[0], opened[1]);
    EXPECT_THAT(opened[0], testing::EndsWith("/10018"));
}

// In the program's font every text of the settings dialog shows whole, and the mail-program
// route names the desktop's mail program.
TEST_F(EmailDialogTest, DISABLED_EveryTextShowsWholeInThisDesktopsWords)
{
    // The texts depend on the font and scale of the screen, so this is run by name from the next
    // test and not as part of an ordinary run.
    RunSettings([&](LEmailSendSettingsDlg& d) {
        EXPECT_THAT(ui::TextsCut(*d.hwndDlg), testing::IsEmpty());
        EXPECT_THAT(ui::TextsNamingAnotherDesktop(*d.hwndDlg), testing::IsEmpty());
        auto* route = dynamic_cast<appkit::Button*>(LMacWindow::GetControlHandle(d.hwndDlg, IDC_EMAIL_USE_MAIL_PROGRAM));
        // The title can be read only from a control that exists and is a button, so the work stops
        // here otherwise.
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->Title(), "Usar el programa de correo del escritorio para enviar correos electrónicos");
    });
}

// The same check runs on two screen layouts of one size, because text that fits at one scale can
// be cut at the other.
TEST(EmailDialogScreens, EveryTextShowsWholeAtScaleOneAndTwo)
{
    ExpectPassesOnScreen("EmailDialogTest.DISABLED_EveryTextShowsWholeInThisDesktopsWords", "one-1440x900-1x");
    ExpectPassesOnScreen("EmailDialogTest.DISABLED_EveryTextShowsWholeInThisDesktopsWords", "one-1440x900-2x");
}
