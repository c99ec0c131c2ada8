// Sending one message by SMTP and checking the server settings: one session, from the greeting to
// QUIT, of which the check is a mode.
#include "kitbase/net/lemailsmtp.h"

#include <netdb.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/net/lbase64.h"
#include "kitbase/net/lemail.h"
#include "kitbase/net/lipaddress.h"
#include "kitbase/net/lipsocketlines.h"
#include "kitbase/unix/lfileref.h"

namespace {

const utimems_t kSendTimeOutMs = 20000;
const utimems_t kRecvTimeOutMs = 60000;
const utimems_t kEhloTimeOutMs = 40000;
const utimems_t kConnectTimeOutMs = 60000;
const utimems_t kDirectRetryWaitMs = 5000;
// What of a reply is kept for its text and the STARTTLS search.
const size_t kReplyKeep = 8192;

const char kNoSecureConnection[] = "No se pudo establecer una conexión segura con el servidor.";
const char kEncryptionRequired[] = "Se requiere cifrado para el servidor de correo electrónico solicitado. Verifique la "
                                   "configuración de correo electrónico.";
const char kInvalidAddress[] = "La dirección de correo electrónico es inválida: %s";

// What the server, the network or the person's settings did is told in plain lines: none of it
// is a fault of the program, and the person gets the Spanish message of the job.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LDebug::Log(text, false);
}

// One whole reply, read line by line through the sockets' line reader: nothing after its last line
// is taken, so what a server sent ahead (the next reply in the same segment) stays in the socket
// for the next read. A reply line without end, or one of more lines, bytes or time than its
// bounds, fails.
lprresult_t RecvReply(LProcessInterface& p, LSSLSocketTCP& s, int& code, char* text, bool* startTLS,
                      utimems_t timeOutMs)
{
    code = 0;
    if (text)
        text[0] = 0;
    if (startTLS)
        *startTLS = false;
    // The reply's lines, each followed by LF, as far as they are kept.
    std::string reply;
    const int64_t started = LClockMonotonicNs();
    size_t bytes = 0;
    size_t lines = 0;
    for (;;) {
        char line[EMAIL_SMTP_LINE_CHARS + 1];
        size_t lineLength = 0;
        bool unending = false;
        bool ended = false;
        const lprresult_t result = LIPSocketRecvLinePieces(
            p, s, timeOutMs,
            [&](const char* piece, size_t n) {
                bytes += n;
                if (bytes > EMAIL_SMTP_REPLY_MAX_BYTES ||
                    LClockMonotonicNs() - started > int64_t(EMAIL_SMTP_REPLY_MAX_MS) * 1000000) {
                    unending = true;
                    return false;
                }
                const size_t kept = std::min(n, size_t(EMAIL_SMTP_LINE_CHARS) - lineLength);
                memcpy(line + lineLength, piece, kept);
                lineLength += kept;
                reply.append(piece, std::min(n, kReplyKeep - std::min(kReplyKeep, reply.size())));
                return true;
            },
            SIZE_MAX, &ended);
        if (unending) {
            Trace("ProcessSendEmailSMTPRecv the reply did not end (%zu bytes, %zu lines so far)", bytes, lines);
            return LPROCESS_FAILED;
        }
        if (result != LPROCESS_COMPLETE) {
            Trace("ProcessSendEmailSMTPRecv receive failed (%s)", LProcessResultName(result));
            return result;
        }
        // A line the connection's end (or a silence past the wait) cut short is no reply: the
        // server never finished it, and its first digits may be those of another code.
        if (!ended) {
            Trace("ProcessSendEmailSMTPRecv the connection ended inside a reply's line (%zu bytes)", bytes);
            return LPROCESS_FAILED;
        }
        bytes++;
        if (reply.size() < kReplyKeep)
            reply += '\n';
        line[lineLength] = 0;
        if (lineLength >= 4 && line[3] == '-') {
            if (++lines >= EMAIL_SMTP_REPLY_MAX_LINES) {
                Trace("ProcessSendEmailSMTPRecv the reply did not end (%zu lines)", lines);
                return LPROCESS_FAILED;
            }
            continue;
        }
        // The last line: its leading digits are the code.
        for (const char* d = line; isdigit((unsigned char)*d) && code < 100000; d++)
            code = code * 10 + (*d - '0');
        if (startTLS)
            *startTLS = reply.find("STARTTLS") != std::string::npos;
        if (text) {
            const size_t colon = reply.find(':');
            size_t n = 0;
            if (colon != std::string::npos)
                for (size_t j = colon + 1; j < reply.size() && n < LSTR - 1; j++)
                    if (reply[j] != '\r' && reply[j] != '\n')
                        text[n++] = reply[j];
            text[n] = 0;
        }
        Trace("Recv:%s", line);
        return LPROCESS_COMPLETE;
    }
}

} // namespace

