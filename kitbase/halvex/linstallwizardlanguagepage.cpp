/*
 * Offers a user whose account language differs from the build's the build in that language, on a
 * wizard page with two links. The constructor settles the translation, InitDialog() lays out the
 * page, and Command() either moves on or runs ProcessInstall() behind a progress window. That job
 * fetches a digest, downloads and checks a zip, copies the application out of its disk image and
 * starts it, after which this wizard closes. LInstallTranslationInfoGet() writes the addresses
 * into the shared gTranslations, so ProcessInstall() needs a row that went through that lookup.
 */
#include "kitbase/halvex/linstallwizardlanguagepage.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/halvex/ldownloadandinstallapplication.h"
#include "kitbase/halvex/linstaller.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/ldmgmounter.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/unix/lpipeinout.h"
#include "kitbase/unix/lzipfile.h"
#include "platform/corefoundation/locale.h"

namespace {

const char* const kDownloadFailedText = "No se pudo descargar el instalador.";
const char* const kContinueText = "Continuar instalando la versión en Español (v " LINSTALL_BUILD_VERSION ")";

// Not const: LInstallTranslationInfoGet() fills the two empty address fields of a row and hands
// out a pointer to it. A row also needs a filled-in entry in kStrings under the same code, in
// upper or lower case.
LInstallTranslationInfo gTranslations[] = {
    {"EN", "6.18", {}, {}},
    {"DE", "6.07", {}, {}},
    {"JP", "6.07", {}, {}},
    {"FR", "6.07", {}, {}},
};

// InitDialog() uses the third text of a row as a printf format with the version as its one
// argument, so it must hold exactly one %s and write a literal percent sign as %%. A row with an
// empty question counts as no translation.
const LInstallWizardLanguageStrings kStrings[] = {
    {"en", "Would you like to download and install the English version of Kelvaro?",
     "Download and install in English (v %s)", "Downloading Installer", "Downloading English installer"},
    {"de", "Möchten Sie die deutsche Version von Kelvaro herunterladen und installieren?",
     "Auf Deutsch (V %s) herunterladen und installieren", "Installer wird heruntergeladen",
     "Deutscher Installer wird heruntergeladen"},
    {"jp", "日本語版のKelvaroをダウンロードしてインストールしますか？", "日本語版をダウンロードしてインストールする (v %s)",
     "インストーラをダウンロード中", "日本語版インストーラをダウンロード中"},
    {"fr", "Souhaitez-vous télécharger et installer la version française de Kelvaro?",
     "Télécharger et installer en français (v %s)", "Téléchargement du fichier d'installation",
     "Téléchargement du fichier d'installation version française"},
    // Texts nothing looks up yet.
    {"cn", "", "", "", ""},
    {"es", "", "", "", ""},
    {"it", "", "", "", ""},
    {"ko", "", "", "", ""},
    {"nl", "", "", "", ""},
    {"ru", "", "", "", ""},
};

// A private temporary folder ("0XXXXXX" in the temporary folder, 0700); empty on failure.
void MakePrivateTempFolder(char* out)
{
    char temp[LSTR];
    LFile::GetTempFolder(temp);
    out[0] = 0;
    if (!temp[0] || !LFile::_MakeFilePath(out, temp, "0XXXXXX", "") || !mkdtemp(out)) {
        LTRACEF("LFile::GetTempFilePath mkdtemp FAILED szTempFolder=\"%s\"", out);
        // Without this a failed mkdtemp() would leave the template in out, and the callers, who
        // test only the first character, would take it for a folder.
        out[0] = 0;
    }
}

// Removes the folder with everything in it when the job ends.
struct FolderRemover {
    // Keeps the pointer, not a copy, so the buffer must outlive this object; ProcessInstall()
    // declares the buffer first, and C++ destroys in reverse order.
    const char* path;
    ~FolderRemover()
    {
        if (path[0])
            LFile::DeleteFolderTree(path);
    }
};

// The progress window's job: the status line, then the install.
struct TranslationJob {
    const LInstallTranslationInfo* info;
    const char* status;
};

lprresult_t Process(LProcessInterface& p, TranslationJob& job)
{
    p.SetStatus(job.status, 0);
    return LInstallWizardLanguagePage::ProcessInstall(p, *job.info);
}

} // namespace

