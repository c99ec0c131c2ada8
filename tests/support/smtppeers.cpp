/*
 * Each server is a child program whose constructor blocks until its output says that it is up;
 * port stays 0 if that does not happen. The Python peers get the test certificate and a scratch
 * store and print the port they listen on, while dnsmasq is handed a port found beforehand.
 * Commands and Connections parse the log afresh on each call, so their results grow as the server
 * works.
 */
#include "support/smtppeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "support/netpeers.h"
#include "support/scratchfiles.h"
#include "support/textlines.h"

namespace {

// Reads the number after prefix on the first line that begins with it: "listening fake 2525" with
// "listening fake " gives 2525. Without such a line the result is 0, which the callers treat as
// not listening.
int PortAfter(const std::string& text, const std::string& prefix)
{
    for (const std::string& line : SplitLines(text))
        if (line.rfind(prefix, 0) == 0)
            return atoi(line.c_str() + prefix.size());
    return 0;
}

// A UDP port nobody holds right now.
int FreeUDPPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t length = sizeof a;
        // The bind asked for port 0, so the number the system picked has to be read back. The
        // socket is closed afterwards to leave the port to dnsmasq.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    if (fd >= 0)
        close(fd);
    return port;
}

} // namespace

AiosmtpdServer::AiosmtpdServer(const std::string& user, const std::string& password, bool discard)
{
    const TestCertificates& certificates = TestCertificates::Get();
    store = MakeScratchFolder("aiosmtpd");
    std::vector<std::string> args = {"/usr/bin/python3", KELVARO_SMTP_PEER, "aiosmtpd", "--cert",
                                     certificates.goodCert, "--key", certificates.key, "--store", store};
    // A password is passed on only together with a user; with an empty user it is ignored.
    if (!user.empty())
        args.insert(args.end(), {"--user", user, "--password", password});
    if (discard)
        args.push_back("--discard");
    program = std::make_unique<RunningProgram>(args);
    if (program->Started() && program->WaitForText("listening aiosmtpd "))
        port = PortAfter(program->StderrText(), "listening aiosmtpd ");
}

ScriptedSMTPServer::ScriptedSMTPServer(const std::string& script, const std::string& address, int wanted)
{
    const TestCertificates& certificates = TestCertificates::Get();
    store = MakeScratchFolder("smtpfake");
    // Written before the program starts, which gets the script by its path.
    WriteWholeFile(store + "/script.json", script);
    program = std::make_unique<RunningProgram>(std::vector<std::string>{
        "/usr/bin/python3", KELVARO_SMTP_PEER, "fake", "--listen", address + ":" + std::to_string(wanted), "--script",
        store + "/script.json", "--cert", certificates.goodCert, "--key", certificates.key, "--store", store});
    // The wait comes first because the port can be read from the output only once this line is
    // there.
    if (program->Started() && program->WaitForText("listening fake ", 30))
        port = PortAfter(program->StderrText(), "listening fake ");
}

std::vector<std::string> ScriptedSMTPServer::Commands() const
{
    std::vector<std::string> commands;
    for (const std::string& line : SplitLines(Log())) {
        if (line.rfind("C ", 0) != 0)
            continue;
        // The search starts behind "C " and finds the blank after the connection number: "C 1 EHLO
        // test" has it at 3 and gives "EHLO test". A line without that blank still adds an empty
        // entry.
        const size_t blank = line.find(' ', 2);
        commands.push_back(blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    return commands;
}

int ScriptedSMTPServer::Connections() const
{
    int n = 0;
    for (const std::string& line : SplitLines(Log()))
        n += line.rfind("connect ", 0) == 0;
    return n;
}

std::string ScriptedSMTPServer::Data(int n) const
{
    return ReadWholeFile(store + "/fake-" + std::to_string(n) + ".eml");
}

MXServer::MXServer(const std::vector<std::string>& mxHosts)
{
    // dnsmasq takes the port for TCP as well, where another test's server may hold it: a port
    // taken so is tried again with another (a few times at most).
    for (int attempt = 0; attempt < 5; attempt++) {
        const int wanted = FreeUDPPort();
        // The options keep the machine's own resolver, hosts and configuration files out of the
        // answers. Staying in the foreground leaves the process a direct child, and the log goes
        // to stderr, where the texts below are looked for.
        std::vector<std::string> args = {"/usr/sbin/dnsmasq",           "--keep-in-foreground", "--log-facility=-",
                                         "--port=" + std::to_string(wanted), "--listen-address=127.0.0.1",
                                         "--bind-interfaces", "--no-resolv",          "--no-hosts",
                                         "--conf-file=/dev/null", "--pid-file=",       "--log-queries"};
        for (const std::string& mx : mxHosts)
            args.push_back("--mx-host=" + mx);
        program = std::make_unique<RunningProgram>(args);
        if (program->Started() && program->WaitForText("started", 30)) {
            port = wanted;
            return;
        }
        // Only a port already in use is worth another attempt. After a different failure port
        // stays 0 and Why() returns the program's output.
        if (program->StderrText().find("Address already in use") == std::string::npos)
            return;
    }
}