void LEmailLocalHostName(char* name)
{
    unsigned char bytes[4];
    if (GetLocalHostPrivateIP(bytes)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        memcpy(&a.sin_addr, bytes, 4);
        char host[NI_MAXHOST];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0) {
            tstrlcpy(name, host, LSTR);
            return;
        }
    }
    char own[256];
    if (gethostname(own, sizeof own) == 0) {
        own[sizeof own - 1] = 0;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* list = nullptr;
        if (getaddrinfo(own, nullptr, &hints, &list) == 0 && list && list->ai_canonname) {
            tstrlcpy(name, list->ai_canonname, LSTR);
            freeaddrinfo(list);
            return;
        }
        if (list)
            freeaddrinfo(list);
    }
    tstrlcpy(name, "127.0.0.1", LSTR);
}

namespace {

// Every attachment can be opened and read; else the error is reported.
bool AttachmentsReadable(LProcessInterface& p, const EmailSMTPSendProcess& data)
{
    if (!data.szAttachFiles)
        return true;
    for (size_t i = 0; i < data.nFiles; i++) {
        const char* path = data.szAttachFiles[i] ? data.szAttachFiles[i] : "";
        LReadFile file;
        if (!file.Open(path, LFILESHARING_NONE) || !flocktimed(file.GetHandle(), LOCK_SH, 1000)) {
            Trace("Process(EmailSMTPSendProcess) attachment cannot be opened: %s", path);
            p.SetErrorF("No se puede abrir el archivo adjunto \"%s\".", path);
            return false;
        }
    }
    return true;
}

} // namespace

lprresult_t ProcessSendEmailSMTPSend(LProcessInterface& p, LSSLSocketTCP& s, const char* text)
{
    // The command without its line end.
    size_t shown = strlen(text);
    while (shown && (text[shown - 1] == '\r' || text[shown - 1] == '\n'))
        shown--;
    Trace("ProcessSendEmailSMTPSend %.*s", (int)shown, text);
    return ProcessSend(p, s, text, strlen(text), kSendTimeOutMs);
}

lprresult_t ProcessSendEmailSMTPSend(LProcessInterface& p, LSSLSocketTCP& s, const char* a, const char* b,
                                     const char* c)
{
    // Whole: a command cut to a buffer would name another address and lose its line end.
    const std::string line = std::string(a) + b + c;
    return ProcessSendEmailSMTPSend(p, s, line.c_str());
}

lprresult_t ProcessSendEmailSMTPRecv(LProcessInterface& p, LSSLSocketTCP& s, int& code, char* text)
{
    return RecvReply(p, s, code, text, nullptr, kRecvTimeOutMs);
}

lprresult_t ProcessSendEmailSMTPRecvEhloResponse(LProcessInterface& p, LSSLSocketTCP& s, bool& startTLS, int& code)
{
    return RecvReply(p, s, code, nullptr, &startTLS, kEhloTimeOutMs);
}

bool ProcessSendEmailSMTPCredential(LProcessInterface& p, LSSLSocketTCP& s, const char* value, lprresult_t& result)
{
    LDebug::Log("ProcessSendEmailSMTPSend <credentials>", false);
    result = ProcessSendEmailStringBase64(p, s, (const unsigned char*)value, strlen(value));
    return result == LPROCESS_COMPLETE;
}