// The buffer must hold LSTR characters. An empty answer from the system is replaced by the build's
// language, which the page's constructor then finds equal to its own and so offers nothing.
void LGetLocaleLanguageISO639(char* buffer)
{
    buffer[0] = 0;
    // A C or POSIX locale (minimal systems, containers) names no language: the build's own is
    // the answer, which is no fault of the program.
    std::string language = cf::LocaleCopyPreferredLanguage();
    if (language.empty()) {
        LDebug::Log("CFLocaleGetValue kCFLocaleLanguageCode FAILED", false);
    } else {
        tstrlcpy(buffer, language.c_str(), LSTR);
        LTRACEF("CFLocaleGetValue kCFLocaleLanguageCode returned \"%s\"", buffer);
    }
    if (!buffer[0]) {
        LDebug::Log("GetLocaleInfo failed, returning language based on build define", false);
        tstrlcpy(buffer, LINSTALL_BUILD_LANGUAGE, LSTR);
    }
}

const LInstallWizardLanguageStrings* LInstallWizardLanguageStringsGet(const char* language)
{
    for (const LInstallWizardLanguageStrings& strings : kStrings)
        if (language && strcasecmp(strings.szLanguage, language) == 0)
            return &strings;
    LDEBUG("No translated strings found for language:", language ? language : "");
    return nullptr;
}

void LInstallTranslationGetFileNames(const LInstallTranslationInfo& info, char* zipName, char* digestName)
{
    char lower[8] = "";
    for (size_t i = 0; info.szLanguage[i] && i < sizeof(lower) - 1; i++) {
        lower[i] = (char)tolower((unsigned char)info.szLanguage[i]);
        lower[i + 1] = 0;
    }
    // The zip has the same name for every language, so the address tells them apart by folder; the
    // digest name carries the code instead, and for "DE" it ends in "_de.zip".
    snprintf(zipName, LSTR, "kelvaromaci.zip");
    // Each language's build has its own digest.
    snprintf(digestName, LSTR, "kelvaromaci_%s.zip", lower);
}

// Maps the account language to a row and completes its addresses. "ja" becomes "jp", which matches
// the row "JP" and gives the folder "jp/"; "zh" becomes "cn", for which gTranslations has no row,
// so the result is null.
const LInstallTranslationInfo* LInstallTranslationInfoGet(const char* language)
{
    if (!language)
        return nullptr;
    const char* code = language;
    if (strcasecmp(code, "ja") == 0)
        code = "jp";
    else if (strcasecmp(code, "zh") == 0)
        code = "cn";
    for (LInstallTranslationInfo& info : gTranslations) {
        if (strcasecmp(info.szLanguage, code) != 0)
            continue;
        const LInstallWizardLanguageStrings* strings = LInstallWizardLanguageStringsGet(code);
        if (!strings || !strings->szQuestion[0]) {
            LDebug::Log("This language doesn't have any install wizard translations, PT contains translation entries "
                        "that don't match our supported languages.",
                        true);
            return nullptr;
        }
        // The product's download folder on the first host, the components folder on the second,
        // each in the language's subfolder (none for English).
        char zip[LSTR], digest[LSTR], host1[LSTR], host2[LSTR];
        LInstallTranslationGetFileNames(info, zip, digest);
        LComponentGetDownloadHost(0, host1);
        LComponentGetDownloadHost(1, host2);
        std::string folder = strcasecmp(info.szLanguage, "EN") == 0 ? "" : std::string(strings->szLanguage) + "/";
        std::string primary = std::string("https://") + host1 + "/kelvaro/" + folder + zip;
        // An empty second host leaves the address empty, and ProcessInstall() takes that to mean
        // there is no second try.
        std::string secondary = host2[0] ? std::string("https://") + host2 + "/components/" + folder + zip : "";
        tstrlcpy(info.szPrimaryURL, primary.c_str(), sizeof(info.szPrimaryURL));
        tstrlcpy(info.szSecondaryURL, secondary.c_str(), sizeof(info.szSecondaryURL));
        return &info;
    }
    return nullptr;
}

// ---- The page

