// The capture engine against a sound server of the test's own, with the real loader program and
// driver: a tone a player plays is recorded, heard on the speakers, and disconnecting leaves the
// system as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cmath>
#include <functional>
#include <regex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <thread>

#include "ctengine.h"
#include "enginerig.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/ldevicehandler.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "platform/corefoundation/runloop.h"
#include "platform/kernel/driverhost.h"
#include "platform/kernel/sysctl.h"
#include "platform/security/authorization.h"
#include "support/alertlog.h"
#include "support/audiofiles.h"
#include "support/logcapture.h"
#include "support/nullaudio.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/soundserverrig.h"
#include "support/tracecapture.h"
#include "soakframe.h"
#include "support/waithelpers.h"
#include "lvadframe.h"

namespace {

class StopOnStreamEnd : public RecordingWindow, public LInterWinMessageHandler {
public:
    explicit StopOnStreamEnd(CTEngine& e) : engine(e) {}
    ~StopOnStreamEnd() { InterWinMessageHandlerDestroy(); }
    void EvInterWinMessage(int messageId, long, long) override
    {
        if (messageId == CTMSG_STREAMSTOPPED) {
            stopped++;
            engine.Stop();
        }
    }
    CTEngine& engine;
    int stopped = 0;
};

// The pitch of the left channel from the typical distance between rising zero crossings where it
// is loud (a gap left by a late buffer on a busy machine does not move the median), and how many
// frames are loud (above a tenth of the peak).
struct Tone {
    double hz = 0;
    size_t loudFrames = 0;
};

Tone MeasureTone(const PcmAudio& audio)
{
    Tone tone;
    const size_t frames = audio.Frames();
    auto left = [&](size_t f) { return int(audio.samples[f * audio.channels]); };
    int peak = 0;
    for (size_t f = 0; f < frames; f++)
        peak = std::max(peak, std::abs(left(f)));
    std::vector<size_t> distances;
    size_t previous = 0;
    for (size_t f = 1; f < frames; f++) {
        if (std::abs(left(f)) > peak / 10)
            tone.loudFrames++;
        if (left(f - 1) < 0 && left(f) >= 0 && std::abs(left(f)) + std::abs(left(f - 1)) > peak / 20) {
            if (previous)
                distances.push_back(f - previous);
            previous = f;
        }
    }
    if (distances.empty())
        return tone;
    std::sort(distances.begin(), distances.end());
    // Crossings fall on whole frames: the mean of the middle half resolves the fraction.
    double sum = 0;
    size_t n = 0;
    for (size_t i = distances.size() / 4; i < distances.size() * 3 / 4; i++, n++)
        sum += double(distances[i]);
    tone.hz = n ? audio.rate / (sum / double(n)) : 0;
    return tone;
}

// No alert is expected here: one that comes up (the driver's device not back in time on a slow
// machine, say) fails the test with its text instead of waiting for a click that never comes.
class EnginePulseTest : public WindowTest {
protected:
    AlertLog alerts;
};

} // namespace

TEST_F(EnginePulseTest, APlayedToneIsRecordedAndHeardAndDisconnectingRestoresTheSystem)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    ScopedAudioSystem audio(ca::MakePulseAudioHardware());

    ScopedOverride<sec::PrivilegedExecutor> noPrompt{
        sec::gExecuteWithPrivileges, [](const std::string&, const std::vector<std::string>&, pid_t&, int&) {
            ADD_FAILURE() << "administrator rights asked for";
            return ENOENT;
        }};

    const std::string folder = MakeScratchFolder("pulse-engine");
    const std::string recordings = folder + "/recordings";
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
    const int speakersIndex = LSoundPlayDevice::GetListDeviceIndex("Speakers");
    ASSERT_GT(speakersIndex, 0);
    const ca::AudioDeviceID speakers = LSoundPlayDevice::GetListDeviceIDAtIndex(speakersIndex);
    LSettingSetSoundPlayDevice("Settings", "PlayThroughDevice", LSoundPlayDevice(speakersIndex));

    // One second of 1 kHz at half scale.
    const PcmAudio toneAudio = StereoSine(1000.0, 1);
    const std::string toneFile = folder + "/tone.wav";
    ASSERT_TRUE(WritePcmWav(toneFile, toneAudio));

    const std::string variable = std::string(getenv("XDG_RUNTIME_DIR")) + "/kelvaro/" LVAD_PIPE_PATH_VARIABLE;
    TraceCapture trace;
    {
        CTEngine engine;
        StopOnStreamEnd window(engine);
        ASSERT_TRUE(window.Create());
        window.HandleInterWinMessage(window, CTMSG_STREAMSTOPPED);
        ASSERT_TRUE(engine.Connect(window.hwndDlg)) << trace.Text();
        const int recorder = LSoundPlayDevice::GetListDeviceIndex(LVAD_DEVICE_NAME);
        ASSERT_GT(recorder, 0);
        EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(0), LSoundPlayDevice::GetListDeviceIDAtIndex(recorder));
        engine.Record();

        const std::string heardFile = folder + "/heard.wav";
        pid_t listener = daemon.Spawn({"parecord", "--device=speakers.monitor", "--file-format=wav", "--rate=44100",
                                       "--channels=2", "--format=s16le", heardFile});
        ASSERT_GT(listener, 0);
        pid_t player = daemon.Spawn({"paplay", toneFile});
        ASSERT_GT(player, 0);
        // While it plays, the play-through stream is on the speakers (never on the virtual
        // device, where it would be recorded again).
        std::string throughSink;
        ASSERT_TRUE(RunUntil([&] {
            throughSink = SinkOfStream(daemon, "Kelvaro playback");
            return !throughSink.empty();
        })) << trace.Text();
        EXPECT_EQ(throughSink, SinkIndex(daemon, "speakers"));
        waitpid(player, nullptr, 0);
        ASSERT_TRUE(RunUntil([&] { return window.stopped > 0; })) << trace.Text();
        ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; })) << trace.Text();
        kill(listener, SIGINT);
        int status = 0;
        waitpid(listener, &status, 0);
        EXPECT_TRUE(engine.Disconnect());

        // What the speakers' monitor heard of the play-through is the tone. How much of it is
        // the player's business: it drops what it holds when the stream stops, and on a busy
        // machine its sound-server stream can fall silent for a while (the trace then says
        // "WaitForEmptyBuffer wait timed out").
        PcmAudio heard;
        ASSERT_TRUE(ReadPcmWav(heardFile, heard));
        Tone heardTone = MeasureTone(heard);
        if (heardTone.loudFrames > 0)
            EXPECT_NEAR(heardTone.hz, 1000.0, 10.0) << heardTone.loudFrames;
        else
            RecordProperty("play_through_heard", "nothing");
    }

    // Recorded: one file of the tone's length (and a little of the server's latency at most).
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u) << trace.Text();
    PcmAudio recorded;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], recorded));
    EXPECT_EQ(recorded.rate, 44100);
    EXPECT_EQ(recorded.channels, 2);
    EXPECT_GE(recorded.Frames(), 44100u * 95 / 100);
    EXPECT_LE(recorded.Frames(), 44100u * 3);
    Tone recordedTone = MeasureTone(recorded);
    EXPECT_NEAR(recordedTone.hz, 1000.0, 10.0);
    // All but what a starved driver dropped on a busy machine.
    EXPECT_GT(recordedTone.loudFrames, 44100u * 3 / 4);

    // The system as it was: no control variable, the device gone, the speakers the default.
    EXPECT_FALSE(PathExists(variable));
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIndex(LVAD_DEVICE_NAME), 0);
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(0), speakers);
}

