#pragma once
// Files and folders: static operations on paths held in fixed buffers of LSTR characters, and
// the locking opens, existence, size and time queries of the file layer. LFile has no
// instances. Every output buffer is LSTR characters unless a size is given. Paths use '/';
// the splitting operations also take '\' so that drive-letter paths split the same way.

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "kitbase/gen/ltypes.h"

#define FILEPATHSEPARATOR '/'

namespace appkit {
class View;
}

// Options of the folder chooser.
struct LBrowseFolderFlags {
    // The chooser offers to make a new folder.
    bool bAllowCreateFolder = false;
};

// The result of checking one file or folder name.
enum LFileNameError {
    LFILENAMEERROR_OK = 0,
    LFILENAMEERROR_EMPTY = 1,
    LFILENAMEERROR_TOOLONG = 2,
    // Not produced on this platform; it has a message.
    LFILENAMEERROR_TRAILINGSPACEORPERIOD = 3,
    LFILENAMEERROR_LEADINGPERIOD = 4,
    LFILENAMEERROR_CONTROLCHAR = 5,
    LFILENAMEERROR_INVALIDCHAR = 6,
    // Not produced on this platform; it has a message.
    LFILENAMEERROR_RESERVED = 7,
    LFILENAMEERROR_MAX = 8
};

// Checks one name (no separators): empty, too long, leading period, control or separator bytes.
LFileNameError LFileOrFolderNameValidate(const char* name);

// The mount point of the volume that holds path; false when the path's file system cannot be
// examined.
bool GetVolumeMountPoint(char* out, const char* path);

class LFile {
public:
    LFile() = delete;

    // ---- Building paths

    // folder + '/' (unless folder is empty or ends in a separator) + name + ext. out may be
    // folder. A path that would pass 259 characters is never cut: out is left empty, an error
    // line says so and the result is false; callers treat the empty path as failure.
    static bool _MakeFilePath(char* out, const char* folder, const char* name, const char* ext);
    // The same after checking that a non-empty ext begins with '.'.
    static bool MakeFilePath(char* out, const char* folder, const char* name, const char* ext);
    // Creates a new empty file with a unique name in folder and gives its path; out is empty on
    // failure.
    static void GetTempFilePath(const char* folder, char* out, const char* ext);
    // The first of folder/name+ext, folder/name_0+ext, folder/name_1+ext ... that does not exist.
    static const char* MakeUniqueOrderedFilePath(char* out, const char* folder, const char* name, const char* ext);

    // ---- Splitting paths

    static void _GetFolderFromPath(char* out, const char* path);
    static void _GetBaseFolderFromPath(char* out, const char* path);
    static void _GetFileFromPath(char* out, const char* path);
    static void _GetFileNameFromPath(char* out, const char* path);
    static void _GetFileExtensionFromPath(char* out, const char* path);
    static void GetHumanReadableDriveFromPath(char* out, const char* path);

    // ---- Relating paths

    static bool MakeRelativeFolder(char* out, const char* fromFolder, const char* toFolder);
    static bool MakeRelativeFilePath(char* out, const char* fromFolder, const char* toFilePath);
    static bool GetRelativePathFromAbsolutePath(char* out, const char* baseFolder, const char* path);
    // True when candidate is folder or lies below it, judged by device and inode.
    static bool IsSubFolder(const char* folder, const char* candidate);

    // ---- Display

    // At most size - 1 characters of path, with "..." in the middle when it is longer.
    static const char* CompactFilePath(char* out, const char* path, size_t size);
    static void GetSizeFormattedBytes(char* out, uint64_t bytes);

    // ---- Validation

    static bool IsFileValid(const char* name, char* errorText);
    // Checks an absolute folder path; on failure a user-visible message goes into errorText
    // (LSTR characters, may be null).
    static bool IsFolderValid(const char* folder, char* errorText);
    // Turns any text into a usable file name; false when nothing usable is left.
    static bool PreprocessName(const char* name, char* out);

    // ---- Matching

    // '?' matches one character, '*' any run; case-sensitive.
    template <class T>
    static bool IsMatch(const T* pattern, const T* name);

    // ---- Locking opens (the descriptor, or -1 when the file cannot be opened)

