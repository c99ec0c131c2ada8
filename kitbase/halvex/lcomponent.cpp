/*
 * Locates component files in a folder under the user's data folder and decides whether one may be
 * used. LComponentIsComponentInstalled builds the path, turns down missing files, folders and
 * PowerPC builds, and leaves the last word to LComponentIsTrusted. That one reads the file after
 * checking its owner and permissions, then compares its digest with the package's record or, if
 * there is none, with the digest in the user settings. LComponentRecordDigest writes the latter,
 * so a file no package knows must be recorded after it is put in place, and again after each
 * change.
 */
#include "kitbase/halvex/lcomponent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lmd5.h"
#include "kitbase/gen/lsha2.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/corefoundation/plugin.h"

namespace {

// Settings section with one SHA-256 digest per component key, written by LComponentRecordDigest
// and read by LComponentIsTrusted.
const char* const kDigestSection = "ComponentDigests";
// No component of ours comes near this; a larger file is not read into memory.
const off_t kLargestComponent = 256 * 1024 * 1024;

// A null buffer or a size of zero means that the caller wants no explanation; longer text is cut
// to the size.
void Reason(char* reason, size_t size, const char* format, ...)
{
    if (!reason || !size)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(reason, size, format, args);
    va_end(args);
}

// Any other owner could change the file or its permissions at will. User 0 is root.
bool OwnedByUsOrSystem(const struct stat& st)
{
    return st.st_uid == 0 || st.st_uid == geteuid();
}

// The real file's bytes, read through one descriptor after checking who may change it.
bool ReadCheckedFile(const char* real, std::string& bytes, char* reason, size_t size)
{
    // The caller has already resolved the links in the path. With O_NOFOLLOW the open fails if the
    // file has been replaced by a link since then.
    int fd = open(real, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        Reason(reason, size, "cannot be opened: %s", strerror(errno));
        return false;
    }
    struct stat st;
    // Examines the open descriptor, not the path, so the checks and the read below concern the
    // same file even if the name is given to another one meanwhile.
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        Reason(reason, size, "cannot be examined: %s", strerror(errno));
    else if (!S_ISREG(st.st_mode)) {
        Reason(reason, size, "is not a regular file");
        ok = false;
    } else if (!OwnedByUsOrSystem(st)) {
        Reason(reason, size, "belongs to another user");
        ok = false;
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        Reason(reason, size, "is writable by others");
        ok = false;
    } else if (st.st_size > kLargestComponent) {
        Reason(reason, size, "is too large");
        ok = false;
    }
    if (ok) {
        bytes.resize((size_t)st.st_size);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = read(fd, &bytes[done], bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        // A file that became shorter during the read ends the loop early and is refused, as is one
        // with a read error. An interrupted read is simply tried again.
        if (done != bytes.size()) {
            Reason(reason, size, "cannot be read");
            ok = false;
        }
    }
    close(fd);
    return ok;
}

// Others must not be able to swap the file inside its folder.
bool FolderIsSafe(const char* real, char* reason, size_t size)
{
    std::string folder(real);
    size_t slash = folder.rfind('/');
    // The path comes from realpath, so it is absolute and has a slash. "/a/b.zip" gives "/a"; for
    // "/b.zip" the part before the slash would be empty, hence the special case.
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        Reason(reason, size, "its folder cannot be examined: %s", strerror(errno));
        return false;
    }
    if (!OwnedByUsOrSystem(st)) {
        Reason(reason, size, "its folder belongs to another user");
        return false;
    }
    // In a folder with the sticky bit, as /tmp has, users cannot rename or remove files of others,
    // so write permission for them is accepted there.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
        Reason(reason, size, "its folder is writable by others");
        return false;
    }
    return true;
}

// Components that exist only as PowerPC builds keep that build: the maker's other programs use
// such keys; this program has none.
const std::array<const char*, 0> kOnlyPowerPCComponents = {};

bool IsPowerPCOnly(const char* key)
{
    for (const char* known : kOnlyPowerPCComponents)
        if (strcasecmp(known, key) == 0)
            return true;
    return false;
}

// hex must have room for 65 characters: 64 digits and the terminator.
void Sha256Hex(const std::string& bytes, char* hex)
{
    LSha256 context;
    LSHACreateDigest(context, bytes.data(), (unsigned long)bytes.size(), hex);
}

} // namespace

bool LComponentGetFolder(char* folder)
{
    char data[LSTR];
    char maker[LSTR];
    // Emptied first, so a failure to find the data folder leaves an empty string and not old
    // contents.
    folder[0] = 0;
    LFile::GetUserDataFolder(data);
    if (!data[0] || !LFile::_MakeFilePath(maker, data, "Halvex Software", "") ||
        !LFile::_MakeFilePath(folder, maker, "Components", ""))
        return false;
    // Creation is not judged by its own result but by the test that follows. Mode 0755 gives write
    // permission to the owner alone, which FolderIsSafe asks for later.
    if (!LFile::TestFolderExists(folder))
        LFile::CreateFolderTree(folder, 0755);
    return LFile::TestFolderExists(folder);
}

