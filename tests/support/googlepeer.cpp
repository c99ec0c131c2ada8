/*
 * Starts the peer script with a world file and points the accounts and API host settings at its
 * port. Afterwards a test reads the peer's log through Lines and lets Browse follow a URL in the
 * place of a browser. The settings and the trusted test CA last as long as the object.
 */
#include "support/googlepeer.h"

#include <cstdlib>

#include "kitbase/net/lgoogleauth.h"
#include "support/scratchfiles.h"
#include "support/textlines.h"

namespace {

// Beside the other network peers' script.
std::string Script()
{
    std::string path = KELVARO_NET_PEER;
    return path.substr(0, path.rfind('/') + 1) + "googlepeer.py";
}

} // namespace

GooglePeer::GooglePeer(const std::string& world)
{
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok)
        return;
    ca = std::make_unique<ScopedTrustedTestCA>();
    std::string text = world;
    // A world without a client id gets the program's default one as its first member. The comma
    // depends on what follows: "{}" takes none, while a world with members needs one.
    if (text.find("\"client_id\"") == std::string::npos) {
        const size_t open = text.find('{');
        const bool empty = text.find_first_not_of(" \t\r\n", open + 1) == text.find('}', open);
        text.insert(open + 1, std::string("\"client_id\": \"") + LGOOGLE_CLIENT_ID_DEFAULT + "\"" + (empty ? "" : ", "));
    }
    const std::string worldPath = MakeScratchFolder("googlepeer") + "/world.json";
    WriteWholeFile(worldPath, text);
    program = std::make_unique<RunningProgram>(std::vector<std::string>{
        "/usr/bin/python3", Script(), "--cert", certificates.goodCert, "--key", certificates.key, "--world", worldPath});
    // Without a port the host settings are not made, so they never name a peer that did not start.
    if (!program->Started() || !program->WaitForText("listening "))
        return;
    for (const std::string& line : SplitLines(program->StderrText()))
        if (line.rfind("listening ", 0) == 0)
            port = atoi(line.c_str() + 10);
    host = "localhost:" + std::to_string(port);
    accounts = std::make_unique<ScopedHostSetting>(LGOOGLE_SETTINGS_SECTION, LGOOGLE_ACCOUNTS_HOST_ITEM, host);
    api = std::make_unique<ScopedHostSetting>(LGOOGLE_SETTINGS_SECTION, LGOOGLE_API_HOST_ITEM, host);
}

GooglePeer::~GooglePeer() = default;

// Returns the matching lines without their prefix, in the order logged.
std::vector<std::string> GooglePeer::Lines(const std::string& prefix) const
{
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(Log()))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

// A second run of the script opens the URL, trusting the test CA. The first "location " line it
// prints is the result, and an empty string means there was none.
std::string GooglePeer::Browse(const std::string& url)
{
    ChildResult result =
        RunProgram({"/usr/bin/python3", Script(), "--browse", url, "--cafile", TestCertificates::Get().caCert});
    for (const std::string& line : SplitLines(result.stderrText))
        if (line.rfind("location ", 0) == 0)
            return line.substr(9);
    return "";
}
