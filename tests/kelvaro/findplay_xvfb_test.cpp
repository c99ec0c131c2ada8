// The recordings browser end to end on an X server of its own (Xvfb, with openbox) and a sound
// server of the test's own: it lists a folder of recordings, plays one whose 1 kHz tone is heard
// on the "Speakers" sink's monitor, renames one and moves one to the Trash; the player window's
// picture, as the X server shows it, is kept with the build's artifacts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "findplay.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/findplayrun.h"
#include "support/nullaudio.h"
#include "support/onscreen.h"
#include "support/playdevices.h"
#include "support/pulsedaemon.h"
#include "support/scratchfiles.h"
#include "support/ui.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr int kRate = 44100;

std::streamoff FileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? std::streamoff(in.tellg()) : std::streamoff(0);
}

// The left channel of a raw stereo 16-bit recording.
std::vector<double> LeftChannel(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        int16_t v;
        memcpy(&v, &bytes[i], 2);
        left.push_back(v);
    }
    return left;
}

class FindPlayEndToEnd : public WindowTest {
protected:
    PulseDaemon daemon;
    std::optional<ScopedAudioSystem> audio;
    ScopedProgramPictures pictures;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "runs on an X server (FindPlayOnScreen starts one)";
        ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=speakers rate=44100 channels=2 "
                                  "sink_properties='device.description=Speakers device.bus=pci'"}))
            << daemon.Why();
        audio.emplace(ca::MakePulseAudioHardware());
    }
    void TearDown() override
    {
        audio.reset();
        daemon.Stop();
        WindowTest::TearDown();
    }
};

} // namespace

