// The capture engine end to end over the null backends: the driver's own code on a stepped clock
// streams through the real socket to the engine, which records, plays through and reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ctengine.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lavcapture.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lmp3encodesettings.h"
#include "mac/lwindowtestsupport.h"
#include "platform/corefoundation/runloop.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/ctengineprobe.h"
#include "support/fakedxwserver.h"
#include "support/gsmpeer.h"
#include "support/logcapture.h"
#include "support/nullaudio.h"
#include "platform/coreaudio/nullinputunit.h"
#include "support/outputpump.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"
#include "enginerig.h"
#include "steppeddriver.h"
#include "lvadframe.h"
#include "platform/kernel/jittercushion.h"

using namespace ca;
using testing::HasSubstr;

namespace {

// The amplitude of the 441 Hz component of one channel over one second from the first frame
// (a whole number of periods).
double ToneAmplitude(const PcmAudio& audio, int channel, size_t first)
{
    double s = 0, c = 0;
    for (size_t i = 0; i < 44100; i++) {
        double x = audio.samples[(first + i) * size_t(audio.channels) + size_t(channel)];
        double phase = 2 * M_PI * 441.0 * double(i) / 44100.0;
        s += x * std::sin(phase);
        c += x * std::cos(phase);
    }
    return 2.0 / 44100.0 * std::sqrt(s * s + c * c);
}


class EngineTest : public WindowTest, public EngineRig {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(SetUpRig());
    }
    void TearDown() override
    {
        TearDownRig();
        WindowTest::TearDown();
    }

    using EngineRig::Connect;
    bool Connect(CTEngine& engine, EngineWindow& window) { return EngineRig::Connect(engine, window.hwndDlg); }

    // What the driver sends for count blocks.
    static std::vector<int16_t> Sent(int count)
    {
        std::vector<int16_t> samples;
        for (int k = 0; k < count; k++)
            for (float v : SineBlock(k))
                samples.push_back(DriverSample(v));
        return samples;
    }

    // Records 20 blocks while no recording sink can be opened (the caller has loaded the driver);
    // returns the failure's text.
    std::string ExpectOneReportOfTheMissingSink(EngineWindow& window, TraceCapture& trace);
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

    OutputPump pump(*hw, CTEngineProbe::Player(engine));
    const int kBlocks = 100;
    ASSERT_TRUE(PlayBlocks(engine, kBlocks, -1.0f, true)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    EXPECT_TRUE(engine.Disconnect());
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), speakers);
    EXPECT_FALSE(engine.IsConnected());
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

    // Started, the file's path, then levels and time as they changed, stopped last.
    const std::vector<EngineMessage>& m = window.messages;
    ASSERT_GE(m.size(), 5u);
    EXPECT_EQ(m[0].id, CTMSG_STREAMSTARTED);
    EXPECT_EQ(m[1].id, CTMSG_NEWOUTPUTFILE);
    EXPECT_EQ(m[1].text, recordings + "/" + files[0]);
    EXPECT_EQ(m.back().id, CTMSG_STREAMSTOPPED);
    long lastElapsed = -1;
    const EngineMessage* lastLevels = nullptr;
    for (size_t i = 2; i + 1 < m.size(); i++) {
        if (m[i].id == CTMSG_ELAPSEDTIME) {
            EXPECT_GT(m[i].first, lastElapsed) << i;
            lastElapsed = m[i].first;
            continue;
        }
        ASSERT_EQ(m[i].id, CTMSG_LEVELS) << i;
        ASSERT_EQ(m[i].stream.GetChannels(), 2) << i;
        ASSERT_EQ(m[i].mic.GetChannels(), 2) << i;
        EXPECT_EQ(m[i].mic[0].Get(), -127) << "no microphone";
        EXPECT_EQ(m[i].mic[1].Get(), -127) << "no microphone";
        lastLevels = &m[i];
    }
    // The time to the millisecond at the end.
    EXPECT_EQ(lastElapsed, long(frames * 1000 / 44100));
    // The window is told what changes what it shows: the time's tenths and the levels of a sine
    // that hardly changes, far fewer messages than the passes, whose every one wrote.
    EXPECT_LE(window.passMessages, kBlocks * 20 / 100 + 10);
    // The stream was all sine: 0 dB on both channels.
    ASSERT_NE(lastLevels, nullptr);
    EXPECT_NEAR(lastLevels->stream[0].Get(), 0, 1);
    EXPECT_NEAR(lastLevels->stream[1].Get(), 0, 1);
    EXPECT_EQ(engine.GetSamplesLost(), 0u);
}

namespace {

// The engine thread alone (no driver: the capture source gives nothing) with a microphone of the
// null hardware whose every sample tells its frame.
class EngineMicTest : public testing::Test {
public:
    static constexpr uint32_t kBuffer = 4410; // frames the recorder takes at a time

protected:
    void SetUp() override
    {
        ASSERT_TRUE(cf::RunLoop::Prepare());
        AudioDeviceID speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
        AudioDeviceID mic = hw->AddDevice(NullAudioDevice::Input("Mic", kAudioDeviceTransportTypeUSB, 2));
        hw->SetDefault(kAudioObjectPropertyScopeInput, mic);
        NullInputUnitComponent::Device d;
        d.signal = [](uint64_t f, uint32_t k) -> int32_t { return int32_t(Ramp(f, k)) * 65536; };
        units->SetDevice(mic, d);
        recordings = MakeScratchFolder("mic");
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
    }

    // The 16-bit value of frame f on channel k: never the same twice within 20,000 frames.
    static int16_t Ramp(uint64_t f, uint32_t k) { return int16_t(int64_t(f % 20000) - 10000 + (k ? 5 : 0)); }

    ScratchInstall install;
    std::string recordings;
    ScopedNullAudioHardware hw;
    ScopedNullInputUnit units;
};

} // namespace

