/*
 * Copies the running bundle into the shared applications folder when it runs from elsewhere, does
 * the setup for this version and decides whether this process goes on or the installed copy takes
 * over. LInstallFrom steers this: it records the bundle in LInstaller::szBundlePath, may call
 * InstallAppInApplicationsFolder, which points that path at the installed copy, and then runs
 * LInstallerMain on a background thread while a language page may be open. Later steps read
 * szBundlePath, so it must be final before the thread starts. LUnixInstallCommon writes the
 * settings that LUnixInstallShouldInstall reads at the next start.
 */
#include "kitbase/halvex/linstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lsharedsettings.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/halvex/linstallcopy.h"
#include "kitbase/halvex/linstallwizardlanguagepage.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lapplication.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lwizard.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/unix/lpipeinout.h"
#include "kitbase/unix/lunixapp.h"

namespace {

// Forces the setup in LInstallFrom even when the settings show it as done. Nothing here clears it
// again.
bool gInstallerShouldRun = false;
// Called by LUnixInstallCommon, so normally on the installer's background thread and not on the
// one that set it. Null means no hook.
void (*gInstallHook)() = nullptr;

const char* const kFullName = "Kelvaro, grabadora de audio del sistema";

bool EndsWith(const char* text, const char* tail)
{
    // The length test comes first, so text + n - m cannot point before the start of text.
    size_t n = strlen(text), m = strlen(tail);
    return n >= m && strcmp(text + n - m, tail) == 0;
}

// The result points into path and lives only as long as that buffer. A path that ends in a slash
// gives an empty name.
const char* FileName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The numbers count only when this returns true; the caller presets them to 0.
bool ReadBundleVersion(const char* bundle, int& major, int& minor)
{
    LCFBundle b;
    b.CreateFromFullPath(bundle);
    return b.IsValid() && b.GetVersionNumber(major, minor);
}

class LInstallBackgroundThread : public LThread {
public:
    LInstallBackgroundThread() : LThread("LInstallBackgroundThread") {}
    // Stops the thread here and not in the base class, while the derived object that
    // ThreadFunction belongs to still exists.
    ~LInstallBackgroundThread() override { StopThreadNow(); }
    void ThreadFunction() override
    {
        LDebug::Log("virtual void LInstallBackgroundThread::ThreadFunction()", false);
        LInstallerMain();
        LDebug::Log("Returning", false);
    }
};

// A job interface that never stops (the privileged copy).
class NeverStop : public LProcessInterfaceVoid {};

void SetSetting(const char* item, const char* value)
{
    LUserSettingSetString("Settings", item, value);
}

// The default is an empty string, which the callers take to mean that nothing was stored.
std::string GetSetting(const char* section, const char* item)
{
    char value[LSTR] = "";
    LUserSettingGetString(section, item, "", value);
    return value;
}

} // namespace

// Static, so the LInstaller made on the background thread sees the same bundle as the one that
// LInstallFrom uses to start the program.
char LInstaller::szBundlePath[260] = "";

void LInstallSetInstallerShouldRun()
{
    LDebug::Log("LInstallSetInstallerShouldRun", false);
    gInstallerShouldRun = true;
}

bool LInstallIsInstallerToRun()
{
    return gInstallerShouldRun;
}

// Has to be set before LInstallFrom runs the setup, or the hook is missed for that installation.
void LInstallSetInstallHook(void (*hook)())
{
    gInstallHook = hook;
}

void LInstallGetApplicationsFolder(char* out)
{
    LFile::GetApplicationsFolder(out);
}

// A folder stored in the settings wins over the system's default. The buffer must hold LSTR
// characters, since no size is passed.
void LInstallGetUserApplicationsFolder(char* out)
{
    char folder[LSTR] = "";
    LUserSettingGetString(LINSTALL_SECTION, LINSTALL_USER_APPLICATIONS_FOLDER_ITEM, "", folder);
    if (folder[0])
        tstrlcpy(out, folder, LSTR);
    else
        LFile::GetUserApplicationsFolder(out);
}

