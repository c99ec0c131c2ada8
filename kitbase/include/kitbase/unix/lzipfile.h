#pragma once
// Zip archives are unpacked by the system's /usr/bin/unzip; the library carries no decompression
// code. Before anything is written, the archive's central directory (the list unzip itself
// extracts from) and each entry's local header are read here, and an archive that names an
// absolute path, a ".." step or a symbolic link (in a recorded name or in a Unicode path field)
// is refused, so an archive from outside can only ever fill the folder it is unpacked into.
// So is an archive of more than 10,000 entries or whose entries declare more than 256 MiB
// unpacked. Extraction first copies the archive into a private folder and checks and unpacks
// that copy: what is checked is what is unpacked. Each file is unpacked by a run of unzip that the
// system stops at the size its entry declares, so data that inflates past it fails the archive
// (and what it made is removed) instead of filling the disk.

#include "kitbase/gen/llist.h"
#include "kitbase/gen/ltypes.h"

// One entry of the archive's central directory; a name longer than the buffer is cut.
class LZipFileEntry : public LListable {
public:
    tchar szName[LSTR];
};

class LZipFile {
public:
    // The flag has no meaning here; callers pass false.
    LZipFile(const char* zipPath, bool flag);
    ~LZipFile();
    LZipFile(const LZipFile&) = delete;
    LZipFile& operator=(const LZipFile&) = delete;

    // Empties the paths and the four lists.
    void Clear();
    // Fills the four lists from the archive's central directory. False (with a trace line) when
    // the archive cannot be read or its directory is damaged, and (with an error line) when it
    // is over the limits.
    bool ReadEntries();
    // Unpacks every entry into destFolder, replacing files of the same names. False when the
    // archive is refused or unzip does not end with exit status 0 for an entry (one inflating
    // past its declared size among them); then the files and folders it made are removed.
    bool ExtractAllFiles(const char* destFolder);

    tchar szZipPath[LSTR];
    tchar szZipFolder[LSTR];
    // Plain files, folders, symbolic links, and names that would leave the destination folder.
    LList<LZipFileEntry> lFiles;
    LList<LZipFileEntry> lFolders;
    LList<LZipFileEntry> lLinks;
    LList<LZipFileEntry> lUnsafe;
};

bool LZipFileExtractAllFiles(const char* zipPath, const char* destFolder);

// True when an entry name stays inside the folder it is unpacked into: not absolute and without
// a ".." step ('/' and '\\' both separate steps, as unzip reads names from other systems).
bool LZipFileIsEntryNameSafe(const char* name, size_t length);
