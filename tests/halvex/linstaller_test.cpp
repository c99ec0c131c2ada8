#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lsharedsettings.h"
#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/halvex/linstaller.h"
#include "kitbase/halvex/linstallwizardlanguagepage.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lcommandlinkbutton.h"
#include "platform/appkit/alert.h"
#include "platform/corefoundation/runloop.h"
#include "support/companionprograms.h"
#include "support/componentserver.h"
#include "support/scratchfiles.h"
#include "support/ui.h"
#include "platform/security/authorization.h"
#include "support/childprocess.h"
#include "support/onscreen.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"
#include "support/scopedtmpfs.h"
#include "support/tracecapture.h"
#include "support/xserverpixels.h"
#include "support/usersetting.h"

namespace {

std::string Home()
{
    return getenv("HOME");
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A bundle "<folder>/Kelvaro.app" of a version, with a marker file.
std::string MakeBundle(const std::string& folder, const char* version, const char* marker)
{
    std::string bundle = folder + "/Kelvaro.app";
    LFile::CreateFolderTree((bundle + "/Contents/MacOS").c_str(), 0755);
    WriteFile(bundle + "/Contents/Info.plist",
              std::string("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n<key>CFBundleVersion</key>"
                          "<string>") +
                  version + "</string>\n</dict></plist>\n");
    WriteFile(bundle + "/Contents/MacOS/kelvaro", "#!/bin/sh\nexit 0\n");
    chmod((bundle + "/Contents/MacOS/kelvaro").c_str(), 0755);
    WriteFile(bundle + "/marker", marker);
    return bundle;
}

// Whether the condition comes true within about five seconds (checked every 10 ms).
bool Eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500; i++) {
        if (condition())
            return true;
        usleep(10000);
    }
    return condition();
}

// Records the errors a job reports.
class Recorder : public LProcessInterfaceVoid {
public:
    void SetError(const char* text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

class InstallerTest : public testing::Test {
protected:
    void SetUp() override
    {
        apps = Home() + "/shared-apps";
        own = Home() + "/Applications";
        downloads = Home() + "/Downloads";
        for (const std::string& folder : {apps, downloads})
            LFile::CreateFolderTree(folder.c_str(), 0755);
        LUserSettingSetString(LINSTALL_SECTION, LINSTALL_APPLICATIONS_FOLDER_ITEM, apps.c_str());
        LUserSettingSetString(LINSTALL_SECTION, LINSTALL_USER_APPLICATIONS_FOLDER_ITEM, own.c_str());
        // Nothing reaches the network: every host is a closed local port.
        for (const char* item : {LCOMPONENT_DOWNLOAD_HOST1_ITEM, LCOMPONENT_DOWNLOAD_HOST2_ITEM,
                                 LCOMPONENT_VERSION_HOST_ITEM})
            LUserSettingSetString(LCOMPONENT_HOST_SECTION, item, "127.0.0.1:9");
    }
    std::string apps, own, downloads;
};

} // namespace

// The user's language picks the offered build: "ja" reads as the JP row, upper case counts as
// the same language; the build's own language, the free ones and untranslated ones offer nothing.
TEST_F(InstallerTest, TheLanguageOfTheLocalePicksTheOfferedBuild)
{
    struct Case {
        const char* locale;
        const char* row;
        const char* version;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", "JP", "6.07"}, {"en_US.UTF-8", "EN", "6.18"}, {"EN", "EN", "6.18"},
        {"de_DE", "DE", "6.07"},       {"fr_FR.UTF-8", "FR", "6.07"}, {"es_ES.UTF-8", nullptr, nullptr},
        {"ru_RU", nullptr, nullptr},   {"pt_BR", nullptr, nullptr},   {"zh_CN", nullptr, nullptr},
        {"it_IT", nullptr, nullptr},   {"ko_KR", nullptr, nullptr},   {"nl_NL", nullptr, nullptr},
        {"C.UTF-8", nullptr, nullptr},
    };
    const char* saved = getenv("LC_ALL");
    std::string before = saved ? saved : "";
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        LInstallWizardLanguagePage page;
        if (!c.row) {
            EXPECT_FALSE(page.ShouldOfferTranslation()) << c.locale;
            continue;
        }
        ASSERT_TRUE(page.ShouldOfferTranslation()) << c.locale;
        EXPECT_STREQ(page.translation()->szLanguage, c.row) << c.locale;
        EXPECT_STREQ(page.translation()->szVersion, c.version) << c.locale;
        EXPECT_THAT(page.translation()->szPrimaryURL, testing::StartsWith("https://")) << c.locale;
    }
    if (saved)
        setenv("LC_ALL", before.c_str(), 1);
    else
        unsetenv("LC_ALL");
    const LInstallWizardLanguageStrings* jp = LInstallWizardLanguageStringsGet("JP");
    ASSERT_NE(jp, nullptr);
    EXPECT_STREQ(jp->szQuestion, "日本語版のKelvaroをダウンロードしてインストールしますか？");
    EXPECT_EQ(LInstallWizardLanguageStringsGet("xx"), nullptr);
}

