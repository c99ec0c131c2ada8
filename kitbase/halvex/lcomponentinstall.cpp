/*
 * Installs add-on components by key, either downloaded or taken from copies bundled in the
 * application's resources. A download runs under a lock shared with other programs, gets the
 * published SHA-256 digest from a small version file, then tries two hosts in turn and unpacks the
 * zip into the component folder once its digest matches. Bundled items are unpacked or copied
 * without that comparison. Successful installs end in FinishInstall, which sets permissions and
 * records the digest for the loader. A failed download leads to the next address or host, while a
 * stop request ends the job at once.
 */
#include "kitbase/halvex/lcomponentinstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lsha2.h"
#include "kitbase/gen/lsharedsettings.h"
#include "kitbase/halvex/lcomponent.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/unix/lsystemlockmutex.h"
#include "kitbase/unix/lzipfile.h"

namespace {

const char* const kDefaultDownloadHosts[2] = {"descargas.halvex.es", "descargas2.halvex.es"};
const char* const kDefaultVersionHost = "www.halvex.es";
// The version file is small; more than this is not read.
constexpr size_t kVersionFileBytes = 2048;
constexpr utimems_t kVersionTimeOutMs = 25000;

// Holds the install lock for its life.
class LProcessDownloadAndInstallComponentScopedMutex {
public:
    // LockForever runs in the constructor, so the lock is held from the declaration to the end of
    // the enclosing scope, early returns included.
    LProcessDownloadAndInstallComponentScopedMutex() : mutex(LCOMPONENT_INSTALL_LOCK) { mutex.LockForever(); }
    ~LProcessDownloadAndInstallComponentScopedMutex() { mutex.UnLock(); }
    // Copying is ruled out because a second object would unlock the same mutex again in its
    // destructor.
    LProcessDownloadAndInstallComponentScopedMutex(const LProcessDownloadAndInstallComponentScopedMutex&) = delete;
    LProcessDownloadAndInstallComponentScopedMutex& operator=(const LProcessDownloadAndInstallComponentScopedMutex&) =
        delete;

private:
    LSystemLockMutex mutex;
};

// The job's stop requests and waits, but none of its reports: a side step the user need not see.
class SilentProcessInterface : public LProcessInterfaceNested {
public:
    using LProcessInterfaceNested::LProcessInterfaceNested;
    void SetError(const char*) override {}
    void SetStatus(const char*, int) override {}
    void SetProgress(double) override {}
};

void DeleteComponentPath(const char* path)
{
    struct stat st;
    // lstat looks at the link itself, so a link is removed by unlink and its target stays. An
    // empty or missing path is ignored.
    if (!path[0] || lstat(path, &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        LFile::DeleteFolderTree(path);
    else
        unlink(path);
}

// The 64 hex digits after "sha256=" (lower-cased into out, 65 bytes); false without them.
bool ParseSha256(const char* text, char* out)
{
    // out starts empty and is filled only after the whole digest has passed, so a caller can test
    // out[0] instead of the result.
    out[0] = 0;
    const char* at = strstr(text, "sha256=");
    if (!at)
        return false;
    // Steps over the 7 characters of "sha256=".
    at += 7;
    char digest[65];
    for (int i = 0; i < 64; i++) {
        // The terminating zero is not a hex digit, so a text that ends early stops the loop here,
        // before anything past its end is read.
        if (!isxdigit((unsigned char)at[i]))
            return false;
        digest[i] = (char)tolower((unsigned char)at[i]);
    }
    // A 65th hex digit means the value is longer than a SHA-256 digest; it is refused rather than
    // cut.
    if (isxdigit((unsigned char)at[64]))
        return false;
    digest[64] = 0;
    memcpy(out, digest, sizeof(digest));
    return true;
}

// Owner-only writes, without following links: a link in the folder is never a way to change
// the file it points at.
int SetEntryPermissions(const char* path, const struct stat* st, int type, struct FTW*)
{
    // The walk uses FTW_PHYS, so links arrive here as links. chmod would follow one and change its
    // target.
    if (type == FTW_SL || type == FTW_SLN) {
        LTRACEF("LComponentSetPermissions left the link \"%s\" alone", path);
        // nftw stops at the first nonzero return, so every outcome here gives 0 and one odd entry
        // does not end the walk.
        return 0;
    }
    if (st->st_uid != geteuid()) {
        LTRACEF("LComponentSetPermissions \"%s\" belongs to another user, left alone", path);
        return 0;
    }
    mode_t mode;
    if (type == FTW_D || type == FTW_DP || type == FTW_DNR)
        mode = 0755;
    else if (S_ISREG(st->st_mode))
        mode = (st->st_mode & S_IXUSR) ? 0755 : 0644;
    else
        return 0;
    // The 07777 mask takes in the set-user, set-group and sticky bits, so a file at 04755 differs
    // from 0755 and loses the extra bit.
    if ((st->st_mode & 07777) != mode && chmod(path, mode) != 0)
        LTRACEF("LComponentSetPermissions chmod \"%s\" failed: %s", path, strerror(errno));
    return 0;
}

// nftw gives its callback no argument of the caller's own, so the count travels through this
// variable. One per thread keeps simultaneous walks apart.
thread_local size_t gCountNoExecute = 0;

int CountNoExecute(const char* path, const struct stat* st, int type, struct FTW*)
{
    (void)path;
    // A file counts as soon as one of the three execute bits is absent: 0744 is counted, 0755 is
    // not.
    if (type == FTW_F && (st->st_mode & 0111) != 0111)
        gCountNoExecute++;
    return 0;
}

// After a component is in place: its permissions, and the digest the loader checks (files
// only: a folder component is not loaded by this program).
void FinishInstall(const char* key, const char* path)
{
    LComponentSetPermissions(path);
    struct stat st;
    // lstat again, so a link gets no digest recorded even when it leads to a regular file. A
    // digest that cannot be recorded is logged and the install still stands.
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && !LComponentRecordDigest(key, path))
        LTRACEF("LComponentInstall the digest of \"%s\" could not be recorded", path);
}

bool Exists(const char* path)
{
    struct stat st;
    // stat follows links, so a link whose target is gone counts as absent.
    return stat(path, &st) == 0;
}

} // namespace

// Reads the file in 64 KB pieces, so its size does not matter for memory. The callers pass a hex
// buffer of 65 bytes: 64 digits and the terminator.
bool LComponentFileSha256(const char* path, char* hex)
{
    // O_NOFOLLOW makes open fail when the last part of the path is a link, so the digest belongs
    // to the file at this path and not to one elsewhere.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    LSha256 context;
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (;;) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        // A signal can interrupt read before any data arrives; that is no error and the read is
        // repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        context.Update(buffer.data(), (uint32_t)got);
    }
    close(fd);
    // After a read error the context holds just part of the file, so no digest is made from it.
    if (!ok)
        return false;
    // Everything is fed: the digest's text.
    LSHACreateDigest(context, "", 0, hex);
    return hex[0] != 0;
}

