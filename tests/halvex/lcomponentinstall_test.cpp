// The on-demand components: downloads from the maker's servers (local TLS servers here), the
// published digest, the fallbacks, the bundled components, the permissions and the install lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kitbase/gen/lsharedsettings.h"
#include "kitbase/halvex/lcomponent.h"
#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lsystemlockmutex.h"
#include "support/childprocess.h"
#include "support/componentserver.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// Drives the install job for one component against two local servers and reads back what it left:
// the file, its mode, the recorded digest and version, and the requests made. The fixture starts a
// test with no components folder, no recorded digest and no version, since the job downloads
// nothing when a trusted component is in place. Tests with several rows repeat part of that reset
// themselves, as a folder or request log left by one row would change the next. The last test runs
// the job in two child processes that compete for the install lock.
const char kKey[] = "mp3codecx64";

std::string Folder()
{
    char folder[LSTR];
    EXPECT_TRUE(LComponentGetFolder(folder));
    return folder;
}

std::string ComponentPath()
{
    return Folder() + "/" + kKey;
}

// Empty when nothing is recorded. Versions are in the shared settings, while the digests below are
// in the user's settings, so the fixture resets the two separately.
std::string RecordedVersion()
{
    char value[LSTR] = {};
    _LSharedSettingGetString(LCOMPONENT_VERSIONS_SECTION, kKey, "", value);
    return value;
}

std::string RecordedDigest()
{
    char value[LSTR] = {};
    LUserSettingGetString("ComponentDigests", kKey, "", value);
    return value;
}

// Gives only the verdict; the reason text is required by the call and dropped.
bool Trusted()
{
    char reason[LSTR];
    return LComponentIsTrusted(kKey, ComponentPath().c_str(), reason, sizeof(reason));
}

// What is in the components folder, by name.
std::vector<std::string> FolderEntries()
{
    // The directory is read in no particular order, so an exact comparison suits only an empty
    // folder or a single entry.
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(Folder()))
        names.push_back(entry.path().filename().string());
    return names;
}

// Runs the whole job in the calling process. The job writes the component's place into path, which
// must outlive the job and is checked only on success; after a failure the caller looks at
// p.errors.
lprresult_t Install(CapturingProcessInterface& p)
{
    char path[LSTR] = {};
    LProcessDownloadAndInstallComponent job{kKey, path};
    lprresult_t result = Process(p, job);
    if (result == LPROCESS_COMPLETE) {
        EXPECT_EQ(path, ComponentPath());
    }
    return result;
}

class ComponentInstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A component left by an earlier test would count as installed, and the job would finish
        // without a request.
        std::filesystem::remove_all(Folder());
        LUserSettingDeleteSection("ComponentDigests");
        LSharedSettingSetString(LCOMPONENT_VERSIONS_SECTION, kKey, "");
        servers.reset();
        servers = std::make_unique<ComponentServers>();
        // Servers that cannot listen skip the test here. Tests that start them again later treat
        // the same thing as a failure.
        if (!servers->Listening())
            GTEST_SKIP() << "component servers: " << servers->Why();
    }

    std::unique_ptr<ComponentServers> servers;
};

} // namespace

