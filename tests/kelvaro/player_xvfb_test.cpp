// The recordings browser's player on an X server of its own (Xvfb, with openbox), driven by real
// input through xdotool: opened again and again over a WAV, an MP3, a recording without frames
// and one whose slowed-down waveform is still being read, it writes no error line and its
// buttons answer; a program-error alert raised while the player paints is answered with Ignore
// and the player goes on drawing; played to its end, the waveform strip the X server shows still
// draws the recording.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "appkit/window_p.h"
#include "findplay.h"
#include "lxa/mac/dlggeneral.h"
#include "kitbase/gen/ldebugalert.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lpropertysheet.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/corefoundation/runloop.h"
#include "setdlg.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/findplayrun.h"
#include "support/mp3testdata.h"
#include "support/nullaudio.h"
#include "support/onscreen.h"
#include "support/playdevices.h"
#include "support/pulsedaemon.h"
#include "support/scopedenv.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/ui.h"
#include "support/waithelpers.h"
#include "support/xserverpixels.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

constexpr int kRate = 44100;

// The end of a long text, for a failure's message.
std::string TextTail(const std::string& text)
{
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
}

// The window system's id of a window in the hexadecimal form xprop writes.
std::string Hex(const std::string& id)
{
    char hex[32];
    snprintf(hex, sizeof hex, "0x%llx", std::stoull(id));
    return hex;
}

// What xprop says of the root window's properties.
std::string RootProperties(const std::string& names)
{
    return RunProgram({"sh", "-c", "xprop -root " + names + " 1>&2"}).stderrText;
}

// Where the window stands in the stacking list, bottom first; -1 when it is not listed.
int StackIndex(const std::string& properties, const std::string& id)
{
    const size_t list = properties.find("_NET_CLIENT_LIST_STACKING");
    const size_t start = list == std::string::npos ? list : properties.find("# ", list);
    if (start == std::string::npos)
        return -1;
    std::istringstream entries(properties.substr(start + 2, properties.find('\n', start) - start - 2));
    std::string entry;
    for (int at = 0; std::getline(entries, entry, ','); at++) {
        entry.erase(0, entry.find_first_not_of(' '));
        if (entry == Hex(id))
            return at;
    }
    return -1;
}

// The window that has the focus, as the window manager says.
bool IsActive(const std::string& properties, const std::string& id)
{
    return properties.find("_NET_ACTIVE_WINDOW(WINDOW): window id # " + Hex(id) + "\n") != std::string::npos;
}