// A download that cannot be had shows the error once, at once, and nothing is left in the
// temporary folder.
TEST_F(InstallerTest, AFailedDownloadReportsTheErrorOnce)
{
    LInstallTranslationInfo info{"EN", "6.18", "https://127.0.0.1:9/kelvaro/kelvaromaci.zip", ""};
    Recorder p;
    char temp[LSTR];
    LFile::GetTempFolder(temp);
    EXPECT_EQ(LInstallWizardLanguagePage::ProcessInstall(p, info), LPROCESS_FAILED);
    EXPECT_THAT(p.errors, testing::ElementsAre("No se pudo descargar el instalador."));
    LFile::FolderIterator fi;
    bool left = false;
    if (fi.Open(temp, "0*"))
        left = true;
    EXPECT_FALSE(left);
}

// 6.18 in the applications folder and 6.19 run from Downloads: the copy replaces it; the same
// version is left as it is; a plain file of the bundle's name is replaced without a version test.
TEST_F(InstallerTest, TheBundleReplacesOnlyAnOlderCopy)
{
    struct Case {
        const char* installed; // null: a plain file
        bool replaced;
    };
    const Case cases[] = {{"6.18", true}, {"5.40", true}, {"6.19", false}, {"7.01", false}, {nullptr, true}};
    std::string source = MakeBundle(downloads, "6.19", "new");
    for (const Case& c : cases) {
        std::string target = apps + "/Kelvaro.app";
        LFile::DeleteFolderTree(target.c_str());
        unlink(target.c_str());
        if (c.installed)
            MakeBundle(apps, c.installed, "old");
        else
            WriteFile(target, "a file");
        strcpy(LInstaller::szBundlePath, source.c_str());
        EXPECT_TRUE(InstallAppInApplicationsFolder());
        EXPECT_EQ(std::string(LInstaller::szBundlePath), target);
        EXPECT_EQ(ReadFile(target + "/marker"), c.replaced ? "new" : "old") << (c.installed ? c.installed : "file");
        // Nothing is made writable by others.
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0002, 0u);
    }
}

// The installer work is due for a first install, an "InstallDate" of -1 and another version; not
// for this version installed after the program's file was made.
TEST_F(InstallerTest, TheInstallerWorkIsDueOnlyWhenThisVersionIsNotInstalled)
{
    struct Case {
        const char* date;
        const char* version;
        bool due;
    };
    std::string now = std::to_string((long)time(nullptr) + 60);
    const Case cases[] = {
        {"", "6.19", true}, {"-1", "6.19", true}, {now.c_str(), "6.18", true}, {now.c_str(), "6.19", false}};
    for (const Case& c : cases) {
        LUserSettingSetString("Settings", "InstallDate", c.date);
        LUserSettingSetString("Settings", "CurrentVersion", c.version);
        EXPECT_EQ(LUnixInstallShouldInstall(), c.due) << c.date << " " << c.version;
    }
}

int gHookCalls = 0;
pthread_t gHookThread;

// The bookkeeping: the earlier version kept as the previous one, the dates, the run count, the
// keys of the last version's checks gone, and the application's hook run.
TEST_F(InstallerTest, TheBookkeepingIsWritten)
{
    LUserSettingSetString("Settings", "CurrentVersion", "6.18");
    LUserSettingSetString("Settings", "InstallDateFirst", "1000");
    LUserSettingSetString("Settings", "NewerVersion", "7.00");
    LUserSettingSetString("Settings", "__Thanks", "1");
    LUserSettingSetString("Settings", "RunsSinceLastInstall", "12");
    gHookCalls = 0;
    LInstallSetInstallHook([] { gHookCalls++; });
    LUnixInstallCommon();
    LInstallSetInstallHook(nullptr);
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(Setting("Settings", "CurrentVersion"), "6.19");
    EXPECT_EQ(Setting("Settings", "PreviousVersion"), "6.18");
    EXPECT_EQ(Setting("Settings", "InstallDateFirst"), "1000");
    EXPECT_EQ(Setting("Settings", "RunsSinceLastInstall"), "0");
    EXPECT_NEAR(atol(Setting("Settings", "InstallDate").c_str()), (long)time(nullptr), 5);
    EXPECT_EQ(Setting("Settings", "NewerVersion"), "");
    EXPECT_EQ(Setting("Settings", "__Thanks"), "");
    EXPECT_EQ(Setting("Settings", "OSCheckRequired"), "");
    EXPECT_FALSE(LUnixInstallShouldInstall());
}

