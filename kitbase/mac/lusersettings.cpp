/*
 * Reads, writes and deletes text settings in the macOS preferences, under flat keys in which
 * slashes imitate a tree of sections. The LUserSetting functions fix the user to the current one
 * and pass on to the _LSetting functions, which build the key, call Preferences and log failures.
 * These work in LSETTINGS_DOMAIN; the ForApplication functions use a domain made from the
 * application's name. A string lookup that misses hands back the caller's default and returns
 * false, so the output is filled either way.
 */
#include "kitbase/mac/lusersettings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"

using cf::Preferences;

namespace {

// Full keys are formed in 520 bytes.
constexpr size_t kFullKeySize = 2 * LSTR;

// "Section/Item", or "SectionItem" when the section already ends in '/'.
std::string _LSettingGetFullKeyName(const char* szSection, const char* szItem)
{
    LASSERTFUNC(szSection != nullptr && szSection[0] != 0);
    if (!szSection)
        szSection = "";
    if (!szItem)
        szItem = "";
    if (strchr(szItem, '/'))
        LDebug::Log("_LSettingGetFullKeyName Forward slash is not allowed: ", szItem, true);
    size_t n = strlen(szSection);
    // Two texts of 259 bytes, the slash and the closing zero come to 520, so parts that each fit
    // an LSTR buffer are not cut here.
    char szKey[kFullKeySize];
    // The test of n keeps szSection[n - 1] from being read for an empty section, which gives
    // "/Item". An empty item gives "Section/", the form in which _LSettingMakeParentKeyPath stores
    // parents.
    snprintf(szKey, sizeof(szKey), n && szSection[n - 1] == '/' ? "%s%s" : "%s/%s", szSection, szItem);
    return szKey;
}

// Lowers the prefix and the name together, so "Editor" and "EDITOR" reach the same domain. Null
// counts as an empty name.
std::string MakerDomain(const char* szApplication)
{
    std::string domain = std::string(LSETTINGS_MAKER_DOMAIN_PREFIX) + (szApplication ? szApplication : "");
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& c : domain)
        c = (char)tolower((unsigned char)c);
    return domain;
}

bool StoreValue(const char* caller, const std::string& domain, LSettingsUser user, const std::string& key,
                const char* szValue)
{
    Preferences::Result result = Preferences::SetValue(domain, user, key, szValue ? szValue : "");
    if (result == Preferences::kOk)
        return true;
    // The key only: values may be secrets.
    LDEBUGF("%s could not store the setting %s in %s: %s", caller, key.c_str(), domain.c_str(),
            Preferences::ResultText(result));
    return false;
}

// Passes all keys in one call, with nothing to set. A failure ends in the log, since the delete
// functions return nothing.
void RemoveValues(const char* caller, LSettingsUser user, const std::vector<std::string>& keys)
{
    Preferences::Result result = Preferences::SetMultiple(LSETTINGS_DOMAIN, user, {}, keys);
    if (result != Preferences::kOk)
        LDEBUGF("%s could not remove settings from %s: %s", caller, LSETTINGS_DOMAIN, Preferences::ResultText(result));
}

// Case-insensitive comparison in strcasecmp order over at most n bytes of each text.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix, size_t n)
{
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

} // namespace

// szOut must hold LSTR bytes. A value of 259 bytes still fits beside the closing zero; from 260
// on, utf8strlcpy makes the cut and supplies the return value.
size_t _LSettingCopyValue(tchar* szOut, const char* pValue, size_t length)
{
    // A value that fits is copied as it stands, whatever its bytes; only a cut needs to know
    // where the characters end.
    if (length < LSTR) {
        memcpy(szOut, pValue, length);
        szOut[length] = 0;
        return length;
    }
    return utf8strlcpy(szOut, pValue, LSTR);
}

