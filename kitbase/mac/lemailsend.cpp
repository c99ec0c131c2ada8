// The send dialog and the send job that picks the delivery route.
#include <cstdio>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lemailsend.h"
#include "kitbase/mac/lemailsendprocess.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lemail.h"
#include "kitbase/net/lemailsmtp.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"

namespace {

constexpr const char* kSection = "Email";
// How long the summary tip waits for the dialog to be the key window again.
constexpr uint32_t kKeyBackMs = 1000;

// The route keys: a value beginning with '0' is off; empty is on or off as the caller says.
bool IsOn(const char* item, bool whenEmpty)
{
    char value[LSTR];
    LUserSettingGetString(kSection, item, "", value);
    return value[0] ? value[0] != '0' : whenEmpty;
}

// Keeps the password of the store for one send and wipes it afterwards.
struct StoredPassword {
    StoredPassword() { LUserSettingGetPassword(kSection, "SMTPPassword", "", text); }
    ~StoredPassword() { memset(text, 0, sizeof text); }
    char text[LSTR] = {};
};

} // namespace

lprresult_t Process(LProcessInterface& p, LEmailSendProcess& data)
{
    const char* to = data.szEmailTo ? data.szEmailTo : "";
    LDebug::Log("Process(LEmailSendProcess) ", to, false);
    char status[LSTR + 8];
    snprintf(status, sizeof status, "Para: %s", to);
    p.SetStatus(status, 0);
    p.SetStatus("Preparando mensaje", 1);

    if (IsOn("UseAppleMail", true))
        return LEmailSendProcessAppleMail(p, to, data.szSubject, data.szMessage, data.szAttachFiles, data.nFiles, true);
    if (IsOn("UseSendMail", false)) {
        LEmailSendProcessSendMail sendmail;
        sendmail.szEmailTo = to;
        sendmail.szEmailFrom = data.szEmailFrom;
        sendmail.szSubject = data.szSubject;
        sendmail.szMessage = data.szMessage;
        sendmail.szAttachFiles = data.szAttachFiles;
        sendmail.nFiles = data.nFiles;
        return Process(p, sendmail);
    }
    EmailSMTPSendProcess smtp;
    smtp.szEmailTo = to;
    smtp.szEmailFrom = data.szEmailFrom;
    smtp.szSubject = data.szSubject;
    smtp.szMessage = data.szMessage;
    smtp.szAttachFiles = data.szAttachFiles;
    smtp.nFiles = data.nFiles;
    smtp.pFailedTo = &data.failedTo;
    if (IsOn("UseSMTPHost", true)) {
        char host[LSTR];
        char user[LSTR];
        LUserSettingGetString(kSection, "MailSMTPHost", "", host);
        LUserSettingGetString(kSection, "SMTPUserName", "", user);
        StoredPassword password;
        smtp.szMailHost = host;
        smtp.szUserName = user;
        smtp.szPassword = password.text;
        smtp.bSendDirect = IsOn("SendDirect", true);
        smtp.bUseSSL = IsOn("UseSSL", false);
        return Process(p, smtp);
    }
    // Straight to the recipients' mail exchangers.
    smtp.bSendDirect = true;
    smtp.bUseSSL = false;
    return Process(p, smtp);
}

bool LEmailSend::Open(LWindowHandle parent)
{
    return LDialog::Open(parent, kOpenGenDataEmailSend);
}

void LEmailSend::InitDialog()
{
    char value[LSTR];
    LUserSettingGetString("Settings", "EmailTo", "", value);
    SetText(IDC_EMAILSEND_TO, value);
    const double scale = GetBackingScaleFactor();
    LayoutOkCancelHelpSpecial(IDC_EMAILSEND_OPTIONS, 0, 0, (int)(kOpenGenDataEmailSend.width * scale),
                              (int)(kOpenGenDataEmailSend.height * scale));
}

void LEmailSend::Command(int command, int detail)
{
    if (command == IDC_EMAILSEND_OPTIONS) {
        LEmail::SendSettingsDialog(hwndDlg);
        return;
    }
    LDialog::Command(command, detail);
}

void LEmailSend::CmHelp()
{
    LEmailOpenHelpArticle();
}

bool LEmailSend::CmOk()
{
    // Read whole: a list cut to fit would end in a different address, perhaps a valid one.
    const std::string typed = GetTextAndTrim(IDC_EMAILSEND_TO);
    if (typed.size() >= LSTR) {
        BubbleTipShow(bubbleTip, IDC_EMAILSEND_TO, "La lista de direcciones no puede tener más de 259 caracteres.", 3,
                      nullptr);
        return false;
    }
    char to[LSTR];
    tstrlcpy(to, typed.c_str(), LSTR);
    if (!LEmail::ValidateAddress(to)) {
        BubbleTipShow(bubbleTip, IDC_EMAILSEND_TO, "Introduzca una dirección electrónica válida.", 3, nullptr);
        return false;
    }
    LUserSettingSetString("Settings", "EmailTo", to);
    if (!LEmail::SendSettingsIfRequired(hwndDlg))
        return false;

    const char* attachments[1] = {szAttachment};
    LEmailSendProcess job;
    job.szEmailTo = to;
    job.szSubject = szSubject ? szSubject : "";
    job.szMessage = szMessage ? szMessage : "";
    job.szAttachFiles = szAttachment ? attachments : nullptr;
    job.nFiles = szAttachment ? 1 : 0;
    LEmail::CheckInstallDefaults();
    LUserSettingGetString(kSection, "ReplyToEmail", "", job.szEmailFrom);

    const LProcessResult result = ProcessRunAsDialog(hwndDlg, "Enviando correo electrónico", job);
    if (result == LPROCESS_COMPLETE)
        return true;
    // The progress window has just gone and the window system gives the key back in its own
    // time; the tip shows only over the key window.
    SetForegroundWindow(hwndDlg);
    if (wndw)
        cf::RunLoop::RunUntil([this] { return !wndw || wndw->IsKeyWindow(); }, kKeyBackMs);
    // Some got it: only the others stay in the field (and in the setting), so that OK again
    // reaches only them.
    if (!job.failedTo.empty() && job.failedTo != to && job.failedTo.size() < LSTR) {
        SetText(IDC_EMAILSEND_TO, job.failedTo.c_str());
        LUserSettingSetString("Settings", "EmailTo", job.failedTo.c_str());
        BubbleTipShow(bubbleTip, IDC_EMAILSEND_TO,
                      "El correo no llegó a las direcciones que quedan en el campo; las demás ya lo recibieron.", 3,
                      nullptr);
        return false;
    }
    BubbleTipShow(bubbleTip, IDC_EMAILSEND_TO,
                  "No se puede enviar el correo electrónico, verifique la configuración y la dirección de envío.", 3,
                  nullptr);
    return false;
}