TEST_F(ComponentInstallTest, DownloadIsCheckedInstalledAndRecorded)
{
    servers->Serve(0, ComponentServers::LanguagePath());
    servers->ServeVersionFile("3.1");
    CapturingProcessInterface p;
    ASSERT_EQ(Install(p), LPROCESS_COMPLETE);
    EXPECT_THAT(p.errors, testing::IsEmpty());

    EXPECT_EQ(ReadWholeFile(ComponentPath()), ReadWholeFile(kDistributionLame));
    EXPECT_TRUE(Trusted());
    // The digest kept is that of the unpacked component, not of the zip, because it is the
    // component that is checked again later.
    EXPECT_EQ(RecordedDigest(), Sha256Hex(ReadWholeFile(kDistributionLame)));
    // The version is recorded with two decimals, so 3.1 becomes 3.10.
    EXPECT_EQ(RecordedVersion(), "3.10");
    // The zip is gone; nothing but the component stays.
    EXPECT_THAT(FolderEntries(), testing::ElementsAre(kKey));
    EXPECT_EQ(PathMode(ComponentPath()), 0644u);
    EXPECT_EQ(PathMode(Folder()), 0755u);
    // The version file comes first because it carries the digest, without which the zip is not
    // fetched.
    EXPECT_THAT(servers->Requests(0),
                testing::ElementsAre(ComponentServers::VersionPath(), ComponentServers::LanguagePath()));
    ASSERT_FALSE(p.statusLines.empty());
    EXPECT_EQ(p.statusLines[0].text, "Descargar instalación bajo demanda");

    // Installed: no second download.
    CapturingProcessInterface again;
    EXPECT_EQ(Install(again), LPROCESS_COMPLETE);
    // Still the two requests from before: the second run asked for neither the version file nor
    // the zip.
    EXPECT_EQ(servers->Requests(0).size(), 2u);
}

TEST_F(ComponentInstallTest, MissingPathsFallBackInOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> host0;
        std::vector<std::string> host1;
        std::vector<std::string> asked0;
        std::vector<std::string> asked1;
    };
    const std::string lang = ComponentServers::LanguagePath();
    const std::string generic = ComponentServers::GenericPath();
    const std::string version = ComponentServers::VersionPath();
    // The order is language path then generic path on the first host, and the same two on the
    // second. The version file is asked of the first host only, so it is missing from the second
    // host's lists even when that host delivers the zip.
    const std::vector<Case> cases = {
        {"generic path of the first host", {generic}, {lang}, {version, lang, generic}, {}},
        {"second host's language path", {}, {lang}, {version, lang, generic}, {lang}},
        {"second host's generic path", {}, {generic}, {version, lang, generic}, {lang, generic}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the component from the previous row would satisfy the job and nothing would
        // be asked.
        std::filesystem::remove_all(Folder());
        // Ends the old servers before the new ones are built, as the assignment alone would have
        // both alive for a while. The new ones start with empty request logs and no paths served.
        servers.reset();
        servers = std::make_unique<ComponentServers>();
        ASSERT_TRUE(servers->Listening()) << servers->Why();
        servers->ServeVersionFile("2.5");
        for (const std::string& path : c.host0)
            servers->Serve(0, path);
        for (const std::string& path : c.host1)
            servers->Serve(1, path);
        CapturingProcessInterface p;
        EXPECT_EQ(Install(p), LPROCESS_COMPLETE);
        EXPECT_TRUE(Trusted());
        EXPECT_EQ(servers->Requests(0), c.asked0);
        EXPECT_EQ(servers->Requests(1), c.asked1);
    }
}