// The id of the alert the program shows (titled with the program's name), looked for during up to
// half a minute from a thread other than the program's; empty when none came.
std::string ShownAlert()
{
    std::string alert;
    for (int i = 0; i < 300 && alert.empty(); i++) {
        // Its answer only: a complaint about a window that went meanwhile is no window's id.
        std::istringstream(
            RunProgram({"sh", "-c", "xdotool search --onlyvisible --name '^Kelvaro$' 1>&2 2>/dev/null"}).stderrText) >>
            alert;
        if (alert.find_first_not_of("0123456789") != std::string::npos)
            alert.clear();
        if (alert.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return alert;
}

// The alert the program puts up (titled with the program's name), watched from a thread of its
// own while the program's loop runs the alert: whether it comes to stand above the windows kept on
// top and takes the focus; it is answered with Escape, and the focus must then go back to the
// window it was raised for.
class AlertWatch {
public:
    bool found = false, above = false, active = false, focusBack = false;
    std::string seen;

    void Start(const std::string& raiser, const std::vector<std::string>& kept)
    {
        thread = std::thread([this, raiser, kept] {
            const std::string alert = ShownAlert();
            found = !alert.empty();
            for (int i = 0; found && i < 100 && !(above && active); i++) {
                seen = RootProperties("_NET_CLIENT_LIST_STACKING _NET_ACTIVE_WINDOW");
                above = StackIndex(seen, alert) >= 0;
                for (const std::string& window : kept)
                    above = above && StackIndex(seen, window) >= 0 && StackIndex(seen, window) < StackIndex(seen, alert);
                active = IsActive(seen, alert);
                if (!(above && active))
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (found) {
                RunProgram({"xdotool", "windowactivate", "--sync", alert});
                RunProgram({"xdotool", "key", "Escape"});
            }
            for (int i = 0; found && i < 100 && !focusBack; i++) {
                focusBack = IsActive(RootProperties("_NET_ACTIVE_WINDOW"), raiser);
                if (!focusBack)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            done = true;
        });
    }
    // Lets the program's loop run until the watch has ended.
    void Finish()
    {
        RunUntil([&] { return done.load(); }, 90);
        thread.join();
    }

private:
    std::atomic<bool> done{false};
    std::thread thread;
};

class PlayerOnScreen : public WindowTest {
protected:
    PulseDaemon daemon;
    std::optional<ScopedAudioSystem> audio;
    ScopedProgramPictures pictures;
    std::string folder;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "runs on an X server (PlayerOnScreenRun starts one)";
        ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=speakers rate=44100 channels=2 "
                                  "sink_properties='device.description=Speakers device.bus=pci'"}))
            << daemon.Why();
        audio.emplace(ca::MakePulseAudioHardware());
        for (const char* section : {"FindPlay", "FindWindow", "Player", "FindPlayDlg", "PlayDlg", "LPlayDlgModeless"})
            LUserSettingDeleteSection(section);
        folder = MakeScratchFolder("player-xvfb");
        ASSERT_TRUE(WritePcmWav(folder + "/a tono.wav", StereoSine(1000.0, 4)));
        const std::string source = MakeScratchFolder("player-xvfb-source") + "/b.wav";
        ASSERT_TRUE(WritePcmWav(source, StereoSine(500.0, 4)));
        ASSERT_FALSE(LameEncode(source, folder + "/b tono.mp3", {"-b", "128"}).empty());
        PcmAudio empty;
        empty.rate = kRate;
        empty.channels = 2;
        ASSERT_TRUE(WritePcmWav(folder + "/c vacio.wav", empty));
        ASSERT_TRUE(WritePcmWav(folder + "/d largo.wav", StereoSine(440.0, 30)));
        const int speakersEntry = PlayDeviceEntry("Speakers");
        ASSERT_GT(speakersEntry, 0);
        const std::string speakers = PlayDeviceName(speakersEntry);
        LUserSettingSetString("Settings", "DefaultSoundOutDevice", speakers.c_str());
        LUserSettingSetString("Player", "VolumeDB", "0");
        LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
    }
    void TearDown() override
    {
        audio.reset();
        daemon.Stop();
        WindowTest::TearDown();
    }

    // A click with the button on the row's second cell (a click on a selected row's name may edit
    // the name), through the window system.
    static void ClickRow(KelvaroFindPlayDlg& browser, const char* name, int button = 1, int clicks = 1)
    {
        int x = 0, y = 0;
        ASSERT_TRUE(ListCellPoint(*browser.wndw, RowOf(browser, name), 1, x, y)) << name;
        Xdotool({"mousemove", "--window", XWindowId(*browser.wndw), std::to_string(x), std::to_string(y), "click",
             "--repeat", std::to_string(clicks), "--delay", "80", std::to_string(button)});
        ui::RunPending();
    }

    static int RowOf(KelvaroFindPlayDlg& browser, const char* name) { return FindPlayRowNamed(browser, name); }
};

// The columns of a picture of the waveform strip that show a loud sound: at least half of the
// column in the wave's colour (58, 81, 88). A flat line has none.
int LoudColumns(const QImage& strip)
{
    int loud = 0;
    for (int x = 0; x < strip.width(); x++) {
        int wave = 0;
        for (int y = 0; y < strip.height(); y++) {
            const QRgb pixel = strip.pixel(x, y);
            wave += std::abs(qRed(pixel) - 58) + std::abs(qGreen(pixel) - 81) + std::abs(qBlue(pixel) - 88) < 40;
        }
        loud += strip.height() > 0 && 2 * wave >= strip.height();
    }
    return loud;
}

} // namespace