LInstallWizardLanguagePage::LInstallWizardLanguagePage()
{
    LDebug::Log("Installer language:", LINSTALL_BUILD_LANGUAGE, false);
    char language[LSTR];
    LGetLocaleLanguageISO639(language);
    LDebug::Log("User account language:", language, false);
    // The order matters: the build's own language and the three languages named next are ruled out
    // before the table is searched. These comparisons are exact in case, unlike the table lookup.
    if (strcmp(language, LINSTALL_BUILD_LANGUAGE) == 0) {
        LDebug::Log("User account language matches installer language - don't offer a different translation", false);
    } else if (strcmp(language, "ru") == 0 || strcmp(language, "pt") == 0 || strcmp(language, "zh") == 0) {
        LDebug::Log("User account language is a free language - don't offer a different translation", false);
    } else if ((pTranslation = LInstallTranslationInfoGet(language)) != nullptr) {
        LDebug::Log("Offer to download and install application in:", pTranslation->szLanguage, false);
    } else {
        LDebug::Log("Application has not been translated into user's language - don't offer a different translation",
                    false);
    }
}

// Positions come from the character size. With a character 16 pixels high and 8 wide, the margins
// are 15 above and 16 at the sides, the links are 40 high, and the gap between them is 9.
void LInstallWizardLanguagePage::InitDialog()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    const LInstallWizardLanguageStrings* strings =
        pTranslation ? LInstallWizardLanguageStringsGet(pTranslation->szLanguage) : nullptr;
    char link[LSTR] = "";
    if (strings && pTranslation)
        snprintf(link, sizeof(link), strings->szLink, pTranslation->szVersion);
    float cw = charWidthPixels;
    float ch = charHeightPixels;
    auto r = [](float v) { return (int)(v + 0.5f); };
    LWizardRect client;
    GetClientRect(client);
    int y = client.top + r(0.94f * ch);
    int x = client.left + r(2 * cw);
    int width = client.right - client.left - 2 * r(2 * cw);
    // The text has to be in its control before it can be measured for this width; both links are
    // then placed below it.
    AddStatic(kLanguagePageQuestionId, strings ? strings->szQuestion : "");
    int textHeight = MeasureStaticTextHeightPixels(kLanguagePageQuestionId, width);
    MoveControlPixels(kLanguagePageQuestionId, x, y, width, textHeight);
    AddCommandLink(kLanguagePageTranslationId, link, nullptr);
    AddCommandLink(kLanguagePageContinueId, kContinueText, nullptr);
    int linkHeight = 2 * r(1.23f * ch);
    int y1 = y + textHeight + 2 * r(0.94f * ch);
    MoveControlPixels(kLanguagePageTranslationId, x, y1, width, linkHeight);
    MoveControlPixels(kLanguagePageContinueId, x, y1 + linkHeight + r(0.59f * ch), width, linkHeight);
    if (pWizard)
        pWizard->SetWindowCloseButton(false);
}

// The buttons hidden here are shown again by Deactivate(); the two must mirror each other, or the
// next page would lack them.
void LInstallWizardLanguagePage::Activate()
{
    ShowAndEnableCancelButton(false);
    ShowNextButton(false);
}

void LInstallWizardLanguagePage::Deactivate()
{
    ShowAndEnableCancelButton(true);
    ShowNextButton(true);
}

void LInstallWizardLanguagePage::Command(int command, int detail)
{
    switch (command) {
    case kLanguagePageContinueId:
        LDebug::Log("void LInstallWizardLanguagePage::CmContinueInstall()", false);
        EnableChangePage(true);
        if (pWizard && pWizard->IsWindowValid())
            pWizard->Next();
        break;
    case kLanguagePageTranslationId:
        // Only a build that started ends this instance: after a failure the user may try again
        // or go on with this build.
        if (CmTranslationInstall())
            bUsed = true;
        break;
    default:
        LWizardPage::Command(command, detail);
        break;
    }
}

bool LInstallWizardLanguagePage::CmTranslationInstall()
{
    if (!pTranslation)
        return false;
    const LInstallWizardLanguageStrings* strings = LInstallWizardLanguageStringsGet(pTranslation->szLanguage);
    TranslationJob job{pTranslation, strings ? strings->szProgressStatus : ""};
    LProcessResult result =
        ProcessRunAsDialog(pWizard ? pWizard->hwndDlg : hwndDlg, strings ? strings->szProgressTitle : "", job);
    if (result != LPROCESS_COMPLETE) {
        LDebug::Log("Installer didn't finish", false);
        return false;
    }
    LDebug::Log("Closing this installer", false);
    if (pWizard && pWizard->IsWindowValid())
        pWizard->Close(IDOK);
    return true;
}

