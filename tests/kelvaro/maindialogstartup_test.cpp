// The recorder window's start-up, options and shut-down, with the window built as the program
// builds it (without the driver here, the engine's connection fails and the window stays up).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/halvex/lcomponent.h"
#include "kitbase/snd/llamedll.h"
#include "kitbase/snd/lmp3encodesink.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "maindialog.h"
#include "shownloglines.h"
#include "platform/appkit/workspace.h"
#include "platform/corefoundation/runloop.h"
#include "startup.h"
#include "support/audiofiles.h"
#include "support/componentserver.h"
#include "support/ctengineprobe.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"
#include "support/virtualtime.h"

namespace {

class StartUpDialog : public MainDialog {
public:
    ~StartUpDialog() override
    {
        if (IsWindowValid())
            MainWindowDestroy();
    }
};

std::string Setting(const char* section, const char* key)
{
    char value[LSTR] = {};
    LUserSettingGetString(section, key, "", value);
    return value;
}

class MainDialogStartUpTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "no window system in this process";
        appkit::SetOpenHandler([this](const std::string& address) {
            opened.push_back(address);
            return appkit::kOpenAccepted;
        });
    }
    void TearDown() override
    {
        dialog.reset();
        appkit::SetOpenHandler(nullptr);
        ui::RunPending();
    }
    void Build()
    {
        dialog = std::make_unique<StartUpDialog>();
        dialog->MainWindowInitCommon();
        ASSERT_TRUE(dialog->IsWindowValid());
        ui::RunPending();
    }
    void Arguments(const std::vector<std::string>& arguments)
    {
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        dialog->EvRunArguments(argv.data(), (int)argv.size());
        ui::RunPending();
    }

    std::unique_ptr<StartUpDialog> dialog;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(MainDialogStartUpTest, LaunchTogglesRecordingWithTheMicrophoneAsAskedAndOpensTheAddress)
{
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordFromMic", "0"));
    Build();
    CTEngineProbe::SetConnected(dialog->engine, true);
    dialog->EnableControls();
    const size_t before = ShownLogLines(*dialog).size();

    Arguments({"kelvaro", "-launch", "http://example.com/a?b=1", "-M"});
    EXPECT_TRUE(dialog->IsRecordingMode());
    EXPECT_TRUE(dialog->engine.IsMicOn());
    EXPECT_TRUE(dialog->GetCheck(kMainMicCheck));
    EXPECT_THAT(opened, testing::ElementsAre("http://example.com/a?b=1"));
    std::vector<std::string> lines = ShownLogLines(*dialog);
    ASSERT_GT(lines.size(), before);
    EXPECT_EQ(lines[before], "Grabación desde micrófono está activado.");

    // A second "-launch" toggles again, here with the microphone off; the setting is untouched.
    Arguments({"kelvaro", "-launch", "example.org"});
    EXPECT_FALSE(dialog->IsRecordingMode());
    EXPECT_FALSE(dialog->engine.IsMicOn());
    EXPECT_FALSE(dialog->GetCheck(kMainMicCheck));
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_THAT(ShownLogLines(*dialog), testing::Contains("Grabación desde micrófono está desactivado."));
    EXPECT_EQ(Setting("Settings", "RecordFromMic"), "0");

    Arguments({"kelvaro", "-START"});
    EXPECT_TRUE(dialog->IsRecordingMode());
    Arguments({"kelvaro", "-stop"});
    EXPECT_FALSE(dialog->IsRecordingMode());
}

TEST_F(MainDialogStartUpTest, BuildingCountsTheRunAndClosingStoresTheDisconnection)
{
    ASSERT_TRUE(LUserSettingSetString(STARTUP_RUNTIMES_SECTION, STARTUP_RUNTIMES_KEY, "41"));
    ASSERT_TRUE(LUserSettingSetString(STARTUP_DISCONNECT_SECTION, STARTUP_DISCONNECT_KEY, ""));
    Build();
    EXPECT_EQ(Setting(STARTUP_RUNTIMES_SECTION, STARTUP_RUNTIMES_KEY), "42");
    // No sound server here: the window says so and waits for one.
    EXPECT_THAT(ShownLogLines(*dialog),
                testing::Contains(testing::StartsWith("No hay servidor de sonido en ejecución")));
    EXPECT_TRUE(dialog->IsWaitingForSoundServer());
    EXPECT_EQ(Setting(STARTUP_DISCONNECT_SECTION, STARTUP_DISCONNECT_KEY), "");

    const long long before = (long long)LClockWallTime().tv_sec;
    dialog->MainWindowDestroy();
    const long long after = (long long)LClockWallTime().tv_sec;
    const long long stored = atoll(Setting(STARTUP_DISCONNECT_SECTION, STARTUP_DISCONNECT_KEY).c_str());
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, after);
}

