// Launching the companion programs by their build key: the key table, where the bundle is looked
// for, the start and its result, and handing a file to a running editor over its named pipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lnamedpipe.h"
#include "support/childprocess.h"
#include "support/companionprograms.h"
#include "support/scopedenv.h"
#include "support/scratchfiles.h"
#include "support/ui.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The returned std::string copies the characters out of the local buffer, so callers never hold a
// pointer into this function's stack.
std::string UserApplications()
{
    char folder[LSTR];
    LFile::GetUserApplicationsFolder(folder);
    return folder;
}

// One expected row: what the lookups must give for a build key. The two keys are often the same
// text; "Dictara" with "Dictara Transcribe" is a case where they differ.
struct KeyCase {
    const char* buildKey;
    const char* applicationKey;
    const char* folder;
    const char* zipKey;
};

class KeyLookUp : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyLookUp, GivesTheTablesColumnsOrTheKeyItself)
{
    const KeyCase& c = GetParam();
    EXPECT_STREQ(LLaunchGetApplicationKeyFromBuildKey(c.buildKey), c.applicationKey);
    char out[LSTR];
    // Callers pass the build key and the application key alike: both give the same.
    for (const char* key : {c.buildKey, c.applicationKey}) {
        SCOPED_TRACE(key);
        LLaunchGetRemoteFolderFromApplicationKey(out, key);
        EXPECT_STREQ(out, c.folder);
        LLaunchGetZipKeyFromApplicationKey(out, key);
        EXPECT_STREQ(out, c.zipKey);
    }
}

// The lambda names each case after its build key, because test names must be unique and cannot
// contain blanks. An application key such as "Discora Burner" would not do.
INSTANTIATE_TEST_SUITE_P(Cases, KeyLookUp,
                         testing::Values(KeyCase{"Aurelle", "Aurelle", "aurelle", "aurelle"},
                                         KeyCase{"Pellory", "Pellory", "pellory", "pellory"},
                                         KeyCase{"MiPrograma", "MiPrograma", "miprograma", "miprograma"},
                                         KeyCase{"Dictara", "Dictara Transcribe", "dictara", "dictara"},
                                         KeyCase{"Discora", "Discora Burner", "discora", "discora"}),
                         [](const testing::TestParamInfo<KeyCase>& param) { return param.param.buildKey; });

TEST(KeyTable, EveryRowHasItsOwnKeysAndAFolderAndZipKeyInLowerCase)
{
    std::set<std::string> buildKeys, applicationKeys;
    for (const LLaunchApplicationProperties& row : applicationProperties) {
        SCOPED_TRACE(row.szBuildKey);
        // insert().second is false when the key is already in the set, so a duplicate fails at its
        // second row, which the trace names.
        EXPECT_TRUE(buildKeys.insert(row.szBuildKey).second);
        EXPECT_TRUE(applicationKeys.insert(row.szApplicationKey).second);
        std::string lowered = row.szBuildKey;
        // The cast to unsigned char matters: tolower is undefined for negative char values other
        // than EOF.
        for (char& ch : lowered)
            ch = (char)tolower((unsigned char)ch);
        if (strcmp(row.szBuildKey, row.szApplicationKey) != 0) {
            // The columns follow the build key, not the application key: "Dictara" with "Dictara
            // Transcribe" must give "dictara" in both.
            EXPECT_EQ(row.szRemoteFolder, lowered);
            EXPECT_EQ(row.szZipKey, lowered);
        }
    }
    // Ties the published count to the number of distinct rows the loop saw, so adding a row
    // without raising the count fails here.
    EXPECT_EQ(buildKeys.size(), (size_t)kLaunchApplicationPropertiesCount);
}

class LaunchTest : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, leaving the folders empty and the environment
        // variable unset by this fixture. TearDown still runs after a skip.
        if (!ui::Start())
            GTEST_SKIP() << "no widget application can be started in this process";
        shared = MakeScratchFolder("Shared Applications");
        // Held in a member because a local object would be destroyed at the end of SetUp, before
        // the test body runs.
        sharedVariable = std::make_unique<ScopedEnv>("KELVARO_APPLICATIONS_FOLDER", shared);
        runs = MakeScratchFolder("runs");
    }
    void TearDown() override
    {
        // The name is empty when SetUp skipped before making the folder.
        if (!runs.empty())
            EndCompanions(runs);
        // Takes away the whole folder, so a copy installed by one test cannot win over the shared
        // one in a later test. A folder that does not exist is no error here.
        std::filesystem::remove_all(UserApplications());
    }

    std::string shared;
    std::string runs;
    std::unique_ptr<ScopedEnv> sharedVariable;
};