lprresult_t ProcessSendEmailStringBase64(LProcessInterface& p, LSSLSocketTCP& s, const unsigned char* bytes, size_t n)
{
    LStringLongTemplate<char> encoded;
    LBase64Encode(bytes, n, encoded, BASE64_FLAG_NOCRLF);
    const char* text = encoded.c_str();
    const size_t length = strlen(text);
    // The lines with their CR LF, sent in one go: the same bytes as line by line.
    std::string lines;
    lines.reserve(length + length / 38 + 2);
    for (size_t at = 0; at < length; at += 76) {
        lines.append(text + at, std::min<size_t>(76, length - at));
        lines += "\r\n";
    }
    if (lines.empty())
        return LPROCESS_COMPLETE;
    return ProcessSend(p, s, lines.data(), lines.size(), kSendTimeOutMs);
}

namespace {

// One SMTP session on a connected socket, from the greeting to QUIT: the send job's, which goes on
// to the message, or the settings check's (verify), which stops after its test recipient. The
// steps are the same; the check reports its own texts, a stop before each of its errors wins, it
// tries no second AUTH after a 503, and a STARTTLS that fails is only traced.
class Session {
public:
    // The send job's session; throughServer: connected to the configured server (not directly to
    // an exchanger), the only one that authenticates.
    Session(LProcessInterface& job, LSSLSocketTCP& socket, EmailSMTPSendProcess& message, bool throughServer)
        : p(job), s(socket), send(&message), verify(false), server(throughServer), name("Process(EmailSMTPSendProcess)"),
          host(message.szMailHost ? message.szMailHost : ""), user(message.szUserName ? message.szUserName : ""),
          password(message.szPassword ? message.szPassword : ""),
          sender(message.szEmailFrom ? message.szEmailFrom : ""), useSSL(message.bUseSSL),
          to(message.szEmailTo ? message.szEmailTo : "")
    {
    }
    // The settings check's session.
    Session(LProcessInterface& job, LSSLSocketTCP& socket, EmailSMTPVerifyProcess& check)
        : p(job), s(socket), send(nullptr), verify(true), server(true), name("Process(EmailSMTPVerifyProcess)"),
          host(check.szMailHost ? check.szMailHost : ""), user(check.szUserName ? check.szUserName : ""),
          password(check.szPassword ? check.szPassword : ""), sender(check.szEmailFrom ? check.szEmailFrom : ""),
          useSSL(check.bUseSSL), to("")
    {
    }

    // The dialogue; the socket is closed whatever its end.
    lprresult_t Run()
    {
        char from[2 * LSTR];
        if (Greeting() && Hello() && StartTLS() && Authenticate() && MailFrom(from) &&
            (verify ? TestRecipient() : Recipients() && Message(from)))
            ended = LPROCESS_COMPLETE;
        s.CloseSocket();
        return ended;
    }

private:
    // Each step: true to go on; false once the session ended, with its result in ended.
    bool End(lprresult_t result)
    {
        ended = result;
        return false;
    }
    // A refusal the user is told of; the check gives way to a stop first.
    bool Refuse(const char* text)
    {
        if (verify && p.IsToStop())
            return End(LPROCESS_STOPPED);
        p.SetError(text);
        return End(LPROCESS_FAILED);
    }
    bool RefuseF(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[4096];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        return Refuse(text);
    }

    bool Greeting()
    {
        p.SetProgress(verify ? 0.3 : 0.1);
        p.SetStatus("Conectado al servidor", 1);
        int code = 0;
        lprresult_t result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
        if (result == LPROCESS_STOPPED)
            return End(result);
        if (code != 220)
            return verify ? Refuse("Servidor de correo no responde")
                          : RefuseF("Servidor de correo no responde: %s (%d)", to, code);
        if (verify)
            p.ResetDelayWarningTimer();
        LEmailLocalHostName(localName);
        greet = user[0] ? "EHLO " : "HELO ";
        return true;
    }