    // Read-only, shared lock retried up to timeoutMs; goes on unlocked after that.
    static int _OpenRead(const char* path, unsigned timeoutMs);
    // Read-write, created when missing, exclusive lock retried up to timeoutMs, then truncated.
    // The file is only truncated under the lock: when another holder keeps it past the time-out
    // the open fails (errno EWOULDBLOCK) and the file is left as it was.
    static int _OpenWrite(const char* path, unsigned timeoutMs);
    // Read-write, created when missing, every write goes to the end; exclusive lock retried up to
    // timeoutMs, goes on unlocked after that.
    // A symbolic link at path is never followed (the open fails).
    static int _OpenAppendAlways(const char* path, unsigned timeoutMs);
    // Appends the whole text (length bytes) through _OpenAppendAlways. A write that fails or falls
    // short is taken back (the file is cut to its length before), so no torn line stays; false,
    // with errno, when the text is not in the file.
    static bool _AppendWhole(const char* path, unsigned timeoutMs, const char* text, size_t length);
    // A descriptor kept for appending (O_APPEND, no lock held, close-on-exec, never through a
    // link): each _AppendWholeTo is one write, so lines of several writers never interleave.
    static int _OpenAppendShared(const char* path);
    // Appends the whole text with one write; a write that falls short is taken back as
    // _AppendWhole does. False, with errno, when the text is not in the file.
    static bool _AppendWholeTo(int fd, const char* text, size_t length);
    // Whether the descriptor is still the file at path (not renamed away, replaced or removed).
    static bool _IsFileAtPath(int fd, const char* path);
    // True when path is a folder itself (not a link), owned by the process's user and not
    // writable by group or others; otherwise false, with why and the path in reason (size bytes,
    // may be null).
    static bool TestFolderIsUsersOwn(const char* path, char* reason, size_t size);
    // Read-write, created when missing, exclusive lock retried up to timeoutMs, goes on unlocked
    // after that.
    static int _OpenReadWrite(const char* path, unsigned timeoutMs);

    // ---- Existence, size, attributes

    static bool TestFileExists(const char* path);
    static bool TestFolderExists(const char* path);
    static size_t GetFileSizeBytes(const char* path);
    static uint64_t GetFileSizeBytes64(const char* path);
    static time_t GetFileModifiedTime(const char* path);
    // The birth time where the file system records one; otherwise the earlier of the
    // modification and status-change times.
    static time_t GetFileCreateTime(const char* path);
    // Clears the flags that keep a file from being changed or deleted (immutable, append-only).
    static void SetFileAttributeNormal(const char* path);
    // True while another holder keeps readers out (an exclusive lock).
    static bool TestFileShareReadBlocked(const char* path);
    // True while another holder keeps writers out (any lock).
    static bool TestFileShareWriteBlocked(const char* path);

    // ---- Folders and copying (kitbase/gen/lfilefolders.cpp, kitbase/gen/lfiletrash.cpp)

    // Listings of one folder (lfilefolders.h).
    class FolderIterator;
    class FolderIteratorAllFiles;

    // Whether the path (a link followed) is a regular file, or a folder. A failing status call
    // is traced and gives false.
    static bool IsFile(const char* path);
    static bool IsFolder(const char* path);
    // Creates one folder; true only when this call created it. The mode is reduced by the
    // creation mask; the user's own folders pass 0700.
    static bool CreateFolder(const char* path, unsigned mode = 0777);
    // The same for a caller that expects to fail at times and tells the user itself: a failure
    // other than an existing folder is an information line, its errno handed back (0 when the
    // folder exists or was created).
    static bool CreateFolder(const char* path, unsigned mode, int& error);
    // Creates the missing parents first, with the same mode; the result is the last folder's.
    static bool CreateFolderTree(const char* path, unsigned mode = 0777);
    // The same for a caller that tells the user itself (as mkdir -p): true when the folder is
    // there at the end, made now or before; a failure is an information line, its errno handed
    // back (0 on success).
    static bool CreateFolderTree(const char* path, unsigned mode, int& error);
    // The system's reason for an error number in the user's words, Spanish, without a final
    // full stop ("el disco es de solo lectura"); out holds LSTR characters.
    static void GetErrorText(int error, char* out);
    // Traces a failed create or write, its errno given: a full disk, a refused one, one mounted
    // read-only, one gone away, a folder of the path not there (any more) or a file grown past
    // what its file system holds is the system's answer and a plain line; any other error (a
    // closed descriptor, a bad argument) is the program's and an error line.
    static void TraceWriteFailure(const char* text, int error);
    // Delete a folder with everything in it; true when the folder itself went. Links inside are
    // removed, never followed; a path that is itself a link is left alone (false).
    static bool DeleteFolderTree(const char* path);
    // The same, first clearing the flags that keep each file from being deleted.
    static bool DeleteFolderTreeAlways(const char* path);
    // Deletes the files of a folder, then the folder; sub-folders stay (false then).
    static bool DeleteFolderAndFiles(const char* path);
    // Opens a tree meant for every user: folders 01777 (sticky: only a file's owner may remove
    // or rename it), files 0777. Links and what they point at are left alone.
    static void SetFolderSecurityAllAccess(const char* path);
    // Free bytes of the volume that holds folder ("/" when folder does not exist), the
    // superuser's reserve included.
    static uint64_t GetDriveFreeSpaceBytes(const char* folder);
    static uint64_t GetDriveFreeSpace(const char* folder);
    // Copies data, extended attributes, permissions and times; a link is copied as a link. An
    // existing destination is replaced only by a complete copy.
    static bool CopyFile(const char* szFromFile, const char* szToFile);
    // Renames; across volumes copies and then deletes the source.
    static bool MoveFile(const char* szFromFile, const char* szNewFile);
    // Copies a folder tree; failures are traced and the copy goes on.
    static void CopyFolderFiles(const char* from, const char* to);
    // Moves a file or folder to the user's Trash; false when it does not exist or cannot
    // be moved there.
    static bool DeleteToRecycleBin(const tchar* path);
    // Why a move to the Trash failed.
    enum TrashFailure {
        kTrashMoved = 0,
        // The entry is not there, or its folder cannot be resolved.
        kTrashMissing,
        // Its volume has no trash this user may use: none can be made at the volume's top, or
        // the one there is not the user's own private folder.
        kTrashNoTrash,
        // Not allowed: permissions, or a volume mounted read-only.
        kTrashDenied,
        // Any other failure of the system (error tells which).
        kTrashFailed,
    };
    // The same, telling why it failed (error: the system's error number, 0 when none). The entry
    // is left as it was whenever the move fails.
    static bool DeleteToRecycleBin(const tchar* path, TrashFailure& why, int& error);

