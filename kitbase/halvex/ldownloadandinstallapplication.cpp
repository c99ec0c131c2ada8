/*
 * Downloads an application, checks it and installs it from a disk image. Process tries two hosts;
 * for each, the published digest is fetched, the zip is downloaded and compared with it, the image
 * is unpacked into the user's download folder, and the bundle is copied to an applications folder.
 * LPROCESS_FAILED means "try the next source" at nearly every level, whereas a stop or a success
 * goes straight back to the caller. The digest comes from the same version files that components
 * use.
 */
#include "kitbase/halvex/ldownloadandinstallapplication.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/halvex/linstallcopy.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/ldmgmounter.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/unix/lzipfile.h"

namespace {

const char* const kDownloadFailedText = "Error en la descarga, verifique su conexión internet e intente de nuevo";

} // namespace

lprresult_t ProcessGetPublishedDigest(LProcessInterface& p, const char* fileName, char* sha256)
{
    sha256[0] = 0;
    std::string stem = fileName;
    // The version file is named without ".zip": "abcmaci.zip" asks for "abcmaci". The size test
    // keeps a bare ".zip" from becoming an empty name.
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".zip") == 0)
        stem.erase(stem.size() - 4);
    LProcessCheckForComponentUpdate check;
    check.szComponent = stem.c_str();
    lprresult_t result = Process(p, check);
    // Other failures are not returned here, because a version file without "version=" fails and
    // can still hold a digest. The test below decides.
    if (result == LPROCESS_STOPPED)
        return result;
    if (!check.szSha256[0]) {
        LTRACEF("ProcessGetPublishedDigest no published digest for \"%s\"", fileName);
        return LPROCESS_FAILED;
    }
    // Copies the whole array with its terminator, so sha256 needs as much room as check.szSha256.
    memcpy(sha256, check.szSha256, sizeof(check.szSha256));
    return LPROCESS_COMPLETE;
}

lprresult_t ProcessDownloadAndInstallApplicationFromServer(LProcessInterface& p, const char* host,
                                                           const LLaunchApplication& data)
{
    char zipKey[LSTR];
    LLaunchGetZipKeyFromApplicationKey(zipKey, data.szBuildKey);
    char name[LSTR];
    // snprintf returns the length it wanted to write; a value that reaches the buffer's size means
    // the name was cut, and a cut name would ask for another file.
    if (snprintf(name, sizeof(name), "%smaci.zip", zipKey) >= (int)sizeof(name)) {
        LDEBUG("ProcessDownloadAndInstallApplicationFromServer the key is too long: ", data.szBuildKey);
        return LPROCESS_FAILED;
    }
    // Lower-cased before any use, so the version file, the address and the local file share one
    // spelling.
    for (char* c = name; *c; c++)
        *c = (char)tolower((unsigned char)*c);

    char downloads[LSTR];
    LFile::GetUserDownloadFolder(downloads);
    LTRACE("ProcessDownloadAndInstallApplicationFromServer ", downloads);
    char local[LSTR];
    if (!downloads[0] || !LFile::_MakeFilePath(local, downloads, name, ""))
        return LPROCESS_FAILED;
    if (!LFile::TestFolderExists(downloads))
        LFile::CreateFolderTree(downloads, 0700);

    // What may be installed and started is what the maker published.
    char sha256[65];
    // Asked for before the download: without a published digest no zip is fetched at all.
    lprresult_t result = ProcessGetPublishedDigest(p, name, sha256);
    if (result != LPROCESS_COMPLETE)
        return result;

    result = ProcessDownloadApplicationFromServer(p, host, name, local, data);
    if (result != LPROCESS_COMPLETE) {
        // A download that failed or was stopped may have left part of a file, and the download
        // function does not remove it.
        unlink(local);
        return result;
    }
    char actual[65];
    if (!LComponentFileSha256(local, actual) || strcmp(actual, sha256) != 0) {
        LDEBUG("ProcessDownloadAndInstallApplicationFromServer the download does not match its published digest, "
               "deleted: ",
               local);
        unlink(local);
        return LPROCESS_FAILED;
    }
    chmod(local, 0644);

    const char* key = LLaunchGetApplicationKeyFromBuildKey(data.szBuildKey);
    char preferred[LSTR];
    char plain[LSTR];
    char file[LSTR];
    char other[LSTR];
    // Both image paths are built and checked before anything is unpacked, so a key that is too
    // long ends here with the zip removed.
    if (snprintf(file, sizeof(file), "%s_i.dmg", key) >= (int)sizeof(file) ||
        snprintf(other, sizeof(other), "%s.dmg", key) >= (int)sizeof(other) ||
        !LFile::_MakeFilePath(preferred, downloads, file, "") || !LFile::_MakeFilePath(plain, downloads, other, "")) {
        LDEBUG("ProcessDownloadAndInstallApplicationFromServer the image's path is too long: ", key);
        unlink(local);
        return LPROCESS_FAILED;
    }
    // Only images of this download count: one left from before would be installed unchecked.
    unlink(preferred);
    unlink(plain);
    LZipFileExtractAllFiles(local, downloads);

    // The "_i.dmg" image is taken when the zip holds one, otherwise the plain ".dmg". When neither
    // is there, this host counts as failed.
    const char* image = preferred;
    if (!LFile::TestFileExists(image))
        image = plain;
    if (!LFile::TestFileExists(image)) {
        LDEBUG("ProcessDownloadAndInstallApplicationFromServer DMG could not be found ", image);
        return LPROCESS_FAILED;
    }
    return ProcessInstallApplicationFromDMG(p, image, key, key);
}

