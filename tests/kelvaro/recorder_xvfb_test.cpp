// The recorder as a person meets it, on an X server of its own (Xvfb), with a sound server of the
// test's own and the real loader and driver: it connects, its windows look on screen as they
// draw themselves, a second launch with "-start" records what is played, "-stop" ends the
// recording and "-shutdown" quits, leaving the system as it was. With a window manager
// (openbox) and real input (xdotool), the window takes clicks, keys and its close box after
// every modal run over it, and SIGTERM quits while an alert is up, the recording finalised.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "kitbase/mac/lcocoatoolbarimpl.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/lpropertysheet.h"
#include "kitbase/mac/lusersettings.h"
#include "enginerig.h"
#include "findplay.h"
#include "kitbase/net/ldropbox.h"
#include "kitbase/net/lgoogleauth.h"
#include "maindialog.h"
#include "platform/appkit/application.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "setdlg.h"
#include "support/onscreen.h"
#include "support/ui.h"
#include "support/soundserverrig.h"
#include "support/tracecapture.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/makerpeer.h"
#include "support/componentserver.h"
#include "support/fakedropbox.h"
#include "support/googlepeer.h"

namespace {

const std::string kKelvaro = KELVARO_BINARY_DIR "/kelvaro/kelvaro";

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
    if (!ProgramInPath("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
    SoundServerRig sound;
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
    // The recordings browser's pictures show a folder of five recordings.
    const std::string browsed = folder + "/browsed";
    ASSERT_EQ(mkdir(browsed.c_str(), 0700), 0);
    for (const char* name : {"2026-12-01 101500.wav", "2026-12-02 093000.wav", "Entrevista.wav", "Concierto.wav",
                             "Notas.wav"})
        ASSERT_TRUE(WritePcmWav(browsed + "/" + name, tone));
    ASSERT_TRUE(LUserSettingSetString("FindPlay", "DefaultRecordFolder", browsed.c_str()));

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

    for (const char* name : {"maindialog", "settings", "findplay", "about"}) {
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

namespace {

// Where a person clicks, in window-system pixels of each window's client area: measured on the
// same windows built here offscreen with the same font, style, settings and size.
struct ClickPoints {
    int recordX = 0, recordY = 0;
    int preferencesX = 0, preferencesY = 0;
    int applicationMenuX = 0, applicationMenuY = 0;
    int fileMenuX = 0, fileMenuY = 0;
    int windowMenuX = 0, windowMenuY = 0;
    int helpMenuX = 0, helpMenuY = 0;
    int cancelX = 0, cancelY = 0;
    int okX = 0, okY = 0;
    // The settings page's "Cambiar configuración...".
    int formatSettingsX = 0, formatSettingsY = 0;
};

class PointsDialog : public MainDialog {
public:
    ~PointsDialog() override
    {
        if (IsWindowValid())
            MainWindowDestroy();
    }
    void ConnectEngine() override {}
};

// Builds the main window and the settings sheet here and measures them; the main window's size
// is stored when it closes, and the program opens at that size.
bool MeasureClickPoints(ClickPoints& points)
{
    if (!ui::Start())
        return false;
    auto dialog = std::make_unique<PointsDialog>();
    dialog->MainWindowInitCommon();
    if (!dialog->IsWindowValid() || !ui::WaitExposed(*dialog->wndw))
        return false;
    ui::RunPending();
    ui::CentreInWindow(*LMacWindow::GetControlHandle(dialog->hwndDlg, kMainRecordButton), points.recordX,
                       points.recordY);
    for (appkit::ToolbarItem* item : dialog->wndw->GetToolbar()->Items())
        if (auto* ours = dynamic_cast<LCocoaToolbarItemImpl*>(item); ours && ours->commandID() == kCmSettingsToolbar)
            ui::CentreInWindow(*item->GetView(), points.preferencesX, points.preferencesY);
    if (!ui::MenuBarTitleCentre(*dialog->wndw, 0, points.applicationMenuX, points.applicationMenuY) ||
        !ui::MenuBarTitleCentre(*dialog->wndw, 1, points.fileMenuX, points.fileMenuY) ||
        !ui::MenuBarTitleCentre(*dialog->wndw, 2, points.windowMenuX, points.windowMenuY) ||
        !ui::MenuBarTitleCentre(*dialog->wndw, 3, points.helpMenuX, points.helpMenuY))
        return false;
    bool measured = false;
    cf::RunLoop::Post([&] {
        appkit::Window* sheet = appkit::Application::ModalWindow();
        LWindow* window = sheet ? LWindow::GetThisProperty(sheet->ContentView()) : nullptr;
        if (!window)
            return;
        ui::WaitExposed(*sheet);
        ui::CentreInWindow(*LMacWindow::GetControlHandle(window->hwndDlg, IDCANCEL), points.cancelX, points.cancelY);
        ui::CentreInWindow(*LMacWindow::GetControlHandle(window->hwndDlg, IDOK), points.okX, points.okY);
        if (auto* sheetWindow = dynamic_cast<LPropertySheet*>(window))
            if (LPropertyPage* page =
                    LPropertySheet::PageOfView(sheetWindow->tabView()->getWindowHandleForCurrentPage()))
                if (appkit::View* button = LMacWindow::GetControlHandle(page->hwndDlg, 7614))
                    ui::CentreInWindow(*button, points.formatSettingsX, points.formatSettingsY);
        measured = true;
        window->Command(IDCANCEL, 0);
    });
    SetDlg(dialog->hwndDlg);
    dialog.reset();
    ui::RunPending();
    return measured && points.preferencesX > 0;
}

// The centre of the recordings browser's upload button, measured on the same browser built here
// offscreen at its stored size (where the program opens it too).
bool MeasureBrowserUpload(int& x, int& y)
{
    if (!ui::Start())
        return false;
    bool measured = false;
    KelvaroFindPlayDlg browser;
    cf::RunLoop::Post([&] {
        if (browser.wndw && ui::WaitExposed(*browser.wndw)) {
            ui::RunPending();
            for (appkit::ToolbarItem* item : browser.wndw->GetToolbar()->Items())
                if (auto* ours = dynamic_cast<LCocoaToolbarItemImpl*>(item);
                    ours && ours->commandID() == kCmFindPlayUpload) {
                    ui::CentreInWindow(*item->GetView(), x, y);
                    measured = true;
                }
        }
        browser.Close(IDCANCEL);
    });
    browser.Open(nullptr, "FindPlayDlg", 142, 50, 142, 30);
    ui::RunPending();
    return measured && x > 0;
}

// An X server with a window manager, the test's sound server and the program on it, driven by
// real input. The program's own way out ends it when a test stops half-way.
class OnScreenSession {
public:
    // False, with the reason, when something it needs is missing or did not start. With
    // pauseFirst the program starts as right after a previous run, so that its start-up pause
    // runs under a progress window first.
    bool Start(std::string& why, bool pauseFirst)
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"})
            if (!ProgramInPath(tool)) {
                why = std::string(tool) + " is not installed (scripts/setup installs it)";
                return false;
            }
        if (!sound.Start()) {
            why = sound.Why();
            return false;
        }
        recordings = MakeScratchFolder("recordings");
        if (!LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()) || !MeasureClickPoints(points) ||
            (measureBrowser && !MeasureBrowserUpload(uploadX, uploadY))) {
            why = "the windows could not be measured offscreen";
            return false;
        }
        server = std::make_unique<RunningProgram>(
            std::vector<std::string>{"Xvfb", "-displayfd", "2", "-screen", "0", "1440x900x24", "-nolisten", "tcp"});
        std::regex number(R"((^|\n)(\d+)\n)");
        std::smatch found;
        std::string text;
        if (!WaitFor([&] {
                text = server->StderrText();
                return std::regex_search(text, found, number);
            }, 30)) {
            why = "Xvfb did not start: " + server->StderrText();
            return false;
        }
        display = ":" + found[2].str();
        wm = std::make_unique<RunningProgram>(std::vector<std::string>{"openbox"}, Options());
        std::string answer;
        if (!WaitFor([&] {
                answer = Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
                return answer.find("window id") != std::string::npos;
            }, 60)) {
            why = "openbox did not start on " + display + " (openbox: " + (wm->Signal(0) ? "running" : "gone") +
                  ", " + wm->StderrText() + "; xprop: " + answer + ")";
            return false;
        }
        ProgramOptions onScreen = Options();
        onScreen.env["QT_QPA_PLATFORM"] = "xcb";
        for (const auto& [name, value] : programEnv)
            onScreen.env[name] = value;
        LUserSettingSetString("VirtualAudioDevice", "LastDisconnectTime",
                              pauseFirst ? std::to_string((long long)time(nullptr)).c_str() : "");
        program = std::make_unique<RunningProgram>(std::vector<std::string>{kKelvaro}, onScreen);
        if (!program->WaitForText("Calling EvWindowReady", 120) ||
            !WaitFor([&] { return ActivityLog().find("Conectado correctamente al controlador.") != std::string::npos; })) {
            why = "the program did not come up: " + program->StderrText();
            return false;
        }
        mainWindow = FindWindow("^Kelvaro de Halvex Software$");
        if (mainWindow.empty()) {
            why = "the main window is not on screen";
            return false;
        }
        return true;
    }

    ~OnScreenSession()
    {
        // A test that stopped half-way ends the program through its own ways out, so that its
        // driver goes with it; only then is it killed.
        if (program && !ended) {
            RunProgram({kKelvaro, "-shutdown"}, Options());
            if (!program->WaitForText("applicationWillTerminate Returning", 20)) {
                program->Signal(SIGTERM);
                program->WaitForText("applicationWillTerminate Returning", 20);
            }
        }
    }

    ProgramOptions Options() const
    {
        ProgramOptions options;
        options.env["DISPLAY"] = display;
        return options;
    }

    // A program's standard output (the X tools answer there), without its complaints: a window
    // that goes while xdotool looks at it makes it print "X Error of failed request...", whose
    // first word read as a window id made xwininfo wait for a click on a window without end.
    // No X tool takes more than 30 s.
    std::string Run(const std::vector<std::string>& args) const
    {
        std::string command = "timeout 30 ";
        for (const std::string& arg : args)
            command += "'" + arg + "' ";
        return RunProgram({"sh", "-c", command + "1>&2 2>/dev/null"}, Options()).stderrText;
    }

    // The id of the shown window whose title matches, now; empty when there is none.
    std::string ShownWindow(const std::string& title) const
    {
        std::istringstream out(Run({"xdotool", "search", "--onlyvisible", "--name", title}));
        for (std::string id; out >> id;)
            if (id.find_first_not_of("0123456789") == std::string::npos)
                return id;
        return std::string();
    }

    // Whether no shown window's title matches. xdotool answers nothing, as if there were no such
    // window, when another window goes while it searches (an X error ends it): a window is gone
    // only when three searches a tenth of a second apart find none of it.
    bool WindowGone(const std::string& title) const
    {
        for (int look = 0; look < 3; look++) {
            if (look > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!ShownWindow(title).empty())
                return false;
        }
        return true;
    }

    // The same, waiting up to 30 s for it to come; empty when none comes. (A wait for a window to
    // go asks WindowGone: this one would wait its 30 s for a window that is gone.)
    std::string FindWindow(const std::string& title) const
    {
        std::string id;
        WaitFor([&] {
            id = ShownWindow(title);
            return !id.empty();
        }, 30);
        return id;
    }

    // Real input: the pointer moves there (in the window's client area) and the left button
    // clicks; keys go to the window that has the focus, as typed.
    void Click(const std::string& window, int x, int y) const
    {
        Run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }
    void Keys(const std::string& keys) const { Run({"xdotool", "key", keys}); }

    // The window manager's close box of the window: the rightmost button of its title bar.
    void ClickCloseBox(const std::string& window) const
    {
        int x = 0, y = 0, width = 0, left = 0, right = 0, top = 0, bottom = 0;
        std::string info = Run({"xwininfo", "-id", window});
        std::smatch m;
        if (std::regex_search(info, m, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")))
            x = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")))
            y = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex(R"(Width:\s+(\d+))")))
            width = std::stoi(m[1]);
        std::string extents = Run({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
        if (std::regex_search(extents, m, std::regex(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))"))) {
            left = std::stoi(m[1]);
            right = std::stoi(m[2]);
            top = std::stoi(m[3]);
            bottom = std::stoi(m[4]);
        }
        (void)left;
        (void)bottom;
        Run({"xdotool", "mousemove", std::to_string(x + width + right - 11), std::to_string(y - top + 9), "click", "1"});
    }

    // How many times the trace holds the text so far.
    int TraceCount(const std::string& text) const
    {
        std::string trace = program->StderrText();
        int count = 0;
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
            count++;
        return count;
    }
    int LogCount(const std::string& line) const
    {
        std::string log = ActivityLog();
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            count++;
        return count;
    }

    SoundServerRig sound;
    std::string recordings;
    ClickPoints points;
    std::unique_ptr<RunningProgram> server, wm, program;
    std::string display, mainWindow;
    bool ended = false;
    // Set before Start: the browser's upload button is measured too; the program's environment
    // gets these variables besides the display's.
    bool measureBrowser = false;
    int uploadX = 0, uploadY = 0;
    std::map<std::string, std::string> programEnv;
};

} // namespace

TEST(RecorderOnScreen, TheWindowTakesRealInputAfterEveryModalRunAndItsCloseBoxQuits)
{
    OnScreenSession session;
    std::string why;
    if (!ProgramInPath("Xvfb") || !ProgramInPath("openbox") || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/setup installs them)";
    // Started right after a previous run: the start-up pause's progress window is the first
    // modal run over the window.
    ASSERT_TRUE(session.Start(why, true)) << why;
    const ClickPoints& p = session.points;
    const std::string& main = session.mainWindow;
    const std::string on = "Modo de grabación activado.";
    const std::string off = "Modo de grabación desactivado.";

    // A click on the record button starts recording, Control-R stops it.
    auto expectItTakesInput = [&] {
        int started = session.LogCount(on), stopped = session.LogCount(off);
        session.Click(main, p.recordX, p.recordY);
        EXPECT_TRUE(WaitFor([&] { return session.LogCount(on) > started; }, 10)) << "the click on the record button was not heard";
        session.Keys("ctrl+r");
        EXPECT_TRUE(WaitFor([&] { return session.LogCount(off) > stopped; }, 10)) << "Control-R was not heard";
    };
    expectItTakesInput();

    auto sheetRun = [&](bool ok) {
        int runs = session.TraceCount("RunModal Modal loop ended");
        session.Click(main, p.preferencesX, p.preferencesY);
        std::string sheet = session.FindWindow("^Preferencias de Kelvaro$");
        ASSERT_FALSE(sheet.empty()) << "the settings sheet did not open";
        session.Click(sheet, ok ? p.okX : p.cancelX, ok ? p.okY : p.cancelY);
        ASSERT_TRUE(WaitFor([&] { return session.TraceCount("RunModal Modal loop ended") > runs; }, 10))
            << "the sheet did not close";
    };
    // The recordings browser opens with Control-F and closes with a key or its close box.
    auto browserRun = [&](const char* keys) {
        int runs = session.TraceCount("RunModal Modal loop ended");
        session.Keys("ctrl+f");
        std::string browser = session.FindWindow("^Buscar y reproducir grabaciones$");
        ASSERT_FALSE(browser.empty()) << "the recordings browser did not open";
        session.Run({"xdotool", "windowactivate", "--sync", browser});
        if (keys)
            session.Keys(keys);
        else
            session.ClickCloseBox(browser);
        ASSERT_TRUE(WaitFor([&] { return session.TraceCount("RunModal Modal loop ended") > runs; }, 10))
            << "the browser did not close";
        // Gone from the screen too, before the next click goes where it stood.
        ASSERT_TRUE(WaitFor([&] { return session.WindowGone("^Buscar y reproducir grabaciones$"); }, 10))
            << "the browser is still on screen";
    };
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"the recordings browser closed with Escape", [&] { browserRun("Escape"); }},
        {"the recordings browser closed with Control-W", [&] { browserRun("ctrl+w"); }},
        {"the recordings browser closed with its close box", [&] { browserRun(nullptr); }},
        {"settings closed with Cancelar", [&] { sheetRun(false); }},
        {"settings closed with Aceptar", [&] { sheetRun(true); }},
        {"an alert",
         [&] {
             // While recording the settings ask first; Escape keeps the recording and opens nothing.
             int started = session.LogCount(on), stopped = session.LogCount(off);
             session.Click(main, p.recordX, p.recordY);
             ASSERT_TRUE(WaitFor([&] { return session.LogCount(on) > started; }, 10));
             int alerts = session.TraceCount("LAlert::_Run");
             session.Click(main, p.preferencesX, p.preferencesY);
             ASSERT_TRUE(WaitFor([&] { return session.TraceCount("LAlert::_Run") > alerts; }, 10));
             std::string alert = session.FindWindow("^Kelvaro$");
             ASSERT_FALSE(alert.empty()) << "the alert is not on screen, or not titled with the program's name";
             session.Run({"xdotool", "windowactivate", "--sync", alert});
             int ended = session.TraceCount("CmSettings");
             session.Keys("Escape");
             ASSERT_TRUE(WaitFor([&] { return session.TraceCount("Finished command: 402") > 0 &&
                                              session.TraceCount("CmSettings") >= ended; }, 10));
             session.Keys("ctrl+r");
             ASSERT_TRUE(WaitFor([&] { return session.LogCount(off) > stopped; }, 10)) << "Control-R was not heard";
         }},
        {"the about box from the application menu, closed with its close box",
         [&] {
             session.Click(main, p.applicationMenuX, p.applicationMenuY);
             session.Keys("Down");
             session.Keys("Return");
             std::string about = session.FindWindow("^Acerca de Kelvaro$");
             ASSERT_FALSE(about.empty()) << "the about box did not open";
             session.ClickCloseBox(about);
             ASSERT_TRUE(WaitFor([&] { return session.WindowGone("^Acerca de Kelvaro$"); }, 10));
         }},
        {"the open-URL dialog from the file menu, closed with Escape",
         [&] {
             session.Click(main, p.fileMenuX, p.fileMenuY);
             session.Keys("Down");
             session.Keys("Down");
             session.Keys("Return");
             // The accented letter is left to the pattern's dot.
             const std::string title = "^Introduzca la direcci.+n URL de la secuencia\\.\\.\\.$";
             std::string dialog = session.FindWindow(title);
             ASSERT_FALSE(dialog.empty()) << "the open-URL dialog did not open";
             session.Run({"xdotool", "windowactivate", "--sync", dialog});
             session.Keys("Escape");
             ASSERT_TRUE(WaitFor([&] { return session.WindowGone(title); }, 10));
         }},
        {"the WAV format dialog over the settings, both closed with Cancelar",
         [&] {
             int runs = session.TraceCount("RunModal Modal loop ended");
             session.Click(main, p.preferencesX, p.preferencesY);
             std::string sheet = session.FindWindow("^Preferencias de Kelvaro$");
             ASSERT_FALSE(sheet.empty()) << "the settings sheet did not open";
             session.Click(sheet, p.formatSettingsX, p.formatSettingsY);
             std::string wave = session.FindWindow("^Opciones de codificador Wave$");
             ASSERT_FALSE(wave.empty()) << "the WAV format dialog did not open";
             session.Run({"xdotool", "windowactivate", "--sync", wave});
             session.Keys("Escape");
             ASSERT_TRUE(WaitFor([&] { return session.WindowGone("^Opciones de codificador Wave$"); }, 10));
             session.Click(sheet, p.cancelX, p.cancelY);
             ASSERT_TRUE(WaitFor([&] { return session.TraceCount("RunModal Modal loop ended") >= runs + 2; }, 10))
                 << "the sheet did not close";
         }},
        {"a menu closed without a choice",
         [&] {
             session.Click(main, p.fileMenuX, p.fileMenuY);
             session.Keys("Escape");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        expectItTakesInput();
    }

    // The close box quits, as "Salir Kelvaro" does.
    session.ClickCloseBox(main);
    ChildResult ended = session.program->Wait();
    session.ended = true;
    EXPECT_EQ(ended.ExitCode(), 0);
    EXPECT_THAT(ended.stderrText, testing::HasSubstr("applicationWillTerminate Returning"));
}

TEST(RecorderOnScreen, SigtermWhileAnAlertIsUpQuitsWithTheRecordingFinalised)
{
    OnScreenSession session;
    std::string why;
    if (!ProgramInPath("Xvfb") || !ProgramInPath("openbox") || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/setup installs them)";
    ASSERT_TRUE(session.Start(why, false)) << why;
    PulseDaemon& daemon = session.sound.Daemon();
    std::string out;
    const std::string toneFile = session.recordings + "/../tone.wav";
    ASSERT_TRUE(WritePcmWav(toneFile, StereoSine(1000.0, 1)));

    // Recording what plays (a silent player keeps the stream going), then the settings ask
    // whether to stop: the alert is up when SIGTERM comes.
    ASSERT_GT(daemon.Spawn({"pacat", "--playback", "--client-name=silence"}), 0);
    session.Click(session.mainWindow, session.points.recordX, session.points.recordY);
    ASSERT_TRUE(WaitFor([&] { return !FolderFiles(session.recordings).empty(); })) << session.program->StderrText();
    ASSERT_TRUE(daemon.Run({"paplay", toneFile}, out));
    session.Click(session.mainWindow, session.points.preferencesX, session.points.preferencesY);
    ASSERT_TRUE(session.program->WaitForText("LAlert::_Run", 10));
    ASSERT_FALSE(session.FindWindow("^Kelvaro$").empty());

    ASSERT_TRUE(session.program->Signal(SIGTERM));
    ChildResult ended = session.program->Wait();
    session.ended = true;
    EXPECT_EQ(ended.ExitCode(), 0);
    EXPECT_THAT(ended.stderrText, testing::HasSubstr("Event:quit"));
    EXPECT_THAT(ended.stderrText, testing::HasSubstr("applicationWillTerminate Returning"));
    // SIGTERM is no program error: no alert came of it.
    EXPECT_THAT(ended.stderrText, testing::Not(testing::HasSubstr("**LIntTermSignalHandler")));

    // The recording is a whole file holding the tone.
    std::vector<std::string> files = FolderFiles(session.recordings);
    ASSERT_EQ(files.size(), 1u);
    PcmAudio recorded;
    ASSERT_TRUE(ReadPcmWav(session.recordings + "/" + files[0], recorded));
    size_t loud = 0;
    for (short v : recorded.samples)
        loud += std::abs(v) > 8000;
    EXPECT_GT(loud, 44100u) << recorded.samples.size();
    EXPECT_EQ(DefaultSink(daemon), "speakers");
}

namespace {

// The sound server killed while recording, started again or left away, and the way the program
// is then told to quit.
struct ServerFault {
    const char* name;
    bool serverBack;
    bool bySigterm;
};

class RecorderServerFault : public testing::TestWithParam<ServerFault> {};

// Samples louder than a quarter of full scale in the recordings of the folder, as their headers
// say (a second of tone at half scale holds well over 44,100 of them), but for the files named.
size_t LoudSamples(const std::string& folder, const std::vector<std::string>& leftOut = {})
{
    size_t loud = 0;
    for (const std::string& name : FolderFiles(folder)) {
        if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end())
            continue;
        PcmAudio recorded;
        if (ReadPcmWav(folder + "/" + name, recorded))
            for (short v : recorded.samples)
                loud += std::abs(v) > 8000;
    }
    return loud;
}

} // namespace

// A server that comes back gets the device back as its default output and the recording goes
// on in a new file; one that stays away keeps nothing waiting. Either way the program quits
// within 5 s and every file it wrote is whole.
TEST_P(RecorderServerFault, TheRecordingSurvivesAndTheProgramQuits)
{
    const ServerFault fault = GetParam();
    OnScreenSession session;
    std::string why;
    if (!ProgramInPath("Xvfb") || !ProgramInPath("openbox") || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/setup installs them)";
    ASSERT_TRUE(session.Start(why, false)) << why;
    PulseDaemon& daemon = session.sound.Daemon();
    std::string out;
    const std::string toneFile = session.recordings + "/../tone.wav";
    ASSERT_TRUE(WritePcmWav(toneFile, StereoSine(1000.0, 1)));

    ASSERT_GT(daemon.Spawn({"pacat", "--playback", "--client-name=silence"}), 0);
    ChildResult start = RunProgram({kKelvaro, "-start"}, session.Options());
    ASSERT_EQ(start.ExitCode(), 0) << start.stderrText;
    ASSERT_TRUE(WaitFor([&] { return !FolderFiles(session.recordings).empty(); })) << session.program->StderrText();
    ASSERT_TRUE(daemon.Run({"paplay", toneFile}, out));

    if (fault.serverBack) {
        ASSERT_TRUE(daemon.Restart()) << daemon.Why();
        ASSERT_TRUE(WaitFor([&] { return DefaultSink(daemon) == "kelvaro_recorder"; }, 5))
            << DefaultSink(daemon) << session.program->StderrText();
        ASSERT_TRUE(daemon.Run({"paplay", "-d", "kelvaro_recorder", toneFile}, out));
        // The second tone goes on in the same file, or in a new one when the engine had seen the
        // stream end before it came.
        ASSERT_TRUE(WaitFor([&] { return LoudSamples(session.recordings) > 2 * 44100u; }))
            << session.program->StderrText();
    } else {
        daemon.Kill();
        ASSERT_TRUE(WaitFor([&] { return session.LogCount("La secuencia de audio se interrumpió.") > 0; }, 10))
            << session.program->StderrText();
    }

    const auto asked = std::chrono::steady_clock::now();
    if (fault.bySigterm)
        ASSERT_TRUE(session.program->Signal(SIGTERM));
    else
        RunProgram({kKelvaro, "-shutdown"}, session.Options());
    EXPECT_TRUE(session.program->WaitForText("applicationWillTerminate Returning", 5)) << session.program->StderrText();
    ChildResult ended = session.program->Wait();
    session.ended = true;
    RecordProperty("quit_ms",
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
                           .count()));
    EXPECT_EQ(ended.ExitCode(), 0);

    // Every file is whole (its header covers what is on disk) and the tones are in them.
    std::vector<std::string> files = FolderFiles(session.recordings);
    ASSERT_FALSE(files.empty());
    for (const std::string& name : files) {
        const std::string file = ReadWholeFile(session.recordings + "/" + name);
        ASSERT_GT(file.size(), 46u) << name;
        auto le32 = [&](size_t at) { return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
                                            uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24; };
        EXPECT_EQ(le32(4) + 8, file.size()) << name;
        const size_t data = file.find("data");
        ASSERT_NE(data, std::string::npos) << name;
        EXPECT_EQ(data + 8 + le32(data + 4), file.size()) << name;
    }
    EXPECT_GT(LoudSamples(session.recordings), (fault.serverBack ? 2 : 1) * 44100u);
    if (fault.serverBack) {
        EXPECT_EQ(DefaultSink(daemon), "speakers");
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, RecorderServerFault,
                         testing::Values(ServerFault{"ServerBackThenShutdown", true, false},
                                         ServerFault{"ServerAwayThenSigterm", false, true}),
                         [](const testing::TestParamInfo<ServerFault>& param) { return std::string(param.param.name); });

// Three restarts of the sound server while recording with play-through on (killed twice, then
// ended as a session's shutdown ends it), as a desktop may meet them one after another: after
// each the play-through plays again on the speakers; after the third, Control-R stops recording
// and starts it again as before, and the next stream is recorded whole while recording stays on;
// no error line is written (each would raise the Program Error alert, which takes the keys).
TEST(RecorderOnScreen, AfterThreeSoundServerRestartsControlRRecordsTheNextStream)
{
    OnScreenSession session;
    std::string why;
    if (!ProgramInPath("Xvfb") || !ProgramInPath("openbox") || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/setup installs them)";
    ASSERT_TRUE(session.Start(why, false)) << why;
    PulseDaemon& daemon = session.sound.Daemon();
    const std::string on = "Modo de grabación activado.";
    const std::string off = "Modo de grabación desactivado.";
    const std::string shortTone = session.recordings + "/../short.wav";
    const std::string longTone = session.recordings + "/../long.wav";
    ASSERT_TRUE(WritePcmWav(shortTone, StereoSine(1000.0, 3)));
    ASSERT_TRUE(WritePcmWav(longTone, StereoSine(1000.0, 10)));
    auto story = [&] { return "the activity log:\n" + ActivityLog() + "the trace:\n" + session.program->StderrText(); };
    // A tone played into the device while the play-through is watched: its stream plays on the
    // speakers before the tone ends.
    auto playAndHearThePlayThrough = [&](const std::string& tone) {
        const pid_t player = daemon.Spawn({"paplay", "-d", "kelvaro_recorder", tone});
        ASSERT_GT(player, 0);
        const std::string speakers = SinkIndex(daemon, "speakers");
        EXPECT_TRUE(WaitFor([&] { return SinkOfStream(daemon, "Kelvaro playback") == speakers; }, 5))
            << "the play-through does not play on the speakers\n" << story();
        waitpid(player, nullptr, 0);
    };

    session.Run({"xdotool", "windowactivate", "--sync", session.mainWindow});
    session.Keys("ctrl+r");
    ASSERT_TRUE(WaitFor([&] { return session.LogCount(on) == 1; }, 10)) << story();
    playAndHearThePlayThrough(shortTone);
    for (int signal : {SIGKILL, SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "terminated");
        daemon.Kill(signal);
        ASSERT_TRUE(daemon.Restart()) << daemon.Why();
        ASSERT_TRUE(WaitFor([&] { return DefaultSink(daemon) == "kelvaro_recorder"; }, 5)) << story();
        playAndHearThePlayThrough(shortTone);
    }

    const std::vector<std::string> before = FolderFiles(session.recordings);
    session.Run({"xdotool", "windowactivate", "--sync", session.mainWindow});
    session.Keys("ctrl+r");
    ASSERT_TRUE(WaitFor([&] { return session.LogCount(off) == 1; }, 10)) << "Control-R did not stop\n" << story();
    session.Keys("ctrl+r");
    ASSERT_TRUE(WaitFor([&] { return session.LogCount(on) == 2; }, 10)) << "Control-R did not start\n" << story();
    playAndHearThePlayThrough(longTone);
    EXPECT_EQ(session.LogCount(off), 1) << "recording went off while the stream played\n" << story();
    session.Keys("ctrl+r");
    ASSERT_TRUE(WaitFor([&] { return session.LogCount(off) == 2; }, 10)) << story();

    // The 10 s tone is in the recordings made after the person started again, all but the
    // server's first moments of it (a tone at half scale holds some 0.67 of its samples louder
    // than a quarter of full scale).
    size_t loud = 0;
    ASSERT_TRUE(WaitFor([&] {
        loud = LoudSamples(session.recordings, before);
        return loud > size_t(2 * 44100 * 9 * 0.6);
    }, 10)) << loud << " loud samples\n" << story();
    EXPECT_THAT(TraceErrorLines(story()), testing::ElementsAre()) << story();
}

namespace {

const std::string kFakeBrowser =
    std::filesystem::path(KELVARO_TEST_DATA_DIR).parent_path().string() + "/support/fakebrowser.py";

std::vector<std::string> Lines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

} // namespace

// A recording chosen in the browser goes up to Dropbox and to Google Drive: the first upload to
// each signs in through the browser (the desktop's browser command, whose redirect into the
// program's scheme reaches the running program as a later launch), the second finds the stored
// authorisation and opens no browser; every upload ends with the main window told.
TEST(RecorderOnScreen, ARecordingGoesUpToDropboxAndDriveSigningInOnceEach)
{
    if (!ProgramInPath("Xvfb") || !ProgramInPath("openbox") || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/setup installs them)";
    ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
    FakeDropbox dropbox;
    ASSERT_TRUE(dropbox.Listening()) << dropbox.Why();
    // The redirect's token holds an escape, undone once on its way to the header.
    dropbox.SetControl(R"({"redirect_token": "sl.E2E%2Btoken", "token": "sl.E2E+token"})");
    GooglePeer drive;
    ASSERT_TRUE(drive.Listening()) << drive.Why();
    LUserSettingDeleteItem(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM);
    LUserSettingDeleteSection(LGOOGLEAUTH_CACHE_SECTION);

    const std::string browsed = MakeScratchFolder("upload-browsed");
    const std::string recording = browsed + "/Entrevista.wav";
    ASSERT_TRUE(WritePcmWav(recording, StereoSine(440.0, 1)));
    const std::string bytes = ReadWholeFile(recording);
    ASSERT_TRUE(LUserSettingSetString("FindPlay", "DefaultRecordFolder", browsed.c_str()));
    const std::string browserLog = MakeScratchFolder("fakebrowser") + "/log";

    OnScreenSession session;
    session.measureBrowser = true;
    session.programEnv = {{"BROWSER", kFakeBrowser},
                          {"FAKEBROWSER_LOG", browserLog},
                          {"FAKEBROWSER_CAFILE", TestCertificates::Get().caCert},
                          {"FAKEBROWSER_PROGRAM", kKelvaro}};
    std::string why;
    ASSERT_TRUE(session.Start(why, false)) << why;

    // The browser opened over the main window, its one recording selected, the service chosen in
    // the upload button's menu (Google Drive first, Dropbox second), the folder dialog's OK, the
    // main window's confirmation answered and the browser closed.
    auto upload = [&](const std::string& service, int menuDowns) {
        SCOPED_TRACE(service);
        const int told = session.TraceCount("every recording was uploaded");
        const int alerts = session.TraceCount("LAlert::_Run");
        session.Run({"xdotool", "windowactivate", "--sync", session.mainWindow});
        session.Keys("ctrl+f");
        const std::string browserTitle = "^Buscar y reproducir grabaciones$";
        std::string browser = session.FindWindow(browserTitle);
        ASSERT_FALSE(browser.empty()) << "the recordings browser did not open";
        session.Run({"xdotool", "windowactivate", "--sync", browser});
        session.Keys("ctrl+a");
        const int menus = session.TraceCount("Command wID = 1040");
        session.Click(browser, session.uploadX, session.uploadY);
        ASSERT_TRUE(WaitFor([&] { return session.TraceCount("Command wID = 1040") > menus; }, 10))
            << "the upload menu did not open" << session.program->StderrText();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < menuDowns; i++)
            session.Keys("Down");
        session.Keys("Return");
        std::string explorer;
        ASSERT_TRUE(WaitFor([&] {
            explorer = session.FindWindow("^" + service + ": guardar archivo como$");
            return !explorer.empty();
        }, 120)) << "the folder dialog did not open" << session.program->StderrText();
        // It reads its folders before it takes keys: on a busy machine a key typed before it is
        // ready is lost, so Return is typed again while the dialog stays open. Never once the
        // upload has begun: a dialog slow to go away has taken its key, and another Return would
        // land in whatever window has the focus then (the upload's own, or the browser's).
        const std::string uploading = "Cargando a " + service;
        const int begun = session.TraceCount(uploading);
        auto taken = [&] {
            return session.TraceCount(uploading) > begun ||
                   session.WindowGone("^" + service + ": guardar archivo como$");
        };
        for (int attempt = 0; attempt < 3 && !taken(); attempt++) {
            session.Run({"xdotool", "windowactivate", "--sync", explorer});
            session.Keys("Return");
            if (WaitFor(taken, 30))
                break;
        }
        ASSERT_TRUE(WaitFor([&] { return session.TraceCount("every recording was uploaded") > told; }, 120))
            << session.program->StderrText();
        ASSERT_TRUE(WaitFor([&] { return session.TraceCount("LAlert::_Run") > alerts; }, 10));
        std::string alert = session.FindWindow("^Kelvaro$");
        ASSERT_FALSE(alert.empty()) << "the confirmation is not on screen";
        session.Run({"xdotool", "windowactivate", "--sync", alert});
        session.Keys("Return");
        ASSERT_TRUE(WaitFor([&] { return session.WindowGone("^Kelvaro$"); }, 10));
        session.Run({"xdotool", "windowactivate", "--sync", browser});
        session.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return session.WindowGone(browserTitle); }, 10))
            << "the browser is still on screen";
    };
    auto opened = [&] { return Lines(ReadWholeFile(browserLog), "opened "); };

    upload("Dropbox", 2);
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(opened()[0].find("https://" + dropbox.Host() + "/oauth2/authorize?"), 0u) << opened()[0];
    upload("Google Drive", 1);
    ASSERT_EQ(opened().size(), 2u);
    EXPECT_EQ(opened()[1].find("https://" + drive.host + "/o/oauth2/auth?"), 0u) << opened()[1];
    // The browser writes what the program it handed the redirect to answered once that program
    // has ended, which may come after the upload it started.
    WaitFor([&] { return Lines(ReadWholeFile(browserLog), "handed ").size() >= 2; }, 30);
    EXPECT_EQ(Lines(ReadWholeFile(browserLog), "handed "), (std::vector<std::string>{"0", "0"}));

    // Again in the same run: the stored authorisations serve, no browser opens.
    upload("Dropbox", 2);
    upload("Google Drive", 1);
    EXPECT_EQ(opened().size(), 2u);

    // What the services stored is the recording, twice each.
    EXPECT_THAT(dropbox.Field("stored", "sha256"), testing::ElementsAre(Sha256Hex(bytes), Sha256Hex(bytes)));
    EXPECT_THAT(dropbox.Field("stored", "path"), testing::ElementsAre("/Entrevista.wav", "/Entrevista.wav"));
    const std::string stored = " Entrevista.wav root " + std::to_string(bytes.size()) + " " + Sha256Hex(bytes);
    EXPECT_THAT(drive.Lines("upload "), testing::ElementsAre(testing::EndsWith(stored), testing::EndsWith(stored)))
        << drive.Log();
    EXPECT_EQ(session.TraceCount("every recording was uploaded"), 4);
    // The token never reaches the trace.
    EXPECT_THAT(session.program->StderrText(), testing::Not(testing::HasSubstr("E2E")));
}

