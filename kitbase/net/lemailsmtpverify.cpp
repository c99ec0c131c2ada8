// The SMTP settings check: the dialogue with the configured server up to the test recipient, then
// QUIT. Nothing is ever sent as a message.
#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/net/lemailsmtp.h"
#include "kitbase/net/lipaddress.h"

namespace {

// Limits one connection attempt, in milliseconds. A check that falls back from port 587 to port 25
// makes two attempts and can wait about twice this long.
const utimems_t kConnectTimeOutMs = 60000;

// Every way out of Process comes through here, directly or by way of Failed, so the socket is
// closed before the result reaches the caller.
lprresult_t Ended(LSSLSocketTCP& s, lprresult_t result)
{
    s.CloseSocket();
    return result;
}

// A stop can surface as a missing or unexpected reply code. It is tested first, so that a user who
// cancels gets LPROCESS_STOPPED and no error text.
lprresult_t Failed(LProcessInterface& p, LSSLSocketTCP& s, const char* text)
{
    if (p.IsToStop())
        return Ended(s, LPROCESS_STOPPED);
    p.SetError(text);
    return Ended(s, LPROCESS_FAILED);
}

// The text without its leading and trailing blanks, in place.
char* Trimmed(char* text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    // A text of blanks alone has already been advanced to its terminator, so n is 0 here and the
    // loop must test n before it reads text[n - 1].
    size_t n = strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = 0;
    // The result points into the caller's buffer, past the leading blanks, and lives no longer
    // than that buffer.
    return text;
}

} // namespace

