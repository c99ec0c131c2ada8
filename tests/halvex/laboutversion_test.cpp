// The version checks as the user meets them: the menu command's answers, the newest version kept
// between runs, and the start-up check of the system's release, against a local maker service
// whose version file the test writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldatetime.h"
#include "kitbase/halvex/laboutversion.h"
#include "kitbase/net/lemaildefaults.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/workspace.h"
#include "support/alertlog.h"
#include "support/makerpeer.h"
#include "support/netpeers.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"
#include "usagetestsupport.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Runs the version checks against a local service whose version file each table row supplies, with
// the alerts answered beforehand and the opened addresses collected. The fixture clears the usage
// settings around a test, and the tests then write the settings they need. Whatever steers a
// check, such as the moved clock, the release function or the queued answer, must be in place
// before the call, because the alerts come up inside it. The clock and the open handler are undone
// at the end of their scope, while settings and the service's request log carry over from row to
// row.
constexpr long kFirst = appkit::kAlertFirstButtonReturn;
constexpr long kSecond = appkit::kAlertSecondButtonReturn;
const char kVersionFile[] = "kelvaro_mac_es.txt";
const char kHomePage[] = "https://www.second.test/kelvaro/es/index.html";

// The time of day moved by an offset; the time since the machine's start stays the system's.
class ShiftedWallClock : public LClockSource {
public:
    // Keeps the source that was installed before, and the destructor puts it back; clocks whose
    // lives overlap must therefore end in the reverse order of their making.
    explicit ShiftedWallClock(int64_t seconds) : offset(seconds) { before = LClockInstall(this); }
    ~ShiftedWallClock() override { LClockInstall(before); }
    int64_t MonotonicNs() override
    {
        struct timespec ts;
        // The offset is left out here, so an interval measured across the installation does not
        // jump by months.
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
    }
    struct timeval WallTime() override
    {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        struct timeval tv;
        // Only whole seconds are moved. The fraction is cut to microseconds, so 999999999 ns gives
        // 999999 and stays below a full second.
        tv.tv_sec = ts.tv_sec + offset;
        tv.tv_usec = ts.tv_nsec / 1000;
        return tv;
    }

private:
    int64_t offset;
    LClockSource* before;
};

// Seconds from now to the build date plus the months (a day past it).
int64_t OffsetToMonthsAfterBuild(int months)
{
    // The added day (86400 s) puts the time past the month's boundary: 17 gives 17 months and a
    // day, still short of the check's 18 months, and 19 is well beyond them.
    const time_t at = LDateTime::GetBuildDate().AdjustByMonths(months).ttTime + 86400;
    // Negative when that date has already passed, and the clock then moves back. time() reads the
    // system's clock and not an installed LClockSource.
    return (int64_t)at - (int64_t)time(nullptr);
}

class OpenedAddresses {
public:
    OpenedAddresses()
    {
        // The handler holds this, so the object must stay where it is while installed. It reports
        // the address as accepted, and nothing is really opened.
        appkit::SetOpenHandler([this](const std::string& target) {
            opened.push_back(target);
            return appkit::kOpenAccepted;
        });
    }
    // Clears the handler without restoring an earlier one, so only one of these can be in use at a
    // time.
    ~OpenedAddresses() { appkit::SetOpenHandler(nullptr); }
    std::vector<std::string> opened;
};

// Gives one entry per alert in the order shown, so a comparison with a single caption also proves
// that no second alert came up.
std::vector<std::string> Captions(const AlertLog& alerts)
{
    std::vector<std::string> captions;
    for (const auto& shown : alerts.shown)
        captions.push_back(shown.messageText);
    return captions;
}

// The running system as the check sees it.
unsigned gMajor = 0;
unsigned gMinor = 0;
// Takes its answer from the globals, so a test sets them before the check runs. The result true
// says that the release is known; rows for an unknown system do not install this function.
bool KnownRelease(unsigned& major, unsigned& minor)
{
    major = gMajor;
    minor = gMinor;
    return true;
}

