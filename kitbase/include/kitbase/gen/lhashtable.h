#pragma once
// A string-to-string table kept sorted by name (tstrcmp order), with the reading and writing of
// URL query strings (name=value pairs joined by '&'). No hashing and no limits; the table owns
// its entries.

#include "kitbase/gen/lrbtree.h"
#include "kitbase/gen/lstringlong.h"

class LHashTable {
public:
    // Stores value under name, replacing the value of an existing entry.
    void SetString(const char* szParm, const char* szData);
    void SetParmBottom(const char* szParm, const char* szData) { SetString(szParm, szData); }

    // The stored value, or def itself when the name is absent. The value stays valid until the
    // entry changes or the table goes.
    const char* GetParm(const char* szParm, const char* def) const;
    const char* GetString(const char* szParm, const char* def) const { return GetParm(szParm, def); }
    bool TestFieldExists(const char* szParm) const;

    // Adds every pair of a query string, URI-decoded. A pair never replaces an entry: a name
    // may then occur more than once. Pairs with an empty name are dropped.
    void LoadHTTPStringUTF8(const char* text);
    // Appends all pairs in name order as name=value joined by '&', without encoding.
    void SaveString(LStringLongTemplate<char>& out) const;

    LRBTree<LStringLongKey, LStringLongTemplate<char>> rbtree;
};