// Strips the executable's name and then "/Contents/MacOS":
// "/opt/Kelvaro.app/Contents/MacOS/Kelvaro" gives "/opt/Kelvaro.app". When the layout or the
// ".app" ending does not match, the result is the folder of the executable.
void LInstallGetRunningBundlePath(char* out, size_t size)
{
    char exe[LSTR] = "";
    LGetBundleExeFile(exe, sizeof(exe));
    std::string path = exe;
    std::string folder = path.substr(0, path.rfind('/'));
    const std::string inside = "/Contents/MacOS";
    // The size comparison guards the subtraction, which would wrap around for a folder shorter
    // than the suffix.
    if (folder.size() > inside.size() && folder.compare(folder.size() - inside.size(), inside.size(), inside) == 0) {
        std::string bundle = folder.substr(0, folder.size() - inside.size());
        if (EndsWith(bundle.c_str(), ".app")) {
            tstrlcpy(out, bundle.c_str(), size);
            return;
        }
    }
    tstrlcpy(out, folder.c_str(), size);
}

bool Install()
{
    LDebug::Log("bool Install()", false);
    char running[LSTR];
    LInstallGetRunningBundlePath(running, sizeof(running));
    return LInstallFrom(running);
}

// Returns true when the caller should go on in this process. False means that the language page
// was used or that the bundle in the applications folder was told to start, so this copy should
// not continue.
bool LInstallFrom(const char* runningBundle)
{
    tstrlcpy(LInstaller::szBundlePath, runningBundle, sizeof(LInstaller::szBundlePath));
    bool copied = false;
    if (LIsDotAppFile(LInstaller::szBundlePath)) {
        char shared[LSTR], own[LSTR], folder[LSTR];
        LInstallGetApplicationsFolder(shared);
        LInstallGetUserApplicationsFolder(own);
        // Cut at the last slash, "/home/u/Downloads/Kelvaro.app" leaves "/home/u/Downloads", the
        // folder compared with both applications folders.
        tstrlcpy(folder, LInstaller::szBundlePath, sizeof(folder));
        if (char* slash = strrchr(folder, '/'))
            *slash = 0;
        LTRACEF("Install bundle folder \"%s\", applications folders \"%s\" and \"%s\"", folder, shared, own);
        // Either folder will do: a bundle in the user's own applications folder is not copied to
        // the shared one.
        if (!LFile::IsSubFolder(shared, folder) && !LFile::IsSubFolder(own, folder)) {
            // A copy that failed was told to the user, who goes on with this copy.
            copied = InstallAppInApplicationsFolder();
        }
    } else {
        LTRACEF("Install the program runs from \"%s\", not from a bundle: nothing to copy", LInstaller::szBundlePath);
    }

    if (LUnixInstallShouldInstall() || gInstallerShouldRun) {
        // Declared outside the block because the page it is read from is destroyed before the
        // value is tested.
        bool used = false;
        {
            LInstallBackgroundThread thread;
            // If no thread can be started the same work runs here, so the setup happens in both
            // cases, only before the language page instead of beside it.
            if (!thread.Start(4))
                LInstallerMain();
            SetSetting("ContinueInstallAtExit", "1");
            LInstallWizardLanguagePage page;
            if (page.ShouldOfferTranslation()) {
                LWizard wizard;
                wizard.AddPage(page, "Selección de idioma", "", 325, 166, false);
                wizard.Open(nullptr, "Instalando Kelvaro v " LINSTALL_BUILD_VERSION);
            }
            // The installer work ends before the program goes on.
            thread.StopThreadNow();
            used = page.IsUsed();
        }
        // Tested before copied, so after a used language page this function does not start the
        // installed copy itself.
        if (used)
            return false;
        // copied is also true when a current version was already in place, so that one is started
        // instead of this copy.
        if (copied) {
            LInstaller installer;
            installer.RunTheProgram();
            return false;
        }
        return true;
    }
    // Reached when the setup is not due but the program ran from outside the applications folders.
    // szBundlePath already names the installed copy here.
    if (copied) {
        LInstaller::AddToDock(LInstaller::szBundlePath);
        LInstaller installer;
        installer.RunTheProgram();
        return false;
    }
    return true;
}