// path must hold LSTR characters. It is filled in even when the file is not found, so after a
// false result it can tell where the component was looked for.
bool LComponentIsComponentInstalled(const char* key, char* path)
{
    LTRACEF("LComponentIsComponentInstalled \"%s\"", key);
    path[0] = 0;
    char folder[LSTR];
    if (!LComponentGetFolder(folder)) {
        strcpy(path, folder);
        LDebug::Log("LComponentIsComponentInstalled LComponentGetFolder FAILED, returning false", false);
        return false;
    }
    if (!LFile::_MakeFilePath(path, folder, key, ""))
        return false;
    struct stat st;
    if (stat(path, &st) != 0) {
        LTRACEF("LComponentIsComponentInstalled \"%s\" not found, returning false", key);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // Folder components belong to the maker's other programs; none has rules here.
        LTRACEF("LComponentIsComponentInstalled Unknown component \"%s\" returning false", key);
        return false;
    }
    if (IsPowerPCOnly(key))
        return true;
    if (LExecutableIsPPC(path)) {
        LTRACEF("LComponentIsComponentInstalled A version of this component exists in the same architecture, but "
                "this file \"%s\" has the wrong architecture, deleting the component and returning false",
                path);
        unlink(path);
        return false;
    }
    // A file nothing recorded (a user's copy, another program's) or one changed since it was
    // recorded is never loaded: it counts as missing, so that it is fetched again.
    char reason[LSTR];
    if (!LComponentIsTrusted(key, path, reason, sizeof(reason))) {
        LTRACEF("LComponentIsComponentInstalled \"%s\" %s, returning false", path, reason);
        return false;
    }
    LDebug::Log("LComponentIsComponentInstalled returning true", false);
    return true;
}

bool LExecutableIsPPC(const char* path)
{
    LASSERTTEXT(LFile::TestFileExists(path), "LFile::TestFileExists(szPath)");
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char head[28] = {};
    ssize_t got;
    do {
        got = read(fd, head, sizeof(head));
    } while (got < 0 && errno == EINTR);
    close(fd);
    // These four bytes are the 32-bit Mach-O magic number in big-endian order, as PowerPC writes
    // it; a little-endian Intel file begins with CE FA ED FE instead. A file shorter than four
    // bytes is not taken for PowerPC.
    return got >= 4 && head[0] == 0xFE && head[1] == 0xED && head[2] == 0xFA && head[3] == 0xCE;
}

void LComponentGetComponentFileName(const char* key, const char* base, char* remote, char* local)
{
    // Key "abc" gives "abci.zip", or "abc.zip" for a component that exists only for PowerPC. Both
    // names get the same ending, and both buffers must hold LSTR characters.
    const char* format = IsPowerPCOnly(key) ? "%s.zip" : "%si.zip";
    snprintf(remote, LSTR, format, key);
    snprintf(local, LSTR, format, base);
}

bool LComponentIsTrusted(const char* key, const char* path, char* reason, size_t size)
{
    Reason(reason, size, "%s", "");
    char real[PATH_MAX];
    if (!realpath(path, real)) {
        Reason(reason, size, "not found: %s", strerror(errno));
        return false;
    }
    std::string bytes;
    // The digests below are taken from the bytes read here, without opening the file a second
    // time, so the content compared is the content that passed the checks.
    if (!ReadCheckedFile(real, bytes, reason, size) || !FolderIsSafe(real, reason, size))
        return false;

    std::string recorded;
    // If a package has a record of the file, its MD5 alone decides: on a difference the digest in
    // the settings is not consulted. The cast to 32 bits loses nothing, since files above 256 MB
    // were refused.
    if (cf::PlugInGetPackageDigest(real, recorded)) {
        char md5[33];
        LMD5::GetMD5(bytes.data(), (uint32_t)bytes.size(), md5);
        if (recorded == md5)
            return true;
        Reason(reason, size, "differs from the file its package installed");
        return false;
    }
    char stored[LSTR] = {};
    LUserSettingGetString(kDigestSection, key, "", stored);
    if (!stored[0]) {
        Reason(reason, size, "was not installed by the package manager and has no recorded digest");
        return false;
    }
    char sha[65];
    Sha256Hex(bytes, sha);
    if (strcmp(stored, sha) != 0) {
        Reason(reason, size, "does not match the digest recorded when it was installed");
        return false;
    }
    return true;
}

// Reads the file under the same owner and permission checks as LComponentIsTrusted, and both use
// Sha256Hex, so the stored text can be compared exactly. The digest is filed under the key, not
// the path: recording again for the same key replaces the earlier one.
bool LComponentRecordDigest(const char* key, const char* path)
{
    char real[PATH_MAX];
    std::string bytes;
    char reason[LSTR];
    if (!realpath(path, real) || !ReadCheckedFile(real, bytes, reason, sizeof(reason))) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s %s", path, reason);
        return false;
    }
    char sha[65];
    Sha256Hex(bytes, sha);
    return LUserSettingSetString(kDigestSection, key, sha);
}
