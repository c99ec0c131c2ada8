// Starting other programs: bundles through the workspace, plain programs with an argument vector
// and no shell, waiting for their end and cancelling that wait. The programs are scripts the tests
// make, which log their pid and arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kitbase/halvex/lrunexternalapplication.h"
#include "support/companionprograms.h"
#include "support/scratchfiles.h"
#include "support/ui.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

class RunExternalTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test's body from running, but TearDown still runs, with both
        // folders empty.
        if (!ui::Start())
            GTEST_SKIP() << "no widget application can be started in this process";
        folder = MakeScratchFolder("runexternal");
        runs = MakeScratchFolder("runs");
    }
    void TearDown() override
    {
        // runs is empty when SetUp skipped before making the folders; there is nothing to end
        // then.
        if (!runs.empty())
            EndCompanions(runs);
    }

    // Returns what is logged once count runs are there or the wait has run out. The result can be
    // shorter or longer than count, so callers check its size before they index it.
    std::vector<CompanionRun> WaitForRuns(size_t count)
    {
        Eventually([&] { return CompanionRuns(runs).size() >= count; });
        return CompanionRuns(runs);
    }

    std::string folder;
    // Where the started scripts log their pid and arguments; EndCompanions finds the programs to
    // end through it.
    std::string runs;
};

bool RunLogged(void* runs)
{
    return !CompanionRuns(*static_cast<std::string*>(runs)).empty();
}

struct BundleCase {
    const char* name;
    // The folder the bundle lives in, below the scratch folder.
    const char* subfolder;
    const char* arguments;
    // The arguments the program must log, in order and without the quotes that grouped them.
    std::vector<std::string> expected;
};

class RunBundle : public RunExternalTest, public testing::WithParamInterface<BundleCase> {};

TEST_P(RunBundle, TheBundleGetsTheArgumentsAsTheLineGroupsThem)
{
    const BundleCase& c = GetParam();
    FakeCompanion fake = MakeFakeCompanion(folder + "/" + c.subfolder, "Companion", false, "zar.urovizuvirired.c", runs);
    // The path is quoted because a blank would end it, as in "My Apps". Without arguments nothing
    // follows the closing quote, and the program must log an empty list.
    std::string line = "\"" + fake.bundle + "\"" + (c.arguments[0] ? std::string(" ") + c.arguments : "");
    PumpingJob job;
    EXPECT_EQ(ProcessRunExternalApplication(job, line.c_str()), LPROCESS_COMPLETE);
    // The job does not wait for the bundle's end, so the log may appear after it returns.
    std::vector<CompanionRun> started = WaitForRuns(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_THAT(started[0].arguments, ElementsAreArray(c.expected));
    EXPECT_THAT(job.errors, IsEmpty());
}

// The name of a case becomes part of the test's name, where googletest allows letters, digits and
// underscores, so it must have no blanks and be unique in the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunBundle,
    testing::Values(BundleCase{"OneOption", "apps", "-restore", {"-restore"}},
                    BundleCase{"FolderWithABlank", "My Apps", "-restore", {"-restore"}},
                    BundleCase{"QuotedFileWithBlanks", "apps", "\"/music/a b.wav\" -x", {"/music/a b.wav", "-x"}},
                    BundleCase{"NoArguments", "My Apps", "", {}}),
    [](const testing::TestParamInfo<BundleCase>& param) { return param.param.name; });