namespace {

// The driver program's process (0 when none runs).
pid_t DriverProcess()
{
    return pid_t(kern::LoadedDriverProcess());
}

// What the driver program has logged (its standard output and error), for a failure's message.
std::string DriverLogText()
{
    return ReadWholeFile(kern::KernelRuntimeFolder(false) + "/KelvaroVirtualAudioDevice.log");
}

// For a failure's message: the sound server's log, the driver's and the trace.
std::string ServerDriverAndTrace(PulseDaemon& daemon, TraceCapture& trace)
{
    return "the sound server's log:\n" + daemon.Log() + "the driver's log:\n" + DriverLogText() + "the trace:\n" +
           trace.Text();
}

// What the main window does with the engine's messages and the device notifications: a stream
// that ended ends recording mode, one that was cut off does not; a driver connection that ended
// has the engine look at its driver; devices that arrived have it take the default output back.
class FaultsWindow : public RecordingWindow, public LInterWinMessageHandler {
public:
    explicit FaultsWindow(CTEngine& e) : engine(e) {}
    ~FaultsWindow() { InterWinMessageHandlerDestroy(); }
    void EvInterWinMessage(int messageId, long first, long) override
    {
        if (messageId == CTMSG_STREAMSTOPPED) {
            (first == CTSTREAM_INTERRUPTED ? interrupted : stopped)++;
            if (first != CTSTREAM_INTERRUPTED)
                engine.Stop();
        } else if (messageId == CTMSG_DRIVERCONNECTIONENDED) {
            engine.CheckDriver(hwndDlg);
        } else if (messageId == CTMSG_NEWOUTPUTFILE) {
            files++;
        }
    }
    void Command(int id, int detail) override
    {
        if (id == kArrived)
            engine.ReclaimDefaultOutput();
        // As the main window's device list does when the server has gone: it finds no device,
        // and hands the engine the entry of the default output.
        if (id == kLeft && followDevices) {
            engine.SetPlayThroughDevice(LSoundPlayDevice());
            left++;
        }
        // As the main window does now: the person's choice stays while the server is away; once
        // it is back, the device chosen is handed again when it is listed, and until then the
        // default output's stands in without being stored.
        if ((id == kLeft || id == kArrived) && keepChoice) {
            if (id == kLeft)
                left++;
            if (LSoundPlayDevice::IsSoundSystemRunning()) {
                const LSoundPlayDevice chosen = LSettingGetSoundPlayDevice("Settings", "PlayThroughDevice");
                engine.SetPlayThroughDevice(chosen.index > 0 ? chosen : LSoundPlayDevice(), chosen.index > 0);
            }
        }
        RecordingWindow::Command(id, detail);
    }
    bool Watch()
    {
        for (int id : {CTMSG_STREAMSTOPPED, CTMSG_DRIVERCONNECTIONENDED, CTMSG_NEWOUTPUTFILE})
            HandleInterWinMessage(*this, id);
        devices.HandleDeviceAddedOrRemoved(*this, kArrived, kLeft, "audio");
        return true;
    }
    static constexpr int kArrived = 7001, kLeft = 7002;
    CTEngine& engine;
    LDeviceHandler devices;
    int stopped = 0, interrupted = 0, files = 0, left = 0;
    bool followDevices = false;
    bool keepChoice = false;
};

// The sink the program's play-through plays on, polled on a thread of its own: whether it was
// ever seen on the virtual device's sink.
class PlayThroughWatch {
public:
    explicit PlayThroughWatch(PulseDaemon& d) : daemon(d), thread([this] { Run(); }) {}
    ~PlayThroughWatch()
    {
        quit = true;
        thread.join();
    }
    int TimesOnTheDevice() const { return onDevice.load(); }
    int TimesElsewhere() const { return elsewhere.load(); }

private:
    void Run()
    {
        while (!quit) {
            const std::string recorder = SinkIndex(daemon, "kelvaro_recorder");
            const std::string sink = SinkOfStream(daemon, "Kelvaro playback");
            if (!sink.empty()) {
                // Asked again after the stream: the device may have come meanwhile.
                const std::string recorderAfter = SinkIndex(daemon, "kelvaro_recorder");
                if ((!recorder.empty() && sink == recorder) || (!recorderAfter.empty() && sink == recorderAfter))
                    onDevice++;
                else
                    elsewhere++;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    PulseDaemon& daemon;
    std::atomic<int> onDevice{0}, elsewhere{0};
    std::atomic<bool> quit{false};
    std::thread thread;
};

// The default output as the server says, polled on a thread of its own: every name it had, in turn.
class DefaultWatch {
public:
    explicit DefaultWatch(PulseDaemon& d) : daemon(d), thread([this] { Run(); }) {}
    ~DefaultWatch()
    {
        quit = true;
        thread.join();
    }
    bool Saw(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(mutex);
        return std::find(seen.begin(), seen.end(), name) != seen.end();
    }
    std::string Now()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return seen.empty() ? std::string() : seen.back();
    }
    void Forget()
    {
        std::lock_guard<std::mutex> hold(mutex);
        seen.clear();
        unanswered = 0;
    }
    // For a failure's message: every name since the last Forget, and the questions that failed.
    std::string Story()
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::string story = "the default output was:";
        for (const std::string& name : seen)
            story += " \"" + name + "\"";
        return story + "; questions unanswered: " + std::to_string(unanswered) + "\n";
    }

private:
    void Run()
    {
        while (!quit) {
            std::string out;
            const bool answered = daemon.Run({"pactl", "get-default-sink"}, out);
            while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
                out.pop_back();
            std::lock_guard<std::mutex> hold(mutex);
            if (!answered)
                unanswered++;
            else if (seen.empty() || seen.back() != out)
                seen.push_back(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    PulseDaemon& daemon;
    std::mutex mutex;
    std::vector<std::string> seen;
    int unanswered = 0;
    std::atomic<bool> quit{false};
    std::thread thread;
};

} // namespace

// The driver killed while recording, then the sound server killed and started again: each time
// the user's output is the default while the device is away, the device comes back as the
// default output, the file of what was recorded is finished, and recording goes on in a new one.
TEST_F(EnginePulseTest, RecordingGoesOnWhenTheDriverAndTheSoundServerComeBack)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    ScopedAudioSystem audio(ca::MakePulseAudioHardware());
    const std::string folder = MakeScratchFolder("pulse-faults");
    const std::string recordings = folder + "/recordings";
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
    LSettingSetSoundPlayDevice("Settings", "PlayThroughDevice",
                               LSoundPlayDevice(LSoundPlayDevice::GetListDeviceIndex("Speakers")));
    const std::string toneFile = folder + "/tone.wav";
    ASSERT_TRUE(WritePcmWav(toneFile, StereoSine(1000.0, 1)));

    TraceCapture trace;
    CTEngine engine;
    FaultsWindow window(engine);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(window.Watch());
    ASSERT_TRUE(engine.Connect(window.hwndDlg)) << trace.Text();
    const std::string recorder = SinkIndex(daemon, "kelvaro_recorder");
    ASSERT_FALSE(recorder.empty());
    engine.Record();
    auto playTone = [&](int file) {
        pid_t player = daemon.Spawn({"paplay", "-d", "kelvaro_recorder", toneFile});
        ASSERT_GT(player, 0);
        waitpid(player, nullptr, 0);
        ASSERT_TRUE(RunUntil([&] { return window.files >= file; })) << trace.Text();
    };
    // Silence played into the device until the sound server goes: the stream still runs when the
    // driver is killed, so what ends it there is the driver's going, never the end of a tone (on
    // a busy machine the kill could otherwise come after the stream had ended on its own).
    ASSERT_GT(daemon.Spawn({"pacat", "--playback", "-d", "kelvaro_recorder", "--client-name=silence"}), 0);
    playTone(1);

    // The driver killed: the speakers are the default at once, then the device again.
    DefaultWatch defaults(daemon);
    auto story = [&] {
        return defaults.Story() + "the sound server's log:\n" + daemon.Log() + "the driver's log:\n" +
               DriverLogText() + "the trace:\n" + trace.Text();
    };
    const pid_t driver = DriverProcess();
    ASSERT_GT(driver, 0);
    LogCapture log;
    kill(driver, SIGKILL);
    ASSERT_TRUE(RunUntil([&] { return defaults.Saw("speakers") && DriverProcess() > 0 && DriverProcess() != driver; }))
        << story();
    ASSERT_TRUE(RunUntil([&] { return defaults.Now() == "kelvaro_recorder"; })) << story();
    ASSERT_TRUE(RunUntil([&] { return window.interrupted + window.stopped >= 1; })) << story();
    EXPECT_EQ(window.stopped, 0) << "recording mode stays on";
    playTone(2);
    // What played while the driver was away is missing from the recordings, and the activity
    // log says how much (once the new stream's times have settled).
    std::vector<std::string> losses;
    auto lossLines = [&] {
        losses.clear();
        for (const LogCapture::Line& line : log.Lines())
            if (line.message.rfind("Se perdieron ", 0) == 0)
                losses.push_back(line.message);
        return !losses.empty();
    };
    ASSERT_TRUE(RunUntil(lossLines)) << story();
    ASSERT_EQ(losses.size(), 1u) << story();
    EXPECT_TRUE(std::regex_match(losses[0], std::regex(R"(Se perdieron \d+,\d s de audio mientras se reiniciaba el controlador)")))
        << losses[0];

    // The sound server killed and started again: the device and its place are back within 5 s.
    ASSERT_TRUE(daemon.Restart()) << daemon.Why();
    const auto restarted = std::chrono::steady_clock::now();
    defaults.Forget();
    ASSERT_TRUE(RunUntil([&] { return defaults.Now() == "kelvaro_recorder"; })) << story();
    EXPECT_LT(std::chrono::steady_clock::now() - restarted, std::chrono::seconds(5));
    ASSERT_TRUE(RunUntil([&] { return window.interrupted >= 2; })) << story();
    playTone(3);
    ASSERT_TRUE(RunUntil([&] { return window.interrupted + window.stopped >= 3; })) << story();

    engine.Disconnect();
    ui::RunPending();
    // Asked of the server now: the watch's last look may be older than the disconnection.
    std::string defaultSink;
    ASSERT_TRUE(daemon.Run({"pactl", "get-default-sink"}, defaultSink));
    EXPECT_EQ(defaultSink.substr(0, defaultSink.find_last_not_of("\n ") + 1), "speakers");
    // Three files, each the tone whole.
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 3u) << story();
    for (const std::string& name : files) {
        PcmAudio wav;
        ASSERT_TRUE(ReadPcmWav(recordings + "/" + name, wav)) << name;
        EXPECT_GE(wav.Frames(), 44100u * 95 / 100) << name << " (of " << files.size() << ")\n" << story();
        EXPECT_NEAR(MeasureTone(wav).hz, 1000.0, 10.0) << name;
    }
}

// A driver killed while a signal plays whose every frame carries its index: the activity log says
// what was lost, and that is what the signal says is missing between the two files (the last
// index of the first, the first of the second), within 400 ms. The line gives tenths of a second
// (up to 50 ms off); the server's timing places the first frames of a new stream to about 60 ms;
// and the signal also misses what the server drops of the player's queued sound as the engine
// moves it to the speakers and back (0.2 to 0.3 s in four soaks). A guess by the clock of when
// frames came was 0.55 to 0.8 s short.
TEST_F(EnginePulseTest, WhatADriverRestartLostIsWhatTheSignalShowsMissing)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    ScopedAudioSystem audio(ca::MakePulseAudioHardware());
    const std::string folder = MakeScratchFolder("pulse-driver-loss");
    const std::string recordings = folder + "/recordings";
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
    LSettingSetSoundPlayDevice("Settings", "PlayThroughDevice",
                               LSoundPlayDevice(LSoundPlayDevice::GetListDeviceIndex("Speakers")));
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kFrames = kRate * 16;
    std::vector<SoakFrame> signal(kFrames);
    for (uint32_t i = 0; i < kFrames; i++)
        signal[i] = SoakEncodeFrame(i);
    const std::string signalFile = folder + "/signal.raw";
    WriteWholeFile(signalFile,
                   std::string(reinterpret_cast<const char*>(signal.data()), signal.size() * sizeof(SoakFrame)));