lprresult_t Process(LProcessInterface& p, EmailSMTPVerifyProcess& data)
{
    const char* host = data.szMailHost ? data.szMailHost : "";
    p.SetStatus("Verificando configuración SMTP", 0);
    p.SetStatus("Conectando al servidor", 1);
    p.SetProgress(0);

    char name[LSTR];
    // A host without a port of its own gets 587. The host part goes to name, which is used below
    // for the lookup and the connection.
    const uint16_t port = SplitPortFromAddr(host, name, 587);
    LIPAddressMultiHomed addresses;
    addresses.Resolve(name);
    // A name that does not resolve has no error of its own: address 0 goes on to ProcessConnect,
    // whose result decides. When there are several addresses the first is used.
    const LIPAddress address = addresses.GetCount() > 0 ? addresses.GetHost(0) : LIPAddress(0);
    LSSLSocketTCP s;
    lprresult_t result = ProcessConnect(p, s, name, LIPAddressWithPort(address, port), kConnectTimeOutMs);
    // Only a failure on 587 is tried again on 25, whether 587 was the default or written in the
    // setting. A host given with port 2525 gets one attempt, and a stop gets no second one.
    if (result == LPROCESS_FAILED && port == 587)
        result = ProcessConnect(p, s, name, LIPAddressWithPort(address, 25), kConnectTimeOutMs);
    if (result == LPROCESS_STOPPED)
        return Ended(s, result);
    if (result != LPROCESS_COMPLETE) {
        p.SetErrorF("No se puede conectar al servidor de correo \"%s\".", host);
        return Ended(s, LPROCESS_FAILED);
    }

    p.SetProgress(0.3);
    p.SetStatus("Conectado al servidor", 1);
    int code = 0;
    char text[LSTR];
    result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
    // The greeting is judged by its code. code starts at 0, so if no reply has set it this test
    // fails too, and Failed then separates a stop from a silent server.
    if (code != 220)
        return Failed(p, s, "Servidor de correo no responde");

    p.ResetDelayWarningTimer();
    char localName[LSTR];
    LEmailLocalHostName(localName);
    // A user name decides two things: the greeting is EHLO, which asks the server for its
    // extensions, and the AUTH LOGIN exchange further down is run. A null or empty name gives HELO
    // and no login.
    const bool user = data.szUserName && data.szUserName[0];
    const char* greet = user ? "EHLO " : "HELO ";
    bool startTLS = false;
    result = ProcessSendEmailSMTPSend(p, s, greet, localName, "\r\n");
    if (result != LPROCESS_COMPLETE)
        return Ended(s, result);
    // startTLS can become true only through the EHLO reader, so without bUseSSL the server's offer
    // of encryption is not looked at.
    result = data.bUseSSL ? ProcessSendEmailSMTPRecvEhloResponse(p, s, startTLS, code)
                          : ProcessSendEmailSMTPRecv(p, s, code, nullptr);
    if (code != 250) {
        if (p.IsToStop())
            return Ended(s, LPROCESS_STOPPED);
        p.SetErrorF("Error en servidor del host de correo (HELO no aceptado): %d", code);
        return Ended(s, LPROCESS_FAILED);
    }

    // STARTTLS: failures are traced and the check goes on.
    if (startTLS && data.bUseSSL) {
        result = ProcessSendEmailSMTPSend(p, s, "STARTTLS\r\n");
        if (result == LPROCESS_STOPPED)
            return Ended(s, result);
        if (result == LPROCESS_COMPLETE)
            result = ProcessSendEmailSMTPRecv(p, s, code, text);
        if (result == LPROCESS_STOPPED)
            return Ended(s, result);
        if (result == LPROCESS_COMPLETE && code == 220) {
            if (s.ConvertSocketToSSL(&p)) {
                // A session that has just become encrypted starts afresh, so the server must be
                // greeted again before it takes further commands.
                result = ProcessSendEmailSMTPSend(p, s, greet, localName, "\r\n");
                if (result == LPROCESS_COMPLETE)
                    result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
                if (result != LPROCESS_COMPLETE)
                    return Ended(s, result);
                if (code != 250)
                    LDebug::Log("Process(EmailSMTPVerifyProcess) HELO after STARTTLS not accepted", true);
            } else {
                if (p.IsToStop())
                    return Ended(s, LPROCESS_STOPPED);
                LDebug::Log("Process(EmailSMTPVerifyProcess) ConvertSocketToSSL failed", true);
            }
        } else {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "STARTTLS failed (%d)", code);
        }
    }

    if (user) {
        // The password never goes over a connection that was meant to be encrypted and is not.
        if (data.bUseSSL && !s.IsSSLEnabled()) {
            LDebug::Log("Process(EmailSMTPVerifyProcess) no TLS for the credentials, not authenticating", true);
            return Failed(p, s, "No se pudo establecer una conexión segura con el servidor.");
        }
        // AUTH LOGIN is a dialogue of its own: the server answers 334 to ask for the user name,
        // 334 again to ask for the password, and 235 once it accepts both. 530 means that it wants
        // encryption first.
        result = ProcessSendEmailSMTPSend(p, s, "AUTH LOGIN\r\n");
        if (result != LPROCESS_COMPLETE)
            return Ended(s, result);
        result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
        if (result == LPROCESS_STOPPED)
            return Ended(s, result);
        if (code == 530)
            return Failed(p, s,
                          "Se requiere cifrado para el servidor de correo electrónico solicitado. Verifique la "
                          "configuración de correo electrónico.");
        if (code == 334) {
            // When this returns false, result already holds the reason and the dialogue ends with
            // it.
            if (!ProcessSendEmailSMTPCredential(p, s, data.szUserName, result))
                return Ended(s, result);
            result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
            if (result == LPROCESS_STOPPED)
                return Ended(s, result);
            if (code == 334) {
                if (!ProcessSendEmailSMTPCredential(p, s, data.szPassword ? data.szPassword : "", result))
                    return Ended(s, result);
                result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
                if (result == LPROCESS_STOPPED)
                    return Ended(s, result);
            }
            if (code != 235)
                return Failed(p, s,
                              "La autenticación del nombre del usuario o contraseña de correo electrónico no fueron "
                              "aceptados");
        }
    }

    p.SetProgress(0.6);
    p.SetStatus("Enviando comandos de prueba al servidor", 1);
    char from[2 * LSTR];
    if (data.szEmailFrom && data.szEmailFrom[0]) {
        // The configured sender is cut to LSTR - 1 characters. The buffer is twice LSTR so that
        // the other branch has room for its prefix in front of a host name of full length.
        tstrlcpy(from, data.szEmailFrom, LSTR);
    } else {
        SplitPortFromAddr(host, name, 0);
        snprintf(from, sizeof from, "Kelvaro@%s", name);
    }
    result = ProcessSendEmailSMTPSend(p, s, "MAIL FROM:<", from, ">\r\n");
    if (result != LPROCESS_COMPLETE)
        return Ended(s, result);
    result = ProcessSendEmailSMTPRecv(p, s, code, nullptr);
    if (code != 250) {
        if (p.IsToStop())
            return Ended(s, LPROCESS_STOPPED);
        p.SetErrorF("Error en servidor del host de correo (MAIL FROM no fue aceptado). Verifique la configuración de "
                    "correo electrónico. (%d)",
                    code);
        return Ended(s, LPROCESS_FAILED);
    }

    result = ProcessSendEmailSMTPSend(p, s, "RCPT TO:<", EMAIL_SMTP_VERIFY_RECIPIENT, ">\r\n");
    if (result != LPROCESS_COMPLETE)
        return Ended(s, result);
    // text may still hold the reply to STARTTLS, or nothing defined if that step was skipped.
    // Emptying it keeps an unrelated text out of the error message below.
    text[0] = 0;
    result = ProcessSendEmailSMTPRecv(p, s, code, text);
    if (result == LPROCESS_STOPPED)
        return Ended(s, result);
    // 251 also counts as success: the recipient is not local, but the server takes the address and
    // will forward.
    if (code == 250 || code == 251) {
        p.SetProgress(0.95);
        p.SetStatus("Desconectando del servidor", 1);
        result = ProcessSendEmailSMTPSend(p, s, "QUIT\r\n");
        if (result == LPROCESS_COMPLETE) {
            ProcessSendEmailSMTPRecv(p, s, code, nullptr);
            if (code != 221)
                LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "QUIT answered %d", code);
        }
        // The recipient was accepted, which is what the check set out to learn. A failed or oddly
        // answered QUIT is at most traced and does not change the result.
        return Ended(s, LPROCESS_COMPLETE);
    }
    if (p.IsToStop())
        return Ended(s, LPROCESS_STOPPED);
    char* reply = Trimmed(text);
    // The server's own words are shown when there are any; a blank reply would leave empty
    // brackets, so it gets the plain text.
    if (reply[0])
        p.SetErrorF("Error al intentar enviar mensaje:\r\n[%s]\r\n\r\nTal vez la dirección electrónica está "
                    "equivocada o su servidor SMTP requiere un nombre de usuario o contraseña.\r\nVerifique la "
                    "dirección otra vez y revise la configuración de correo electrónico.",
                    reply);
    else
        p.SetError("Error al enviar correo. Tal vez la dirección electrónica está equivocada o su servidor SMTP "
                   "requiere un nombre de usuario o contraseña. Verifique la dirección otra vez y revise la "
                   "configuración de correo electrónico.");
    return Ended(s, LPROCESS_FAILED);
}
