/*
 * Finds out whether a newer version of the program exists and leads the user to a web page for it.
 * LAboutCheckForVersionUpdate works for a window and answers with dialogs. LAboutCheckOSVersion
 * first applies local tests (age of the build, system version already checked, age of the system)
 * and only then calls LAboutAppUpdateVersionGet, which goes online unless the settings already
 * name a newer version. Two items in the "Settings" section carry the state from one run to the
 * next: NewerVersion, in hundredths, and OSCheck, the system version for which a check was
 * completed.
 */
#include "kitbase/halvex/laboutversion.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/halvex/lhalvexwebpage.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/halvex/lprocesscheckforversionupdates.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lmainwindowutilbase.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lsystemversion.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/net/lemaildefaults.h"
#include "platform/iokit/machine.h"

// Called through a pointer, so the source of the system version can be replaced.
// LAboutCheckOSVersion treats null or a false result as an unknown version.
LAboutSystemReleaseFunction gpfnLAboutSystemRelease = iokit::MarketingSystemRelease;

namespace {

const char kCheckCaption[] = "Buscando actualizaciones";
// A newer system than the build is only looked into once the build is this old.
constexpr int kBuildAgeMonths = 18;
// A system released this long ago is not worth a check.
constexpr int kSystemAgeYears = 5;
// The product's home page (LOpenHalvexWebPage).
const char kProductHomePage[] = "kelvaro/es/index";

// The attribute lets the compiler check the arguments against the format. Text longer than the
// buffer is cut.
void CheckTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CheckTrace(const char* format, ...)
{
    char text[LSTR];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LDebug::Log("bool LAboutCheckOSVersion(bool) ", text, false);
}

// The settings keep a version as the integer version x 100 (rounded: 6.35 x 100 is 634.99...).
void StoreVersion(const char* item, double version)
{
    char value[LSTR];
    const double hundredths = version * 100;
    // Zero, negative, huge and NaN values are stored as 0, which LAboutAppUpdateVersionGet reads
    // as no version known. The upper bound also keeps lround within the range of a 32-bit long.
    snprintf(value, sizeof(value), "%ld", hundredths > 0 && hundredths < 1e9 ? std::lround(hundredths) : 0L);
    LUserSettingSetString("Settings", item, value);
}

// The download link of a version file is opened only when it is an https page of the maker's
// hosts; anything else sends the user to the product's home page instead.
void OpenDownloadLink(const char* link)
{
    if (LMakerHostsIsMakerAddress(link)) {
        LOpenWebPage(link);
        return;
    }
    LDebug::Log("LAboutCheckForVersionUpdate download link is not a page of the maker's sites, opening the home page",
                true);
    LOpenHalvexWebPage(kProductHomePage);
}

} // namespace

void LAboutOpenNewsletterPage()
{
    char host[LSTR];
    char email[LSTR];
    LEmailGetDefaultSettings(host, email);
    // An address may hold '&', '+' or '=': encoded, it stays one value of the query.
    char encoded[LSTR];
    LURLPercentEncode(encoded, email);
    std::string address = "https://" LMAKER_NEWSLETTER_WEBSITE "/software/es/newsletter.html?software=" LPRODUCT_NAME
                          "&appname=" LPRODUCT_NAME "&version=" LPRODUCT_VERSION "MAC&lang=es";
    // Without an address the parameter is left out altogether.
    if (encoded[0])
        address = address + "&email=" + encoded;
    // Limits the address to what fits a buffer of LSTR with its terminator. The e-mail stands
    // last, so a cut takes from its end and spares the other parameters.
    if (address.size() > LSTR - 1)
        address.resize(LSTR - 1);
    LOpenWebPage(address.c_str());
}