    // EHLO (with a user name) or HELO, and its reply's 250.
    bool Hello()
    {
        lprresult_t result = ProcessSendEmailSMTPSend(p, s, greet, localName, "\r\n");
        if (result != LPROCESS_COMPLETE)
            return End(result);
        int code = 0;
        result = useSSL ? ProcessSendEmailSMTPRecvEhloResponse(p, s, offersTLS, code)
                        : ProcessSendEmailSMTPRecv(p, s, code, nullptr);
        if (result == LPROCESS_STOPPED)
            return End(result);
        if (code == 250)
            return true;
        if (verify)
            return RefuseF("Error en servidor del host de correo (HELO no aceptado): %d", code);
        if (code == 504)
            return RefuseF("Error de servidor host de correo (HELO no aceptado, código de error 504) para correo de "
                           "destino %s - generalmente significa que la dirección electrónica no es válida.",
                           to);
        return RefuseF("Error en servidor del host de correo (HELO no aceptado): %d emailto: %s", code, to);
    }

    // STARTTLS when offered and asked for. What the server sent after its 220 stays in the socket,
    // where the handshake meets it (and fails): nothing said in clear passes for an encrypted reply.
    bool StartTLS()
    {
        if (!offersTLS || !useSSL)
            return true;
        lprresult_t result = ProcessSendEmailSMTPSend(p, s, "STARTTLS\r\n");
        if (result == LPROCESS_STOPPED)
            return End(result);
        if (result != LPROCESS_COMPLETE) {
            Trace("%s send STARTTLS failed", name);
            return true;
        }
        int code = 0;
        char text[LSTR];
        result = ProcessSendEmailSMTPRecv(p, s, code, text);
        if (result == LPROCESS_STOPPED)
            return End(result);
        if (code != 220) {
            Trace("%s receive STARTTLS failed - %s - error %d", name, result == LPROCESS_COMPLETE ? text : "",
                  code);
            return true;
        }
        if (!s.ConvertSocketToSSL(&p)) {
            if (p.IsToStop())
                return End(LPROCESS_STOPPED);
            if (!verify)
                return Refuse(kNoSecureConnection);
            Trace("%s ConvertSocketToSSL failed", name);
            return true;
        }
        result = ProcessSendEmailSMTPSend(p, s, greet, localName, "\r\n");
        if (result == LPROCESS_COMPLETE)
            result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
        if (result != LPROCESS_COMPLETE)
            return End(result);
        if (code != 250)
            Trace("%s HELO after STARTTLS answered %d", name, code);
        return true;
    }

    // AUTH LOGIN with the user name and password, through the configured server only.
    bool Authenticate()
    {
        if (!server || !user[0])
            return true;
        // The password never goes over a connection that was meant to be encrypted and is not.
        if (useSSL && !s.IsSSLEnabled()) {
            Trace("%s no TLS for the credentials, not authenticating", name);
            return Refuse(kNoSecureConnection);
        }
        int code = 0;
        if (!Command("AUTH LOGIN\r\n", code))
            return false;
        if (code == 503 && !verify) {
            lprresult_t result = ProcessSendEmailSMTPSend(p, s, greet, localName, "\r\n");
            if (result != LPROCESS_COMPLETE)
                return End(result);
            result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
            if (result == LPROCESS_STOPPED)
                return End(result);
            if (code == 250) {
                if (!Command("AUTH LOGIN\r\n", code))
                    return false;
            } else {
                Trace("%s HELO not accepted after STARTTLS", name);
            }
        }
        if (code == 530)
            return Refuse(kEncryptionRequired);
        if (code != 334) {
            if (!verify)
                Trace("%s AUTH LOGIN answered %d, going on without it", name, code);
            return true;
        }
        if (!Credential(user, code))
            return false;
        if (code != 334 && !verify) {
            Trace("%s AUTH LOGIN did not return 334 after password!", name);
            return true;
        }
        if (code == 334 && !Credential(password, code))
            return false;
        if (code == 235)
            return true;
        if (verify)
            return Refuse("La autenticación del nombre del usuario o contraseña de correo electrónico no fueron "
                          "aceptados");
        return RefuseF("La autenticación del nombre del usuario o contraseña de correo electrónico no fueron "
                       "aceptados (%d): %s",
                       code, to);
    }

