// Folders: listing, creating, deleting and opening up trees, copying and moving files and
// trees, the cancellable copy job, free space and the self-deleting temporary folder.
//
// The recursive walks never follow a symbolic link: a link inside a tree is an entry of its own
// (deleted, copied as a link, left alone by the permission change), and a folder is only entered
// when it is not a link itself. A path that would not fit its LSTR buffer is skipped with an
// error line rather than cut, since a cut path names another file.

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lmutex.h"
#include "kitbase/unix/lfileref.h"
#include "lfilefolderpath.h"
#include "platform/coreservices/volumes.h"
#include "platform/iokit/process.h"

namespace {

const char* SystemErrorText(int error, char* buffer, size_t size)
{
    return strerror_r(error, buffer, size);
}

// The text and the system's error text of errno as an information line.
void TraceSystemError(const char* text)
{
    int error = errno;
    char message[LSTR];
    LTRACE(text, SystemErrorText(error, message, sizeof(message)));
    errno = error;
}

// folder + '/' + name into out (LSTR); false, with an error line, when it would not fit.
bool JoinEntryPath(char* out, const char* folder, const char* name)
{
    size_t folderLength = strlen(folder);
    bool separator = folderLength > 0 && folder[folderLength - 1] != '/';
    if (folderLength + (separator ? 1 : 0) + strlen(name) >= LSTR) {
        LDEBUGF("LFile path too long, entry skipped: %s/%s", folder, name);
        return false;
    }
    LFile::_MakeFilePath(out, folder, name, "");
    return true;
}

enum EntryKind { ENTRY_FOLDER, ENTRY_LINK, ENTRY_OTHER, ENTRY_UNKNOWN };

// The status of path, a link followed or not; a failure writes the asking operation's lines.
bool PathStatus(const char* path, struct stat& st, bool followLink, const char* operation, const char* dueTo)
{
    if ((followLink ? stat(path, &st) : lstat(path, &st)) == 0)
        return true;
    LTRACEF("%s FAILED for \"%s\"", operation, path);
    TraceSystemError(dueTo);
    return false;
}

// What the entry itself is, without following a link. A failing status call writes the
// IsFolder lines.
EntryKind GetEntryKind(const char* path, struct stat* st = nullptr)
{
    struct stat local;
    if (!st)
        st = &local;
    if (!PathStatus(path, *st, false, "LFile::IsFolder", "LFile::IsFolder FAILED due to: "))
        return ENTRY_UNKNOWN;
    if (S_ISLNK(st->st_mode))
        return ENTRY_LINK;
    return S_ISDIR(st->st_mode) ? ENTRY_FOLDER : ENTRY_OTHER;
}

// The walk every recursive operation uses: all entries but "." and "..", in a folder entered
// only when it is not a link.
class TreeWalk : public LFile::FolderIteratorAllFiles {
public:
    // followLink enters the folder even when it is a link (the top of a copy).
    explicit TreeWalk(const char* folder, bool followLink = false)
    {
        bool more = _Open(folder, "*", followLink);
        while (more && IsDotFolder())
            more = Next();
    }

    // The current entry's path and kind; false when its path is too long (skipped).
    bool Entry(char* path, EntryKind& kind)
    {
        if (!JoinEntryPath(path, szFolder, GetFile()))
            return false;
        kind = GetEntryKind(path);
        return true;
    }