// A stop during the digest or a download is passed on as it is; other ends short of a start become
// LPROCESS_FAILED.
LProcessResult LInstallWizardLanguagePage::ProcessInstall(LProcessInterface& p, const LInstallTranslationInfo& info)
{
    char folder[LSTR];
    MakePrivateTempFolder(folder);
    if (!folder[0])
        return LPROCESS_FAILED;
    FolderRemover remover{folder};

    // What may be unpacked and started is what the maker published.
    char zipName[LSTR], digestName[LSTR];
    LInstallTranslationGetFileNames(info, zipName, digestName);
    char sha256[65];
    // The digest comes first: if it cannot be had, the zip is not downloaded at all.
    lprresult_t result = ProcessGetPublishedDigest(p, digestName, sha256);
    if (result == LPROCESS_STOPPED)
        return result;
    char zip[LSTR];
    LFile::_MakeFilePath(zip, folder, "Installer.zip", "");
    if (result == LPROCESS_COMPLETE) {
        result = ProcessHTTPSDownloadFile(p, info.szPrimaryURL, zip, false);
        if (result == LPROCESS_STOPPED)
            return result;
        if (result != LPROCESS_COMPLETE && info.szSecondaryURL[0]) {
            // What the first try may have left is removed, so the second download starts without
            // an old file in its place.
            unlink(zip);
            result = ProcessHTTPSDownloadFile(p, info.szSecondaryURL, zip, false);
            if (result == LPROCESS_STOPPED)
                return result;
        }
        char actual[65];
        // The file is checked whichever host it came from. A digest that cannot be computed counts
        // as a mismatch, and strcmp() needs both texts in the same case of letters.
        if (result == LPROCESS_COMPLETE && (!LComponentFileSha256(zip, actual) || strcmp(actual, sha256) != 0)) {
            LDEBUG("LInstallWizardLanguagePage::ProcessInstall the download does not match its published digest: ",
                   info.szPrimaryURL);
            result = LPROCESS_FAILED;
        }
    }
    if (result != LPROCESS_COMPLETE) {
        p.SetError(kDownloadFailedText);
        return LPROCESS_FAILED;
    }
    chmod(zip, 0600);
    LZipFileExtractAllFiles(zip, folder);

    // The table in llaunch.cpp has no row for this key, so it comes back unchanged and names both
    // the image, with "_i.dmg" added, and the bundle, with ".app" added.
    const char* key = LLaunchGetApplicationKeyFromBuildKey("Kelvaro");
    char file[LSTR], image[LSTR];
    snprintf(file, sizeof(file), "%s_i.dmg", key);
    LFile::_MakeFilePath(image, folder, file, "");
    LTRACEF(" szDiskFile = \"%s\"", file);
    LTRACEF(" Looking for file \"%s\"", image);
    if (!LFile::TestFileExists(image))
        return LPROCESS_FAILED;

    // The build runs from a second private folder, which stays.
    char runFolder[LSTR];
    // No FolderRemover for this one: the started program runs from it after this function has
    // returned, and deleting it would take the program's files away.
    MakePrivateTempFolder(runFolder);
    if (!runFolder[0])
        return LPROCESS_FAILED;
    char bundle[LSTR], destination[LSTR];
    snprintf(bundle, sizeof(bundle), "%s.app", key);
    LFile::_MakeFilePath(destination, runFolder, bundle, "");
    {
        // The braces end the mounter's life after the copy and before the start, and so also
        // before FolderRemover deletes the image it was made from.
        LDMGMounter mounter(image);
        if (!mounter.GetMountedFolder()[0]) {
            LTRACEF("Error mounting \"%s\", returning LPROCESS_FAILED", image);
            return LPROCESS_FAILED;
        }
        char source[LSTR];
        LFile::_MakeFilePath(source, mounter.GetMountedFolder(), bundle, "");
        LTRACEF("Copying application from \"%s\" to \"%s\"", source, destination);
        // A bundle is a folder, hence -r. The destination does not exist yet, so cp creates it
        // under that name; if it existed, cp would put the bundle inside it.
        const char* argv[] = {"/bin/cp", "-r", source, destination, nullptr};
        if (!RunCommandLineProcess(argv))
            LTRACEF("LInstallWizardLanguagePage::ProcessInstall the copy to \"%s\" failed", destination);
    }
    LDebug::Log("Run", false);
    // Stays empty when there is no bundle folder at the destination, and the return below then
    // reports a failure without trying to start anything.
    char exe[LSTR] = "";
    if (LIsDotAppFile(destination) && LFile::TestFolderExists(destination))
        LExpandDotAppToPointToExecutable(exe, destination);
    return exe[0] && LInstallProcessRunNonElevated(exe, nullptr) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
}