// Started again within the pause after the last run: the pause runs the run loop while the
// window is being built, and what arrives meanwhile (the launch's own arguments, another
// instance's) waits until the window is ready; nothing of it is a program error.
TEST_F(MainDialogStartUpTest, WhatArrivesDuringThePauseWaitsForTheReadyWindow)
{
    // On virtual time: each 100 ms slice of the pause moves the time on by its 100 ms.
    VirtualTime time;
    ASSERT_TRUE(LUserSettingSetString(STARTUP_DISCONNECT_SECTION, STARTUP_DISCONNECT_KEY,
                                      std::to_string((long long)LClockWallTime().tv_sec - 9).c_str()));
    TraceCapture trace;
    dialog = std::make_unique<StartUpDialog>();
    // Another instance's arguments, handed over while the window waits out the pause.
    bool handedOver = false;
    bool built = false;
    int sliced = 0;
    std::function<void()> step = [&] {
        if (built)
            return;
        if (!handedOver && trace.Contains("StartUpWaitAfterDisconnection waiting")) {
            CopyData data;
            const char* argv[] = {"kelvaro", "-restartdriver"};
            data.Fill(2, argv);
            dialog->MainWindowReceivedArguments(data);
            handedOver = true;
        }
        if (trace.Count("LCocoaWindow::ProcessWait") > sliced) {
            sliced++;
            time.AdvanceMs(100);
        }
        cf::RunLoop::Post(step);
    };
    cf::RunLoop::Post(step);
    dialog->MainWindowInitCommon();
    built = true;
    ASSERT_TRUE(dialog->IsWindowValid());
    EXPECT_TRUE(handedOver);
    ui::RunPending();

    const std::string text = trace.Text();
    const size_t ready = text.find("LMainWindow::MainWindowInitCommon ActivateWindow");
    ASSERT_NE(ready, std::string::npos);
    EXPECT_GT(text.find("Handling command line arguments"), ready) << text;
    EXPECT_GT(text.find("argv[1]=\"-restartdriver\""), ready) << text;
    EXPECT_EQ(trace.Count("LMainWindow::MainWindowPostInit Returning"), 1);
    // Neither the held start nor the pause's window made an error line (the test world's
    // missing sound server and pictures make their own).
    for (const std::string& line : trace.ErrorLines()) {
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("bIsReadyToCallLayoutControls")));
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("Invalid window size")));
    }
}

// Without any MP3 encoder the window's start downloads the component from the maker's servers
// (local ones here); the sink then encodes with it, and our decoder reads the tone back.
TEST_F(MainDialogStartUpTest, WithoutAnEncoderTheComponentIsDownloadedAndEncodes)
{
    ScopedOverride<const char*> none(gszLLameSystemLibrary, "libkelvaro-no-such-encoder.so.0");
    char folder[LSTR];
    ASSERT_TRUE(LComponentGetFolder(folder));
    std::filesystem::remove_all(folder);
    ComponentServers servers;
    if (!servers.Listening())
        GTEST_SKIP() << "component servers: " << servers.Why();
    servers.Serve(0, ComponentServers::LanguagePath());
    servers.ServeVersionFile("3.1");
    TraceCapture trace;
    Build();
    EXPECT_TRUE(trace.Contains("Process(LProcessInterface&, LProcessDownloadAndInstallComponent&) \"mp3codecx64\""));
    const std::string component = std::string(folder) + "/mp3codecx64";
    char reason[LSTR];
    ASSERT_TRUE(LComponentIsTrusted("mp3codecx64", component.c_str(), reason, sizeof(reason))) << reason;

    const std::string mp3 = ScratchPath("tone.mp3");
    LMp3EncodeSource job;
    job.lssSource = MemorySource(StereoSine(440, 1));
    job.szMp3OutFilePath = mp3.c_str();
    CapturingProcessInterface p;
    ASSERT_EQ(Process(p, job), LPROCESS_COMPLETE);
    LSoundSource source = LMP3File::OpenSource(mp3.c_str(), false);
    ASSERT_FALSE(source.Error());
    std::vector<sample_t> frames = ReadSourceFrames(source, 44100);
    ASSERT_GE(frames.size(), 2u * 44100 * 9 / 10);
    // The middle half second: the tone's loudness and its 440 cycles a second.
    sample_t peak = 0;
    int crossings = 0;
    for (size_t i = 2 * 11025; i + 2 < 2 * 33075; i += 2) {
        peak = std::max(peak, (sample_t)std::abs(frames[i]));
        if ((frames[i] < 0) != (frames[i + 2] < 0))
            crossings++;
    }
    EXPECT_NEAR(peak, 16383 << 4, (16383 << 4) / 10);
    EXPECT_NEAR(crossings, 440, 4);
}

