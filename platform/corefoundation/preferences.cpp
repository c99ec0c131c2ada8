#include "platform/corefoundation/preferences.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "../common/privatefolders.h"

namespace cf {

unsigned Preferences::lockTimeoutMs = 10000;
bool (*Preferences::beforeReplaceHook)(const std::string& temporaryPath) = nullptr;

namespace {

// One line of a domain's file as it was read.
struct DomainLine {
    std::string text;
    // An entry line: its key and the value it gave.
    bool entry = false;
    std::string key;
    std::string value;
};

// What a domain's file holds. Lines that are not entries (comments, blank lines, hand edits)
// are kept where they stand, so a later write never drops them; an entry whose value did not
// change is written back as it was.
struct DomainContent {
    std::map<std::string, std::string> values;
    std::vector<DomainLine> lines;
};

std::string ConfigFolder()
{
    // The base folder specification ignores relative paths.
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    if (!home || !*home) {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !*home)
        return std::string();
    return std::string(home) + "/.config";
}

bool IsUsableDomain(const std::string& domain)
{
    if (domain.empty() || domain.size() > 200 || domain[0] == '.')
        return false;
    for (unsigned char c : domain)
        if (c == '/' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

void AppendHex(std::string& out, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

// One line per entry, so line breaks, control characters and the backslash are escaped; in a
// key also '=' (the separator) and a leading '#' (a comment); blanks at either end of a text
// are escaped so that hand-edited spacing around the '=' can be trimmed on reading.
std::string Escape(const std::string& text, bool key)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        bool atEdge = i == 0 || i + 1 == text.size();
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F || (c == ' ' && atEdge) || (key && (c == '=' || (c == '#' && i == 0))))
            AppendHex(out, c);
        else
            out += (char)c;
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An escape this store does not write stays as it stands.
std::string Unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char e = text[i + 1];
        if (e == '\\' || e == 'n' || e == 'r' || e == 't') {
            out += e == '\\' ? '\\' : e == 'n' ? '\n' : e == 'r' ? '\r' : '\t';
            i++;
        } else if (e == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0 &&
                   HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]) != 0) {
            // A NUL would end the text early in every caller, so "\x00" is not an escape.
            out += (char)(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
        } else {
            out += c;
        }
    }
    return out;
}

std::string TrimBlanks(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// The first line of every file this store writes.
std::string Header(const std::string& domain)
{
    return "# Preferences of " + domain + ": one \"key = value\" per line; \\\\, \\n, \\r, \\t and \\xHH are escapes.";
}

void Parse(const std::string& domain, const std::string& text, DomainContent& content)
{
    std::string header = Header(domain);
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        DomainLine line;
        line.text = text.substr(start, end - start);
        start = end + 1;
        if (!line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
        // The store's own header is written anew each time.
        if (first && line.text == header) {
            first = false;
            continue;
        }
        first = false;
        std::string trimmed = TrimBlanks(line.text);
        size_t equals = line.text.find('=');
        // A raw NUL (never written by the store) would cut the key or value short in every
        // caller, merging or renaming entries: such a line is kept, but is no entry.
        line.entry = !trimmed.empty() && trimmed[0] != '#' && equals != std::string::npos &&
                     line.text.find('\0') == std::string::npos;
        if (line.entry) {
            line.key = Unescape(TrimBlanks(line.text.substr(0, equals)));
            line.value = Unescape(TrimBlanks(line.text.substr(equals + 1)));
            content.values[line.key] = line.value;
        }
        content.lines.push_back(std::move(line));
    }
}

std::string Format(const std::string& domain, const DomainContent& content)
{
    std::string text = Header(domain) + "\n";
    auto appendEntry = [&text](const std::string& key, const std::string& value) {
        text += Escape(key, true);
        text += " = ";
        text += Escape(value, false);
        text += '\n';
    };
    // A key given twice took its value from the last line: that line is the one written.
    std::map<std::string, size_t> lastLine;
    for (size_t i = 0; i < content.lines.size(); i++)
        if (content.lines[i].entry)
            lastLine[content.lines[i].key] = i;
    for (size_t i = 0; i < content.lines.size(); i++) {
        const DomainLine& line = content.lines[i];
        if (line.entry) {
            auto found = content.values.find(line.key);
            if (found == content.values.end() || lastLine[line.key] != i)
                continue;
            if (found->second != line.value) {
                appendEntry(line.key, found->second);
                continue;
            }
        }
        text += line.text;
        text += '\n';
    }
    // New keys at the end, in key order.
    for (const auto& [key, value] : content.values)
        if (lastLine.find(key) == lastLine.end())
            appendEntry(key, value);
    return text;
}

enum LoadResult { kLoaded, kMissing, kUnreadable };

LoadResult Load(const std::string& domain, const std::string& path, DomainContent& content)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? kMissing : kUnreadable;
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return kUnreadable;
        }
        if (n == 0)
            break;
        text.append(buffer, (size_t)n);
    }
    close(fd);
    Parse(domain, text, content);
    return kLoaded;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