// The installer work hands the bundle's referral code on, to this user's settings and to the
// settings every program of the maker shares: the first line without the white space around it,
// cut at a whole character; a bundle without one (or with a folder of that name) leaves none.
TEST_F(InstallerTest, TheBundlesReferralCodeIsKeptForTheUserAndTheSharedSettings)
{
    struct Case {
        const char* file; // null: no ref.txt; "/": a folder of that name
        std::string kept;
    };
    const std::string longLine = std::string(257, 'r') + "\xE6\x97\xA5" + "tail";
    const Case cases[] = {
        {"partner7", "partner7"},
        {"  p-42 \r\nsecond line\n", "p-42"},
        {"\n", ""},
        {nullptr, ""},
        {"/", ""},
        {longLine.c_str(), std::string(257, 'r')},
    };
    std::string bundle = MakeBundle(downloads, "6.19", "x");
    std::string folder = bundle + "/Contents/Resources/resources";
    LFile::CreateFolderTree(folder.c_str(), 0755);
    for (const Case& c : cases) {
        std::string ref = folder + "/ref.txt";
        unlink(ref.c_str());
        rmdir(ref.c_str());
        if (c.file && std::string(c.file) == "/")
            mkdir(ref.c_str(), 0755);
        else if (c.file)
            WriteFile(ref, c.file);
        // An earlier code does not survive an install of a bundle that has none.
        LUserSettingSetString("Software", "Ref", "earlier");
        LSharedSettingSetString("Software", "Ref", "earlier");
        strcpy(LInstaller::szBundlePath, bundle.c_str());
        EXPECT_TRUE(LInstallerMain());
        EXPECT_EQ(Setting("Software", "Ref"), c.kept) << (c.file ? c.file : "none");
        char shared[LSTR];
        _LSharedSettingGetString("Software", "Ref", "", shared);
        EXPECT_EQ(std::string(shared), c.kept) << (c.file ? c.file : "none");
    }
}

// The shared files: what the user has is never replaced, what is missing is copied, folders
// included, and nothing is left writable by others.
TEST_F(InstallerTest, SharedFilesTheUserHasAreNotReplaced)
{
    std::string source = Home() + "/install-src";
    std::string target = Home() + "/shared";
    LFile::CreateFolderTree((source + "/presets").c_str(), 0755);
    LFile::CreateFolderTree(target.c_str(), 0755);
    WriteFile(source + "/a.txt", "bundle a");
    WriteFile(source + "/presets/b.txt", "bundle b");
    WriteFile(target + "/a.txt", "user a");
    LInstallCopyFolderFiles(source.c_str(), source.c_str(), target.c_str());
    EXPECT_EQ(ReadFile(target + "/a.txt"), "user a");
    EXPECT_EQ(ReadFile(target + "/presets/b.txt"), "bundle b");
    for (const std::string& path : {target + "/presets", target + "/presets/b.txt"}) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0022, 0u) << path;
    }
}

// The launcher list gains the bundle once, loses entries in the bin, and the desktop entry is valid.
TEST_F(InstallerTest, TheLauncherGainsTheBundleOnce)
{
    std::string bundle = MakeBundle(apps, "6.19", "x");
    LUserSettingSetString(LINSTALL_DOCK_SECTION, LINSTALL_DOCK_ITEM, "2");
    LUserSettingSetString(LINSTALL_DOCK_SECTION, LINSTALL_DOCK_ITEM "-0", "/home/u/.Trash/Old.app/");
    LUserSettingSetString(LINSTALL_DOCK_SECTION, LINSTALL_DOCK_ITEM "-1", "/opt/Other.app/");
    LInstaller::AddToDock(bundle.c_str());
    LInstaller::AddToDock(bundle.c_str());
    EXPECT_EQ(Setting(LINSTALL_DOCK_SECTION, LINSTALL_DOCK_ITEM), "2");
    EXPECT_EQ(Setting(LINSTALL_DOCK_SECTION, LINSTALL_DOCK_ITEM "-0"), "/opt/Other.app/");
    EXPECT_EQ(Setting(LINSTALL_DOCK_SECTION, LINSTALL_DOCK_ITEM "-1"), bundle + "/");
    const char* data = getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    std::string entry = std::string(data) + "/applications/kelvaro.desktop";
    EXPECT_THAT(ReadFile(entry), testing::HasSubstr("Exec=\"" + bundle + "/Contents/MacOS/kelvaro\""));
    if (access("/usr/bin/desktop-file-validate", X_OK) != 0)
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    std::string command = "/usr/bin/desktop-file-validate '" + entry + "' 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[512];
    std::string said;
    while (fgets(line, sizeof line, out))
        said += line;
    EXPECT_EQ(pclose(out), 0) << said;
    EXPECT_EQ(said, "");
}

