#include "support/componentserver.h"

#include <openssl/sha.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/mac/lusersettings.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"

const char* const kDistributionLame = "/usr/lib/x86_64-linux-gnu/libmp3lame.so.0";

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    char two[3];
    for (unsigned char byte : digest) {
        // Two digits per byte keep leading zeros: 10 becomes "0a", and the digest has 64
        // characters.
        snprintf(two, sizeof(two), "%02x", byte);
        hex += two;
    }
    return hex;
}

// zip runs inside the folder, so the entry is stored under its bare name without the scratch path.
// A zip program that fails or cannot be started gives empty bytes.
std::string ZipOf(const std::string& name, const std::string& bytes, mode_t mode)
{
    std::string folder = MakeScratchFolder("zipped");
    std::string file = folder + "/" + name;
    WriteWholeFile(file, bytes);
    chmod(file.c_str(), mode);
    std::string zip = folder + "/out.zip";
    ProgramOptions options;
    options.folder = folder;
    if (RunProgram({"zip", "-q", "-X", zip, name}, options).ExitCode() != 0)
        return "";
    return ReadWholeFile(zip);
}

ComponentServers::ComponentServers(mode_t fileMode)
{
    zipBytes = ZipOf("mp3codecx64", ReadWholeFile(kDistributionLame), fileMode);
    zipDigest = Sha256Hex(zipBytes);
    ca = std::make_unique<ScopedTrustedTestCA>();
    for (int i = 0; i < 2; i++) {
        roots[i] = MakeScratchFolder("host");
        peers[i] = std::make_unique<NetPeer>(NetPeer::kFiles, roots[i]);
    }
    if (!Listening())
        return;
    const char* items[2] = {LCOMPONENT_DOWNLOAD_HOST1_ITEM, LCOMPONENT_DOWNLOAD_HOST2_ITEM};
    for (int i = 0; i < 2; i++)
        LUserSettingSetString(LCOMPONENT_HOST_SECTION, items[i],
                              ("localhost:" + std::to_string(peers[i]->TLSPort())).c_str());
    LUserSettingSetString(LCOMPONENT_HOST_SECTION, LCOMPONENT_VERSION_HOST_ITEM,
                          ("localhost:" + std::to_string(peers[0]->TLSPort())).c_str());
}

// Drops the whole section, so values it held before the object was made are not put back.
ComponentServers::~ComponentServers()
{
    LUserSettingDeleteSection(LCOMPONENT_HOST_SECTION);
}

bool ComponentServers::Listening() const
{
    return !zipBytes.empty() && peers[0]->Listening() && peers[1]->Listening();
}

std::string ComponentServers::Why() const
{
    if (zipBytes.empty())
        return "the zip program made no archive";
    return peers[0]->Why() + peers[1]->Why();
}

// The path must not start with "/", or the path join would discard the host's root. Empty bytes
// stand for the zip, so an empty file cannot be served.
void ComponentServers::Serve(int host, const std::string& path, const std::string& bytes)
{
    std::filesystem::path file = std::filesystem::path(roots[host]) / path;
    std::filesystem::create_directories(file.parent_path());
    WriteWholeFile(file.string(), bytes.empty() ? zipBytes : bytes);
}

// Host 0 gets the file because the constructor names it as the version host. A digest other than
// the zip's lets a test announce a mismatch.
void ComponentServers::ServeVersionFile(const std::string& version, const std::string& digest)
{
    std::string text = "component=mp3codecx64\n";
    if (!version.empty())
        text += "version=" + version + "\n";
    text += "sha256=" + (digest.empty() ? zipDigest : digest) + "\n";
    Serve(0, VersionPath(), text);
}

std::vector<std::string> ComponentServers::Requests(int host) const
{
    std::vector<std::string> paths;
    // The prefix is 11 characters long, so "https GET /a/b.zip" gives "a/b.zip", the form Serve
    // takes. Other request lines are left out.
    for (const std::string& line : peers[host]->Requests())
        if (line.rfind("https GET /", 0) == 0)
            paths.push_back(line.substr(11));
    return paths;
}