    // Sends a command and reads its reply's code; false once the session ended.
    bool Command(const char* command, int& code)
    {
        lprresult_t result = ProcessSendEmailSMTPSend(p, s, command);
        if (result != LPROCESS_COMPLETE)
            return End(result);
        result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
        return result == LPROCESS_STOPPED ? End(result) : true;
    }

    // One AUTH LOGIN answer and its reply's code.
    bool Credential(const char* value, int& code)
    {
        lprresult_t result;
        if (!ProcessSendEmailSMTPCredential(p, s, value, result))
            return End(result);
        result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
        return result == LPROCESS_STOPPED ? End(result) : true;
    }

    // MAIL FROM: the sender given, else "Kelvaro@" and the host setting without its port, or
    // (sending straight to the exchangers) the recipients' domain.
    bool MailFrom(char* from)
    {
        if (verify) {
            p.SetProgress(0.6);
            p.SetStatus("Enviando comandos de prueba al servidor", 1);
        }
        if (sender[0]) {
            tstrlcpy(from, sender, LSTR);
        } else {
            if (!verify)
                LDebug::Log("EmailSMTPSendProcess FROM EMAIL IS BLANK", false);
            char domain[LSTR] = "";
            if (verify || host[0]) {
                SplitPortFromAddr(host, domain, 0);
            } else {
                const char* at = strrchr(to, '@');
                if (!at || !at[1]) {
                    p.SetErrorF(kInvalidAddress, to);
                    return End(LPROCESS_FAILED);
                }
                tstrlcpy(domain, at + 1, LSTR);
            }
            snprintf(from, 2 * LSTR, "Kelvaro@%s", domain);
        }
        lprresult_t result = ProcessSendEmailSMTPSend(p, s, "MAIL FROM:<", from, ">\r\n");
        if (result != LPROCESS_COMPLETE)
            return End(result);
        int code = 0;
        char text[LSTR];
        result = ProcessSendEmailSMTPRecv(p, s, code, text);
        if (result == LPROCESS_STOPPED)
            return End(result);
        if (code == 250)
            return true;
        if (verify)
            return RefuseF("Error en servidor del host de correo (MAIL FROM no fue aceptado). Verifique la "
                           "configuración de correo electrónico. (%d)",
                           code);
        return RefuseF("Error en servidor del host de correo (MAIL FROM no fue aceptado). Verifique la configuración "
                       "de correo electrónico. %s - (%d - %s)",
                       from, code, result == LPROCESS_COMPLETE ? text : "");
    }

    // The check's test recipient, then QUIT.
    bool TestRecipient()
    {
        lprresult_t result = ProcessSendEmailSMTPSend(p, s, "RCPT TO:<", EMAIL_SMTP_VERIFY_RECIPIENT, ">\r\n");
        if (result != LPROCESS_COMPLETE)
            return End(result);
        int code = 0;
        char text[LSTR] = "";
        result = ProcessSendEmailSMTPRecv(p, s, code, text);
        if (result == LPROCESS_STOPPED)
            return End(result);
        if (code == 250 || code == 251) {
            p.SetProgress(0.95);
            p.SetStatus("Desconectando del servidor", 1);
            if (ProcessSendEmailSMTPSend(p, s, "QUIT\r\n") == LPROCESS_COMPLETE) {
                ProcessSendEmailSMTPRecv(p, s, code, nullptr);
                if (code != 221)
                    Trace("%s QUIT answered %d", name, code);
            }
            return true;
        }
        const char* reply = Trimmed(text);
        if (reply[0])
            return RefuseF("Error al intentar enviar mensaje:\r\n[%s]\r\n\r\nTal vez la dirección electrónica está "
                           "equivocada o su servidor SMTP requiere un nombre de usuario o contraseña.\r\nVerifique la "
                           "dirección otra vez y revise la configuración de correo electrónico.",
                           reply);
        return Refuse("Error al enviar correo. Tal vez la dirección electrónica está equivocada o su servidor SMTP "
                      "requiere un nombre de usuario o contraseña. Verifique la dirección otra vez y revise la "
                      "configuración de correo electrónico.");
    }