void SyncFolder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return;
    int fd = open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The temporary file of a write: the domain's file name, ".tmp-" and six letters or digits (a
// name distinct enough that no file a person keeps beside it, say "x.prefs.backup", is taken for one).
constexpr char kTemporaryMark[] = ".tmp-";
constexpr char kTemporarySuffix[] = ".tmp-XXXXXX";

bool IsTemporaryFileOf(const std::string& fileName, const char* name)
{
    size_t mark = sizeof(kTemporaryMark) - 1;
    if (strlen(name) != fileName.size() + sizeof(kTemporarySuffix) - 1 ||
        fileName.compare(0, fileName.size(), name, fileName.size()) != 0 ||
        strncmp(name + fileName.size(), kTemporaryMark, mark) != 0)
        return false;
    for (size_t i = fileName.size() + mark; name[i]; i++)
        if (!isalnum((unsigned char)name[i]))
            return false;
    return true;
}

// Removes what a writer that ended mid-write (a crash, a kill) left beside the domain's file.
// Called with the domain's lock held, so no living writer's file is among them.
void RemoveLeftTemporaryFiles(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string folder = path.substr(0, slash);
    std::string fileName = path.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir))
        if (IsTemporaryFileOf(fileName, entry->d_name))
            unlinkat(dirfd(dir), entry->d_name, 0);
    closedir(dir);
}

// Writes the whole text to a new file beside the target and renames it over the target.
Preferences::Result Replace(const std::string& path, const std::string& text)
{
    std::string pattern = path + kTemporarySuffix;
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return Preferences::kWriteFailed;
    bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (written && Preferences::beforeReplaceHook && !Preferences::beforeReplaceHook(pattern))
        written = false;
    if (!written || rename(pattern.c_str(), path.c_str()) != 0) {
        unlink(pattern.c_str());
        return Preferences::kWriteFailed;
    }
    SyncFolder(path);
    return Preferences::kOk;
}

// An exclusive lock on the domain's lock file, waited for with a doubling back-off.
class DomainLock {
public:
    explicit DomainLock(const std::string& path)
    {
        fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        unsigned waitedMs = 0;
        unsigned stepMs = 1;
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (waitedMs >= Preferences::lockTimeoutMs) {
                timedOut = true;
                return;
            }
            struct timespec pause = {(time_t)(stepMs / 1000), (long)(stepMs % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
            waitedMs += stepMs;
            if (stepMs < 64)
                stepMs *= 2;
        }
    }
    ~DomainLock()
    {
        if (fd >= 0)
            close(fd);
    }
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;

    bool locked = false;
    bool timedOut = false;

private:
    int fd = -1;
};

} // namespace

std::string Preferences::PathForDomain(const std::string& domain)
{
    if (!IsUsableDomain(domain))
        return std::string();
    std::string folder = ConfigFolder();
    if (folder.empty())
        return std::string();
    return folder + "/" + domain + ".prefs";
}