void LComponentGetDownloadHost(int index, char* host)
{
    // Index 0 means the first host; any other value means the second. The built-in name is passed
    // as the default for a setting that is absent.
    const char* item = index == 0 ? LCOMPONENT_DOWNLOAD_HOST1_ITEM : LCOMPONENT_DOWNLOAD_HOST2_ITEM;
    LUserSettingGetString(LCOMPONENT_HOST_SECTION, item, kDefaultDownloadHosts[index == 0 ? 0 : 1], host);
}

void LComponentGetVersionHost(char* host)
{
    LUserSettingGetString(LCOMPONENT_HOST_SECTION, LCOMPONENT_VERSION_HOST_ITEM, kDefaultVersionHost, host);
}

lprresult_t Process(LProcessInterface& p, LProcessDownloadAndInstallComponent& data)
{
    LTRACEF("Process(LProcessInterface&, LProcessDownloadAndInstallComponent&) \"%s\"", data.szComponent);
    // Taken before the look-up below. The other way round, two programs could both find the
    // component missing and both install it.
    LProcessDownloadAndInstallComponentScopedMutex lock;
    // Another program may have installed it while this one waited.
    if (LComponentIsComponentInstalled(data.szComponent, data.szPath))
        return LPROCESS_COMPLETE;
    lprresult_t result = ProcessDownloadAndInstallComponent(p, data.szComponent, data.szPath);
    if (result == LPROCESS_STOPPED)
        return result;
    // The result is judged by a fresh look-up, not by the job's own answer: a job that reports
    // success counts as failed if the component cannot be found afterwards.
    return LComponentIsComponentInstalled(data.szComponent, data.szPath) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
}