    // The recipients: the message goes to those accepted; the others are told afterwards.
    bool Recipients()
    {
        int code = 0;
        char text[LSTR] = "";
        for (LEmailAddressListIterator it(to); it.IsValid(); it.Next()) {
            lprresult_t result = ProcessSendEmailSMTPSend(p, s, "RCPT TO:<", *it, ">\r\n");
            if (result != LPROCESS_COMPLETE)
                return End(result);
            result = ProcessSendEmailSMTPRecv(p, s, code, text);
            if (result != LPROCESS_COMPLETE)
                return End(result);
            if (code == 250 || code == 251) {
                accepted++;
            } else {
                Trace("%s RCPT TO:<%s> refused (%d)", name, *it, code);
                refused += (refused.empty() ? "" : ", ") + std::string(*it);
                reasons += (reasons.empty() ? "" : ", ") + std::string(*it) + " (" + std::to_string(code) +
                           (text[0] ? std::string(":") + text : std::string()) + ")";
            }
        }
        if (accepted > 0)
            return true;
        if (p.IsToStop())
            return End(LPROCESS_STOPPED);
        return RefuseF("Error al enviar correo. Tal vez la dirección electrónica está equivocada o su servidor SMTP "
                       "requiere un nombre de usuario o contraseña. Verifique la dirección otra vez y revise la "
                       "configuración de correo electrónico. (%d): %s",
                       code, to);
    }

    // DATA, the message, its end mark and QUIT.
    bool Message(const char* from)
    {
        p.SetProgressIndeterminateOff();
        int code = 0;
        if (!Command("DATA\r\n", code))
            return false;
        if (code != 354)
            return Refuse("Error en servidor del host de correo electrónico (DATA no aceptado)");
        lprresult_t result = ProcessSendEmailSMTPData(p, *send, s, from);
        if (result != LPROCESS_COMPLETE)
            return End(result);

        if (p.IsToStop())
            return End(LPROCESS_STOPPED);
        result = ProcessSendEmailSMTPSend(p, s, "\r\n.\r\n");
        if (result != LPROCESS_COMPLETE)
            return End(result);
        char text[LSTR];
        result = ProcessSendEmailSMTPRecv(p, s, code, text);
        if (result != LPROCESS_COMPLETE)
            text[0] = 0;
        if (code == 250) {
            p.SetProgress(0.95);
            p.SetStatus("Correo electrónico enviado", 1);
            result = ProcessSendEmailSMTPSend(p, s, "QUIT\r\n");
            if (result != LPROCESS_COMPLETE)
                return End(result);
            ProcessSendEmailSMTPRecv(p, s, code, nullptr);
            if (code != 221)
                Trace("%s QUIT answered %d", name, code);
            // Sent, but not to everyone: that is no success.
            if (!refused.empty()) {
                if (send->pFailedTo)
                    *send->pFailedTo = refused;
                return RefuseF("El servidor de correo no aceptó estas direcciones y el correo no les llegó: %s",
                               reasons.c_str());
            }
            return true;
        }
        if (p.IsToStop())
            return End(LPROCESS_STOPPED);
        switch (code) {
        case 554:
            return Refuse("El servidor de correo del destinatario ha rechazado este mensaje debido a una razón no "
                          "especificada. Intente usar una cuenta SMTP para enviar mensajes a esta dirección.");
        case 552:
            return Refuse("El correo excede el límite de tamaño establecido para esta cuenta.");
        case 550:
            return RefuseF("El servidor de correo del destinatario no permite que se reciban mensajes de esta manera. "
                           "Use una cuenta SMTP para envíos a esta dirección. emailto: %s mailhost: %s error: %s",
                           to, host, text);
        default:
            return RefuseF("Error en servidor host de correo electrónico (terminación de datos no aceptada) emailto: "
                           "%s mailhost: %s error: %d",
                           to, host, code);
        }
    }

    // The text without its leading and trailing blanks, in place.
    static char* Trimmed(char* text)
    {
        while (*text == ' ' || *text == '\t')
            text++;
        size_t n = strlen(text);
        while (n && (text[n - 1] == ' ' || text[n - 1] == '\t'))
            text[--n] = 0;
        return text;
    }