// Asks online each time and leaves the settings alone: neither NewerVersion nor OSCheck is read or
// written here.
void LAboutCheckForVersionUpdate(LWindow& window)
{
    LDebug::Log("LAboutCheckForVersionUpdate", false);
    LProcessCheckForVersionUpdates data;
    const lprresult_t result = ProcessRunAsDialog(window.hwndDlg, kCheckCaption, data);
    // A check that was stopped and one that failed both end with this message.
    if (result != LPROCESS_COMPLETE) {
        LDebug::Log("LAboutCheckForVersionUpdate could not download version file", false);
        LAlert::DisplayOkInfo(window.hwndDlg, "La información en línea sobre la versión de Kelvaro no está disponible.",
                              "No hay información de la versión");
        return;
    }
    // An equal version counts as current, and so does a build ahead of the published one.
    if (LVersionCurrent() >= data.dNewestVersion) {
        if (LAlertWithButtonText::DisplayOkCancel(
                window.hwndDlg,
                "Está usando la versión actual.\r\n\r\n¿Desea suscribirse al boletín informativo de Halvex para ser "
                "notificado de futuras actualizaciones?",
                "Versión actual", "Suscribirse", "Más tarde"))
            LAboutOpenNewsletterPage();
        return;
    }
    if (LAlertWithButtonText::DisplayYesNo(window.hwndDlg,
                                           "Una versión actualizada de Kelvaro está ahora disponible para ser "
                                           "descargada en línea. ¿Desea ver más información sobre la nueva versión?",
                                           "Versión actualizada disponible", "Ver", "Cancelar"))
        OpenDownloadLink(data.szDownloadLink);
}

// On LPROCESS_COMPLETE newest holds the version to compare with. On any other result it may be 0
// or an older stored version, so the caller must test the result first.
lprresult_t LAboutAppUpdateVersionGet(double& newest)
{
    newest = 0;
    char value[LSTR] = "";
    LUserSettingGetString("Settings", "NewerVersion", "", value);
    const long known = strtol(value, nullptr, 10);
    if (known != 0) {
        // A stored 635 becomes 6.35. If the running program is older than that, the answer is
        // known without going online; once it has caught up, the stored value says nothing about
        // later versions and the download is needed again. Text that is not a number reads as 0
        // and counts as nothing stored.
        newest = (double)known / 100.0;
        if (LVersionCurrent() < newest) {
            LDebug::Log("Skipping online app version test because we already know a newer version exists", false);
            return LPROCESS_COMPLETE;
        }
    }
    LDebug::Log("Checking online for newer app version", false);
    LProcessCheckForVersionUpdates data;
    const lprresult_t result = ProcessRunAsDialog(nullptr, kCheckCaption, data);
    if (result == LPROCESS_COMPLETE) {
        StoreVersion("NewerVersion", data.dNewestVersion);
        newest = data.dNewestVersion;
    } else if (result == LPROCESS_FAILED) {
        LDebug::Log("Process(LProcessCheckForVersionUpdates) failed", false);
    }
    return result;
}

