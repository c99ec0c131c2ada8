#pragma once
// E-mailing a file: the settings dialog that chooses how mail is delivered (section "Email"), the
// send dialog that asks for the recipients, and the send job that delivers through the chosen
// route: the desktop's mail program, sendmail, an SMTP server, or straight to the recipients' mail
// exchangers. All on the main thread; the job runs under a modal progress window.

#include <cstddef>
#include <string>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/ldialog.h"

// Control ids of the settings dialog.
enum {
    IDC_EMAIL_METHOD_GROUP = 101,
    IDC_EMAIL_USE_MAIL_PROGRAM = 104,
    IDC_EMAIL_USE_SENDMAIL = 105,
    IDC_EMAIL_SEND_DIRECT = 107,
    IDC_EMAIL_USE_SMTP = 108,
    IDC_EMAIL_SMTP_HOST = 110,
    IDC_EMAIL_SMTP_HOST_LABEL = 111,
    IDC_EMAIL_USER = 113,
    IDC_EMAIL_USER_LABEL = 114,
    IDC_EMAIL_PASSWORD = 115,
    IDC_EMAIL_PASSWORD_LABEL = 116,
    IDC_EMAIL_USE_SSL = 117,
    IDC_EMAIL_FALLBACK_DIRECT = 118,
    IDC_EMAIL_REPLY_GROUP = 122,
    IDC_EMAIL_REPLY = 123,
    IDC_EMAIL_REPLY_LABEL = 124,
};
// Control ids of the send dialog.
enum {
    IDC_EMAILSEND_TO = 101,
    IDC_EMAILSEND_TO_LABEL = 102,
    IDC_EMAILSEND_LINE = 103,
    IDC_EMAILSEND_OPTIONS = 104,
};
// The commands the server list sends when a row is picked or confirmed.
constexpr int kEmailHostSelectionConfirmed = 9000;
constexpr int kEmailHostSelectionChanged = 9001;

// The layouts (points from the origin x, y; the Help, OK and Cancel buttons when standardButtons).
void DlgGendlgEMAIL(LWindow& dialog, int x, int y, bool standardButtons);
void DlgGendlgEmailSend(LWindow& dialog, int x, int y, bool standardButtons);
extern const LDialog::OpenGenData kOpenGenDataEMAIL;
extern const LDialog::OpenGenData kOpenGenDataEmailSend;

// The server list's rows after its heading row "--Más populares--": the most used providers, a
// separator, then every provider in alphabetical order. Each row is a name and the server in
// square brackets; a server followed by ":25" takes plain SMTP on port 25.
extern const char* const kEmailPopularProviders[];
extern const size_t kEmailPopularProviderCount;
extern const char* const kEmailProviders[];
extern const size_t kEmailProviderCount;

// The maker's help article on e-mail settings, in the browser.
void LEmailOpenHelpArticle();

class LEmailSendSettingsDlg : public LDialog {
public:
    // Copies the system account once, then shows the stored settings.
    void InitDialog() override;
    // Checks the input (a bubble tip at the first problem keeps the dialog open and stores
    // nothing), then stores every key together.
    bool CmOk() override;
    void EnableControls() override;
    // A provider row picked: the SSL box follows whether its server takes plain SMTP on port 25.
    void Command(int command, int detail) override;
    void CmHelp() override;
};

// The data of one send job.
struct LEmailSendProcess {
    // As typed, without blanks at either end.
    const char* szEmailTo = "";
    const char* szSubject = "";
    const char* szMessage = "";
    // The attachments (here one, or none: null).
    const char* const* szAttachFiles = nullptr;
    size_t nFiles = 0;
    // "Email"/"ReplyToEmail".
    char szEmailFrom[LSTR] = {};
    // After a send by SMTP that failed or stopped: the recipients it did not reach.
    std::string failedTo;
};

// The send job: the route the settings of section "Email" choose, and its result.
lprresult_t Process(LProcessInterface& p, LEmailSendProcess& data);

class LEmailSend : public LDialog {
public:
    // The attachment's path (null: none), the subject and the body; the opener keeps them.
    const char* szAttachment = nullptr;
    const char* szSubject = "";
    const char* szMessage = "";

    // Runs the dialog modally over the parent view; true when the mail went out.
    bool Open(LWindowHandle parent);
    // The last recipient list.
    void InitDialog() override;
    // "Opciones...": the settings dialog.
    void Command(int command, int detail) override;
    void CmHelp() override;
    // Checks the recipients, makes sure the settings were seen once and runs the send job; true
    // (the dialog closes) only when it completed.
    bool CmOk() override;
};
