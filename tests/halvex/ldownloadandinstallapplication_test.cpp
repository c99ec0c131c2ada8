// Installing a missing companion program from the maker's download hosts (two local TLS servers):
// the three addresses, the published digest, the disk image inside the zip, the copy into the
// applications folder, with rights or into the user's own, and the disk-image mounter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/ldownloadandinstallapplication.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/ldmgmounter.h"
#include "platform/security/authorization.h"
#include "support/childprocess.h"
#include "support/companionprograms.h"
#include "support/componentserver.h"
#include "support/randombytes.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"
#include "support/scopedtmpfs.h"
#include "support/scratchfiles.h"
#include "support/ui.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const char kKey[] = "Velora";
const char kZip[] = "veloramaci.zip";
const char kVersionPath[] = "versions/components/veloramaci_mac_es.txt";

std::string UserFolder(void (*get)(char*))
{
    char folder[LSTR];
    get(folder);
    return folder;
}

// A zip of files {name, bytes}, made by the zip program.
std::string ZipOfFiles(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string folder = MakeScratchFolder("zip");
    std::vector<std::string> args = {"zip", "-q", "-X", folder + "/out.zip"};
    for (const auto& file : files) {
        WriteWholeFile(folder + "/" + file.first, file.second);
        args.push_back(file.first);
    }
    ProgramOptions options;
    options.folder = folder;
    if (RunProgram(args, options).ExitCode() != 0)
        return "";
    return ReadWholeFile(folder + "/out.zip");
}

// A disk image holding the bundle "<key>.app" of a fake program that logs into runs, with a
// resource file of resourceBytes random bytes when asked.
std::string ImageOfProgram(const std::string& key, const std::string& runs, size_t resourceBytes = 0)
{
    std::string volume = MakeScratchFolder("volume");
    FakeCompanion fake = MakeFakeCompanion(volume, key, false, "zar.urovizuvirired." + key, runs);
    if (resourceBytes) {
        std::mt19937 rng(7);
        std::filesystem::create_directories(fake.bundle + "/Contents/Resources");
        WriteWholeFile(fake.bundle + "/Contents/Resources/large", RandomBytes<std::string>(rng, resourceBytes));
    }
    return SquashfsImageOf(volume);
}

class DownloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "no widget application can be started in this process";
        servers = std::make_unique<ComponentServers>();
        ASSERT_TRUE(servers->Listening()) << servers->Why();
        shared = MakeScratchFolder("Shared Applications");
        sharedVariable = std::make_unique<ScopedEnv>("KELVARO_APPLICATIONS_FOLDER", shared);
        runs = MakeScratchFolder("runs");
        otherRuns = MakeScratchFolder("otherruns");
        downloads = UserFolder(LFile::GetUserDownloadFolder);
    }
    void TearDown() override
    {
        servers.reset();
        if (!downloads.empty()) {
            std::filesystem::remove_all(downloads);
            std::filesystem::remove_all(UserFolder(LFile::GetUserApplicationsFolder));
        }
    }

    // The program's zip (its preferred image logs into runs, the plain one into otherRuns) at
    // path on host, and its digest in the version file.
    std::string ServeProgram(int host, const std::string& path)
    {
        std::string zip = ZipOfFiles({{std::string(kKey) + "_i.dmg", ImageOfProgram(kKey, runs)},
                                      {std::string(kKey) + ".dmg", ImageOfProgram(kKey, otherRuns)}});
        EXPECT_FALSE(zip.empty());
        servers->Serve(host, path, zip);
        servers->Serve(0, kVersionPath, "sha256=" + Sha256Hex(zip) + "\n");
        return zip;
    }
    // What host was asked for apart from the version file.
    std::vector<std::string> Downloads(int host)
    {
        std::vector<std::string> paths;
        for (const std::string& path : servers->Requests(host))
            if (path != kVersionPath)
                paths.push_back(path);
        return paths;
    }

    std::unique_ptr<ComponentServers> servers;
    std::string shared;
    std::unique_ptr<ScopedEnv> sharedVariable;
    std::string runs;
    std::string otherRuns;
    std::string downloads;
};