// Returns false when the check was stopped, when a required update was declined, or when the home
// page was opened for a download; the other paths return true, a failed check included.
bool LAboutCheckOSVersion(bool freshInstall)
{
    CheckTrace("bFreshInstall = %d", freshInstall ? 1 : 0);
    unsigned major = 0, minor = 0;
    const bool known = gpfnLAboutSystemRelease && gpfnLAboutSystemRelease(major, minor);
    if (!known)
        major = minor = 0;
    // Removed ahead of the early returns below, so it goes whichever way the check ends.
    LUserSettingDeleteItem("Settings", "VersionCheckAfterCrash");

    const time_t now = LClockWallTime().tv_sec;
    // OSCheck is not written on this path, so the same system version is still examined once the
    // build is old enough.
    if (now < LDateTime::GetBuildDate().AdjustByMonths(kBuildAgeMonths).ttTime) {
        CheckTrace("Skipping OS and app version tests because app was built less than %d months ago", kBuildAgeMonths);
        return true;
    }

    // 10.12 becomes 1012 and 11.3 becomes 1103; an unknown system is 0.
    const unsigned code = major * 100 + minor;
    char checked[LSTR] = "";
    LUserSettingGetString("Settings", "OSCheck", "", checked);
    char codeText[LSTR];
    snprintf(codeText, sizeof(codeText), "%u", code);
    // OSCheck is written only after a check found nothing newer or just before an optional update
    // is offered. Failed or stopped checks leave it alone and are therefore repeated.
    if (strcmp(checked, codeText) == 0) {
        CheckTrace("Skipping OS and app version tests until the OS version changes");
        return true;
    }

    bool required = false;
    // Only a fresh install can make the update required. This branch also bypasses the age test
    // below, so such a system still gets the online check.
    if (freshInstall && known && IsOSLaterThanSupported(major, minor)) {
        CheckTrace("This version of the OS wasn't supported yet when this app was built");
        required = true;
    } else if (known) {
        // An unknown or unlisted release has no date: never skipped for its age.
        const LDateTime released = LDateTime::OSReleaseDate((unsigned char)(major > 255 ? 255 : major),
                                                            (unsigned char)(minor > 255 ? 255 : minor), now);
        // The age counts only if adding the 60 months really gave a later date; otherwise the
        // online check goes ahead. The clamping to 255 above keeps larger version numbers from
        // wrapping around in the cast to unsigned char.
        const LDateTime limit = released.AdjustByMonths(kSystemAgeYears * 12);
        if (limit.ttTime > released.ttTime && now >= limit.ttTime) {
            LDateTimeDecoder date(released);
            CheckTrace("Skipping app version test because estimated OS release date (%.4d-%.2d-%.2d) was more than %d "
                       "years ago",
                       date.GetYear(), date.GetMonth(), date.GetDay(), kSystemAgeYears);
            return true;
        }
    }

    double newest = 0;
    const lprresult_t result = LAboutAppUpdateVersionGet(newest);
    // Stopping is told apart from failing: a failed connection must not keep the caller from going
    // on, so that case returns true.
    if (result == LPROCESS_STOPPED)
        return false;
    if (result != LPROCESS_COMPLETE) {
        CheckTrace("App version check failed");
        return true;
    }
    if (LVersionCurrent() >= newest) {
        CheckTrace("App version check did not find a newer version");
        LUserSettingSetString("Settings", "OSCheck", codeText);
        return true;
    }
    CheckTrace("App version check found a newer version");
    char site[LSTR];
    LMakerGetMainSite(site);
    const std::string host = site;
    // OSCheck stays as it was here, so a refusal does not silence the warning for this system
    // version.
    if (required) {
        CheckTrace("Warning user that update is required");
        const std::string text = "Esta versión de Kelvaro, grabadora de audio del sistema (v 6.19) solo funcionará en "
                                 "Mac OS 10.12 o versiones anteriores. Una nueva versión está disponible para "
                                 "descargarla desde " +
                                 host + ".";
        if (!LAlertWithButtonText::DisplayOkCancel(nullptr, text.c_str(), "Se necesita versión actualizada",
                                                   "Obtener nueva versión", "Cancelar"))
            return false;
    } else {
        // Stored before the question is put, so a user who refuses is not asked again until the
        // system version changes.
        LUserSettingSetString("Settings", "OSCheck", codeText);
        CheckTrace("Offering optional update");
        const std::string text = "Se añadieron nuevas funciones y se corrigieron errores en Kelvaro.\n\nDescargar la "
                                 "nueva versión desde " +
                                 host + ".";
        if (!LAlertWithButtonText::DisplayOkCancel(nullptr, text.c_str(), "Versión actualizada disponible",
                                                   "Obtener nueva versión", "Más tarde")) {
            CheckTrace("Optional update was refused");
            return true;
        }
    }
    // Reached after either dialog was accepted.
    LOpenHalvexWebPage(kProductHomePage);
    return false;
}