    LProcessInterface& p;
    LSSLSocketTCP& s;
    EmailSMTPSendProcess* send;
    const bool verify;
    const bool server;
    // What the trace lines begin with.
    const char* name;
    const char* host;
    const char* user;
    const char* password;
    const char* sender;
    const bool useSSL;
    const char* to;
    char localName[LSTR] = "";
    const char* greet = "HELO ";
    bool offersTLS = false;
    int accepted = 0;
    std::string refused;
    std::string reasons;
    lprresult_t ended = LPROCESS_FAILED;
};

// Direct sending to the exchanger of the one recipient's domain.
lprresult_t SendOneDirect(LProcessInterface& p, EmailSMTPSendProcess& data, bool& connected, LSSLSocketTCP& s)
{
    connected = false;
    const char* at = strrchr(data.szEmailTo, '@');
    if (!at || !at[1]) {
        p.SetErrorF(kInvalidAddress, data.szEmailTo);
        return LPROCESS_FAILED;
    }
    char domain[LSTR];
    tstrlcpy(domain, at + 1, LSTR);
    LIPAddressWithPort address;
    char exchange[LSTR];
    address.EmailMXLookup(domain, exchange);
    for (size_t retriesLeft = 1;; retriesLeft--) {
        const lprresult_t result = ProcessConnect(p, s, exchange, address, kConnectTimeOutMs);
        if (result == LPROCESS_COMPLETE) {
            connected = true;
            return LPROCESS_COMPLETE;
        }
        if (result == LPROCESS_STOPPED)
            return result;
        if (retriesLeft == 0)
            break;
        Trace("Process(EmailSMTPSendProcess) retrying, retries left %zu", retriesLeft);
        if (p.ProcessWait(kDirectRetryWaitMs) == LPROCESS_STOPPED)
            return LPROCESS_STOPPED;
    }
    if (data.szMailHost && data.szMailHost[0])
        p.SetErrorF("No se puede conectar al servidor de correo \"%s\" ni al servidor de correo en \"%s\".",
                    data.szMailHost, domain);
    else
        p.SetErrorF("No se puede conectar al servidor de correo \"%s\".", domain);
    return LPROCESS_FAILED;
}

// Tries each address of host (at most four) on port.
lprresult_t ConnectToServer(LProcessInterface& p, LSSLSocketTCP& s, const char* host, uint16_t port)
{
    LIPAddressMultiHomed addresses;
    addresses.Resolve(host);
    for (int i = 0; i < addresses.GetCount(); i++) {
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        const lprresult_t result = ProcessConnect(p, s, host, LIPAddressWithPort(addresses.GetHost(i), port),
                                                  kConnectTimeOutMs);
        if (result != LPROCESS_FAILED)
            return result;
    }
    return LPROCESS_FAILED;
}

lprresult_t SendJob(LProcessInterface& p, EmailSMTPSendProcess& data);

lprresult_t SendDirect(LProcessInterface& p, EmailSMTPSendProcess& data)
{
    LDebug::Log("Process(EmailSMTPSendProcess) Attempting to send directly to remote email host", false);
    LEmailAddressListIterator it(data.szEmailTo);
    LEmailAddressListIterator second(data.szEmailTo);
    if (second.Next()) {
        // One run of the whole job for each address; the job succeeds only when every one did,
        // and those not reached are kept for another try.
        std::string failed;
        int delivered = 0;
        for (; it.IsValid(); it.Next()) {
            char one[LSTR];
            tstrlcpy(one, *it, LSTR);
            EmailSMTPSendProcess single = data;
            single.szEmailTo = one;
            single.pFailedTo = nullptr;
            const lprresult_t result = SendJob(p, single);
            if (result == LPROCESS_COMPLETE) {
                delivered++;
                continue;
            }
            failed += (failed.empty() ? "" : ", ") + std::string(one);
            if (result == LPROCESS_STOPPED) {
                while (it.Next())
                    failed += ", " + std::string(*it);
                if (data.pFailedTo)
                    *data.pFailedTo = failed;
                return result;
            }
        }
        if (failed.empty())
            return LPROCESS_COMPLETE;
        Trace("Process(EmailSMTPSendProcess) not delivered to %s", failed.c_str());
        if (data.pFailedTo)
            *data.pFailedTo = failed;
        if (delivered > 0)
            p.SetErrorF("El correo se envió a las demás direcciones, pero no llegó a: %s", failed.c_str());
        return LPROCESS_FAILED;
    }
    LSSLSocketTCP s;
    bool connected = false;
    const lprresult_t result = SendOneDirect(p, data, connected, s);
    if (!connected)
        return result;
    return Session(p, s, data, false).Run();
}

lprresult_t SendJob(LProcessInterface& p, EmailSMTPSendProcess& data)
{
    const char* host = data.szMailHost ? data.szMailHost : "";
    Trace("Process(EmailSMTPSendProcess) Data.szMailHost=\"%s\"", host);
    p.SetProgressIndeterminateOn();
    if (!data.szEmailTo || !data.szEmailTo[0]) {
        p.SetError("No hay lista de destinatarios para recibir correo electrónico.");
        return LPROCESS_FAILED;
    }
    if (!LEmail::ValidateAddress(data.szEmailTo))
        Trace("Process(EmailSMTPSendProcess) Invalid email address %s", data.szEmailTo);
    if (!AttachmentsReadable(p, data))
        return LPROCESS_FAILED;
    p.SetStatusF(0, "Para: %s", data.szEmailTo);
    p.SetStatus("Conectando al servidor", 1);
    p.SetProgress(0);

    if (!host[0])
        return SendDirect(p, data);

    LSSLSocketTCP s;
    char name[LSTR];
    const uint16_t port = SplitPortFromAddr(host, name, 587);
    lprresult_t result = ConnectToServer(p, s, name, port);
    if (result == LPROCESS_FAILED && port == 587) {
        const uint16_t second = SplitPortFromAddr(host, name, 25);
        result = ConnectToServer(p, s, name, second);
    }
    if (result == LPROCESS_STOPPED)
        return result;
    if (result == LPROCESS_COMPLETE)
        return Session(p, s, data, true).Run();
    LDebug::Log("Process(EmailSMTPSendProcess) no connection succeeded", false);
    if (!data.bSendDirect) {
        p.SetErrorF("No se puede conectar a servidor de correo \"%s\" cuando se envía correo a \"%s\".", host,
                    data.szEmailTo);
        return LPROCESS_FAILED;
    }
    return SendDirect(p, data);
}

} // namespace

