#pragma once
// Mail peers for the e-mail tests (smtppeer.py on the system's python3, and dnsmasq): aiosmtpd's
// SMTP server with STARTTLS (the test certificate) and AUTH LOGIN, a scripted SMTP server for the
// replies aiosmtpd cannot be made to give, and a DNS server holding MX records.

#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"

// aiosmtpd on 127.0.0.1; each message is stored (and parsed) in Store().
class AiosmtpdServer {
public:
    // An empty user: no authentication offered. discard: messages are taken and dropped.
    AiosmtpdServer(const std::string& user, const std::string& password, bool discard = false);
    bool Listening() const { return port > 0; }
    std::string Why() const { return program ? program->StderrText() : "not started"; }
    int Port() const { return port; }
    // "localhost:<port>" (the certificate's name).
    std::string Host() const { return "localhost:" + std::to_string(port); }
    std::string Log() const { return program ? program->StderrText() : ""; }
    bool WaitForText(const std::string& text) const { return program && program->WaitForText(text); }
    const std::string& Store() const { return store; }

private:
    std::unique_ptr<RunningProgram> program;
    std::string store;
    int port = 0;
};

// The scripted server on address:port (port 0: the system picks), answering from the script
// (JSON, see smtppeer.py); TLS with the test certificate after STARTTLS.
class ScriptedSMTPServer {
public:
    ScriptedSMTPServer(const std::string& script, const std::string& address = "127.0.0.1", int wanted = 0);
    bool Listening() const { return port > 0; }
    std::string Why() const { return program ? program->StderrText() : "not started"; }
    int Port() const { return port; }
    std::string Host() const { return "localhost:" + std::to_string(port); }
    std::string Log() const { return program ? program->StderrText() : ""; }
    bool WaitForText(const std::string& text, int seconds = 60) const
    {
        return program && program->WaitForText(text, seconds);
    }
    // The commands received, in order, without "C <connection> " (TLS ones begin with "tls ").
    std::vector<std::string> Commands() const;
    int Connections() const;
    // The data of the message of connection n as received (dots not removed), "" without one.
    std::string Data(int n = 1) const;

private:
    std::unique_ptr<RunningProgram> program;
    std::string store;
    int port = 0;
};

// dnsmasq on 127.0.0.1 at a free port with the records given as its --mx-host values
// ("domain,exchange,preference"); nothing else is answered.
class MXServer {
public:
    explicit MXServer(const std::vector<std::string>& mxHosts);
    bool Listening() const { return port > 0; }
    std::string Why() const { return program ? program->StderrText() : "not started"; }
    // "127.0.0.1:<port>".
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }

private:
    std::unique_ptr<RunningProgram> program;
    int port = 0;
};
