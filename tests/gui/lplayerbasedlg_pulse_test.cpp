// The player window over a real sound server that the test starts: a 1 kHz WAV recording played
// through the window to the "Speakers" null sink is recorded from its monitor with parec, and the
// recording's pitch and level are the file's.

#include <algorithm>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kitbase/gui/lplayerbasedlg.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lwavefile.h"
#include "mac/lwindowtestsupport.h"
#include "support/audiofiles.h"
#include "support/nullaudio.h"
#include "support/playdevices.h"
#include "support/pulsedaemon.h"
#include "support/scratchfiles.h"
#include "support/ui.h"
#include "support/waithelpers.h"

namespace {

constexpr int kRate = 44100;

class FileInfo : public LPlayerBaseInfo {
public:
    std::string path;
    void OpenSource(LSoundSource& source) override { source = LWaveFile::OpenSource(path.c_str()); }
    void OpenSourceNormalSpeed(LSoundSource& source) override { OpenSource(source); }
};

class FilePlayer : public LPlayerBaseDlg {
public:
    using LPlayerBaseDlg::LPlayerBaseDlg;
    ~FilePlayer() override
    {
        if (IsWindowValid())
            LMacWindow::Close(IDCANCEL);
    }
    int stops = 0;
    void spntfStop(long value) override
    {
        stops++;
        LPlayerBaseDlg::spntfStop(value);
    }
    void LayoutControls(int w, int) override
    {
        MoveControlPixels(kPlayerWave, 8, 8, w - 16, 80);
        MoveControlPixels(kPlayerPosition, 8, 96, w - 16, 28);
        MoveControlPixels(kPlayerTime, 8, 130, w / 2 - 16, 40);
        MoveControlPixels(kPlayerLevel, w / 2, 130, w / 2 - 8, 16);
        MoveControlPixels(kPlayerVolume, w / 2, 150, w / 2 - 8, 28);
        MoveControlPixels(kPlayerDeviceList, w / 2, 182, w / 2 - 8, 28);
        for (int cid = kPlayerPlay; cid <= kPlayerEnd; cid++)
            MoveControlPixels(cid, 8 + (cid - kPlayerPlay) * 48, 216, 40, 28);
    }
};

class PlayerPulseDialogTest : public WindowTest {
protected:
    PulseDaemon daemon;
    std::optional<ScopedAudioSystem> audio;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        if (!daemon.Start({"module-null-sink sink_name=speakers rate=44100 channels=2 "
                           "sink_properties='device.description=Speakers device.bus=pci'"}))
            GTEST_SKIP() << "pulseaudio cannot start here: " << daemon.Why();
        audio.emplace(ca::MakePulseAudioHardware());
    }
    void TearDown() override
    {
        audio.reset();
        daemon.Stop();
        WindowTest::TearDown();
    }
};

std::streamoff FileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? std::streamoff(in.tellg()) : std::streamoff(0);
}

} // namespace

