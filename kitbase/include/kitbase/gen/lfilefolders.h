#pragma once
// Folder listings, the cancellable file copy and the self-deleting temporary folder. lfile.h
// includes this header after LFile, so including either gives both.

#include <dirent.h>

#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lprocessinterface.h"

// A listing of one folder: the entries whose lower-cased names match the lower-cased pattern,
// never "." or "..", nor names beginning with "__MACOSX". Hidden entries are listed when the
// pattern matches them ("*" does).
class LFile::FolderIterator {
public:
    FolderIterator();
    virtual ~FolderIterator();
    FolderIterator(const FolderIterator&) = delete;
    FolderIterator& operator=(const FolderIterator&) = delete;

    // A regular file lists just that file; anything else lists the path with the pattern "*".
    bool Open(const char* path);
    // False when the folder is missing or not a folder, or nothing matches; otherwise
    // positioned on the first match. Closes a listing already open.
    bool Open(const char* folder, const char* pattern);
    // The next match; false (and closed) past the last one.
    bool Next();
    const char* GetFile() const;
    bool IsValid() const { return pDir != nullptr; }
    // Whether the current entry itself is a folder. A symbolic link is not, wherever it
    // points, so that walks over a tree never leave it.
    bool IsFolder() const;

protected:
    virtual bool _Matches(const char* name) const;
    // followLink false refuses a folder that is a symbolic link (the recursive walks).
    bool _Open(const char* folder, const char* pattern, bool followLink);
    void _Close();

    DIR* pDir = nullptr;
    struct dirent* pEntry = nullptr;
    char szFolder[LSTR];
    char szMatchPattern[LSTR];
};

// Every entry, "." and ".." included.
class LFile::FolderIteratorAllFiles : public LFile::FolderIterator {
public:
    bool IsDotFolder() const;

protected:
    bool _Matches(const char* name) const override;
};

// The data of a file-copy job: source and destination paths.
struct LProcessCopyFile {
    const char* szFromFile;
    const char* szToFile;
};

// Copies one file in blocks of 32768 bytes, reporting progress at most once per percent and
// stopping between blocks when asked. The copy is written beside the destination and takes its
// place only when complete: a stop or failure leaves an existing destination as it was and no
// partial file behind. The copy gets the source's modification time.
lprresult_t Process(LProcessInterface& process, const LProcessCopyFile& copy);

// A new folder with a unique name in the program's temporary folder (mode 0700), deleted with
// everything in it when the object goes. The path is empty when the folder could not be made.
class LFileTempFolder {
public:
    LFileTempFolder();
    ~LFileTempFolder();
    LFileTempFolder(const LFileTempFolder&) = delete;
    LFileTempFolder& operator=(const LFileTempFolder&) = delete;

    const char* GetFolder() const { return szFolder; }
    // For a folder handed to another program, which may start late, fork and exit, or read it
    // long after it was started: when the object goes, the folder is removed in the background
    // once no other process has used it for graceMs (LFileRemoveFolderWhenUnused), at the latest
    // boundMs after.
    void RemoveWhenUnused(utimems_t graceMs, utimems_t boundMs);

private:
    char szFolder[LSTR];
    bool bDeferred = false;
    utimems_t graceMs = 0;
    utimems_t boundMs = 0;
};

// Removes folder with everything in it on a thread of its own, once no other process has used it
// (named a path in it among its arguments, worked in it or held a file in it open) for graceMs,
// and at the latest boundMs after the call. Checked every two seconds. A folder still kept when
// the program ends stays where it is.
void LFileRemoveFolderWhenUnused(const char* folder, utimems_t graceMs, utimems_t boundMs);