TEST_F(FindPlayEndToEnd, ListsPlaysRenamesAndDeletesToTheTrash)
{
    for (const char* section : {"FindPlay", "FindWindow", "Player", "FindPlayDlg", "PlayDlg", "LPlayDlgModeless"})
        LUserSettingDeleteSection(section);
    const std::string folder = MakeScratchFolder("findplay-xvfb");
    // Two seconds of 1 kHz at a quarter of full scale.
    PcmAudio tone;
    tone.rate = kRate;
    tone.channels = 2;
    for (int n = 0; n < 2 * kRate; n++) {
        const short v = (short)std::lround(8192 * std::sin(2 * M_PI * 1000.0 * n / kRate));
        tone.samples.push_back(v);
        tone.samples.push_back(v);
    }
    for (const char* name : {"Concierto", "Entrevista", "Notas"})
        ASSERT_TRUE(WritePcmWav(folder + "/" + name + ".wav", tone));

    const int speakersEntry = PlayDeviceEntry("Speakers");
    ASSERT_GT(speakersEntry, 0);
    const std::string speakers = PlayDeviceName(speakersEntry);
    LUserSettingSetString("Settings", "DefaultSoundOutDevice", speakers.c_str());
    LUserSettingSetString("Player", "VolumeDB", "0");
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());

    const std::string recording = folder + "/monitor.raw";
    // A silent player keeps the sink running, so the monitor carries sound from before the tone.
    ASSERT_GT(daemon.Spawn({"pacat", "-d", "speakers", "--raw", "--format=s16le", "--rate=44100", "--channels=2"}), 0);
    pid_t parec = daemon.Spawn({"parec", "-d", "speakers.monitor", "--raw", "--format=s16le", "--rate=44100",
                                "--channels=2", "--latency-msec=20", recording});
    ASSERT_GT(parec, 0);
    ASSERT_TRUE(Eventually([&] { return FileSize(recording) >= 4 * kRate / 10; }));

    const std::string pictureFolder = KELVARO_BINARY_DIR "/artifacts/findplay-pictures";
    ASSERT_EQ(system(("mkdir -p '" + pictureFolder + "'").c_str()), 0);
    std::streamoff heardFrom = 0;
    KelvaroFindPlayDlg browser;
    bool ran = false;
    auto work = [&] {
        KelvaroFindPlayDlg& b = browser;
        ASSERT_TRUE(ui::WaitExposed(*b.wndw));
        ui::RunPending();
        ASSERT_EQ(b.LVGetCount(kFindPlayList), 3);
        auto rowOf = [&](const char* name) { return FindPlayRowNamed(b, name); };
        auto select = [&](const char* name) {
            b.LVSelectNone(kFindPlayList);
            b.LVSetCurSel(kFindPlayList, rowOf(name));
            b.EnableControls();
        };

        // Play "Concierto": the player window opens and plays to the end.
        select("Concierto");
        heardFrom = FileSize(recording);
        b.Command(kCmFindPlayPlay, 0);
        ASSERT_TRUE(b.IsPlayerOpen());
        ASSERT_TRUE(ui::WaitExposed(*b.player.wndw));
        ASSERT_TRUE(RunUntil([&] { return b.player.position.GetMilliseconds() >= 1000; }, 30));
        QWidget* window = appkit::WidgetOf(b.player.hwndDlg)->window();
        QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown.save(QString::fromStdString(pictureFolder + "/player-xserver.png")));
        EXPECT_TRUE(ui::GrabView(*b.player.hwndDlg).Save(pictureFolder + "/player.png"));
        std::vector<QRgb> colours;
        for (int y = 0; y < shown.height() && colours.size() < 50; y += 3)
            for (int x = 0; x < shown.width() && colours.size() < 50; x += 3)
                if (std::find(colours.begin(), colours.end(), shown.pixel(x, y)) == colours.end())
                    colours.push_back(shown.pixel(x, y));
        EXPECT_GT(colours.size(), 10u);
        ASSERT_TRUE(RunUntil([&] { return !b.player.IsPlaying(); }, 30));

        // Rename "Notas".
        select("Notas");
        b.EvLVLabelEditFinish(kFindPlayList, rowOf("Notas"), "Notas de la reunión");
        EXPECT_GE(rowOf("Notas de la reunión"), 0);
        EXPECT_LT(rowOf("Notas"), 0);

        // "Entrevista" to the Trash.
        select("Entrevista");
        AlertLog alerts;
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        b.Command(kCmFindPlayDelete, 0);
        EXPECT_EQ(alerts.shown.size(), 1u);
        EXPECT_LT(rowOf("Entrevista"), 0);
        EXPECT_EQ(b.LVGetCount(kFindPlayList), 2);
    };
    cf::RunLoop::Post([&] {
        ran = true;
        work();
        if (browser.IsWindowValid())
            browser.Close(IDCANCEL);
    });
    browser.Open(nullptr, "FindPlayDlg", 142, 50, 142, 30);
    EXPECT_TRUE(ran);

    EXPECT_TRUE(PathExists(folder + "/Notas de la reunión.wav"));
    EXPECT_FALSE(PathExists(folder + "/Notas.wav"));
    EXPECT_FALSE(PathExists(folder + "/Entrevista.wav"));
    const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
    EXPECT_TRUE(PathExists(trash + "/files/Entrevista.wav"));
    EXPECT_THAT(ReadWholeFile(trash + "/info/Entrevista.wav.trashinfo"),
                HasSubstr("Path=" + folder + "/Entrevista.wav"));

    const std::streamoff before = FileSize(recording);
    ASSERT_TRUE(Eventually([&] { return FileSize(recording) >= before + 4 * kRate / 2; }));
    kill(parec, SIGINT);
    waitpid(parec, nullptr, 0);

    // From the play on: the tone's pitch from the rising zero crossings of its loud blocks.
    std::vector<double> left = LeftChannel(recording);
    size_t onset = (size_t)heardFrom / 4;
    while (onset < left.size() && std::fabs(left[onset]) < 100)
        onset++;
    ASSERT_LT(onset, left.size()) << "nothing was heard on the monitor";
    const size_t kBlock = kRate / 100;
    int crossings = 0;
    size_t measured = 0;
    for (size_t block = onset + kRate / 10; block + kBlock <= std::min(left.size(), onset + kRate * 19 / 10);
         block += kBlock) {
        // A block counts when the tone is loud in each quarter of it (two and a half periods): a
        // moment of silence inside it, where a loaded machine's player ran dry, would take
        // crossings away from a pitch that is right.
        bool loud = true;
        for (size_t k = 0; k < 4 && loud; k++) {
            double peak = 0;
            for (size_t i = block + k * kBlock / 4; i < block + (k + 1) * kBlock / 4; i++)
                peak = std::max(peak, std::fabs(left[i]));
            loud = peak >= 4000;
        }
        if (!loud)
            continue;
        for (size_t i = block; i < block + kBlock; i++)
            if (left[i - 1] < 0 && left[i] >= 0)
                crossings++;
        measured += kBlock;
    }
    ASSERT_GE(measured, size_t(kRate / 2)) << "less than half a second of the tone was heard";
    EXPECT_NEAR(crossings * double(kRate) / double(measured), 1000, 5);
}

// The test above on an X server of its own with a window manager.
TEST(FindPlayOnScreen, ListsPlaysRenamesAndDeletesOnAnXServer)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool({"pulseaudio", "parec", "pacat"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("FindPlayEndToEnd.*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