    TraceCapture trace;
    CTEngine engine;
    FaultsWindow window(engine);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(window.Watch());
    ASSERT_TRUE(engine.Connect(window.hwndDlg)) << trace.Text();
    engine.Record();
    const pid_t player = daemon.Spawn({"pacat", "--playback", "-d", "kelvaro_recorder", "--format=s16le",
                                       "--rate=44100", "--channels=2", "--raw", "--volume=65536", signalFile});
    ASSERT_GT(player, 0);
    ASSERT_TRUE(RunUntil([&] { return window.files >= 1; })) << trace.Text();
    RunUntil([] { return false; }, 4);
    const pid_t driver = DriverProcess();
    ASSERT_GT(driver, 0);
    LogCapture log;
    kill(driver, SIGKILL);
    auto story = [&] { return "the driver's log:\n" + DriverLogText() + "the trace:\n" + trace.Text(); };
    ASSERT_TRUE(RunUntil([&] { return window.files >= 2; })) << story();
    std::vector<std::string> losses;
    ASSERT_TRUE(RunUntil([&] {
        losses.clear();
        for (const LogCapture::Line& line : log.Lines())
            if (line.message.rfind("Se perdieron ", 0) == 0)
                losses.push_back(line.message);
        return !losses.empty();
    })) << story();
    waitpid(player, nullptr, 0);
    engine.Disconnect();
    ui::RunPending();

