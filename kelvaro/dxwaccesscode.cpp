/*
 * Reads and writes one access code in the settings' password store. Reading also does the move
 * from the plain item, so GetDXWAccessCode may write and delete settings. Both functions delete
 * the plain item only once the store is known to hold a code.
 */
#include "dxwaccesscode.h"

#include <cstdio>

#include "ctengine.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lusersettings.h"

namespace {

constexpr const char* kItem = "DXWCode";

bool PlainCodeExists()
{
    char key[LSTR];
    snprintf(key, sizeof key, "%s/%s", CTENGINE_SETTINGS, kItem);
    return _LSettingTestKeyExists(cf::kPreferencesCurrentUser, key);
}

void DeletePlainCode()
{
    // Only the plain item: LUserSettingDeleteItem would take the enciphered one with it.
    _LSettingDeleteItem(cf::kPreferencesCurrentUser, CTENGINE_SETTINGS, kItem);
}

} // namespace

void GetDXWAccessCode(char* code)
{
    if (PlainCodeExists()) {
        char stored[LSTR];
        bool enciphered = LUserSettingGetPassword(CTENGINE_SETTINGS, kItem, "", stored);
        if (enciphered) {
            DeletePlainCode();
        } else {
            char plain[LSTR];
            LUserSettingGetString(CTENGINE_SETTINGS, kItem, "", plain);
            // The order matters: the plain code goes only after the store has taken it, so a
            // failed move loses nothing and the next call tries again.
            if (LUserSettingSetPassword(CTENGINE_SETTINGS, kItem, plain)) {
                DeletePlainCode();
                LTRACEPF("The access code was moved to the password store");
            } else {
                LDEBUGPF("The access code could not be moved to the password store");
            }
        }
    }
    // Read after the move, so that a code moved just now is already answered by this call.
    LUserSettingGetPassword(CTENGINE_SETTINGS, kItem, "", code);
}

bool SetDXWAccessCode(const char* code)
{
    if (!LUserSettingSetPassword(CTENGINE_SETTINGS, kItem, code ? code : "")) {
        LDEBUGPF("The access code could not be stored");
        return false;
    }
    DeletePlainCode();
    return true;
}
