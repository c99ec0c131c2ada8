/*
 * Runs LVADLoad and LVADUnload against a scratch program folder, null audio hardware and scripted
 * prompts, so no real driver, alert or administrator rights are touched. Plain runs execute a real
 * shell script that notes its arguments in a file, while privileged runs go to a hook that takes
 * its exit statuses from a queue. Two things tell the loader about the driver: a control variable,
 * which is a file in the runtime folder, and a listed audio device. Tests arrange both through the
 * fixture's helpers before the call, then compare the noted runs, alerts, trace, default output
 * and file content.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kitbase/mac/lavcapture.h"
#include "kitbase/mac/lvadload.h"
#include "kitbase/unix/lnamedpipe.h"
#include "platform/appkit/alert.h"
#include "platform/avfoundation/capturedevice.h"
#include "platform/security/authorization.h"
#include "support/nullaudio.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using namespace ca;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Queued among the exit statuses, so a dismissed prompt reaches the loader through the waiter as
// the status of a privileged run.
constexpr int kDismissed = sec::kPrivilegedDismissed;

// The rows sit on the edges of the ranges: 10.5 still gets the oldest folder, 10.6 and 10.7 share
// one, and 10.8 begins the last. The 11.0 row guards against comparing the minor number alone,
// since 0 is below 8 and yet the newest folder is due.
TEST(VirtualDeviceLoader, DriverFolderFollowsTheSystemRelease)
{
    struct Case {
        unsigned major, minor;
        const char* folder;
    };
    const Case cases[] = {
        {10, 5, "resources/driver-10.4-ppc-i386"},   {10, 6, "resources/driver-10.6-i386-x86_64"},
        {10, 7, "resources/driver-10.6-i386-x86_64"}, {10, 8, "resources/driver-10.8-x86_64-signed"},
        {10, 15, "resources/driver-10.8-x86_64-signed"}, {11, 0, "resources/driver-10.8-x86_64-signed"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(LVADGetKextFolder(c.major, c.minor), c.folder) << c.major << "." << c.minor;
}

// An installed program in a scratch folder whose name shell syntax would break apart: a loader
// script that notes its arguments and exits with the status the test chose, and the driver bundle.
// The privileged runs are noted and answered by the test; the device appears in the null
// hardware when the test says so.
class LoaderTest : public testing::Test {
protected:
    // The hooks and the null hardware are members, so they are in place before this runs. What is
    // left is the part that depends on the folder's name, the control variable's file and the
    // alert script.
    void SetUp() override
    {
        folder = MakeScratchFolder("vad 'a b';$(x) ");
        ASSERT_EQ(mkdir((folder + "/resources").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "/resources/driver-10.8-x86_64-signed").c_str(), 0700), 0);
        bundle = folder + "/resources/driver-10.8-x86_64-signed/KelvaroVirtualAudioDevice.kext";
        // The bundle stays an empty folder, which lets the missing-bundle test take it away with a
        // bare rmdir.
        ASSERT_EQ(mkdir(bundle.c_str(), 0700), 0);
        loader = folder + "/resources/loaddriver";
        // The script finds its own folder through $0, so it needs no environment. It always prints
        // three fields, and a missing exit file for the verb counts as status 0. It touches
        // neither the control variable nor the device; tests change those themselves.
        WriteWholeFile(loader, "#!/bin/sh\n"
                               "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> \"$(dirname \"$0\")/runs\"\n"
                               "exit $(cat \"$(dirname \"$0\")/exit-$1\" 2>/dev/null || echo 0)\n");
        ASSERT_EQ(chmod(loader.c_str(), 0700), 0);
        // Held in an optional because the value is known only once the scratch folder exists;
        // TearDown resets it.
        bundleVariable.emplace("KELVARO_BUNDLE_PATH", folder);

        speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);

        variable = std::string(getenv("XDG_RUNTIME_DIR")) + "/kelvaro/debug.halvex_kelvaro_pipe_path_out";
        // The result is ignored because the folder may remain from an earlier test. The file lies
        // outside the scratch folder for the same reason it is unlinked next: a leftover would
        // look like a loaded driver.
        mkdir((std::string(getenv("XDG_RUNTIME_DIR")) + "/kelvaro").c_str(), 0700);
        unlink(variable.c_str());

        // Answers are used up in order, and an empty queue means the first button, so a test that
        // expects no particular choice needs to queue nothing.
        appkit::SetAlertScript([this](appkit::Alert& alert) {
            shown.push_back(alert.messageText + " / " + alert.informativeText);
            long answer = appkit::kAlertFirstButtonReturn;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        });
    }
    void TearDown() override
    {
        // The script captures this fixture, so it must be gone before the fixture is.
        appkit::SetAlertScript(nullptr);
        bundleVariable.reset();
        unlink(variable.c_str());
    }

    // The driver registers its control variable, as loading does.
    void DriverRegisters() { WriteWholeFile(variable, ""); }
    // Does nothing while recorder is set, so repeated wait steps add one device at most. A test
    // that removes the device must also zero recorder, or it never comes back.
    void DeviceAppears()
    {
        if (!recorder)
            recorder = hw->AddDevice(NullAudioDevice::Output(LVAD_DEVICE_NAME, kAudioDeviceTransportTypeVirtual));
    }
    // The status is kept per verb in a file and holds for all later plain runs with that verb
    // until it is written again.
    void LoaderExits(const char* verb, int status)
    {
        WriteWholeFile(folder + "/resources/exit-" + verb, std::to_string(status) + "\n");
    }
    // One entry per finished line. Tests that expect no run rely on a missing file reading as
    // empty text.
    std::vector<std::string> PlainRuns()
    {
        std::vector<std::string> runs;
        std::string text = ReadWholeFile(folder + "/resources/runs");
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            runs.push_back(text.substr(at, end - at));
        return runs;
    }
    // The closing bar is the script's empty third field. Had the bundle path been split at one of
    // its blanks, a piece of it would stand there and the comparison would fail.
    std::string Run(const char* verb) { return std::string(verb) + "|" + bundle + "|"; }
    static std::string SocketPath()
    {
        char path[LSTR];
        LNamedPipeRef::MakeFilePath(path, LVAD_PIPE_NAME, nullptr);
        return std::string(path);
    }

    std::string folder, bundle, loader, variable;
    std::optional<ScopedEnv> bundleVariable;
    ScopedNullAudioHardware hw;
    // Zero means not added yet; DeviceAppears and the tests check recorder for that.
    AudioDeviceID speakers = 0, recorder = 0;
    std::vector<std::string> shown;
    std::deque<long> answers;
    std::vector<std::string> opened;
    ScopedOverride<av::SettingsOpener> opener{av::gOpenSecuritySettings, [this](const std::string& anchor) {
                                                  opened.push_back(anchor);
                                                  return true;
                                              }};

    // Privileged runs: what was asked, and the exit statuses the test gives them in turn (0 when
    // none is left). A load run that exits 0 registers the driver and brings its device.
    std::vector<std::string> privileged;
    std::deque<int> privilegedExits;
    // Carries each status from the executor to the waiter, first in, first out. The waiter ignores
    // which pid it is asked for, so a run must be started before it is waited for, and waited for
    // once.
    std::deque<int> pendingExits;
    ScopedOverride<sec::PrivilegedExecutor> executor{
        sec::gExecuteWithPrivileges,
        [this](const std::string& program, const std::vector<std::string>& arguments, pid_t& pid, int& outputFd) {
            std::string run = program;
            for (const std::string& a : arguments)
                run += "|" + a;
            privileged.push_back(run);
            int exit = 0;
            if (!privilegedExits.empty()) {
                exit = privilegedExits.front();
                privilegedExits.pop_front();
            }
            // Only a load changes anything here. A privileged unload that exits 0 leaves the
            // variable and the device standing, which is how the stuck driver is played.
            if (exit == 0 && !arguments.empty() && arguments[0] == "load") {
                DriverRegisters();
                DeviceAppears();
            }
            pendingExits.push_back(exit);
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                return errno;
            // With the write end closed at once, reading the output gives end of file instead of
            // blocking. The read end passes to the caller.
            close(fds[1]);
            outputFd = fds[0];
            // A made-up pid that differs between runs, 40001 for the first because the run has
            // already been noted.
            pid = 40000 + pid_t(privileged.size());
            return 0;
        }};
    // The status is packed as waitpid reports it: exit 5 becomes 5 << 8 = 1280, from which
    // WEXITSTATUS gets 5 back.
    ScopedOverride<sec::ProcessWaiter> waiter{sec::gWaitForProcess, [this](pid_t pid, int& status) {
                                                  status = W_EXITCODE(pendingExits.front(), 0);
                                                  pendingExits.pop_front();
                                                  return pid;
                                              }};
    // The device wait's steps; the loaded driver's device shows up after the first one.
    int sleeps = 0;
    // Step is a static function and can capture nothing, so it finds the running fixture here;
    // currentTest sets and clears it.
    static inline LoaderTest* current = nullptr;
    static void Step(unsigned)
    {
        current->sleeps++;
        if (current->registeredByPlainLoad)
            current->DeviceAppears();
    }
    // Despite its name this only makes the device appear at a wait step. The control variable
    // needs a separate DriverRegisters call.
    bool registeredByPlainLoad = false;
    ScopedOverride<LWaitStepSleep> sleep{gpfnLWaitStepSleep, Step};
    struct Current {
        Current(LoaderTest* t) { current = t; }
        ~Current() { current = nullptr; }
    } currentTest{this};
};

TEST_F(LoaderTest, LoadRunsTheLoaderWithItsPathsAsSingleArgumentsAndPublishesTheSocket)
{
    // The script does not create the variable, so it is put there beforehand; the device is left
    // out and arrives with the first wait step.
    DriverRegisters();
    registeredByPlainLoad = true;
    TraceCapture trace;
    LVADLoad(nullptr);
    // The first look finds nothing listed, so the unload before the load runs nothing.
    EXPECT_THAT(PlainRuns(), ElementsAre(Run("load"))) << trace.Text();
    EXPECT_TRUE(privileged.empty());
    EXPECT_TRUE(shown.empty());
    ASSERT_NE(recorder, 0u);
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), recorder);
    // The published value includes the string's terminating null byte.
    EXPECT_EQ(ReadWholeFile(variable), SocketPath() + std::string(1, '\0'));
    EXPECT_THAT(SocketPath(), testing::EndsWith("/.spipe.HalvexKelvaroOut"));
    EXPECT_TRUE(trace.Contains("LVADLoad output driver is loaded!"));
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
}

TEST_F(LoaderTest, RefusedPlainLoadGoesThroughTheAdministratorPrompt)
{
    const long finish = appkit::kAlertFirstButtonReturn;
    const long reopen = appkit::kAlertSecondButtonReturn;
    struct Case {
        const char* name;
        std::vector<int> exits;
        std::vector<long> answers;
        bool loaded;
        const char* trace;
        size_t questions;
        size_t settingsOpened;
    };
    // Exits of 1 are retried without a question, three runs in all, while exits of 5 bring a
    // question between runs: three runs, two questions. In the reopened case one of four answers
    // is the second button, giving five runs and five openings of the settings, one for each
    // question and one more for that answer.
    const Case cases[] = {
        {"granted", {0}, {}, true, "driver loaded.", 0, 0},
        {"cancelled", {kDismissed}, {}, false, "Loading cancelled by user.", 0, 0},
        {"failing", {1, 1, 1}, {}, false, "driver loading failed", 0, 0},
        {"never approved", {5, 5, 5}, {finish, finish}, false, "driver loading failed", 2, 2},
        {"reopened", {5, 5, 5, 5, 5}, {finish, reopen, finish, finish}, false, "driver loading failed", 4, 5},
        {"approved on the second run", {5, 0}, {finish}, true, "driver loaded.", 1, 1},
    };
    // A refused plain run is what leads to the privileged path; the exit file stays in force for
    // all cases.
    LoaderExits("load", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so whatever the last one left must go: a remaining variable
        // or device would pass for a loaded driver, and old notes would spoil the counts.
        unlink(variable.c_str());
        unlink((folder + "/resources/runs").c_str());
        if (recorder)
            hw->RemoveDevice(recorder);
        recorder = 0;
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
        shown.clear();
        opened.clear();
        privileged.clear();
        sleeps = 0;
        privilegedExits.assign(c.exits.begin(), c.exits.end());
        // The information alert comes first and is answered with its one button.
        answers.assign({appkit::kAlertFirstButtonReturn});
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());

        TraceCapture trace;
        LVADLoad(nullptr);
        EXPECT_TRUE(trace.Contains(c.trace)) << trace.Text();
        EXPECT_THAT(PlainRuns(), ElementsAre(Run("load")));
        // An emptied queue answers 0, so a run too many would count as a success; comparing the
        // counts catches it.
        ASSERT_EQ(privileged.size(), c.exits.size());
        for (const std::string& run : privileged)
            EXPECT_EQ(run, loader + "|load|" + bundle);
        ASSERT_EQ(shown.size(), 1 + c.questions);
        EXPECT_EQ(shown[0], "Kelvaro cargará ahora su controlador de audio / Kelvaro está a punto de cargar el "
                            "controlador de dispositivo de audio virtual requerido. Este controlador es una parte "
                            "necesaria de la Kelvaro instalación.");
        for (size_t i = 1; i < shown.size(); i++)
            EXPECT_THAT(shown[i], HasSubstr("necesita autorizar el controlador"));
        EXPECT_EQ(opened.size(), c.settingsOpened);
        if (c.loaded) {
            EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), recorder);
            EXPECT_EQ(ReadWholeFile(variable), SocketPath() + std::string(1, '\0'));
        } else {
            // Given up: no wait for the device and nothing published.
            EXPECT_EQ(sleeps, 0);
            EXPECT_FALSE(PathExists(variable));
            EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), speakers);
        }
    }
}

TEST_F(LoaderTest, DeviceThatNeverBecomesTheDefaultEndsTheWaitWithAWarning)
{
    DriverRegisters();
    DeviceAppears();
    // The unload before the load finds the device and the loader takes it away; it comes back.
    registeredByPlainLoad = true;
    // The device gets listed but every attempt to make it the default output fails, so the wait
    // can end only by running out of steps, 200 of them.
    hw->FailWrites(kAudioObjectUnknown, kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                   kAudioHardwareUnspecifiedError);
    TraceCapture trace;
    LVADLoad(nullptr);
    EXPECT_EQ(sleeps, 200);
    // The plain load succeeded, so the information alert is not shown and the timeout is the
    // single one.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "¡Importante! / Se agotó el tiempo de espera para que el controlador se cargue solo.\n"
                        "Intente reiniciar Kelvaro para cargar el controlador de nuevo.");
    EXPECT_EQ(trace.Count("LVADLoad waiting for auto driver load timed out!"), 1);
    EXPECT_TRUE(trace.Contains("LSoundPlayDevice::SetDefaultOutputDevice AudioHardwareSetProperty failed"));
    // The path is published all the same.
    EXPECT_EQ(ReadWholeFile(variable), SocketPath() + std::string(1, '\0'));
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), speakers);
}

TEST_F(LoaderTest, MissingDriverBundleLoadsNothing)
{
    ASSERT_EQ(rmdir(bundle.c_str()), 0);
    TraceCapture trace;
    LVADLoad(nullptr);
    EXPECT_TRUE(PlainRuns().empty());
    EXPECT_TRUE(privileged.empty());
    EXPECT_TRUE(trace.Contains("LVADGetKextPath url is not valid!"));
    EXPECT_TRUE(trace.Contains("LVADLoad szKextPath is empty, we don't know what driver to load!"));
}

// SetUp has removed the variable, and its absence alone ends the unload, as a traced remark and
// not as an error.
TEST_F(LoaderTest, UnloadWithoutDriverRunsNothing)
{
    TraceCapture trace;
    LVADUnload();
    EXPECT_TRUE(trace.Contains("LVADUnload sysctl debug.halvex_kelvaro_pipe_path_out did not exist, driver was "
                               "probably not loaded."));
    EXPECT_TRUE(PlainRuns().empty());
    EXPECT_TRUE(privileged.empty());
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
}

// The script never takes the driver away, so the variable's file outlives each case and must hold
// a lone null byte, the emptied path. A dismissed prompt stops after one privileged run without an
// error. For the stuck driver the runs exit 0 while the driver stays, so they repeat until
// LVAD_UNLOAD_TRIES is reached and an error is traced.
TEST_F(LoaderTest, UnloadClearsThePathAndGivesUpOnAStuckDriver)
{
    struct Case {
        const char* name;
        int plainExit;
        std::vector<int> exits;
        size_t privilegedRuns;
        bool error;
    };
    const Case cases[] = {
        {"plain unload", 0, {}, 0, false},
        {"cancelled prompt", 1, {kDismissed}, 1, false},
        {"stuck driver", 1, {0, 0, 0, 0, 0, 0}, LVAD_UNLOAD_TRIES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, since the one before left the path emptied and clearing it
        // again would prove nothing.
        WriteWholeFile(variable, SocketPath() + std::string(1, '\0'));
        DeviceAppears();
        unlink((folder + "/resources/runs").c_str());
        privileged.clear();
        LoaderExits("unload", c.plainExit);
        privilegedExits.assign(c.exits.begin(), c.exits.end());
        TraceCapture trace;
        LVADUnload();
        EXPECT_EQ(ReadWholeFile(variable), std::string(1, '\0'));
        EXPECT_THAT(PlainRuns(), ElementsAre(Run("unload")));
        EXPECT_EQ(privileged.size(), c.privilegedRuns);
        for (const std::string& run : privileged)
            EXPECT_EQ(run, loader + "|unload|" + bundle);
        EXPECT_EQ(!trace.ErrorLines().empty(), c.error) << trace.Text();
    }
}

} // namespace
