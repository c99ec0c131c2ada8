#pragma once
// The per-user preferences service: named string values kept per domain. Each domain is one
// human-readable file "<domain>.prefs" in $XDG_CONFIG_HOME (or ~/.config), mode 0600. A change
// is written at once: the file is read, changed, written to a temporary file beside it and
// renamed over it, all under an exclusive flock of "<domain>.prefs.lock", so two processes of
// the same user never lose each other's writes and a crash mid-write leaves the previous file
// (its temporary file is removed by the domain's next write). Comments, blank lines and other
// lines a person added survive a rewrite where they stand.
// Reads take no lock: a rename replaces the file as a whole.

#include <map>
#include <string>
#include <vector>

namespace cf {

// Whose preferences. Only the current user's exist here; the others are refused.
enum PreferencesUser {
    kPreferencesCurrentUser,
    kPreferencesAnyUser,
};

class Preferences {
public:
    enum Result {
        kOk = 0,
        kBadDomain,       // empty, or not usable as a file name
        kUnsupportedUser, // not the current user
        kReadFailed,      // the domain's file exists but could not be read
        kWriteFailed,     // the folder, the temporary file or the rename failed
        kLockTimedOut,    // another writer held the domain for too long
    };

    // True and value = the stored text when the key exists. readResult, when given, says why
    // there is none: kOk (no such key, or no file), kReadFailed (the file exists but cannot be
    // read), kBadDomain or kUnsupportedUser.
    static bool CopyValue(const std::string& domain, PreferencesUser user, const std::string& key,
                          std::string& value, Result* readResult = nullptr);
    // The domain's keys in byte order. False when the domain has no file (no list at all) or
    // its file cannot be read (readResult as for CopyValue); true with an empty list for a file
    // without keys.
    static bool CopyKeyList(const std::string& domain, PreferencesUser user, std::vector<std::string>& keys,
                            Result* readResult = nullptr);

    static Result SetValue(const std::string& domain, PreferencesUser user, const std::string& key,
                           const std::string& value);
    // Removing a key that is not there changes nothing and is kOk.
    static Result RemoveValue(const std::string& domain, PreferencesUser user, const std::string& key);
    // One replacement of the file for many changes: the keys to set, then the keys to remove.
    static Result SetMultiple(const std::string& domain, PreferencesUser user,
                              const std::map<std::string, std::string>& toSet,
                              const std::vector<std::string>& toRemove);
    // Every change is written when it is made; this only reports whether the domain is readable.
    static bool Synchronize(const std::string& domain, PreferencesUser user);

    // The domain's file; empty for a domain that cannot be a file name.
    static std::string PathForDomain(const std::string& domain);
    // A text for a result, for the caller's trace.
    static const char* ResultText(Result result);

    // How long a writer waits for the domain's lock before giving up.
    static unsigned lockTimeoutMs;
    // Tests only: called when the new file is complete, before it replaces the old one; false
    // makes the write fail there.
    static bool (*beforeReplaceHook)(const std::string& temporaryPath);
};

} // namespace cf