// A pass without stream frames takes the microphone's whole backlog: read piece after piece into
// the buffer, never past its end (the rest waits for the next pass), and written in order.
TEST_F(EngineMicTest, ABacklogAboveTheBufferIsRecordedWholeAndInOrder)
{
    TraceCapture trace;
    CTEngine engine;
    engine.SetMicRecord(true);
    ASSERT_EQ(engine.GetMicState(), LSOUNDRECORDER_RECORDING);
    engine.Record();
    // Buffers of 176,400 samples, which a backlog can pass (the engine's own hold more than the
    // microphone's ring and pipe together).
    CTEngineProbe::SetBufferSize(engine, 176400);
    const int kBuffers = 30; // 132,300 frames: more than the 88,200 stereo frames a buffer holds
    {
        // The engine's thread waits at its pass's look at the controls while the backlog builds;
        // a failed check lets it go on too, and the engine can stop.
        LLockObjectScope held(CTEngineProbe::Lock(engine));
        ASSERT_TRUE(engine.LThread::Start(LTHREAD_PRIORITY_NORMAL));
        for (int i = 0; i < kBuffers; i++) {
            ASSERT_EQ(units->Deliver(kBuffer), kAudioHardwareNoError);
            ASSERT_TRUE(Eventually([&] { return CTEngineProbe::MicBuffersHandled(engine) >= i + 1; }));
        }
    }
    ASSERT_TRUE(Eventually([&] { return engine.GetRecordedFrames() >= int64_t(kBuffers) * kBuffer; }))
        << engine.GetRecordedFrames();
    engine.Stop();
    ASSERT_TRUE(Eventually([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    engine.StopThreadNow();

    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    PcmAudio wav;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], wav));
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.Frames(), size_t(kBuffers) * kBuffer);
    // Nothing the engine hands on is larger than a sink takes (that is a program error).
    EXPECT_FALSE(trace.Contains("LSoundSink::Write called with Samples > LS_MAXAUDBUF")) << trace.Text();
    // One stretch of the microphone's frames, none lost, none twice.
    const uint64_t first = uint64_t(wav.samples[0] + 10000);
    for (size_t f = 0; f < wav.Frames(); f++) {
        ASSERT_EQ(wav.samples[2 * f], Ramp(first + f, 0)) << f;
        ASSERT_EQ(wav.samples[2 * f + 1], Ramp(first + f, 1)) << f;
    }
}

// With no stream the engine's thread waits long between passes: each block the microphone hands
// over ends the wait, so its frames are metered and recorded as they come, not a wait later.
TEST_F(EngineMicTest, EachBlockOfTheMicrophoneEndsTheWaitOfTheEnginesThread)
{
    CTEngine engine;
    engine.SetMicRecord(true);
    ASSERT_EQ(engine.GetMicState(), LSOUNDRECORDER_RECORDING);
    CTEngineProbe::TakeWake(engine);
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(CTEngineProbe::TakeWake(engine)) << i;
        ASSERT_EQ(units->Deliver(kBuffer), kAudioHardwareNoError);
        ASSERT_TRUE(Eventually([&] { return CTEngineProbe::MicBuffersHandled(engine) >= i + 1; }));
        EXPECT_TRUE(CTEngineProbe::TakeWake(engine)) << i;
    }
}