TEST_F(DownloadTest, AMissingProgramIsDownloadedFromItsImageInstalledAndStarted)
{
    std::string zip = ServeProgram(0, std::string("components/es/") + kZip);
    PumpingJob job;
    LLaunchApplication data = {false, kKey, "-restore"};
    EXPECT_EQ(Process(job, data), LPROCESS_COMPLETE);
    EXPECT_THAT(job.errors, IsEmpty());
    EXPECT_TRUE(PathIsFolder(shared + "/Velora.app/Contents/MacOS"));
    // The image meant for this build ("_i") was the one installed, and the program started.
    ASSERT_TRUE(Eventually([&] { return !CompanionRuns(runs).empty(); }));
    EXPECT_THAT(CompanionRuns(runs)[0].arguments, ElementsAre("-restore"));
    EXPECT_THAT(CompanionRuns(otherRuns), IsEmpty());
    // The language path answered: the other two were never asked, nor the second host.
    EXPECT_THAT(Downloads(0), ElementsAre(std::string("components/es/") + kZip));
    EXPECT_THAT(Downloads(1), IsEmpty());
    // The download and what it held stay in the Downloads folder.
    EXPECT_EQ(ReadWholeFile(downloads + "/" + kZip), zip);
    EXPECT_TRUE(PathExists(downloads + "/Velora_i.dmg"));
    EXPECT_TRUE(PathExists(downloads + "/Velora.dmg"));
}

struct AddressCase {
    const char* name;
    int host;
    const char* path;
    std::vector<std::string> first;
    std::vector<std::string> second;
};

class DownloadAddresses : public DownloadTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(DownloadAddresses, TheAddressesAreTriedInOrderUntilOneAnswers)
{
    const AddressCase& c = GetParam();
    ServeProgram(c.host, c.path);
    PumpingJob job;
    LDownloadAndInstallApplication data = {kKey};
    EXPECT_EQ(Process(job, data), LPROCESS_COMPLETE);
    EXPECT_TRUE(PathIsFolder(shared + "/Velora.app"));
    EXPECT_EQ(Downloads(0), c.first);
    EXPECT_EQ(Downloads(1), c.second);
    // Installed, nothing is started.
    EXPECT_THAT(CompanionRuns(runs), IsEmpty());
    // Installed already: nothing more is fetched.
    EXPECT_EQ(Process(job, data), LPROCESS_COMPLETE);
    EXPECT_EQ(Downloads(0), c.first);
}

const std::string kEs = std::string("components/es/") + kZip;
const std::string kGeneric = std::string("components/") + kZip;
const std::string kFolder = std::string("velora/") + kZip;

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadAddresses,
    testing::Values(AddressCase{"Generic", 0, "components/veloramaci.zip", {kEs, kGeneric}, {}},
                    AddressCase{"ProgramFolder", 0, "velora/veloramaci.zip", {kEs, kGeneric, kFolder}, {}},
                    AddressCase{"SecondHost", 1, "components/es/veloramaci.zip", {kEs, kGeneric, kFolder}, {kEs}}),
    [](const testing::TestParamInfo<AddressCase>& param) { return param.param.name; });

