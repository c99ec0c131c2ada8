/*
 * Finds the running executable's path, and loads the strings of a bundle folder's
 * Contents/Info.plist for lookup by key. BundleCreate has the file scanned as plain text, makes
 * string objects of the pairs and builds the dictionary that BundleGetValueForInfoDictionaryKey
 * searches later. The scan knows nothing of nesting, so string pairs of inner dictionaries land in
 * the same list as the outer ones.
 */
#include "platform/corefoundation/bundle.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace cf {

bool BundleCopyExecutablePath(std::string& path, int* error)
{
    path.clear();
    char executable[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable));
    // readlink neither terminates the path nor reports truncation, so a completely filled buffer
    // is taken as too long.
    if (length <= 0 || length >= (ssize_t)sizeof(executable)) {
        if (error)
            *error = length < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    path.assign(executable, (size_t)length);
    return true;
}

} // namespace cf

namespace cf {

namespace {

// Works in one pass and never rescans its output: "&amp;lt;" becomes "&lt;", not "<". Entities
// outside the table, numeric ones included, are copied unchanged.
std::string DecodeEntities(const std::string& text)
{
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == '&')
            for (const auto& [name, c] : kEntities)
                if (text.compare(i, strlen(name), name) == 0) {
                    out += c;
                    i += strlen(name);
                    matched = true;
                    break;
                }
        if (!matched)
            out += text[i++];
    }
    return out;
}

// The <key>/<string> pairs of a property list, in file order.
std::vector<std::pair<std::string, std::string>> ReadPropertyListStrings(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::ifstream file(path);
    if (!file)
        return pairs;
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string text = buffer.str();
    size_t at = 0;
    while ((at = text.find("<key>", at)) != std::string::npos) {
        size_t keyStart = at + 5;
        size_t keyEnd = text.find("</key>", keyStart);
        if (keyEnd == std::string::npos)
            break;
        size_t next = text.find_first_not_of(" \t\r\n", keyEnd + 6);
        // Moved on before the value is checked, so a key whose value is not a string is skipped
        // and the search resumes right after it.
        at = keyEnd + 6;
        if (next == std::string::npos || text.compare(next, 8, "<string>") != 0)
            continue;
        size_t valueEnd = text.find("</string>", next + 8);
        // An unclosed element ends the scan, but the pairs found so far are kept.
        if (valueEnd == std::string::npos)
            break;
        pairs.emplace_back(DecodeEntities(text.substr(keyStart, keyEnd - keyStart)),
                           DecodeEntities(text.substr(next + 8, valueEnd - next - 8)));
        at = valueEnd + 9;
    }
    return pairs;
}

} // namespace

// Null when the folder is null, missing or not a directory. A missing or unreadable Info.plist is
// no failure: the bundle is made with no pairs.
BundleRef BundleCreate(URLRef folder)
{
    if (!folder)
        return nullptr;
    struct stat st;
    if (stat(folder->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    auto* bundle = new Bundle;
    bundle->folder = folder->path;
    std::vector<std::pair<StringRef, StringRef>> strings;
    for (const auto& [key, value] : ReadPropertyListStrings(folder->path + "/Contents/Info.plist")) {
        StringRef k = StringCreateWithCStringUTF8(key.c_str());
        StringRef v = StringCreateWithCStringUTF8(value.c_str());
        if (k && v)
            strings.emplace_back(k, v);
        else {
            Release(k);
            Release(v);
        }
    }
    bundle->info = DictionaryCreate(strings);
    // Releases this function's own references, only once the dictionary has been built from them;
    // later lookups rely on the dictionary holding its own.
    for (auto& [k, v] : strings) {
        Release(k);
        Release(v);
    }
    return bundle;
}

StringRef BundleGetValueForInfoDictionaryKey(BundleRef bundle, const char* key)
{
    if (!bundle || !key)
        return nullptr;
    StringRef k = StringCreateWithCStringUTF8(key);
    StringRef value = DictionaryGetValue(bundle->info, k);
    // Only the temporary key is released; the value is passed on as the dictionary gave it, with
    // no reference added here.
    Release(k);
    return value;
}

} // namespace cf
