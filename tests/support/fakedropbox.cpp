/*
 * Runs the storage service as a child process and talks to it through files and its error output.
 * The constructor starts it, reads the port from the line it announces, and only then points the
 * host settings at it. SetControl steers it by replacing the control file. Records turns logged
 * lines into trees, which Field and RecordText reduce to plain text.
 */
#include "support/fakedropbox.h"

#include <sys/stat.h>

#include <cstdlib>

#include "kitbase/gen/ljsonvaluereader.h"
#include "kitbase/net/ldropbox.h"
#include "support/scratchfiles.h"
#include "support/textlines.h"

FakeDropbox::FakeDropbox()
{
    ca = std::make_unique<ScopedTrustedTestCA>();
    const std::string root = MakeScratchFolder("fakedropbox");
    control = root + "/control.json";
    files = root + "/files";
    mkdir(files.c_str(), 0700);
    // Written before the program starts, so the path it is handed already names a valid, empty
    // object.
    WriteWholeFile(control, "{}");
    const TestCertificates& certificates = TestCertificates::Get();
    program = std::make_unique<RunningProgram>(std::vector<std::string>{
        "/usr/bin/python3", KELVARO_FAKE_DROPBOX, "--cert", certificates.goodCert, "--key", certificates.key,
        "--control", control, "--files", files});
    const std::string announce = "listening {\"https\": ";
    // Leaving here keeps port at 0 and the host settings untouched, so Listening is false and Why
    // gives the output so far.
    if (!program->Started() || !program->WaitForText(announce))
        return;
    for (const std::string& line : SplitLines(program->StderrText()))
        if (line.rfind(announce, 0) == 0)
            port = atoi(line.c_str() + announce.size());
    for (const char* item : {LDROPBOX_WEB_HOST_ITEM, LDROPBOX_API_HOST_ITEM, LDROPBOX_CONTENT_HOST_ITEM})
        hosts.push_back(std::make_unique<ScopedHostSetting>(LDROPBOX_SECTION, item, Host()));
}

FakeDropbox::~FakeDropbox() = default;

void FakeDropbox::SetControl(const std::string& json)
{
    // Replaced whole, so a request never reads half of it.
    WriteWholeFile(control + ".new", json);
    rename((control + ".new").c_str(), control.c_str());
}

// Each call reads the log from its beginning, so earlier records come back again. The space in the
// prefix keeps a kind from matching a longer word, and a line that does not parse is left out.
std::vector<std::unique_ptr<LCJSONValueNamed>> FakeDropbox::Records(const char* kind) const
{
    std::vector<std::unique_ptr<LCJSONValueNamed>> records;
    const std::string prefix = std::string(kind) + " ";
    for (const std::string& line : SplitLines(program ? program->StderrText() : "")) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        auto record = std::make_unique<LCJSONValueNamed>();
        LJSONValueReader reader;
        LProcessInterfaceVoid p;
        if (reader.Read(p, *record, line.c_str() + prefix.size()) == LPROCESS_COMPLETE)
            records.push_back(std::move(record));
    }
    return records;
}

std::vector<std::string> FakeDropbox::Field(const char* kind, const char* name) const
{
    std::vector<std::string> values;
    for (const auto& record : Records(kind))
        values.push_back(RecordText(*record, name));
    return values;
}

std::string RecordText(const LJSONValue& record, const char* name)
{
    const LCJSONValueNamed* member = record.FindMember(name);
    if (!member)
        return "";
    if (member->type == JSON_TYPE_STRING)
        return member->sString.c_str();
    // The cast cuts toward zero: 2.9 becomes "2".
    if (member->type == JSON_TYPE_NUMBER)
        return std::to_string((long long)member->Value.dValue);
    if (member->type == JSON_TYPE_BOOL)
        return member->Value.bValue ? "true" : "false";
    return "";
}