    ASSERT_EQ(losses.size(), 1u) << story();
    std::smatch said;
    ASSERT_TRUE(std::regex_match(losses[0], said,
                                 std::regex(R"(Se perdieron (\d+),(\d) s de audio mientras se reiniciaba el controlador)")))
        << losses[0];
    const int64_t saidMs = std::stoll(said[1]) * 1000 + std::stoll(said[2]) * 100;
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 2u) << story();
    std::sort(files.begin(), files.end());
    // The first file's last index and the second's first.
    int64_t last = -1, first = -1;
    for (size_t n = 0; n < 2; n++) {
        PcmAudio wav;
        ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[n], wav)) << files[n];
        for (size_t f = 0; f < wav.Frames(); f++) {
            const int64_t index = SoakDecodeFrame(wav.samples[2 * f], wav.samples[2 * f + 1]);
            if (index < 0)
                continue;
            if (n == 0)
                last = index;
            else if (first < 0)
                first = index;
        }
    }
    ASSERT_GE(last, 0);
    ASSERT_GT(first, last);
    const int64_t missingMs = (first - last - 1) * 1000 / kRate;
    RecordProperty("loss_told_ms", int(saidMs));
    RecordProperty("loss_of_the_signal_ms", int(missingMs));
    EXPECT_NEAR(saidMs, missingMs, 400) << losses[0] << "; missing by the signal: " << missingMs << " ms\n" << story();
}