// Another microphone chosen while the engine records it: the microphone's source, converted anew
// for the recording's format of the moment, is replaced while the engine's thread runs; the
// thread takes the new one at its next look at the controls, never halfway through a read (the
// thread lane sees any overlap).
TEST_F(EngineMicTest, AnotherMicrophoneWhileTheEngineReadsOneIsTakenAtItsNextPass)
{
    AudioDeviceID headset = hw->AddDevice(NullAudioDevice::Input("Headset", kAudioDeviceTransportTypeUSB, 2));
    NullInputUnitComponent::Device d;
    d.signal = [](uint64_t f, uint32_t k) -> int32_t { return int32_t(Ramp(f, k)) * 65536; };
    units->SetDevice(headset, d);
    CTEngine engine;
    engine.SetMicRecord(true);
    ASSERT_EQ(engine.GetMicState(), LSOUNDRECORDER_RECORDING);
    engine.Record();
    ASSERT_TRUE(engine.LThread::Start(LTHREAD_PRIORITY_NORMAL));
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(units->Deliver(kBuffer), kAudioHardwareNoError);
    ASSERT_TRUE(Eventually([&] { return engine.GetRecordedFrames() >= 10 * int64_t(kBuffer); }))
        << engine.GetRecordedFrames();

    // The format of later recordings changes, then the device: the source is converted anew.
    LWaveFileFormat format;
    format.nChannels = 2;
    format.nSamplesPerSec = 22050;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 22050 * 4;
    char path[LSTR];
    LWaveFileFormat::GetWavCodecFilePath(path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    format.SaveToWavCodecFile(path);
    // The engine's thread looks at the microphone's source on every pass meanwhile.
    ASSERT_TRUE(engine.SetRecordDevice(LSoundRecordDevice("Headset", 0)));
    ASSERT_EQ(engine.GetMicState(), LSOUNDRECORDER_RECORDING);
    const int64_t switched = engine.GetRecordedFrames();
    // The new source's frames, at half the rate, reach the recording (what the limiter and the
    // timeline hold back aside).
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(units->Deliver(kBuffer), kAudioHardwareNoError);
    EXPECT_TRUE(Eventually([&] { return engine.GetRecordedFrames() >= switched + 5 * int64_t(kBuffer); }))
        << engine.GetRecordedFrames() - switched;
    engine.Stop();
    EXPECT_TRUE(Eventually([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    engine.StopThreadNow();
}

// A microphone that was recording while its sound server went away is started again once the
// server is back, and only then: not while the server is away, not twice for one loss.
TEST_F(EngineMicTest, TheMicrophoneStartsAgainOnASoundServerThatCameBack)
{
    CTEngine engine;
    engine.SetMicRecord(true);
    ASSERT_EQ(engine.GetMicState(), LSOUNDRECORDER_RECORDING);
    const int made = units->InstancesMade();

    engine.ResumeMicrophone();
    EXPECT_EQ(units->InstancesMade(), made) << "the server never went away";
    hw->running = false;
    hw->timesLost++;
    engine.ResumeMicrophone();
    EXPECT_EQ(units->InstancesMade(), made) << "the server is still away";

    hw->running = true;
    engine.ResumeMicrophone();
    EXPECT_EQ(units->InstancesMade(), made + 1);
    EXPECT_EQ(engine.GetMicState(), LSOUNDRECORDER_RECORDING);
    EXPECT_TRUE(units->LastUnit().running);
    engine.ResumeMicrophone();
    EXPECT_EQ(units->InstancesMade(), made + 1);

    // A microphone the user turned off stays off.
    engine.SetMicRecord(false);
    hw->timesLost++;
    engine.ResumeMicrophone();
    EXPECT_EQ(units->InstancesMade(), made + 1);
    EXPECT_NE(engine.GetMicState(), LSOUNDRECORDER_RECORDING);
}

// A microphone that stops delivering while its sound server is there (its recorder waits in
// vain and ends) is started again at once. When that start brings nothing either, the next waits
// a pause (a server suspends a source nobody reads, and starts it anew for the next reader), and
// what the microphone brings after it is recorded. Plain trace lines say so; no error line.
namespace {

// The microphone's world with a window for the engine's messages.
class EngineMicWindowTest : public WindowTest {
protected:
    static constexpr uint32_t kBuffer = EngineMicTest::kBuffer;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        AudioDeviceID speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
        AudioDeviceID mic = hw->AddDevice(NullAudioDevice::Input("Mic", kAudioDeviceTransportTypeUSB, 2));
        hw->SetDefault(kAudioObjectPropertyScopeInput, mic);
        NullInputUnitComponent::Device d;
        d.signal = [](uint64_t f, uint32_t k) -> int32_t { return int32_t(f % 20000 + k + 1) * 65536; };
        units->SetDevice(mic, d);
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", MakeScratchFolder("micwindow").c_str()));
    }

    ScratchInstall install;
    ScopedNullAudioHardware hw;
    ScopedNullInputUnit units;
};

} // namespace

TEST_F(EngineMicWindowTest, AMicrophoneThatStopsDeliveringIsStartedAgain)
{
    TestClock clock;
    TraceCapture trace;
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_MICSTALLED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_MICSTALLED)
            engine.RestartStalledMicrophone();
    };
    CTEngineProbe::SetWindow(engine, window.hwndDlg);
    engine.SetMicRecord(true);
    ASSERT_EQ(engine.GetMicState(), LSOUNDRECORDER_RECORDING);
    engine.Record();
    ASSERT_TRUE(engine.LThread::Start(LTHREAD_PRIORITY_NORMAL));
    const int made = units->InstancesMade();
    auto deliver = [&](int buffers) {
        const int64_t before = engine.GetRecordedFrames();
        for (int i = 0; i < buffers; i++)
            ASSERT_EQ(units->Deliver(kBuffer), kAudioHardwareNoError);
        ASSERT_TRUE(Eventually([&] { return engine.GetRecordedFrames() >= before + buffers * int64_t(kBuffer); }))
            << engine.GetRecordedFrames() - before;
    };
    deliver(5);

    // Nothing more comes.
    ASSERT_TRUE(RunUntil([&] { return units->InstancesMade() == made + 1; })) << trace.Text();
    EXPECT_EQ(engine.GetMicState(), LSOUNDRECORDER_RECORDING);
    // The new start brings nothing either: it ends after its wait and stays so while the pause
    // lasts (the engine's clock stands still).
    ASSERT_TRUE(RunUntil([&] { return engine.GetMicState() == LSOUNDRECORDER_STOPPED; })) << trace.Text();
    // The pause counts from when the engine's thread saw it stop (an idle pass may come a while
    // later on a busy machine): the clock moves on only after that.
    ASSERT_TRUE(RunUntil([&] { return CTEngineProbe::MicStalledSinceNs(engine) != 0; })) << trace.Text();
    RunUntil([] { return false; }, 1);
    EXPECT_EQ(units->InstancesMade(), made + 1);
    clock.AdvanceMs(6000);
    ASSERT_TRUE(RunUntil([&] { return units->InstancesMade() == made + 2; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetMicState() == LSOUNDRECORDER_RECORDING; }));
    deliver(5);

    // One the user turned off is not started again.
    engine.SetMicRecord(false);
    engine.RestartStalledMicrophone();
    EXPECT_EQ(units->InstancesMade(), made + 2);
    engine.Stop();
    ASSERT_TRUE(Eventually([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    engine.StopThreadNow();
    EXPECT_EQ(trace.Count("the microphone stopped delivering: it starts again"), 2) << trace.Text();
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
}

// While the engine's thread is held up, the stream fills the reader's ring; what the reader
// drops to make room is counted and the engine's trace says how much.
TEST_F(EngineTest, SamplesDroppedByAFullRingAreCountedAndTraced)
{
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    CTEngineProbe::Lock(engine).Lock();
    // 8 s: more than the ring's 384,000 samples and the two seconds the engine takes before it
    // stops at the lock.
    const int kBlocks = 400;
    bool played = PlayBlocks(engine, kBlocks);
    CTEngineProbe::Lock(engine).UnLock();
    ASSERT_TRUE(played);
    const uint64_t lost = CTEngineProbe::Reader(engine).GetSamplesLost();
    EXPECT_GT(lost, 0u);
    EXPECT_LE(lost, uint64_t(kBlocks) * LVAD_FRAMES_PER_PACKET * 2 - LFilterDriver::kRingSamples + 1);
    ASSERT_TRUE(Eventually([&] { return engine.GetSamplesLost() == lost; }));
    engine.Disconnect();
    EXPECT_EQ(trace.Count("CTEngine::ThreadFunction stream samples dropped by a full buffer: " + std::to_string(lost)),
              1)
        << trace.Text();
}

// Levels go to the main window inside the message words, so a later pass cannot change what a
// queued message says.
TEST(EngineLevels, TravelByValueInAMessageWord)
{
    struct Case {
        std::vector<int> levels;
    };
    const Case cases[] = {{{-127}}, {{0, -127}}, {{127, -126}}, {{-1, 1}}, {{-60, -3}}};
    for (const Case& c : cases) {
        LDBMC in((chancount_t)c.levels.size());
        for (size_t i = 0; i < c.levels.size(); i++)
            in[(chancount_t)i] = LdB<signed char>((signed char)c.levels[i]);
        long word = CTEnginePackLevels(in);
        in[0] = LdB<signed char>(5);
        LDBMC out;
        CTEngineUnpackLevels(word, out);
        ASSERT_EQ(out.GetChannels(), c.levels.size());
        for (size_t i = 0; i < c.levels.size(); i++)
            EXPECT_EQ(out[(chancount_t)i].Get(), c.levels[i]) << i;
    }
}

namespace {

// The engine's controls on the main thread, over null hardware that lists the virtual device
// under the one name the driver gives it.
class EngineControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cf::RunLoop::Prepare());
        speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        recorder = hw->AddDevice(NullAudioDevice::Output(LVAD_DEVICE_NAME, kAudioDeviceTransportTypeVirtual));
        headphones = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
    }
    static int Index(AudioDeviceID id) { return LSoundPlayDevice::GetDeviceIndexById(id); }
    ScratchInstall install;
    ScopedNullAudioHardware hw;
    AudioDeviceID speakers = 0, recorder = 0, headphones = 0;
};

} // namespace

TEST_F(EngineControlsTest, RecordStopPauseAndResumeMoveTheStateAsTheMainWindowExpects)
{
    struct Step {
        const char* action;
        int32_t state;
    };
    const std::vector<std::vector<Step>> runs = {
        {{"stop", CTSTATE_STOPPING}, {"record", CTSTATE_RECORDING}},
        {{"record", CTSTATE_RECORDING}, {"pause", CTSTATE_PAUSED}, {"record", CTSTATE_PAUSED},
         {"stop", CTSTATE_STOPPING}},
        {{"record", CTSTATE_RECORDING}, {"pause", CTSTATE_PAUSED}, {"pause", CTSTATE_PAUSED},
         {"resume", CTSTATE_RECORDING}},
        {{"record", CTSTATE_RECORDING}, {"record", CTSTATE_RECORDING}},
    };
    for (const std::vector<Step>& run : runs) {
        CTEngine engine;
        EXPECT_EQ(engine.GetState(), CTSTATE_STOPPED);
        TraceCapture trace;
        int refusals = 0;
        for (const Step& step : run) {
            std::string a = step.action;
            int32_t before = engine.GetState();
            if (a == "record") {
                engine.Record();
                refusals += before == CTSTATE_RECORDING || before == CTSTATE_PAUSED;
            } else if (a == "stop") {
                engine.Stop();
            } else if (a == "pause") {
                engine.Pause();
            } else {
                engine.Resume();
            }
            EXPECT_EQ(engine.GetState(), step.state) << a;
            // A change ends the wait of the engine's thread, which is long while no sound comes:
            // a recording open then is finished now, not at the end of the wait.
            EXPECT_EQ(CTEngineProbe::TakeWake(engine), step.state != before) << a;
            // The lock is free after every control, refusals included.
            EXPECT_FALSE(CTEngineProbe::Lock(engine).IsLockedByCurrentThread()) << a;
        }
        EXPECT_EQ(trace.Count("CTEngine::Record - already recording!"), refusals);
    }
}

// The virtual device is never the play-through device, whatever is asked for.
TEST_F(EngineControlsTest, AnEngineThatNeverConnectedLeavesTheDeviceOfAnotherInstanceAlone)
{
    // Another instance runs: its device is the default output and it saved the speakers.
    hw->SetDefault(kAudioObjectPropertyScopeOutput, recorder);
    ASSERT_TRUE(LUserSettingSetString("Settings", "DefaultSoundOutDevice", "Speakers"));
    TraceCapture trace;
    { CTEngine engine; }
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), recorder);
    EXPECT_FALSE(trace.Contains("LVADUnload")) << trace.Text();
}