bool _LSettingGetString(LSettingsUser user, const char* szSection, const char* szItem, const char* szDefault,
                        LStringLongTemplate<char>& slValue)
{
    std::string key = _LSettingGetFullKeyName(szSection, szItem);
    std::string value;
    if (Preferences::CopyValue(LSETTINGS_DOMAIN, user, key, value)) {
        slValue.Clear();
        slValue.Append(value.c_str(), value.size());
        return true;
    }
    // Only a log entry comes of this: a key that differs in case is not used as a substitute, and
    // the default still applies.
    _LSettingCheckWrongCapitalisation(user, key.c_str());
    slValue = szDefault ? szDefault : "";
    return false;
}

bool _LSettingGetString(LSettingsUser user, const char* szSection, const char* szItem, const char* szDefault,
                        tchar* szValue)
{
    std::string key = _LSettingGetFullKeyName(szSection, szItem);
    std::string value;
    if (Preferences::CopyValue(LSETTINGS_DOMAIN, user, key, value)) {
        _LSettingCopyValue(szValue, value.c_str(), value.size());
        return true;
    }
    _LSettingCheckWrongCapitalisation(user, key.c_str());
    if (!szDefault)
        szDefault = "";
    _LSettingCopyValue(szValue, szDefault, strlen(szDefault));
    return false;
}

bool _LSettingSetString(LSettingsUser user, const char* szSection, const char* szItem, const char* szValue)
{
    return StoreValue("_LSettingSetString", LSETTINGS_DOMAIN, user, _LSettingGetFullKeyName(szSection, szItem), szValue);
}

void _LSettingDeleteItem(LSettingsUser user, const char* szSection, const char* szItem)
{
    LTRACEF("_LSettingDeleteItem Section = %s, Item = %s", szSection ? szSection : "", szItem ? szItem : "");
    // With an empty item the key would be "Section/", the section's own entry, and not an item
    // inside it.
    LASSERTFUNC(szItem != nullptr && szItem[0] != 0);
    RemoveValues("_LSettingDeleteItem", user, {_LSettingGetFullKeyName(szSection, szItem)});
}

// Removes every key that starts with the section's prefix, ignoring case. "View" becomes "View/",
// which takes "View/Width", "view/Left/Top" and "View/" itself, but not "Viewer/Width".
void _LSettingDeleteSection(LSettingsUser user, const char* szSection)
{
    LTRACEF("_LSettingDeleteSection Section = %s", szSection ? szSection : "");
    if (!szSection)
        szSection = "";
    char szPrefix[LSTR];
    size_t n = strlen(szSection);
    // The closing slash keeps out neighbours with a longer name. An empty section yields "/", so
    // it matches only keys that begin with a slash and not the whole domain.
    snprintf(szPrefix, sizeof(szPrefix), n && szSection[n - 1] == '/' ? "%s" : "%s/", szSection);
    size_t nPrefix = strlen(szPrefix);

    std::vector<std::string> keys;
    if (!Preferences::CopyKeyList(LSETTINGS_DOMAIN, user, keys))
        return;
    if (keys.empty()) {
        LDEBUGF("_LSettingDeleteSection No keys found");
        return;
    }
    // Whole keys are compared and removed, so a key longer than a text buffer goes too.
    std::vector<std::string> toRemove;
    for (const std::string& key : keys) {
        if (StartsWithIgnoringCase(key, szPrefix, nPrefix)) {
            LTRACEF("_LSettingDeleteSection removing %s", key.c_str());
            toRemove.push_back(key);
        }
    }
    if (!toRemove.empty())
        RemoveValues("_LSettingDeleteSection", user, toRemove);
}

// Only the success of the read counts; the value is dropped, and a null key gives false.
bool _LSettingTestKeyExists(LSettingsUser user, const char* szKey)
{
    std::string value;
    return szKey && Preferences::CopyValue(LSETTINGS_DOMAIN, user, szKey, value);
}