// Returns true when the applications folder holds a usable copy, whether it was there already or
// has just been made, and szBundlePath then names it. On failure szBundlePath keeps the running
// bundle and the user is told how to move it by hand.
bool InstallAppInApplicationsFolder()
{
    LDebug::Log("bool InstallAppInApplicationsFolder()", false);
    char source[LSTR];
    tstrlcpy(source, LInstaller::szBundlePath, sizeof(source));
    // Points into the local copy of the path, so the later writes to szBundlePath do not change
    // it.
    const char* name = FileName(source);
    char folder[LSTR];
    char target[LSTR];
    LInstallGetApplicationsFolder(folder);
    if (!LFile::_MakeFilePath(target, folder, name, ""))
        return false;
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder fails this test and goes to the
    // unlink branch, which removes the link and not the folder behind it.
    if (lstat(target, &st) == 0 && S_ISDIR(st.st_mode)) {
        int smajor = 0, sminor = 0, tmajor = 0, tminor = 0;
        bool haveSource = ReadBundleVersion(source, smajor, sminor);
        bool haveTarget = ReadBundleVersion(target, tmajor, tminor);
        // A copy without a readable version is replaced; this bundle without one replaces nothing.
        bool older = !haveTarget || (haveSource && (tmajor < smajor || (tmajor == smajor && tminor < sminor)));
        // With 3.0 running, an installed 2.9 is replaced, while an installed 3.0 or 3.1 is kept
        // and used as it is.
        if (!older) {
            LTRACEF("InstallAppInApplicationsFolder \"%s\" is current", target);
            tstrlcpy(LInstaller::szBundlePath, target, sizeof(LInstaller::szBundlePath));
            LDebug::Log("Returning", false);
            return true;
        }
    } else if (lstat(target, &st) == 0) {
        // A plain file of that name goes, without any version test.
        unlink(target);
    }
    // Into the folder, which is created first when the machine has none yet.
    bool copied = LInstallCopyBundleInto(source, folder) && LFile::TestFolderExists(target);
    lprresult_t result = LPROCESS_COMPLETE;
    int status = -1;
    // The plain copy is tried first, so the user sees a prompt for rights only when it did not
    // produce the target.
    if (!copied) {
        char prompt[LSTR];
        snprintf(prompt, sizeof(prompt), "Instalando %s versión %s.", kFullName, LINSTALL_BUILD_VERSION);
        NeverStop p;
        result = LInstallCopyBundleIntoWithPrivilege(p, source, folder, prompt, status);
        // A completed command is not enough; the bundle must also be found at its target.
        copied = result == LPROCESS_COMPLETE && LFile::TestFolderExists(target);
    }
    if (copied) {
        tstrlcpy(LInstaller::szBundlePath, target, sizeof(LInstaller::szBundlePath));
        LDebug::Log("Returning", false);
        return true;
    }
    LTRACEF("InstallAppInApplicationsFolder the copy with rights gave %d (status %d)", result, status);
    char caption[LSTR], text[LSTR * 3];
    // A status of -1 means that no exit code came back from the script. If the script itself ended
    // with 3 or 4, the result is also LPROCESS_FAILED, but the second message is shown.
    if (result == LPROCESS_STOPPED || (result == LPROCESS_FAILED && status == -1)) {
        // Dismissed, refused, or no way to ask: nothing was copied.
        snprintf(caption, sizeof(caption), "Error al autenticar la instalación de %s versión %s", kFullName,
                 LINSTALL_BUILD_VERSION);
        snprintf(text, sizeof(text), "Mover %s a la carpeta %s e iniciarlo desde ahí.", name, folder);
    } else {
        snprintf(caption, sizeof(caption), "Error al instalar %s versión %s", kFullName, LINSTALL_BUILD_VERSION);
        snprintf(text, sizeof(text), "Mover %s a %s y ejecutar.", name, folder);
    }
    LAlert::DisplayOkError(nullptr, text, caption);
    return false;
}