TEST_F(EngineControlsTest, PlayThroughNeverGoesToTheVirtualDevice)
{
    struct Case {
        AudioDeviceID defaultOutput;
        int requested; // list index; -1: the virtual device's own
        AudioDeviceID expected;
    };
    const Case cases[] = {
        {speakers, -1, speakers},  // the virtual device: the first other listed device
        {speakers, 0, speakers},   // the default entry while the speakers are the default
        {recorder, 0, speakers},   // the default entry while the virtual device is the default
        {speakers, 3, headphones}, // a real device as asked
    };
    for (const Case& c : cases) {
        hw->SetDefault(kAudioObjectPropertyScopeOutput, c.defaultOutput);
        CTEngine engine;
        LSoundPlayDevice asked(c.requested < 0 ? Index(recorder) : c.requested);
        LSoundPlayDevice chosen = engine.EnsureNotKelvaroDevice(asked);
        EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(chosen.index), c.expected) << c.requested;
        // Asking for it stores the replacement.
        engine.SetPlayThroughDevice(asked);
        char stored[LSTR];
        LUserSettingGetString("Settings", "PlayThroughDevice", "", stored);
        EXPECT_NE(std::string(stored), LVAD_DEVICE_NAME);
        EXPECT_NE(LSoundPlayDevice::GetListDeviceIDAtIndex(engine.GetPlayThroughDevice().index), recorder);
    }
}

// A server that stood still hands the driver seconds of the mix at once when it goes on; what
// outgrows the driver's buffer is lost, and while recording the activity log says how much.
TEST_F(EngineTest, SoundTheDriverDroppedAfterAStallIsToldInTheActivityLog)
{
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    LogCapture log;
    engine.Record();
    driver.Play(true);
    // The sound plays, the driver's engine runs...
    for (int k = 0; k < 10; k++) {
        std::vector<float> block = SineBlock(k);
        driver.Feed(block.data(), LVAD_FRAMES_PER_PACKET);
        driver.AdvanceMs(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // ...then the catch-up: the driver's whole buffer and one second more.
    const uint32_t frames = uint32_t(kern::JitterCushion::kRingFrames) + 44100;
    std::vector<float> flood(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; i++)
        flood[2 * i] = flood[2 * i + 1] = 0.25f * float(std::sin(2 * M_PI * 441.0 * i / 44100.0));
    driver.Feed(flood.data(), frames);
    auto told = [&] {
        for (const LogCapture::Line& line : log.Lines())
            if (line.message.find("Se perdieron") != std::string::npos)
                return true;
        return false;
    };
    // The driver sends its backlog and, a second on, its counts.
    for (int tick = 0; tick < 400 && !told(); tick++) {
        driver.AdvanceMs(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    driver.Play(false);
    for (int t = 0; t < 10; t++)
        driver.AdvanceMs(20);
    ASSERT_TRUE(RunUntil(told)) << trace.Text();
    engine.Disconnect();
    ui::RunPending();
    std::vector<std::string> lost;
    for (const LogCapture::Line& line : log.Lines())
        if (line.message.find("Se perdieron") != std::string::npos)
            lost.push_back(line.message);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], "Se perdieron 1,0 s de audio tras una pausa del servidor de sonido");
}

// While the sound server is away the window's list is empty and hands the engine the default
// entry, which would follow the default output (the virtual device as soon as the server is
// back): the player keeps its device, and the stored choice stays.
TEST_F(EngineControlsTest, WhileTheSoundServerIsAwayThePlayThroughKeepsItsDevice)
{
    CTEngine engine;
    engine.SetPlayThroughDevice(LSoundPlayDevice(Index(headphones)));
    ASSERT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(engine.GetPlayThroughDevice().index), headphones);
    hw->running = false;
    hw->timesLost++;
    engine.SetPlayThroughDevice(LSoundPlayDevice(0));
    hw->running = true;
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(engine.GetPlayThroughDevice().index), headphones);
    char stored[LSTR];
    LUserSettingGetString("Settings", "PlayThroughDevice", "", stored);
    EXPECT_STREQ(stored, "[USB 0] Headphones");
}