// Takes the last component: "View/Left/" and "View/Left" both give "Left", and a path without a
// slash comes back as it is. szPrimaryKey must hold LSTR bytes.
void _LSettingMakePrimaryKeyFromPath(tchar* szPrimaryKey, const char* szKeyPath)
{
    char szPath[LSTR];
    snprintf(szPath, sizeof(szPath), "%s", szKeyPath ? szKeyPath : "");
    size_t n = strlen(szPath);
    if (n && szPath[n - 1] == '/')
        szPath[n - 1] = 0;
    const char* last = strrchr(szPath, '/');
    snprintf(szPrimaryKey, LSTR, "%s", last ? last + 1 : szPath);
}

// Gives each level above the last component a key of its own. For "View/Left/Top" it stores
// "View/" with the value "View" and "View/Left/" with the value "Left"; "Top" gets nothing, as no
// slash follows it. It returns true on every path, and a failed store shows only in the log.
bool _LSettingMakeParentKeyPath(LSettingsUser user, const char* szKeyPath)
{
    LASSERTFUNC(szKeyPath != nullptr);
    if (!szKeyPath)
        return true;
    while (*szKeyPath == '/')
        szKeyPath++;
    for (size_t i = 0; szKeyPath[i]; i++) {
        // A run of slashes is one separator that ends at its last slash.
        if (szKeyPath[i] != '/' || szKeyPath[i + 1] == '/')
            continue;
        char szPrefix[LSTR];
        snprintf(szPrefix, sizeof(szPrefix), "%.*s", (int)(i + 1), szKeyPath);
        // A parent that already exists keeps its value.
        if (!szPrefix[0] || _LSettingTestKeyExists(user, szPrefix))
            continue;
        char szPrimaryKey[LSTR];
        _LSettingMakePrimaryKeyFromPath(szPrimaryKey, szPrefix);
        LTRACE("_LSettingMakeParentKeyPath make parent key ", szPrefix);
        _LSettingSetString(user, szPrefix, "", szPrimaryKey);
    }
    return true;
}

// Lists the names directly below a prefix, one per call, in strcasecmp order. No state is kept
// between calls: szPrevious is the last name returned, or empty to start. With the keys "A/x",
// "A/b/c" and "a/B/d", the prefix "A/" gives "b", then "x", then false.
bool _LSettingPlistGetNextKey(LSettingsUser user, const char* szPrefix, const char* szPrevious, tchar* szNext)
{
    szNext[0] = 0;
    if (!szPrefix)
        szPrefix = "";
    if (!szPrevious)
        szPrevious = "";
    std::vector<std::string> keys;
    if (!Preferences::CopyKeyList(LSETTINGS_DOMAIN, user, keys))
        return false;
    size_t nPrefix = strlen(szPrefix);
    std::string best;
    bool found = false;
    for (const std::string& key : keys) {
        if (!StartsWithIgnoringCase(key, szPrefix, nPrefix))
            continue;
        std::string name = key.substr(nPrefix);
        // Only the part up to the next slash counts, so a deeper key stands for its subsection.
        // The prefix needs its final slash: "A" would leave "/x" of "A/x", whose name is empty and
        // is skipped.
        name = name.substr(0, name.find('/'));
        if (name.empty() || strcasecmp(name.c_str(), szPrevious) == 0)
            continue;
        if (szPrevious[0] && strcasecmp(name.c_str(), szPrevious) < 0)
            continue;
        // Ties keep the first key met.
        if (!found || strcasecmp(name.c_str(), best.c_str()) < 0) {
            best = name;
            found = true;
        }
    }
    if (found)
        snprintf(szNext, LSTR, "%s", best.c_str());
    return szNext[0] != 0;
}

// Call this after an exact lookup has failed, because a key with the right spelling compares equal
// here too and would be reported.
bool _LSettingCheckWrongCapitalisation(LSettingsUser user, const char* szKey)
{
    std::vector<std::string> keys;
    if (!szKey || !Preferences::CopyKeyList(LSETTINGS_DOMAIN, user, keys))
        return false;
    for (const std::string& key : keys) {
        if (strcasecmp(key.c_str(), szKey) == 0) {
            LDEBUGF("_LSettingCheckWrongCapitalisation found a key with the wrong capitalisation. Expected '%s', but "
                    "got '%s'.",
                    szKey, key.c_str());
            return true;
        }
    }
    return false;
}