// Tries three folders on one host: Spanish, general, then the application's own. Moving on needs
// LPROCESS_FAILED, so a stop is not answered with another download. Each try writes to the same
// localPath, and removing a partial file is left to the caller.
lprresult_t ProcessDownloadApplicationFromServer(LProcessInterface& p, const char* host, const char* fileName,
                                                 const char* localPath, const LLaunchApplication& data)
{
    char folder[LSTR];
    LLaunchGetRemoteFolderFromApplicationKey(folder, data.szBuildKey);
    char url[520];
    snprintf(url, sizeof(url), "https://%s/components/es/%s", host, fileName);
    LTRACE("ProcessDownloadApplicationFromServer Looking for language specific version, trying szURL = ", url);
    lprresult_t result = ProcessHTTPSDownloadFile(p, url, localPath, false);
    if (result != LPROCESS_FAILED)
        return result;
    snprintf(url, sizeof(url), "https://%s/components/%s", host, fileName);
    LTRACE("ProcessDownloadApplicationFromServer Looking for plus version, trying szURL = ", url);
    result = ProcessHTTPSDownloadFile(p, url, localPath, false);
    if (result != LPROCESS_FAILED)
        return result;
    snprintf(url, sizeof(url), "https://%s/%s/%s", host, folder, fileName);
    LTRACE("ProcessDownloadApplicationFromServer no plus version found, trying szURL = ", url);
    return ProcessHTTPSDownloadFile(p, url, localPath, false);
}

// Copies the bundle from the mounted image into the first place that takes it: the applications
// folder directly, the same folder with extra rights, then the user's own applications folder.
lprresult_t ProcessInstallApplicationFromDMG(LProcessInterface& p, const char* imagePath, const char* unused,
                                             const char* applicationKey)
{
    (void)unused;
    char bundle[LSTR];
    if (snprintf(bundle, sizeof(bundle), "%s.app", applicationKey) >= (int)sizeof(bundle))
        return LPROCESS_FAILED;
    char target[LSTR];
    LFile::GetInstalledApplicationExePath(target, bundle);

    lprresult_t result = LPROCESS_FAILED;
    {
        // The inner block limits the mounter's life to the copying, so its destructor has run
        // before the result is logged and returned.
        LDMGMounter mounter(imagePath);
        if (!mounter.GetMountedFolder()[0]) {
            LDEBUGF("ProcessInstallApplicationFromDMG Error mounting \"%s\", returning LPROCESS_FAILED", imagePath);
            return LPROCESS_FAILED;
        }
        char source[LSTR];
        LFile::_MakeFilePath(source, mounter.GetMountedFolder(), bundle, "");
        // Into the applications folder the look-up named, created (with rights when needed) on a
        // machine that has none yet.
        char folder[LSTR];
        tstrlcpy(folder, target, sizeof(folder));
        // Cutting at the last slash leaves the parent folder: "/Applications/Foo.app" becomes
        // "/Applications".
        if (char* slash = strrchr(folder, '/'))
            *slash = 0;
        if (LInstallCopyBundleInto(source, folder)) {
            result = LPROCESS_COMPLETE;
        } else {
            int status = -1;
            result = LInstallCopyBundleIntoWithPrivilege(p, source, folder, nullptr, status);
            // A stop at the request for rights also leads to the user's own folder. If that copy
            // fails too, result keeps the answer of the attempt with rights, so a stop is still
            // reported as a stop.
            if (result != LPROCESS_COMPLETE) {
                // Rights refused or the copy failed: the user's own applications folder.
                LFile::GetUserApplicationsFolder(folder);
                LFile::_MakeFilePath(target, folder, bundle, "");
                if (LInstallCopyBundleInto(source, folder))
                    result = LPROCESS_COMPLETE;
            }
        }
    }
    LTRACE("ProcessInstallApplicationFromDMG returning ", LProcessResultName(result));
    return result;
}

lprresult_t Process(LProcessInterface& p, const LDownloadAndInstallApplication& data)
{
    p.SetStatus("Descargar instalación bajo demanda", 0);
    p.SetStatus(data.szBuildKey, 1);
    char path[LSTR];
    // An application that is already installed ends the job before any network access.
    if (LLaunchGetInstalledApplicationPath(path, data.szBuildKey))
        return LPROCESS_COMPLETE;
    LLaunchApplication launch = {false, data.szBuildKey, nullptr};
    char host[LSTR];
    LComponentGetDownloadHost(0, host);
    lprresult_t result = ProcessDownloadAndInstallApplicationFromServer(p, host, launch);
    // A failed install counts here like a failed download: the second host is tried with a new
    // download.
    if (result != LPROCESS_FAILED)
        return result;
    LComponentGetDownloadHost(1, host);
    result = ProcessDownloadAndInstallApplicationFromServer(p, host, launch);
    if (result != LPROCESS_FAILED)
        return result;
    // Set once, after both hosts have failed, so the first host's failure does not show this
    // message while there is still another to try.
    p.SetError(kDownloadFailedText);
    return LPROCESS_FAILED;
}