namespace {

// The domain's content for a reader; false when there is none to read. readResult (when given)
// tells a file that exists but cannot be read (kReadFailed) from one that is not there (kOk).
bool LoadForReading(const std::string& domain, PreferencesUser user, DomainContent& content,
                    Preferences::Result* readResult)
{
    std::string path = Preferences::PathForDomain(domain);
    Preferences::Result result = path.empty()                       ? Preferences::kBadDomain
                                 : user != kPreferencesCurrentUser ? Preferences::kUnsupportedUser
                                                                   : Preferences::kOk;
    LoadResult loaded = result == Preferences::kOk ? Load(domain, path, content) : kMissing;
    if (loaded == kUnreadable)
        result = Preferences::kReadFailed;
    if (readResult)
        *readResult = result;
    return loaded == kLoaded;
}

} // namespace

bool Preferences::CopyValue(const std::string& domain, PreferencesUser user, const std::string& key, std::string& value,
                            Result* readResult)
{
    DomainContent content;
    if (!LoadForReading(domain, user, content, readResult))
        return false;
    auto found = content.values.find(key);
    if (found == content.values.end())
        return false;
    value = found->second;
    return true;
}

bool Preferences::CopyKeyList(const std::string& domain, PreferencesUser user, std::vector<std::string>& keys,
                              Result* readResult)
{
    keys.clear();
    DomainContent content;
    if (!LoadForReading(domain, user, content, readResult))
        return false;
    keys.reserve(content.values.size());
    for (const auto& entry : content.values)
        keys.push_back(entry.first);
    return true;
}

Preferences::Result Preferences::SetValue(const std::string& domain, PreferencesUser user, const std::string& key,
                                          const std::string& value)
{
    return SetMultiple(domain, user, {{key, value}}, {});
}

Preferences::Result Preferences::RemoveValue(const std::string& domain, PreferencesUser user, const std::string& key)
{
    return SetMultiple(domain, user, {}, {key});
}

Preferences::Result Preferences::SetMultiple(const std::string& domain, PreferencesUser user,
                                             const std::map<std::string, std::string>& toSet,
                                             const std::vector<std::string>& toRemove)
{
    std::string path = PathForDomain(domain);
    if (path.empty())
        return kBadDomain;
    if (user != kPreferencesCurrentUser)
        return kUnsupportedUser;
    size_t slash = path.find_last_of('/');
    if (!platform::MakePrivateFolderTree(path.substr(0, slash)))
        return kWriteFailed;

    DomainLock lock(path);
    if (!lock.locked)
        return lock.timedOut ? kLockTimedOut : kWriteFailed;

    // Another process may have written since this one last read: start from the file as it is
    // now, and never replace a file that could not be read.
    RemoveLeftTemporaryFiles(path);
    DomainContent content;
    LoadResult loaded = Load(domain, path, content);
    if (loaded == kUnreadable)
        return kReadFailed;
    bool changed = false;
    for (const auto& [key, value] : toSet) {
        auto found = content.values.find(key);
        if (found == content.values.end() || found->second != value) {
            content.values[key] = value;
            changed = true;
        }
    }
    for (const std::string& key : toRemove)
        changed = content.values.erase(key) > 0 || changed;
    if (!changed)
        return kOk;
    return Replace(path, Format(domain, content));
}

bool Preferences::Synchronize(const std::string& domain, PreferencesUser user)
{
    std::string path = PathForDomain(domain);
    if (path.empty() || user != kPreferencesCurrentUser)
        return false;
    DomainContent content;
    return Load(domain, path, content) != kUnreadable;
}

const char* Preferences::ResultText(Result result)
{
    switch (result) {
    case kOk:
        return "done";
    case kBadDomain:
        return "the domain cannot be a file name";
    case kUnsupportedUser:
        return "only the current user's preferences exist";
    case kReadFailed:
        return "the domain's file could not be read";
    case kWriteFailed:
        return "the domain's file could not be written";
    case kLockTimedOut:
        return "another writer held the domain's lock too long";
    }
    return "unknown result";
}

} // namespace cf