// A run that ended without disconnecting (a crash) left the virtual device as the default
// output and its own saved output: the next start restores that one (else the built-in output,
// else it leaves the default to the system), and none of it is a program error.
class EngineLeftoverTest : public EngineTest {
protected:
    // Connects and disconnects over the leftover: the output saved to restore, and the error
    // lines written from the connection on.
    std::string ConnectOverTheLeftover(const std::string& saved, std::vector<std::string>& errors)
    {
        recorder = hw->AddDevice(NullAudioDevice::Output(LVAD_DEVICE_NAME, kAudioDeviceTransportTypeVirtual));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, recorder);
        EXPECT_TRUE(LUserSettingSetString("Settings", "DefaultSoundOutDevice", saved.c_str()));
        EngineWindow window;
        EXPECT_TRUE(window.Create());
        CTEngine engine;
        TraceCapture trace;
        EXPECT_TRUE(Connect(engine, window)) << trace.Text();
        char stored[LSTR];
        LUserSettingGetString("Settings", "DefaultSoundOutDevice", "", stored);
        engine.Disconnect();
        errors = trace.ErrorLines();
        return stored;
    }
};

TEST_F(EngineLeftoverTest, TheOutputTheLeftoverRunSavedIsRestored)
{
    ASSERT_TRUE(driver.Load());
    AudioDeviceID usb = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    char headphones[LSTR];
    LSoundPlayDevice::GetListDeviceName(LSoundPlayDevice::GetDeviceIndexById(usb), headphones);
    std::vector<std::string> errors;
    EXPECT_EQ(ConnectOverTheLeftover(headphones, errors), headphones);
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), usb);
    EXPECT_THAT(errors, testing::IsEmpty());
}

TEST_F(EngineLeftoverTest, WithoutABuiltInOutputTheDefaultIsLeftToTheSystem)
{
    ASSERT_TRUE(driver.Load());
    hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    hw->RemoveDevice(speakers);
    std::vector<std::string> errors;
    EXPECT_EQ(ConnectOverTheLeftover(LVAD_DEVICE_NAME, errors), LSOUNDPLAYDEVICE_DEFAULT_NAME);
    EXPECT_THAT(errors, testing::IsEmpty());
}

// An earlier run left the virtual device as the default output: connecting saves the built-in
// output as the one to restore, never the virtual device itself.
TEST_F(EngineTest, ConnectingWhileTheVirtualDeviceIsTheDefaultRestoresTheBuiltInOutput)
{
    ASSERT_TRUE(driver.Load());
    AudioDeviceID usb = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    recorder = hw->AddDevice(NullAudioDevice::Output(LVAD_DEVICE_NAME, kAudioDeviceTransportTypeVirtual));
    hw->SetDefault(kAudioObjectPropertyScopeOutput, recorder);
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    CTEngine engine;
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    char saved[LSTR];
    LUserSettingGetString("Settings", "DefaultSoundOutDevice", "", saved);
    EXPECT_STREQ(saved, "Speakers");
    engine.Disconnect();
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), speakers);
    EXPECT_NE(hw->Default(kAudioObjectPropertyScopeOutput), usb);
}

// The virtual device's volume and mute become the play-through device's. The reader's listener
// only posts them: the device is asked on the main thread, when the window hands them on.
TEST_F(EngineTest, TheVirtualDevicesVolumeAndMuteGoToThePlayThroughDevice)
{
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_VOLUMECHANGED);
    window.HandleInterWinMessage(window, CTMSG_MUTECHANGED);
    CTEngine engine;
    bool handOn = false;
    window.onMessage = [&](const EngineMessage& m) {
        if (!handOn)
            return;
        // As the main window does.
        if (m.id == CTMSG_VOLUMECHANGED)
            engine.SetPlayThroughVolume(LdB<signed char>((signed char)m.first));
        if (m.id == CTMSG_MUTECHANGED)
            engine.SetPlayThroughMuted(m.first != 0);
    };
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    auto speakerVolume = [&] {
        NullAudioDevice d;
        hw->GetDevice(speakers, d);
        auto v = d.volume.find({uint32_t(kAudioObjectPropertyScopeOutput), 1u});
        return v == d.volume.end() ? -1.0f : v->second;
    };
    auto speakerMuted = [&] {
        NullAudioDevice d;
        hw->GetDevice(speakers, d);
        auto m = d.mute.find({uint32_t(kAudioObjectPropertyScopeOutput), 0u});
        return m != d.mute.end() && m->second;
    };
    const float untouched = speakerVolume();
    // A change from the level the device starts at reaches the window, and only the window.
    driver.SetVolume(1, 20000);
    driver.SetVolume(2, 20000);
    const long level = LFilterDriverVolumeToDB(20000).Get();
    ASSERT_TRUE(RunUntil([&] {
        driver.AdvanceMs(100);
        for (const EngineMessage& m : window.messages)
            if (m.id == CTMSG_VOLUMECHANGED && m.first == level)
                return true;
        return false;
    })) << trace.Text();
    EXPECT_EQ(speakerVolume(), untouched);
    handOn = true;
    engine.SetPlayThroughVolume(LdB<signed char>((signed char)level));
    EXPECT_GE(speakerVolume(), 0.0f);
    EXPECT_LT(speakerVolume(), 0.9f);

    // Then full volume, mute and back, handed on as they come.
    driver.SetVolume(1, 65535);
    driver.SetVolume(2, 65535);
    EXPECT_TRUE(RunUntil([&] {
        driver.AdvanceMs(100);
        return std::fabs(speakerVolume() - 1.0f) < 1e-3f;
    })) << speakerVolume();
    driver.SetMute(true);
    EXPECT_TRUE(RunUntil([&] {
        driver.AdvanceMs(100);
        return speakerMuted();
    }));
    driver.SetMute(false);
    EXPECT_TRUE(RunUntil([&] {
        driver.AdvanceMs(100);
        return !speakerMuted();
    }));
    engine.Disconnect();
}