TEST_F(PlayerOnScreen, OpenedTenTimesOverEveryKindOfRecordingItWritesNoErrorLineAndItsButtonsAnswer)
{
    KelvaroFindPlayDlg browser;
    TraceCapture trace;
    int opened = 0;
    auto work = [&] {
        KelvaroFindPlayDlg& b = browser;
        ASSERT_TRUE(ui::WaitExposed(*b.wndw));
        ui::RunPending();
        ASSERT_EQ(b.LVGetCount(kFindPlayList), 4);
        const std::string window = XWindowId(*b.wndw);
        auto openings = [&] { return trace.Count("LPlayDlg::InitDialog"); };
        // Each way of opening: the player is up, shown, and its scan has published a pass.
        auto expectOpened = [&](const char* how) {
            SCOPED_TRACE(how);
            ASSERT_TRUE(RunUntil([&] { return openings() > opened; }, 30))
                << "the player did not open: " << TextTail(trace.Text());
            opened = openings();
            ASSERT_TRUE(b.IsPlayerOpen());
            ASSERT_TRUE(ui::WaitExposed(*b.player.wndw));
            // Out of the way of the list's rows, which the next clicks go to.
            Xdotool({"windowmove", XWindowId(*b.player.wndw), "780", "430"});
        };
        auto click = [&](const char* name, int clicks) {
            int x = 0, y = 0;
            ASSERT_TRUE(ListCellPoint(*b.wndw, RowOf(b, name), 1, x, y)) << name;
            Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "--repeat",
                 std::to_string(clicks), "--delay", "80", "1"});
            ui::RunPending();
        };
        auto keyToBrowser = [&](const char* key) {
            Xdotool({"windowactivate", window});
            RunUntil([&] { return appkit::WindowWidgetOf(*b.wndw)->isActiveWindow(); }, 10);
            Xdotool({"key", key});
        };

        // While the player is open it takes Space (play and pause) and Escape (close) first.
        for (const char* name : {"a tono", "b tono", "c vacio", "d largo"}) {
            click(name, 1);
            if (b.IsPlayerOpen()) {
                keyToBrowser("Escape");
                ASSERT_TRUE(RunUntil([&] { return !b.IsPlayerOpen(); }, 10));
            }
            keyToBrowser("space");
            expectOpened(name);
        }
        // Slowed down, the waveform's scan reads through the speed changer: the recording is
        // opened again, by a double click, while it is still being read.
        keyToBrowser("ctrl+l");
        expectOpened("slow play");
        click("d largo", 2);
        expectOpened("a double click while the waveform is read");
        keyToBrowser("ctrl+f");
        expectOpened("fast play");
        click("b tono", 2);
        expectOpened("a double click on the MP3");
        // End goes to the end first, then on to the next recording.
        auto keyToPlayer = [&](const char* key) {
            Xdotool({"windowactivate", XWindowId(*b.player.wndw)});
            RunUntil([&] { return appkit::WindowWidgetOf(*b.player.wndw)->isActiveWindow(); }, 10);
            Xdotool({"key", key});
        };
        keyToPlayer("End");
        RunUntil([&] { return b.player.position.GetMilliseconds() > 3000; }, 10);
        keyToPlayer("End");
        expectOpened("End at the end");
        click("a tono", 2);
        expectOpened("a double click on the WAV");
        EXPECT_GE(opened, 10);

        // The player's stop button answers at once.
        ASSERT_TRUE(RunUntil([&] { return b.player.IsPlaying(); }, 30));
        int x = 0, y = 0;
        ui::CentreInWindow(*LMacWindow::GetControlHandle(b.player.hwndDlg, kPlayerStop), x, y);
        Xdotool({"mousemove", "--window", XWindowId(*b.player.wndw), std::to_string(x), std::to_string(y), "click", "1"});
        EXPECT_TRUE(RunUntil([&] { return !b.player.IsPlaying(); }, 10)) << "the stop button was not heard";
    };
    EXPECT_TRUE(RunFindPlayBrowser(browser, work));
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
}