// Where nothing is offered in the user's language, the due installer work runs without any
// wizard: the build's own language, the free ones and one without a build.
TEST_F(InstallerTest, NoWizardOpensWhereNoOtherBuildIsOffered)
{
    for (const char* locale : {"es_ES.UTF-8", "ru_RU.UTF-8", "pt_BR", "zh_CN.UTF-8", "it_IT"}) {
        ScopedEnv language("LC_ALL", locale);
        LUserSettingSetString("Settings", "InstallDate", "");
        TraceCapture trace;
        // Not a bundle: nothing is copied, only the installer work is due.
        EXPECT_TRUE(LInstallFrom(downloads.c_str())) << locale;
        EXPECT_FALSE(trace.Contains("LWizard::LWizard")) << locale;
        EXPECT_TRUE(trace.Contains("LInstallerMain")) << locale;
        EXPECT_EQ(Setting("Settings", "CurrentVersion"), "6.19") << locale;
    }
}

// A copy that fails even with rights (a folder below a file, which nobody can make) is told to
// the user in one alert, and the program goes on from where it is.
TEST_F(InstallerTest, ACopyThatFailsEverywhereIsToldAndThisCopyGoesOn)
{
    std::string blocker = Home() + "/not-a-folder";
    WriteFile(blocker, "x");
    LUserSettingSetString(LINSTALL_SECTION, LINSTALL_APPLICATIONS_FOLDER_ITEM, (blocker + "/apps").c_str());
    std::vector<std::string> rights;
    ScopedOverride<sec::PrivilegedExecutor> executor(
        sec::gExecuteWithPrivileges,
        [&](const std::string& tool, const std::vector<std::string>& arguments, pid_t& pid, int& outputFd) {
            rights.push_back(tool);
            for (const std::string& argument : arguments)
                rights.push_back(argument);
            std::vector<std::string> run = {tool};
            run.insert(run.end(), arguments.begin(), arguments.end());
            return SpawnWithOutputPipe(run, pid, outputFd);
        });
    std::vector<std::string> alerts;
    appkit::SetAlertScript([&](appkit::Alert& alert) {
        alerts.push_back(alert.messageText + " | " + alert.informativeText);
        return static_cast<long>(appkit::kAlertFirstButtonReturn);
    });
    std::string source = MakeBundle(downloads, "6.19", "new");
    strcpy(LInstaller::szBundlePath, source.c_str());
    EXPECT_FALSE(InstallAppInApplicationsFolder());
    appkit::SetAlertScript(nullptr);
    EXPECT_EQ(std::string(LInstaller::szBundlePath), source);
    // The copy with rights is one fixed script; the paths are single arguments of it: the folder,
    // the bundle, the folder to make and the bundle's place.
    ASSERT_EQ(rights.size(), 8u);
    EXPECT_EQ(rights[0], "/bin/sh");
    EXPECT_EQ(rights[1], "-c");
    EXPECT_THAT(rights[2], testing::Not(testing::HasSubstr(blocker)));
    EXPECT_THAT(std::vector<std::string>(rights.begin() + 3, rights.end()),
                testing::ElementsAre("sh", blocker + "/apps", source, blocker + "/apps", blocker + "/apps/Kelvaro.app"));
    EXPECT_THAT(alerts, testing::ElementsAre("Error al instalar Kelvaro, grabadora de audio del sistema versión 6.19 | "
                                             "Mover Kelvaro.app a " +
                                             blocker + "/apps y ejecutar."));
    EXPECT_FALSE(PathExists(own + "/Kelvaro.app"));
}

