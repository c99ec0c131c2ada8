// The capture engine's controls and data path over the null backends: changing the record device,
// pausing and resuming one recording, a stream whose format changes while it is recorded, and the
// rate converter reading through the stream's source into recordings of other rates. (The
// microphone mixed into the stream is in ctengine_timeline_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ctengine.h"
#include "enginerig.h"
#include "kitbase/mac/lsoundrecorddevice.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lwavefile.h"
#include "kitbase/unix/lnamedpipe.h"
#include "lvadframe.h"
#include "platform/coreaudio/nullinputunit.h"
#include "platform/corefoundation/runloop.h"
#include "support/audiofiles.h"
#include "support/refusedport.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using namespace ca;

namespace {

class EnginePartsTest : public WindowTest, public EngineRig {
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

    bool RunUntil(const std::function<bool()>& condition)
    {
        return Eventually([&] {
            cf::RunLoop::RunOnce(0.005);
            return condition();
        });
    }

    // The one recording in the folder.
    bool ReadTheRecording(PcmAudio& audio)
    {
        std::vector<std::string> files = FolderFiles(recordings);
        return files.size() == 1 && ReadPcmWav(recordings + "/" + files[0], audio);
    }
};

// The amplitude of one channel's component at hz over one second from the first frame.
double ToneAmplitude(const PcmAudio& audio, int channel, size_t first, double hz = 441)
{
    const size_t n = size_t(audio.rate);
    double s = 0, c = 0;
    for (size_t i = 0; i < n; i++) {
        double x = audio.samples[(first + i) * size_t(audio.channels) + size_t(channel)];
        double phase = 2 * M_PI * hz * double(i) / audio.rate;
        s += x * std::sin(phase);
        c += x * std::cos(phase);
    }
    return 2.0 / double(n) * std::sqrt(s * s + c * c);
}

// The 16-bit stereo samples of stream block k as the driver sends them.
std::vector<int16_t> SentBlock(int k, float rightSign = -1.0f)
{
    std::vector<int16_t> samples;
    for (float v : SineBlock(k, rightSign))
        samples.push_back(DriverSample(v));
    return samples;
}

} // namespace

