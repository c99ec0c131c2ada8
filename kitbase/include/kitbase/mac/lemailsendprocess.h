#pragma once
// Two delivery routes of the send job that hand the message to software of the system instead of
// speaking SMTP: the system's `sendmail` command, which reads the whole MIME message on its
// standard input, and the desktop's mail program, which the script "emailattach.scpt" of the
// application's resources drives through its handlers "send_email_attach" and "create_email".
// Both are long jobs on the main thread: 0 complete, 1 stopped, 2 failed with an error text.

#include <cstddef>

#include "kitbase/gen/lprocessinterface.h"

class LPipeToChild;

// The script of the mail-program route, in the resources' "resources" folder.
#define LEMAIL_SCRIPT_RESOURCE "emailattach.scpt"

struct LEmailSendProcessSendMail {
    // Recipients separated by commas.
    const char* szEmailTo = "";
    // The sender: empty, or one valid address (anything else is refused before sendmail runs).
    const char* szEmailFrom = "";
    const char* szSubject = "";
    const char* szMessage = "";
    const char* const* szAttachFiles = nullptr;
    size_t nFiles = 0;
};

// Starts sendmail ("-f" sender "-oi" "-t", an argument vector, the program found on PATH, else in
// /usr/sbin or /usr/lib) and writes the message: headers with LF, the text part, each attachment
// as Base64 lines with CR LF. Every attachment must open before sendmail starts. A stop ends
// sendmail before its input ends, so nothing half written is sent; an exit status other than 0
// fails the job with sendmail's own error text.
lprresult_t Process(LProcessInterface& p, LEmailSendProcessSendMail& data);
// One file as Base64 lines into sendmail's input, progress from start over range: 0 written (an
// empty file writes nothing), 1 stopped, 2 when the file cannot be opened or read whole, or
// sendmail no longer reads.
lprresult_t ProcessSendEmailSendMailDataBase64(LProcessInterface& p, LPipeToChild& child, const char* path,
                                               double start, double range);
// The bytes as standard Base64 in lines of at most 76 characters, each with CR LF: 0, or 2 when
// sendmail no longer reads.
lprresult_t ProcessSendEmailStringSendMailBase64(LProcessInterface& p, LPipeToChild& child, const unsigned char* bytes,
                                                 size_t n);

// Hands the message to the desktop's mail program through the script: with attachments (each
// must exist; only the first is handed on) the handler "send_email_attach", else "create_email".
// 0 or 2. When the program may not drive the mail program, the accessibility notice is queued to
// run on the main thread after the job, and the job fails without an error text.
lprresult_t LEmailSendProcessAppleMail(LProcessInterface& p, const char* szEmailAddress, const char* szSubject,
                                       const char* szMessage, const char* const* szAttachFiles, size_t nFiles,
                                       bool bSend);

// The notice that the mail program cannot be driven (unless the user asked not to see it again),
// then the system's privacy settings page. Main thread.
void LEmailAccessibilityNotice();