// A recording played to its end in the browser's player, by real input: the waveform strip the X
// server shows goes back to the recording's start and still draws the tone, not a flat line. The
// WAV at its own speed; the MP3 slowed down, whose strip is read through the speed change.
TEST_F(PlayerOnScreen, PlayedToItsEndTheWaveformStripStillShowsTheTone)
{
    KelvaroFindPlayDlg browser;
    TraceCapture trace;
    const struct {
        const char* row;
        const char* key;
    } cases[] = {{"a tono", "space"}, {"b tono", "ctrl+l"}};
    auto work = [&] {
        KelvaroFindPlayDlg& b = browser;
        ASSERT_TRUE(ui::WaitExposed(*b.wndw));
        ui::RunPending();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.row);
            if (b.IsPlayerOpen()) {
                b.ClosePlayer();
                ASSERT_TRUE(RunUntil([&] { return !b.IsPlayerOpen(); }, 10));
            }
            ClickRow(b, c.row);
            ASSERT_TRUE(RunUntil([&] { return appkit::WindowWidgetOf(*b.wndw)->isActiveWindow(); }, 10));
            Xdotool({"key", c.key});
            ASSERT_TRUE(RunUntil([&] { return b.IsPlayerOpen(); }, 30)) << TextTail(trace.Text());
            ASSERT_TRUE(ui::WaitExposed(*b.player.wndw));
            QWidget* strip = appkit::WidgetOf(LMacWindow::GetControlHandle(b.player.hwndDlg, kPlayerWave));
            ASSERT_NE(strip, nullptr);
            const std::string keep = std::string(KELVARO_BINARY_DIR) + "/pictures/player-wave-end-" + c.key;
            // While it plays the tone fills the strip.
            ASSERT_TRUE(RunUntil([&] { return b.player.IsPlaying(); }, 30)) << TextTail(trace.Text());
            EXPECT_TRUE(RunUntil([&] { return LoudColumns(ShownPixels(strip)) > strip->width() / 2; }, 10))
                << "the tone was not drawn while playing";
            ASSERT_TRUE(RunUntil([&] { return !b.player.IsPlaying(); }, 60)) << "it did not end";
            // A pass after the end (the scan gathers requests for a moment first).
            const uint64_t passes = b.player.waveform.GetPassCount();
            RunUntil([&] { return b.player.waveform.GetPassCount() > passes; }, 5);
            EXPECT_EQ(b.player.position.GetMilliseconds(), 0);
            EXPECT_EQ(ShownAsDrawn(strip, keep), "");
            const QImage shown = ShownPixels(strip);
            const bool drawn = LoudColumns(shown) > strip->width() / 2;
            EXPECT_TRUE(drawn) << "a flat line after the end (kept as " << keep << "-flat.png)";
            if (!drawn && QDir().mkpath(QFileInfo(QString::fromStdString(keep)).path()))
                shown.save(QString::fromStdString(keep + "-flat.png"));
        }
    };
    EXPECT_TRUE(RunFindPlayBrowser(browser, work));
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
}