// The device in use again changes nothing: no answer of change, the microphone keeps recording and
// the settings stay; another device, or another channel of the same, stops the microphone, stores
// the device and starts it again.
TEST_F(EnginePartsTest, SetRecordDeviceWithTheDeviceInUseReturnsFalseAndLeavesTheMicrophoneAlone)
{
    ScopedNullInputUnit units;
    AudioDeviceID mic = hw->AddDevice(NullAudioDevice::Input("Mic", kAudioDeviceTransportTypeUSB, 2));
    hw->AddDevice(NullAudioDevice::Input("Headset", kAudioDeviceTransportTypeBluetooth, 1));
    hw->SetDefault(kAudioObjectPropertyScopeInput, mic);
    CTEngine engine;
    engine.SetMicRecord(true);
    ASSERT_EQ(engine.micRecorder.GetState(), LSOUNDRECORDER_RECORDING);
    const LSoundRecordDevice inUse = engine.micRecorder.recorder.GetDevice();
    ASSERT_GE(inUse.index, 0);
    ASSERT_TRUE(LUserSettingSetString("Settings", "SoundInDevice", "as it was"));
    ASSERT_TRUE(LUserSettingSetString("Settings", "SoundInDeviceChannel", "7"));

    {
        TraceCapture trace;
        EXPECT_FALSE(engine.SetRecordDevice(inUse));
        EXPECT_FALSE(trace.Contains("CTEngine::StopMicRecorder"));
        EXPECT_FALSE(trace.Contains("CTEngine::StartMicRecorder"));
        EXPECT_EQ(engine.micRecorder.GetState(), LSOUNDRECORDER_RECORDING);
        char value[LSTR];
        LUserSettingGetString("Settings", "SoundInDevice", "", value);
        EXPECT_STREQ(value, "as it was");
        LUserSettingGetString("Settings", "SoundInDeviceChannel", "", value);
        EXPECT_STREQ(value, "7");
    }

    struct Case {
        const char* name;
        LSoundRecordDevice device;
    };
    LSoundRecordDevice otherChannel = inUse;
    otherChannel.left = 1;
    otherChannel.right = 0;
    const Case cases[] = {{"another channel of the device", otherChannel},
                          {"another device", LSoundRecordDevice("Headset", 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture trace;
        EXPECT_TRUE(engine.SetRecordDevice(c.device));
        EXPECT_TRUE(trace.Contains("CTEngine::StopMicRecorder"));
        EXPECT_TRUE(trace.Contains("CTEngine::StartMicRecorder"));
        EXPECT_EQ(engine.micRecorder.GetState(), LSOUNDRECORDER_RECORDING);
        const LSoundRecordDevice now = engine.micRecorder.recorder.GetDevice();
        EXPECT_EQ(now.index, c.device.index);
        EXPECT_EQ(now.left, c.device.left);
        char name[LSTR], value[LSTR];
        LSoundRecordDevice::GetListDeviceName(c.device.index, name);
        LUserSettingGetString("Settings", "SoundInDevice", "", value);
        EXPECT_STREQ(value, name);
        LUserSettingGetString("Settings", "SoundInDeviceChannel", "", value);
        EXPECT_EQ(std::string(value), std::to_string(c.device.left));
        // And the same again is no change.
        EXPECT_FALSE(engine.SetRecordDevice(now));
    }
    engine.SetMicRecord(false);
}

// Paused, the engine keeps reading the stream and writes nothing; resumed, it writes on into the
// same file, whose time goes on from where it stood.
TEST_F(EnginePartsTest, ResumingAfterPauseWritesIntoTheSameFile)
{
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
    engine.Record();
    const int kBlocks = 150, kPauseAt = 50, kResumeAt = 100;
    // The driver keeps a block in hand: before block k is fed, blocks up to k - 2 have arrived.
    ASSERT_TRUE(PlayBlocks(engine, kBlocks, -1.0f, false, [&](int k) {
        if (k == kPauseAt) {
            ASSERT_TRUE(Eventually([&] { return engine.sRecordedFrames.load() == (kPauseAt - 1) * 882; }));
            engine.Pause();
            EXPECT_EQ(engine.state.load(), CTSTATE_PAUSED);
        } else if (k == kResumeAt) {
            // What came while paused has been read (and left out).
            ASSERT_TRUE(Eventually([&] { return engine.filterDriver.GetSamplesReadAvailable() == 0; }));
            engine.Resume();
            EXPECT_EQ(engine.state.load(), CTSTATE_RECORDING);
        }
    })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    engine.Stop();
    ASSERT_TRUE(RunUntil([&] { return engine.state.load() == CTSTATE_STOPPED; }));
    engine.Disconnect();
    ui::RunPending();

    EXPECT_EQ(window.Count(CTMSG_NEWOUTPUTFILE), 1);
    PcmAudio wav;
    ASSERT_TRUE(ReadTheRecording(wav));
    ASSERT_EQ(wav.channels, 2);
    // The blocks before the pause, then those from the resume (the block at the resume, which
    // the engine may have read either side of it, or the next) to the end: the paused ones left
    // out, nothing else.
    const size_t before = size_t(kPauseAt - 1) * 882;
    ASSERT_GT(wav.Frames(), before);
    const size_t after = wav.Frames() - before;
    ASSERT_EQ(after % 882, 0u) << after;
    const int resumedAt = kBlocks - int(after / 882);
    EXPECT_GE(resumedAt, kResumeAt - 2);
    EXPECT_LE(resumedAt, kResumeAt - 1);
    std::vector<int16_t> expected;
    for (int k = 0; k < kBlocks; k++)
        if (k < kPauseAt - 1 || k >= resumedAt) {
            std::vector<int16_t> block = SentBlock(k);
            expected.insert(expected.end(), block.begin(), block.end());
        }
    ASSERT_EQ(wav.samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ(wav.samples[i], expected[i]) << i;
    // The time goes on from where it stood: it grows with every message and ends at the file's.
    long last = -1;
    for (const EngineMessage& m : window.messages)
        if (m.id == CTMSG_ELAPSEDTIME) {
            EXPECT_GT(m.first, last);
            last = m.first;
        }
    EXPECT_EQ(last, long(wav.Frames() * 1000 / 44100));
}

namespace {

// The driver's end of the stream, played by the test: it connects to the engine's socket and
// sends frames of any format.
class StreamPeer {
public:
    ~StreamPeer() { pipe.Close(); }
    bool Connect()
    {
        return Eventually([&] { return pipe._Open(LVAD_PIPE_NAME, nullptr); });
    }
    void Init()
    {
        uint8_t init[8] = {2};
        Frame(LVADFRAMETYPE_INITIALIZE, 0, init, sizeof init);
    }
    void Format(uint32_t rate, uint8_t channels)
    {
        LVADAUDIOFORMAT format = {rate, channels, {0, 0, 0}};
        Frame(LVADFRAMETYPE_AUDIOFORMAT, 0, &format, sizeof format);
    }
    // False when the engine's end is gone.
    bool Audio(const std::vector<int16_t>& samples)
    {
        return Frame(LVADFRAMETYPE_AUDIODATA, sequence++, samples.data(), uint32_t(samples.size() * 2));
    }

private:
    bool Frame(uint16_t type, uint16_t number, const void* payload, uint32_t length)
    {
        LVADFRAMEHEADER header = {type, number, length};
        return Send(&header, sizeof header) && Send(payload, length);
    }
    bool Send(const void* data, size_t n)
    {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            ssize_t sent = send(pipe.fd, p, n, MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (sent <= 0)
                return false;
            p += sent;
            n -= size_t(sent);
        }
        return true;
    }

    LNamedPipeRef pipe;
    uint16_t sequence = 0;
};

// A 441 Hz sine of a quarter of full scale at the rate, 20 ms from block k on, stereo with the
// right channel inverted.
std::vector<int16_t> SineAtRate(int k, uint32_t rate)
{
    const uint32_t frames = rate / 50;
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < frames; i++) {
        float v = 0.25f * float(std::sin(2 * M_PI * 441.0 * double(uint64_t(k) * frames + i) / rate));
        samples.push_back(DriverSample(v));
        samples.push_back(DriverSample(-v));
    }
    return samples;
}

} // namespace

// The stream's format changes while it is recorded: the engine opens its source again at the new
// format, the connection stays, and the recording goes on in the same file, converted to the
// recording's rate.
TEST_F(EnginePartsTest, AStreamWhoseFormatChangesWhileRecordedIsReopenedAndRecordedOn)
{
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    TraceCapture trace;
    StreamPeer peer;
    std::atomic<bool> peerConnected{false};
    std::thread connecting([&] {
        if (peer.Connect()) {
            peer.Init();
            peer.Format(44100, 2);
            peerConnected = true;
        }
    });
    const bool connected = engine.Connect(window.hwndDlg);
    connecting.join();
    ASSERT_TRUE(peerConnected);
    ASSERT_TRUE(connected) << trace.Text();
    engine.Record();

    const int kBefore = 50, kAfter = 100;
    for (int k = 0; k < kBefore; k++)
        ASSERT_TRUE(peer.Audio(SentBlock(k)));
    ASSERT_TRUE(RunUntil([&] { return engine.sRecordedFrames.load() == kBefore * 882; })) << trace.Text();

    // The first block at the new format finds the source at the old one (and is lost, as the
    // source gives silence for it); the next pass opens it again.
    peer.Format(48000, 2);
    ASSERT_TRUE(peer.Audio(SineAtRate(0, 48000)));
    ASSERT_TRUE(RunUntil([&] { return trace.Contains("CTEngine::OpenNewSource - rate: 48000, chans: 2"); }))
        << trace.Text();
    const int64_t reopenedAt = engine.sRecordedFrames.load();
    for (int k = 1; k <= kAfter; k++)
        ASSERT_TRUE(peer.Audio(SineAtRate(k, 48000))) << "the engine's end went away at block " << k;
    ASSERT_TRUE(RunUntil([&] { return engine.sRecordedFrames.load() >= reopenedAt + (kAfter - 1) * 882; }))
        << engine.sRecordedFrames.load() - reopenedAt << "\n"
        << trace.Text();
    engine.Stop();
    ASSERT_TRUE(RunUntil([&] { return engine.state.load() == CTSTATE_STOPPED; }));
    engine.Disconnect();
    ui::RunPending();

    EXPECT_EQ(window.Count(CTMSG_NEWOUTPUTFILE), 1);
    EXPECT_FALSE(trace.Contains("You did not handle a rate or channel change in the filter source"));
    PcmAudio wav;
    ASSERT_TRUE(ReadTheRecording(wav));
    EXPECT_EQ(wav.rate, 44100);
    ASSERT_EQ(wav.channels, 2);
    // The stream before the change, exactly.
    for (int k = 0; k < kBefore; k++) {
        const std::vector<int16_t> block = SentBlock(k);
        for (size_t i = 0; i < block.size(); i++)
            ASSERT_EQ(wav.samples[size_t(k) * block.size() + i], block[i]) << k << " " << i;
    }
    // After it, the 48 kHz stream at 44.1 kHz: as long, and the same tone (a source left at the
    // old rate would lower it to 405 Hz).
    const size_t afterFrames = wav.Frames() - size_t(kBefore) * 882;
    EXPECT_NEAR(double(afterFrames), (kAfter + 1) * 882.0, 2 * 882.0);
    const double full = 0.25 * 32767;
    const size_t lastSecond = wav.Frames() - 44100;
    EXPECT_NEAR(ToneAmplitude(wav, 0, lastSecond), full, full * 0.05);
    EXPECT_NEAR(ToneAmplitude(wav, 1, lastSecond), full, full * 0.05);
}

namespace {

struct RateCase {
    uint32_t rate;
    uint16_t channels;
    float rightSign;
};

class EngineRateTest : public EnginePartsTest, public testing::WithParamInterface<RateCase> {};

} // namespace

// A WAV format of another rate (8 kHz mono is also what a recording to the call server is
// converted to): the rate converter reads the stream through its source, and the file holds the
// stream at that rate and channel count.
TEST_P(EngineRateTest, TheStreamIsRecordedAtTheWavFormatsRate)
{
    const RateCase c = GetParam();
    LWaveFileFormat format;
    format.nChannels = c.channels;
    format.nSamplesPerSec = c.rate;
    format.nBlockAlign = uint16_t(2 * c.channels);
    format.nAvgBytesPerSec = c.rate * format.nBlockAlign;
    char path[LSTR];
    LWaveFileFormat::GetWavCodecFilePath(path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    format.SaveToWavCodecFile(path);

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
    ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
    engine.Record();
    const int kBlocks = 100;
    ASSERT_TRUE(PlayBlocks(engine, kBlocks, c.rightSign)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.state.load() == CTSTATE_STOPPED; })) << trace.Text();
    engine.Disconnect();
    ui::RunPending();

    PcmAudio wav;
    ASSERT_TRUE(ReadTheRecording(wav));
    EXPECT_EQ(wav.rate, int(c.rate));
    ASSERT_EQ(wav.channels, int(c.channels));
    // Two seconds at the rate, give or take what the converter holds back at the end.
    const double seconds = kBlocks * 882.0 / 44100.0;
    EXPECT_NEAR(double(wav.Frames()), seconds * c.rate, c.rate / 50.0);
    // The 441 Hz sine of a quarter of full scale, over a second from half a second on.
    const double full = 0.25 * 32767;
    for (int channel = 0; channel < wav.channels; channel++)
        EXPECT_NEAR(ToneAmplitude(wav, channel, c.rate / 2), full, full * 0.05) << channel;
    long last = -1;
    for (const EngineMessage& m : window.messages)
        if (m.id == CTMSG_ELAPSEDTIME)
            last = m.first;
    EXPECT_EQ(last, long(wav.Frames() * 1000 / c.rate));
}

INSTANTIATE_TEST_SUITE_P(Formats, EngineRateTest,
                         testing::Values(RateCase{48000, 2, -1.0f}, RateCase{22050, 1, 1.0f},
                                         RateCase{8000, 1, 1.0f}),
                         [](const testing::TestParamInfo<RateCase>& param) {
                             return std::to_string(param.param.rate) +
                                    (param.param.channels == 1 ? "Mono" : "Stereo");
                         });

// A recording to the call server takes the stream through the same converter at 8 kHz mono: its
// levels are the stream's, measured after the conversion.
TEST_F(EnginePartsTest, TheCallServersRecordingReadsTheStreamAt8kHzMono)
{
    // A server that refuses: the recording goes on regardless.
    RefusedPort server;
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordToDXW", "1"));
    ASSERT_TRUE(LUserSettingSetString("Settings", "DXWServer", server.Server().c_str()));
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
    EXPECT_TRUE(trace.Contains("CTEngine::OpenNewSource - rate: 44100, chans: 2"));
    ASSERT_TRUE(PlayBlocks(engine, 100, 1.0f)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    engine.Disconnect();
    ui::RunPending();
    // Every pass with frames measured one channel; the passes well inside the sine are at 0 dB.
    int measured = 0, atFullLevel = 0;
    for (const EngineMessage& m : window.messages)
        if (m.id == CTMSG_LEVELS) {
            ASSERT_EQ(m.stream.GetChannels(), 1);
            measured++;
            atFullLevel += std::abs(m.stream[0].Get()) <= 1;
        }
    EXPECT_GT(measured, 0);
    EXPECT_GE(atFullLevel, measured / 2) << measured;
}