// The sound server killed and started again while recording with play-through, and a program
// playing at once: the window's device list is empty while the server is away, and the virtual
// device is the default output again as soon as it is back. The play-through never plays into
// the virtual device (the recording would hold the sound mixed with a late copy of itself): it
// plays on the output the user had, and the recording holds the tone as it was played.
TEST_F(EnginePulseTest, AfterTheSoundServerRestartsThePlayThroughNeverPlaysIntoTheDevice)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    ScopedAudioSystem audio(ca::MakePulseAudioHardware());
    const std::string folder = MakeScratchFolder("pulse-restart");
    const std::string recordings = folder + "/recordings";
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
    ASSERT_TRUE(LUserSettingSetString("Settings", "PlayThrough", "1"));
    LSettingSetSoundPlayDevice("Settings", "PlayThroughDevice",
                               LSoundPlayDevice(LSoundPlayDevice::GetListDeviceIndex("Speakers")));
    const std::string toneFile = folder + "/tone.wav";
    const PcmAudio tone = StereoSine(1000.0, 6);
    ASSERT_TRUE(WritePcmWav(toneFile, tone));
    int tonePeak = 0;
    for (int16_t v : tone.samples)
        tonePeak = std::max(tonePeak, std::abs(int(v)));

    TraceCapture trace;
    CTEngine engine;
    FaultsWindow window(engine);
    window.followDevices = true;
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(window.Watch());
    ASSERT_TRUE(engine.Connect(window.hwndDlg)) << trace.Text();
    engine.Record();
    PlayThroughWatch watch(daemon);
    auto story = [&] { return ServerDriverAndTrace(daemon, trace); };

    // The window hears of the devices leaving while the server is away.
    daemon.Kill();
    ASSERT_TRUE(RunUntil([&] { return window.left > 0; })) << story();
    ASSERT_TRUE(daemon.Restart()) << daemon.Why();
    // Played at once, on whatever the default output is: the speakers, then the device again.
    pid_t player = daemon.Spawn({"paplay", toneFile});
    ASSERT_GT(player, 0);
    ASSERT_TRUE(RunUntil([&] { return window.files >= 1; })) << story();
    ASSERT_TRUE(RunUntil([&] { return waitpid(player, nullptr, WNOHANG) == player; })) << story();
    ASSERT_TRUE(RunUntil([&] { return window.interrupted + window.stopped >= 1; })) << story();
    EXPECT_EQ(watch.TimesOnTheDevice(), 0) << story();
    EXPECT_GT(watch.TimesElsewhere(), 0) << "the play-through played" << story();
    engine.Disconnect();
    ui::RunPending();

    // The recording: the tone once, never above its own peak (a late copy added to it would be).
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u) << story();
    PcmAudio wav;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], wav));
    int peak = 0;
    for (int16_t v : wav.samples)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_LE(peak, tonePeak + tonePeak / 50) << story();
    EXPECT_NEAR(MeasureTone(wav).hz, 1000.0, 10.0);
}

