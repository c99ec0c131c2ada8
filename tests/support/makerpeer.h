#pragma once
// The maker's web service for the tests (makerpeer.py on 127.0.0.1, with the test's good
// certificate): version files under a folder of the test's own, and help pages that record the
// query they were asked with. While the object lives the program's maker hosts (their settings)
// point at it: the version host at its TLS port, the help host at its plain port, and the two web
// sites at the names "www.main.test" and "www.second.test" (only ever opened, never fetched).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"

class MakerPeer {
public:
    MakerPeer();
    ~MakerPeer();
    MakerPeer(const MakerPeer&) = delete;
    MakerPeer& operator=(const MakerPeer&) = delete;

    bool Listening() const { return plainPort > 0 && tlsPort > 0; }
    std::string Why() const { return program ? program->StderrText() : "not started"; }

    // Serves body as the version file "/versions/<name>", with the header lines given ("Name:
    // value" each).
    void SetVersionFile(const std::string& name, const std::string& body, const std::vector<std::string>& headers = {});

    // The lines "request <kind> GET <path>" so far, without "request ".
    std::vector<std::string> Requests() const;
    // The query fields of the help requests so far (each field with its values), in order.
    std::vector<std::map<std::string, std::vector<std::string>>> HelpQueries() const;

    std::string versionHost;
    std::string helpHost;
    static constexpr const char* kMainSite = "www.main.test";
    static constexpr const char* kSecondSite = "www.second.test";

private:
    std::unique_ptr<RunningProgram> program;
    std::string root;
    int plainPort = 0;
    int tlsPort = 0;
    // The host settings as they were: section, item, value (null: unset).
    struct Saved {
        const char* section;
        const char* item;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved;
};

// Sets a host setting for the life of the object, then puts back what was there (or nothing).
class ScopedHostSetting {
public:
    ScopedHostSetting(const char* section, const char* item, const std::string& value);
    ~ScopedHostSetting();
    ScopedHostSetting(const ScopedHostSetting&) = delete;
    ScopedHostSetting& operator=(const ScopedHostSetting&) = delete;

private:
    const char* section;
    const char* item;
    bool set;
    std::string before;
};