TEST_F(DownloadTest, ADownloadThatIsNotThePublishedOneIsNeitherInstalledNorStarted)
{
    struct Case {
        const char* name;
        std::string versionFile;
    } cases[] = {
        {"Tampered", "sha256=" + std::string(64, '0') + "\n"},
        {"NoDigest", "version=1.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeProgram(0, std::string("components/es/") + kZip);
        ServeProgram(1, std::string("components/es/") + kZip);
        servers->Serve(0, kVersionPath, c.versionFile);
        PumpingJob job;
        LLaunchApplication data = {false, kKey, nullptr};
        EXPECT_EQ(Process(job, data), LPROCESS_FAILED);
        EXPECT_THAT(job.errors, ElementsAre("Error en la descarga, verifique su conexión internet e intente de nuevo"));
        EXPECT_FALSE(PathExists(shared + "/Velora.app"));
        EXPECT_FALSE(PathExists(downloads + "/" + kZip));
        EXPECT_FALSE(PathExists(downloads + "/Velora_i.dmg"));
        EXPECT_THAT(CompanionRuns(runs), IsEmpty());
    }
}

TEST_F(DownloadTest, AnArchiveWithoutTheImageFails)
{
    std::string zip = ZipOfFiles({{"Other.dmg", ImageOfProgram("Other", runs)}});
    servers->Serve(0, std::string("components/es/") + kZip, zip);
    servers->Serve(0, kVersionPath, "sha256=" + Sha256Hex(zip) + "\n");
    PumpingJob job;
    LDownloadAndInstallApplication data = {kKey};
    EXPECT_EQ(Process(job, data), LPROCESS_FAILED);
    EXPECT_FALSE(PathExists(shared + "/Velora.app"));
    EXPECT_FALSE(PathExists(UserFolder(LFile::GetUserApplicationsFolder) + "/Velora.app"));
}

struct RightsCase {
    const char* name;
    // The privileged start: dismissed by the user, or the copy run (without rights, so it fails
    // as the plain one did).
    bool dismissed;
};

class InstallRights : public DownloadTest, public testing::WithParamInterface<RightsCase> {};

TEST_P(InstallRights, WhenTheSharedFolderRefusesTheCopyTheProgramGoesToTheUsersOwn)
{
    // A folder below a file: no copy can go there, whoever makes it.
    WriteWholeFile(shared + "/file", "");
    sharedVariable->Set(shared + "/file/Applications");
    ServeProgram(0, std::string("components/es/") + kZip);

    std::string program;
    std::vector<std::string> arguments;
    bool dismissed = GetParam().dismissed;
    ScopedOverride<sec::PrivilegedExecutor> executor(
        sec::gExecuteWithPrivileges,
        [&](const std::string& p, const std::vector<std::string>& a, pid_t& pid, int& outputFd) {
            program = p;
            arguments = a;
            std::vector<std::string> args = {"/bin/sh", "-c", "exit 126"};
            if (!dismissed) {
                args = {p};
                args.insert(args.end(), a.begin(), a.end());
            }
            return SpawnWithOutputPipe(args, pid, outputFd);
        });
    PumpingJob job;
    LDownloadAndInstallApplication data = {kKey};
    EXPECT_EQ(Process(job, data), LPROCESS_COMPLETE);
    std::string user = UserFolder(LFile::GetUserApplicationsFolder);
    EXPECT_TRUE(PathIsFolder(user + "/Velora.app/Contents/MacOS"));
    // The copy with rights is one fixed script; the paths are single arguments of it: the folder,
    // the bundle, the folder to make and the bundle's place.
    EXPECT_EQ(program, "/bin/sh");
    ASSERT_EQ(arguments.size(), 7u);
    EXPECT_EQ(arguments[0], "-c");
    EXPECT_THAT(arguments[1], testing::Not(testing::HasSubstr(shared)));
    EXPECT_EQ(arguments[3], shared + "/file/Applications");
    EXPECT_THAT(arguments[4], testing::EndsWith("/Velora.app"));
    EXPECT_EQ(arguments[5], shared + "/file/Applications");
    EXPECT_EQ(arguments[6], shared + "/file/Applications/Velora.app");
    char installed[LSTR];
    EXPECT_TRUE(LLaunchGetInstalledApplicationPath(installed, kKey));
    EXPECT_EQ(std::string(installed), user + "/Velora.app");
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallRights,
                         testing::Values(RightsCase{"Dismissed", true}, RightsCase{"CopyFailsWithRightsToo", false}),
                         [](const testing::TestParamInfo<RightsCase>& param) { return param.param.name; });

// On a machine without the shared folder, whose parent is the administrator's (a read-only file
// system here, that the stand-in for the rights makes writable), the folder is made with rights
// and the program copied into it, under one prompt.
TEST_F(DownloadTest, AMissingSharedFolderIsMadeWithRightsAndTheProgramGoesIntoIt)
{
    ScopedTmpfs opt(shared + "/opt", 16 * 1024 * 1024);
    if (!opt.Mounted())
        GTEST_SKIP() << opt.Why();
    ASSERT_TRUE(opt.SetReadOnly(true));
    const std::string folder = shared + "/opt/Halvex Software";
    sharedVariable->Set(folder);
    ServeProgram(0, std::string("components/es/") + kZip);
    int asked = 0;
    ScopedOverride<sec::PrivilegedExecutor> executor(
        sec::gExecuteWithPrivileges,
        [&](const std::string& p, const std::vector<std::string>& a, pid_t& pid, int& outputFd) {
            asked++;
            opt.SetReadOnly(false);
            std::vector<std::string> args = {p};
            args.insert(args.end(), a.begin(), a.end());
            return SpawnWithOutputPipe(args, pid, outputFd);
        });
    PumpingJob job;
    LDownloadAndInstallApplication data = {kKey};
    EXPECT_EQ(Process(job, data), LPROCESS_COMPLETE);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(PathIsFolder(folder + "/Velora.app/Contents/MacOS"));
    EXPECT_EQ(PathMode(folder), 0755u);
    EXPECT_FALSE(PathExists(UserFolder(LFile::GetUserApplicationsFolder) + "/Velora.app"));
    char installed[LSTR];
    EXPECT_TRUE(LLaunchGetInstalledApplicationPath(installed, kKey));
    EXPECT_EQ(std::string(installed), folder + "/Velora.app");
}

TEST_F(DownloadTest, ACopyThatFailsHalfWayLeavesNothingBehindForTheNextOne)
{
    // The shared folder has room for the start of the bundle only.
    ScopedTmpfs small(shared + "/small", 256 * 1024);
    if (!small.Mounted())
        GTEST_SKIP() << small.Why();
    sharedVariable->Set(shared + "/small");
    std::string zip = ZipOfFiles({{std::string(kKey) + ".dmg", ImageOfProgram(kKey, runs, 1024 * 1024)}});
    servers->Serve(0, std::string("components/es/") + kZip, zip);
    servers->Serve(0, kVersionPath, "sha256=" + Sha256Hex(zip) + "\n");
    ScopedOverride<sec::PrivilegedExecutor> executor(
        sec::gExecuteWithPrivileges, [&](const std::string&, const std::vector<std::string>&, pid_t& pid, int& outputFd) {
            return SpawnWithOutputPipe({"/bin/sh", "-c", "exit 126"}, pid, outputFd);
        });
    PumpingJob job;
    LLaunchApplication data = {false, kKey, nullptr};
    EXPECT_EQ(Process(job, data), LPROCESS_COMPLETE);
    // Not a broken bundle that would count as installed in the shared folder: the user's copy.
    EXPECT_FALSE(PathExists(shared + "/small/Velora.app"));
    std::string user = UserFolder(LFile::GetUserApplicationsFolder);
    EXPECT_EQ(ReadWholeFile(user + "/Velora.app/Contents/Resources/large").size(), 1024u * 1024u);
    ASSERT_TRUE(Eventually([&] { return !CompanionRuns(runs).empty(); }));
}

TEST(DMGMounter, AnImageIsOpenedInAPrivateFolderThatGoesWithTheObject)
{
    std::string volume = MakeScratchFolder("volume");
    MakeFakeCompanion(volume, "Tool", false);
    std::string image = MakeScratchFolder("images") + "/Tool.dmg";
    WriteWholeFile(image, SquashfsImageOf(volume));
    std::string notAnImage = MakeScratchFolder("images") + "/Broken.dmg";
    WriteWholeFile(notAnImage, "not a disk image");

    std::string temp;
    {
        LDMGMounter mounter(image.c_str());
        std::string mounted = mounter.GetMountedFolder();
        ASSERT_FALSE(mounted.empty());
        temp = mounter.szTempFolder;
        EXPECT_EQ(PathMode(temp), 0700u);
        EXPECT_EQ(mounted.rfind(temp + "/", 0), 0u);
        EXPECT_TRUE(PathExists(mounted + "/Tool.app/Contents/Info.plist"));
    }
    EXPECT_FALSE(PathExists(temp));
    {
        LDMGMounter mounter(notAnImage.c_str());
        EXPECT_STREQ(mounter.GetMountedFolder(), "");
        temp = mounter.szTempFolder;
        EXPECT_FALSE(temp.empty());
    }
    EXPECT_FALSE(PathExists(temp));
}

} // namespace