TEST_F(PlayerPulseDialogTest, AOneKilohertzRecordingPlayedThroughTheWindowReachesTheSpeakers)
{
    const std::string folder = MakeScratchFolder("playerdialog");
    // Two seconds of 1 kHz at a quarter of full scale.
    PcmAudio tone;
    tone.rate = kRate;
    tone.channels = 2;
    for (int n = 0; n < 2 * kRate; n++) {
        const short v = (short)std::lround(8192 * std::sin(2 * M_PI * 1000.0 * n / kRate));
        tone.samples.push_back(v);
        tone.samples.push_back(v);
    }
    FileInfo info;
    info.path = folder + "/tone.wav";
    ASSERT_TRUE(WritePcmWav(info.path, tone));

    // The window plays on the device stored for it, at full volume.
    const int speakersEntry = PlayDeviceEntry("Speakers");
    ASSERT_GT(speakersEntry, 0);
    const std::string speakers = PlayDeviceName(speakersEntry);
    LUserSettingSetString("Player", "Device", speakers.c_str());
    LUserSettingSetString("Player", "VolumeDB", "0");

    const std::string recording = folder + "/monitor.raw";
    // A silent player keeps the sink running, so the monitor carries sound from before the tone.
    ASSERT_GT(daemon.Spawn({"pacat", "-d", "speakers", "--raw", "--format=s16le", "--rate=44100", "--channels=2"}), 0);
    pid_t parec = daemon.Spawn({"parec", "-d", "speakers.monitor", "--raw", "--format=s16le", "--rate=44100",
                                "--channels=2", "--latency-msec=20", recording});
    ASSERT_GT(parec, 0);
    ASSERT_TRUE(Eventually([&] { return FileSize(recording) >= 4 * kRate / 10; }));

    auto dialog = std::make_unique<FilePlayer>(info);
    ASSERT_TRUE(dialog->OpenModeless(nullptr, "PlayerPulseDialogTest", 81, 32, 40, 20));
    ASSERT_TRUE(ui::WaitExposed(*dialog->wndw));
    dialog->StartWaveScan();
    EXPECT_EQ(dialog->length.GetMilliseconds(), 2000);
    dialog->Command(kPlayerPlay, 0);
    ASSERT_TRUE(dialog->IsPlayerPlaying());
    ASSERT_TRUE(RunUntil([&] { return dialog->stops > 0; }, 30));
    dialog->Close();
    dialog.reset();

    const std::streamoff before = FileSize(recording);
    ASSERT_TRUE(Eventually([&] { return FileSize(recording) >= before + 4 * kRate / 2; }));
    kill(parec, SIGINT);
    waitpid(parec, nullptr, 0);

    std::vector<char> bytes;
    {
        std::ifstream in(recording, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<double> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        int16_t v;
        memcpy(&v, &bytes[i], 2);
        left.push_back(v);
    }
    size_t onset = 0;
    while (onset < left.size() && std::fabs(left[onset]) < 100)
        onset++;
    ASSERT_LT(onset, left.size()) << "nothing was heard on the monitor";
    // From 100 ms after the onset to near the tone's end, in 10 ms blocks: its pitch from the
    // rising zero crossings, its level from the RMS (a sine of 8192 has an RMS of 8192 / sqrt 2).
    // A machine too busy for the sound server can leave a hole in what the monitor hears: the
    // blocks of a hole and those either side of it are not measured, and a whole second must be.
    // A block is whole when each of its milliseconds holds the tone's peak (one cycle of it): a
    // hole of a few milliseconds inside a block would take that block's crossings away.
    const size_t kBlock = kRate / 100;
    const size_t kMillisecond = kRate / 1000;
    const size_t from = onset + kRate / 10;
    const size_t to = std::min(left.size(), onset + kRate * 19 / 10);
    auto loud = [&](size_t block) {
        for (size_t ms = block; ms + kMillisecond <= block + kBlock && ms + kMillisecond <= to; ms += kMillisecond) {
            double peak = 0;
            for (size_t i = ms; i < ms + kMillisecond; i++)
                peak = std::max(peak, std::fabs(left[i]));
            if (peak <= 4000)
                return false;
        }
        return true;
    };
    int crossings = 0;
    double sum = 0;
    size_t measured = 0;
    for (size_t block = from; block + kBlock <= to; block += kBlock) {
        if (!loud(block) || !loud(block - kBlock) || (block + 2 * kBlock <= to && !loud(block + kBlock)))
            continue;
        for (size_t i = block; i < block + kBlock; i++) {
            if (left[i - 1] < 0 && left[i] >= 0)
                crossings++;
            sum += left[i] * left[i];
        }
        measured += kBlock;
    }
    ASSERT_GE(measured, size_t(kRate)) << "less than a second of the tone was heard";
    EXPECT_NEAR(crossings * double(kRate) / double(measured), 1000, 3);
    const double rmsDb = 20 * std::log10(std::sqrt(sum / double(measured)) / (8192 / std::sqrt(2.0)));
    EXPECT_NEAR(rmsDb, 0.0, 0.5);
}