    bool NextEntry()
    {
        bool more = Next();
        while (more && IsDotFolder())
            more = Next();
        return more;
    }
};

// Calls visit(path, name, kind) for every entry of the folder but "." and "..".
template <class Visit>
void ForEachEntry(const char* folder, bool followLink, Visit visit)
{
    TreeWalk walk(folder, followLink);
    for (bool more = walk.IsValid(); more; more = walk.NextEntry()) {
        char entry[LSTR];
        EntryKind kind;
        if (walk.Entry(entry, kind))
            visit(entry, walk.GetFile(), kind);
    }
}

bool DeleteTree(const char* path, bool always)
{
    if (always)
        LTRACE("LFile::DeleteFolderTreeAlways szFolder ", path);
    else
        LTRACE("LFile::DeleteFolderTree: ", path);
    if (path[0] == 0) {
        LDebug::Log(always ? "LFile::DeleteFolderTreeAlways called with a blank folder"
                           : "LFile::DeleteFolderTree called with a blank folder",
                    true);
        return false;
    }
    ForEachEntry(path, false, [always](const char* entry, const char*, EntryKind kind) {
        if (kind == ENTRY_FOLDER) {
            DeleteTree(entry, always);
            return;
        }
        if (always && kind == ENTRY_OTHER)
            LFile::SetFileAttributeNormal(entry);
        unlink(entry);
    });
    return rmdir(path) == 0;
}

// A hidden folder beside path (mode 0700) in which a copy is made before it takes path's place,
// so that path is replaced only by a complete file. Removed with what is left in it.
class ReplacementFolder {
public:
    explicit ReplacementFolder(const char* path)
    {
        char folder[LSTR];
        LFile::_GetFolderFromPath(folder, path);
        const char* parent = folder;
        if (strcmp(folder, "/") == 0)
            parent = "";
        else if (folder[0] == 0)
            parent = path[0] == '/' ? "" : ".";
        if (snprintf(szFolder, sizeof(szFolder), "%s/.0XXXXXX", parent) >= (int)sizeof(szFolder)) {
            szFolder[0] = 0;
            errno = ENAMETOOLONG;
        } else if (!mkdtemp(szFolder)) {
            szFolder[0] = 0;
        }
    }

    ~ReplacementFolder()
    {
        if (szFolder[0]) {
            // Only what this object put there: the one item, then the folder.
            if (szItem[0])
                unlink(szItem);
            rmdir(szFolder);
        }
    }

    bool IsValid() const { return szFolder[0] != 0; }

    // The path of the item inside the folder, named as the last component of path.
    const char* ItemPath(const char* path)
    {
        char name[LSTR];
        LFile::_GetFileFromPath(name, path);
        if (!JoinEntryPath(szItem, szFolder, name))
            szItem[0] = 0;
        return szItem;
    }