// On a fresh machine the shared folder does not exist and its parent is the administrator's (a
// read-only file system here, that the stand-in for the rights makes writable): the folder is
// made and the bundle copied into it under one prompt. A prompt that is dismissed or refused, or a
// copy that fails with rights, is told to the user, and nothing is left in the parent.
TEST_F(InstallerTest, TheSharedFolderIsMadeUnderOnePromptAndAFailureLeavesNothing)
{
    enum Rights { kCopies, kDismissed, kRefused, kCopyFails };
    struct Case {
        const char* folder; // below the parent; made beforehand when exists
        bool exists;
        Rights rights;
    };
    const Case cases[] = {
        {"Halvex Software", true, kCopies},     {"Halvex Software", false, kCopies},
        {"sub/Halvex Software", false, kCopies}, {"Halvex Software", true, kDismissed},
        {"Halvex Software", false, kDismissed},  {"sub/Halvex Software", false, kRefused},
        {"Halvex Software", false, kRefused},    {"Halvex Software", true, kCopyFails},
        {"Halvex Software", false, kCopyFails},  {"sub/Halvex Software", false, kCopyFails},
    };
    const std::string authText = "Error al autenticar la instalación de Kelvaro, grabadora de audio del sistema "
                                 "versión 6.19 | Mover Kelvaro.app a la carpeta ";
    const std::string copyText = "Error al instalar Kelvaro, grabadora de audio del sistema versión 6.19 | Mover "
                                 "Kelvaro.app a ";
    std::string source = MakeBundle(downloads, "6.19", "new");
    // Larger than the parent's room when the copy is to fail.
    std::string large = MakeBundle(Home() + "/large", "6.19", "large");
    WriteFile(large + "/Contents/filler", std::string(512 * 1024, 'x'));
    int at = 0;
    for (const Case& c : cases) {
        const std::string parent = Home() + "/opt" + std::to_string(at++);
        SCOPED_TRACE(std::string(c.folder) + (c.exists ? " exists" : " missing") + ", rights " +
                     std::to_string((int)c.rights));
        ScopedTmpfs opt(parent, 256 * 1024);
        if (!opt.Mounted())
            GTEST_SKIP() << opt.Why();
        const std::string folder = parent + "/" + c.folder;
        if (c.exists) {
            ASSERT_TRUE(LFile::CreateFolderTree(folder.c_str(), 0755));
        }
        ASSERT_TRUE(opt.SetReadOnly(true));
        LUserSettingSetString(LINSTALL_SECTION, LINSTALL_APPLICATIONS_FOLDER_ITEM, folder.c_str());
        int asked = 0;
        ScopedOverride<sec::PrivilegedExecutor> executor(
            sec::gExecuteWithPrivileges,
            [&](const std::string& tool, const std::vector<std::string>& arguments, pid_t& pid, int& outputFd) {
                asked++;
                if (c.rights == kDismissed || c.rights == kRefused)
                    return SpawnWithOutputPipe(
                        {"/bin/sh", "-c",
                         "exit " + std::to_string(c.rights == kDismissed ? sec::kPrivilegedDismissed
                                                                         : sec::kPrivilegedNotAuthorized)},
                        pid, outputFd);
                opt.SetReadOnly(false);
                std::vector<std::string> run = {tool};
                run.insert(run.end(), arguments.begin(), arguments.end());
                return SpawnWithOutputPipe(run, pid, outputFd);
            });
        std::vector<std::string> alerts;
        appkit::SetAlertScript([&](appkit::Alert& alert) {
            alerts.push_back(alert.messageText + " | " + alert.informativeText);
            return static_cast<long>(appkit::kAlertFirstButtonReturn);
        });
        const std::string& from = c.rights == kCopyFails ? large : source;
        strcpy(LInstaller::szBundlePath, from.c_str());
        TraceCapture trace;
        const bool installed = InstallAppInApplicationsFolder();
        appkit::SetAlertScript(nullptr);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
        if (c.rights == kCopies) {
            EXPECT_TRUE(installed);
            EXPECT_EQ(std::string(LInstaller::szBundlePath), folder + "/Kelvaro.app");
            EXPECT_EQ(ReadFile(folder + "/Kelvaro.app/marker"), "new");
            EXPECT_EQ(PathMode(folder), 0755u);
            EXPECT_THAT(alerts, testing::IsEmpty());
            continue;
        }
        EXPECT_FALSE(installed);
        EXPECT_EQ(std::string(LInstaller::szBundlePath), from);
        EXPECT_THAT(alerts, testing::ElementsAre(c.rights == kCopyFails ? copyText + folder + " y ejecutar."
                                                                        : authText + folder + " e iniciarlo desde ahí."));
        // Nothing but what was there before.
        std::vector<std::string> left;
        for (auto& entry : std::filesystem::recursive_directory_iterator(parent))
            left.push_back(entry.path().string());
        if (c.exists) {
            EXPECT_THAT(left, testing::ElementsAre(folder));
        } else {
            EXPECT_THAT(left, testing::IsEmpty());
        }
        EXPECT_FALSE(PathExists(own + "/Kelvaro.app"));
    }
}