lprresult_t Process(LProcessInterface& p, EmailSMTPSendProcess& data)
{
    if (data.pFailedTo)
        data.pFailedTo->clear();
    const lprresult_t result = SendJob(p, data);
    // Unless the job said which ones, the message reached nobody.
    if (result != LPROCESS_COMPLETE && data.pFailedTo && data.pFailedTo->empty() && data.szEmailTo)
        *data.pFailedTo = data.szEmailTo;
    return result;
}

lprresult_t Process(LProcessInterface& p, EmailSMTPVerifyProcess& data)
{
    const char* host = data.szMailHost ? data.szMailHost : "";
    p.SetStatus("Verificando configuración SMTP", 0);
    p.SetStatus("Conectando al servidor", 1);
    p.SetProgress(0);

    // Only the first address of the host is tried: on its port (587 by default), then on 25.
    char name[LSTR];
    const uint16_t port = SplitPortFromAddr(host, name, 587);
    LIPAddressMultiHomed addresses;
    addresses.Resolve(name);
    const LIPAddress address = addresses.GetCount() > 0 ? addresses.GetHost(0) : LIPAddress(0);
    LSSLSocketTCP s;
    lprresult_t result = ProcessConnect(p, s, name, LIPAddressWithPort(address, port), kConnectTimeOutMs);
    if (result == LPROCESS_FAILED && port == 587)
        result = ProcessConnect(p, s, name, LIPAddressWithPort(address, 25), kConnectTimeOutMs);
    if (result == LPROCESS_STOPPED)
        return result;
    if (result != LPROCESS_COMPLETE) {
        p.SetErrorF("No se puede conectar al servidor de correo \"%s\".", host);
        return LPROCESS_FAILED;
    }
    return Session(p, s, data).Run();
}
