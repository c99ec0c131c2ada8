#pragma once
// Settings records: small trees in the settings store. A node is a key path ending in '/'
// ("Links/3/"); the node's own key holds its last path element ("Links/3/" = "3") and its items
// are the keys below it ("Links/3/lc"). Records are plain values; an empty key path marks an
// invalid record, on which every operation is reported and ignored (reads give the default).

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lusersettings.h"

class LSharedSettingsRecord {
public:
    // Invalid.
    LSharedSettingsRecord() {}
    // The base key holds no '/'; a trailing one is dropped. Key path = the base key.
    LSharedSettingsRecord(LSettingsUser user, const char* szBaseKey);

    bool IsValid() const { return szKeyPath[0] != 0; }

    // Creates the missing node keys of the key path, then writes the item.
    bool SetString(const char* szItem, const char* szValue);
    // True when found; szValue (LSTR) = the value or the default.
    bool GetString(const char* szItem, const char* szDefault, tchar* szValue);
    bool GetString(const char* szItem, tchar* szValue) { return GetString(szItem, "", szValue); }
    // The decimal value of the item; the default when it is missing or empty.
    int GetInt(const char* szItem, int nDefault);
    bool SetInt(const char* szItem, int nValue);

    // record = the sub-node szSubKey of this node (same user). False for an invalid record.
    bool OpenSubRecord(const char* szSubKey, LSharedSettingsRecord& record) const;
    // record = the first of the sub-nodes "1", "2", ... whose node key does not exist yet; its
    // node keys are created by the first SetString into it.
    bool CreateSubRecord(LSharedSettingsRecord& record) const;

    LSettingsUser user = cf::kPreferencesCurrentUser;
    tchar szPrimaryKey[LSTR] = {};
    tchar szKeyPath[LSTR] = {};
};

class LUserSettingsRecord : public LSharedSettingsRecord {
public:
    // Invalid.
    LUserSettingsRecord() {}
    // The current user's node szBaseKey + "/".
    explicit LUserSettingsRecord(const char* szBaseKey);
};

// Moves record to the sub-key after szLastSubKeyName below base (updating the name), or makes
// it invalid when there is none.
void _LSettingsListIteratorStep(const LSharedSettingsRecord& base, tchar* szLastSubKeyName,
                                LSharedSettingsRecord& record);

// Lists the sub-keys (sub-nodes and items) of a node in case-insensitive text order:
//   LSettingsListIteratorTemplate<LUserSettingsRecord> it(base);
//   for (it.InitCommon(); it.IsValid(); it.Next()) ... it.CurrentRecord ...
template <class T>
class LSettingsListIteratorTemplate {
public:
    explicit LSettingsListIteratorTemplate(const T& base) : BaseRecord(base) {}

    void InitCommon()
    {
        LDebug::Log("LSettingsListIteratorTemplate<T>::InitCommon Mac", false);
        szLastSubKeyName[0] = 0;
        Next();
    }
    void Next() { _LSettingsListIteratorStep(BaseRecord, szLastSubKeyName, CurrentRecord); }
    bool IsValid() const { return CurrentRecord.IsValid(); }

    tchar szLastSubKeyName[LSTR] = {};
    T BaseRecord;
    T CurrentRecord;
};
