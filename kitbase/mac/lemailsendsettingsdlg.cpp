// The e-mail settings dialog: how mail is delivered, stored in section "Email".
#include <algorithm>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lemailsend.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lemail.h"

namespace {

constexpr const char* kSection = "Email";
// Always row 0 of the server list. The search in InitDialog starts after it and CmOk takes it as
// no server, so it must stay the first row added.
const char kHeadingRow[] = "--Más populares--";

// A stored boolean is set when it is neither empty nor begins with '0'.
bool IsSet(const char* item)
{
    char value[LSTR];
    LUserSettingGetString(kSection, item, "", value);
    return value[0] != 0 && value[0] != '0';
}

// Writes an explicit "0" rather than an empty value. The send job gives an empty route key a
// default of its own, for example on for UseAppleMail, so an empty value would not reliably mean
// off.
void StoreBool(const char* item, bool on)
{
    LUserSettingSetString(kSection, item, on ? "1" : "0");
}

// The server of the combo's text: between '[' and the next ']' (or the end) when it has a '[',
// else the whole text; at most 259 characters.
std::string ServerOfText(const char* text)
{
    // "Ejemplo [smtp.ejemplo.com]" gives "smtp.ejemplo.com", and "[abc" without a closing bracket
    // gives "abc". The result may be empty, as for "[]", which CmOk treats as a missing server.
    const char* open = strchr(text, '[');
    if (!open)
        return std::string(text).substr(0, LSTR - 1);
    const char* start = open + 1;
    const char* close = strchr(start, ']');
    return std::string(start, close ? (size_t)(close - start) : strlen(start)).substr(0, LSTR - 1);
}

} // namespace

void LEmailSendSettingsDlg::InitDialog()
{
    LDebug::Log("LEmailSendSettingsDlg::InitDialog", false);
    LEmail::CheckInstallDefaults();
    // The order of the tests matters. SendDirect is also stored as the fallback of the SMTP route,
    // so UseSMTPHost has to be asked first: with both at "1" the route is SMTP with the fallback
    // box ticked. With no key set, the mail program stays selected.
    int route = IDC_EMAIL_USE_MAIL_PROGRAM;
    if (IsSet("UseSMTPHost"))
        route = IDC_EMAIL_USE_SMTP;
    else if (IsSet("SendDirect"))
        route = IDC_EMAIL_SEND_DIRECT;
    else if (IsSet("UseSendMail"))
        route = IDC_EMAIL_USE_SENDMAIL;
    SetRadioCheck(route, true);
    SetCheck(IDC_EMAIL_FALLBACK_DIRECT, IsSet("SendDirect"));

    CBPromptSet(IDC_EMAIL_SMTP_HOST, "p. ej., smtp.ejemplo.com");
    TextPromptSet(IDC_EMAIL_REPLY, "p. ej., nombre@ejemplo.com");
    CBAddString(IDC_EMAIL_SMTP_HOST, kHeadingRow);
    for (size_t i = 0; i < kEmailPopularProviderCount; i++)
        CBAddString(IDC_EMAIL_SMTP_HOST, kEmailPopularProviders[i]);
    CBAddSeparator(IDC_EMAIL_SMTP_HOST);
    for (size_t i = 0; i < kEmailProviderCount; i++)
        CBAddString(IDC_EMAIL_SMTP_HOST, kEmailProviders[i]);

    char value[LSTR];
    LUserSettingGetString(kSection, "ReplyToEmail", "", value);
    SetText(IDC_EMAIL_REPLY, value);
    char host[LSTR];
    LUserSettingGetString(kSection, "MailSMTPHost", "", host);
    if (host[0]) {
        // The brackets make the whole server name match: "[mail.com]" is not found in a row
        // holding "[smtp.mail.com]". The first hit wins, so a server listed twice selects its row
        // among the popular ones.
        const std::string bracketed = std::string("[") + host + "]";
        int found = -1;
        const int count = CBGetCount(IDC_EMAIL_SMTP_HOST);
        for (int i = 1; i < count && found < 0; i++) {
            char row[LSTR];
            if (strstr(CBGetItemText(IDC_EMAIL_SMTP_HOST, i, row), bracketed.c_str()))
                found = i;
        }
        if (found >= 0)
            CBSetCurSel(IDC_EMAIL_SMTP_HOST, found);
        else
            CBSetText(IDC_EMAIL_SMTP_HOST, host);
    }
    // Attached after the stored host has been put back. From here on a choice of row arrives in
    // Command, which changes the SSL box.
    HandleCBSelChange(IDC_EMAIL_SMTP_HOST, kEmailHostSelectionChanged);
    HandleCBSelOK(IDC_EMAIL_SMTP_HOST, kEmailHostSelectionConfirmed);

    LUserSettingGetString(kSection, "SMTPUserName", "", value);
    SetText(IDC_EMAIL_USER, value);
    char password[LSTR];
    LUserSettingGetPassword(kSection, "SMTPPassword", "", password);
    SetPasswordText(IDC_EMAIL_PASSWORD, password);
    // The control has the password now, so the copy on the stack is wiped.
    memset(password, 0, sizeof password);
    // The stored value is applied last and so has the final word over the box.
    SetCheck(IDC_EMAIL_USE_SSL, IsSet("UseSSL"));
}