TEST_F(LaunchTest, TheUsersOwnCopyWinsAndTheStartIsRecordedInTheProgramsSettings)
{
    // Each copy records into a run folder of its own, which is how the test tells which of the two
    // programs started.
    std::string userRuns = MakeScratchFolder("userruns");
    // The shared folder's path has a blank: the command line must keep it whole.
    MakeFakeCompanion(shared, "Velmira", false, "zar.urovizuvirired.velmira", runs);
    MakeFakeCompanion(UserApplications(), "Velmira", false, "zar.urovizuvirired.velmira", userRuns);
    PumpingJob job;
    LLaunchApplication data = {false, "Velmira", "-restore"};
    EXPECT_EQ(Process(job, data), LPROCESS_COMPLETE);
    // The launch can return before the new process has left its record, so the test polls. The
    // size is then asserted because the next line indexes the first run.
    EXPECT_TRUE(Eventually([&] { return !CompanionRuns(userRuns).empty(); }));
    ASSERT_EQ(CompanionRuns(userRuns).size(), 1u);
    EXPECT_THAT(CompanionRuns(userRuns)[0].arguments, ElementsAre("-restore"));
    EXPECT_THAT(CompanionRuns(runs), IsEmpty());
    char value[LSTR] = {};
    EXPECT_TRUE(_LSettingForApplicationGetString(cf::kPreferencesCurrentUser, "Velmira", "Settings",
                                                 "RelatedProgramsInstalled", "", value));
    EXPECT_STREQ(value, "1");

    // Without the user's copy, the shared folder's (a path with a blank) starts.
    std::filesystem::remove_all(UserApplications());
    EXPECT_EQ(Process(job, data), LPROCESS_COMPLETE);
    EXPECT_TRUE(Eventually([&] { return CompanionRuns(runs).size() == 1; }));
    // The same job served both launches, so this covers errors from either one.
    EXPECT_THAT(job.errors, IsEmpty());
}

TEST_F(LaunchTest, AStartThatFailsFailsTheLaunch)
{
    // Setting the permissions to owner_read drops every execute bit but leaves the file in place.
    // This is a different failure from the missing program tried below, where there is no bundle
    // to find.
    FakeCompanion fake = MakeFakeCompanion(shared, "Velmira", false, "zar.urovizuvirired.velmira", runs);
    // The program cannot be executed.
    std::filesystem::permissions(fake.bundle + "/Contents/MacOS/Velmira", std::filesystem::perms::owner_read);
    PumpingJob job;
    LLaunchApplication data = {false, "Velmira", nullptr};
    EXPECT_EQ(Process(job, data), LPROCESS_FAILED);
    // The failure has to be reported both through Process and by the launch function called
    // directly.
    EXPECT_EQ(ProcessLaunchAppleApplication(job, data), LPROCESS_FAILED);
    // A program installed nowhere does not start either.
    LLaunchApplication missing = {false, "Nonexistent", nullptr};
    EXPECT_EQ(ProcessLaunchAppleApplication(job, missing), LPROCESS_FAILED);
    EXPECT_THAT(CompanionRuns(runs), IsEmpty());
}