// The failure is reported once: recording mode ends with it, nothing is tried again on the
// passes with audio that follow, and nothing claims to be written.
std::string EngineTest::ExpectOneReportOfTheMissingSink(EngineWindow& window, TraceCapture& trace)
{
    EXPECT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    EXPECT_TRUE(Connect(engine, window)) << trace.Text();
    engine.Record();
    EXPECT_TRUE(PlayBlocks(engine, 20));
    EXPECT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    EXPECT_EQ(engine.GetState(), CTSTATE_STOPPED);
    // A second stream finds recording off: nothing is tried.
    EXPECT_TRUE(PlayBlocks(engine, 20));
    EXPECT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 2; })) << trace.Text();
    engine.Disconnect();
    ui::RunPending();
    EXPECT_EQ(window.Count(CTMSG_OUTPUTFILEFAILED), 1);
    EXPECT_GE(window.Count(CTMSG_LEVELS), 2);
    EXPECT_EQ(window.Count(CTMSG_NEWOUTPUTFILE), 0);
    EXPECT_EQ(window.Count(CTMSG_ELAPSEDTIME), 0);
    EXPECT_EQ(engine.GetRecordedFrames(), 0);
    EXPECT_EQ(trace.Count("CTEngine::ThreadFunction - couldn't create output sink."), 1);
    // The window tells the user: none of it is a program error that would raise an alert.
    for (const std::string& line : trace.ErrorLines()) {
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("couldn't create output sink")));
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("CreateFolder")));
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("unable to open file")));
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("cannot be written")));
    }
    for (const EngineMessage& m : window.messages)
        if (m.id == CTMSG_OUTPUTFILEFAILED) {
            EXPECT_EQ(m.second, 1) << "recording mode ended with it";
            return m.text;
        }
    return "";
}

// A recording file that cannot be made is reported once, saying why, and recording stops.
TEST_F(EngineTest, ARecordingFileThatCannotBeMadeIsReportedOnceAndRecordingStops)
{
    const std::string blocker = folder + "/not-a-folder";
    WriteWholeFile(blocker, "x");
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", (blocker + "/recordings").c_str()));
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    TraceCapture trace;
    EXPECT_EQ(ExpectOneReportOfTheMissingSink(window, trace),
              "¡No se pudo crear el archivo de salida en la carpeta " + blocker + "/recordings! (error del sistema " +
                  std::to_string(ENOTDIR) + ")");
}

// MP3 recordings: the encoder's channel setting decides the file's channels and the levels'
// channels; the decoded file holds the tone for the whole recorded time.
namespace {

struct Mp3Case {
    uint8_t mode;
    int channels;
    // The mono case plays the same sine on both sides, so the mix to one channel keeps it.
    float rightSign;
};

class EngineMp3Test : public EngineTest, public testing::WithParamInterface<Mp3Case> {};

} // namespace

