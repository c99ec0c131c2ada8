#pragma once
// Secure peers for the network tests, all on 127.0.0.1: a certificate authority and server
// certificates made at test time with the openssl command, openssl's own TLS server, and the
// HTTP and command servers of netpeer.py (the system's python3).

#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"

// The test's certificate authority and what it signs, made once per test process in the scratch
// folder. Every server certificate uses the same key.
struct TestCertificates {
    bool ok = false;
    // What went wrong when not ok.
    std::string why;
    std::string caCert;
    std::string key;
    // For "localhost" and 127.0.0.1, signed by the CA.
    std::string goodCert;
    // For "wrong.invalid", signed by the CA.
    std::string wrongHostCert;
    // For "localhost", signed by the CA, its validity ended a day before it began.
    std::string expiredCert;
    // For "localhost", signed by itself.
    std::string selfSignedCert;

    static const TestCertificates& Get();
};

// The test's CA is trusted (through the program's extra-CA setting) while the object lives.
class ScopedTrustedTestCA {
public:
    ScopedTrustedTestCA();
    ~ScopedTrustedTestCA();
    ScopedTrustedTestCA(const ScopedTrustedTestCA&) = delete;
    ScopedTrustedTestCA& operator=(const ScopedTrustedTestCA&) = delete;

private:
    std::string before;
};

// "openssl s_server -rev" (it answers each line reversed) on a port the system picks, with the
// certificate and key given and any further options.
class OpenSSLServer {
public:
    OpenSSLServer(const std::string& cert, const std::string& key, const std::vector<std::string>& options = {});
    bool Listening() const { return port > 0; }
    std::string Why() const { return program ? program->StderrText() : "not started"; }
    int Port() const { return port; }
    // "localhost:<port>".
    std::string Host() const { return "localhost:" + std::to_string(port); }
    std::string Output() const { return program ? program->StderrText() : ""; }

private:
    std::unique_ptr<RunningProgram> program;
    int port = 0;
};

// netpeer.py in one of its modes, with the good certificate.
class NetPeer {
public:
    // kFiles: the HTTP servers answering GET with the files below root (404 otherwise).
    enum Mode { kHTTP, kSocket, kFiles };
    explicit NetPeer(Mode mode, const std::string& root = "");
    bool Listening() const { return plainPort > 0 && tlsPort > 0; }
    std::string Why() const { return program ? program->StderrText() : "not started"; }

    // http and files: the plain and the TLS HTTP ports; socket: the STARTTLS and the TLS ports.
    int PlainPort() const { return plainPort; }
    int TLSPort() const { return tlsPort; }
    // "http://127.0.0.1:<plain>" + path and "https://localhost:<tls>" + path.
    std::string PlainURL(const std::string& path) const;
    std::string TLSURL(const std::string& path) const;

    // The lines "request <kind> <method> <path>" so far, without "request ".
    std::vector<std::string> Requests() const;
    // Waits until the log holds the text (a bound only against a broken build).
    bool WaitForText(const std::string& text) const { return program && program->WaitForText(text); }
    std::string Log() const { return program ? program->StderrText() : ""; }

private:
    std::unique_ptr<RunningProgram> program;
    int plainPort = 0;
    int tlsPort = 0;
};

// Byte i of the peers' bodies.
inline unsigned char PatternByte(size_t i)
{
    return (unsigned char)(i % 251);
}
// Whether data holds the pattern from offset on.
bool IsPattern(const void* data, size_t size, size_t offset = 0);