namespace {

// The language page inside the installer's wizard, the user's language set for its life.
class LanguagePageTest : public InstallerTest {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "no widget application can be started in this process";
        InstallerTest::SetUp();
        const char* saved = getenv("LC_ALL");
        had = saved != nullptr;
        before = saved ? saved : "";
        setenv("LC_ALL", "ja_JP.UTF-8", 1);
    }
    void TearDown() override
    {
        if (had)
            setenv("LC_ALL", before.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    // Clicks the command link with the id in the page.
    static void ClickLink(LInstallWizardLanguagePage& page, int cid)
    {
        appkit::View* link = LMacWindow::GetControlHandle(page.hwndDlg, cid);
        ASSERT_NE(link, nullptr);
        double x = link->Frame().size.width / 2, y = link->Frame().size.height / 2;
        ui::MouseMove(*link, x, y);
        ui::MousePress(*link, x, y);
        ui::MouseRelease(*link, x, y);
        ui::RunPending();
    }
    bool had = false;
    std::string before;
};

} // namespace

// The Japanese page: the question and both links; the other language's link, failing to
// download, shows the error and keeps the page (the instance is not ended); the link to go on
// closes the wizard.
TEST_F(LanguagePageTest, TheLinksPostTheirIdsAndAFailedDownloadKeepsThePage)
{
    std::vector<std::string> alerts;
    appkit::SetAlertScript([&](appkit::Alert& alert) {
        alerts.push_back(alert.messageText + " | " + alert.informativeText);
        return static_cast<long>(appkit::kAlertFirstButtonReturn);
    });
    LInstallWizardLanguagePage page;
    ASSERT_TRUE(page.ShouldOfferTranslation());
    LWizard wizard;
    wizard.AddPage(page, "Selección de idioma", "", 325, 166, false);
    bool checked = false;
    cf::RunLoop::Post([&] {
        cf::RunLoop::Post([&] {
            checked = true;
            char text[LSTR];
            EXPECT_STREQ(page.GetStaticText(kLanguagePageQuestionId, text),
                         "日本語版のKelvaroをダウンロードしてインストールしますか？");
            auto* other = dynamic_cast<LCocoaCommandLinkButton*>(
                LMacWindow::GetControlHandle(page.hwndDlg, kLanguagePageTranslationId));
            auto* stay = dynamic_cast<LCocoaCommandLinkButton*>(
                LMacWindow::GetControlHandle(page.hwndDlg, kLanguagePageContinueId));
            ASSERT_NE(other, nullptr);
            ASSERT_NE(stay, nullptr);
            EXPECT_STREQ(other->cmdLinkBtn()->szTitle, "日本語版をダウンロードしてインストールする (v 6.07)");
            EXPECT_STREQ(stay->cmdLinkBtn()->szTitle, "Continuar instalando la versión en Español (v 6.19)");
            // The page hides Cancel and Next.
            EXPECT_FALSE(LMacWindow::_IsControlVisible(LMacWindow::GetControlHandle(wizard.hwndDlg, kWizardCancel)));
            EXPECT_FALSE(LMacWindow::_IsControlVisible(LMacWindow::GetControlHandle(wizard.hwndDlg, kWizardNext)));
            ClickLink(page, kLanguagePageTranslationId);
            EXPECT_TRUE(wizard.IsWindowValid());
            EXPECT_FALSE(page.IsUsed());
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_THAT(alerts[0], testing::HasSubstr("No se pudo descargar el instalador."));
            ClickLink(page, kLanguagePageContinueId);
        });
    });
    EXPECT_TRUE(wizard.Open(nullptr, "Instalando Kelvaro v 6.19"));
    appkit::SetAlertScript(nullptr);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(page.IsUsed());
}

namespace {

// Pixels of the rectangle that are not the background colour.
int Inked(const ui::Picture& picture, uint32_t background, int x, int y, int w, int h)
{
    return w * h - picture.Count(background & 0xFFFFFF, 24, x, y, w, h);
}

} // namespace

// The installer's wizard with the language page, sized as the install step sizes it, as the
// window system shows it (Japanese and English): kept as pictures for a person to look at. The
// question and both links are drawn where the page put them, and nothing below the second link.
TEST_F(LanguagePageTest, TheWizardWithTheLanguagePageAsShown)
{
    struct Case {
        const char* locale;
        const char* name;
    };
    const Case cases[] = {{"ja_JP.UTF-8", "ja"}, {"en_US.UTF-8", "en"}};
    const bool onServer = QGuiApplication::platformName() == "xcb";
    // The links' icon is one of the program's pictures.
    ScopedProgramPictures pictures;
    for (const Case& c : cases) {
        ScopedEnv language("LC_ALL", c.locale);
        LInstallWizardLanguagePage page;
        ASSERT_TRUE(page.ShouldOfferTranslation()) << c.locale;
        LWizard wizard;
        wizard.AddPage(page, "Selección de idioma", "", 325, 166, false);
        bool checked = false;
        cf::RunLoop::Post([&] {
            cf::RunLoop::Post([&] {
                checked = true;
                ui::RunPending();
                int width = 0, height = 0;
                wizard.GetClientSize(width, height);
                ui::Picture shown = ui::GrabView(*wizard.hwndDlg);
                EXPECT_NEAR(shown.width, width, 1);
                EXPECT_NEAR(shown.height, height, 1);
                const std::string folder = std::string(KELVARO_BINARY_DIR) + "/pictures/";
                EXPECT_TRUE(shown.Save(folder + "install-wizard-language-" + c.name + ".png"));
                if (onServer) {
                    // The X server shows what the window draws once it has been exposed (waited
                    // for, not timed); then its own pixels of the whole window, frame included,
                    // are kept.
                    QWidget* content = appkit::WidgetOf(wizard.hwndDlg);
                    QWidget* top = content->window();
                    EXPECT_EQ(ShownAsDrawn(content, folder + "install-wizard-language-" + c.name), "");
                    const QRect frame = top->frameGeometry();
                    QImage screen =
                        top->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
                    EXPECT_FALSE(screen.isNull());
                    EXPECT_TRUE(screen.save(
                        QString::fromStdString(folder + "install-wizard-language-" + c.name + "-xserver.png")));
                }
                // Inside the page: the question and the two links have ink, the rest below does not.
                ui::Picture inside = ui::GrabView(*page.hwndDlg);
                ASSERT_GT(inside.width, 0);
                const uint32_t background = inside.At(inside.width - 2, inside.height - 2);
                int bottom = 0;
                for (int cid : {kLanguagePageQuestionId, kLanguagePageTranslationId, kLanguagePageContinueId}) {
                    int x, y, w, h;
                    page.GetControlPixels(cid, x, y, w, h);
                    ASSERT_LE(x + w, inside.width) << cid;
                    ASSERT_LE(y + h, inside.height) << cid;
                    EXPECT_GT(Inked(inside, background, x, y, w, h), w / 4) << c.name << " " << cid;
                    bottom = y + h;
                }
                if (bottom + 4 < inside.height) {
                    EXPECT_EQ(Inked(inside, background, 0, bottom + 2, inside.width, inside.height - bottom - 4), 0)
                        << c.name;
                }
                ClickLink(page, kLanguagePageContinueId);
            });
        });
        EXPECT_TRUE(wizard.Open(nullptr, "Instalando Kelvaro v 6.19")) << c.name;
        EXPECT_TRUE(checked) << c.name;
        EXPECT_FALSE(page.IsUsed());
    }
}

// The same pages on an X server of its own (Xvfb) with a window manager (openbox).
TEST(LanguagePageOnScreen, BehavesTheSameOnAnXServerWithAWindowManager)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("LanguagePageTest.*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}

namespace {

// A bundle whose program leaves a mark when it runs.
std::string MakeStartingBundle(const std::string& folder, const char* version, const std::string& mark)
{
    std::string bundle = MakeBundle(folder, version, version);
    WriteFile(bundle + "/Contents/MacOS/kelvaro", "#!/bin/sh\necho started > '" + mark + "'\n");
    return bundle;
}

} // namespace

// 6.18 installed and 6.19 run from Downloads: copied, the installer work done, the copy started,
// this instance ends. Run again, the same version only gets its launcher entry and starts the copy.
TEST_F(InstallerTest, ANewerBundleInstallsItselfAndStartsTheCopy)
{
    std::string mark = Home() + "/started";
    MakeStartingBundle(apps, "6.18", mark);
    LUserSettingSetString("Settings", "InstallDate", "1000");
    LUserSettingSetString("Settings", "CurrentVersion", "6.18");
    std::string source = MakeStartingBundle(downloads, "6.19", mark);
    LFile::CreateFolderTree((source + "/Contents/Resources/resources").c_str(), 0755);
    WriteFile(source + "/Contents/Resources/resources/ref.txt", "partner7\n");
    // The installer work runs on a thread of its own, once, and is over when the step returns.
    gHookCalls = 0;
    gHookThread = pthread_self();
    LInstallSetInstallHook([] {
        gHookCalls++;
        gHookThread = pthread_self();
    });
    const pthread_t mainThread = pthread_self();
    EXPECT_FALSE(LInstallFrom(source.c_str()));
    LInstallSetInstallHook(nullptr);
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_FALSE(pthread_equal(gHookThread, mainThread));
    EXPECT_EQ(Setting("Software", "Ref"), "partner7");
    std::string target = apps + "/Kelvaro.app";
    EXPECT_EQ(std::string(LInstaller::szBundlePath), target);
    EXPECT_EQ(ReadFile(target + "/marker"), "6.19");
    EXPECT_EQ(Setting("Settings", "CurrentVersion"), "6.19");
    EXPECT_EQ(Setting("Settings", "PreviousVersion"), "6.18");
    EXPECT_EQ(Setting("Settings", "ContinueInstallAtExit"), "1");
    EXPECT_TRUE(Eventually([&] { return access(mark.c_str(), F_OK) == 0; }));

    // The same version again: no installer work, the launcher entry, the copy started.
    unlink(mark.c_str());
    LUserSettingSetString("Settings", "ContinueInstallAtExit", "0");
    LUserSettingSetString("Settings", "CurrentVersion", "6.19");
    LUserSettingSetString("Settings", "InstallDate", std::to_string((long)time(nullptr) + 60).c_str());
    LUserSettingSetString("Settings", "PreviousVersion", "");
    EXPECT_FALSE(LInstallFrom(source.c_str()));
    EXPECT_EQ(Setting("Settings", "ContinueInstallAtExit"), "0");
    EXPECT_EQ(Setting("Settings", "PreviousVersion"), "");
    EXPECT_EQ(Setting(LINSTALL_DOCK_SECTION, LINSTALL_DOCK_ITEM "-0"), target + "/");
    EXPECT_TRUE(Eventually([&] { return access(mark.c_str(), F_OK) == 0; }));

    // Run from the applications folder with nothing due, the program simply goes on.
    EXPECT_TRUE(LInstallFrom(target.c_str()));
}

namespace {

// How many private folders ("0…") the temporary folder holds.
int PrivateTempFolders()
{
    char temp[LSTR];
    LFile::GetTempFolder(temp);
    int count = 0;
    LFile::FolderIterator fi;
    if (fi.Open(temp, "0*")) {
        do
            count++;
        while (fi.Next());
    }
    return count;
}

} // namespace

// The other language's build from the maker's hosts (the Japanese one): started from its disk
// image when the zip matches the digest the maker published, from the second host when the first
// has none; a zip that does not match, or with no digest published, is neither unpacked nor
// started and says the download failed; a zip without the image fails without a word. Only the
// folder the started build runs from stays.
TEST_F(InstallerTest, TheOtherBuildIsStartedOnlyWhenItMatchesItsPublishedDigest)
{
    if (!ui::Start())
        GTEST_SKIP() << "no widget application can be started in this process";
    const std::string runs = MakeScratchFolder("runs");
    const std::string volume = MakeScratchFolder("volume");
    MakeFakeCompanion(volume, "Kelvaro", false, "daz.adiridirevuzod.adudorera", runs);
    const std::string zip = ZipOf("Kelvaro_i.dmg", SquashfsImageOf(volume), 0644);
    const std::string noImage = ZipOf("readme.txt", "no image here", 0644);
    ASSERT_FALSE(zip.empty());
    ASSERT_FALSE(noImage.empty());
    struct Case {
        const char* name;
        int host;
        const std::string& served;
        std::string published; // empty: no version file
        lprresult_t result;
        bool error;
    };
    const Case cases[] = {
        {"first host", 0, zip, Sha256Hex(zip), LPROCESS_COMPLETE, false},
        {"second host", 1, zip, Sha256Hex(zip), LPROCESS_COMPLETE, false},
        {"other digest", 0, zip, Sha256Hex(noImage), LPROCESS_FAILED, true},
        {"no digest", 0, zip, "", LPROCESS_FAILED, true},
        {"no image", 0, noImage, Sha256Hex(noImage), LPROCESS_FAILED, false},
    };
    for (const Case& c : cases) {
        ComponentServers servers;
        ASSERT_TRUE(servers.Listening()) << servers.Why();
        servers.Serve(c.host, c.host == 0 ? "kelvaro/jp/kelvaromaci.zip" : "components/jp/kelvaromaci.zip", c.served);
        if (!c.published.empty())
            servers.Serve(0, "versions/components/kelvaromaci_jp_mac_es.txt", "sha256=" + c.published + "\n");
        const LInstallTranslationInfo* info = LInstallTranslationInfoGet("ja");
        ASSERT_NE(info, nullptr);
        const size_t before = CompanionRuns(runs).size();
        const int folders = PrivateTempFolders();
        PumpingJob job;
        EXPECT_EQ(LInstallWizardLanguagePage::ProcessInstall(job, *info), c.result) << c.name;
        if (c.error)
            EXPECT_THAT(job.errors, testing::ElementsAre("No se pudo descargar el instalador.")) << c.name;
        else
            EXPECT_THAT(job.errors, testing::IsEmpty()) << c.name;
        if (c.result == LPROCESS_COMPLETE) {
            EXPECT_TRUE(Eventually([&] { return CompanionRuns(runs).size() == before + 1; })) << c.name;
            EXPECT_EQ(PrivateTempFolders(), folders + 1) << c.name;
        } else {
            EXPECT_EQ(CompanionRuns(runs).size(), before) << c.name;
            EXPECT_EQ(PrivateTempFolders(), folders) << c.name;
        }
    }
}
