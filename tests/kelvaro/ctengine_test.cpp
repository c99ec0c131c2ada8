// The capture engine end to end over the null backends: the driver's own code on a stepped clock
// streams through the real socket to the engine, which records, plays through and reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ctengine.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lavcapture.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "platform/corefoundation/runloop.h"
#include "support/audiofiles.h"
#include "support/nullaudio.h"
#include "support/outputpump.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"
#include "steppeddriver.h"
#include "lvadframe.h"

using namespace ca;
using testing::HasSubstr;

namespace {

// What the main window is told, as its handler sees it (copies taken while the handler runs).
struct EngineMessage {
    int id = 0;
    long first = 0;
    std::string text;
    LDBMC stream;
    LDBMC mic;
};

class EngineWindow : public RecordingWindow, public LInterWinMessageHandler {
public:
    ~EngineWindow() { InterWinMessageHandlerDestroy(); }
    void EvInterWinMessage(int messageId, long first, long second) override
    {
        EngineMessage m;
        m.id = messageId;
        m.first = first;
        if (messageId == CTMSG_NEWOUTPUTFILE)
            m.text = reinterpret_cast<const char*>(first);
        if (messageId == CTMSG_LEVELS) {
            CTEngineUnpackLevels(first, m.stream);
            CTEngineUnpackLevels(second, m.mic);
        }
        messages.push_back(m);
        if (onMessage)
            onMessage(m);
    }
    int Count(int id) const
    {
        int n = 0;
        for (const EngineMessage& m : messages)
            n += m.id == id;
        return n;
    }
    std::vector<EngineMessage> messages;
    std::function<void(const EngineMessage&)> onMessage;
};

// The driver's conversion of the mix to 16 bits.
int16_t DriverSample(float v)
{
    int32_t t = v >= 0 ? int32_t(v * 32767.0f + 0.5f) : int32_t(v * 32767.0f - 0.5f);
    return int16_t(t > 32767 ? 32767 : t < -32767 ? -32767 : t);
}

// A 441 Hz sine of a quarter of full scale (0 dB on the engine's meter), the right channel
// inverted, as the system mix of block k.
std::vector<float> SineBlock(int k)
{
    std::vector<float> block(LVAD_FRAMES_PER_PACKET * 2);
    for (int i = 0; i < LVAD_FRAMES_PER_PACKET; i++) {
        float v = 0.25f * float(std::sin(2 * M_PI * 441.0 * double(k * LVAD_FRAMES_PER_PACKET + i) / 44100.0));
        block[2 * i] = v;
        block[2 * i + 1] = -v;
    }
    return block;
}

std::vector<std::string> FolderFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// The application's resources in a scratch install folder: a loader that succeeds without doing
// anything (the driver runs in the test's own process) and the driver bundle's folder.
class EngineTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        folder = MakeScratchFolder("engine");
        ASSERT_EQ(mkdir((folder + "/resources").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "/resources/driver-10.8-x86_64-signed").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "/resources/driver-10.8-x86_64-signed/KelvaroVirtualAudioDevice.kext").c_str(), 0700),
                  0);
        WriteWholeFile(folder + "/resources/loaddriver",
                       "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/runs\"\nexit 0\n");
        ASSERT_EQ(chmod((folder + "/resources/loaddriver").c_str(), 0700), 0);
        setenv("KELVARO_BUNDLE_PATH", folder.c_str(), 1);

        speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
        recordings = folder + "/recordings";
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
        LSettingSetSoundPlayDevice("Settings", "PlayThroughDevice",
                                   LSoundPlayDevice(LSoundPlayDevice::GetListDeviceIndex("Speakers")));
        current = this;
    }
    void TearDown() override
    {
        current = nullptr;
        unsetenv("KELVARO_BUNDLE_PATH");
        WindowTest::TearDown();
    }

    // The loader's device wait: the driver's device is listed once the loader has run.
    static void DeviceWaitStep(unsigned)
    {
        if (current && !current->recorder)
            current->recorder =
                current->hw->AddDevice(NullAudioDevice::Output(LVAD_DEVICE_NAME, kAudioDeviceTransportTypeVirtual));
    }

    // Connects the engine while the driver's clock runs on (its send thread looks for the
    // socket's path every 100 ms).
    bool Connect(CTEngine& engine, EngineWindow& window)
    {
        std::atomic<bool> done{false};
        std::thread ticker([&] {
            while (!done.load()) {
                driver.AdvanceMs(100);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        bool connected = engine.Connect(window.hwndDlg);
        done = true;
        ticker.join();
        return connected;
    }

    // The system plays blocks into the driver, one tick each; one more tick sends the last. Each
    // tick waits until the engine's reader has the block, as 20 ms of real time would let it
    // (the driver gives up a connection whose socket is full).
    bool PlayBlocks(CTEngine& engine, int count)
    {
        driver.Play(true);
        const uint64_t before = engine.filterDriver.GetSamplesReceived();
        for (int k = 0; k <= count; k++) {
            if (k < count) {
                std::vector<float> block = SineBlock(k);
                driver.Feed(block.data(), LVAD_FRAMES_PER_PACKET);
            }
            driver.AdvanceMs(20);
            const uint64_t expected = before + uint64_t(k + 1) * LVAD_FRAMES_PER_PACKET * 2;
            if (!Eventually([&] { return engine.filterDriver.GetSamplesReceived() >= expected; }))
                return false;
        }
        driver.Play(false);
        return true;
    }

    // What the driver sends for count blocks: a silent block first, then the blocks.
    static std::vector<int16_t> Sent(int count)
    {
        std::vector<int16_t> samples(LVAD_FRAMES_PER_PACKET * 2, 0);
        for (int k = 0; k < count; k++)
            for (float v : SineBlock(k))
                samples.push_back(DriverSample(v));
        return samples;
    }

    bool RunUntil(const std::function<bool()>& condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            cf::RunLoop::RunOnce(0.005);
        }
        return true;
    }

    std::string folder, recordings;
    ScopedNullAudioHardware hw;
    AudioDeviceID speakers = 0, recorder = 0;
    SteppedDriver driver;
    ScopedOverride<LWaitStepSleep> sleep{gpfnLWaitStepSleep, DeviceWaitStep};
    static inline EngineTest* current = nullptr;
};

} // namespace

