/*
 * Reads and writes settings under a slash-separated key path and opens, numbers and walks the
 * records below it. A record carries the user, the full path and its own key name, and the
 * accessors go to the settings store with these. They check IsValid first and fall back to false
 * or to the caller's default. OpenSubRecord is the basis for both CreateSubRecord and the iterator
 * step, which ends a walk by emptying the record's path.
 */
#include "kitbase/mac/lsettingsrecord.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"

namespace {

const char kInvalidRecord[] = "Attempting to access an invalid LSharedSettingsRecord";

} // namespace

LSharedSettingsRecord::LSharedSettingsRecord(LSettingsUser _user, const char* szBaseKey) : user(_user)
{
    if (!szBaseKey)
        szBaseKey = "";
    LTRACE("LSharedSettingsRecord::LSharedSettingsRecord szBaseKey = ", szBaseKey);
    if (strchr(szBaseKey, '/'))
        LDebug::Log("LSharedSettingsRecord::LSharedSettingsRecord Forward slash is not allowed: ", szBaseKey, true);
    snprintf(szKeyPath, sizeof(szKeyPath), "%s", szBaseKey);
    size_t n = strlen(szKeyPath);
    // The path is held without a closing slash here, whereas LUserSettingsRecord and OpenSubRecord
    // append one. OpenSubRecord accepts either form.
    if (n && szKeyPath[n - 1] == '/')
        szKeyPath[n - 1] = 0;
    // Derived from the path only after the slash is gone.
    _LSettingMakePrimaryKeyFromPath(szPrimaryKey, szKeyPath);
    LTRACEF("LSharedSettingsRecord::LSharedSettingsRecord szKeyPath = %s, szPrimaryKey = %s", szKeyPath, szPrimaryKey);
}

LUserSettingsRecord::LUserSettingsRecord(const char* szBaseKey)
{
    if (!szBaseKey)
        szBaseKey = "";
    user = cf::kPreferencesCurrentUser;
    snprintf(szKeyPath, sizeof(szKeyPath), "%s/", szBaseKey);
    snprintf(szPrimaryKey, sizeof(szPrimaryKey), "%s", szBaseKey);
}

bool LSharedSettingsRecord::SetString(const char* szItem, const char* szValue)
{
    if (!IsValid()) {
        LDebug::Log("LSharedSettingsRecord::SetString Attempting to access an invalid LSharedSettingsRecord: ",
                    szItem ? szItem : "", true);
        return false;
    }
    // The parent path is prepared before the value is written beneath it.
    _LSettingMakeParentKeyPath(user, szKeyPath);
    return _LSettingSetString(user, szKeyPath, szItem, szValue);
}

bool LSharedSettingsRecord::GetString(const char* szItem, const char* szDefault, tchar* szValue)
{
    if (!IsValid()) {
        LDebug::Log("LSharedSettingsRecord::SetString Attempting to access an invalid LSharedSettingsRecord: ",
                    szItem ? szItem : "", true);
        if (!szDefault)
            szDefault = "";
        // The buffer is filled on this path too, so a caller may read szValue without checking the
        // result.
        _LSettingCopyValue(szValue, szDefault, strlen(szDefault));
        return false;
    }
    return _LSettingGetString(user, szKeyPath, szItem, szDefault, szValue);
}

// Parses the stored text as a decimal number. An empty text gives nDefault, but text with no
// leading number gives 0, and "12px" gives 12.
int LSharedSettingsRecord::GetInt(const char* szItem, int nDefault)
{
    if (!IsValid()) {
        LDebug::Log(kInvalidRecord, true);
        return nDefault;
    }
    char szValue[LSTR];
    GetString(szItem, "", szValue);
    if (!szValue[0])
        return nDefault;
    long value = strtol(szValue, nullptr, 10);
    // A long is wider than an int on 64-bit macOS, so a bare cast could wrap. A stored 3000000000
    // is held at 2147483647.
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value;
}

bool LSharedSettingsRecord::SetInt(const char* szItem, int nValue)
{
    if (!IsValid()) {
        LDebug::Log(kInvalidRecord, true);
        return false;
    }
    char szValue[32];
    snprintf(szValue, sizeof(szValue), "%d", nValue);
    return SetString(szItem, szValue);
}

// Only fills in record and does not ask the store, so it succeeds whether or not the sub-key
// exists. The paths "app" and "app/" with sub-key "3" both give "app/3/".
bool LSharedSettingsRecord::OpenSubRecord(const char* szSubKey, LSharedSettingsRecord& record) const
{
    if (!szSubKey)
        szSubKey = "";
    // Has to come before the path is inspected: with an empty path, n would be 0 and szKeyPath[n -
    // 1] would lie before the array.
    if (!IsValid()) {
        LDebug::Log("LSharedSettingsRecord::OpenSubRecord Attempting to access an invalid LSharedSettingsRecord: ",
                    szSubKey, true);
        return false;
    }
    LASSERTFUNC(strchr(szSubKey, '/') == nullptr);
    size_t n = strlen(szKeyPath);
    char szPath[LSTR];
    snprintf(szPath, sizeof(szPath), szKeyPath[n - 1] == '/' ? "%s%s/" : "%s/%s/", szKeyPath, szSubKey);
    record.user = user;
    // The new path was built in a local buffer, so this works even when record is the object
    // itself. The copy always moves LSTR bytes, which record.szKeyPath must be able to hold.
    memcpy(record.szKeyPath, szPath, sizeof(szPath));
    snprintf(record.szPrimaryKey, sizeof(record.szPrimaryKey), "%s", szSubKey);
    return true;
}

// Settles on the lowest free number from 1: with 1 and 2 taken, record ends up at 3. This method
// writes no value itself, so a second call before something is stored there arrives at the same
// number.
bool LSharedSettingsRecord::CreateSubRecord(LSharedSettingsRecord& record) const
{
    for (unsigned i = 1;; i++) {
        char szSubKey[16];
        snprintf(szSubKey, sizeof(szSubKey), "%u", i);
        if (!OpenSubRecord(szSubKey, record))
            return false;
        if (!_LSettingTestKeyExists(user, record.szKeyPath))
            return true;
        LTRACEF("LSharedSettingsRecord::CreateSubRecord szKeyPath=[%s] already exists", record.szKeyPath);
    }
}

// Moves a walk on by one key. szLastSubKeyName is the cursor: it goes in as the previous name,
// comes out as the one just found, and must hold LSTR bytes.
void _LSettingsListIteratorStep(const LSharedSettingsRecord& base, tchar* szLastSubKeyName,
                                LSharedSettingsRecord& record)
{
    char szSubKeyName[LSTR];
    // An invalid base has no sub-keys (its empty prefix would match every key).
    if (base.IsValid() && _LSettingPlistGetNextKey(base.user, base.szKeyPath, szLastSubKeyName, szSubKeyName)) {
        LTRACEF("LSettingsListIteratorTemplate<T>::Next szSubKeyName = %s, szLastSubKeyName = %s", szSubKeyName,
                szLastSubKeyName);
        snprintf(szLastSubKeyName, LSTR, "%s", szSubKeyName);
        base.OpenSubRecord(szSubKeyName, record);
        return;
    }
    // With no return value, the emptied path is how the caller learns that the walk is over.
    record.szKeyPath[0] = 0;
    LTRACE("LSettingsListIteratorTemplate::Next keys not found, BaseRecord.szKeyPath = ", base.szKeyPath);
}
