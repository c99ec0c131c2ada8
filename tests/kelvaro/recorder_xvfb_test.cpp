// The recorder as a person meets it, on an X server of its own (Xvfb), with a sound server of the
// test's own and the real loader and driver: it connects, its windows look on screen as they
// draw themselves, a second launch with "-start" records what is played, "-stop" ends the
// recording and "-shutdown" quits, leaving the system as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "kitbase/mac/lusersettings.h"
#include "enginerig.h"
#include "recordersoundserver.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"

namespace {

const std::string kKelvaro = KELVARO_BINARY_DIR "/kelvaro/kelvaro";

bool InPath(const std::string& program)
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t at = 0;;) {
        size_t end = folders.find(':', at);
        std::string folder = folders.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        at = end + 1;
    }
}

// Polls until the condition holds; the bound only keeps a broken build from hanging.
bool WaitFor(const std::function<bool()>& condition, int seconds = 60)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The activity log of today, whatever its date.
std::string ActivityLog()
{
    const std::string folder = std::string(getenv("XDG_DATA_HOME")) + "/Kelvaro/Logs";
    std::string text;
    for (const std::string& name : FolderFiles(folder))
        text += ReadWholeFile(folder + "/" + name);
    return text;
}

std::string DefaultSink(PulseDaemon& daemon)
{
    std::string out;
    if (!daemon.Run({"pactl", "info"}, out))
        return "";
    size_t at = out.find("Default Sink: ");
    if (at == std::string::npos)
        return "";
    at += 14;
    return out.substr(at, out.find('\n', at) - at);
}

bool OneColour(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

std::string Setting(const char* section, const char* key)
{
    char value[LSTR] = {};
    LUserSettingGetString(section, key, "", value);
    return value;
}

} // namespace

TEST(RecorderOnScreen, ConnectsLooksRightRecordsFromASecondLaunchAndQuitsCleanly)
{
    if (!InPath("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
    RecorderSoundServer sound;
    // The setup installs pulseaudio: only a missing X server is a reason to skip.
    ASSERT_TRUE(sound.Start()) << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    std::string out;

    const std::string folder = MakeScratchFolder("recorder-xvfb");
    const std::string recordings = folder + "/recordings";
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
    // The pictures stay in the build tree for a person to look at.
    const std::string pictures = KELVARO_BINARY_DIR "/artifacts/window-pictures";
    ASSERT_EQ(system(("rm -rf '" + pictures + "' && mkdir -p '" + pictures + "'").c_str()), 0);
    const std::string sysctlFile = std::string(getenv("XDG_RUNTIME_DIR")) + "/kelvaro/debug.halvex_kelvaro_pipe_path_out";

    // One second of 1 kHz at half scale.
    const PcmAudio tone = StereoSine(1000.0, 1);
    const std::string toneFile = folder + "/tone.wav";
    ASSERT_TRUE(WritePcmWav(toneFile, tone));

    ProgramOptions onScreen;
    onScreen.env["QT_QPA_PLATFORM"] = "xcb";
    RunningProgram recorder({"xvfb-run", "-a", "-s", "-screen 0 1440x900x24", kKelvaro, "-windowpictures", pictures},
                            onScreen);
    // A test that stops half-way still ends the program through its own way out (killing
    // xvfb-run would leave the program and the X server behind).
    struct Quit {
        RunningProgram& program;
        bool ended = false;
        ~Quit()
        {
            if (!ended) {
                RunProgram({kKelvaro, "-shutdown"});
                program.WaitForText("applicationWillTerminate Returning", 20);
            }
        }
    } quit{recorder};
    ASSERT_TRUE(recorder.WaitForText("PictureModeRun pictures written", 120)) << recorder.StderrText();
    EXPECT_THAT(ActivityLog(), testing::HasSubstr("Conectado correctamente al controlador.")) << recorder.StderrText();
    EXPECT_THAT(recorder.StderrText(), testing::HasSubstr("MainDialog::InitDialog - check completed."));

    for (const char* name : {"maindialog", "settings", "about"}) {
        SCOPED_TRACE(name);
        QImage screen(QString::fromStdString(pictures + "/" + name + "-screen.png"));
        QImage drawn(QString::fromStdString(pictures + "/" + name + "-drawn.png"));
        ASSERT_FALSE(screen.isNull());
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(screen.size(), drawn.size());
        EXPECT_TRUE(screen.convertToFormat(QImage::Format_RGB32) == drawn.convertToFormat(QImage::Format_RGB32));
        EXPECT_FALSE(OneColour(screen));
    }

    // A silent player keeps the stream going, so that the recording is ended by "-stop".
    ASSERT_GT(daemon.Spawn({"pacat", "--playback", "--client-name=silence"}), 0);
    ChildResult start = RunProgram({kKelvaro, "-start"});
    EXPECT_EQ(start.ExitCode(), 0) << start.stderrText;
    ASSERT_TRUE(WaitFor([&] { return !FolderFiles(recordings).empty(); })) << recorder.StderrText();
    ASSERT_TRUE(daemon.Run({"paplay", toneFile}, out));
    ChildResult stop = RunProgram({kKelvaro, "-stop"});
    EXPECT_EQ(stop.ExitCode(), 0) << stop.stderrText;
    ASSERT_TRUE(recorder.WaitForText("CTEngine::Stop")) << recorder.StderrText();

    ChildResult shutdown = RunProgram({kKelvaro, "-shutdown"});
    EXPECT_EQ(shutdown.ExitCode(), 0) << shutdown.stderrText;
    ChildResult ended = recorder.Wait();
    quit.ended = true;
    EXPECT_EQ(ended.ExitCode(), 0) << ended.stderrText;

    // One recording, named by the local date and time, holding the tone.
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u) << testing::PrintToString(files);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(\d{4}-\d{2}-\d{2} \d{6}\.wav)"))) << files[0];
    PcmAudio recorded;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], recorded));
    EXPECT_EQ(recorded.rate, 44100);
    size_t loud = 0;
    for (short v : recorded.samples)
        loud += std::abs(v) > 8000;
    // Most of the second of tone, both channels.
    EXPECT_GT(loud, 44100u) << recorded.samples.size();

    // The system as it was: the speakers are the default output again, the driver is gone, and
    // the time of the disconnection is kept for the next start.
    EXPECT_EQ(DefaultSink(daemon), "speakers");
    EXPECT_FALSE(PathExists(sysctlFile));
    const long long disconnected = atoll(Setting("VirtualAudioDevice", "LastDisconnectTime").c_str());
    EXPECT_NEAR((double)disconnected, (double)time(nullptr), 120.0);
}