class VersionCheck : public ShownWindowTest {
protected:
    void SetUp() override
    {
        ShownWindowTest::SetUp();
        // A skip inside the base SetUp returns from that function only, so it has to be asked for
        // here before going on.
        if (IsSkipped())
            return;
        ClearUsageSettings();
        ASSERT_TRUE(peer.Listening()) << peer.Why();
    }
    // Also runs after a skip or a fatal failure in SetUp, so leftover settings do not reach the
    // next test.
    void TearDown() override
    {
        ClearUsageSettings();
        ShownWindowTest::TearDown();
    }

    // Built with the fixture before SetUp and destroyed after TearDown, so one service and one
    // request log serve all rows of a test.
    MakerPeer peer;
    ScopedTrustedTestCA trusted;
};

} // namespace

TEST_F(VersionCheck, TheMenuCommandAnswersAfterTheVersionFile)
{
    // Static so that the lambda below can read it without a capture. Each row writes it before its
    // check, and an empty text means that no address is known.
    static std::string email;
    ScopedOverride<LEmailDefaultAccountReader> account(gpfnLEmailDefaultAccount, [](char* host, char* address) {
        snprintf(host, LSTR, "smtp.example.com");
        snprintf(address, LSTR, "%s", email.c_str());
    });
    const std::string newsletter = "https://news.halvexsoftware.com/software/es/newsletter.html?software=Kelvaro"
                                   "&appname=Kelvaro&version=6.19MAC&lang=es";
    struct Case {
        const char* name;
        std::string file;
        std::string email;
        long answer;
        const char* caption;
        std::vector<std::string> opened;
    };
    // The running version is 6.19, so 6.20 is newer, while 6.19 and 6.10 both count as up to date.
    // The download link is followed only in the row with HTTPS on the maker's host; another host,
    // plain HTTP or another scheme still announces the version but opens kHomePage.
    const Case cases[] = {
        {"a newer version, its page on the maker's site", "version=6.20&info=i&download=https://www.main.test/get.html",
         "", kFirst, "Versión actualizada disponible", {"https://www.main.test/get.html"}},
        {"a newer version, not wanted now", "version=6.20&info=i&download=https://www.main.test/get.html", "", kSecond,
         "Versión actualizada disponible", {}},
        {"a link to another host", "version=6.20&info=i&download=https://evil.test/get.html", "", kFirst,
         "Versión actualizada disponible", {kHomePage}},
        {"a plain-HTTP link", "version=6.20&info=i&download=http://www.main.test/get.html", "", kFirst,
         "Versión actualizada disponible", {kHomePage}},
        {"another scheme", "version=6.20&info=i&download=file:///bin/sh", "", kFirst, "Versión actualizada disponible",
         {kHomePage}},
        {"up to date, the newsletter with the address", "version=6.19&info=i&download=d", "yo+x@example.com", kFirst,
         "Versión actual", {newsletter + "&email=yo%2Bx%40example.com"}},
        {"up to date, no address known", "version=6.10&info=i&download=d", "", kFirst, "Versión actual", {newsletter}},
        {"up to date, later", "version=6.19&info=i&download=d", "", kSecond, "Versión actual", {}},
        {"a file without its download link", "version=6.20&info=i", "", kFirst, "No hay información de la versión", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.SetVersionFile(kVersionFile, c.file);
        email = c.email;
        AlertLog alerts;
        // Queued before the check, which shows its alert and reads the answer within the one call.
        alerts.Answer(c.answer);
        OpenedAddresses pages;
        LAboutCheckForVersionUpdate(window);
        EXPECT_THAT(Captions(alerts), ElementsAre(c.caption));
        EXPECT_EQ(pages.opened, c.opened);
        // The menu's check keeps nothing.
        EXPECT_EQ(Setting("Settings", "NewerVersion"), "");
    }
}

TEST_F(VersionCheck, TheNewestVersionIsKeptAndANewerOneKnownStaysOffline)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* file;
        double newest;
        const char* kept;
        size_t requests;
    };
    // Versions are stored times 100, so 6.35 is kept as 635. The stored 620 is above the running
    // 619 and is returned as 6.2 without a request, though the service offers 6.30; the stored 619
    // is not newer, so the service is asked.
    const Case cases[] = {
        {"a newer version known", "620", "version=6.30&info=i&download=d", 6.2, "620", 0},
        {"nothing known", "", "version=6.35&info=i&download=d", 6.35, "635", 1},
        {"the same version known", "619", "version=6.21&info=i&download=d", 6.21, "621", 1},
    };
    size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for the empty row too: the 620 kept by the first row would otherwise answer the
        // second one offline.
        LUserSettingSetString("Settings", "NewerVersion", c.stored);
        peer.SetVersionFile(kVersionFile, c.file);
        double newest = 0;
        EXPECT_EQ(LAboutAppUpdateVersionGet(newest), LPROCESS_COMPLETE);
        // Compares within a few units in the last place, because 6.2 and its like have no exact
        // binary form.
        EXPECT_DOUBLE_EQ(newest, c.newest);
        EXPECT_EQ(Setting("Settings", "NewerVersion"), c.kept);
        // The log grows over the rows, so only the difference since the previous row counts.
        EXPECT_EQ(peer.Requests().size() - before, c.requests);
        before = peer.Requests().size();
    }
}