TEST_P(EngineMp3Test, TheRecordingHoldsTheStreamInTheEncodersChannels)
{
    const Mp3Case c = GetParam();
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingFormat", "1"));
    LMp3EncodeSettings settings;
    settings.ChannelMode = c.mode;
    settings.SaveAsDefaultSettings();
    ASSERT_TRUE(driver.Load());
    const int kBlocks = 100;
    const size_t frames = size_t(kBlocks) * LVAD_FRAMES_PER_PACKET;

    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    engine.Record();
    OutputPump pump(*hw, CTEngineProbe::Player(engine));
    ASSERT_TRUE(PlayBlocks(engine, kBlocks, c.rightSign)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    engine.Disconnect();
    ui::RunPending();

    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(\d{4}-\d{2}-\d{2} \d{6}\.mp3)"))) << files[0];
    const std::string mp3 = recordings + "/" + files[0];
    ASSERT_EQ(window.Count(CTMSG_NEWOUTPUTFILE), 1);
    long lastElapsed = -1;
    for (const EngineMessage& m : window.messages) {
        if (m.id == CTMSG_NEWOUTPUTFILE) {
            EXPECT_EQ(m.text, mp3);
        }
        if (m.id == CTMSG_LEVELS) {
            ASSERT_EQ(m.stream.GetChannels(), c.channels);
        }
        if (m.id == CTMSG_ELAPSEDTIME)
            lastElapsed = m.first;
    }
    EXPECT_EQ(lastElapsed, long(frames * 1000 / 44100));
    // The levels were told, in the recording's channels.
    EXPECT_GT(window.Count(CTMSG_LEVELS), 0);

    const std::string decoded = MakeScratchFolder("mp3back") + "/decoded.wav";
    ChildResult r = RunProgram({"mpg123", "-q", "-w", decoded, mp3});
    ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
    PcmAudio back;
    ASSERT_TRUE(ReadPcmWav(decoded, back));
    EXPECT_EQ(back.rate, 44100);
    ASSERT_EQ(back.channels, c.channels);
    // All of it, plus the encoder's delay and its last frame's padding (frames of 1152).
    EXPECT_GE(back.Frames(), frames);
    EXPECT_LE(back.Frames(), frames + 3 * 1152);
    // The sine of a quarter of full scale, over a second from half a second on.
    const double full = 0.25 * 32767;
    EXPECT_NEAR(ToneAmplitude(back, 0, 22050), full, full * 0.1);
    if (c.channels == 2) {
        EXPECT_NEAR(ToneAmplitude(back, 1, 22050), full, full * 0.1);
        // The right channel is the left one inverted.
        double sum = 0, left = 0;
        for (size_t i = 22050; i < 22050 + 44100; i++) {
            sum += std::fabs(double(back.samples[2 * i]) + back.samples[2 * i + 1]);
            left += std::fabs(double(back.samples[2 * i]));
        }
        EXPECT_LT(sum, left * 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, EngineMp3Test,
                         testing::Values(Mp3Case{LMP3_CHANNELMODE_AUTO, 2, -1.0f},
                                         Mp3Case{LMP3_CHANNELMODE_MONO, 1, 1.0f}),
                         [](const testing::TestParamInfo<Mp3Case>& param) {
                             return std::string(param.param.channels == 2 ? "Stereo" : "Mono");
                         });

// Recording to the call-recording server: the recording streams live to the server instead of a
// file. The server keeps a GSM stream that the reference decoder reads back as the tone played;
// the access code goes to the server in the login and never into the trace.
TEST_F(EngineTest, ARecordingWithDXWOnStreamsTheToneToTheServer)
{
    FakeDXWServer server;
    ASSERT_TRUE(server.Listening()) << server.Why();
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordToDXW", "1"));
    ASSERT_TRUE(LUserSettingSetString("Settings", "DXWServer", server.Server().c_str()));
    // The plain code of an earlier version, moved into the password store when it is read.
    ASSERT_TRUE(LUserSettingSetString("Settings", "DXWCode", "0000-secret"));
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    LogCapture log;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    engine.Record();
    // Three seconds of a 1 kHz tone at a quarter of full scale, in real time.
    makeBlock = [](int k) { return ToneBlock(k, 1000, 0.25f); };
    ASSERT_TRUE(PlayBlocks(engine, 150, 1.0f, true)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    engine.Disconnect();
    ui::RunPending();

    // The recording closed the connection.
    ASSERT_TRUE(server.WaitForClosed(1)) << server.Why();
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.BadFrames(1), 0);
    EXPECT_THAT(log.ErrorMessages(), testing::IsEmpty());
    const std::string login = server.Login(1);
    EXPECT_EQ(login.substr(0, 2 + 12), std::string("\x1b\x00", 2) + "0000-secret" + std::string(1, '\0'));
    EXPECT_THAT(trace.Text(), testing::Not(HasSubstr("0000-secret")));
    char code[LSTR];
    EXPECT_FALSE(LUserSettingGetString("Settings", "DXWCode", "", code));
    EXPECT_TRUE(LUserSettingGetPassword("Settings", "DXWCode", "", code));
    EXPECT_STREQ(code, "0000-secret");

    // The name is the date and time a file would have had; the window is told the server.
    EXPECT_TRUE(std::regex_match(server.Name(1).substr(2), std::regex(R"(\d{4}-\d{2}-\d{2} \d{6})")));
    ASSERT_EQ(window.Count(CTMSG_NEWOUTPUTFILE), 1);
    for (const EngineMessage& m : window.messages) {
        if (m.id == CTMSG_NEWOUTPUTFILE) {
            EXPECT_EQ(m.text, "Servidor DXW: " + server.Server());
        }
        // The server's recording is mono at 8000 Hz, and so are its levels.
        if (m.id == CTMSG_LEVELS) {
            ASSERT_EQ(m.stream.GetChannels(), 1);
        }
    }
    // Streaming replaces the file.
    EXPECT_TRUE(FolderFiles(recordings).empty());

    // Three seconds are 150 frames of 20 ms; the sink's thread was connected long before the end,
    // and the whole frames still queued then went out as the recording closed.
    EXPECT_GE(server.Frames(1), 148);
    EXPECT_LE(server.Frames(1), 150);
    const std::string linear = UntoastToLinear(server.StreamPath(1));
    ASSERT_FALSE(linear.empty());
    SoxStat stat;
    ASSERT_TRUE(SoxStatOfLinear(linear, 0.2, stat));
    EXPECT_NEAR(stat.roughFrequency, 1000, 50);
    // A quarter of full scale: RMS 0.177.
    EXPECT_NEAR(stat.rms, 0.25 / std::sqrt(2.0), 0.03);
}

// While the sound server comes back, the window may leave the player on the default entry (which
// follows the default output: the virtual device while the engine runs) or on an index that now
// names the virtual device. The play-through never opens there: it plays on the output the user
// had before the engine took it over, or, when that one is gone too, stays silent until a device
// is chosen; the recording holds the stream once, whole.
namespace {

struct PlayThroughDeviceCase {
    const char* name;
    // The player's list index after Connect; -1: the virtual device's own.
    int playerIndex;
    // The output saved at Connect is gone, and another real one is there instead.
    bool savedOutputGone;
};

class EnginePlayThroughDeviceTest : public EngineTest, public testing::WithParamInterface<PlayThroughDeviceCase> {};

} // namespace

TEST_P(EnginePlayThroughDeviceTest, NeverOpensOnTheVirtualDevice)
{
    const PlayThroughDeviceCase& c = GetParam();
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    ASSERT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), recorder);
    if (c.savedOutputGone) {
        hw->RemoveDevice(speakers);
        hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    }
    CTEngineProbe::Player(engine).SetDevice(
        LSoundPlayDevice(c.playerIndex < 0 ? LSoundPlayDevice::GetDeviceIndexById(recorder) : c.playerIndex));
    engine.Record();

    // Meanwhile the window asks which device plays through (its settings list), as the engine's
    // thread moves the player off the virtual device: the device is read under the lock the
    // thread writes it under (the thread sanitizer sees the two).
    std::atomic<bool> reading{true};
    std::thread settings([&] {
        while (reading.load())
            (void)engine.GetPlayThroughDevice();
    });
    OutputPump pump(*hw, CTEngineProbe::Player(engine));
    const int kBlocks = 50;
    const bool blocksPlayed = PlayBlocks(engine, kBlocks, -1.0f, true);
    reading = false;
    settings.join();
    ASSERT_TRUE(blocksPlayed) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; })) << trace.Text();
    std::vector<int32_t> played = hw->PlayedByClosedUnits();
    AudioDeviceID device = kAudioObjectUnknown;
    if (NullAudioOutputUnit* unit = hw->LastOutputUnit()) {
        std::vector<int32_t> more = unit->Played();
        played.insert(played.end(), more.begin(), more.end());
        unit->GetCurrentDevice(device);
    }
    EXPECT_TRUE(engine.Disconnect());
    ui::RunPending();

    const std::vector<int16_t> sent = Sent(kBlocks);
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    PcmAudio wav;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], wav));
    ASSERT_EQ(wav.samples.size(), sent.size()) << trace.Text();
    for (size_t i = 0; i < sent.size(); i++)
        ASSERT_EQ(wav.samples[i], sent[i]) << i;
    EXPECT_NE(device, recorder);
    if (c.savedOutputGone) {
        EXPECT_TRUE(played.empty()) << played.size();
        EXPECT_TRUE(trace.Contains("silent until it is")) << trace.Text();
    } else {
        EXPECT_EQ(device, speakers) << trace.Text();
        ASSERT_EQ(played.size(), sent.size()) << trace.Text();
        for (size_t i = 0; i < sent.size(); i++)
            ASSERT_EQ(played[i], int32_t(sent[i]) * 65536) << i;
    }
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
}

INSTANTIATE_TEST_SUITE_P(Devices, EnginePlayThroughDeviceTest,
                         testing::Values(PlayThroughDeviceCase{"DefaultEntry", 0, false},
                                         PlayThroughDeviceCase{"VirtualDevice", -1, false},
                                         PlayThroughDeviceCase{"DefaultEntryWithTheSavedOutputGone", 0, true},
                                         PlayThroughDeviceCase{"VirtualDeviceWithTheSavedOutputGone", -1, true}),
                         [](const testing::TestParamInfo<PlayThroughDeviceCase>& param) {
                             return std::string(param.param.name);
                         });

