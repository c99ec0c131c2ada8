#pragma once
// Sending one e-mail message by SMTP, through the user's server (submission port 587, then 25;
// STARTTLS; AUTH LOGIN) or straight to each recipient's mail exchanger, and the shorter job that
// checks the server settings without sending (the same session, stopping after a test
// recipient). Both are long jobs: results 0 complete, 1 stopped, 2 failed after an error reported
// with SetError (Spanish texts for the user, English trace).
//
// With bUseSSL set and a user name given, the password is only ever sent over TLS: a server that
// offers no STARTTLS, or one whose STARTTLS fails, ends the job before AUTH.

#include <cstddef>
#include <string>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lsslsocket.h"

class LReadFile;

struct EmailSMTPSendProcess {
    // Recipients separated by commas (blanks allowed around them).
    const char* szEmailTo = "";
    // Empty: "Kelvaro@" and the host setting (without its port), or the recipients' domain.
    const char* szEmailFrom = "";
    const char* szSubject = "";
    // Lines separated by CR LF.
    const char* szMessage = "";
    // Full paths of the attachments; may be null.
    const char* const* szAttachFiles = nullptr;
    size_t nFiles = 0;
    // "host[:port]"; empty: straight to the recipients' mail exchangers.
    const char* szMailHost = "";
    // Empty: no authentication, and HELO in place of EHLO.
    const char* szUserName = "";
    const char* szPassword = "";
    // Deliver straight to the mail exchangers when the server cannot be reached.
    bool bSendDirect = false;
    bool bUseSSL = false;
    // When given: after a failed or stopped send, the recipients the message did not reach
    // (", " between them), so that sending again reaches only those; emptied at the start.
    std::string* pFailedTo = nullptr;
};

struct EmailSMTPVerifyProcess {
    const char* szMailHost = "";
    const char* szUserName = "";
    const char* szPassword = "";
    const char* szEmailFrom = "";
    bool bUseSSL = false;
};

// The mailbox the settings check offers as its recipient (it sends nothing there).
#define EMAIL_SMTP_VERIFY_RECIPIENT "smtpcheck@kelvaro.invalid"

// Each reply line is kept to this many characters (its line end left out).
#define EMAIL_SMTP_LINE_CHARS 257
// A reply ends within these: lines (continuation lines and the last), bytes, and milliseconds
// from its first wait (the connect time-out). A server that keeps sending and never ends its
// reply fails the step.
#define EMAIL_SMTP_REPLY_MAX_LINES 256
#define EMAIL_SMTP_REPLY_MAX_BYTES 65536
#define EMAIL_SMTP_REPLY_MAX_MS 60000

lprresult_t Process(LProcessInterface& p, EmailSMTPSendProcess& data);
lprresult_t Process(LProcessInterface& p, EmailSMTPVerifyProcess& data);

// Traces "ProcessSendEmailSMTPSend " and the text, then sends it (20,000 ms).
lprresult_t ProcessSendEmailSMTPSend(LProcessInterface& p, LSSLSocketTCP& s, const char* text);
// The three texts joined into one command line (at most 259 characters), then as above.
lprresult_t ProcessSendEmailSMTPSend(LProcessInterface& p, LSSLSocketTCP& s, const char* a, const char* b,
                                     const char* c);
// One whole reply, line by line (60,000 ms for each wait): code = the number at the start of the
// last line (0 without digits or without a reply); text (LSTR characters, may be null) = what
// follows the first ':' of the reply, without CR and LF. Nothing after the reply's last line is
// taken from the socket: a server that sends the next reply in the same segment has it read by
// the next call. A line that the connection's end cuts short fails (2).
lprresult_t ProcessSendEmailSMTPRecv(LProcessInterface& p, LSSLSocketTCP& s, int& code, char* text);
// The same (40,000 ms for each wait); startTLS tells whether "STARTTLS" occurs in any line.
lprresult_t ProcessSendEmailSMTPRecvEhloResponse(LProcessInterface& p, LSSLSocketTCP& s, bool& startTLS, int& code);
// An AUTH LOGIN answer (user name or password): traced only as "<credentials>", then sent as
// Base64. False when the send failed, with its result in result.
bool ProcessSendEmailSMTPCredential(LProcessInterface& p, LSSLSocketTCP& s, const char* value, lprresult_t& result);
// The bytes in standard Base64 as lines of at most 76 characters, each with CR LF (20,000 ms a
// line); nothing is traced. The first failed send ends it with its result.
lprresult_t ProcessSendEmailStringBase64(LProcessInterface& p, LSSLSocketTCP& s, const unsigned char* bytes, size_t n);

// The message text after DATA was accepted (headers, body, attachments); from is the sender.
lprresult_t ProcessSendEmailSMTPData(LProcessInterface& p, EmailSMTPSendProcess& data, LSSLSocketTCP& s,
                                     const char* from);
// The multipart boundary for the body (64 bytes): "gc0p4Jq0M2Yt08jU534c" and the first number of
// 0 to 99 whose boundary does not occur in the body, else 99.
void LEmailChooseBoundary(char* boundary, const char* body);
// The attachment file read into buffer up to size bytes; fewer only at its end.
size_t LEmailReadFull(LReadFile& file, unsigned char* buffer, size_t size);
// The body: lines of at most 700 characters, a leading '.' doubled, no line end after the last.
lprresult_t ProcessSendEmailSMTPDataMessageContent(LProcessInterface& p, LSSLSocketTCP& s, const char* text);
// One attachment as Base64 lines (57 bytes of the file a line), progress from start over range.
// A file that cannot be opened or read fails (2, with an error text); an empty file sends
// nothing. A stop request ends it early with 0: the caller sees the stop before the end mark.
lprresult_t ProcessSendEmailSMTPSendDataBase64(LProcessInterface& p, LSSLSocketTCP& s, const char* path,
                                               double start, double range);

// The name this machine gives in EHLO/HELO (LSTR bytes): the reverse look-up of its private
// address, else the canonical name of its host name, else "127.0.0.1".
void LEmailLocalHostName(char* name);

// The resolver the mail-exchanger look-up asks: "address[:port]" (port 53 unless given); empty,
// the system's resolver.
#define EMAIL_MX_SETTINGS_SECTION "Network"
#define EMAIL_MX_SETTINGS_RESOLVER "MXResolver"