    // ---- Standard folders (kitbase/mac/lstandardfolders.cpp). Paths without a trailing '/'.

    // The user's data folder the system names, else ~/.local/share; created (0700) when missing.
    static void GetUserDataFolder(char* out);
    // The user's music, download and applications folders; the home defaults "Music",
    // "Downloads" and "Applications" are created when the system names none.
    static void GetUserMusicFolder(char* out);
    static void GetUserDownloadFolder(char* out);
    static void GetUserApplicationsFolder(char* out);
    // The program's temporary folder: the user's cache folder the system names, else ~/.cache;
    // created when missing.
    static void GetTempFolder(char* out);
    // The machine's applications folder, shared by every user: the installer's setting, else
    // "/opt/Halvex Software". It may not exist yet: whoever installs into it creates it.
    static void GetApplicationsFolder(char* out);
    // The data folder's "Kelvaro" folder, created (0700) when missing. appName is not used.
    static void GetUserDataFolderApp(char* out);
    static void GetUserDataFolderApp(char* out, const char* appName);
    // A sub-folder of the application folder, created (0700) when missing.
    static void GetUserDataFolderAppSubFolder(const char* name, char* out);
    // The application folder's "Shared" sub-folder.
    static void GetSharedDataFolderApp(char* out);
    // A sub-folder of "Shared" for every user of the machine: created open (01777).
    static void GetSharedDataFolderAppSubFolder(const char* name, char* out);
    // The install folder's "resources/help"; the result is the length of out.
    static int GetHelpFolder(char* out);
    // The install folder: $KELVARO_BUNDLE_PATH, else the running program's folder.
    static void GetProgramFolderApp(char* out);
    // An installed application bundle by file name: the user's copy when it declares a bundle
    // identifier, else the machine's copy when there is one.
    static bool GetInstalledApplicationExePath(char* out, const char* bundleName);
    // Removes the download quarantine mark; its absence is only traced.
    static void RemoveFileAttributeQuarantine(const char* path);

    // ---- Choosers (kitbase/mac/lfilebrowse.cpp)

    // The modal folder chooser over the window of the view (null: none), with the title and the
    // text of its choosing button (null: "Seleccione"; never empty), starting at folder (LSTR).
    // An empty or missing start folder is replaced by the Desktop, written into folder whatever
    // the user does. True when the user chose a folder, which is then in folder. The short form
    // lets the user make new folders.
    static bool BrowseFolder(appkit::View* parent, char* folder, const char* title, const LBrowseFolderFlags& flags,
                             const char* okText);
    static bool BrowseFolder(appkit::View* parent, char* folder, const char* title, const char* okText);
    // The modal save panel: filePath (LSTR) suggests the name and receives the chosen path, folder
    // (LSTR) is the start folder and receives the chosen path's folder. fileTypes is pairs of
    // NUL-terminated strings (a group's name, its patterns "*.ext;*.ext2" or "*.*"), ended by an
    // empty one; defaultExt the extension a name should end with (with or without its period).
    // selectedGroup receives the 1-based group chosen in the pop-up (0 without one). True when a
    // path was chosen; a name without the default extension is asked about first.
    static bool BrowseSaveFilePathOverwrite(appkit::View* parent, char* filePath, const char* title, char* folder,
                                            const char* fileTypes, const char* defaultExt, int& selectedGroup);
    static bool BrowseSaveFilePathOverwrite(appkit::View* parent, char* filePath, const char* title, char* folder,
                                            const char* fileTypes, const char* defaultExt);
};

template <class T>
bool LFile::IsMatch(const T* pattern, const T* name)
{
    for (;;) {
        if (*pattern == 0)
            return *name == 0;
        if (*name == 0) {
            while (*pattern == T('*'))
                pattern++;
            return *pattern == 0;
        }
        if (*pattern == T('*')) {
            const T* rest = pattern + 1;
            if (*rest == 0)
                return true;
            for (const T* suffix = name; *suffix; suffix++)
                if (IsMatch(rest, suffix))
                    return true;
            return false;
        }
        if (*pattern != T('?') && *pattern != *name)
            return false;
        pattern++;
        name++;
    }
}

// The folder listings, the copy job and the temporary folder.
#include "kitbase/gen/lfilefolders.h"
