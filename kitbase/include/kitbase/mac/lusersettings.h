#pragma once
// The settings store: every persistent setting of the program as a text value in the current
// user's preferences, addressed by a section and an item (the key "Section/Item"). Booleans are
// "0" and "1", numbers decimal text. Reads into fixed buffers deliver at most 259 bytes (cut at
// a character boundary); reads into long strings deliver the whole value.
//
// The store keeps no state: the preferences service (platform/corefoundation) holds the values
// and makes every write durable at once. Failures are trace lines; values never reach the trace.

#include <cstddef>

#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"
#include "platform/corefoundation/preferences.h"

// The program's preferences domain, and the prefix of the domains of the maker's other programs.
#define LSETTINGS_DOMAIN "daz.adiridirevuzod.adudorera"
#define LSETTINGS_MAKER_DOMAIN_PREFIX "zar.urovizuvirired."

typedef cf::PreferencesUser LSettingsUser;

// Core calls: the preferences user first.

// True and szValue (LSTR) = the stored value when the key exists; otherwise szValue = the default
// and the store looks for the key in another letter case (a trace line when found).
bool _LSettingGetString(LSettingsUser user, const char* szSection, const char* szItem, const char* szDefault,
                        tchar* szValue);
bool _LSettingGetString(LSettingsUser user, const char* szSection, const char* szItem, const char* szDefault,
                        LStringLongTemplate<char>& slValue);
// Writes the value; false (with an error line) when it could not be stored.
bool _LSettingSetString(LSettingsUser user, const char* szSection, const char* szItem, const char* szValue);
void _LSettingDeleteItem(LSettingsUser user, const char* szSection, const char* szItem);
// Removes every key that begins with the section and a '/', ignoring letter case.
void _LSettingDeleteSection(LSettingsUser user, const char* szSection);
// True when a value is stored under exactly this full key.
bool _LSettingTestKeyExists(LSettingsUser user, const char* szKey);
// szPrimaryKey (LSTR) = the last element of the path; one trailing '/' is ignored.
void _LSettingMakePrimaryKeyFromPath(tchar* szPrimaryKey, const char* szKeyPath);
// Creates the missing node keys ("A/" = "A", "A/B/" = "B") of the path; always true.
bool _LSettingMakeParentKeyPath(LSettingsUser user, const char* szKeyPath);
// True and szNext (LSTR) = the next sub-key name after szPrevious (in case-insensitive order)
// among the keys below szPrefix.
bool _LSettingPlistGetNextKey(LSettingsUser user, const char* szPrefix, const char* szPrevious, tchar* szNext);
// True (with an error line) when a key that differs only in letter case exists.
bool _LSettingCheckWrongCapitalisation(LSettingsUser user, const char* szKey);

// The current user's settings: the calls the rest of the program uses.
bool _LUserSettingGetString(const char* szSection, const char* szItem, const char* szDefault, tchar* szValue);
bool _LUserSettingGetString(const char* szSection, const char* szItem, const char* szDefault,
                            LStringLongTemplate<char>& slValue);
bool LUserSettingGetString(const char* szSection, const char* szItem, const char* szDefault, tchar* szValue);
bool LUserSettingGetString(const char* szSection, const char* szItem, const char* szDefault,
                           LStringLongTemplate<char>& slValue);
bool LUserSettingSetString(const char* szSection, const char* szItem, const char* szValue);
// Deletes the item and its enciphered twin "__" + item.
void LUserSettingDeleteItem(const char* szSection, const char* szItem);
void LUserSettingDeleteSection(const char* szSection);

// The maker's other programs: the domain LSETTINGS_MAKER_DOMAIN_PREFIX + application name,
// lower-cased.
bool _LSettingForApplicationGetString(LSettingsUser user, const char* szApplication, const char* szSection,
                                      const char* szItem, const char* szDefault, tchar* szValue);
// Writes, then reads the value back; true when it reads back the same.
bool _LSettingForApplicationSetString(LSettingsUser user, const char* szApplication, const char* szSection,
                                      const char* szItem, const char* szValue);
bool LSettingForApplicationSetBool(const char* szApplication, const char* szSection, const char* szItem, bool bValue);

// Copies length bytes of a value into szOut (LSTR): at most 259, never splitting a UTF-8
// character. Returns the bytes copied.
size_t _LSettingCopyValue(tchar* szOut, const char* pValue, size_t length);