// Takes no lock itself; Process above holds it around this call. path is filled by the look-up
// even for a component not yet installed, since the download and the clean-up below both work from
// it.
lprresult_t ProcessDownloadAndInstallComponent(LProcessInterface& p, const char* key, char* path)
{
    p.SetStatus("Descargar instalación bajo demanda", 0);
    p.SetStatus(key, 1);
    if (LComponentIsComponentInstalled(key, path))
        return LPROCESS_COMPLETE;

    // What may be installed is what the maker published: the digest first.
    LProcessCheckForComponentUpdate check;
    check.szComponent = key;
    SilentProcessInterface silent(p);
    lprresult_t result = Process(silent, check);
    // The digest is tested, not the result: a version file with "sha256=" but no "version="
    // returns LPROCESS_FAILED and still has what the download needs.
    if (result != LPROCESS_STOPPED && !check.szSha256[0]) {
        LTRACEF("ProcessDownloadAndInstallComponent no published digest for \"%s\", nothing is downloaded", key);
        result = LPROCESS_FAILED;
    } else if (result != LPROCESS_STOPPED) {
        char host[LSTR];
        LComponentGetDownloadHost(0, host);
        result = ProcessDownloadComponent(p, host, key, path, check.szSha256);
        // Only a failure leads to the second host. A digest mismatch counts as one, so a bad copy
        // on the first host does not end the job.
        if (result == LPROCESS_FAILED) {
            LComponentGetDownloadHost(1, host);
            result = ProcessDownloadComponent(p, host, key, path, check.szSha256);
        }
    }
    if (result != LPROCESS_COMPLETE) {
        p.SetErrorF("Error en descarga de componente %s", key);
        // Removes what an unfinished install may have left at path, which a later look-up could
        // otherwise take for an installed component.
        DeleteComponentPath(path);
        return result;
    }
    // dVersion stays 0 when the version file names none, and then no version is recorded.
    // Otherwise two decimals are kept: 2.5 is stored as "2.50".
    if (check.dVersion > 0) {
        char version[32];
        snprintf(version, sizeof(version), "%.2f", check.dVersion);
        LSharedSettingSetString(LCOMPONENT_VERSIONS_SECTION, key, version);
    }
    return LPROCESS_COMPLETE;
}

// Tries the Spanish folder of the host and then the general one, unpacking the first file that
// downloads. local is deleted on each failing path, so no partial zip is left behind.
lprresult_t ProcessDownloadComponent(LProcessInterface& p, const char* host, const char* key, const char* path,
                                     const char* sha256)
{
    char remote[LSTR];
    char local[LSTR];
    LComponentGetComponentFileName(key, path, remote, local);
    std::string url = std::string("https://") + host + "/components/mac/es/" + remote;
    lprresult_t result = ProcessHTTPSDownloadFile(p, url.c_str(), local, true);
    if (result != LPROCESS_COMPLETE) {
        unlink(local);
        if (result == LPROCESS_STOPPED)
            return result;
        url = std::string("https://") + host + "/components/mac/" + remote;
        result = ProcessHTTPSDownloadFile(p, url.c_str(), local, true);
        if (result != LPROCESS_COMPLETE) {
            unlink(local);
            return result;
        }
    }
    char actual[65];
    // A mismatch does not go back to the general folder; it fails this host as a whole and the
    // caller turns to the next one.
    if (!LComponentFileSha256(local, actual) || strcmp(actual, sha256) != 0) {
        LTRACEF("ProcessDownloadComponent \"%s\" from %s does not match its published digest, deleted", local,
                url.c_str());
        unlink(local);
        return LPROCESS_FAILED;
    }
    // Done after the digest matches and before unpacking: just the owner can read or write the zip
    // from here on.
    chmod(local, 0600);
    LTRACEF("LComponentInstallZipComponentAndDeleteZipFile szLocalZip=\"%s\"", local);
    return LComponentInstallZipComponentOptionallyDeleteZipFile(key, local, true);
}