void LEmailSendSettingsDlg::EnableControls()
{
    const bool smtp = GetRadioCheck(IDC_EMAIL_USE_SMTP);
    // The reply address is needed by both SMTP and direct sending, the same two routes for which
    // CmOk checks it.
    const bool reply = smtp || GetRadioCheck(IDC_EMAIL_SEND_DIRECT);
    EnableControl(GetControlHandle(hwndDlg, IDC_EMAIL_USE_MAIL_PROGRAM), true);
    for (int cid : {IDC_EMAIL_SMTP_HOST, IDC_EMAIL_SMTP_HOST_LABEL, IDC_EMAIL_USER, IDC_EMAIL_USER_LABEL,
                    IDC_EMAIL_PASSWORD, IDC_EMAIL_PASSWORD_LABEL, IDC_EMAIL_USE_SSL, IDC_EMAIL_FALLBACK_DIRECT})
        EnableControl(GetControlHandle(hwndDlg, cid), smtp);
    for (int cid : {IDC_EMAIL_REPLY, IDC_EMAIL_REPLY_LABEL})
        EnableControl(GetControlHandle(hwndDlg, cid), reply);
}

void LEmailSendSettingsDlg::Command(int command, int detail)
{
    if (command == kEmailHostSelectionConfirmed || command == kEmailHostSelectionChanged) {
        const int row = CBGetCurSel(IDC_EMAIL_SMTP_HOST);
        // With -1 no row is selected, as for a typed server, and the SSL box stays as the user
        // left it.
        if (row != -1) {
            char text[LSTR];
            CBGetItemText(IDC_EMAIL_SMTP_HOST, row, text);
            // Servers marked ":25" take plain SMTP on port 25 only.
            SetCheck(IDC_EMAIL_USE_SSL, strstr(text, ":25") == nullptr);
        }
        return;
    }
    LDialog::Command(command, detail);
}