    // Moves the item onto path; the folder is then empty.
    bool Replace(const char* path)
    {
        if (rename(szItem, path) != 0)
            return false;
        szItem[0] = 0;
        return true;
    }

private:
    char szFolder[LSTR] = {};
    char szItem[LSTR] = {};
};

// Extended attributes (the access-control lists among them) from one descriptor to another.
// Attributes the destination cannot hold are left out.
void CopyExtendedAttributes(int from, int to)
{
    ssize_t listSize = flistxattr(from, nullptr, 0);
    if (listSize <= 0)
        return;
    std::unique_ptr<char[]> names(new char[listSize]);
    listSize = flistxattr(from, names.get(), listSize);
    for (ssize_t i = 0; i < listSize; i += strlen(names.get() + i) + 1) {
        const char* name = names.get() + i;
        ssize_t valueSize = fgetxattr(from, name, nullptr, 0);
        if (valueSize < 0)
            continue;
        std::unique_ptr<char[]> value(new char[valueSize + 1]);
        valueSize = fgetxattr(from, name, value.get(), valueSize);
        if (valueSize >= 0)
            fsetxattr(to, name, value.get(), valueSize, 0);
    }
}

bool CopyData(int from, int to)
{
    const size_t blockSize = 131072;
    std::unique_ptr<char[]> block(new char[blockSize]);
    for (;;) {
        ssize_t got = read(from, block.get(), blockSize);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, block.get() + done, got - done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

// Copies one item to a path where nothing exists yet, following no link at either end: a
// regular file with its data, extended attributes, owner where allowed, permissions and times;
// a link as a link. False with errno on failure, and nothing left at to.
bool CopyItem(const char* from, const char* to)
{
    struct stat st;
    if (lstat(from, &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        ssize_t length = readlink(from, target, sizeof(target) - 1);
        if (length < 0)
            return false;
        target[length] = 0;
        if (symlink(target, to) != 0)
            return false;
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, to, times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
        return false;
    }
    int in = open(from, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (in == -1)
        return false;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISREG(st.st_mode) ? errno : ENOTSUP;
        close(in);
        errno = error;
        return false;
    }
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out == -1) {
        int error = errno;
        close(in);
        errno = error;
        return false;
    }
    bool copied = CopyData(in, out);
    if (copied) {
        mode_t mode = st.st_mode & 07777;
        // Set-id bits only travel with the owner they were given for.
        if (fchown(out, st.st_uid, st.st_gid) != 0) {
            mode &= ~S_ISUID;
            if (fchown(out, (uid_t)-1, st.st_gid) != 0)
                mode &= ~S_ISGID;
        }
        copied = fchmod(out, mode) == 0;
    }
    if (copied) {
        CopyExtendedAttributes(in, out);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        copied = futimens(out, times) == 0;
    }
    int error = errno;
    if (close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    close(in);
    if (!copied) {
        unlink(to);
        errno = error;
    }
    return copied;
}

} // namespace
// ---- Listing

LFile::FolderIterator::FolderIterator()
{
    szFolder[0] = 0;
    szMatchPattern[0] = 0;
}

LFile::FolderIterator::~FolderIterator()
{
    _Close();
}

void LFile::FolderIterator::_Close()
{
    if (pDir) {
        closedir(pDir);
        pDir = nullptr;
    }
    pEntry = nullptr;
}

bool LFile::FolderIterator::Open(const char* path)
{
    if (LFile::IsFile(path)) {
        char folder[LSTR];
        char name[LSTR];
        _GetFolderFromPath(folder, path);
        _GetFileFromPath(name, path);
        return Open(folder, name);
    }
    return Open(path, "*");
}

bool LFile::FolderIterator::Open(const char* folder, const char* pattern)
{
    return _Open(folder, pattern, true);
}

bool LFile::FolderIterator::_Open(const char* folder, const char* pattern, bool followLink)
{
    _Close();
    if (!LFile::TestFolderExists(folder))
        return false;
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    int fd = open(folder, flags);
    if (fd == -1) {
        // A link where a walk expected a folder, or a plain file: not a folder to list.
        if (errno != ELOOP && errno != ENOTDIR)
            TraceSystemError("LFile::FolderIterator::Open opendir FAILED: ");
        return false;
    }
    pDir = fdopendir(fd);
    if (!pDir) {
        TraceSystemError("LFile::FolderIterator::Open opendir FAILED: ");
        close(fd);
        return false;
    }
    snprintf(szFolder, sizeof(szFolder), "%s", folder);
    snprintf(szMatchPattern, sizeof(szMatchPattern), "%s", pattern);
    return Next();
}

bool LFile::FolderIterator::Next()
{
    if (!pDir)
        return false;
    while ((pEntry = readdir(pDir)) != nullptr)
        if (_Matches(pEntry->d_name))
            return true;
    _Close();
    return false;
}

const char* LFile::FolderIterator::GetFile() const
{
    LASSERTFUNC(IsValid());
    return pEntry ? pEntry->d_name : "";
}

bool LFile::FolderIterator::IsFolder() const
{
    LASSERTFUNC(IsValid());
    if (!pEntry)
        return false;
    // The kind the listing gives (the entry's own, a link not followed), where the file system
    // gives one: no status call for each entry of a long folder.
    if (pEntry->d_type == DT_DIR)
        return true;
    if (pEntry->d_type != DT_UNKNOWN)
        return false;
    char path[LSTR];
    if (!JoinEntryPath(path, szFolder, pEntry->d_name))
        return false;
    return GetEntryKind(path) == ENTRY_FOLDER;
}

bool LFile::FolderIterator::_Matches(const char* name) const
{
    LASSERTFUNC(szMatchPattern[0] != 0);
    LASSERTFUNC(name != nullptr);
    if (!name)
        return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strncmp(name, "__MACOSX", 8) == 0)
        return false;
    char pattern[LSTR];
    char lowerName[LSTR];
    size_t i = 0;
    for (; szMatchPattern[i] && i < LSTR - 1; i++)
        pattern[i] = (char)tolower((unsigned char)szMatchPattern[i]);
    pattern[i] = 0;
    for (i = 0; name[i] && i < LSTR - 1; i++)
        lowerName[i] = (char)tolower((unsigned char)name[i]);
    lowerName[i] = 0;
    return LFile::IsMatch(pattern, lowerName);
}

bool LFile::FolderIteratorAllFiles::_Matches(const char* name) const
{
    LASSERTFUNC(name != nullptr);
    return name != nullptr;
}

bool LFile::FolderIteratorAllFiles::IsDotFolder() const
{
    LASSERTFUNC(IsValid());
    const char* name = GetFile();
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// ---- Status

bool LFile::IsFile(const char* path)
{
    struct stat st;
    return PathStatus(path, st, true, "LFile::IsFile", "LFile::IsFile failed due to: ") && S_ISREG(st.st_mode);
}

bool LFile::IsFolder(const char* path)
{
    struct stat st;
    return PathStatus(path, st, true, "LFile::IsFolder", "LFile::IsFolder FAILED due to: ") && S_ISDIR(st.st_mode);
}

bool LFileCopyFolderPath(char* out, const char* path)
{
    size_t length = strnlen(path, LSTR);
    if (length > LSTR - 1) {
        // A cut folder path names another folder: refused, never cut.
        LDEBUGF("LFile folder path is longer than %d characters: %.80s...", LSTR - 1, path);
        out[0] = 0;
        return false;
    }
    memmove(out, path, length);
    while (length > 1 && out[length - 1] == '/')
        length--;
    out[length] = 0;
    return true;
}

// ---- Creating and deleting

bool LFile::CreateFolder(const char* path, unsigned mode)
{
    if (mkdir(path, (mode_t)mode) == 0)
        return true;
    if (errno == EEXIST) {
        LTRACE("LFile::CreateFolder folder already exists: ", path);
        return false;
    }
    LDEBUGF("LFile::CreateFolder failed to create folder '%s'. errno is: %d", path, errno);
    return false;
}

bool LFile::CreateFolder(const char* path, unsigned mode, int& error)
{
    error = 0;
    if (mkdir(path, (mode_t)mode) == 0)
        return true;
    if (errno == EEXIST) {
        LTRACE("LFile::CreateFolder folder already exists: ", path);
        return false;
    }
    error = errno;
    LTRACEF("LFile::CreateFolder failed to create folder '%s'. errno is: %d", path, error);
    return false;
}

bool LFile::CreateFolderTree(const char* path, unsigned mode)
{
    LTRACE("LFile::CreateFolderTree: ", path);
    // "/a/b/" names the folder "/a/b": its parent is "/a".
    char folder[LSTR];
    if (!LFileCopyFolderPath(folder, path) || !folder[0])
        return false;
    char parent[LSTR];
    _GetFolderFromPath(parent, folder);
    if (parent[0] != 0 && !TestFolderExists(parent) && !CreateFolderTree(parent, mode))
        return false;
    return CreateFolder(folder, mode);
}

bool LFile::CreateFolderTree(const char* path, unsigned mode, int& error)
{
    error = 0;
    LTRACE("LFile::CreateFolderTree: ", path);
    char folder[LSTR];
    if (!path || strnlen(path, LSTR) > LSTR - 1) {
        error = ENAMETOOLONG;
        return false;
    }
    if (!LFileCopyFolderPath(folder, path) || !folder[0]) {
        error = EINVAL;
        return false;
    }
    if (TestFolderExists(folder))
        return true;
    char parent[LSTR];
    _GetFolderFromPath(parent, folder);
    if (parent[0] != 0 && !TestFolderExists(parent) && !CreateFolderTree(parent, mode, error))
        return false;
    if (CreateFolder(folder, mode, error) || (error == 0 && TestFolderExists(folder)))
        return true;
    // Something that is not a folder has the name.
    if (error == 0)
        error = EEXIST;
    return false;
}

void LFile::GetErrorText(int error, char* out)
{
    const char* text = nullptr;
    switch (error) {
    case EACCES:
    case EPERM: text = "no tiene permiso para escribir en esa carpeta"; break;
    case EROFS: text = "el disco es de solo lectura"; break;
    case ENOSPC:
    case EDQUOT: text = "el disco está lleno"; break;
    case ENOENT: text = "una carpeta de la ruta no existe"; break;
    case ENOTDIR: text = "una parte de la ruta es un archivo, no una carpeta"; break;
    case EEXIST: text = "ya existe un archivo con ese nombre"; break;
    case ENAMETOOLONG: text = "la ruta es demasiado larga"; break;
    case ELOOP: text = "la ruta tiene demasiados enlaces simbólicos"; break;
    case EINVAL: text = "el nombre no es válido"; break;
    case EIO: text = "hubo un error de lectura o escritura en el disco"; break;
    default: break;
    }
    if (text)
        snprintf(out, LSTR, "%s", text);
    else
        snprintf(out, LSTR, "error del sistema %d", error);
}

void LFile::TraceWriteFailure(const char* text, int error)
{
    const bool systemsAnswer = cs::ClassifyWriteFailure(error) != cs::kWriteFailureOther || error == EFBIG ||
                               error == ENOENT || error == ENOTDIR;
    char line[LSTR + 128];
    snprintf(line, sizeof line, "%s: %s (%d)", text ? text : "", error ? strerror(error) : "no system error", error);
    LDebug::Log(line, !systemsAnswer);
}

bool LFile::DeleteFolderTree(const char* path)
{
    return DeleteTree(path, false);
}

bool LFile::DeleteFolderTreeAlways(const char* path)
{
    return DeleteTree(path, true);
}

bool LFile::DeleteFolderAndFiles(const char* path)
{
    ForEachEntry(path, false, [](const char* entry, const char*, EntryKind kind) {
        if (kind == ENTRY_FOLDER) {
            LDebug::Log("LFile::DeleteFolderAndFiles is being used with SubFolders. Use DeleteFolderTree "
                        "instead to be explicit that is what you intend.",
                        true);
            return;
        }
        LTRACEF("LFile::DeleteFolderAndFiles deleting file: %s", entry);
        if (unlink(entry) != 0)
            LDEBUGF("LFile::DeleteFolderAndFiles unable to DeleteFile: %s", entry);
    });
    LTRACEF("LFile::DeleteFolderAndFiles deleting folder: %s", path);
    if (rmdir(path) == 0)
        return true;
    LDEBUGF("LFile::DeleteFolderAndFiles unable to DeleteFolder: %s", path);
    return false;
}

void LFile::SetFolderSecurityAllAccess(const char* path)
{
    struct stat st;
    EntryKind kind = GetEntryKind(path, &st);
    // chmod would reach through a link to whatever it points at.
    if (kind == ENTRY_UNKNOWN || kind == ENTRY_LINK)
        return;
    if (kind != ENTRY_FOLDER) {
        chmod(path, 0777);
        return;
    }
    // Sticky: everyone may add files, only their owner may remove or rename them.
    chmod(path, 01777);
    ForEachEntry(path, false, [](const char* entry, const char*, EntryKind) { SetFolderSecurityAllAccess(entry); });
}

uint64_t LFile::GetDriveFreeSpaceBytes(const char* folder)
{
    if (!TestFolderExists(folder))
        folder = "/";
    struct statvfs st;
    if (statvfs(folder, &st) != 0)
        return 0;
    // Every free block, the superuser's reserve included.
    return (uint64_t)st.f_frsize * (uint64_t)st.f_bfree;
}

uint64_t LFile::GetDriveFreeSpace(const char* folder)
{
    return GetDriveFreeSpaceBytes(folder);
}

// ---- Copying and moving

bool LFile::CopyFile(const char* szFromFile, const char* szToFile)
{
    struct stat st;
    // A link is copied as it is, even one that leads nowhere.
    if (lstat(szFromFile, &st) != 0 || !S_ISLNK(st.st_mode))
        LASSERTFUNC(LFile::TestFileExists(szFromFile));
    bool exists = lstat(szToFile, &st) == 0;
    if (exists)
        LASSERTFUNC(!LFile::IsFolder(szToFile));
    char message[LSTR];
    if (!exists) {
        if (CopyItem(szFromFile, szToFile))
            return true;
        LDEBUGF("Copy failed %s", SystemErrorText(errno, message, sizeof(message)));
        return false;
    }
    ReplacementFolder replacement(szToFile);
    if (!replacement.IsValid()) {
        LDEBUGF("%s %s", "Failed getting temporary folder for replacement. Error:",
                SystemErrorText(errno, message, sizeof(message)));
        return false;
    }
    const char* item = replacement.ItemPath(szToFile);
    if (item[0] == 0 || !CopyItem(szFromFile, item)) {
        LDebug::Log("Failed to copy source file to temporary folder", true);
        return false;
    }
    if (!replacement.Replace(szToFile)) {
        LDEBUGF("%s %s", "Failed replacing destination with replacement. Error:",
                SystemErrorText(errno, message, sizeof(message)));
        return false;
    }
    return true;
}

bool LFile::MoveFile(const char* szFromFile, const char* szNewFile)
{
    struct stat st;
    if (lstat(szNewFile, &st) == 0)
        LASSERTFUNC(!LFile::IsFolder(szNewFile));
    if (rename(szFromFile, szNewFile) == 0)
        return true;
    if (errno == EXDEV)
        return CopyFile(szFromFile, szNewFile) && unlink(szFromFile) == 0;
    TraceSystemError("LFile::MoveFile failed due to: ");
    return false;
}

namespace {

// The folder named by the caller may be a link to the tree to copy; below it no link is
// followed, links are copied as links.
void CopyTree(const char* from, const char* to, bool top)
{
    LTRACEF("LFile::CopyFolderFiles From \"%s\" to \"%s\"", from, to);
    if (!LFile::IsFolder(from)) {
        LDEBUGF("LFile::CopyFolderFiles From folder \"%s\" is not a folder", from);
        return;
    }
    // A copy into its own tree would go on until the paths no longer fit.
    if (top && LFile::IsSubFolder(from, to)) {
        LDEBUGF("LFile::CopyFolderFiles To folder \"%s\" lies inside the from folder", to);
        return;
    }
    if (!LFile::TestFolderExists(to) && !LFile::CreateFolderTree(to)) {
        LDEBUGF("LFile::CopyFolderFiles Unable to create to folder \"%s\"", to);
        return;
    }
    ForEachEntry(from, top, [to](const char* entry, const char* name, EntryKind kind) {
        char target[LSTR];
        if (!JoinEntryPath(target, to, name))
            return;
        LTRACEF("LFile::CopyFolderFiles File found \"%s\"", entry);
        if (kind == ENTRY_FOLDER) {
            LFile::CreateFolder(target);
            CopyTree(entry, target, false);
        } else if (!LFile::CopyFile(entry, target)) {
            LDEBUG("LFile::CopyFolderFiles CopyFile FAILED: ", entry);
        }
    });
}

} // namespace

void LFile::CopyFolderFiles(const char* from, const char* to)
{
    CopyTree(from, to, true);
}

// ---- The copy job

lprresult_t Process(LProcessInterface& process, const LProcessCopyFile& copy)
{
    const char* from = copy.szFromFile;
    const char* to = copy.szToFile;
    LTRACEF("Process(LProcessCopyFile) szFromFile=%s szToFile=%s", from, to);
    process.SetStatus("Copiar archivo", 0);
    char name[LSTR];
    char compact[LSTR];
    LFile::_GetFileFromPath(name, to);
    process.SetStatus(LFile::CompactFilePath(compact, name, 50), 1);
    process.SetProgress(0);

    char folder[LSTR];
    LFile::_GetFolderFromPath(folder, to);
    // A folder or a file gone, a disk full, refused or pulled out is the system's answer, told by
    // the caller: plain lines here.
    if (!LFile::TestFolderExists(folder)) {
        LTRACE("Process(LProcessCopyFile) The destination folder does not exist: ", folder);
        return LPROCESS_FAILED;
    }
    LReadFileRef source(LFile::_OpenRead(from, 1000));
    if (!source.IsValid()) {
        char text[LSTR + 64];
        snprintf(text, sizeof text, "Process(LProcessCopyFile) unable to open read file %s: ", from);
        TraceSystemError(text);
        return LPROCESS_FAILED;
    }
    // The copy grows in a folder of its own beside the destination and takes its place once
    // complete, so an existing destination survives a stop or a failure.
    ReplacementFolder replacement(to);
    const char* item = replacement.IsValid() ? replacement.ItemPath(to) : "";
    LWriteFileRef destination(item[0] ? LFile::_OpenWrite(item, 1000) : -1);
    if (!destination.IsValid()) {
        const int error = errno;
        char text[LSTR + 64];
        snprintf(text, sizeof text, "Process(LProcessCopyFile) unable to open write file %s", to);
        LFile::TraceWriteFailure(text, error);
        close(source.hFile);
        return LPROCESS_FAILED;
    }
    // A replaced file keeps its permissions; a new one gets the usual 0666 less the mask.
    struct stat existing;
    if (stat(to, &existing) == 0 && S_ISREG(existing.st_mode))
        fchmod(destination.hFile, existing.st_mode & 0777);

    const size_t blockSize = 32768;
    std::unique_ptr<char[]> block(new char[blockSize]);
    uint64_t size = source.GetFileSizeBytes64();
    uint64_t copied = 0;
    double reported = 0;
    lprresult_t result = LPROCESS_COMPLETE;
    while (copied < size) {
        if (process.IsToStop()) {
            result = LPROCESS_STOPPED;
            break;
        }
        size_t want = (size_t)(size - copied < blockSize ? size - copied : blockSize);
        if (source._Read(block.get(), want) != want) {
            // The file shrank, or its disk went away.
            TraceSystemError("Process(LProcessCopyFile)  Read failed: ");
            result = LPROCESS_FAILED;
            break;
        }
        if (!destination.Write(block.get(), want)) {
            LFile::TraceWriteFailure("Process(LProcessCopyFile)  Write failed", errno);
            result = LPROCESS_FAILED;
            break;
        }
        copied += want;
        double fraction = (double)copied / (double)size;
        if (fraction - reported >= 0.01) {
            process.SetProgress(fraction);
            reported = fraction;
        }
    }
    if (result == LPROCESS_COMPLETE) {
        time_t modified = source.GetFileModifiedTime();
        if (modified != 0)
            destination.SetFileModifiedTime(modified);
        if (close(destination.hFile) != 0 || !replacement.Replace(to)) {
            TraceSystemError("Process(LProcessCopyFile) unable to replace the destination: ");
            result = LPROCESS_FAILED;
        } else {
            process.SetProgress(1.0);
        }
    } else {
        close(destination.hFile);
    }
    close(source.hFile);
    return result;
}

// ---- Temporary folder

LFileTempFolder::LFileTempFolder()
{
    LDebug::Log("LFileTempFolder::LFileTempFolder", false);
    char temp[LSTR];
    LFile::GetTempFolder(temp);
    if (temp[0] && LFile::_MakeFilePath(szFolder, temp, "0XXXXXX", "") && mkdtemp(szFolder)) {
        chmod(szFolder, 0700);
    } else {
        LDEBUGF("LFile::GetTempFilePath mkdtemp FAILED szTempFolder=\"%s\"", temp);
        szFolder[0] = 0;
    }
}

LFileTempFolder::~LFileTempFolder()
{
    LDebug::Log("LFileTempFolder::~LFileTempFolder", false);
    LASSERTFUNC(szFolder[0] != 0);
    if (bDeferred && szFolder[0])
        LFileRemoveFolderWhenUnused(szFolder, graceMs, boundMs);
    else
        LFile::DeleteFolderTreeAlways(szFolder);
}

void LFileTempFolder::RemoveWhenUnused(utimems_t grace, utimems_t bound)
{
    bDeferred = true;
    graceMs = grace;
    boundMs = bound;
}

namespace {

// The threads that wait to remove handed folders. At the process's end they are told to stop and
// are waited for, before the trace and the other static objects they use are torn down: a folder
// still in use, or still within its grace, is then left where it is.
struct FolderRemovals {
    // One waiting thread; done once it has nothing more to do (it is then joined at once).
    struct Removal {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    // Guards stopping and the list of threads; taken alone, never with another lock held.
    LMutex lock;
    std::condition_variable wake;
    bool stopping GUARDED_BY(lock) = false;
    std::list<Removal> threads GUARDED_BY(lock);
    // In a child made by fork the threads are not there (nor may the lock be free): the child
    // neither waits for them nor starts any.
    bool forkedChild = false;

    static FolderRemovals& Get()
    {
        // Never destroyed: the exit handler below is what ends its threads.
        static FolderRemovals* removals = [] {
            auto* made = new FolderRemovals;
            pthread_atfork(nullptr, nullptr, [] { Get().forkedChild = true; });
            atexit([] { Get().StopAll(); });
            return made;
        }();
        return *removals;
    }
    // Waits up to ms; false once the process is ending.
    bool Nap(int64_t ms)
    {
        LMutexLocker hold(lock);
        return !wake.wait_for(hold.ForWait(), std::chrono::milliseconds(ms),
                              [this]() REQUIRES(lock) { return stopping; });
    }
    void StopAll()
    {
        if (forkedChild)
            return;
        std::list<Removal> ending;
        {
            LMutexLocker hold(lock);
            stopping = true;
            ending.swap(threads);
        }
        wake.notify_all();
        for (Removal& r : ending)
            if (r.thread.joinable())
                r.thread.join();
    }
    // The threads that are done are joined and let go.
    void JoinDone() REQUIRES(lock)
    {
        for (auto r = threads.begin(); r != threads.end();) {
            if (!r->done.load(std::memory_order_acquire)) {
                ++r;
                continue;
            }
            r->thread.join();
            r = threads.erase(r);
        }
    }
};

} // namespace

void LFileRemoveFolderWhenUnused(const char* path, utimems_t graceMs, utimems_t boundMs)
{
    if (!path || !path[0])
        return;
    LTRACEF("LFileRemoveFolderWhenUnused \"%s\" is removed once unused for %u ms, at the latest in %u ms", path,
            graceMs, boundMs);
    const std::string folder = path;
    FolderRemovals& removals = FolderRemovals::Get();
    if (removals.forkedChild)
        return;
    LMutexLocker hold(removals.lock);
    if (removals.stopping)
        return;
    removals.JoinDone();
    FolderRemovals::Removal& removal = removals.threads.emplace_back();
    removal.thread = std::thread([folder, graceMs, boundMs, &removals, &done = removal.done] {
        // Its last step, on every way out: the next folder handed over joins it.
        struct MarkDone {
            std::atomic<bool>& done;
            ~MarkDone() { done.store(true, std::memory_order_release); }
        } mark{done};
        constexpr int64_t kMsNs = 1000000;
        const int64_t start = LClockMonotonicNs();
        int64_t unusedSince = start;
        bool told = false;
        for (;;) {
            const int64_t now = LClockMonotonicNs();
            if (iokit::AnyProcessUsesFolder(folder)) {
                unusedSince = now;
                if (!told)
                    LTRACEF("LFileRemoveFolderWhenUnused \"%s\" is in use", folder.c_str());
                told = true;
            } else if (now - unusedSince >= (int64_t)graceMs * kMsNs) {
                break;
            }
            if (now - start >= (int64_t)boundMs * kMsNs) {
                LTRACEF("LFileRemoveFolderWhenUnused \"%s\" was kept as long as it may be", folder.c_str());
                break;
            }
            if (!removals.Nap(2000))
                return;
        }
        LFile::DeleteFolderTreeAlways(folder.c_str());
        LTRACEF("LFileRemoveFolderWhenUnused \"%s\" removed", folder.c_str());
    });
}
