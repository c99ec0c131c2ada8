#pragma once
// The cloud storage service for the tests: fakedropbox.py on 127.0.0.1 with the test's good
// certificate. While the object lives the test's CA is trusted and the service's three host
// settings name it. The test steers it with a control object (JSON text, see fakedropbox.py) and
// reads back what it was asked.

#include <memory>
#include <string>
#include <vector>

#include "kitbase/gen/ljsonvalue.h"
#include "support/childprocess.h"
#include "support/makerpeer.h"
#include "support/netpeers.h"

class FakeDropbox {
public:
    FakeDropbox();
    ~FakeDropbox();
    FakeDropbox(const FakeDropbox&) = delete;
    FakeDropbox& operator=(const FakeDropbox&) = delete;

    bool Listening() const { return port > 0; }
    std::string Why() const { return program ? program->StderrText() : "not started"; }
    // "localhost:<port>".
    std::string Host() const { return "localhost:" + std::to_string(port); }

    // Replaces the control object (JSON text).
    void SetControl(const std::string& json);
    // The folder whose files the downloads serve.
    const std::string& Files() const { return files; }

    // The records logged so far under the kind ("request" or "stored"), each read into a tree.
    std::vector<std::unique_ptr<LCJSONValueNamed>> Records(const char* kind) const;
    // Shortcuts: a member's text of each record of a kind ("" where missing).
    std::vector<std::string> Field(const char* kind, const char* name) const;

private:
    std::unique_ptr<ScopedTrustedTestCA> ca;
    std::unique_ptr<RunningProgram> program;
    std::vector<std::unique_ptr<ScopedHostSetting>> hosts;
    std::string control;
    std::string files;
    int port = 0;
};

// The member's text of a record ("" where missing or not text); numbers are written as integers.
std::string RecordText(const LJSONValue& record, const char* name);