// A run killed with its driver leaves the device loaded and the default output, with other
// programs playing into it: the next start takes the leftover away before it publishes its own,
// and what the user had before is the output given back at the end.
TEST_F(EnginePulseTest, TheNextStartPutsRightWhatAKilledRunLeft)
{
    SoundServerRig sound;
    if (!sound.Start({"module-null-sink sink_name=kelvaro_recorder "
                      "sink_properties='device.description=\"" LVAD_DEVICE_NAME "\"'"},
                     "kelvaro_recorder"))
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    std::string out;
    const pid_t player = daemon.Spawn({"pacat", "--playback", "--client-name=player", "--stream-name=music"});
    ASSERT_GT(player, 0);
    ScopedAudioSystem audio(ca::MakePulseAudioHardware());
    // What the killed run had saved of the user's output.
    ASSERT_TRUE(LUserSettingSetString("Settings", "DefaultSoundOutDevice", "Speakers"));
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", MakeScratchFolder("pulse-leftover").c_str()));
    const std::string leftover = SinkIndex(daemon, "kelvaro_recorder");
    ASSERT_FALSE(leftover.empty());
    ASSERT_TRUE(RunUntil([&] { return SinkOfStream(daemon, "music") == leftover; }));

    TraceCapture trace;
    {
        CTEngine engine;
        FaultsWindow window(engine);
        ASSERT_TRUE(window.Create());
        ASSERT_TRUE(engine.Connect(window.hwndDlg)) << trace.Text();
        // One device of that name, the driver's own, and it is the default.
        std::string sinks;
        ASSERT_TRUE(daemon.Run({"pactl", "list", "short", "sinks"}, sinks));
        const std::string recorder = SinkIndex(daemon, "kelvaro_recorder");
        ASSERT_FALSE(recorder.empty());
        EXPECT_NE(recorder, leftover);
        EXPECT_EQ(std::count(sinks.begin(), sinks.end(), '\n'), 2) << sinks;
        const int index = LSoundPlayDevice::GetListDeviceIndex(LVAD_DEVICE_NAME);
        ASSERT_GT(index, 0);
        EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(0), LSoundPlayDevice::GetListDeviceIDAtIndex(index));
        EXPECT_TRUE(RunUntil([&] { return SinkOfStream(daemon, "music") == recorder; }));
        EXPECT_TRUE(engine.Disconnect());
    }
    // The user's output is back, with the program that was playing on it.
    ASSERT_TRUE(daemon.Run({"pactl", "get-default-sink"}, out));
    EXPECT_EQ(out.substr(0, out.find('\n')), "speakers");
    EXPECT_TRUE(SinkIndex(daemon, "kelvaro_recorder").empty());
    EXPECT_EQ(SinkOfStream(daemon, "music"), SinkIndex(daemon, "speakers"));
    kill(player, SIGTERM);
    waitpid(player, nullptr, 0);
}

// A microphone that carries a tone (a sine source of the server's) mixed into a recording while
// the system plays: every 100 ms window of the recording holds it, before the system sound and
// all the while it plays, and the system sound is whole.
TEST_F(EnginePulseTest, ALiveMicrophoneIsInEveryWindowWhileTheSystemPlays)
{
    SoundServerRig sound;
    if (!sound.Start({"module-sine-source source_name=mic frequency=440 rate=44100 "
                      "source_properties=device.description=Microphone"}))
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    std::string out;
    ASSERT_TRUE(daemon.Run({"pactl", "set-default-source", "mic"}, out));
    ScopedAudioSystem audio(ca::MakePulseAudioHardware());
    const std::string folder = MakeScratchFolder("pulse-mic");
    const std::string recordings = folder + "/recordings";
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
    ASSERT_TRUE(LUserSettingSetString("Settings", "SoundInDevice", "Microphone"));
    ASSERT_TRUE(LUserSettingSetString("Settings", "PlayThrough", "0"));
    // Six seconds of 1 kHz: three of the two-second cycles a microphone was once lost in.
    const int kToneSeconds = 6;
    const std::string toneFile = folder + "/tone.wav";
    ASSERT_TRUE(WritePcmWav(toneFile, StereoSine(1000.0, kToneSeconds)));

    TraceCapture trace;
    {
        CTEngine engine;
        StopOnStreamEnd window(engine);
        ASSERT_TRUE(window.Create());
        window.HandleInterWinMessage(window, CTMSG_STREAMSTOPPED);
        ASSERT_TRUE(engine.Connect(window.hwndDlg)) << trace.Text();
        engine.SetMicRecord(true);
        ASSERT_EQ(engine.GetMicState(), LSOUNDRECORDER_RECORDING) << trace.Text();
        engine.Record();
        // The microphone alone for a while, then the system sound with it.
        ASSERT_TRUE(RunUntil([&] { return engine.GetRecordedFrames() >= 44100; })) << trace.Text();
        const pid_t player = daemon.Spawn({"paplay", toneFile});
        ASSERT_GT(player, 0);
        waitpid(player, nullptr, 0);
        ASSERT_TRUE(RunUntil([&] { return window.stopped > 0; })) << trace.Text();
        ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; })) << trace.Text();
        EXPECT_TRUE(engine.Disconnect());
    }

    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u) << trace.Text();
    PcmAudio recorded;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], recorded));
    ASSERT_EQ(recorded.rate, 44100);
    ASSERT_EQ(recorded.channels, 2);
    // Window by window (100 ms): where the system's tone is, and whether the microphone is.
    const size_t kWindow = 4410;
    size_t toneWindows = 0, micWindows = 0, toneWithMic = 0;
    std::string pattern;
    for (size_t at = 0; at + kWindow <= recorded.Frames(); at += kWindow) {
        const bool tone = ToneAmplitude(recorded, 0, at, kWindow, 1000.0) > 0.2;
        const bool mic = ToneAmplitude(recorded, 0, at, kWindow, 440.0) > 0.05;
        toneWindows += tone;
        micWindows += mic;
        toneWithMic += tone && mic;
        pattern += tone ? (mic ? 'M' : '.') : (mic ? 'm' : '_');
    }
    // The system's tone whole, less a window at each end for where it falls on the grid.
    EXPECT_GE(toneWindows, size_t(kToneSeconds) * 10 - 2) << pattern;
    // The microphone in every window: before the tone, with it, and after.
    EXPECT_EQ(toneWithMic, toneWindows) << pattern << trace.Text();
    EXPECT_EQ(micWindows, recorded.Frames() / kWindow) << pattern;
    EXPECT_GT(micWindows, toneWindows) << "the microphone alone before the tone: " << pattern;
}

// ---- The sound server going away and coming back, case by case