namespace {

// What the activity log said of sound lost.
std::vector<std::string> LossLines(LogCapture& log)
{
    std::vector<std::string> lines;
    for (const LogCapture::Line& line : log.Lines())
        if (line.message.rfind("Se perdieron", 0) == 0)
            lines.push_back(line.message);
    return lines;
}

// What the play-through devices played so far, the units closed first.
std::vector<int32_t> PlayedSoFar(NullAudioHardware& hw)
{
    std::vector<int32_t> played = hw.PlayedByClosedUnits();
    if (NullAudioOutputUnit* unit = hw.LastOutputUnit()) {
        std::vector<int32_t> more = unit->Played();
        played.insert(played.end(), more.begin(), more.end());
    }
    return played;
}

} // namespace

// The sound server goes away and comes back while a recording plays through: the player's unit,
// whose connection went with the server, is closed and a new one plays the stream that comes
// back. The recording that was cut is told what the server took with it (once, when it is cut);
// the person stops and starts recording meanwhile, and nothing is told for the new recording,
// which starts with the returning stream's first sound, not with the silence before it. No
// error line.
TEST_F(EngineTest, AfterTheSoundServerCameBackThePlayThroughPlaysAgainAndOnlyTheCutRecordingIsToldItsLoss)
{
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    for (int id : {CTMSG_STREAMSTOPPED, CTMSG_NEWOUTPUTFILE})
        window.HandleInterWinMessage(window, id);
    CTEngine engine;
    TraceCapture trace;
    LogCapture log;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    engine.Record();
    OutputPump pump(*hw, CTEngineProbe::Player(engine));
    // Told in whole tenths below it: never more than was lost.
    hw->queuedAtLossNs = 480000000;

    // Halfway through the first stream the server goes and comes back: the stream is cut off.
    const int kBlocks = 40;
    ASSERT_TRUE(PlayBlocks(engine, kBlocks, -1.0f, true, [&](int k) {
        if (k == kBlocks / 2) {
            hw->running = false;
            hw->timesLost++;
            hw->LoseOutputUnits();
            hw->running = true;
        }
    })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    EXPECT_EQ(window.messages.back().first, CTSTREAM_INTERRUPTED);
    ASSERT_TRUE(RunUntil([&] { return !LossLines(log).empty(); })) << trace.Text();
    EXPECT_THAT(LossLines(log),
                testing::ElementsAre("Se perdieron 0,4 s de audio mientras se reiniciaba el servidor de sonido"));
    const size_t playedBefore = PlayedSoFar(*hw).size();

    // The person stops and starts recording. The programs play again, but for a second the server
    // gives the driver nothing: the driver fills in silence to keep the stream going.
    engine.Stop();
    engine.Record();
    const int kQuiet = 49;
    driver.Play(true);
    for (int k = 0; k < kQuiet + kBlocks; k++) {
        if (k >= kQuiet) {
            const std::vector<float> block = SineBlock(k);
            driver.Feed(block.data(), LVAD_FRAMES_PER_PACKET);
        }
        driver.AdvanceMs(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    driver.Play(false);
    for (int t = 0; t < 10; t++)
        driver.AdvanceMs(20);
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 2; })) << trace.Text();
    engine.Stop();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    const std::vector<int32_t> played = PlayedSoFar(*hw);
    EXPECT_TRUE(engine.Disconnect());
    ui::RunPending();

    // A new unit played the stream from the server's return on.
    EXPECT_EQ(hw->OutputUnitsOpened(), 2) << trace.Text();
    size_t sounding = 0;
    for (size_t i = playedBefore; i < played.size(); i++)
        sounding += played[i] != 0;
    EXPECT_GT(sounding, size_t(kBlocks) * LVAD_FRAMES_PER_PACKET) << trace.Text();
    // Nothing more was said of losses; the driver's filler was left out.
    EXPECT_EQ(LossLines(log).size(), 1u);
    EXPECT_TRUE(trace.Contains("frames of silence before the returning stream's sound left out")) << trace.Text();
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();

    // Two files: the second begins with the first frame of sound.
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 2u);
    std::sort(files.begin(), files.end());
    PcmAudio second;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[1], second));
    const std::vector<float> first = SineBlock(kQuiet);
    ASSERT_GE(second.Frames(), size_t(kBlocks) * LVAD_FRAMES_PER_PACKET);
    EXPECT_EQ(second.samples[0], DriverSample(first[0]));
    EXPECT_EQ(second.samples[2], DriverSample(first[2]));
    EXPECT_NE(second.samples[2], 0);
}

// A play-through that cannot start (its sound server is not there) is a plain line and is tried
// again after a pause that grows with each failure, not on every pass; once the server answers,
// the next stream plays.
TEST_F(EngineTest, AFailedPlayThroughStartIsTriedAgainAfterGrowingPauses)
{
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTOPPED);
    CTEngine engine;
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window)) << trace.Text();
    OutputPump pump(*hw, CTEngineProbe::Player(engine));

    hw->FailOutputUnitOpen(kAudioHardwareNotRunningError);
    // Four and a half seconds of sound: room for the pauses of 0.5, 1 and 2 s.
    ASSERT_TRUE(PlayBlocks(engine, 225, -1.0f, true)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    std::vector<std::string> pauses;
    const std::regex tried(R"(failed to start sound player; tried again in (\d+) ms)");
    for (const std::string& line : trace.Lines()) {
        std::smatch m;
        if (std::regex_search(line, m, tried))
            pauses.push_back(m[1]);
    }
    ASSERT_GE(pauses.size(), 3u) << trace.Text();
    EXPECT_THAT(std::vector<std::string>(pauses.begin(), pauses.begin() + 3), testing::ElementsAre("500", "1000", "2000"));
    EXPECT_LE(pauses.size(), 4u) << "tried on every pass";
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();

    hw->FailOutputUnitOpen(kAudioHardwareNoError);
    const size_t playedBefore = PlayedSoFar(*hw).size();
    ASSERT_TRUE(PlayBlocks(engine, 20, -1.0f, true)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 2; })) << trace.Text();
    EXPECT_GT(PlayedSoFar(*hw).size(), playedBefore) << trace.Text();
    EXPECT_TRUE(engine.Disconnect());
}