namespace {

// The desktop's opener for the program under test: it writes down what it was asked to open, one
// line each, and opens nothing.
std::string FakeOpenerFolder(const std::string& log)
{
    const std::string bin = MakeScratchFolder("fake-opener");
    const std::string script = bin + "/xdg-open";
    WriteWholeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n");
    chmod(script.c_str(), 0700);
    return bin;
}

} // namespace

// Every item of the "Ventana" and "Ayuda" menus of the main window, chosen with real input, does
// what it says: the window minimised, the toolbar hidden and shown again, the help page opened
// from the program's own files, the maker's pages, the trace and its folder handed to the
// desktop, the version check, the self-test windows; the items without a handler only trace.
TEST(RecorderOnScreen, EveryItemOfTheWindowAndHelpMenusDoesWhatItSays)
{
    if (!ProgramInPath("Xvfb") || !ProgramInPath("openbox") || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/setup installs them)";
    // The maker's sites and version host are the test's own.
    MakerPeer maker;
    ASSERT_TRUE(maker.Listening()) << maker.Why();
    const std::string log = MakeScratchFolder("opened") + "/log";
    OnScreenSession session;
    session.programEnv = {{"PATH", FakeOpenerFolder(log) + ":" + getenv("PATH")}};
    std::string why;
    ASSERT_TRUE(session.Start(why, false)) << why;
    const ClickPoints& p = session.points;
    const std::string& main = session.mainWindow;

    auto opened = [&] {
        std::vector<std::string> lines;
        std::istringstream in(ReadWholeFile(log));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    // The item the given number of steps down the menu, chosen with the keys.
    auto shownWindows = [&] {
        std::istringstream out(session.Run({"xdotool", "search", "--onlyvisible", "--class", "."}));
        int count = 0;
        for (std::string id; out >> id;)
            count += id.find_first_not_of("0123456789") == std::string::npos;
        return count;
    };
    auto choose = [&](bool help, int downs) {
        session.Run({"xdotool", "windowactivate", "--sync", main});
        // The keys go to the menu once its window is on screen (a busy machine may take a while).
        const int before = shownWindows();
        session.Click(main, help ? p.helpMenuX : p.windowMenuX, help ? p.helpMenuY : p.windowMenuY);
        EXPECT_TRUE(WaitFor([&] { return shownWindows() > before; }, 20)) << "the menu did not open";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < downs; i++)
            session.Keys("Down");
        session.Keys("Return");
    };
    // What the desktop was asked to open by the choice.
    auto choiceOpens = [&](bool help, int downs) {
        const size_t before = opened().size();
        choose(help, downs);
        EXPECT_TRUE(WaitFor([&] { return opened().size() > before; }, 20)) << session.program->StderrText();
        std::vector<std::string> now = opened();
        return now.size() > before ? now.back() : std::string();
    };
    auto choiceTraces = [&](bool help, int downs, const std::string& text) {
        const int before = session.TraceCount(text);
        choose(help, downs);
        EXPECT_TRUE(WaitFor([&] { return session.TraceCount(text) > before; }, 20)) << text;
    };
    auto minimised = [&] {
        return session.Run({"xprop", "-id", main, "_NET_WM_STATE"}).find("_NET_WM_STATE_HIDDEN") != std::string::npos;
    };
    auto choiceMinimises = [&](int downs) {
        choose(false, downs);
        EXPECT_TRUE(WaitFor(minimised, 20)) << "the window was not minimised";
        session.Run({"xdotool", "windowactivate", "--sync", main});
        EXPECT_TRUE(WaitFor([&] { return !minimised(); }, 20)) << "the window did not come back";
    };
    // A window of the title comes, and goes again through the way given.
    auto choiceShows = [&](bool help, int downs, const std::string& title, const std::function<void(const std::string&)>& close) {
        choose(help, downs);
        std::string window = session.FindWindow(title);
        ASSERT_FALSE(window.empty()) << title << " did not open" << session.program->StderrText();
        session.Run({"xdotool", "windowactivate", "--sync", window});
        close(window);
        EXPECT_TRUE(WaitFor([&] { return session.WindowGone(title); }, 60)) << title << " did not close";
    };
    const std::string notHandled = "Command not handled iCommand= ";

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"Maximizar", [&] { choiceTraces(false, 1, "Maximize"); }},
        {"Minimizar", [&] { choiceMinimises(2); }},
        {"Minimizar todo", [&] { choiceMinimises(3); }},
        {"Traer todo al frente",
         [&] { choiceTraces(false, 4, notHandled + std::to_string(kMainWindowBringAllToFrontCommand)); }},
        {"Organizar al frente",
         [&] { choiceTraces(false, 5, notHandled + std::to_string(kMainWindowArrangeInFrontCommand)); }},
        {"Ocultar and Mostrar barra de herramientas",
         [&] {
             // The stored state follows the toolbar: hidden, then shown again.
             choiceTraces(false, 6, "LToolBar::ShowToolBar");
             EXPECT_TRUE(WaitFor([&] { return Setting("ToolBarState", "Main") == "0"; }, 20));
             choiceTraces(false, 6, "LToolBar::ShowToolBar");
             EXPECT_TRUE(WaitFor([&] { return Setting("ToolBarState", "Main") == "1"; }, 20));
         }},
        {"Ayuda de Kelvaro",
         [&] {
             const std::string page = choiceOpens(true, 1);
             EXPECT_THAT(page, testing::EndsWith("/resources/help/index.html"));
             EXPECT_TRUE(PathExists(page)) << page;
         }},
        {"Página principal de Kelvaro",
         [&] { EXPECT_EQ(choiceOpens(true, 2), "http://www.halvexsoftware.com/kelvaro/es/index.html"); }},
        {"Página de asistencia técnica",
         [&] { EXPECT_EQ(choiceOpens(true, 3), "http://www.halvexsoftware.com/kelvaro/es/support.html"); }},
        {"Enviar sugerencias o comentarios",
         [&] {
             EXPECT_THAT(choiceOpens(true, 4),
                         testing::StartsWith("https://www.halvexsoftware.com/suggestions/es/index.html?software=Kelvaro"));
         }},
        {"Enviar informe de errores",
         [&] {
             EXPECT_THAT(choiceOpens(true, 5),
                         testing::StartsWith("https://www.halvexsoftware.com/software/es/bug.html?software=Kelvaro"));
         }},
        {"Suscribirse al Boletín",
         [&] { EXPECT_THAT(choiceOpens(true, 6), testing::HasSubstr("/software/es/newsletter.html?software=Kelvaro")); }},
        {"Gustar Halvex Software en Facebook",
         [&] { EXPECT_EQ(choiceOpens(true, 7), "https://www.facebook.com/HalvexSoftware"); }},
        {"Seguir Halvex Software en Twitter",
         [&] { EXPECT_EQ(choiceOpens(true, 8), "https://twitter.com/HalvexSoftware"); }},
        {"Página principal de Halvex Software",
         [&] { EXPECT_EQ(choiceOpens(true, 9), std::string("https://") + MakerPeer::kMainSite + "/es/index.html"); }},
        {"Comprobar nueva versión",
         [&] {
             // The test's maker publishes no version file: the check says so.
             choiceShows(true, 10, "^Kelvaro$", [&](const std::string&) { session.Keys("Return"); });
             EXPECT_GT(session.TraceCount("LMainWindow::CmCheckForVersionUpdates"), 0);
             EXPECT_GT(session.TraceCount("LAboutCheckForVersionUpdate could not download version file"), 0);
         }},
        {"Open Diagnostic Trace",
         [&] {
             // The ordinary user's trace file (root writes one of its own name, never opened here).
             const std::string trace = choiceOpens(true, 11);
             EXPECT_THAT(trace, testing::EndsWith("/Traces/trace_Kelvaro.txt"));
             if (getuid() != 0) {
                 EXPECT_TRUE(PathExists(trace)) << trace;
             }
         }},
        {"Open Trace Folder",
         [&] {
             const std::string folder = choiceOpens(true, 12);
             EXPECT_TRUE(PathIsFolder(folder)) << folder;
         }},
        {"Run Unit Tests",
         [&] { choiceShows(true, 13, "^Running Unit Tests$", [&](const std::string&) { session.Keys("Escape"); }); }},
        {"Select Unit Tests",
         [&] {
             choiceShows(true, 14, "^Unit Tests$", [&](const std::string& window) { session.ClickCloseBox(window); });
         }},
        {"SVariant Tests...", [&] { choiceTraces(true, 15, notHandled + "9087"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }

    RunProgram({kKelvaro, "-shutdown"}, session.Options());
    ChildResult ended = session.program->Wait();
    session.ended = true;
    EXPECT_EQ(ended.ExitCode(), 0);
}