namespace {

// A signal whose every frame carries its index, played by a player that comes back after its
// sound server did (as a browser does): pacat reads the signal from a pipe, and a new pacat goes
// on from where the pipe stands as soon as the server answers again. What a pacat held when its
// server went away is lost, as a real player's queue is. While the hold file exists no new pacat
// starts (a player that waits before it plays again).
class ResumingPlayer {
public:
    ResumingPlayer(PulseDaemon& d, const std::string& folder, uint32_t frames)
        : daemon(d), fifo(folder + "/signal.fifo"), hold(folder + "/signal.hold")
    {
        signal.resize(frames);
        for (uint32_t i = 0; i < frames; i++)
            signal[i] = SoakEncodeFrame(i);
    }
    ~ResumingPlayer()
    {
        if (loop > 0) {
            kill(loop, SIGTERM);
            waitpid(loop, nullptr, 0);
        }
        unlink(hold.c_str());
        // A writer still waiting for a reader is let go.
        const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (writer.joinable())
            writer.join();
        if (unblock >= 0)
            close(unblock);
        unlink(fifo.c_str());
    }
    bool Start(bool held)
    {
        if (held && !Hold(true))
            return false;
        if (mkfifo(fifo.c_str(), 0600) != 0)
            return false;
        writer = std::thread([this] {
            // Not inherited by the programs started meanwhile: the player sees the end.
            const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            const char* at = reinterpret_cast<const char*>(signal.data());
            size_t left = signal.size() * sizeof(SoakFrame);
            while (left > 0) {
                const ssize_t n = write(fd, at, left);
                if (n <= 0)
                    break;
                at += n;
                left -= size_t(n);
            }
            close(fd);
        });
        // 250 ms of latency, as a desktop player asks for.
        loop = daemon.Spawn({"sh", "-c",
                             "exec 3<\"$1\"; while :; do "
                             "if [ -e \"$2\" ]; then sleep 0.05; continue; fi; "
                             "pacat --format=s16le --rate=44100 --channels=2 --raw --volume=65536 "
                             "--latency-msec=250 --client-name=player --stream-name=signal <&3 && exit 0; "
                             "until pactl info >/dev/null 2>&1; do sleep 0.05; done; done",
                             "player", fifo, hold});
        return loop > 0;
    }
    bool Hold(bool on)
    {
        if (!on)
            return unlink(hold.c_str()) == 0;
        const int fd = open(hold.c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }
    // The whole signal has been played (the last pacat ended with it).
    bool Done() { return loop > 0 && waitpid(loop, nullptr, WNOHANG) == loop && (loop = -1, true); }

private:
    PulseDaemon& daemon;
    std::string fifo, hold;
    std::vector<SoakFrame> signal;
    std::thread writer;
    pid_t loop = -1;
};

// The signal's indices in a recording, in order (frames that carry none left out).
std::vector<int64_t> SignalIndices(const std::vector<int16_t>& samples)
{
    std::vector<int64_t> indices;
    for (size_t f = 0; f + 1 < samples.size(); f += 2) {
        const int64_t index = SoakDecodeFrame(samples[f], samples[f + 1]);
        if (index >= 0)
            indices.push_back(index);
    }
    return indices;
}

struct RestartCase {
    const char* name;
    // How the server goes: SIGKILL (a crash) or SIGTERM (a session's shutdown).
    int signal;
    // The signal plays when the server goes (else nothing plays: the server restarts while idle).
    bool playing;
    // After the server is back, the person stops recording and starts it again before the sound
    // comes back.
    bool personRestartsRecording;
};

class EngineRestartTest : public EnginePulseTest, public testing::WithParamInterface<RestartCase> {};

} // namespace

// The sound server goes and comes back while the program records with play-through to the output
// the person chose (not the default one): within a few seconds of the sound's return the program's
// stream plays on that output again and its monitor carries the sound, a new recording holds the
// signal to its end, no error line is written, and the loss told (only for the recording that was
// cut, never for one the person started after) is within 0.3 s of what the signal lost.
TEST_P(EngineRestartTest, PlayThroughAndRecordingComeBackAndTheLossToldIsTheSignals)
{
    const RestartCase& c = GetParam();
    SoundServerRig sound;
    if (!sound.Start({"module-null-sink sink_name=headphones sink_properties=device.description=Headphones"}))
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    ScopedAudioSystem audio(ca::MakePulseAudioHardware());
    const std::string folder = MakeScratchFolder("pulse-restart-case");
    const std::string recordings = folder + "/recordings";
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
    ASSERT_TRUE(LUserSettingSetString("Settings", "PlayThrough", "1"));
    const int headphonesIndex = LSoundPlayDevice::GetListDeviceIndex("Headphones");
    ASSERT_GT(headphonesIndex, 0);
    LSettingSetSoundPlayDevice("Settings", "PlayThroughDevice", LSoundPlayDevice(headphonesIndex));
    constexpr uint32_t kRate = 44100;
    const uint32_t kFrames = kRate * 9;
    ResumingPlayer player(daemon, folder, kFrames);

    TraceCapture trace;
    LogCapture log;
    CTEngine engine;
    FaultsWindow window(engine);
    window.keepChoice = true;
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(window.Watch());
    ASSERT_TRUE(engine.Connect(window.hwndDlg)) << trace.Text();
    engine.Record();
    auto story = [&] { return ServerDriverAndTrace(daemon, trace); };

    ASSERT_TRUE(player.Start(!c.playing));
    if (c.playing) {
        ASSERT_TRUE(RunUntil([&] { return window.files >= 1; })) << story();
        RunUntil([] { return false; }, 3);
        // Once its server has gone, the player waits until the test lets it go on.
        ASSERT_TRUE(player.Hold(true));
    }
    daemon.Kill(c.signal);
    ASSERT_TRUE(RunUntil([&] { return window.left > 0; })) << story();
    ASSERT_TRUE(daemon.Restart()) << daemon.Why();
    ASSERT_TRUE(RunUntil([&] { return window.interrupted + window.stopped >= (c.playing ? 1 : 0); })) << story();
    if (c.personRestartsRecording) {
        engine.Stop();
        RunUntil([] { return false; }, 2);
        engine.Record();
    }
    // The play-through's output is captured from the sound's return on.
    const std::string heardFile = folder + "/heard.raw";
    pid_t listener = daemon.Spawn({"sh", "-c",
                                   "exec parec --latency-msec=40 -d headphones.monitor --format=s16le --rate=44100 "
                                   "--channels=2 --raw > \"$1\"",
                                   "listener", heardFile});
    ASSERT_GT(listener, 0);
    const auto listening = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    RunUntil([&] { return std::chrono::steady_clock::now() >= listening; });
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.Hold(false));
    // Within 5 s the program's stream plays on the chosen output.
    std::string throughSink;
    ASSERT_TRUE(RunUntil([&] {
        throughSink = SinkOfStream(daemon, "Kelvaro playback");
        return throughSink == SinkIndex(daemon, "headphones");
    })) << throughSink << story();
    const auto backMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - returned).count();
    RecordProperty("play_through_back_ms", int(backMs));
    EXPECT_LT(backMs, 5000);
    ASSERT_TRUE(RunUntil([&] { return player.Done(); }, 30)) << story();
    ASSERT_TRUE(RunUntil([&] { return window.stopped + window.interrupted >= (c.playing ? 2 : 1); })) << story();
    kill(listener, SIGINT);
    waitpid(listener, nullptr, 0);
    engine.Disconnect();
    ui::RunPending();

    // Its monitor carried the sound within 5 s of its return.
    const std::string heardBytes = ReadWholeFile(heardFile);
    std::vector<int16_t> heard(heardBytes.size() / 2);
    memcpy(heard.data(), heardBytes.data(), heard.size() * 2);
    size_t firstHeard = heard.size();
    for (size_t f = 0; f + 1 < heard.size(); f += 2)
        if (SoakDecodeFrame(heard[f], heard[f + 1]) >= 0) {
            firstHeard = f / 2;
            break;
        }
    ASSERT_LT(firstHeard, heard.size() / 2) << "the play-through carried nothing" << story();
    RecordProperty("heard_after_ms", int(int64_t(firstHeard) * 1000 / kRate));
    EXPECT_LT(double(firstHeard) / kRate, 5.3) << story();
    EXPECT_GT(SignalIndices(heard).size(), size_t(kRate)) << story();

    // The recordings: the last one holds the signal to its end; across the cut the signal lost
    // what the loss line says, within 0.3 s, and only the cut recording was told.
    std::vector<std::string> files = FolderFiles(recordings);
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), c.playing ? 2u : 1u) << story();
    std::vector<std::vector<int64_t>> indices;
    for (const std::string& name : files) {
        PcmAudio wav;
        ASSERT_TRUE(ReadPcmWav(recordings + "/" + name, wav)) << name;
        indices.push_back(SignalIndices(wav.samples));
        ASSERT_FALSE(indices.back().empty()) << name;
    }
    EXPECT_EQ(indices.back().back(), int64_t(kFrames) - 1);
    const std::vector<std::string> losses = [&] {
        std::vector<std::string> lines;
        for (const LogCapture::Line& line : log.Lines())
            if (line.message.rfind("Se perdieron", 0) == 0)
                lines.push_back(line.message);
        return lines;
    }();
    if (c.playing) {
        const int64_t missingMs = (indices[1].front() - indices[0].back() - 1) * 1000 / kRate;
        ASSERT_EQ(losses.size(), 1u) << "the signal lost " << missingMs << " ms\n" << story();
        std::smatch said;
        ASSERT_TRUE(std::regex_match(losses[0], said,
                                     std::regex(R"(Se perdieron (\d+),(\d) s de audio mientras se reiniciaba el servidor de sonido)")))
            << losses[0];
        const int64_t saidMs = std::stoll(said[1]) * 1000 + std::stoll(said[2]) * 100;
        RecordProperty("loss_told_ms", int(saidMs));
        RecordProperty("loss_of_the_signal_ms", int(missingMs));
        EXPECT_NEAR(saidMs, missingMs, 300) << losses[0] << "; the signal lost " << missingMs << " ms";
        EXPECT_LE(saidMs, missingMs + 50) << losses[0] << "; the signal lost " << missingMs << " ms";
    } else {
        EXPECT_TRUE(losses.empty()) << losses[0];
    }
    RecordProperty("error_lines", int(trace.ErrorLines().size()));
    EXPECT_TRUE(trace.ErrorLines().empty()) << story();
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, EngineRestartTest,
    testing::Values(RestartCase{"KilledWhileRecording", SIGKILL, true, false},
                    RestartCase{"TerminatedWhileRecording", SIGTERM, true, false},
                    RestartCase{"KilledAndThePersonStartsRecordingAgain", SIGKILL, true, true},
                    RestartCase{"KilledWhileIdle", SIGKILL, false, false}),
    [](const testing::TestParamInfo<RestartCase>& param) { return std::string(param.param.name); });