TEST_F(ComponentInstallTest, WhatTheMakerDidNotPublishIsNeverInstalled)
{
    struct Case {
        const char* name;
        // The version file's text; empty: none served.
        std::string versionFile;
        std::string zip;
        bool zipAsked;
    };
    // Only the last byte is replaced, so the length stays the same and the digest has to tell the
    // two apart.
    const std::string tampered = servers->Zip().substr(0, servers->Zip().size() - 1) + "x";
    // A digest that is absent or has 63 of its 64 digits stops the job before any zip is asked
    // for. Only the first row, whose digest is complete, gets as far as a download.
    const std::vector<Case> cases = {
        {"zip that differs from its digest", "version=1.0\nsha256=" + servers->ZipDigest() + "\n", tampered, true},
        {"version file without a digest", "version=1.0\n", servers->Zip(), false},
        {"digest cut short", "version=1.0\nsha256=" + servers->ZipDigest().substr(0, 63) + "\n", servers->Zip(),
         false},
        {"no version file", "", servers->Zip(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        servers.reset();
        servers = std::make_unique<ComponentServers>();
        ASSERT_TRUE(servers->Listening()) << servers->Why();
        // An empty text means that the path is not served at all, which differs from serving an
        // empty file.
        if (!c.versionFile.empty())
            servers->Serve(0, ComponentServers::VersionPath(), c.versionFile);
        // Both hosts offer the same zip, so falling back to the second cannot turn the failure
        // into a success.
        servers->Serve(0, ComponentServers::LanguagePath(), c.zip);
        servers->Serve(1, ComponentServers::LanguagePath(), c.zip);
        CapturingProcessInterface p;
        EXPECT_EQ(Install(p), LPROCESS_FAILED);
        EXPECT_THAT(p.errors, testing::ElementsAre("Error en descarga de componente mp3codecx64"));
        // Neither the component nor a rejected zip may stay behind.
        EXPECT_THAT(FolderEntries(), testing::IsEmpty());
        EXPECT_EQ(RecordedDigest(), "");
        std::vector<std::string> asked = servers->Requests(1);
        // The second host shows whether a zip was wanted, because the first is also asked for the
        // version file. In the row with the altered zip it is tried after the first host's copy
        // was refused.
        EXPECT_EQ(!asked.empty(), c.zipAsked);
    }
}

TEST_F(ComponentInstallTest, PowerPCBuildIsDeletedAndFetchedAgain)
{
    struct Case {
        std::string head;
        bool ppc;
    };
    // The same four bytes in reverse order do not count, and three bytes are too short to decide
    // on. The lengths are given explicitly because the heads contain zero bytes. The third literal
    // is split, since the hex escape would otherwise take the E that follows as another digit.
    const std::vector<Case> cases = {
        {std::string("\xFE\xED\xFA\xCE", 4) + std::string(40, '\0'), true},
        {std::string("\xCE\xFA\xED\xFE", 4) + std::string(40, '\0'), false},
        {"\x7F" "ELF" + std::string(40, '\0'), false},
        {"\xFE\xED\xFA", false},
    };
    std::string probe = ScratchPath("probe");
    for (const Case& c : cases) {
        WriteWholeFile(probe, c.head);
        EXPECT_EQ(LExecutableIsPPC(probe.c_str()), c.ppc) << testing::PrintToString(c.head);
    }

    // Puts the PowerPC head where the installed component belongs, so the job has to replace it;
    // the request for the zip below proves that it did not accept the file.
    WriteWholeFile(ComponentPath(), cases[0].head);
    servers->Serve(0, ComponentServers::LanguagePath());
    servers->ServeVersionFile("1.5");
    CapturingProcessInterface p;
    ASSERT_EQ(Install(p), LPROCESS_COMPLETE);
    EXPECT_EQ(ReadWholeFile(ComponentPath()), ReadWholeFile(kDistributionLame));
    EXPECT_THAT(servers->Requests(0), testing::Contains(ComponentServers::LanguagePath()));
}

// Only a file that may be loaded counts as installed; one nothing recorded, or changed since, is
// left where it is until the install job replaces it with the maker's published one.
TEST_F(ComponentInstallTest, OnlyAFileThatMayBeLoadedCountsAsInstalled)
{
    enum Step { kLink, kUnrecorded, kRecorded, kChanged };
    // The order matters: the digest recorded by kRecorded stays in the settings, and kUnrecorded
    // uses the same bytes, so run later it would match that digest.
    const struct {
        Step step;
        bool installed;
    } cases[] = {{kLink, true}, {kUnrecorded, false}, {kRecorded, true}, {kChanged, false}};
    const std::string copy = ReadWholeFile(kDistributionLame);
    for (const auto& c : cases) {
        SCOPED_TRACE((int)c.step);
        // Removes the link itself and not its target. Without it the next row's write would go
        // through the link into the distribution's own library.
        unlink(ComponentPath().c_str());
        if (c.step == kLink) {
            // The link counts as installed though no digest has been recorded at this point.
            ASSERT_EQ(symlink(kDistributionLame, ComponentPath().c_str()), 0);
        } else {
            WriteWholeFile(ComponentPath(), copy);
            chmod(ComponentPath().c_str(), 0755);
            if (c.step != kUnrecorded) {
                ASSERT_TRUE(LComponentRecordDigest(kKey, ComponentPath().c_str()));
            }
            // The extra byte comes after the digest was recorded, so the file no longer matches
            // it.
            if (c.step == kChanged)
                WriteWholeFile(ComponentPath(), copy + "x");
        }
        char path[LSTR];
        EXPECT_EQ(LComponentIsComponentInstalled(kKey, path), c.installed);
        // The path is filled in even when the answer is no.
        EXPECT_EQ(path, ComponentPath());
        struct stat st;
        // Uses lstat so that the entry itself is looked at, link or file: asking must not remove
        // what it refuses.
        EXPECT_EQ(lstat(ComponentPath().c_str(), &st), 0);
    }

    // The changed copy is fetched again.
    servers->Serve(0, ComponentServers::LanguagePath());
    servers->ServeVersionFile("3.1");
    CapturingProcessInterface p;
    // Starts from the copy that the last row changed, whose recorded digest no longer fits.
    ASSERT_EQ(Install(p), LPROCESS_COMPLETE);
    EXPECT_EQ(ReadWholeFile(ComponentPath()), copy);
    EXPECT_TRUE(Trusted());
    EXPECT_THAT(servers->Requests(0), testing::Contains(ComponentServers::LanguagePath()));
}

TEST_F(ComponentInstallTest, VersionFileWithoutVersionLeavesTheComponentInstalled)
{
    LSharedSettingSetString(LCOMPONENT_VERSIONS_SECTION, kKey, "");
    servers->Serve(0, ComponentServers::LanguagePath());
    servers->ServeVersionFile("");
    TraceCapture trace;
    CapturingProcessInterface p;
    // A missing version does not stop the installation; it is only traced, and the recorded
    // version stays empty.
    ASSERT_EQ(Install(p), LPROCESS_COMPLETE);
    EXPECT_TRUE(Trusted());
    EXPECT_EQ(RecordedVersion(), "");
    EXPECT_TRUE(trace.Contains("Could not find \"version=\" for component \"mp3codecx64\""));
}

TEST_F(ComponentInstallTest, NoFileIsWritableByOthers)
{
    // An archive whose file is open to everyone, unpacked with an open file-creation mask.
    servers.reset();
    servers = std::make_unique<ComponentServers>(0777);
    ASSERT_TRUE(servers->Listening()) << servers->Why();
    servers->Serve(0, ComponentServers::LanguagePath());
    servers->ServeVersionFile("1.0");
    // The mask belongs to the whole process. It is put back before the result is asserted, because
    // a failed assertion returns at once and would leave it open for later tests.
    mode_t before = umask(0);
    CapturingProcessInterface p;
    lprresult_t result = Install(p);
    umask(before);
    ASSERT_EQ(result, LPROCESS_COMPLETE);
    // The archive's 0777 loses the write bits of group and others (022), which gives 0755.
    EXPECT_EQ(PathMode(ComponentPath()), 0755u);
    EXPECT_TRUE(Trusted());

    // What others left open is closed at start; a link is never followed out of the folder.
    std::string shared = Folder() + "/other";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // mkdir applies the process's mask, so under a mask of 022 it would give 0755; chmod sets the
    // open mode in full.
    chmod(shared.c_str(), 0777);
    WriteWholeFile(shared + "/data", "x");
    chmod((shared + "/data").c_str(), 0666);
    std::string outside = ScratchPath("outside");
    WriteWholeFile(outside, "y");
    chmod(outside.c_str(), 0666);
    ASSERT_EQ(symlink(outside.c_str(), (Folder() + "/link").c_str()), 0);
    chmod(Folder().c_str(), 0777);
    LComponentSetPermissionsForAllComponents();
    for (auto& entry : std::filesystem::recursive_directory_iterator(Folder())) {
        // The mode behind a link belongs to a file outside the folder, which is meant to stay
        // writable and is checked separately below.
        if (entry.is_symlink())
            continue;
        EXPECT_EQ(PathMode(entry.path().string()) & 022, 0u) << entry.path();
    }
    EXPECT_EQ(PathMode(Folder()), 0755u);
    EXPECT_EQ(PathMode(shared), 0755u);
    // Only the write bits go: 0666 becomes 0644, and no execute bit is added.
    EXPECT_EQ(PathMode(shared + "/data"), 0644u);
    EXPECT_EQ(PathMode(outside), 0666u);
    EXPECT_EQ(LComponentGetCountOfFilesWithNoExecutePermission(Folder().c_str()), 1u);
}

TEST_F(ComponentInstallTest, BundledZipInstallsAtStartAndStays)
{
    ScopedScratchBundle bundle;
    std::string shipped = bundle.Folder() + "/resources/resources/components";
    std::filesystem::create_directories(shipped);
    WriteWholeFile(shipped + "/mp3codecx64i.zip", servers->Zip());
    LComponentInstallBundledComponentsFromResourcesFolder();
    EXPECT_EQ(ReadWholeFile(ComponentPath()), ReadWholeFile(kDistributionLame));
    EXPECT_TRUE(Trusted());
    EXPECT_EQ(ReadWholeFile(shipped + "/mp3codecx64i.zip"), servers->Zip());
    // The zip in the bundle was enough, so not even the version file was asked for. The zip itself
    // stays in the bundle.
    EXPECT_THAT(servers->Requests(0), testing::IsEmpty());

    // Once installed it is left as it is.
    struct stat first;
    ASSERT_EQ(stat(ComponentPath().c_str(), &first), 0);
    LComponentInstallBundledComponentsFromResourcesFolder();
    struct stat second;
    ASSERT_EQ(stat(ComponentPath().c_str(), &second), 0);
    // A replaced file would normally have a new inode number, which a comparison of the contents
    // would not show.
    EXPECT_EQ(first.st_ino, second.st_ino);
}

// Run by ProgramsContendingForTheLockInstallOnce in two processes at once.
TEST(ComponentInstallChild, DISABLED_InstallsUnderTheLock)
{
    // Uses no fixture, since its SetUp would delete the folder and the records that both processes
    // share. The disabled name keeps it out of ordinary runs; the parent test starts it by name.
    CapturingProcessInterface p;
    EXPECT_EQ(Install(p), LPROCESS_COMPLETE);
    EXPECT_TRUE(Trusted());
}

TEST_F(ComponentInstallTest, ProgramsContendingForTheLockInstallOnce)
{
    servers->Serve(0, ComponentServers::LanguagePath());
    servers->ServeVersionFile("1.0");
    auto lock = std::make_unique<LSystemLockMutex>(LCOMPONENT_INSTALL_LOCK);
    // Taken before the children start, so neither can install early.
    ASSERT_TRUE(lock->Lock(10000));
    auto first = StartTestInChild("ComponentInstallChild.DISABLED_InstallsUnderTheLock");
    auto second = StartTestInChild("ComponentInstallChild.DISABLED_InstallsUnderTheLock");
    ASSERT_TRUE(first && second);
    // Both wait for the lock before either may go on.
    EXPECT_TRUE(first->WaitForText("LSystemLockMutex::LockForever"));
    EXPECT_TRUE(second->WaitForText("LSystemLockMutex::LockForever"));
    // Released only once both are waiting. Otherwise one could finish before the other had
    // started, and a single download would prove nothing about the lock.
    lock->UnLock();
    ChildResult one = first->Wait();
    ChildResult two = second->Wait();
    EXPECT_EQ(one.ExitCode(), 0) << one.stderrText;
    EXPECT_EQ(two.ExitCode(), 0) << two.stderrText;
    std::vector<std::string> asked = servers->Requests(0);
    // Whichever process gets the lock second must look again and find the component installed, so
    // the zip is fetched once in all.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), ComponentServers::LanguagePath()), 1) << testing::PrintToString(asked);
    EXPECT_TRUE(Trusted());
}