// Fetches the component's version file and reads "sha256=" and "version=" from its body. For a
// szComponent of "aacdec" the path is /versions/components/aacdec_mac_es.txt.
lprresult_t Process(LProcessInterface& p, LProcessCheckForComponentUpdate& data)
{
    // Both outputs are cleared before anything can fail, so values from an earlier use of data
    // cannot pass for this answer.
    data.dVersion = 0;
    data.szSha256[0] = 0;
    char host[LSTR];
    LComponentGetVersionHost(host);
    const std::string address =
        std::string("https://") + host + "/versions/components/" + data.szComponent + "_mac_es.txt";
    const char* url = address.c_str();
    std::vector<char> response(kVersionFileBytes);
    int status = 0;
    size_t bodyAt = 0;
    lprresult_t result =
        ProcessHTTPGet(p, url, response.data(), response.size(), kVersionTimeOutMs, &status, &bodyAt);
    if (result != LPROCESS_COMPLETE)
        return result;
    // Only the maker's answer counts, never an error page.
    if (status != 200) {
        LTRACEF("(LProcessCheckForComponentUpdate) \"%s\" answered status %d", url, status);
        return LPROCESS_FAILED;
    }
    const char* body = response.data() + bodyAt;
    // Parsed before the version and its result not tested, so the digest is kept for the caller
    // even when "version=" is missing.
    ParseSha256(body, data.szSha256);
    const char* version = strstr(body, "version=");
    if (!version) {
        LTRACEF("(LProcessCheckForComponentUpdate) Could not find \"version=\" for component \"%s\", checked \"%s\"",
                data.szComponent, url);
        return LPROCESS_FAILED;
    }
    // Skips the 8 characters of "version="; "version=2.35" gives 2.35. Text that is not a number
    // gives 0, which the caller treats as no version.
    data.dVersion = atof(version + 8);
    return LPROCESS_COMPLETE;
}

lprresult_t LComponentInstallZipComponentOptionallyDeleteZipFile(const char* key, const char* zip, bool deleteZip)
{
    char folder[LSTR];
    if (!LComponentGetFolder(folder) || !LZipFileExtractAllFiles(zip, folder)) {
        LDebug::Log("LComponentInstallZipComponentOptionallyDeleteZipFile LZipFileExtractAllFiles FAILED, returning "
                    "LPROCESS_FAILED",
                    false);
        // With deleteZip the zip goes on failure as well as on success, so the caller has nothing
        // to clean up.
        if (deleteZip)
            unlink(zip);
        return LPROCESS_FAILED;
    }
    if (deleteZip)
        unlink(zip);
    char path[LSTR];
    // Unpacking alone is not enough: the zip must have put a file or folder named exactly key into
    // the component folder.
    if (!LFile::_MakeFilePath(path, folder, key, "") || !Exists(path)) {
        LDebug::Log("LComponentInstallZipComponentOptionallyDeleteZipFile file unzip Failed!", false);
        return LPROCESS_FAILED;
    }
    if (LFile::IsFolder(path)) {
        char installer[LSTR];
        // A folder component may carry its own InstallComponent.app; it is removed before
        // permissions are set on the rest.
        if (LFile::_MakeFilePath(installer, path, "InstallComponent.app", "") && Exists(installer))
            LFile::DeleteFolderTree(installer);
    }
    FinishInstall(key, path);
    return LPROCESS_COMPLETE;
}

// Copies the contents of from into the component folder under the name key, so the name of the
// source folder does not matter.
lprresult_t LComponentInstallUnzippedComponent(const char* key, const char* from)
{
    char folder[LSTR];
    char path[LSTR];
    if (!LComponentGetFolder(folder) || !LFile::_MakeFilePath(path, folder, key, ""))
        return LPROCESS_FAILED;
    LFile::CopyFolderFiles(from, path);
    if (!Exists(path))
        return LPROCESS_FAILED;
    FinishInstall(key, path);
    return LPROCESS_COMPLETE;
}

