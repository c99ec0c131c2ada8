/*
 * Starts the Python web peer and points the program's host settings at it for the life of a
 * MakerPeer. The ports are learned from the peer's standard error, which is also the record that
 * Requests and HelpQueries read. Version files reach the peer through the folder it was given as
 * its root. Settings are saved before they are changed and put back at the end, in MakerPeer and
 * ScopedHostSetting alike.
 */
#include "support/makerpeer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <utility>

#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/mac/lusersettings.h"
#include "support/netpeers.h"
#include "support/scratchfiles.h"
#include "support/textlines.h"

namespace {

// Gives the number on the first line with the prefix: "listening http 8080" gives 8080. Without
// such a line it gives 0, which Listening() takes as not listening.
int PortAfter(const std::string& text, const std::string& prefix)
{
    for (const std::string& line : SplitLines(text))
        if (line.rfind(prefix, 0) == 0)
            return atoi(line.c_str() + prefix.size());
    return 0;
}

// The fields of the peer's JSON object {"name": ["value", ...], ...}, as json.dumps writes it
// (the test's values hold no quote or backslash of their own but their escapes are undone).
std::map<std::string, std::vector<std::string>> ParseFields(const std::string& json)
{
    std::map<std::string, std::vector<std::string>> fields;
    size_t i = 0;
    // i is the one reading position, shared with the loop below; after a string it stands just
    // past the closing quote.
    auto readString = [&](std::string& out) {
        out.clear();
        i = json.find('"', i);
        if (i == std::string::npos)
            return false;
        for (i++; i < json.size() && json[i] != '"'; i++) {
            if (json[i] == '\\' && i + 1 < json.size()) {
                i++;
                if (json[i] == 'u' && i + 4 < json.size()) {
                    out += (char)strtol(json.substr(i + 1, 4).c_str(), nullptr, 16);
                    i += 4;
                    continue;
                }
            }
            out += json[i];
        }
        i++;
        return true;
    };
    std::string name;
    while (readString(name)) {
        size_t open = json.find('[', i);
        size_t close = json.find(']', open);
        if (open == std::string::npos || close == std::string::npos)
            break;
        // Made before a value is read, so a field with an empty list still gets an entry.
        std::vector<std::string>& values = fields[name];
        i = open;
        std::string value;
        while (true) {
            size_t next = json.find('"', i);
            if (next == std::string::npos || next > close)
                break;
            i = next;
            readString(value);
            values.push_back(value);
            // A value may hold ']' itself: in ["a]b", "c"] the first one found lies inside a]b, so
            // the list's end is looked for again past each value.
            close = json.find(']', i);
        }
        i = close + 1;
    }
    return fields;
}

bool ReadSetting(const char* section, const char* item, std::string& value)
{
    char text[LSTR] = "";
    // The result tells a setting that holds an empty text from one that is not set.
    const bool set = LUserSettingGetString(section, item, "", text);
    value = text;
    return set;
}

void PutBack(const char* section, const char* item, bool set, const std::string& value)
{
    // An item that was unset is deleted, since writing an empty value would leave it set.
    if (set)
        LUserSettingSetString(section, item, value.c_str());
    else
        LUserSettingDeleteItem(section, item);
}

} // namespace

// Keeps the two name pointers as they are, so the strings must outlive the object, as literals do.
ScopedHostSetting::ScopedHostSetting(const char* sectionName, const char* itemName, const std::string& value)
    : section(sectionName), item(itemName)
{
    set = ReadSetting(section, item, before);
    LUserSettingSetString(section, item, value.c_str());
}

ScopedHostSetting::~ScopedHostSetting()
{
    PutBack(section, item, set, before);
}

MakerPeer::MakerPeer()
{
    root = MakeScratchFolder("makerpeer");
    mkdir((root + "/versions").c_str(), 0700);
    const TestCertificates& certificates = TestCertificates::Get();
    program = std::make_unique<RunningProgram>(std::vector<std::string>{
        "/usr/bin/python3", KELVARO_MAKER_PEER, "--cert", certificates.goodCert, "--key", certificates.key, "--root",
        root});
    // Leaves before a setting is touched: the ports stay 0 and saved stays empty, so the
    // destructor has nothing to put back.
    if (!program->Started() || !program->WaitForText("listening http ") || !program->WaitForText("listening https "))
        return;
    plainPort = PortAfter(program->StderrText(), "listening http ");
    tlsPort = PortAfter(program->StderrText(), "listening https ");
    versionHost = "localhost:" + std::to_string(tlsPort);
    helpHost = "127.0.0.1:" + std::to_string(plainPort);
    const std::pair<const char*, const char*> items[] = {
        {LCOMPONENT_HOST_SECTION, LCOMPONENT_VERSION_HOST_ITEM},
        {LMAKER_HOST_SECTION, LMAKER_HELP_HOST_ITEM},
        {LMAKER_HOST_SECTION, LMAKER_MAIN_SITE_ITEM},
        {LMAKER_HOST_SECTION, LMAKER_SECOND_SITE_ITEM},
    };
    // Runs parallel to items: values[i] goes to items[i], so both need the same order and length.
    const std::string values[] = {versionHost, helpHost, kMainSite, kSecondSite};
    for (size_t i = 0; i < std::size(items); i++) {
        Saved s{items[i].first, items[i].second, false, ""};
        s.set = ReadSetting(s.section, s.item, s.value);
        saved.push_back(s);
        LUserSettingSetString(s.section, s.item, values[i].c_str());
    }
}

MakerPeer::~MakerPeer()
{
    // The members are destroyed after this body, so the settings no longer name the peer when
    // program goes.
    for (const Saved& s : saved)
        PutBack(s.section, s.item, s.set, s.value);
}

void MakerPeer::SetVersionFile(const std::string& name, const std::string& body, const std::vector<std::string>& headers)
{
    WriteWholeFile(root + "/versions/" + name, body);
    const std::string headerFile = root + "/versions/" + name + ".headers";
    if (headers.empty()) {
        // Otherwise the header lines of an earlier call for the same name would stay in the
        // folder.
        unlink(headerFile.c_str());
        return;
    }
    std::string lines;
    for (const std::string& header : headers)
        lines += header + "\n";
    WriteWholeFile(headerFile, lines);
}

std::vector<std::string> MakerPeer::Requests() const
{
    std::vector<std::string> requests;
    for (const std::string& line : SplitLines(program ? program->StderrText() : ""))
        if (line.rfind("request ", 0) == 0)
            requests.push_back(line.substr(8));
    return requests;
}

std::vector<std::map<std::string, std::vector<std::string>>> MakerPeer::HelpQueries() const
{
    std::vector<std::map<std::string, std::vector<std::string>>> queries;
    for (const std::string& line : SplitLines(program ? program->StderrText() : "")) {
        if (line.rfind("help ", 0) != 0)
            continue;
        // After "help " (5 characters) comes one word, then the JSON: in "help /page {...}" the
        // space is at 10 and the object begins at 11. A line without that space still adds an
        // empty entry.
        size_t json = line.find(' ', 5);
        queries.push_back(ParseFields(json == std::string::npos ? "" : line.substr(json + 1)));
    }
    return queries;
}