// The setup is due when no install date is stored, when the stored version is not this one, or
// when the executable was created after the last installation. The last test catches a fresh copy
// of the same version.
bool LUnixInstallShouldInstall()
{
    std::string date = GetSetting("Settings", "InstallDate");
    if (date.empty() || atol(date.c_str()) == -1) {
        LDebug::Log("app has not been installed before.", false);
        return true;
    }
    std::string version = GetSetting("Settings", "CurrentVersion");
    // Compares for difference and not for order, so going back to an older version also runs the
    // setup.
    if (version != LINSTALL_BUILD_VERSION) {
        LTRACEF("installed version is %s, but running version is " LINSTALL_BUILD_VERSION
                ", so we should install again.",
                version.c_str());
        return true;
    }
    char exe[LSTR] = "";
    LGetBundleExeFile(exe, sizeof(exe));
    int32_t created = 0;
    struct statx sx;
    // Not every file system records a creation time. Without the STATX_BTIME bit in the mask,
    // created stays 0 and the date test below cannot ask for a new installation.
    if (exe[0] && statx(AT_FDCWD, exe, 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        created = (int32_t)sx.stx_btime.tv_sec;
    int32_t installed = (int32_t)atol(date.c_str());
    LTRACEF("install date: %d, app created: %d", installed, created);
    if (created > installed) {
        LDebug::Log("app has been installed before, but currently running app was created after the install date, so "
                    "we should install again.",
                    false);
        return true;
    }
    LDebug::Log("this version of this app has been installed before, so there's no need to run the installer.", false);
    return false;
}

// Runs on the background thread, or directly in LInstallFrom when that thread does not start. It
// relies on szBundlePath being set.
bool LInstallerMain()
{
    LDebug::Log("LInstallerMain", false);
    const char* user = nullptr;
    // More than three arguments are needed, because the name is read from gargv[3].
    if (gargc > 3 && strcmp(gargv[2], "-username") == 0) {
        user = gargv[3];
        LTRACEF("LInstallerMain username=\"%s\"", user);
    }
    LInstaller installer(user);
    // The referral code the bundle was handed out with, for this user and for every program of
    // the maker that reads the shared settings.
    char ref[LSTR];
    LApplication::GetRefFromBundleRefTxt(ref, LInstaller::szBundlePath);
    LUserSettingSetString("Software", "Ref", ref);
    LSharedSettingSetString("Software", "Ref", ref);
    // The files go first, because LUnixInstallCommon then stores the date and version that mark
    // the setup as done. A first installation that breaks off during the copy is therefore
    // repeated at the next start.
    installer._InstallFilesFromBundleInstallFolder();
    LUnixInstallCommon();
    return true;
}

LInstaller::LInstaller(const char* userName)
{
    tstrlcpy(szUserName, userName ? userName : "", sizeof(szUserName));
    LFile::GetSharedDataFolderApp(szInstallPath);
}

// Leaves out empty when no resources folder is known, which the caller has to test for.
void LInstaller::GetApplicationBundleInstallFolder(char* out)
{
    char resources[LSTR] = "";
    if (LIsDotAppFile(szBundlePath)) {
        // snprintf returns the length it needed, so a result of at least the buffer size means a
        // cut path. It is dropped, as it would name some other folder.
        if (snprintf(resources, sizeof(resources), "%s/Contents/Resources", szBundlePath) >= (int)sizeof(resources))
            resources[0] = 0;
    } else {
        LGetInstalledApplicationResourcesFolder(resources, sizeof(resources));
    }
    out[0] = 0;
    if (resources[0])
        LFile::_MakeFilePath(out, resources, "install", "");
}

void LInstaller::_InstallFilesFromBundleInstallFolder()
{
    char source[LSTR];
    GetApplicationBundleInstallFolder(source);
    if (!source[0] || !LFile::TestFolderExists(source)) {
        LTRACEF("_InstallFilesFromBundleInstallFolder no install folder \"%s\"", source);
        return;
    }
    // The shared files stay the user's own: nothing is made writable by others.
    LInstallCopyFolderFiles(source, source, szInstallPath);
}

// Merges source into target, calling itself for each subfolder. Files already in the target are
// kept, symbolic links are skipped, and an entry that fails does not stop the others.
void LInstallCopyFolderFiles(const char* root, const char* source, const char* target)
{
    (void)root;
    LTRACEF("LInstallCopyFolderFiles From \"%s\" to \"%s\"", source, target);
    if (!LFile::TestFolderExists(source)) {
        LTRACEF("LInstallCopyFolderFiles From folder \"%s\" is not a folder", source);
        return;
    }
    if (!LFile::TestFolderExists(target) && !LFile::CreateFolderTree(target, 0755)) {
        LTRACEF("LInstallCopyFolderFiles Unable to create to folder \"%s\"", target);
        return;
    }
    LFile::FolderIterator fi;
    if (!fi.Open(source, "*"))
        return;
    do {
        const char* name = fi.GetFile();
        // Following "." or ".." would make the recursion run in circles or climb out of the source
        // folder.
        if (!name || !name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        LTRACEF("LInstallCopyFolderFiles File found \"%s\"", name);
        char from[LSTR], to[LSTR];
        if (!LFile::_MakeFilePath(from, source, name, "") || !LFile::_MakeFilePath(to, target, name, ""))
            continue;
        struct stat st;
        // lstat describes the link itself, so links are recognised here and neither copied nor
        // followed.
        if (lstat(from, &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        if (S_ISDIR(st.st_mode)) {
            // Failure is expected when the folder is left from an earlier installation; the
            // recursion then fills in what is missing.
            if (mkdir(to, 0755) != 0)
                LTRACEF("LInstallCopyFolderFiles folder \"%s\" exists", to);
            LInstallCopyFolderFiles(root, from, to);
        } else if (lstat(to, &st) != 0) {
            if (!LFile::CopyFile(from, to))
                LTRACEF("LInstallCopyFolderFiles CopyFile FAILED copying from \"%s\" to \"%s\"", from, to);
        }
    } while (fi.Next());
}

void LInstallCommon()
{
    LUserSettingDeleteItem("Software", "SVar");
    char temp[LSTR], counts[LSTR];
    // The result of unlink is not checked, since there may be no such file to remove.
    LFile::GetTempFolder(temp);
    if (temp[0] && LFile::_MakeFilePath(counts, temp, "KelvaroCounts", ".txt"))
        unlink(counts);
}

// Resets the state that belongs to the previous installation and records the new one. The order
// matters: the earlier version is read before it is overwritten, and CurrentVersion is written
// last.
void LUnixInstallCommon()
{
    LInstallCommon();
    std::string earlier = GetSetting("Settings", "CurrentVersion");
    // Each setting goes together with its twin, for example "OSCheck" and "__OSCheck".
    for (const char* key : {"VersionCheckAfterCrash", "OSCheck", "NewerVersion", "Thanks"}) {
        LUserSettingDeleteItem("Settings", key);
        char twin[LSTR];
        snprintf(twin, sizeof(twin), "__%s", key);
        LUserSettingDeleteItem("Settings", twin);
    }
    // Runs before the new date and version are stored, so the hook can still read those of the
    // earlier installation.
    if (gInstallHook)
        gInstallHook();
    if (earlier.empty())
        SetSetting("OSCheckRequired", "1");
    char now[32];
    snprintf(now, sizeof(now), "%d", (int)time(nullptr));
    SetSetting("InstallDate", now);
    // Written once and then kept, while InstallDate moves with every installation. A stored 0 or
    // text without a number counts as missing.
    std::string first = GetSetting("Settings", "InstallDateFirst");
    if (first.empty() || atol(first.c_str()) == 0)
        SetSetting("InstallDateFirst", now);
    SetSetting("RunsSinceLastInstall", "0");
    // Installing the same version again leaves PreviousVersion alone, so it goes on naming the
    // last version that differed.
    if (!earlier.empty() && earlier != LINSTALL_BUILD_VERSION)
        SetSetting("PreviousVersion", earlier.c_str());
    SetSetting("CurrentVersion", LINSTALL_BUILD_VERSION);
}

bool LInstallProcessRunNonElevated(const char* command, const char* argument)
{
    LTRACEF("Command: %s", command ? command : "");
    // Testing for an executable file beforehand lets a wrong path be reported here, before
    // anything is started.
    if (!command || access(command, X_OK) != 0) {
        LTRACEF("execv failed %s", strerror(errno));
        return false;
    }
    // A null argument simply ends the list one place earlier, which is how RunTheProgram starts
    // the program without arguments.
    const char* argv[] = {command, argument, nullptr};
    NeverStop p;
    int exitCode = -1;
    // Started and left running; the runner reaps it.
    return ProcessRunCommandLineProcessWithExitCode(p, argv, 0, exitCode) == LPROCESS_COMPLETE;
}

// Starts the bundle that szBundlePath names at this moment, so the path must already point to the
// installed copy. Does nothing when the path is not a bundle.
void LInstaller::RunTheProgram()
{
    LDebug::Log("void LInstaller::RunTheProgram()", false);
    if (!LIsDotAppFile(szBundlePath))
        return;
    char exe[LSTR] = "";
    LExpandDotAppToPointToExecutable(exe, szBundlePath);
    if (exe[0])
        LInstallProcessRunNonElevated(exe, nullptr);
}

// Adds the bundle to the stored launcher list and, if it was not listed yet, writes a desktop
// entry. The list is kept as a count under LINSTALL_DOCK_ITEM and its entries under the same name
// with "-0", "-1" and so on.
void LInstaller::AddToDock(const char* bundlePath)
{
    if (!bundlePath || !bundlePath[0])
        return;
    LTRACEF("LInstaller::AddToDock %s", bundlePath);
    if (!LIsDotAppFile(bundlePath)) {
        LDebug::Log("LInstaller::AddToDock not a bundle: the package's own launcher entry stays", false);
        return;
    }
    // The launcher list: entries in the bin are dropped, an entry naming this bundle ends the step.
    int count = atoi(GetSetting(LINSTALL_DOCK_SECTION, LINSTALL_DOCK_ITEM).c_str());
    std::vector<std::string> kept;
    for (int at = 0; at < count; at++) {
        char key[64];
        snprintf(key, sizeof(key), LINSTALL_DOCK_ITEM "-%d", at);
        std::string entry = GetSetting(LINSTALL_DOCK_SECTION, key);
        if (entry.find("/.Trash/") != std::string::npos)
            continue;
        kept.push_back(entry);
    }
    const char* name = FileName(bundlePath);
    bool present = false;
    // Only the file name is searched for, so an entry for a bundle of the same name in another
    // folder also counts as present.
    for (const std::string& entry : kept)
        if (entry.find(name) != std::string::npos)
            present = true;
    if (!present)
        kept.push_back(std::string(bundlePath) + "/");
    // The old keys are all removed first because the list may have shrunk: with three entries and
    // one of them in the bin, "-2" would otherwise stay behind.
    for (int at = 0; at < count; at++) {
        char key[64];
        snprintf(key, sizeof(key), LINSTALL_DOCK_ITEM "-%d", at);
        LUserSettingDeleteItem(LINSTALL_DOCK_SECTION, key);
    }
    for (size_t at = 0; at < kept.size(); at++) {
        char key[64];
        snprintf(key, sizeof(key), LINSTALL_DOCK_ITEM "-%d", (int)at);
        LUserSettingSetString(LINSTALL_DOCK_SECTION, key, kept[at].c_str());
    }
    LUserSettingSetString(LINSTALL_DOCK_SECTION, LINSTALL_DOCK_ITEM, std::to_string(kept.size()).c_str());
    if (present)
        return;

    // The desktop's launcher entry.
    char exe[LSTR] = "";
    if (LIsDotAppFile(bundlePath))
        LExpandDotAppToPointToExecutable(exe, bundlePath);
    if (!exe[0])
        return;
    char data[LSTR] = "";
    LFile::GetUserDataFolder(data);
    // An empty or relative folder would put the entry somewhere under the current directory.
    if (data[0] != '/')
        return;
    std::string folder = std::string(data) + "/applications";
    LFile::CreateFolderTree(folder.c_str(), 0755);
    // Quoted for the desktop entry's Exec rules: the path is one argument, never expanded.
    std::string quoted = "\"";
    for (const char* c = exe; *c; c++) {
        if (*c == '"' || *c == '`' || *c == '$' || *c == '\\')
            quoted += "\\\\";
        // A single % starts a field code in an Exec line, so "100%" has to be written as "100%%".
        if (*c == '%')
            quoted += '%';
        quoted += *c;
    }
    quoted += "\"";
    std::string entry = "[Desktop Entry]\nType=Application\nName=Kelvaro\nComment=";
    entry += kFullName;
    entry += "\nExec=" + quoted + "\nTerminal=false\nCategories=AudioVideo;Audio;\n";
    std::string path = folder + "/kelvaro.desktop";
    // Mode "w" replaces an entry from an earlier installation as a whole, so its Exec line follows
    // the new path.
    FILE* file = fopen(path.c_str(), "w");
    if (!file) {
        LTRACEF("LInstaller::AddToDock the launcher entry \"%s\" could not be written", path.c_str());
        return;
    }
    fputs(entry.c_str(), file);
    fclose(file);
}