bool _LUserSettingGetString(const char* szSection, const char* szItem, const char* szDefault, tchar* szValue)
{
    return _LSettingGetString(cf::kPreferencesCurrentUser, szSection, szItem, szDefault, szValue);
}

bool _LUserSettingGetString(const char* szSection, const char* szItem, const char* szDefault,
                            LStringLongTemplate<char>& slValue)
{
    return _LSettingGetString(cf::kPreferencesCurrentUser, szSection, szItem, szDefault, slValue);
}

bool LUserSettingGetString(const char* szSection, const char* szItem, const char* szDefault, tchar* szValue)
{
    return _LUserSettingGetString(szSection, szItem, szDefault, szValue);
}

bool LUserSettingGetString(const char* szSection, const char* szItem, const char* szDefault,
                           LStringLongTemplate<char>& slValue)
{
    return _LUserSettingGetString(szSection, szItem, szDefault, slValue);
}

bool LUserSettingSetString(const char* szSection, const char* szItem, const char* szValue)
{
    return _LSettingSetString(cf::kPreferencesCurrentUser, szSection, szItem, szValue);
}

void LUserSettingDeleteItem(const char* szSection, const char* szItem)
{
    _LSettingDeleteItem(cf::kPreferencesCurrentUser, szSection, szItem);
    char szEncipheredItem[LSTR];
    // The key with "__" before the item goes as well: deleting "Password" also deletes
    // "__Password".
    snprintf(szEncipheredItem, sizeof(szEncipheredItem), "__%s", szItem ? szItem : "");
    _LSettingDeleteItem(cf::kPreferencesCurrentUser, szSection, szEncipheredItem);
}

void LUserSettingDeleteSection(const char* szSection)
{
    _LSettingDeleteSection(cf::kPreferencesCurrentUser, szSection);
}

bool _LSettingForApplicationGetString(LSettingsUser user, const char* szApplication, const char* szSection,
                                      const char* szItem, const char* szDefault, tchar* szValue)
{
    if (!szDefault)
        szDefault = "";
    // The default is written first and replaced when the lookup succeeds, so szValue is filled
    // whatever the result.
    _LSettingCopyValue(szValue, szDefault, strlen(szDefault));
    std::string value;
    if (!Preferences::CopyValue(MakerDomain(szApplication), user, _LSettingGetFullKeyName(szSection, szItem), value))
        return false;
    _LSettingCopyValue(szValue, value.c_str(), value.size());
    return true;
}

bool _LSettingForApplicationSetString(LSettingsUser user, const char* szApplication, const char* szSection,
                                      const char* szItem, const char* szValue)
{
    if (!szValue)
        szValue = "";
    std::string domain = MakerDomain(szApplication);
    // The result of the store is not used here; reading the setting back below decides what is
    // returned.
    StoreValue("_LSettingForApplicationSetString", domain, user, _LSettingGetFullKeyName(szSection, szItem), szValue);
    char szResult[LSTR];
    if (!_LSettingForApplicationGetString(user, szApplication, szSection, szItem, "NOT FOUND", szResult)) {
        LDEBUGF("_LSettingForApplicationSetString Error getting the setting again");
        return false;
    }
    // Compared as read through a fixed buffer, as every reader of these settings reads it.
    char szStored[LSTR];
    // A value of 300 bytes is read back cut to fit 260, so a comparison with szValue itself would
    // report a failure for a value that was stored.
    _LSettingCopyValue(szStored, szValue, strlen(szValue));
    LASSERTFUNC(tstrcmp(szResult, szStored) == 0);
    return tstrcmp(szResult, szStored) == 0;
}

bool LSettingForApplicationSetBool(const char* szApplication, const char* szSection, const char* szItem, bool bValue)
{
    return _LSettingForApplicationSetString(cf::kPreferencesCurrentUser, szApplication, szSection, szItem,
                                            bValue ? "1" : "0");
}
