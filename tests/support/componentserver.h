#pragma once
// The maker's component downloads for the tests: two web servers of netpeer.py's files mode
// (TLS, 127.0.0.1, the test's CA trusted while the object lives) named as the download hosts and
// the first also as the version host, and a zip of the MP3 encoder component holding a copy of
// the distribution's libmp3lame.so.0 named "mp3codecx64".

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/netpeers.h"

// The distribution's encoder library that the component's zip carries.
extern const char* const kDistributionLame;

class ComponentServers {
public:
    // The zip's file gets the mode given.
    explicit ComponentServers(mode_t fileMode = 0644);
    ~ComponentServers();
    ComponentServers(const ComponentServers&) = delete;
    ComponentServers& operator=(const ComponentServers&) = delete;

    bool Listening() const;
    std::string Why() const;

    // Puts a file below a host's root (0 or 1); bytes empty: the component's zip.
    void Serve(int host, const std::string& path, const std::string& bytes = "");
    // The zip at the language path, the generic path, or the version file of host 0.
    static const char* LanguagePath() { return "components/mac/es/mp3codecx64i.zip"; }
    static const char* GenericPath() { return "components/mac/mp3codecx64i.zip"; }
    static const char* VersionPath() { return "versions/components/mp3codecx64_mac_es.txt"; }
    // Serves a version file with version= (empty: no line) and the zip's digest (or the one given).
    void ServeVersionFile(const std::string& version, const std::string& digest = "");

    const std::string& Zip() const { return zipBytes; }
    const std::string& ZipDigest() const { return zipDigest; }
    // GET paths host asked for so far.
    std::vector<std::string> Requests(int host) const;

private:
    std::string roots[2];
    std::unique_ptr<NetPeer> peers[2];
    std::unique_ptr<ScopedTrustedTestCA> ca;
    std::string zipBytes;
    std::string zipDigest;
};

// The lower-case hex SHA-256 of bytes, by OpenSSL.
std::string Sha256Hex(const std::string& bytes);
// The zip program's archive of one file, named name, with the bytes and mode given.
std::string ZipOf(const std::string& name, const std::string& bytes, mode_t mode);
