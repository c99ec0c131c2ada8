#pragma once
// INI-style data files ("[section]" headers, then "key=value" lines) kept in memory by one
// process-wide registry. A changed file is written back when the registry is destroyed at
// program end.

#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/unix/llockobject.h"

class LDatFileNativeItem : public LListable {
public:
    tchar szKey[LSTR];
    tchar szValue[LSTR];
};

class LDatFileNativeSection : public LListable {
public:
    tchar szName[LSTR];
    LList<LDatFileNativeItem> lItems;
};

class LDatFileNativeFile : public LListable {
public:
    explicit LDatFileNativeFile(const char* path);

    // Sets the value of the key in the section (both added at the end when missing, names
    // compared ignoring case) and marks the file modified.
    void SetString(const char* section, const char* key, const char* value);
    // Writes every section and item, each line ending in CR LF, to a new file that replaces the
    // old one only when complete, and records the file's time and size. False (with an error
    // line) when any of it fails: the previous file stays as it was and the file stays modified.
    bool Save() const;

    tchar szPath[LSTR];
    mutable bool bModified = false;
    mutable int64_t nModifiedTime = 0;
    mutable int64_t nSizeBytes = 0;
    LList<LDatFileNativeSection> lSections;
};

class LDatFileNativeSystem {
public:
    LDatFileNativeSystem() = default;
    // Saves every modified file, then frees all records.
    ~LDatFileNativeSystem();
    LDatFileNativeSystem(const LDatFileNativeSystem&) = delete;
    LDatFileNativeSystem& operator=(const LDatFileNativeSystem&) = delete;

    // The record of the file, created on first use.
    LDatFileNativeFile& GetFile(const char* path);

    // Guards the list of records; taken alone.
    LLockObject lock;
    LList<LDatFileNativeFile> lFiles GUARDED_BY(lock);
};

// The registry; built by the library's ordered static objects.
extern LDatFileNativeSystem gLDatFileNativeSystem;
