#pragma once
// Google's sign-in and Drive for the tests: googlepeer.py in TLS on 127.0.0.1 with the test's good
// certificate. While the object lives the test's CA is trusted and the program's Google hosts (their
// settings) point at it; the client identifier is the program's own default.

#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/makerpeer.h"
#include "support/netpeers.h"

class GooglePeer {
public:
    // world: the JSON object googlepeer.py describes (client_id is filled in when absent).
    explicit GooglePeer(const std::string& world = "{}");
    ~GooglePeer();
    GooglePeer(const GooglePeer&) = delete;
    GooglePeer& operator=(const GooglePeer&) = delete;

    bool Listening() const { return port > 0; }
    std::string Why() const { return program ? program->StderrText() : "not started"; }
    std::string Log() const { return program ? program->StderrText() : ""; }
    // The log's lines that start with prefix, without it.
    std::vector<std::string> Lines(const std::string& prefix) const;
    // Waits until the log holds the text (a bound only against a broken build).
    bool WaitForText(const std::string& text) const { return program && program->WaitForText(text); }

    // What a browser that opened url would be sent to (its redirect's Location); empty when none.
    static std::string Browse(const std::string& url);

    // "localhost:<port>".
    std::string host;
    int port = 0;

private:
    std::unique_ptr<ScopedTrustedTestCA> ca;
    std::unique_ptr<RunningProgram> program;
    std::unique_ptr<ScopedHostSetting> accounts;
    std::unique_ptr<ScopedHostSetting> api;
};