// Goes through resources/components and installs what is not there yet. A component that is
// already installed is left alone, whatever its version.
void LComponentInstallBundledComponentsFromResourcesFolder()
{
    char resources[LSTR];
    char inner[LSTR];
    char source[LSTR];
    LGetInstalledApplicationResourcesFolder(resources, sizeof(resources));
    if (!resources[0] || !LFile::_MakeFilePath(inner, resources, "resources", "") ||
        !LFile::_MakeFilePath(source, inner, "components", "") || !LFile::TestFolderExists(source)) {
        LTRACEF("LComponentInstallBundledComponentsFromResourcesFolder No components have been bundled with this "
                "application (They would have been in \"%s\"), returning",
                resources[0] ? source : "");
        return;
    }
    DIR* dir = opendir(source);
    if (!dir)
        return;
    // The names are gathered first, so the directory is closed before the installs begin.
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        std::string key = name;
        std::string extension;
        size_t dot = key.rfind('.');
        // A dot in first place does not start an extension, so such a name is kept whole.
        if (dot != std::string::npos && dot > 0) {
            extension = key.substr(dot);
            key.erase(dot);
        }
        // One trailing "i" is dropped from the name: "aacdeci.zip" gives the key "aacdec". A key
        // that itself ends in "i" therefore has to be bundled with a second one.
        if (!key.empty() && key.back() == 'i')
            key.pop_back();
        char file[LSTR];
        if (key.empty() || !LFile::_MakeFilePath(file, source, name.c_str(), ""))
            continue;
        LTRACEF("LComponentInstallBundledComponentsFromResourcesFolder szComponent=\"%s\", szFilePath=\"%s\"",
                key.c_str(), file);
        char path[LSTR];
        // Also fills path, which the plain-file branch below uses as the place to copy to.
        if (LComponentIsComponentInstalled(key.c_str(), path))
            continue;
        if (LFile::IsFolder(file)) {
            DIR* inside = opendir(file);
            bool empty = true;
            // Stops at the first entry other than "." and "..". A folder that cannot be opened
            // keeps empty at true and is skipped like an empty one.
            while (inside && empty)
                if (struct dirent* entry = readdir(inside))
                    empty = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
                else
                    break;
            if (inside)
                closedir(inside);
            if (empty) {
                LDebug::Log("LComponentInstallBundledComponentsFromResourcesFolder the component folder is empty: ", file,
                            true);
                continue;
            }
            LComponentInstallUnzippedComponent(key.c_str(), file);
        } else if (strcasecmp(extension.c_str(), ".zip") == 0) {
            LTRACEF("LComponentInstallZipComponent szLocalZip=\"%s\"", file);
            // false keeps the zip, which is part of the application and not a temporary download.
            LComponentInstallZipComponentOptionallyDeleteZipFile(key.c_str(), file, false);
        } else {
            LTRACEF("LComponentInstallNormalComponent szLocalFilePath=\"%s\"", file);
            if (path[0] && LFile::CopyFile(file, path))
                FinishInstall(key.c_str(), path);
        }
        char installed[LSTR];
        LASSERTTEXT(LComponentIsComponentInstalled(key.c_str(), installed),
                    "LComponentIsComponentInstalled(szComponent, szPath)");
    }
}

void LComponentSetPermissions(const char* path)
{
    // 16 limits the directories nftw keeps open at once, not the depth it reaches. The callback
    // returns 0 throughout, so a nonzero result means the walk itself failed.
    if (nftw(path, SetEntryPermissions, 16, FTW_PHYS) != 0)
        LTRACEF("LComponentSetPermissions \"%s\" could not be walked: %s", path, strerror(errno));
}

size_t LComponentGetCountOfFilesWithNoExecutePermission(const char* folder)
{
    // Reset for each call, since the callback just adds to it. A folder that cannot be walked
    // gives 0.
    gCountNoExecute = 0;
    nftw(folder, CountNoExecute, 16, FTW_PHYS);
    return gCountNoExecute;
}

void LComponentSetPermissionsForAllComponents()
{
    char folder[LSTR];
    if (!LComponentGetFolder(folder))
        return;
    LComponentSetPermissions(folder);
}