// Reads and checks the whole form before storing anything: a return of false leaves every setting
// as it was and shows a tip at the field concerned.
bool LEmailSendSettingsDlg::CmOk()
{
    LDebug::Log("LEmailSendSettingsDlg::CmOk", false);
    char text[LSTR];
    CBGetTextAndTrim(IDC_EMAIL_SMTP_HOST, text);
    std::string server;
    // Row 0 is the heading, so choosing it leaves the server empty. Typed text without a selected
    // row is accepted.
    if (text[0] && CBGetCurSel(IDC_EMAIL_SMTP_HOST) != 0)
        server = ServerOfText(text);

    // Each read whole, then taken only when it fits: a text cut to fit would be another name,
    // password or address.
    static const struct {
        int cid;
        const char* tip;
    } kTooLong[] = {
        {IDC_EMAIL_USER, "El nombre de usuario no puede tener más de 259 caracteres."},
        {IDC_EMAIL_PASSWORD, "La contraseña no puede tener más de 259 caracteres."},
        {IDC_EMAIL_REPLY, "El correo electrónico de respuesta no puede tener más de 259 caracteres."},
    };
    char user[LSTR];
    char password[LSTR];
    char reply[LSTR];
    // Runs parallel to kTooLong: both must keep the order user, password, reply, and the loop's 3
    // is their common length.
    char* const fields[] = {user, password, reply};
    for (size_t i = 0; i < 3; i++) {
        std::string whole = GetTextAndTrim(kTooLong[i].cid);
        // One place is kept for the terminating zero, so the longest accepted text has LSTR - 1
        // characters.
        const bool fits = whole.size() < LSTR;
        tstrlcpy(fields[i], fits ? whole.c_str() : "", LSTR);
        // Wiped on each round because one of the three texts is the password.
        std::fill(whole.begin(), whole.end(), 0);
        if (!fits) {
            // The password is already copied when the reply address, read after it, turns out too
            // long.
            memset(password, 0, sizeof password);
            BubbleTipShow(bubbleTip, kTooLong[i].cid, kTooLong[i].tip, 3, nullptr);
            return false;
        }
    }
    const bool ssl = GetCheck(IDC_EMAIL_USE_SSL);
    const bool smtp = GetRadioCheck(IDC_EMAIL_USE_SMTP);
    const bool direct = GetRadioCheck(IDC_EMAIL_SEND_DIRECT);

    struct Problem {
        int cid;
        const char* text;
        const char* title;
    };
    const Problem* problem = nullptr;
    static const Problem kNoReply = {
        IDC_EMAIL_REPLY,
        "Si elige SMTP debe introducir una dirección de destinatario válida. Introduzca su correo electrónico.",
        "Se requiere correo electrónico de respuesta"};
    static const Problem kBadReply = {IDC_EMAIL_REPLY, "Introduzca una dirección electrónica válida de destinatario.",
                                      nullptr};
    static const Problem kNoServer = {IDC_EMAIL_SMTP_HOST,
                                      "Si escoge SMTP debe introducir un host de correo electrónico SMTP. Llame a su "
                                      "ISP si no sabe cuál es su host de correo electrónico SMTP.",
                                      "Host de correo requerido"};
    static const Problem kNoUser = {IDC_EMAIL_USER,
                                    "Si su servidor SMTP requiere autenticación, debe introducir un nombre de usuario "
                                    "SMTP para conectarse al servidor.",
                                    "Se requiere nombre de usuario"};
    static const Problem kNoPassword = {IDC_EMAIL_PASSWORD,
                                        "Si su servidor SMTP requiere autenticación, debe introducir una contraseña "
                                        "SMTP válida para conectarse al servidor.",
                                        "Se requiere contraseña"};
    // Only the first problem is reported: SMTP with neither reply address nor server shows the tip
    // for the reply address. The mail program and sendmail routes skip all these checks.
    if ((smtp || direct) && !reply[0])
        problem = &kNoReply;
    else if ((smtp || direct) && !LEmail::ValidateAddress(reply))
        problem = &kBadReply;
    else if (smtp && server.empty())
        problem = &kNoServer;
    else if (smtp && !user[0])
        problem = &kNoUser;
    else if (smtp && !password[0])
        problem = &kNoPassword;
    if (problem) {
        memset(password, 0, sizeof password);
        BubbleTipShow(bubbleTip, problem->cid, problem->text, 3, problem->title);
        return false;
    }

    // One key with two meanings: the fallback box when SMTP is chosen, otherwise the direct route
    // itself. InitDialog relies on the same reading.
    StoreBool("SendDirect", smtp ? GetCheck(IDC_EMAIL_FALLBACK_DIRECT) : direct);
    StoreBool("UseAppleMail", GetRadioCheck(IDC_EMAIL_USE_MAIL_PROGRAM));
    StoreBool("UseSendMail", GetRadioCheck(IDC_EMAIL_USE_SENDMAIL));
    // For the direct route UseAppleMail, UseSendMail and UseSMTPHost all become "0", which is how
    // the send job reaches its last branch.
    StoreBool("UseSMTPHost", smtp);
    // Stored as the bare name without brackets; InitDialog adds them again to find the row. The
    // server, user and password are kept for the other routes too, so switching back to SMTP finds
    // them.
    LUserSettingSetString(kSection, "MailSMTPHost", server.c_str());
    LUserSettingSetString(kSection, "SMTPUserName", user);
    LUserSettingSetPassword(kSection, "SMTPPassword", password);
    memset(password, 0, sizeof password);
    LUserSettingSetString(kSection, "ReplyToEmail", reply);
    StoreBool("UseSSL", ssl);
    // Written only after a successful OK, so SendSettingsIfRequired keeps asking until the form
    // has been accepted once.
    LUserSettingSetString(kSection, "SetViewed", "1");
    return true;
}

void LEmailSendSettingsDlg::CmHelp()
{
    LEmailOpenHelpArticle();
}

bool LEmail::SendSettingsDialog(appkit::View* parent)
{
    // A local object is enough because LDialog runs modally: the run is over before the dialog is
    // destroyed.
    LEmailSendSettingsDlg dialog;
    return dialog.Open(parent, kOpenGenDataEMAIL);
}

// True means that sending may go on, either because the settings were accepted earlier or because
// the dialog now returned true. On false LEmailSend::CmOk gives up before it builds its job.
bool LEmail::SendSettingsIfRequired(appkit::View* parent)
{
    char viewed[LSTR];
    LUserSettingGetString(kSection, "SetViewed", "", viewed);
    if (viewed[0] && strcmp(viewed, "0") != 0)
        return true;
    return SendSettingsDialog(parent);
}
