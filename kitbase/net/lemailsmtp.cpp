#include "kitbase/net/lemailsmtp.h"

#include <netdb.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/net/lbase64.h"
#include "kitbase/net/lemail.h"
#include "kitbase/net/lipaddress.h"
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

void Trace(bool error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(bool error, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LDebug::Log(text, error);
}

lprresult_t RecvReply(LProcessInterface& p, LSSLSocketTCP& s, int& code, char* text, bool* startTLS,
                      utimems_t timeOutMs)
{
    code = 0;
    if (text)
        text[0] = 0;
    if (startTLS)
        *startTLS = false;
    char chunk[EMAIL_SMTP_RECV_CHUNK];
    char line[EMAIL_SMTP_LINE_CHARS + 1];
    size_t lineLength = 0;
    std::string reply;
    const int64_t started = LClockMonotonicNs();
    size_t bytes = 0;
    size_t lines = 0;
    for (;;) {
        size_t received = 0;
        const lprresult_t result = ProcessRecvReady(p, s, chunk, sizeof chunk, received, timeOutMs);
        if (result != LPROCESS_COMPLETE) {
            Trace(false, "ProcessSendEmailSMTPRecv receive failed (%s)", LProcessResultName(result));
            return result;
        }
        if (received == 0) {
            LDebug::Log("ProcessSendEmailSMTPRecv connection closed", false);
            return LPROCESS_FAILED;
        }
        bytes += received;
        if (bytes > EMAIL_SMTP_REPLY_MAX_BYTES || lines > EMAIL_SMTP_REPLY_MAX_LINES ||
            LClockMonotonicNs() - started > int64_t(EMAIL_SMTP_REPLY_MAX_MS) * 1000000) {
            Trace(false, "ProcessSendEmailSMTPRecv the reply did not end (%zu bytes, %zu lines so far)", bytes, lines);
            return LPROCESS_FAILED;
        }
        for (size_t i = 0; i < received; i++) {
            const char c = chunk[i];
            if (reply.size() < kReplyKeep)
                reply += c;
            if (c != '\n') {
                if (lineLength < EMAIL_SMTP_LINE_CHARS)
                    line[lineLength++] = c;
                continue;
            }
            line[lineLength] = 0;
            if (lineLength >= 4 && line[3] == '-') {
                lineLength = 0;
                if (++lines >= EMAIL_SMTP_REPLY_MAX_LINES) {
                    Trace(false, "ProcessSendEmailSMTPRecv the reply did not end (%zu lines)", lines);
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
            if (lineLength && line[lineLength - 1] == '\r')
                line[lineLength - 1] = 0;
            Trace(false, "Recv:%s", line);
            return LPROCESS_COMPLETE;
        }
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
            Trace(true, "Process(EmailSMTPSendProcess) attachment cannot be opened: %s", path);
            p.SetErrorF("No se puede abrir el archivo adjunto \"%s\".", path);
            return false;
        }
    }
    return true;
}

lprresult_t SendOneDirect(LProcessInterface& p, EmailSMTPSendProcess& data, bool& connected, LSSLSocketTCP& s);

// The dialogue after the connection (greeting to QUIT).
lprresult_t Dialogue(LProcessInterface& p, EmailSMTPSendProcess& data, LSSLSocketTCP& s, bool throughServer);

lprresult_t Fail(LProcessInterface& p, LSSLSocketTCP& s, const char* text)
{
    p.SetError(text);
    s.CloseSocket();
    return LPROCESS_FAILED;
}

lprresult_t Ended(LSSLSocketTCP& s, lprresult_t result)
{
    s.CloseSocket();
    return result;
}

} // namespace

lprresult_t ProcessSendEmailSMTPSend(LProcessInterface& p, LSSLSocketTCP& s, const char* text)
{
    // The command without its line end.
    size_t shown = strlen(text);
    while (shown && (text[shown - 1] == '\r' || text[shown - 1] == '\n'))
        shown--;
    Trace(false, "ProcessSendEmailSMTPSend %.*s", (int)shown, text);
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

lprresult_t Dialogue(LProcessInterface& p, EmailSMTPSendProcess& data, LSSLSocketTCP& s, bool throughServer)
{
    const char* to = data.szEmailTo;
    p.SetProgress(0.1);
    p.SetStatus("Conectado al servidor", 1);
    int code = 0;
    char text[LSTR];
    lprresult_t result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
    if (result == LPROCESS_STOPPED)
        return Ended(s, result);
    if (code != 220) {
        p.SetErrorF("Servidor de correo no responde: %s (%d)", to, code);
        return Ended(s, LPROCESS_FAILED);
    }

    char localName[LSTR];
    LEmailLocalHostName(localName);
    const bool user = data.szUserName && data.szUserName[0];
    const char* greet = user ? "EHLO " : "HELO ";
    bool startTLS = false;
    result = ProcessSendEmailSMTPSend(p, s, greet, localName, "\r\n");
    if (result != LPROCESS_COMPLETE)
        return Ended(s, result);
    result = data.bUseSSL ? ProcessSendEmailSMTPRecvEhloResponse(p, s, startTLS, code)
                          : ProcessSendEmailSMTPRecv(p, s, code, nullptr);
    if (result == LPROCESS_STOPPED)
        return Ended(s, result);
    if (code != 250) {
        if (code == 504)
            p.SetErrorF("Error de servidor host de correo (HELO no aceptado, código de error 504) para correo de "
                        "destino %s - generalmente significa que la dirección electrónica no es válida.",
                        to);
        else
            p.SetErrorF("Error en servidor del host de correo (HELO no aceptado): %d emailto: %s", code, to);
        return Ended(s, LPROCESS_FAILED);
    }

    if (startTLS && data.bUseSSL) {
        result = ProcessSendEmailSMTPSend(p, s, "STARTTLS\r\n");
        if (result == LPROCESS_STOPPED)
            return Ended(s, result);
        if (result != LPROCESS_COMPLETE) {
            LDebug::Log("Process(EmailSMTPSendProcess) send STARTTLS failed", true);
        } else {
            result = ProcessSendEmailSMTPRecv(p, s, code, text);
            if (result == LPROCESS_STOPPED)
                return Ended(s, result);
            if (code == 220) {
                if (!s.ConvertSocketToSSL(&p)) {
                    if (p.IsToStop())
                        return Ended(s, LPROCESS_STOPPED);
                    return Fail(p, s, kNoSecureConnection);
                }
                result = ProcessSendEmailSMTPSend(p, s, greet, localName, "\r\n");
                if (result != LPROCESS_COMPLETE)
                    return Ended(s, result);
                result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
                if (result != LPROCESS_COMPLETE)
                    return Ended(s, result);
                if (code != 250)
                    Trace(true, "Process(EmailSMTPSendProcess) HELO after STARTTLS answered %d", code);
            } else {
                Trace(true, "Process(EmailSMTPSendProcess) receive STARTTLS failed - %s - error %d", text, code);
            }
        }
    }

    if (throughServer && user) {
        // The password never goes over a connection that was meant to be encrypted and is not.
        if (data.bUseSSL && !s.IsSSLEnabled()) {
            LDebug::Log("Process(EmailSMTPSendProcess) no TLS for the credentials, not authenticating", true);
            return Fail(p, s, kNoSecureConnection);
        }
        result = ProcessSendEmailSMTPSend(p, s, "AUTH LOGIN\r\n");
        if (result != LPROCESS_COMPLETE)
            return Ended(s, result);
        result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
        if (result == LPROCESS_STOPPED)
            return Ended(s, result);
        if (code == 503) {
            result = ProcessSendEmailSMTPSend(p, s, greet, localName, "\r\n");
            if (result != LPROCESS_COMPLETE)
                return Ended(s, result);
            result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
            if (result == LPROCESS_STOPPED)
                return Ended(s, result);
            if (code == 250) {
                result = ProcessSendEmailSMTPSend(p, s, "AUTH LOGIN\r\n");
                if (result != LPROCESS_COMPLETE)
                    return Ended(s, result);
                result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
                if (result == LPROCESS_STOPPED)
                    return Ended(s, result);
            } else {
                LDebug::Log("Process(EmailSMTPSendProcess) HELO not accepted after STARTTLS", true);
            }
        }
        if (code == 530)
            return Fail(p, s, kEncryptionRequired);
        if (code == 334) {
            if (!ProcessSendEmailSMTPCredential(p, s, data.szUserName, result))
                return Ended(s, result);
            result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
            if (result == LPROCESS_STOPPED)
                return Ended(s, result);
            if (code != 334) {
                LDebug::Log("Process(EmailSMTPSendProcess) AUTH LOGIN did not return 334 after password!", true);
            } else {
                if (!ProcessSendEmailSMTPCredential(p, s, data.szPassword ? data.szPassword : "", result))
                    return Ended(s, result);
                result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
                if (result == LPROCESS_STOPPED)
                    return Ended(s, result);
                if (code != 235) {
                    p.SetErrorF("La autenticación del nombre del usuario o contraseña de correo electrónico no fueron "
                                "aceptados (%d): %s",
                                code, to);
                    return Ended(s, LPROCESS_FAILED);
                }
            }
        } else {
            Trace(false, "Process(EmailSMTPSendProcess) AUTH LOGIN answered %d, going on without it", code);
        }
    }

    // The sender.
    char from[2 * LSTR];
    if (data.szEmailFrom && data.szEmailFrom[0]) {
        tstrlcpy(from, data.szEmailFrom, LSTR);
    } else {
        LDebug::Log("EmailSMTPSendProcess FROM EMAIL IS BLANK", false);
        char domain[LSTR] = "";
        if (data.szMailHost && data.szMailHost[0]) {
            // The host setting's name without its port.
            SplitPortFromAddr(data.szMailHost, domain, 0);
        } else {
            const char* at = strrchr(to, '@');
            if (!at || !at[1]) {
                p.SetErrorF(kInvalidAddress, to);
                return Ended(s, LPROCESS_FAILED);
            }
            tstrlcpy(domain, at + 1, LSTR);
        }
        snprintf(from, sizeof from, "Kelvaro@%s", domain);
    }
    result = ProcessSendEmailSMTPSend(p, s, "MAIL FROM:<", from, ">\r\n");
    if (result != LPROCESS_COMPLETE)
        return Ended(s, result);
    result = ProcessSendEmailSMTPRecv(p, s, code, text);
    if (result == LPROCESS_STOPPED)
        return Ended(s, result);
    if (code != 250) {
        p.SetErrorF("Error en servidor del host de correo (MAIL FROM no fue aceptado). Verifique la configuración de "
                    "correo electrónico. %s - (%d - %s)",
                    from, code, result == LPROCESS_COMPLETE ? text : "");
        return Ended(s, LPROCESS_FAILED);
    }

    // The recipients: the message goes to those accepted; the others are told afterwards.
    int accepted = 0;
    std::string refused;
    std::string reasons;
    code = 0;
    for (LEmailAddressListIterator it(to); it.IsValid(); it.Next()) {
        result = ProcessSendEmailSMTPSend(p, s, "RCPT TO:<", *it, ">\r\n");
        if (result != LPROCESS_COMPLETE)
            return Ended(s, result);
        result = ProcessSendEmailSMTPRecv(p, s, code, text);
        if (result != LPROCESS_COMPLETE)
            return Ended(s, result);
        if (code == 250 || code == 251) {
            accepted++;
        } else {
            Trace(false, "Process(EmailSMTPSendProcess) RCPT TO:<%s> refused (%d)", *it, code);
            refused += (refused.empty() ? "" : ", ") + std::string(*it);
            reasons += (reasons.empty() ? "" : ", ") + std::string(*it) + " (" + std::to_string(code) +
                       (text[0] ? std::string(":") + text : std::string()) + ")";
        }
    }
    if (accepted == 0) {
        if (p.IsToStop())
            return Ended(s, LPROCESS_STOPPED);
        p.SetErrorF("Error al enviar correo. Tal vez la dirección electrónica está equivocada o su servidor SMTP "
                    "requiere un nombre de usuario o contraseña. Verifique la dirección otra vez y revise la "
                    "configuración de correo electrónico. (%d): %s",
                    code, to);
        return Ended(s, LPROCESS_FAILED);
    }

    p.SetProgressIndeterminateOff();
    result = ProcessSendEmailSMTPSend(p, s, "DATA\r\n");
    if (result != LPROCESS_COMPLETE)
        return Ended(s, result);
    result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
    if (result == LPROCESS_STOPPED)
        return Ended(s, result);
    if (code != 354)
        return Fail(p, s, "Error en servidor del host de correo electrónico (DATA no aceptado)");
    result = ProcessSendEmailSMTPData(p, data, s, from);
    if (result != LPROCESS_COMPLETE)
        return Ended(s, result);

    if (p.IsToStop())
        return Ended(s, LPROCESS_STOPPED);
    result = ProcessSendEmailSMTPSend(p, s, "\r\n.\r\n");
    if (result != LPROCESS_COMPLETE)
        return Ended(s, result);
    result = ProcessSendEmailSMTPRecv(p, s, code, text);
    if (result != LPROCESS_COMPLETE)
        text[0] = 0;
    if (code == 250) {
        p.SetProgress(0.95);
        p.SetStatus("Correo electrónico enviado", 1);
        result = ProcessSendEmailSMTPSend(p, s, "QUIT\r\n");
        if (result != LPROCESS_COMPLETE)
            return Ended(s, result);
        ProcessSendEmailSMTPRecv(p, s, code, nullptr);
        if (code != 221)
            Trace(false, "Process(EmailSMTPSendProcess) QUIT answered %d", code);
        // Sent, but not to everyone: that is no success.
        if (!refused.empty()) {
            if (data.pFailedTo)
                *data.pFailedTo = refused;
            p.SetErrorF("El servidor de correo no aceptó estas direcciones y el correo no les llegó: %s",
                        reasons.c_str());
            return Ended(s, LPROCESS_FAILED);
        }
        return Ended(s, LPROCESS_COMPLETE);
    }
    if (p.IsToStop())
        return Ended(s, LPROCESS_STOPPED);
    const char* host = data.szMailHost ? data.szMailHost : "";
    switch (code) {
    case 554:
        p.SetError("El servidor de correo del destinatario ha rechazado este mensaje debido a una razón no "
                   "especificada. Intente usar una cuenta SMTP para enviar mensajes a esta dirección.");
        break;
    case 552:
        p.SetError("El correo excede el límite de tamaño establecido para esta cuenta.");
        break;
    case 550:
        p.SetErrorF("El servidor de correo del destinatario no permite que se reciban mensajes de esta manera. Use "
                    "una cuenta SMTP para envíos a esta dirección. emailto: %s mailhost: %s error: %s",
                    to, host, text);
        break;
    default:
        p.SetErrorF("Error en servidor host de correo electrónico (terminación de datos no aceptada) emailto: %s "
                    "mailhost: %s error: %d",
                    to, host, code);
        break;
    }
    return Ended(s, LPROCESS_FAILED);
}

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
        Trace(false, "Process(EmailSMTPSendProcess) retrying, retries left %zu", retriesLeft);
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
        Trace(false, "Process(EmailSMTPSendProcess) not delivered to %s", failed.c_str());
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
    return Dialogue(p, data, s, false);
}

lprresult_t SendJob(LProcessInterface& p, EmailSMTPSendProcess& data)
{
    const char* host = data.szMailHost ? data.szMailHost : "";
    Trace(false, "Process(EmailSMTPSendProcess) Data.szMailHost=\"%s\"", host);
    p.SetProgressIndeterminateOn();
    if (!data.szEmailTo || !data.szEmailTo[0]) {
        p.SetError("No hay lista de destinatarios para recibir correo electrónico.");
        return LPROCESS_FAILED;
    }
    if (!LEmail::ValidateAddress(data.szEmailTo))
        Trace(true, "Process(EmailSMTPSendProcess) Invalid email address %s", data.szEmailTo);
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
        return Ended(s, result);
    if (result == LPROCESS_COMPLETE)
        return Dialogue(p, data, s, true);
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
