#pragma once
// The successor of a file: written beside it under a temporary name and renamed over it only
// once it is complete, so that the file is never left half rewritten. Dropped when not committed.

#include <cstddef>

#include "kitbase/gen/ltypes.h"
#include "kitbase/unix/lfileref.h"

class LReplacementFile {
public:
    // Creates the successor in the folder of path (of the file a link leads to), with the mode and
    // owner of the existing file, or as a new file is made when there is none.
    explicit LReplacementFile(const char* path);
    ~LReplacementFile();
    LReplacementFile(const LReplacementFile&) = delete;
    LReplacementFile& operator=(const LReplacementFile&) = delete;

    bool IsOpen() const { return file.IsValid(); }
    // Whole or not at all; a failure marks the successor incomplete.
    bool Write(const void* data, size_t size);
    // For writers that take a file reference: their failure marks the successor incomplete.
    LWriteFileRef GetFile() const { return file; }
    void SetFailed() { bFailed = true; }
    bool HasFailed() const { return bFailed || !IsOpen(); }

    // Flushes the successor to the disk and renames it over the file. False, with the file as it
    // was, when the successor could not be made or written whole.
    bool Commit();
    // Deletes the successor; the file stays as it was.
    void Abandon();

private:
    char szTarget[LSTR] = {};
    char szTemp[LSTR] = {};
    LWriteFileRef file;
    bool bFailed = false;
};
