/*
 * Makes throwaway certificates with the openssl command and starts local servers that present
 * them. The certificates are created on first use and shared by the whole process. Each server
 * runs as a child program that picks its own port and announces it in its output; the constructor
 * waits for that line and parses the port from it. A port left at 0 means the server didn't come
 * up, so callers check Listening first.
 */
#include "support/netpeers.h"

#include <cstdlib>
#include <cstring>

#include "kitbase/mac/lsslsocket.h"
#include "kitbase/mac/lusersettings.h"
#include "support/scratchfiles.h"
#include "support/textlines.h"

namespace {

// Needs at least two arguments, as the message names both, such as "openssl req". why is left
// alone on success, so in a chain of && it holds the first failure.
bool Run(const std::vector<std::string>& args, std::string& why)
{
    ChildResult result = RunProgram(args);
    if (result.ExitCode() == 0)
        return true;
    why = args[0] + " " + args[1] + ": " + result.stderrText;
    return false;
}

// A certificate for name (a DNS name, with 127.0.0.1 beside it), from the request of the
// shared key, signed by the CA for days (negative: ended before it began).
bool SignedCertificate(const std::string& folder, const std::string& name, const std::string& days,
                       const std::string& out, std::string& why)
{
    // The good and the expired certificate both use localhost.ext and localhost.csr. The second
    // call rewrites them, which does no harm because the calls run one after another.
    const std::string extensions = folder + "/" + name + ".ext";
    WriteWholeFile(extensions, "subjectAltName=DNS:" + name + (name == "localhost" ? ",IP:127.0.0.1" : "") +
                                   "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                   "extendedKeyUsage=serverAuth\n");
    const std::string request = folder + "/" + name + ".csr";
    // The request carries just the name and the shared key. The extensions come in at signing,
    // through -extfile, so the alternative names must be in that file.
    return Run({"openssl", "req", "-new", "-key", folder + "/key.pem", "-subj", "/CN=" + name, "-out", request},
               why) &&
           Run({"openssl", "x509", "-req", "-in", request, "-CA", folder + "/ca.pem", "-CAkey", folder + "/ca.key",
                "-CAcreateserial", "-days", days, "-extfile", extensions, "-out", out},
               why);
}

TestCertificates Make()
{
    TestCertificates c;
    const std::string folder = MakeScratchFolder("certificates");
    c.caCert = folder + "/ca.pem";
    c.key = folder + "/key.pem";
    c.goodCert = folder + "/good.pem";
    c.wrongHostCert = folder + "/wronghost.pem";
    c.expiredCert = folder + "/expired.pem";
    c.selfSignedCert = folder + "/selfsigned.pem";
    // -nodes leaves the CA key unencrypted; otherwise openssl would ask for a passphrase and the
    // test would hang or fail.
    const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
    std::vector<std::string> ca = {"openssl", "req", "-x509"};
    ca.insert(ca.end(), ecKey.begin(), ecKey.end());
    ca.insert(ca.end(), {"-keyout", folder + "/ca.key", "-out", c.caCert, "-days", "2", "-subj", "/CN=Kelvaro Test CA"});
    std::vector<std::string> selfSigned = {"openssl", "req", "-x509", "-key", c.key, "-out", c.selfSignedCert, "-days",
                                           "2", "-subj", "/CN=localhost", "-addext",
                                           "subjectAltName=DNS:localhost,IP:127.0.0.1"};
    // The order matters: signing needs the CA's files and the shared key, and the self-signed
    // certificate needs the key. The first failure skips the rest. The paths are filled in either
    // way, so ok has to be checked before they are used.
    c.ok = Run(ca, c.why) &&
           Run({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", c.key},
               c.why) &&
           SignedCertificate(folder, "localhost", "2", c.goodCert, c.why) &&
           SignedCertificate(folder, "wrong.invalid", "2", c.wrongHostCert, c.why) &&
           SignedCertificate(folder, "localhost", "-1", c.expiredCert, c.why) && Run(selfSigned, c.why);
    return c;
}

// The port of the first line that starts with prefix.
int PortAfter(const std::string& text, const std::string& prefix)
{
    for (const std::string& line : SplitLines(text))
        if (line.rfind(prefix, 0) == 0)
            return atoi(line.c_str() + prefix.size());
    return 0;
}

} // namespace

const TestCertificates& TestCertificates::Get()
{
    // Built once, on the first call, even if threads race for it. A failure is kept too and not
    // retried.
    static const TestCertificates certificates = Make();
    return certificates;
}

ScopedTrustedTestCA::ScopedTrustedTestCA()
{
    char value[LSTR];
    // The old value has to be read before it is overwritten, since the destructor puts it back.
    // Nested objects unwind correctly when destroyed in reverse order.
    LUserSettingGetString(LSSL_SETTINGS_SECTION, LSSL_SETTINGS_EXTRACAFILE, "", value);
    before = value;
    LUserSettingSetString(LSSL_SETTINGS_SECTION, LSSL_SETTINGS_EXTRACAFILE, TestCertificates::Get().caCert.c_str());
}

ScopedTrustedTestCA::~ScopedTrustedTestCA()
{
    LUserSettingSetString(LSSL_SETTINGS_SECTION, LSSL_SETTINGS_EXTRACAFILE, before.c_str());
}

OpenSSLServer::OpenSSLServer(const std::string& cert, const std::string& key, const std::vector<std::string>& options)
{
    // s_server tells its port on standard output: it goes where the program's errors are kept.
    std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/null 1>&2", "openssl",
                                     "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-rev"};
    // In the shell line above, $0 is "openssl" and "$@" the rest, so these options reach s_server
    // unquoted and unsplit. exec puts openssl in the shell's place, so the child being managed is
    // the server itself.
    args.insert(args.end(), options.begin(), options.end());
    program = std::make_unique<RunningProgram>(args);
    if (program->Started() && program->WaitForText("ACCEPT"))
        port = PortAfter(program->StderrText(), "ACCEPT 127.0.0.1:");
}

NetPeer::NetPeer(Mode mode, const std::string& root)
{
    const TestCertificates& certificates = TestCertificates::Get();
    std::vector<std::string> args{"/usr/bin/python3", KELVARO_NET_PEER,
                                  mode == kHTTP ? "http" : mode == kFiles ? "files" : "socket",
                                  "--cert", certificates.goodCert, "--key", certificates.key};
    if (mode == kFiles) {
        args.push_back("--root");
        args.push_back(root);
    }
    program = std::make_unique<RunningProgram>(args);
    const char* plain = mode != kSocket ? "listening http " : "listening starttls ";
    const char* tls = mode != kSocket ? "listening https " : "listening tls ";
    // Both lines must be there before either port is read. Leaving early keeps both ports at 0,
    // and Why still gives the program's output.
    if (!program->Started() || !program->WaitForText(plain) || !program->WaitForText(tls))
        return;
    plainPort = PortAfter(program->StderrText(), plain);
    tlsPort = PortAfter(program->StderrText(), tls);
}

std::string NetPeer::PlainURL(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(plainPort) + path;
}

// Uses the name rather than the address, so a client checks the certificate against "localhost".
std::string NetPeer::TLSURL(const std::string& path) const
{
    return "https://localhost:" + std::to_string(tlsPort) + path;
}

std::vector<std::string> NetPeer::Requests() const
{
    std::vector<std::string> requests;
    // A snapshot of the log: a request still on its way is missing, so wait for its text first.
    for (const std::string& line : SplitLines(Log()))
        if (line.rfind("request ", 0) == 0)
            requests.push_back(line.substr(8));
    return requests;
}

bool IsPattern(const void* data, size_t size, size_t offset)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // offset lets a body be checked piece by piece: a piece from byte 300 must begin with 300 %
    // 251 = 49. The period of 251 also exposes data displaced by a power of two, as 4096 is no
    // multiple of it. A size of 0 gives true.
    for (size_t i = 0; i < size; i++)
        if (bytes[i] != PatternByte(offset + i))
            return false;
    return true;
}