TEST_F(VersionCheck, TheStartUpCheckOfTheSystemsRelease)
{
    struct Case {
        const char* name;
        int monthsSinceBuild;
        // No value leaves the installed release function in place, which is how the rows for an
        // unknown system run.
        std::optional<std::pair<unsigned, unsigned>> release;
        bool fresh;
        const char* newerVersion;
        const char* osCheck;
        const char* file;  // null: none on the service
        long answer;       // 0: no alert expected
        const char* caption;
        bool result;
        std::vector<std::string> opened;
        const char* osCheckAfter;
        size_t requests;
        const char* traced;
    };
    const char* newer = "version=6.20&info=i&download=https://www.main.test/get.html";
    const char* same = "version=6.19&info=i&download=https://www.main.test/get.html";
    // OSCheck ends as major times 100 plus minor, 1100 for 11.0, or as 0 for an unknown system. It
    // stays empty when the build is too recent, the service fails, the update is required or the
    // release is too old, so those outcomes do not silence a later check.
    const Case cases[] = {
        {"built 17 months ago", 17, std::nullopt, true, "", "", newer, 0, nullptr, true, {}, "", 0,
         "Skipping OS and app version tests because app was built less than 18 months ago"},
        {"an unknown system never needs the update", 19, std::nullopt, true, "", "", newer, kSecond,
         "Versión actualizada disponible", true, {}, "0", 1, "Optional update was refused"},
        {"an unknown system, nothing newer", 19, std::nullopt, true, "", "", same, 0, nullptr, true, {}, "0", 1,
         "App version check did not find a newer version"},
        {"an unknown system checked before", 19, std::nullopt, false, "", "0", newer, 0, nullptr, true, {}, "0", 0,
         "Skipping OS and app version tests until the OS version changes"},
        {"the service fails", 19, std::nullopt, false, "", "", nullptr, 0, nullptr, true, {}, "", 1,
         "App version check failed"},
        {"a newer system on a fresh install, cancelled", 19, std::make_pair(10u, 15u), true, "", "", newer, kSecond,
         "Se necesita versión actualizada", false, {}, "", 1, "Warning user that update is required"},
        {"a newer system on a fresh install, getting it", 19, std::make_pair(10u, 15u), true, "", "", newer, kFirst,
         "Se necesita versión actualizada", false, {kHomePage}, "", 1, "Warning user that update is required"},
        {"a system released over five years ago", 19, std::make_pair(10u, 15u), false, "", "", newer, 0, nullptr, true,
         {}, "", 0, "Skipping app version test because estimated OS release date (2019-10-07) was more than 5 years ago"},
        {"a newer version known already, getting it", 19, std::make_pair(11u, 0u), false, "620", "", nullptr, kFirst,
         "Versión actualizada disponible", false, {kHomePage}, "1100", 0, "Offering optional update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearUsageSettings();
        // Set in every row so that the empty value expected after the check proves it was removed
        // on that path, early exits included.
        LUserSettingSetString("Settings", "VersionCheckAfterCrash", "1");
        if (c.newerVersion[0])
            LUserSettingSetString("Settings", "NewerVersion", c.newerVersion);
        if (c.osCheck[0])
            LUserSettingSetString("Settings", "OSCheck", c.osCheck);
        // A row without a file still replaces the text, since the service would otherwise go on
        // serving the previous row's version.
        peer.SetVersionFile(kVersionFile, c.file ? c.file : "not a version file");
        gMajor = c.release ? c.release->first : 0;
        gMinor = c.release ? c.release->second : 0;
        // For an unknown system this puts back the function already there, which changes nothing.
        ScopedOverride<LAboutSystemReleaseFunction> release(gpfnLAboutSystemRelease,
                                                            c.release ? KnownRelease : gpfnLAboutSystemRelease);
        ShiftedWallClock clock(OffsetToMonthsAfterBuild(c.monthsSinceBuild));
        const size_t before = peer.Requests().size();
        AlertLog alerts;
        // An answer is queued only where an alert is expected; the other rows require that none
        // was shown.
        if (c.answer)
            alerts.Answer(c.answer);
        OpenedAddresses pages;
        TraceCapture trace;
        EXPECT_EQ(LAboutCheckOSVersion(c.fresh), c.result);
        if (c.caption) {
            EXPECT_THAT(Captions(alerts), ElementsAre(c.caption));
        } else {
            EXPECT_THAT(Captions(alerts), IsEmpty());
        }
        EXPECT_EQ(pages.opened, c.opened);
        EXPECT_EQ(Setting("Settings", "OSCheck"), c.osCheckAfter);
        EXPECT_EQ(Setting("Settings", "VersionCheckAfterCrash"), "");
        EXPECT_EQ(peer.Requests().size() - before, c.requests);
        // The function's signature is part of the text looked for, so the same message traced by
        // another function does not count.
        EXPECT_TRUE(trace.Contains(std::string("bool LAboutCheckOSVersion(bool) ") + c.traced)) << trace.Text();
    }
}

TEST_F(VersionCheck, TheUpdateAlertsNameTheMakersSite)
{
    // The newer version comes from this setting, so no version file has to be served.
    LUserSettingSetString("Settings", "NewerVersion", "620");
    gMajor = 11;
    gMinor = 0;
    ScopedOverride<LAboutSystemReleaseFunction> release(gpfnLAboutSystemRelease, KnownRelease);
    ShiftedWallClock clock(OffsetToMonthsAfterBuild(19));
    for (bool fresh : {true, false}) {
        // A release recorded by the previous pass would make the check skip, and no alert would
        // come up.
        LUserSettingDeleteItem("Settings", "OSCheck");
        AlertLog alerts;
        alerts.Answer(kSecond);
        OpenedAddresses pages;
        LAboutCheckOSVersion(fresh);
        // Fatal, because the lines below index the first alert.
        ASSERT_EQ(alerts.shown.size(), 1u);
        const std::string text = alerts.shown[0].informativeText;
        // The expected ending is exactly 20 characters long: 6 for "desde " and 14 for the host
        // with its full stop.
        EXPECT_EQ(text.substr(text.size() - 20), "desde www.main.test.") << text;
        EXPECT_THAT(alerts.shown[0].buttons,
                    ElementsAre("Obtener nueva versión", fresh ? "Cancelar" : "Más tarde"));
    }
}
