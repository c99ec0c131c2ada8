#pragma once
// Passwords and access tokens in the settings store, kept out of the clear: the text is
// enciphered with Blowfish, encoded as Base64 (MIME lines) and stored under the item "__" + item.
// The cipher key is the setting LSETTING_PASSWORD_KEY_SECTION / LSETTING_PASSWORD_KEY_ITEM,
// whose default is the key every earlier version used, so stored passwords keep reading. This
// keeps the clear text out of the preferences file; it is no access control.
//
// Passwords of any length round-trip through the long-string calls. Neither passwords nor the
// key ever reach the trace.

#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"

#define LSETTING_PASSWORD_KEY_SECTION "Security"
#define LSETTING_PASSWORD_KEY_ITEM "PasswordKey"

// out = the stored form of the password (empty for a null or empty password).
void LSettingEncrypt(LStringLongTemplate<char>& out, const char* szInPassword);
// Replaces the stored form by the password; an empty text stays as it is. The fixed form
// works in place in the caller's LSTR buffer (the password is always shorter).
void LSettingDecrypt(tchar* szText);
void LSettingDecrypt(LStringLongTemplate<char>& slText);

// Stores the password for the current user, reads it back and checks it; true when both worked.
bool LUserSettingSetPassword(const char* szSection, const char* szItem, const char* szPassword);
// Reads and deciphers the password; a missing item reads as the empty text (szDefault is not
// consulted). True when the item exists. The fixed form (LSTR) holds at most 259 bytes; a longer
// password is cut there with an error line, so callers of long tokens use the long-string form.
bool LUserSettingGetPassword(const char* szSection, const char* szItem, const char* szDefault, tchar* szPassword);
bool LUserSettingGetPassword(const char* szSection, const char* szItem, const char* szDefault,
                             LStringLongTemplate<char>& slPassword);