// The error line comes from a worker while the player's time display paints; the alert is
// answered with Ignore (Escape) after the window manager resized the player under it.
TEST_F(PlayerOnScreen, AnAlertRaisedWhileThePlayerPaintsIsAnsweredAndThePlayerGoesOn)
{
    ScopedEnv alertsOn{"LDEBUGALERTDISABLED", nullptr};
    gDebugReportAssertData = LDebugReportAssertData{};
    // Alerts carry the program's name, as the program's own do.
    const std::string name = appkit::Application::Name();
    appkit::Application::SetName("Kelvaro");
    KelvaroFindPlayDlg browser;
    bool paintingUnderTheAlert = true;
    bool probed = false;
    auto work = [&] {
        KelvaroFindPlayDlg& b = browser;
        ASSERT_TRUE(ui::WaitExposed(*b.wndw));
        b.LVSetCurSel(kFindPlayList, RowOf(b, "d largo"));
        b.Command(kCmFindPlayPlay, 0);
        ASSERT_TRUE(b.IsPlayerOpen());
        ASSERT_TRUE(ui::WaitExposed(*b.player.wndw));
        ASSERT_TRUE(RunUntil([&] { return b.player.position.GetMilliseconds() >= 500; }, 30));
        QWidget* time = appkit::WidgetOf(LMacWindow::GetControlHandle(b.player.hwndDlg, kPlayerTime));
        ASSERT_NE(time, nullptr);
        const std::string player = XWindowId(*b.player.wndw);
        const std::string browserId = XWindowId(*b.wndw);
        bool alertAbove = false, alertActive = false;
        std::string stackingSeen;

        // Someone else: finds the alert, looks from inside its loop whether a paint holds the
        // time display, has the player resized, and answers Ignore.
        std::atomic<bool> answered{false};
        std::thread user([&] {
            const std::string alert = ShownAlert();
            if (!alert.empty()) {
                // Above the player and the browser, both kept on top, and with the focus.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const std::string stacking = RootProperties("_NET_CLIENT_LIST_STACKING _NET_ACTIVE_WINDOW");
                const int alertAt = StackIndex(stacking, alert);
                alertAbove = alertAt >= 0 && alertAt > StackIndex(stacking, player) &&
                             alertAt > StackIndex(stacking, browserId);
                alertActive = IsActive(stacking, alert);
                stackingSeen = stacking;
                cf::RunLoop::Post([&] {
                    paintingUnderTheAlert = time->paintingActive() || appkit::Application::IsDrawing();
                    probed = true;
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                RunProgram({"xdotool", "windowsize", player, "700", "520"});
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                RunProgram({"xdotool", "windowactivate", "--sync", alert});
                RunProgram({"xdotool", "key", "Escape"});
            }
            answered = true;
        });
        std::thread([] { LDEBUGF("a worker failed while the player plays"); }).join();
        time->repaint();
        EXPECT_TRUE(RunUntil([&] { return answered.load(); }, 60));
        user.join();
        EXPECT_TRUE(probed) << "no alert came";
        EXPECT_FALSE(paintingUnderTheAlert);
        EXPECT_TRUE(alertAbove) << stackingSeen;
        EXPECT_TRUE(alertActive) << stackingSeen;
        // The player goes on: its time moves and is drawn.
        const int64_t at = b.player.position.GetMilliseconds();
        EXPECT_TRUE(RunUntil([&] { return b.player.position.GetMilliseconds() > at + 300; }, 30));
        time->repaint();
        EXPECT_TRUE(b.IsPlayerOpen());
    };
    EXPECT_TRUE(RunFindPlayBrowser(browser, work));
    appkit::Application::SetName(name.c_str());
    gDebugReportAssertData = LDebugReportAssertData{};
}

// The player stays above the browser when the person works in the browser's list, and opens again
// where the person left it.
TEST_F(PlayerOnScreen, ThePlayerStaysAboveTheBrowserAndOpensAgainWhereItWasLeft)
{
    KelvaroFindPlayDlg browser;
    TraceCapture trace;
    auto work = [&] {
        KelvaroFindPlayDlg& b = browser;
        ASSERT_TRUE(ui::WaitExposed(*b.wndw));
        ui::RunPending();
        const std::string window = XWindowId(*b.wndw);
        ClickRow(b, "a tono");
        Xdotool({"key", "space"});
        ASSERT_TRUE(RunUntil([&] { return trace.Count("LPlayDlg::InitDialog") == 1 && b.IsPlayerOpen(); }, 30));
        ASSERT_TRUE(ui::WaitExposed(*b.player.wndw));
        const std::string player = XWindowId(*b.player.wndw);
        // The window system has the browser as the player's parent from its first showing on.
        EXPECT_THAT(RunProgram({"sh", "-c", "xprop -id " + player + " WM_TRANSIENT_FOR 1>&2"}).stderrText,
                    HasSubstr("window id # " + Hex(window)));

        // The person moves the player aside, towards the screen's lower right corner (all of it
        // on the screen: a window partly off it comes back within it), and goes on in the list.
        QWidget* top = appkit::WindowWidgetOf(*b.player.wndw);
        const QRect before = top->geometry();
        const QRect screen = top->screen()->availableGeometry();
        Xdotool({"windowmove", player, std::to_string(screen.right() - before.width() - 60),
             std::to_string(screen.bottom() - before.height() - 60)});
        ASSERT_TRUE(RunUntil([&] { return top->geometry().topLeft() != before.topLeft(); }, 10));
        ui::RunPending();
        const QRect left = top->geometry();
        int x = 0, y = 0;
        b.player.GetWindowPosition(x, y);
        ClickRow(b, "b tono");
        std::string stacking;
        RunUntil([&] {
            stacking = RootProperties("_NET_CLIENT_LIST_STACKING");
            return StackIndex(stacking, player) > StackIndex(stacking, window);
        }, 3);
        EXPECT_GT(StackIndex(stacking, player), StackIndex(stacking, window)) << stacking;
        EXPECT_TRUE(b.IsPlayerOpen());

        // Played again (the player open takes Space itself), it opens where it was left.
        ClickRow(b, "b tono", 1, 2);
        ASSERT_TRUE(RunUntil([&] { return trace.Count("LPlayDlg::InitDialog") == 2 && b.IsPlayerOpen(); }, 30));
        ASSERT_TRUE(ui::WaitExposed(*b.player.wndw));
        QWidget* again = appkit::WindowWidgetOf(*b.player.wndw);
        RunUntil([&] { return again->geometry() == left; }, 10);
        EXPECT_EQ(again->geometry(), left);
        int x2 = 0, y2 = 0;
        b.player.GetWindowPosition(x2, y2);
        EXPECT_EQ(x2, x);
        EXPECT_EQ(y2, y);
    };
    EXPECT_TRUE(RunFindPlayBrowser(browser, work));
}

// After a click on a row the list has the focus; the browser's keys still reach the browser.
TEST_F(PlayerOnScreen, TheBrowsersKeysReachItAfterAClickOnARow)
{
    KelvaroFindPlayDlg browser;
    TraceCapture trace;
    // Each on a row of its own: two clicks in one place would make a double click, which plays.
    const struct {
        const char* row;
        const char* key;
        const char* heard;
    } cases[] = {
        {"a tono", "F5", "LFindPlayDlg::SetupList"},
        {"b tono", "F2", "LFindPlayDlg<T>::CmRename"},
        {"c vacio", "ctrl+l", "LFindPlayDlg::CmPlaySpeedAdjusted"},
    };
    auto work = [&] {
        KelvaroFindPlayDlg& b = browser;
        ASSERT_TRUE(ui::WaitExposed(*b.wndw));
        ui::RunPending();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            ClickRow(b, c.row);
            ASSERT_TRUE(RunUntil([&] { return appkit::WindowWidgetOf(*b.wndw)->isActiveWindow(); }, 10));
            const int heard = trace.Count(c.heard);
            Xdotool({"key", c.key});
            EXPECT_TRUE(RunUntil([&] { return trace.Count(c.heard) > heard; }, 10)) << "the key was not heard";
            // The rename's field ends with the name unchanged.
            if (strcmp(c.key, "F2") == 0) {
                Xdotool({"key", "Return"});
                ui::RunPending();
            }
        }
        EXPECT_GE(RowOf(b, "b tono"), 0);
        EXPECT_TRUE(RunUntil([&] { return b.IsPlayerOpen(); }, 30)) << "slow play opened no player";
    };
    EXPECT_TRUE(RunFindPlayBrowser(browser, work));
}

// A right click on a row that is not selected selects it before its menu is built.
TEST_F(PlayerOnScreen, ARightClickSelectsTheRowUnderThePointer)
{
    KelvaroFindPlayDlg browser;
    std::vector<int> selectedAtMenu;
    bool menuBuilt = false;
    appkit::Menu::SetPopUpScript([&](appkit::Menu&, const appkit::Point&) {
        for (int row = 0; row < browser.LVGetCount(kFindPlayList); row++)
            if (browser.LVGetSel(kFindPlayList, row))
                selectedAtMenu.push_back(row);
        menuBuilt = true;
        return 0;
    });
    auto work = [&] {
        KelvaroFindPlayDlg& b = browser;
        ASSERT_TRUE(ui::WaitExposed(*b.wndw));
        ui::RunPending();
        ClickRow(b, "a tono");
        ClickRow(b, "c vacio", 3);
        ASSERT_TRUE(RunUntil([&] { return menuBuilt; }, 10)) << "no menu";
        EXPECT_THAT(selectedAtMenu, testing::ElementsAre(RowOf(b, "c vacio")));
        EXPECT_EQ(b.LVGetCurSel(kFindPlayList), RowOf(b, "c vacio"));
    };
    EXPECT_TRUE(RunFindPlayBrowser(browser, work));
    appkit::Menu::SetPopUpScript(nullptr);
}

// An alert raised with Preferencias, the browser or the player in front stands above them all,
// takes the focus, and gives it back to the window it was raised for when it closes.
TEST_F(PlayerOnScreen, AnAlertStandsAboveTheWindowInFrontAndGivesTheFocusBack)
{
    const std::string name = appkit::Application::Name();
    appkit::Application::SetName("Kelvaro");
    const std::string missing = folder + "/no existe/tampoco";
    LUserSettingSetString("Settings", "RecordingsFolder", folder.c_str());
    struct Case {
        const char* name;
        std::function<void(AlertWatch&)> raise;
    };
    const Case cases[] = {
        {"Preferencias, a folder that does not exist",
         [&](AlertWatch& watch) {
             cf::RunLoop::Post([&] {
                 appkit::Window* modal = appkit::Application::ModalWindow();
                 auto* sheet = modal ? dynamic_cast<LPropertySheet*>(LWindow::GetThisProperty(modal->ContentView()))
                                     : nullptr;
                 LPropertyPage* page =
                     sheet ? LPropertySheet::PageOfView(sheet->tabView()->getWindowHandleForCurrentPage()) : nullptr;
                 ASSERT_NE(page, nullptr) << "the settings sheet is not up";
                 ASSERT_TRUE(ui::WaitExposed(*sheet->wndw));
                 const std::string id = XWindowId(*sheet->wndw);
                 watch.Start(id, {id});
                 page->SetText(IDC_GENERAL_FOLDER, missing.c_str());
                 sheet->Command(IDOK, 0);
                 watch.Finish();
                 if (sheet->IsWindowValid())
                     sheet->Command(IDCANCEL, 0);
             });
             SetDlg(nullptr);
         }},
        {"the browser, a folder that does not exist",
         [&](AlertWatch& watch) {
             KelvaroFindPlayDlg browser;
             EXPECT_TRUE(RunFindPlayBrowser(browser, [&] {
                 ASSERT_TRUE(ui::WaitExposed(*browser.wndw));
                 const std::string id = XWindowId(*browser.wndw);
                 watch.Start(id, {id});
                 browser.SetText(kFindPlayDefaultFolder, missing.c_str());
                 browser.Command(kFindPlayOpenFolder, 0);
                 watch.Finish();
                 browser.SetText(kFindPlayDefaultFolder, folder.c_str());
             }));
         }},
        {"the player, over the browser",
         [&](AlertWatch& watch) {
             KelvaroFindPlayDlg browser;
             EXPECT_TRUE(RunFindPlayBrowser(browser, [&] {
                 ASSERT_TRUE(ui::WaitExposed(*browser.wndw));
                 browser.LVSetCurSel(kFindPlayList, RowOf(browser, "d largo"));
                 browser.Command(kCmFindPlayPlay, 0);
                 ASSERT_TRUE(browser.IsPlayerOpen());
                 ASSERT_TRUE(ui::WaitExposed(*browser.player.wndw));
                 const std::string player = XWindowId(*browser.player.wndw);
                 watch.Start(player, {XWindowId(*browser.wndw), player});
                 LAlert::DisplayOkError(browser.player.hwndDlg, "No se puede continuar.", "Reproductor");
                 watch.Finish();
             }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertWatch watch;
        c.raise(watch);
        EXPECT_TRUE(watch.found) << "no alert came";
        EXPECT_TRUE(watch.above) << watch.seen;
        EXPECT_TRUE(watch.active) << watch.seen;
        EXPECT_TRUE(watch.focusBack) << "the focus did not go back to the window";
    }
    appkit::Application::SetName(name.c_str());
}

// The tests above on an X server of their own with a window manager.
TEST(PlayerOnScreenRun, OnAnXServerWithAWindowManager)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool({"xdotool", "pulseaudio", "lame"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("PlayerOnScreen.*-PlayerOnScreen.AnAlertRaised*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
    // The program-error alert shows the end of the trace file, which this process keeps: the
    // child gets a data folder, and so a trace file, of its own.
    ChildResult alert = RunTestsOnAnXServer("PlayerOnScreen.AnAlertRaised*",
                                            {{"XDG_DATA_HOME", MakeScratchFolder("player-xvfb-data")}});
    EXPECT_EQ(alert.ExitCode(), 0) << alert.stderrText;
}