// A component file the install record does not hold, or one changed since it was recorded, counts
// as missing: without the distribution's encoder the download is offered and repairs it; with it,
// nothing is fetched and the encoder uses the distribution's library. Either way MP3 works.
TEST_F(MainDialogStartUpTest, AnUntrustedComponentIsFetchedAgainUnlessTheSystemsEncoderServes)
{
    char folder[LSTR];
    ASSERT_TRUE(LComponentGetFolder(folder));
    const std::string component = std::string(folder) + "/" LLAME_COMPONENT_KEY;
    ComponentServers servers;
    if (!servers.Listening())
        GTEST_SKIP() << "component servers: " << servers.Why();
    servers.Serve(0, ComponentServers::LanguagePath());
    servers.ServeVersionFile("3.1");
    Build();

    enum State { kAbsent, kLinkToSystem, kUnrecordedCopy, kChangedCopy };
    struct Case {
        State state;
        bool system;
        bool fetched;
    };
    const Case cases[] = {
        {kAbsent, true, false},        {kAbsent, false, true},        {kLinkToSystem, true, false},
        {kLinkToSystem, false, false}, {kUnrecordedCopy, true, false}, {kUnrecordedCopy, false, true},
        {kChangedCopy, true, false},   {kChangedCopy, false, true},
    };
    const char* const names[] = {"absent", "link to the system's library", "unrecorded copy", "changed copy"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(names[c.state]) + (c.system ? ", system encoder" : ", no system encoder"));
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(LComponentGetFolder(folder));
        LUserSettingDeleteSection("ComponentDigests");
        if (c.state == kLinkToSystem) {
            ASSERT_EQ(symlink(kDistributionLame, component.c_str()), 0);
        } else if (c.state != kAbsent) {
            std::filesystem::copy_file(kDistributionLame, component);
            chmod(component.c_str(), 0755);
            if (c.state == kChangedCopy) {
                ASSERT_TRUE(LComponentRecordDigest(LLAME_COMPONENT_KEY, component.c_str()));
                std::ofstream(component, std::ios::app) << "x";
            }
        }
        ScopedOverride<const char*> system(gszLLameSystemLibrary,
                                           c.system ? gszLLameSystemLibrary : "libkelvaro-no-such-encoder.so.0");
        const size_t asked = servers.Requests(0).size();
        TraceCapture trace;
        dialog->CheckEncoderComponent();
        EXPECT_EQ(trace.Contains("LProcessDownloadAndInstallComponent&) \"mp3codecx64\""), c.fetched);
        EXPECT_EQ(servers.Requests(0).size() > asked, c.fetched);
        if (c.fetched) {
            char reason[LSTR];
            EXPECT_TRUE(LComponentIsTrusted(LLAME_COMPONENT_KEY, component.c_str(), reason, sizeof(reason))) << reason;
        }
        LLameDLLMP3Encoder encoder;
        EXPECT_TRUE(encoder.IsUsable());
        // No program error of the encoder or the component (the test world's missing pictures of
        // the progress dialog make their own).
        for (const std::string& line : trace.ErrorLines()) {
            EXPECT_THAT(line, testing::Not(testing::HasSubstr("LLame")));
            EXPECT_THAT(line, testing::Not(testing::HasSubstr("omponent")));
        }
    }
}