TEST_F(RunExternalTest, BundlesThatCannotStartAreReportedWithTheirError)
{
    // The empty identifier makes a bundle that exists but can't be identified, which gives a
    // different error from a missing path.
    FakeCompanion anonymous = MakeFakeCompanion(folder + "/apps", "Anonymous", false, "", runs);
    FakeCompanion blank = MakeFakeCompanion(folder + "/My Apps", "Companion", false, "zar.urovizuvirired.c", runs);
    struct Case {
        std::string line;
        std::string error;
    } cases[] = {
        {folder + "/nowhere/Missing.app -restore", folder + "/nowhere/Missing.app no existe"},
        // Without quotes a blank ends the program's path.
        {blank.bundle + " -restore", folder + "/My no existe"},
        {"\"" + anonymous.bundle + "\"",
         "Error al obtener el identificador del paquete para la aplicación \"" + anonymous.bundle + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PumpingJob job;
        EXPECT_EQ(ProcessRunExternalApplication(job, c.line.c_str()), LPROCESS_FAILED);
        EXPECT_THAT(job.errors, ElementsAre(c.error));
    }
    PumpingJob job;
    EXPECT_EQ(ProcessRunExternalApplication(job, ""), LPROCESS_FAILED);
    // Checked after all the launches, the empty line included: none of them may have started a
    // program.
    EXPECT_THAT(CompanionRuns(runs), IsEmpty());
}

TEST_F(RunExternalTest, APlainProgramGetsShellTextAsDataAndNoShellRunsIt)
{
    std::string tool = MakeFakeTool(folder + "/bin dir", "tool", false, runs);
    std::string marker = folder + "/x";
    // A closing quote ends an argument even without a blank after it: "/music/rec"; gives
    // "/music/rec" and then ";". Single quotes group nothing, so 'c d' becomes "'c" and "d'". The
    // rest of the shell's signs reach the program as plain characters.
    struct Case {
        std::string arguments;
        std::vector<std::string> expected;
    } cases[] = {
        // A file name that closes the quotes around it and goes on as a shell command.
        {"\"/music/rec\"; touch " + marker + "; \".wav\"", {"/music/rec", ";", "touch", marker + ";", ".wav"}},
        {"$(touch " + marker + ") `touch " + marker + "` | touch " + marker,
         {"$(touch", marker + ")", "`touch", marker + "`", "|", "touch", marker}},
        {"\"a b\" 'c d'", {"a b", "'c", "d'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Empties the log so that the count of one run below is for this case alone.
        std::filesystem::remove_all(runs);
        std::filesystem::create_directories(runs);
        std::string line = "\"" + tool + "\" " + c.arguments;
        PumpingJob job;
        // This call returns after the tool has ended, so its log can be read at once. A shell that
        // ran the line would have made the marker file by then.
        ASSERT_EQ(ProcessRunExternalApplicationWaitToFinish(job, line.c_str()), LPROCESS_COMPLETE);
        std::vector<CompanionRun> started = CompanionRuns(runs);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_THAT(started[0].arguments, ElementsAreArray(c.expected));
        EXPECT_FALSE(PathExists(marker));
    }
}

TEST_F(RunExternalTest, APlainProgramThatCannotStartIsAFailureWaitedForOrNot)
{
    // The file is there but may not be executed.
    std::string tool = MakeFakeTool(folder + "/bin", "locked tool", false, runs);
    // Mode 0644 has no execute bit, so the system refuses to execute the script even for root.
    ASSERT_EQ(chmod(tool.c_str(), 0644), 0);
    std::string line = "\"" + tool + "\" -restore";
    // A failed start has to be reported in both modes: a caller that does not wait must not get
    // LPROCESS_COMPLETE for a program that never ran.
    for (bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "waited for" : "not waited for");
        PumpingJob job;
        LProcessRunExternalExeData data = {line.c_str(), wait};
        EXPECT_EQ(Process(job, data), LPROCESS_FAILED);
    }
    EXPECT_THAT(CompanionRuns(runs), IsEmpty());
}

TEST_F(RunExternalTest, OnlyTheMakersBundlesStartAgainWhileTheyRun)
{
    // The identifier's beginning decides. A bundle under "zar.urovizuvirired." or "com.Halvex
    // Software." gets a second run while the first still runs; one under "com.example." does not,
    // though its launch also returns LPROCESS_COMPLETE.
    struct Case {
        const char* key;
        const char* identifier;
        size_t runs;
    } cases[] = {
        {"Instancia1", "zar.urovizuvirired.Instancia1", 2},
        {"Instancia2", "com.Halvex Software.Instancia2", 2},
        {"Instancia3", "com.example.Instancia3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A folder for each case keeps the counts apart. It hides the fixture's runs, which
        // TearDown cleans up, so the programs of this loop must be ended inside it.
        std::string caseRuns = MakeScratchFolder("runs");
        std::string line = "\"" + MakeFakeCompanion(folder, c.key, true, c.identifier, caseRuns).bundle + "\"";
        PumpingJob job;
        ASSERT_EQ(ProcessRunExternalApplication(job, line.c_str()), LPROCESS_COMPLETE);
        // The first run must be logged before the second launch, or there would be no running
        // program for that launch to find.
        ASSERT_TRUE(Eventually([&] { return CompanionRuns(caseRuns).size() == 1; }));
        EXPECT_EQ(ProcessRunExternalApplication(job, line.c_str()), LPROCESS_COMPLETE);
        if (c.runs == 2) {
            EXPECT_TRUE(Eventually([&] { return CompanionRuns(caseRuns).size() == 2; }));
        } else {
            // The second launch only found it running: no second run shows up.
            EXPECT_FALSE(Eventually([&] { return CompanionRuns(caseRuns).size() == 2; }, 1));
        }
        // The pids are taken before the programs are told to end, so that the loop below can wait
        // for each of them to be gone.
        std::vector<CompanionRun> started = CompanionRuns(caseRuns);
        EndCompanions(caseRuns);
        for (const CompanionRun& run : started)
            EXPECT_TRUE(Eventually([&] { return !ProcessAlive(run.pid); }));
    }
}

struct WaitCase {
    const char* name;
    bool bundle;
    // False makes the job return once the program is started.
    bool wait;
    // The user stops the job while it waits; it has a meaning only together with wait.
    bool cancel;
    lprresult_t result;
    // The program still runs when the job returns.
    bool running;
};

class WaitForProgram : public RunExternalTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForProgram, TheJobLastsAsLongAsAskedAndCancelLeavesTheProgramRunning)
{
    const WaitCase& c = GetParam();
    std::string line;
    if (c.bundle)
        line = "\"" + MakeFakeCompanion(folder + "/My Apps", "Lingering", true, "zar.urovizuvirired.l", runs).bundle +
               "\"";
    else
        line = "\"" + MakeFakeTool(folder + "/bin", "lingering tool", true, runs) + "\"";
    line += " -restore";

    // Once the program runs and the job waits for its end (a bundle's wait says so), the
    // program is let go, or the user cancels.
    struct Waiting {
        std::string* runs;
        bool bundle;
        bool cancel;
    } waiting = {&runs, c.bundle, c.cancel};
    PumpingJob job;
    job.context = &waiting;
    // The lambda captures nothing and gets the test's state through context. It can be called many
    // times during the wait, and does nothing until both signs are there.
    job.onWait = [](PumpingJob& j, void* context) {
        Waiting* w = static_cast<Waiting*>(context);
        // A bundle's job goes through other statuses first, so its last one must begin with
        // "Esperando por". For a plain program the log of its run is the sole sign.
        bool waitsForTheEnd = !w->bundle || (!j.statuses.empty() && j.statuses.back().rfind("Esperando por", 0) == 0);
        // Acting before the run is logged could cancel a job whose program has not yet started,
        // and the checks on its pid and arguments would have nothing to look at.
        if (!waitsForTheEnd || !RunLogged(w->runs))
            return;
        if (w->cancel)
            j.stop = true;
        else
            EndCompanions(*w->runs);
    };
    // data holds a pointer into line, so line must stay unchanged until Process returns.
    LProcessRunExternalExeData data = {line.c_str(), c.wait};
    lprresult_t result = Process(job, data);
    EXPECT_EQ(result, c.result) << CompanionReport(runs);
    // A job that does not wait can return before the program has logged its start.
    std::vector<CompanionRun> started = WaitForRuns(1);
    ASSERT_EQ(started.size(), 1u) << CompanionReport(runs);
    const int pid = started[0].pid;
    EXPECT_THAT(started[0].arguments, ElementsAre("-restore")) << CompanionReport(runs, pid);
    if (c.running) {
        EXPECT_TRUE(ProcessAlive(pid)) << CompanionReport(runs, pid);
    } else {
        // The job ended with the program, which only ends once it is let go.
        EXPECT_FALSE(ProcessAlive(pid)) << CompanionReport(runs, pid);
        // The quit file shows that the program was let go from onWait and did not end for some
        // other reason.
        EXPECT_TRUE(PathExists(runs + "/quit"));
    }
    if (c.wait && c.bundle) {
        EXPECT_THAT(job.statuses, testing::Contains("Esperando por Lingering"));
    }
    // The cancelled and the not-waited programs still run here. They are let go, and the test
    // stays until the pid is gone so that no program outlives it.
    EndCompanions(runs);
    EXPECT_TRUE(Eventually([&] { return !ProcessAlive(pid); })) << CompanionReport(runs, pid);
}

// Cancelling ends the job with LPROCESS_STOPPED but leaves the program running, for bundles and
// plain programs alike. Of the six cases, the two that are waited for without a cancel are those
// where the program is gone when the job returns.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForProgram,
    testing::Values(WaitCase{"BundleWaited", true, true, false, LPROCESS_COMPLETE, false},
                    WaitCase{"BundleCancelled", true, true, true, LPROCESS_STOPPED, true},
                    WaitCase{"BundleNotWaited", true, false, false, LPROCESS_COMPLETE, true},
                    WaitCase{"PlainWaited", false, true, false, LPROCESS_COMPLETE, false},
                    WaitCase{"PlainCancelled", false, true, true, LPROCESS_STOPPED, true},
                    WaitCase{"PlainNotWaited", false, false, false, LPROCESS_COMPLETE, true}),
    [](const testing::TestParamInfo<WaitCase>& param) { return param.param.name; });

} // namespace