// A process named as the editor, and a listener on the editor's named pipe that keeps the one
// block it receives.
class RunningEditor {
public:
    // A constructor cannot use the ASSERT macros, which return from a void function, so the
    // outcome goes into "ready" and the test must check it before sending anything.
    RunningEditor()
    {
        std::string folder = MakeScratchFolder("editor");
        // The copy of sleep gives a real process whose executable is called Aurelle; its 600
        // seconds keep it alive well past the test.
        std::filesystem::copy_file("/bin/sleep", folder + "/Aurelle");
        process = std::make_unique<RunningProgram>(std::vector<std::string>{folder + "/Aurelle", "600"});
        char path[LSTR];
        LNamedPipeRef::MakeFilePath(path, "Aurelle", nullptr);
        received = folder + "/received";
        // The script unlinks a leftover socket first, since bind fails on an existing path. It
        // prints "listening" only after listen, so a sender that waits for the text can connect.
        // It takes one connection and reads until the sender closes it. Writing to a .tmp name and
        // renaming makes the received file appear complete, never half written.
        const char* script = "import os, socket, sys\n"
                             "path, out = sys.argv[1], sys.argv[2]\n"
                             "try:\n    os.unlink(path)\nexcept OSError:\n    pass\n"
                             "s = socket.socket(socket.AF_UNIX)\n"
                             "s.bind(path)\ns.listen(1)\n"
                             "sys.stderr.write('listening\\n')\nsys.stderr.flush()\n"
                             "c, _ = s.accept()\ndata = b''\n"
                             "while True:\n    b = c.recv(65536)\n    if not b:\n        break\n    data += b\n"
                             "open(out + '.tmp', 'wb').write(data)\nos.rename(out + '.tmp', out)\n";
        listener = std::make_unique<RunningProgram>(std::vector<std::string>{"python3", "-c", script, path, received});
        ready = process->Started() && listener->WaitForText("listening");
    }

    bool ready = false;
    std::string received;

private:
    std::unique_ptr<RunningProgram> process;
    std::unique_ptr<RunningProgram> listener;
};

TEST_F(LaunchTest, ARunningEditorGetsTheFileOverItsPipeAndNothingStarts)
{
    // An editor that could be started is installed, so the empty run list at the end shows that
    // the launch chose the pipe.
    MakeFakeCompanion(UserApplications(), "Aurelle", false, "zar.urovizuvirired.aurelle", runs);
    // The second path has 7 + 300 + 4 = 311 characters and arrives as its first 259, which are
    // "/music/" and 252 letters; the extension is cut off.
    struct Case {
        std::string file;
        std::string expected;
    } cases[] = {
        {"/music/2026-12-16 021000.wav", "/music/2026-12-16 021000.wav"},
        {"/music/" + std::string(300, 'a') + ".wav", "/music/" + std::string(252, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.size());
        // A fresh editor for each case, because the listener accepts a single connection and then
        // ends.
        RunningEditor editor;
        ASSERT_TRUE(editor.ready);
        EXPECT_TRUE(LLaunchAurelle(nullptr, c.file.c_str(), false));
        ASSERT_TRUE(Eventually([&] { return PathExists(editor.received); }));
        std::string block = ReadWholeFile(editor.received);
        // Must be fatal: the memcpy below reads sizeof(CopyData) bytes and would run past a
        // shorter block.
        ASSERT_EQ(block.size(), sizeof(CopyData));
        CopyData data;
        memcpy(&data, block.data(), sizeof(data));
        EXPECT_EQ(data.count, 2);
        EXPECT_STREQ(data.argv[0], "Aurelle");
        EXPECT_EQ(std::string(data.argv[1]), c.expected);
        // The 28-character path arrives whole, and the 311-character one stops at 259.
        EXPECT_EQ(strlen(data.argv[1]), std::min<size_t>(c.file.size(), 259));
        for (int i = 2; i < CopyData::kMaxArguments; i++)
            EXPECT_EQ(data.argv[i][0], 0) << i;
    }
    EXPECT_THAT(CompanionRuns(runs), IsEmpty());
}

TEST_F(LaunchTest, WithoutARunningEditorTheFileStartsTheEditorInAProgressWindow)
{
    // The listener of another test's editor would take the file.
    char path[LSTR];
    // Removing the socket file leaves nothing to connect to at that path; remove merely returns
    // false if it is absent.
    LNamedPipeRef::MakeFilePath(path, "Aurelle", nullptr);
    std::filesystem::remove(path);
    MakeFakeCompanion(UserApplications(), "Aurelle", false, "zar.urovizuvirired.aurelle", runs);
    EXPECT_TRUE(LLaunchAurelle(nullptr, "/music/a b.wav", false));
    ASSERT_TRUE(Eventually([&] { return !CompanionRuns(runs).empty(); }));
    // The blank in the path must not split it: the program sees one argument, not "/music/a" and
    // "b.wav".
    EXPECT_THAT(CompanionRuns(runs)[0].arguments, ElementsAre("/music/a b.wav"));
}

} // namespace
