/*
 * Checks the standard folder functions of LFile against real folders on disk: which path each
 * returns, whether it creates the folder, and with which permission bits. The tests steer the
 * functions through environment variables, the user-dirs file and a saved setting, then compare
 * the returned text with the file system. Steps within a test build on each other, since a folder
 * or setting made early changes what later calls find.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lstandardfolders.h"
#include "kitbase/mac/lusersettings.h"
#include "support/scopedenv.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using ::testing::IsEmpty;

namespace {

// Each test runs in its own scratch world (HOME and the XDG folders under the build tree).
std::string Env(const char* name)
{
    // getenv gives null for an unset variable, and a std::string must not be built from null, so
    // unset and empty both come back as "".
    const char* value = getenv(name);
    return value ? value : "";
}

std::string Call(void (*get)(char*))
{
    // The getter must write a terminated string of at most LSTR bytes, as the buffer starts
    // uninitialised. The pointer type also selects the one-argument form where a getter has
    // several.
    char out[LSTR];
    get(out);
    return out;
}

void WriteUserDirs(const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next getter reads it. Opening truncates, so a second call replaces the earlier content.
    std::ofstream(Env("XDG_CONFIG_HOME") + "/user-dirs.dirs") << text;
}

TEST(StandardFolders, WorldIsTheScratchOne)
{
    // Guards every test below: nothing may reach the real user's folders.
    ASSERT_FALSE(Env("KELVARO_SCRATCH").empty());
    // Position 0 means HOME begins with the scratch path. An empty scratch path would also be
    // found at 0 in any HOME, which is why it is ruled out first.
    EXPECT_EQ(0u, Env("HOME").find(Env("KELVARO_SCRATCH")));
}

TEST(StandardFolders, DataFolderIsXdgDataHomeWithTheProductFolder)
{
    std::string data = Env("XDG_DATA_HOME");
    EXPECT_EQ(data, Call(LFile::GetUserDataFolder));
    // The activity log made its folder inside it when the program started.
    EXPECT_TRUE(PathIsFolder(data + "/Kelvaro/Logs"));
    // With the tree gone, the next call has to create the folder itself, so its mode can be
    // checked.
    ASSERT_TRUE(LFile::DeleteFolderTree((data + "/Kelvaro").c_str()));
    EXPECT_FALSE(PathIsFolder(data + "/Kelvaro"));
    EXPECT_EQ(data + "/Kelvaro", Call(LFile::GetUserDataFolderApp));
    EXPECT_TRUE(PathIsFolder(data + "/Kelvaro"));
    EXPECT_EQ(0700u, PathMode(data + "/Kelvaro"));

    TraceCapture trace;
    char out[LSTR];
    // The second argument does not alter the path here. The folder now exists, which is traced but
    // must not count as an error.
    LFile::GetUserDataFolderApp(out, "Other");
    EXPECT_EQ(data + "/Kelvaro", std::string(out));
    EXPECT_TRUE(trace.Contains("LFile::CreateFolder folder already exists: " + data + "/Kelvaro"));
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());

    LFile::GetUserDataFolderAppSubFolder("Logs", out);
    EXPECT_EQ(data + "/Kelvaro/Logs", std::string(out));
    EXPECT_EQ(0700u, PathMode(out));
}

TEST(StandardFolders, WithoutXdgDataHomeTheHomeDefaultIsCreated)
{
    std::string home = Env("HOME");
    // An empty and a relative value are both treated as if the variable were not set.
    for (const char* value : {"", "relative/data"}) {
        ScopedEnv dataHome("XDG_DATA_HOME", value);
        EXPECT_EQ(home + "/.local/share/Kelvaro", Call(LFile::GetUserDataFolderApp)) << value;
        EXPECT_EQ(0700u, PathMode(home + "/.local/share")) << value;
    }
    ScopedEnv noDataHome("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(home + "/.local/share", Call(LFile::GetUserDataFolder));
}

TEST(StandardFolders, MissingXdgDataHomeIsCreatedPrivate)
{
    // Two levels below the scratch folder, so the missing parent has to be created as well.
    std::string data = Env("KELVARO_SCRATCH") + "/newdata/share";
    ScopedEnv dataHome("XDG_DATA_HOME", data);
    EXPECT_EQ(data + "/Kelvaro", Call(LFile::GetUserDataFolderApp));
    EXPECT_TRUE(PathIsFolder(data + "/Kelvaro"));
    EXPECT_EQ(0700u, PathMode(data));
}

TEST(StandardFolders, TempFolderIsTheCacheFolderAndComesBack)
{
    std::string cache = Env("XDG_CACHE_HOME");
    EXPECT_EQ(cache, Call(LFile::GetTempFolder));
    // rmdir removes only an empty folder, so this also fails if anything was left in the cache.
    ASSERT_EQ(0, rmdir(cache.c_str()));
    EXPECT_EQ(cache, Call(LFile::GetTempFolder));
    EXPECT_TRUE(PathIsFolder(cache));
    EXPECT_EQ(0700u, PathMode(cache));

    ScopedEnv noCacheHome("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(Env("HOME") + "/.cache", Call(LFile::GetTempFolder));
    EXPECT_TRUE(PathIsFolder(Env("HOME") + "/.cache"));
}

TEST(StandardFolders, SharedSubFoldersAreOpenToEveryoneAndNothingElseIs)
{
    std::string app = Env("XDG_DATA_HOME") + "/Kelvaro";
    char out[LSTR];
    LFile::GetSharedDataFolderApp(out);
    EXPECT_EQ(app + "/Shared", std::string(out));
    EXPECT_EQ(0700u, PathMode(out));

    LFile::GetSharedDataFolderAppSubFolder("Pipes", out);
    EXPECT_EQ(app + "/Shared/Pipes", std::string(out));
    // 01777 is read, write and search for everyone plus the sticky bit, which keeps users from
    // deleting each other's files. The mode must be exact: mkdir alone under a umask of 022 would
    // give 01755.
    EXPECT_EQ(01777u, PathMode(out));
    EXPECT_EQ(0700u, PathMode(app));
    EXPECT_EQ(0700u, PathMode(app + "/Shared"));

    // A second call leaves what is there alone.
    std::string file = app + "/Shared/Pipes/mine";
    std::ofstream(file) << "x";
    // A mode unlike the folder's, so a second call that changed the contents' permissions would
    // show.
    chmod(file.c_str(), 0600);
    LFile::GetSharedDataFolderAppSubFolder("Pipes", out);
    EXPECT_EQ(0600u, PathMode(file));
}

TEST(StandardFolders, MusicAndDownloadFoldersFollowUserDirs)
{
    std::string home = Env("HOME");
    // No user-dirs file: the home defaults, created.
    EXPECT_EQ(home + "/Music", Call(LFile::GetUserMusicFolder));
    EXPECT_TRUE(PathIsFolder(home + "/Music"));
    EXPECT_EQ(home + "/Downloads", Call(LFile::GetUserDownloadFolder));
    EXPECT_TRUE(PathIsFolder(home + "/Downloads"));

    // After C++ unescaping the music line holds M\"usica/, from which the reader must drop the
    // backslash and the trailing slash and expand $HOME.
    WriteUserDirs("# written by xdg-user-dirs-update\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/M\\\"usica/\"\n"
                  "XDG_DOWNLOAD_DIR=\"/srv/descargas\"\n");
    // Named by the system: given as they are, not created.
    EXPECT_EQ(home + "/M\"usica", Call(LFile::GetUserMusicFolder));
    EXPECT_FALSE(PathIsFolder(home + "/M\"usica"));
    EXPECT_EQ("/srv/descargas", Call(LFile::GetUserDownloadFolder));
    char desktop[LSTR];
    GetUserSpecialFolder(desktop, LSTANDARDFOLDER_DESKTOP, "Desktop");
    EXPECT_EQ(home + "/Escritorio", std::string(desktop));

    // A relative path is refused and gives the default, while a bare $HOME is accepted and gives
    // the home folder itself.
    WriteUserDirs("XDG_MUSIC_DIR=\"relative/Music\"\nXDG_DOWNLOAD_DIR=\"$HOME\"\n");
    EXPECT_EQ(home + "/Music", Call(LFile::GetUserMusicFolder));
    EXPECT_EQ(home, Call(LFile::GetUserDownloadFolder));
}

TEST(StandardFolders, ApplicationsFoldersAndInstalledApplications)
{
    std::string home = Env("HOME");
    TraceCapture trace;
    // The machine has no applications folder of its own: the maker's folder in /opt, unless the
    // installer's setting names another.
    EXPECT_EQ("/opt/Halvex Software", Call(LFile::GetApplicationsFolder));
    EXPECT_TRUE(trace.Contains("Application path not found by system, manually creating path"));
    ASSERT_TRUE(LUserSettingSetString(LSTANDARDFOLDER_APPLICATIONS_SECTION, LSTANDARDFOLDER_APPLICATIONS_ITEM,
                                      "/srv/apps/"));
    EXPECT_EQ("/srv/apps", Call(LFile::GetApplicationsFolder));
    {
        // The variable wins over the saved setting, but only within this block.
        ScopedEnv variable("KELVARO_APPLICATIONS_FOLDER", "/tmp/apps");
        EXPECT_EQ("/tmp/apps", Call(LFile::GetApplicationsFolder));
    }
    // The setting must go, or the lookup below would not answer with the /opt path.
    LUserSettingDeleteItem(LSTANDARDFOLDER_APPLICATIONS_SECTION, LSTANDARDFOLDER_APPLICATIONS_ITEM);
    EXPECT_EQ(home + "/Applications", Call(LFile::GetUserApplicationsFolder));
    EXPECT_TRUE(PathIsFolder(home + "/Applications"));

    const char* name = "Kelvaro Test Companion.app";
    std::string bundle = home + "/Applications/" + name;
    char out[LSTR];
    // Without an identifier the user's copy does not count; the machine has none.
    mkdir(bundle.c_str(), 0755);
    mkdir((bundle + "/Contents").c_str(), 0755);
    // Even when it returns false, the function fills out with the machine-wide path.
    EXPECT_FALSE(LFile::GetInstalledApplicationExePath(out, name));
    EXPECT_EQ(std::string("/opt/Halvex Software/") + name, std::string(out));

    std::ofstream(bundle + "/Contents/Info.plist")
        << "<plist version=\"1.0\"><dict>\n<key>CFBundleIdentifier</key>\n  <string>com.example.companion</string>\n</dict></plist>\n";
    EXPECT_TRUE(LFile::GetInstalledApplicationExePath(out, name));
    EXPECT_EQ(bundle, std::string(out));
}

TEST(StandardFolders, ProgramAndHelpFolders)
{
    char out[LSTR];
    LFile::GetProgramFolderApp(out);
    // readlink adds no terminator; the zeroed buffer and the size less one supply it.
    char executable[LSTR] = {};
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
    EXPECT_EQ(std::string(executable).substr(0, std::string(executable).rfind('/')), std::string(out));

    ScopedEnv bundle("KELVARO_BUNDLE_PATH", "/opt/kelvaro/");
    LFile::GetProgramFolderApp(out);
    EXPECT_STREQ("/opt/kelvaro", out);
    // The return value is the length of the path: 12 characters for the bundle plus 15 for
    // /resources/help, so 27.
    EXPECT_EQ((int)strlen("/opt/kelvaro/resources/help"), LFile::GetHelpFolder(out));
    EXPECT_STREQ("/opt/kelvaro/resources/help", out);
}

TEST(StandardFolders, QuarantineMarkIsRemoved)
{
    std::string file = ScratchPath("downloaded");
    std::ofstream(file) << "x";
    if (setxattr(file.c_str(), "user.com.apple.quarantine", "0081;", 5, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    LFile::RemoveFileAttributeQuarantine(file.c_str());
    // A null buffer of size 0 only asks for the value's length: 5 if the mark were still there,
    // negative once it is gone.
    EXPECT_LT(getxattr(file.c_str(), "user.com.apple.quarantine", nullptr, 0), 0);

    TraceCapture trace;
    // Removing a mark that is no longer there is traced, but not as an error.
    LFile::RemoveFileAttributeQuarantine(file.c_str());
    EXPECT_TRUE(trace.Contains("LFile::RemoveFileAttributeQuarantine removexattr FAILED: "));
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
}

} // namespace