TEST_F(EngineTest, TwoSecondsOfBlocksAreRecordedPlayedThroughAndReportedThenTheDefaultOutputIsBack)
{
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    // As the main window does: the stream's stop ends the recording.
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), recorder);
    char saved[LSTR];
    LUserSettingGetString("Settings", "DefaultSoundOutDevice", "", saved);
    EXPECT_STREQ(saved, "Speakers");
    engine.Record();

    OutputPump pump(*hw, engine.player.player);
    const int kBlocks = 100;
    ASSERT_TRUE(PlayBlocks(engine, kBlocks)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.state.load() == CTSTATE_STOPPED; }));
    EXPECT_TRUE(engine.Disconnect());
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), speakers);
    EXPECT_FALSE(engine.bConnected.load());
    ui::RunPending();

    const std::vector<int16_t> sent = Sent(kBlocks);
    const size_t frames = sent.size() / 2;

    // One file named by the local date and time, holding the stream exactly.
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(\d{4}-\d{2}-\d{2} \d{6}\.wav)"))) << files[0];
    PcmAudio wav;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], wav));
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.samples.size(), sent.size()) << trace.Text();
    for (size_t i = 0; i < sent.size(); i++)
        ASSERT_EQ(wav.samples[i], sent[i]) << i;

    // The play-through device got the same stream (32-bit device samples).
    std::vector<int32_t> played = hw->PlayedByClosedUnits();
    if (NullAudioOutputUnit* unit = hw->LastOutputUnit()) {
        std::vector<int32_t> more = unit->Played();
        played.insert(played.end(), more.begin(), more.end());
    }
    ASSERT_EQ(played.size(), sent.size()) << trace.Text();
    for (size_t i = 0; i < sent.size(); i++)
        ASSERT_EQ(played[i], int32_t(sent[i]) * 65536) << i;

    // Started, the file's path, then levels and time for every pass, stopped last.
    const std::vector<EngineMessage>& m = window.messages;
    ASSERT_GE(m.size(), 5u);
    EXPECT_EQ(m[0].id, CTMSG_STREAMSTARTED);
    EXPECT_EQ(m[1].id, CTMSG_NEWOUTPUTFILE);
    EXPECT_EQ(m[1].text, recordings + "/" + files[0]);
    EXPECT_EQ(m.back().id, CTMSG_STREAMSTOPPED);
    long lastElapsed = -1;
    for (size_t i = 2; i + 1 < m.size(); i += 2) {
        ASSERT_EQ(m[i].id, CTMSG_LEVELS) << i;
        ASSERT_EQ(m[i + 1].id, CTMSG_ELAPSEDTIME) << i;
        EXPECT_GT(m[i + 1].first, lastElapsed) << i;
        lastElapsed = m[i + 1].first;
        ASSERT_EQ(m[i].stream.GetChannels(), 2) << i;
        ASSERT_EQ(m[i].mic.GetChannels(), 2) << i;
        EXPECT_EQ(m[i].mic[0].Get(), -127) << "no microphone";
        EXPECT_EQ(m[i].mic[1].Get(), -127) << "no microphone";
    }
    EXPECT_EQ(lastElapsed, long(frames * 1000 / 44100));
    // The last pass is all sine: 0 dB on both channels.
    const EngineMessage& lastLevels = m[m.size() - 3];
    EXPECT_NEAR(lastLevels.stream[0].Get(), 0, 1);
    EXPECT_NEAR(lastLevels.stream[1].Get(), 0, 1);
    EXPECT_EQ(engine.GetSamplesLost(), 0u);
}
