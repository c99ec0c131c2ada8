// The recorder's main window over the offscreen window system: its shortcuts, enable rules and
// layout, the recording commands, the engine's messages as the engine posts them, and its timers.
// The engine is not connected here unless a test says so by its connected flag: its recording
// controls only change its state, which is all the window reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ctengine.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcontrolinsets.h"
#include "kitbase/mac/ltoolbar.h"
#include "kitbase/mac/lusersettings.h"
#include "enginerig.h"
#include "findplay.h"
#include "kitbase/snd/lsoundtime.h"
#include "lvadframe.h"
#include "maindialog.h"
#include "shownloglines.h"
#include "recordingsfolder.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/scrollview.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/companionprograms.h"
#include "support/ctengineprobe.h"
#include "support/outputpump.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/ui.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// macOS numbers the R key's position 15.
constexpr unsigned short kKeyCodeR = 15;

// A MainDialog that keeps a record of what passes through its virtual functions while still doing
// the real work: each recording override calls MainDialog's own version too. The tests read the
// public vectors and timeShown instead of watching the screen.
class TestMainDialog : public MainDialog {
public:
    ~TestMainDialog() override
    {
        // The window is destroyed here, in the derived destructor's body, because the overrides
        // and the vectors they write to still exist at this point. In the base destructor virtual
        // calls would no longer reach this class.
        if (IsWindowValid())
            MainWindowDestroy();
    }
    void Command(int command, int detail) override
    {
        // Recorded before the base handles it, so a command the window refuses is listed as well,
        // and a command sent from within another one comes after it in the list.
        commands.push_back(command);
        MainDialog::Command(command, detail);
    }
    // The engine tests connect the engine to their own driver after the window is built.
    void ConnectEngine() override
    {
        if (connectAtStart)
            MainDialog::ConnectEngine();
    }
    // Must be cleared between construction and MainWindowInitCommon to have an effect, as
    // MainDialogEngineTest does.
    bool connectAtStart = true;
    void ShowIconState(int image) override
    {
        icons.push_back(image);
        MainDialog::ShowIconState(image);
    }
    // What the window shows after each of the engine's levels and times.
    void EvInterWinMessage(int messageId, long data1, long data2) override
    {
        // The base goes first: the copies below are taken from the meter and the label, so these
        // must already hold the new values.
        MainDialog::EvInterWinMessage(messageId, data1, data2);
        // data1 stands for a packed pass only when the id is CTMSG_PASS. For other ids it is a
        // plain number or packed levels, so a default report takes its place and the tests on it
        // below are guarded by the id.
        const CTEnginePassReport pass = messageId == CTMSG_PASS ? CTEngineUnpackPass(data1) : CTEnginePassReport();
        // A streamLevels of 0 in a pass means that it measured no levels. The copy then stays as
        // it was, just as the meter does.
        if (messageId == CTMSG_LEVELS || (messageId == CTMSG_PASS && pass.streamLevels != 0)) {
            streamShown.clear();
            for (chancount_t c = 0; c < streamMeter.dbLevels.GetChannels(); c++)
                streamShown.push_back(streamMeter.dbLevels[c].Get());
        }
        // A negative elapsedMs means that the pass brought no time, while 0 is a real time and is
        // copied.
        if (messageId == CTMSG_ELAPSEDTIME || (messageId == CTMSG_PASS && pass.elapsedMs >= 0)) {
            char text[LSTR] = "";
            GetStaticText(kMainElapsedTime, text);
            timeShown = text;
        }
    }

    std::vector<int> commands;
    std::vector<int> icons;
    // The stream meter's channels after the last message that carried levels. A stream stop
    // silences the meter but is not copied here, so a test can still see what was shown just
    // before it.
    std::vector<int> streamShown;
    // The elapsed time label after the last message that carried a time. It keeps that text when a
    // stop puts the label back to zero.
    std::string timeShown;
};

// Builds a hidden main window for each test and takes it down again. Tests reach the controls by
// their ids through the small helpers, send work with Command, Post or EvTimer, and compare the
// log with what it held when SetUp ended.
class MainDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip leaves SetUp at once with dialog still null. TearDown runs all the same, so it
        // must cope with a window that was never made.
        if (!ui::Start())
            GTEST_SKIP() << "no window system in this process";
        // Hidden unless a test shows it: nothing is painted that the test does not look at.
        LUserSettingSetString("Settings", "MainWindowShownAtStartup", "0");
        dialog = std::make_unique<TestMainDialog>();
        dialog->MainWindowInitCommon();
        ASSERT_TRUE(dialog->IsWindowValid());
        // Work that the start-up queued is run now, and the commands it caused are then forgotten.
        // Tests that compare the commands with an exact list would otherwise see some they did not
        // send.
        ui::RunPending();
        dialog->commands.clear();
        // Without a sound server here the start-up says so in the log, waits for one and leaves
        // the window up (beside the play-through device it applied); the tests look at what the
        // log shows after that.
        startLines = ShownLogLines(*dialog);
        ASSERT_THAT(startLines, testing::Contains(testing::StartsWith("No hay servidor de sonido en ejecución")));
    }
    void TearDown() override
    {
        // Destroying the window comes before the last run of pending work, so whatever the
        // destruction queues is used up here and does not reach the next test.
        dialog.reset();
        ui::RunPending();
    }

    // The log lines added since SetUp. This relies on the start-up lines still standing at the
    // front of the log: with 3 of them and 5 lines shown, the last 2 are returned.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines = ShownLogLines(*dialog);
        // The smaller count is used so that a log now shorter than at the start gives an empty
        // list, where erasing the full start count would run past the end.
        lines.erase(lines.begin(), lines.begin() + (long)std::min(startLines.size(), lines.size()));
        return lines;
    }
    std::vector<std::string> startLines;
    std::string LastLogLine() const
    {
        std::vector<std::string> lines = LogLines();
        // With nothing logged since SetUp this is an empty string, so comparing it with an
        // expected line fails cleanly and does not read back() of an empty vector.
        return lines.empty() ? "" : lines.back();
    }

    appkit::View* Control(int cid) const { return LMacWindow::GetControlHandle(dialog->hwndDlg, cid); }
    // A control that does not exist counts as disabled. Expecting false here therefore does not
    // prove that the control is there; a test that needs that must also see it enabled at some
    // time.
    bool Enabled(int cid) const { return Control(cid) && Control(cid)->IsEnabled(); }
    bool Visible(int cid) const { return LMacWindow::_IsControlVisible(Control(cid)); }
    std::string ButtonText(int cid) const
    {
        auto* button = dynamic_cast<appkit::Button*>(Control(cid));
        return button ? button->Title() : "";
    }
    // False as well for a control that is missing or is not a button, because the cast then gives
    // null.
    bool Latched(int cid) const
    {
        auto* button = dynamic_cast<appkit::Button*>(Control(cid));
        return button && button->State() == appkit::kControlStateOn;
    }
    std::string ElapsedText() const
    {
        char text[LSTR] = "";
        dialog->GetStaticText(kMainElapsedTime, text);
        return text;
    }
    // Makes the window believe that the driver is there, without connecting anything. Setting the
    // flag changes no control by itself, so EnableControls has to follow for the buttons to take
    // it into account.
    void Connected()
    {
        CTEngineProbe::SetConnected(dialog->engine, true);
        dialog->EnableControls();
    }
    // Sends a message the way the engine does, through the window's queue, and then runs the queue
    // so that its effects can be checked on return. The ASSERT inside ends only this helper on
    // failure, not the test that called it.
    void Post(int id, long a = 0, long b = 0)
    {
        ASSERT_TRUE(LCocoaWindow::PostInterWinMessage(dialog->hwndDlg, id, a, b));
        ui::RunPending();
    }
    // Plain ints let the matchers compare and print the levels as numbers. The length of the
    // result is the channel count, so an ElementsAre on it checks the number of channels too.
    static std::vector<int> Levels(const LDBMC& levels)
    {
        std::vector<int> out;
        for (chancount_t c = 0; c < levels.GetChannels(); c++)
            out.push_back(levels[c].Get());
        return out;
    }

    // A fixture member, so it is in place before SetUp builds the window and lasts until after
    // TearDown has destroyed it.
    ScopedProgramPictures pictures;
    std::unique_ptr<TestMainDialog> dialog;
};

// A recording file that failed ends recording mode once, with the engine's reason as the one
// error line; a failure after the user stopped only says why.
TEST_F(MainDialogTest, AFailedRecordingFileEndsRecordingModeWithOneLineSayingWhy)
{
    Connected();
    dialog->Command(kCmRecordStopToggle, 0);
    ASSERT_EQ(dialog->engine.GetState(), CTSTATE_RECORDING);
    // Moves the label away from zero. Without this the check for 0:00:00.0 at the end could not
    // tell a reset from a label that never changed.
    Post(CTMSG_ELAPSEDTIME, 5000);
    const std::vector<std::string> before = LogLines();
    const char* why = "¡Disco lleno! No se pudo grabar en la carpeta /música/Kelvaro (quedan 12 KB libres). Libere "
                      "espacio y vuelva a iniciar la grabación.";
    // The engine has ended recording before it posts.
    CTEngineProbe::SetState(dialog->engine, CTSTATE_STOPPED);
    // The last argument is 1 here, where the failure is expected to end recording mode, and 0 in
    // the second half, where the reason alone is to be logged.
    ASSERT_TRUE(LCocoaWindow::PostInterWinMessageText(dialog->hwndDlg, CTMSG_OUTPUTFILEFAILED, why, 1));
    ui::RunPending();
    std::vector<std::string> lines = LogLines();
    // Drops the lines from before the failure, so that ElementsAre proves there are exactly two
    // new ones, with the reason ahead of the mode line.
    lines.erase(lines.begin(), lines.begin() + (long)before.size());
    EXPECT_THAT(lines, ElementsAre(why, "Modo de grabación desactivado."));
    EXPECT_EQ(ButtonText(kMainRecordButton), "Iniciar grabación");
    EXPECT_EQ(ElapsedText(), "0:00:00.0");

    // Stopped by the user already: the reason alone.
    dialog->Command(kCmRecordStopToggle, 0);
    // The second toggle stops the recording just started. The state stays at CTSTATE_STOPPING
    // because no running engine is there to carry it on to CTSTATE_STOPPED.
    dialog->Command(kCmRecordStopToggle, 0);
    ASSERT_EQ(dialog->engine.GetState(), CTSTATE_STOPPING);
    ASSERT_TRUE(LCocoaWindow::PostInterWinMessageText(dialog->hwndDlg, CTMSG_OUTPUTFILEFAILED, why, 0));
    ui::RunPending();
    lines = LogLines();
    // Guards the index below: size() - 2 is unsigned and would wrap round to a huge number with
    // fewer than two lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Modo de grabación desactivado.");
    EXPECT_EQ(lines.back(), why);
}

TEST_F(MainDialogTest, CommandRSendsTheMenuCommandNotTheButtonsAndTogglesRecording)
{
    Connected();
    ui::KeyClick(*dialog->wndw, kKeyCodeR, appkit::kEventModifierCommand);
    ui::RunPending();
    // One key press must give exactly one command. Had the button taken the key as well, its own
    // id kMainRecordButton would be in the list and recording would have been toggled twice.
    EXPECT_THAT(dialog->commands, ElementsAre(kCmRecordStopToggle));
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_RECORDING);
    EXPECT_EQ(ButtonText(kMainRecordButton), "Detener grabación");
    EXPECT_TRUE(Enabled(kMainPauseButton));

    ui::KeyClick(*dialog->wndw, kKeyCodeR, appkit::kEventModifierCommand);
    ui::RunPending();
    EXPECT_THAT(dialog->commands, ElementsAre(kCmRecordStopToggle, kCmRecordStopToggle));
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_STOPPING);
    EXPECT_EQ(ButtonText(kMainRecordButton), "Iniciar grabación");
    EXPECT_FALSE(Enabled(kMainPauseButton));
    // The button's own command does the same.
    dialog->Command(kMainRecordButton, 0);
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_RECORDING);
}

TEST_F(MainDialogTest, WithoutTheDriverTheRecordingControlsStayOffWhateverTheState)
{
    TraceCapture trace;
    // The states are forced through the probe, since the point is what EnableControls makes of
    // them without a driver. Even CTSTATE_RECORDING must leave the record button with its start
    // title.
    for (int32_t state : {CTSTATE_RECORDING, CTSTATE_PAUSED, CTSTATE_STOPPED}) {
        CTEngineProbe::SetState(dialog->engine, state);
        dialog->EnableControls();
        EXPECT_FALSE(Enabled(kMainRecordButton)) << state;
        EXPECT_FALSE(Enabled(kMainPauseButton)) << state;
        EXPECT_FALSE(Enabled(kMainMicCheck)) << state;
        EXPECT_EQ(ButtonText(kMainRecordButton), "Iniciar grabación") << state;
    }
    EXPECT_TRUE(trace.Contains("Driver Not connected!"));

    Connected();
    // The loop ended on CTSTATE_STOPPED, so with the driver there the record button and the
    // microphone box come on while the pause button stays off: there is nothing to pause.
    EXPECT_TRUE(Enabled(kMainRecordButton));
    EXPECT_TRUE(Enabled(kMainMicCheck));
    EXPECT_FALSE(Enabled(kMainPauseButton));
}

TEST_F(MainDialogTest, TheMicrophoneMeterFollowsTheSetting)
{
    Connected();
    // EnableControls reads the setting again on each call, so writing it is enough and the check
    // box is not involved. Both "1" and "yes" count as on, "0" as off.
    for (const char* value : {"1", "0", "", "yes"}) {
        LUserSettingSetString("Settings", "RecordFromMic", value);
        dialog->EnableControls();
        EXPECT_EQ(Enabled(kMainMicMeter), strcmp(value, "1") == 0 || strcmp(value, "yes") == 0) << value;
    }
}

TEST_F(MainDialogTest, TheEnginesMessagesReachTheLogTheMetersAndTheTime)
{
    Post(CTMSG_STREAMSTARTED);
    // Searches the whole log, start-up lines included, so it asks for a superset. That the hint is
    // the newest line is checked separately below.
    EXPECT_THAT(ShownLogLines(*dialog),
                testing::IsSupersetOf({std::string("Kelvaro está recibiendo una secuencia de audio."),
                                       std::string("Oprima \"Iniciar grabación\" para grabar esta secuencia de audio.")}));
    EXPECT_EQ(LastLogLine(), "Oprima \"Iniciar grabación\" para grabar esta secuencia de audio.");
    // While recording only the first line comes.
    dialog->Command(kCmRecordStopToggle, 0);
    // The toggle before this has put the engine into recording, although this test never calls
    // Connected(). The hint to press the record button is therefore left out, and the line about
    // receiving a stream is the last one.
    Post(CTMSG_STREAMSTARTED);
    EXPECT_EQ(LastLogLine(), "Kelvaro está recibiendo una secuencia de audio.");
    dialog->Command(kCmRecordStopToggle, 0);
    // The engine says once why a file cannot be made, naming the folder: the log shows its text
    // as an error line.
    const std::string failed = "¡No se pudo crear el archivo de salida en la carpeta /música! (error del sistema 5)";
    const size_t before = LogLines().size();
    ASSERT_TRUE(LCocoaWindow::PostInterWinMessageText(dialog->hwndDlg, CTMSG_OUTPUTFILEFAILED, failed.c_str(), 0));
    ui::RunPending();
    // Exactly one line more: recording was already stopped by the toggle above, so no line about
    // the mode follows the reason.
    EXPECT_EQ(LogLines().size(), before + 1);
    EXPECT_EQ(LastLogLine(), failed);
    // An error line colours the log red.
    const uint32_t colour = dialog->logWindow.GetTextColor();
    EXPECT_GT(colour >> 16, 0xC0u);
    EXPECT_LT(colour & 0xFFFFu, 0x4040u);

    ASSERT_TRUE(LCocoaWindow::PostInterWinMessageText(dialog->hwndDlg, CTMSG_NEWOUTPUTFILE,
                                                      "/música/2026-12-14 233000.wav", 0));
    ui::RunPending();
    EXPECT_EQ(LastLogLine(), "Secuencia de audio está siendo grabada en archivo: /música/2026-12-14 233000.wav");

    // Two channels for the stream and one for the microphone, so a mix-up of the two message
    // arguments would show in the channel counts as well as in the levels.
    LDBMC stream(2), mic(1);
    stream[0] = LdB<signed char>(-20);
    stream[1] = LdB<signed char>(-30);
    mic[0] = LdB<signed char>(-6);
    Post(CTMSG_LEVELS, CTEnginePackLevels(stream), CTEnginePackLevels(mic));
    EXPECT_THAT(Levels(dialog->streamMeter.dbLevels), ElementsAre(-20, -30));
    EXPECT_THAT(Levels(dialog->micMeter.dbLevels), ElementsAre(-6));

    struct {
        long ms;
        const char* text;
    } times[] = {{0, "0:00:00.0"}, {1250, "0:00:01.3"}, {3723400, "1:02:03.4"}};
    // Tenths are rounded, not cut: 1250 ms is 12.5 tenths and shows as 1.3 seconds. 3723400 ms is
    // one hour, two minutes and 3.4 seconds.
    for (const auto& t : times) {
        Post(CTMSG_ELAPSEDTIME, t.ms);
        EXPECT_EQ(ElapsedText(), t.text) << t.ms;
    }

    // A pass's one message: the levels it measured, the time when it wrote; what it leaves out
    // stays as shown.
    struct {
        int stream0, stream1, mic0;
        bool levels;
        // -1 stands for a pass without a time.
        long ms;
        std::vector<int> streamShown, micShown;
        const char* text;
    } passes[] = {
        {-3, -4, -9, true, 5000, {-3, -4}, {-9}, "0:00:05.0"},
        {-10, -11, -12, true, -1, {-10, -11}, {-12}, "0:00:05.0"},
        {0, 0, 0, false, 7300, {-10, -11}, {-12}, "0:00:07.3"},
    };
    // The rows build on each other and must stay in this order. The second brings no time and
    // expects the 5.0 seconds of the first; the third brings no levels and expects the -10, -11
    // and -12 of the second.
    for (const auto& p : passes) {
        // A fresh report starts without levels, so a row that has none simply leaves these fields
        // alone.
        CTEnginePassReport report;
        if (p.levels) {
            LDBMC s(2), m(1);
            s[0] = LdB<signed char>((signed char)p.stream0);
            s[1] = LdB<signed char>((signed char)p.stream1);
            m[0] = LdB<signed char>((signed char)p.mic0);
            report.streamLevels = CTEnginePackLevels(s);
            report.micLevels = CTEnginePackLevels(m);
        }
        report.elapsedMs = p.ms;
        ASSERT_TRUE(LCocoaWindow::PostInterWinMessageCopy(dialog->hwndDlg, CTMSG_PASS, &report, sizeof report, 0));
        ui::RunPending();
        EXPECT_EQ(Levels(dialog->streamMeter.dbLevels), p.streamShown) << p.ms;
        EXPECT_EQ(Levels(dialog->micMeter.dbLevels), p.micShown) << p.ms;
        EXPECT_EQ(ElapsedText(), p.text) << p.ms;
    }

    AlertLog alerts;
    // The answer has to be queued before the message is posted, because the alert comes up and is
    // answered while Post is still running the queue.
    alerts.Answer(appkit::kAlertFirstButtonReturn);
    Post(kMsgUploadComplete);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_THAT(alerts.Lines()[0], HasSubstr("Carga completa: El archivo se cargó correctamente"));

    // Ids nobody registered for change nothing.
    size_t lines = LogLines().size();
    Post(7890);
    EXPECT_EQ(LogLines().size(), lines);
}

// The time comes ten times a second for as long as the engine records: the label shows tenths,
// and its updates write nothing to the trace (they would write two lines each).
TEST_F(MainDialogTest, TheElapsedTimeLabelShowsTenthsAndItsUpdatesWriteNoTraceLines)
{
    ASSERT_EQ(ElapsedText(), "0:00:00.0");
    TraceCapture trace;
    // Fifty posts, from 0 to 980 ms in steps of 20, so several in a row fall on the same tenth and
    // the label is also set to a text it already shows.
    for (long ms = 0; ms < 1000; ms += 20) {
        Post(CTMSG_ELAPSEDTIME, ms);
        // Rounds to the nearest tenth as the label does: 40 ms gives 90 / 100 = 0 tenths, 60 ms
        // gives 110 / 100 = 1, and the last one, 980 ms, gives 1030 / 100 = 10, which is the
        // 0:00:01.0 expected after the loop.
        const long tenths = (ms + 50) / 100;
        char expected[32];
        snprintf(expected, sizeof expected, "0:00:%02ld.%ld", tenths / 10, tenths % 10);
        EXPECT_EQ(ElapsedText(), expected) << ms;
    }
    EXPECT_EQ(trace.Count("SetStaticText"), 0) << trace.Text();
    EXPECT_EQ(trace.Count("LTextFieldSetText"), 0) << trace.Text();
    EXPECT_EQ(ElapsedText(), "0:00:01.0");
}

TEST_F(MainDialogTest, ThePathAndLevelsAreTheEnginesAsPostedNotWhatItsBuffersHoldLater)
{
    // The engine's thread posts, then reuses its buffers before the window gets to run.
    std::thread engineThread([&] {
        char path[LSTR] = "/grabaciones/primera.wav";
        LCocoaWindow::PostInterWinMessageText(dialog->hwndDlg, CTMSG_NEWOUTPUTFILE, path, 0);
        // Overwrites the very buffer that was posted. If the message held only its address, the
        // log would name this second path.
        strcpy(path, "/grabaciones/otra cosa.wav");
        LDBMC stream(2), mic(2);
        stream[0] = LdB<signed char>(-3);
        stream[1] = LdB<signed char>(-9);
        // Two channels at -127 can be told from a silenced meter, which has a single channel at
        // -127.
        mic[0] = mic[1] = LdB<signed char>(-127);
        LCocoaWindow::PostInterWinMessage(dialog->hwndDlg, CTMSG_LEVELS, CTEnginePackLevels(stream),
                                          CTEnginePackLevels(mic));
        // The levels were packed into the message's numbers before this change, so 12 must not
        // show up in the meter.
        stream[0] = stream[1] = LdB<signed char>(12);
    });
    // Waiting for the thread before running the queue makes the order certain: both messages are
    // queued and both buffers are already overwritten when the window handles the first one.
    engineThread.join();
    ui::RunPending();
    EXPECT_EQ(LastLogLine(), "Secuencia de audio está siendo grabada en archivo: /grabaciones/primera.wav");
    EXPECT_THAT(Levels(dialog->streamMeter.dbLevels), ElementsAre(-3, -9));
    EXPECT_THAT(Levels(dialog->micMeter.dbLevels), ElementsAre(-127, -127));
}

TEST_F(MainDialogTest, AStreamThatStopsEndsRecordingAndAPauseStaysLatchedUntilTheNextStart)
{
    Connected();
    dialog->Command(kMainRecordButton, 0);
    // Compares the full list, so starting to record logs these two lines and nothing else.
    EXPECT_THAT(LogLines(),
                ElementsAre("Modo de grabación activado.", "Esperando por una secuencia de audio a grabar."));
    dialog->Command(kMainPauseButton, 0);
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_PAUSED);
    EXPECT_EQ(LastLogLine(), "Kelvaro está en pausa.");
    EXPECT_TRUE(Latched(kMainPauseButton));
    Post(CTMSG_ELAPSEDTIME, 5000);

    // The third argument says which recording the stop is about, by the engine's count of starts.
    // The current count is given here, so the stop applies to the recording in progress.
    Post(CTMSG_STREAMSTOPPED, 0, long(dialog->engine.GetRecordStarts()));
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_STOPPING);
    std::vector<std::string> lines = LogLines();
    // The pause line stands before these two, so only the end of the log is compared.
    EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                ElementsAre("Se detuvo la secuencia de audio.", "Modo de grabación desactivado."));
    EXPECT_EQ(ElapsedText(), "0:00:00.0");
    EXPECT_EQ(ButtonText(kMainRecordButton), "Iniciar grabación");
    // A stop that comes from the stream leaves the pause on, but the button is disabled because
    // nothing is being recorded. Stopping by command clears it instead, as
    // TogglingWhilePausedStopsAndClearsThePause checks.
    EXPECT_TRUE(dialog->bPaused);
    EXPECT_TRUE(Latched(kMainPauseButton));
    EXPECT_FALSE(Enabled(kMainPauseButton));
    // Silence is one channel at -127, whatever number of channels the meter had before.
    EXPECT_THAT(Levels(dialog->streamMeter.dbLevels), ElementsAre(-127));
    EXPECT_THAT(Levels(dialog->micMeter.dbLevels), ElementsAre(-127));

    // A second stop message only logs and silences.
    Post(CTMSG_STREAMSTOPPED, 0, long(dialog->engine.GetRecordStarts()));
    // No line about the mode follows this time, because recording mode was already over when the
    // second message came.
    EXPECT_EQ(LastLogLine(), "Se detuvo la secuencia de audio.");

    dialog->Command(kMainRecordButton, 0);
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_RECORDING);
    EXPECT_FALSE(dialog->bPaused);
    EXPECT_FALSE(Latched(kMainPauseButton));
}

// The stream stops as the person stops recording and starts it again (Control-R twice): the
// engine's message that the stream stopped, still on its way, ends the recording it was about, not
// the new one, which waits for the next stream.
TEST_F(MainDialogTest, AStreamStopToldAfterThePersonStartedRecordingAgainLeavesTheNewRecordingOn)
{
    Connected();
    dialog->Command(kCmRecordStopToggle, 0);
    // Taken while the first recording runs. The stop and start below raise the engine's count, so
    // a message carrying this value no longer matches the recording that is on.
    const long ended = long(dialog->engine.GetRecordStarts());
    dialog->Command(kCmRecordStopToggle, 0);
    dialog->Command(kCmRecordStopToggle, 0);
    ASSERT_TRUE(dialog->IsRecordingMode());
    // Both kinds of stop are tried, the plain one and the interrupted one: neither may end a
    // recording that it does not belong to.
    for (long interrupted : {0L, long(CTSTREAM_INTERRUPTED)}) {
        Post(CTMSG_STREAMSTOPPED, interrupted, ended);
        EXPECT_EQ(dialog->engine.GetState(), CTSTATE_RECORDING) << interrupted;
        EXPECT_EQ(LastLogLine(), "Se detuvo la secuencia de audio.") << interrupted;
        EXPECT_EQ(ButtonText(kMainRecordButton), "Detener grabación") << interrupted;
    }
    // The stream of the new recording ends it.
    Post(CTMSG_STREAMSTOPPED, 0, long(dialog->engine.GetRecordStarts()));
    // With the present count in the message the same stop does take effect, which shows that the
    // count made the difference in the loop above.
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_STOPPING);
    EXPECT_EQ(LastLogLine(), "Modo de grabación desactivado.");
}

TEST_F(MainDialogTest, TogglingWhilePausedStopsAndClearsThePause)
{
    Connected();
    dialog->Command(kMainRecordButton, 0);
    dialog->Command(kMainPauseButton, 0);
    // The same command pauses and resumes. This second one brings the engine back to recording, so
    // the pause below starts from a clean state.
    dialog->Command(kMainPauseButton, 0);
    EXPECT_EQ(LastLogLine(), "Kelvaro se está reanudando.");
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_RECORDING);
    dialog->Command(kMainPauseButton, 0);
    dialog->Command(kMainRecordButton, 0);
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_STOPPING);
    EXPECT_EQ(LastLogLine(), "Modo de grabación desactivado.");
    EXPECT_FALSE(dialog->bPaused);
    EXPECT_FALSE(Latched(kMainPauseButton));
}

TEST_F(MainDialogTest, RecordingIsRefusedWhileTheSettingsOrTheBrowserAreOpen)
{
    Connected();
    // The flag is set by hand in place of opening a dialog, which would hold the test inside its
    // own modal loop.
    dialog->bModal = true;
    TraceCapture trace;
    dialog->Command(kCmRecordStopToggle, 0);
    EXPECT_EQ(dialog->engine.GetState(), CTSTATE_STOPPED);
    EXPECT_THAT(LogLines(), ElementsAre("Kelvaro no puede grabar mientras que los diálogos 'Opciones' y 'Buscar y "
                                        "reproducir' están abiertos."));
    EXPECT_TRUE(trace.Contains("Blocking recording while modal dialogs are open."));
    EXPECT_EQ(ButtonText(kMainRecordButton), "Iniciar grabación");
}

TEST_F(MainDialogTest, StoppingForTheSettingsOrTheBrowserAfterTheStreamStoppedOpensNothing)
{
    Connected();
    struct {
        int command;
        const char* message;
        const char* opened;
    } cases[] = {
        {kCmSettingsMenu,
         "Kelvaro necesita detener la grabación antes de acceder a las configuraciones. ¿Desea detener la "
         "grabación ahora?",
         "SetDlg"},
        {kCmFindPlayToolbar,
         "Kelvaro necesita detener la grabación antes de acceder a la ventana de buscar y reproducir. ¿Desea "
         "detener la grabación ahora?",
         "recordings browser"},
    };
    for (const auto& c : cases) {
        // Each case needs its own recording, as the stream stop of the case before has ended the
        // last one.
        dialog->Command(kMainRecordButton, 0);
        ASSERT_TRUE(dialog->IsRecordingMode());
        // The log of alerts and the trace are made anew for each case, so the counts and searches
        // below see this case alone.
        AlertLog alerts;
        TraceCapture trace;
        // The stream stops while the question is up.
        alerts.whileShown = [&](const appkit::Alert&) { dialog->EvInterWinMessage(CTMSG_STREAMSTOPPED, 0, long(dialog->engine.GetRecordStarts()));
        };
        // The answer is yes, stop the recording. What keeps the dialog from opening is therefore
        // not the answer but that the stream ended the recording while the question was up.
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        dialog->Command(c.command, 0);
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].messageText, "¿Detener grabación?");
        EXPECT_EQ(alerts.shown[0].informativeText, c.message);
        EXPECT_THAT(alerts.shown[0].buttons, ElementsAre("Sí, detener grabación", "No, lo detendré manualmente"));
        EXPECT_FALSE(trace.Contains(c.opened)) << c.command;
        EXPECT_FALSE(dialog->bModal);
        char folder[LSTR] = "";
        // Opening the browser fills in this setting, as the next test shows, so finding it still
        // unset is a second sign that the browser did not open.
        LUserSettingGetString("FindPlay", "RecordingFolder", "", folder);
        EXPECT_STREQ(folder, "");
    }
    // The settings command says it showed nothing.
    dialog->Command(kMainRecordButton, 0);
    AlertLog alerts;
    // The handler is called directly here, with false for a stop that was not an interruption and
    // the current count so that it fits this recording.
    alerts.whileShown = [&](const appkit::Alert&) { dialog->EvStreamStopped(false, dialog->engine.GetRecordStarts()); };
    alerts.Answer(appkit::kAlertFirstButtonReturn);
    EXPECT_FALSE(dialog->CmSettings());
}

TEST_F(MainDialogTest, KeepingTheRecordingOpensNothingAndStoppingItOpensTheBrowser)
{
    Connected();
    dialog->Command(kMainRecordButton, 0);
    {
        AlertLog alerts;
        // The second button keeps the recording, so the settings must stay closed and the
        // recording must go on.
        alerts.Answer(appkit::kAlertSecondButtonReturn);
        EXPECT_FALSE(dialog->CmSettings());
        EXPECT_TRUE(dialog->IsRecordingMode());
    }
    AlertLog alerts;
    alerts.Answer(appkit::kAlertFirstButtonReturn);
    // The browser runs modally over the window, the window marked modal meanwhile.
    std::string caption;
    bool modal = false;
    // Queued before the command is sent, because the command does not return while the browser is
    // open. The block runs from the browser's own modal loop, looks at the window and closes it;
    // otherwise the command would wait for ever.
    cf::RunLoop::Post([&] {
        appkit::Window* up = appkit::Application::ModalWindow();
        // With no modal window up there is nothing to read or close. caption then stays empty, and
        // the check on it after the command fails.
        if (!up)
            return;
        caption = up->Title();
        modal = dialog->bModal;
        // Finds the program's own object behind the view. The cast makes sure that Close is sent
        // to the browser and not to some other modal window.
        if (auto* browser = dynamic_cast<KelvaroFindPlayDlg*>(LWindow::GetThisProperty(up->ContentView())))
            browser->Close(IDCANCEL);
    });
    dialog->Command(kCmFindPlayMenu, 0);
    EXPECT_EQ(caption, "Buscar y reproducir grabaciones");
    EXPECT_TRUE(modal);
    EXPECT_FALSE(dialog->IsRecordingMode());
    EXPECT_EQ(ButtonText(kMainRecordButton), "Iniciar grabación");
    char folder[LSTR] = "";
    LUserSettingGetString("FindPlay", "RecordingFolder", "", folder);
    char expected[LSTR] = "";
    GetKelvaroRecordingsFolder(expected);
    EXPECT_STREQ(folder, expected);
    EXPECT_FALSE(dialog->bModal);
}

TEST_F(MainDialogTest, TheRunCountSuggestsACompanionProgram)
{
    // Each row is a stored run count and the suggestion expected for it. 5 and 10 bring the screen
    // recorder, 7 and 14 the audio editor; 35 divides by both 5 and 7, and there the editor wins.
    // Counts such as 1 and 4 bring nothing.
    struct {
        const char* count;
        const char* message;
        int command;
    } cases[] = {
        {"", nullptr, 0},
        {"1", nullptr, 0},
        {"4", nullptr, 0},
        {"5", "Grabe su pantalla, o desde una cámara web", kCmLaunchOstrel},
        {"7", "Edite fácilmente cualquier grabación", kCmLaunchAurelle},
        {"10", "Grabe su pantalla, o desde una cámara web", kCmLaunchOstrel},
        {"14", "Edite fácilmente cualquier grabación", kCmLaunchAurelle},
        {"35", "Edite fácilmente cualquier grabación", kCmLaunchAurelle},
    };
    for (const auto& c : cases) {
        // A bar left open by the row before would make a count without a suggestion look as if it
        // had one.
        dialog->infoBar.Hide();
        LUserSettingSetString("Settings", "KelvaroRunTimes", c.count);
        dialog->EvTimer(kTimerSuggestByRunCount);
        EXPECT_EQ(dialog->infoBar.bVisible, c.message != nullptr) << c.count;
        if (!c.message)
            continue;
        EXPECT_STREQ(dialog->infoBar.szMessage, c.message) << c.count;
        EXPECT_EQ(dialog->infoBar.buttons[0].command, c.command) << c.count;
        EXPECT_STREQ(dialog->infoBar.buttons[1].szText, "No, gracias");
        // The refusing button carries -1 in place of a command id.
        EXPECT_EQ(dialog->infoBar.buttons[1].command, -1);
        EXPECT_STREQ(dialog->infoBar.buttons[2].szText, "");
    }
    // The bar still holds the last row, the count of 35, hence the audio editor's button.
    EXPECT_STREQ(dialog->infoBar.buttons[0].szText, "Pruebe Aurelle, editor de audio ahora");
}

TEST_F(MainDialogTest, TheLaterSuggestionOffersTheMicrophoneRecorder)
{
    dialog->EvTimer(kTimerSuggestRecorder);
    ASSERT_TRUE(dialog->infoBar.bVisible);
    EXPECT_STREQ(dialog->infoBar.szMessage, "Haga una grabación rápida con un micrófono ");
    EXPECT_STREQ(dialog->infoBar.buttons[0].szText, "Pruebe Pellory ahora");
    EXPECT_EQ(dialog->infoBar.buttons[0].command, kCmLaunchPellory);
    EXPECT_EQ(dialog->infoBar.closeButton.command, 0);
    // Cancel hides it.
    EXPECT_TRUE(dialog->CmCancel());
    // CmCancel returned true because there was a bar to hide, and the window itself stays.
    EXPECT_FALSE(dialog->infoBar.bVisible);
}

TEST_F(MainDialogTest, TheIconBlinksWhileRecordingAndIsPlainAfterwards)
{
    Connected();
    dialog->Command(kMainRecordButton, 0);
    // Started after the record command, so the lines which that command may write do not count
    // against the blinks.
    TraceCapture trace;
    for (int i = 0; i < 3; i++)
        dialog->EvTimer(kTimerBlink);
    // A blink a second for as long as it records: none writes to the trace.
    EXPECT_EQ(trace.Lines().size(), 0u) << trace.Text();
    dialog->Command(kMainPauseButton, 0);
    dialog->EvTimer(kTimerBlink);
    dialog->EvTimer(kTimerBlink);
    dialog->Command(kMainRecordButton, 0);
    dialog->EvTimer(kTimerBlink);
    // Six timer calls give six pictures, so the commands in between set none. The blink keeps its
    // rhythm across the pause: the first call after it shows the plain icon, the second the pause
    // badge, and the call after the stop the plain icon again.
    EXPECT_THAT(dialog->icons, ElementsAre(kImageBadgeRecording, kImageIconNormal, kImageBadgeRecording,
                                           kImageIconNormal, kImageBadgePaused, kImageIconNormal));

    // Starting arms the blink on the run loop.
    dialog->icons.clear();
    dialog->Command(kMainRecordButton, 0);
    // No timer is called by hand here, so a picture can come only from the blink timer that the
    // start set up. The run loop has to be turned again and again until it fires.
    EXPECT_TRUE(Eventually([&] {
        ui::RunPending();
        return !dialog->icons.empty();
    }));
}

TEST_F(MainDialogTest, TheCheckBoxesDriveTheEngineAndTheSettings)
{
    Connected();
    // The command for this box reads its state and does not flip it, so the box has to be set
    // first, as a click would do.
    dialog->SetCheck(kMainMicCheck, true);
    dialog->Command(kMainMicCheck, 0);
    EXPECT_TRUE(dialog->bMicRecord);
    EXPECT_TRUE(dialog->engine.IsMicOn());
    EXPECT_EQ(LastLogLine(), "Grabación desde micrófono está activado.");
    char value[LSTR] = "";
    LUserSettingGetString("Settings", "RecordFromMic", "", value);
    EXPECT_STREQ(value, "1");
    dialog->SetCheck(kMainMicCheck, false);
    dialog->Command(kMainMicCheck, 0);
    EXPECT_FALSE(dialog->engine.IsMicOn());
    EXPECT_EQ(LastLogLine(), "Grabación desde micrófono está desactivado.");
    LUserSettingGetString("Settings", "RecordFromMic", "", value);
    EXPECT_STREQ(value, "0");

    bool before = dialog->engine.IsPlayThroughOn();
    EXPECT_EQ(dialog->GetCheck(kMainPlayThroughCheck), before);
    // Unlike the microphone box, this command is sent without touching the box: it reverses the
    // engine's play-through, and the box is then expected to follow the engine.
    dialog->Command(kMainPlayThroughCheck, 0);
    EXPECT_EQ(dialog->engine.IsPlayThroughOn(), !before);
    EXPECT_EQ(dialog->GetCheck(kMainPlayThroughCheck), !before);
}

TEST_F(MainDialogTest, OtherCommandsGoToTheMainWindowBase)
{
    // The base shows and hides the toolbar.
    bool shown = dialog->wndw->HasVisibleToolbar();
    // The command toggles, so the state before it is compared with the state after it; a fixed
    // expectation would depend on the stored toolbar setting.
    dialog->Command(IDTOOLBARTOGGLE, 0);
    EXPECT_EQ(dialog->wndw->HasVisibleToolbar(), !shown);
    TraceCapture trace;
    // A timer number which the window does not handle: it must be reported in the trace by its
    // number.
    dialog->EvTimer(9);
    EXPECT_TRUE(trace.Contains("MainDialog::EvTimer -- unhanled timer 9"));
}

TEST_F(MainDialogTest, ACompanionEntryOfTheMenuStartsTheInstalledProgram)
{
    std::string runs = MakeScratchFolder("runs");
    char folder[LSTR];
    LFile::GetUserApplicationsFolder(folder);
    FakeCompanion fake = MakeFakeCompanion(folder, "Pellory", false, "zar.urovizuvirired.pellory", runs);
    TraceCapture trace;
    dialog->Command(kCmLaunchPellory, 0);
    EXPECT_TRUE(trace.Contains("LLaunchAppleApplication \"Pellory\""));
    // The program starts on its own after the command has returned, so its note has to be waited
    // for.
    ASSERT_TRUE(Eventually([&] { return !CompanionRuns(runs).empty(); }));
    EXPECT_THAT(CompanionRuns(runs)[0].arguments, testing::IsEmpty());
    // The fake lies in the applications folder and not in the scratch folder, so it is removed by
    // hand to keep later tests from finding it.
    std::filesystem::remove_all(fake.bundle);
}

// A menu's rows: the tag and title of each item, "-" for a separator, a submenu's rows in
// brackets after its title, the key of an item with one after a slash.
std::string Describe(const appkit::Menu* menu)
{
    // For example a record item with the key R becomes "301 Iniciar/detener grabación /r".
    // Comparing one such string checks the order, tags, titles and keys of a whole menu at once.
    std::string out;
    for (const appkit::MenuItem* item : menu->Items()) {
        if (!out.empty())
            out += ", ";
        if (item->IsSeparatorItem()) {
            out += "-";
            continue;
        }
        out += std::to_string(item->Tag()) + " " + item->Title();
        // The key's characters are copied one by one into chars, which is enough for the plain
        // ASCII keys used in these menus.
        if (!item->KeyEquivalent().empty())
            out += " /" + std::string(item->KeyEquivalent().begin(), item->KeyEquivalent().end());
        // An item that is switched on gets "(checked)" after its title and key, and before the
        // rows of its submenu.
        if (item->State() == appkit::MenuItem::kStateOn)
            out += " (checked)";
        // Calls itself for the submenu, so menus nested to any depth are written out.
        if (item->HasSubmenu())
            out += " [" + Describe(item->Submenu()) + "]";
    }
    return out;
}

TEST_F(MainDialogTest, TheMenuToolbarAndTooltipsShowTheShortcutsOfTheirCommands)
{
    appkit::Menu* bar = LMainMenu::GetMainMenu();
    // The menu is used through this pointer below, so the test ends here if there is none.
    ASSERT_NE(bar, nullptr);
    // The window and help menus come around the program's own, with every command of theirs.
    EXPECT_THAT(dialog->wndw->MenuBarTitles(), ElementsAre("Kelvaro", "Archivo", "Ventana", "Ayuda"));
    appkit::Menu* help = LCocoaMenuImpl::getSubmenu(bar, "Ayuda");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->ItemAt(0)->Tag(), kMainWindowHelpCommand);
    for (int command : {kLCommandMinimize, IDTOOLBARTOGGLE, kMainWindowCheckVersionCommand, kMainWindowOpenTraceCommand,
                        kMainWindowOpenTraceFolderCommand, kMainWindowRunUnitTestsCommand,
                        kMainWindowSelectUnitTestsCommand})
        EXPECT_NE(LCocoaMenuImpl::findFirstItem(bar, command), nullptr) << command;
    appkit::Menu* file = LCocoaMenuImpl::getSubmenu(bar, "Archivo");
    ASSERT_NE(file, nullptr);
    // The entry that opens the submenu has no command of its own and carries the tag -1. A change
    // to the order, a title or a key of the File menu has to be made in this string too.
    EXPECT_EQ(Describe(file), "301 Iniciar/detener grabación /r, 302 Abrir dirección URL..., -, "
                              "307 Buscar y reproducir /f, -, -1 Iniciar programas relacionados... ["
                              "501 Aurelle, editor de audio, 503 Ostrel, programa para captura de vídeo, "
                              "504 Convira, convertidor de archivos de audio, 505 Dictara, software para "
                              "transcripciones]");
    // Command-R reaches the button too; no key sends the pause.
    EXPECT_EQ(Control(kMainRecordButton)->ToolTip(), "Iniciar/detener grabación (Ctrl+R)");
    EXPECT_EQ(Control(kMainPauseButton)->ToolTip(), "Pausa/Reanudar grabación");
    appkit::Toolbar* toolbar = dialog->wndw->GetToolbar();
    ASSERT_NE(toolbar, nullptr);
    std::vector<std::string> items;
    // Toolbar items without a menu form are passed over, since there would be no title to read
    // from them.
    for (const appkit::ToolbarItem* item : toolbar->Items())
        if (item->MenuFormRepresentation())
            items.push_back(item->MenuFormRepresentation()->Title() + ": " + item->ToolTip());
    EXPECT_THAT(items, testing::IsSupersetOf({"Buscar y Reproducir: Buscar y reproducir grabaciones (Ctrl+F)",
                                              "Preferencias: Ajustar configuraciones y opciones (Ctrl+,)"}));
}

TEST_F(MainDialogTest, TheNotificationIconsMenuOpensTheWindowRecordsOrQuits)
{
    std::string shown;
    // The script takes the place of the person at the menu: it notes the rows and returns the tag
    // of the item to choose. Without it the pop-up would wait for a click.
    appkit::Menu::SetPopUpScript([&](appkit::Menu& menu, const appkit::Point&) {
        shown = Describe(&menu);
        return kCmShowWindow;
    });
    TraceCapture trace;
    // Closing hides the window and leaves it valid, which gives the menu's open command something
    // to bring back.
    dialog->CmClose();
    ASSERT_FALSE(dialog->IsWindowVisible());
    dialog->EvNotifyIconContextMenu();
    // The chosen command is carried out by the time the queue has been run, so the checks on
    // commands and visibility have to wait for this.
    ui::RunPending();
    // The script refers to the local string shown and is held outside the test, so it has to be
    // taken away before the test ends.
    appkit::Menu::SetPopUpScript(nullptr);
    EXPECT_EQ(shown, "3003 Abrir (checked), 301 Iniciar/detener grabación, 306 Salir (apagar)");
    EXPECT_TRUE(trace.Contains("MainDialog::EvNotifyIconContextMenu"));
    EXPECT_THAT(dialog->commands, ElementsAre(kCmShowWindow));
    EXPECT_TRUE(dialog->IsWindowVisible());
}

// Not a MainDialogTest, because that fixture supplies the program's pictures and this test needs
// them to be absent.
TEST(MainDialogPictures, MissingPicturesAreTracedAndTheWindowIsBuiltWithoutThem)
{
    if (!ui::Start())
        GTEST_SKIP() << "no window system in this process";
    // Has to exist before the window is built, since the pictures are loaded during
    // MainWindowInitCommon.
    ScopedScratchBundle emptyBundle;
    LUserSettingSetString("Settings", "MainWindowShownAtStartup", "0");
    TraceCapture trace;
    TestMainDialog dialog;
    dialog.MainWindowInitCommon();
    ASSERT_TRUE(dialog.IsWindowValid());
    ui::RunPending();
    for (int picture : {kImageStreamIcon, kImageMicIcon, kImageCorner})
        EXPECT_TRUE(trace.Contains("LGuiJPG::LoadFromResource(int) unable to load resource: " +
                                   std::to_string(picture)))
            << picture;
    // A picture that could not be loaded leaves its size at 0, and the window is still valid.
    EXPECT_EQ(dialog.streamIcon.pictureWidth, 0);
    EXPECT_EQ(dialog.cornerWidth, 0);
    dialog.MainWindowDestroy();
}

// The layout of the window in its own pixels, at the screen case's scale.
class MainDialogLayoutTest : public MainDialogTest {
protected:
    struct Box {
        int x, y, w, h;
        bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
    };
    Box Place(int cid) const
    {
        Box b{};
        dialog->GetControlPixels(cid, b.x, b.y, b.w, b.h);
        return b;
    }
    // Rounds to the nearest pixel: 24.8 becomes 25 and 23.6 becomes 24. The cast cuts towards
    // zero, so this holds for the lengths used here, which are not negative.
    static int Round(double v) { return (int)(v + 0.5); }
    // Where the control's frame goes for a layout rectangle: controls draw their body inside it.
    Box Framed(int cid, Box b) const
    {
        // The inset depends on the kind of control, the scale and the size of the rectangle. Its
        // four values are added to the rectangle, so a negative x with a positive w widens the
        // frame on the left.
        LControlInset inset = LControlInsetPixels(LControlInsetKindOf(Control(cid)), dialog->GetBackingScaleFactor(),
                                                  dialog->charHeightPixels, b.w, b.h, 0);
        return Box{b.x + inset.x, b.y + inset.y, b.w + inset.w, b.h + inset.h};
    }

    // Every control where the layout table puts it for the window's present size.
    void ExpectTable()
    {
        // A change of size or of a bar may still be queued, and the controls must have moved
        // before they are measured.
        ui::RunPending();
        int W = 0, H = 0;
        dialog->GetClientSize(W, H);
        // From here on H ends at the top of the status bar, so the log and the corner picture are
        // reckoned from there.
        H -= Place(kStatusBarControlId).h;
        const double cw = dialog->charWidthPixels, ch = dialog->charHeightPixels;
        const int toolbar = LToolBar::GetToolBarHeight(dialog->hwndDlg);
        // The info bar takes up height only while it is visible. Everything in the table is
        // measured from T, below both bars.
        const int bar = dialog->infoBar.bVisible ? dialog->infoBar.BarHeightPixels() : 0;
        const int T = toolbar + bar;
        if (bar) {
            EXPECT_TRUE(Place(kMainWindowInfoBarId) == (Box{0, toolbar, W, bar}));
        }
        // For a character 10 pixels wide and 20 high these are m = 12, bh = 47, rh = 25, g1 = 6,
        // g2 = 24, p = 44 and pw = 100: margin, button height, row height, the two gaps, the
        // icons' side and the pause button's width.
        const int m = Round(0.6 * ch), bh = Round(2.35 * ch), rh = Round(1.24 * ch), g1 = Round(0.3 * ch),
                  g2 = Round(1.18 * ch), p = Round(4.38 * cw), pw = Round(10 * cw);
        // The label's width comes from its present text plus one margin, so the record button
        // beside it starts further right when the text is wider.
        const int tw = dialog->MeasureTextWidth(kMainElapsedTime) + m;
        const int th = dialog->MeasureTextHeight(kMainElapsedTime, tw);
        const int c7 = dialog->MeasureCheckBoxWidthPixels(kMainPlayThroughCheck);
        const int c5 = dialog->MeasureCheckBoxWidthPixels(kMainMicCheck);
        // The tops of the rows, each reckoned from the one above. With the sizes given above and T
        // = 0 they are y2 = 83, y3 = 111, y4 = 148, y5 = 182 and y6 = 219, where the log begins.
        const int y2 = T + m + bh + g2, y3 = y2 + rh + 3, y4 = y3 + rh + m, y5 = y4 + rh + g1 + 3, y6 = y5 + rh + m;
        const int w600 = dialog->cornerWidth, h600 = dialog->cornerHeight;
        // The corner picture stands under the log, never over it, while the log keeps four lines.
        const int pictureTop = H - h600 - 10;
        const bool picture = pictureTop - m - y6 >= Round(4 * ch);
        struct {
            int cid;
            Box box;
        } table[] = {
            {kMainElapsedTime, {m, T + m + (bh - th) / 2, tw, th}},
            {kMainRecordButton, {tw + 2 * m, T + m, W - tw - pw - 4 * m, bh}},
            {kMainPauseButton, {W - pw - m, T + m, pw, bh}},
            {kMainStreamIcon, {m, y2 - 7, p, p}},
            {kMainStreamMeter, {2 * m + p, y2, W - 3 * m - p, rh}},
            {kMainPlayThroughCheck, {2 * m + p, y3, c7, rh}},
            {kMainPlayDeviceList, {2 * m + p + c7, y3, W - (2 * m + p + c7) - m, rh}},
            {kMainMicIcon, {m, y4 - 7, p, p}},
            {kMainMicMeter, {2 * m + p, y4, W - 3 * m - p, rh}},
            {kMainMicCheck, {2 * m + p, y5, c5, rh}},
            {kMainRecordDeviceList, {2 * m + p + c5, y5, W - (2 * m + p + c5) - m, rh}},
            {kMainLog, {0, y6, W, (picture ? pictureTop - m : H) - y6}},
            {kMainCornerPicture, {W - w600 - 15, pictureTop, w600, h600}},
        };
        // The corner picture's place is compared even when it is hidden, as the window positions
        // it either way. Whether it shows is checked after the loop.
        for (const auto& row : table) {
            Box b = Place(row.cid);
            Box e = Framed(row.cid, row.box);
            EXPECT_TRUE(b == e) << row.cid << ": " << b.x << "," << b.y << " " << b.w << "x" << b.h << " expected "
                                << e.x << "," << e.y << " " << e.w << "x" << e.h << " in " << W << "x" << H;
        }
        EXPECT_EQ(Visible(kMainCornerPicture), picture);
        if (picture) {
            EXPECT_LE(Place(kMainLog).y + Place(kMainLog).h, Place(kMainCornerPicture).y);
        }
    }

    void HideToolbar()
    {
        // The command toggles, so it may be sent only while the toolbar is visible; otherwise it
        // would bring the toolbar up.
        if (dialog->wndw->HasVisibleToolbar())
            dialog->Command(IDTOOLBARTOGGLE, 0);
        ui::RunPending();
        ASSERT_EQ(LToolBar::GetToolBarHeight(dialog->hwndDlg), 0);
    }
};

// The prefix keeps this test out of an ordinary run. MainDialogScreens.LayoutAtScaleOneAndTwo
// below starts it by its full name on screens of both scales.
TEST_F(MainDialogLayoutTest, DISABLED_ControlsFollowTheTableAtTwoSizesAndTheCornerPictureNeedsRoom)
{
    // Without the corner picture its size would be 0 and the checks on the room it needs would
    // mean nothing.
    ASSERT_GT(dialog->cornerWidth, 0) << "picture 346";
    HideToolbar();
    const int m = Round(0.6 * dialog->charHeightPixels);
    const int bh = Round(2.35 * dialog->charHeightPixels);
    // With the toolbar gone T is 0, so both buttons start one margin from the top. The width of
    // 100 is arbitrary, since only y is compared.
    EXPECT_EQ(Place(kMainRecordButton).y, Framed(kMainRecordButton, Box{0, m, 100, bh}).y);
    EXPECT_EQ(Place(kMainPauseButton).y, Framed(kMainPauseButton, Box{0, m, 100, bh}).y);

    // The size is given in characters, 60 by 30, so that the layout has the same proportions at
    // either scale.
    dialog->SizeWindowPixels(Round(60 * dialog->charWidthPixels), Round(30 * dialog->charHeightPixels));
    ExpectTable();
    EXPECT_TRUE(Visible(kMainCornerPicture));

    // Too low for the picture under the log's top, then enlarged again.
    Box log = Place(kMainLog);
    int W = 0, H = 0;
    dialog->GetClientSize(W, H);
    dialog->SizeWindowPixels(W + 40, H - log.h + dialog->cornerHeight);
    ExpectTable();
    EXPECT_FALSE(Visible(kMainCornerPicture));
    dialog->SizeWindowPixels(W + 80, H + 100);
    ExpectTable();
    EXPECT_TRUE(Visible(kMainCornerPicture));

    // With the toolbar shown the table starts below it, and below the info bar too.
    dialog->Command(IDTOOLBARTOGGLE, 0);
    ExpectTable();
    dialog->EvTimer(kTimerSuggestRecorder);
    ASSERT_TRUE(dialog->infoBar.bVisible);
    ExpectTable();
}

// The log's text follows the window's width, at its smallest and wide.
TEST_F(MainDialogLayoutTest, TheLogFollowsTheWindowsWidth)
{
    // The window is shown and waited for because the scroll view's own sizes are read below, not
    // just the controls' places.
    dialog->ShowWindow(true);
    ASSERT_TRUE(ui::WaitExposed(*dialog->wndw));
    auto* scroll = dynamic_cast<appkit::ScrollView*>(Control(kMainLog));
    ASSERT_NE(scroll, nullptr);
    int minWidth = 0, minHeight = 0;
    dialog->GetWindowMinSizePixels(minWidth, minHeight);
    for (int width : {minWidth, 3 * minWidth}) {
        SCOPED_TRACE(width);
        dialog->SizeWindowPixels(width, 2 * minHeight);
        ui::RunPending();
        ExpectTable();
        const double s = dialog->GetBackingScaleFactor();
        // The text is as wide as the area that shows it, so it wraps at the window's edge and
        // needs no sideways scrolling. Half a point is allowed for rounding.
        EXPECT_NEAR(scroll->DocumentView()->Frame().size.width, scroll->ContentSize().width, 0.5);
        // The scroll view measures in points and Place in pixels, hence the factor s. At most 16
        // points may go to the scroller and border, which is 32 pixels at scale 2.
        EXPECT_GE(scroll->ContentSize().width * s, Place(kMainLog).w - 16 * s);
    }
}

// The layout tables were made for another system font: at the window's smallest size and wide,
// every text shows whole in the program's font, and the info bar's message and buttons too (the
// window widens for them rather than cutting them). Pictures are written for a person to look at.
TEST_F(MainDialogLayoutTest, DISABLED_EveryTextShowsWholeSmallestAndWide)
{
    Connected();
    dialog->ShowWindow(true);
    ASSERT_TRUE(ui::WaitExposed(*dialog->wndw));
    const int scale = (int)dialog->GetBackingScaleFactor();
    const std::string folder = std::string(KELVARO_BINARY_DIR) + "/pictures/";
    int minWidth = 0, minHeight = 0;
    dialog->GetWindowMinSizePixels(minWidth, minHeight);
    // Each width gives one picture file, named after the size and the scale, so the runs at scale
    // 1 and 2 do not overwrite each other.
    for (auto [name, width] : {std::pair{"smallest", minWidth}, std::pair{"wide", 3 * minWidth}}) {
        SCOPED_TRACE(name);
        dialog->SizeWindowPixels(width, minHeight);
        ui::RunPending();
        EXPECT_THAT(ui::TextsCut(*dialog->hwndDlg), testing::IsEmpty());
        EXPECT_TRUE(ui::GrabView(*dialog->hwndDlg).Save(folder + "maindialog-" + name + "-" + std::to_string(scale) +
                                                        "x.png"));
    }

    // The longest suggestion at the smallest size: the window grows to show it whole.
    dialog->SizeWindowPixels(minWidth, minHeight);
    ui::RunPending();
    dialog->EvTimer(kTimerSuggestRecorder);
    ASSERT_TRUE(dialog->infoBar.bVisible);
    ui::RunPending();
    appkit::View* barView = Control(kMainWindowInfoBarId);
    ASSERT_NE(barView, nullptr);
    ui::Picture bar = ui::GrabView(*barView);
    EXPECT_TRUE(bar.Save(folder + "infobar-" + std::to_string(scale) + "x.png"));
    const Box barBox = Place(kMainWindowInfoBarId);
    EXPECT_GE(barBox.w, dialog->infoBar.WidthNeededPixels());
    int right = 0;
    // Slots with no text are unused buttons and have no place to check. A used one must lie within
    // the bar and end before the close button begins.
    for (const LInfoBarButton& button : dialog->infoBar.buttons)
        if (button.szText[0]) {
            EXPECT_GE(button.rect.left, 0) << button.szText;
            EXPECT_LE(button.rect.right, dialog->infoBar.closeButton.rect.left) << button.szText;
            right = std::max(right, (int)button.rect.right);
        }
    // Shows that the loop did find a button with text; with none it would have passed without
    // checking anything.
    EXPECT_GT(right, 0);
    // The message: as wide as it measures, and the first button to its right.
    const int message = dialog->MeasureStaticTextWidthPixels(dialog->infoBar.szMessage);
    // The button has to leave at least 8 pixels beyond the measured text, or the two would touch.
    EXPECT_LE(message + 8, dialog->infoBar.buttons[0].rect.left);
    // The window cannot be made narrower than the bar needs while it shows, and gets its own
    // smallest size back afterwards.
    int barMinWidth = 0, barMinHeight = 0;
    dialog->GetWindowMinSizePixels(barMinWidth, barMinHeight);
    EXPECT_GE(barMinWidth, dialog->infoBar.WidthNeededPixels());
    EXPECT_THAT(ui::TextsCut(*dialog->hwndDlg), testing::IsEmpty());
    EXPECT_TRUE(ui::GrabView(*dialog->hwndDlg).Save(folder + "maindialog-infobar-" + std::to_string(scale) + "x.png"));
    dialog->infoBar.Hide();
    int afterWidth = 0, afterHeight = 0;
    dialog->GetWindowMinSizePixels(afterWidth, afterHeight);
    EXPECT_EQ(afterWidth, minWidth);
    EXPECT_EQ(afterHeight, minHeight);
}

// The names must match the test's full name, prefix included, so renaming that test means changing
// them here as well.
TEST(MainDialogScreens, EveryTextShowsWholeAtScaleOneAndTwo)
{
    ExpectPassesOnScreen("MainDialogLayoutTest.DISABLED_EveryTextShowsWholeSmallestAndWide", "one-1440x900-1x");
    ExpectPassesOnScreen("MainDialogLayoutTest.DISABLED_EveryTextShowsWholeSmallestAndWide", "one-1440x900-2x");
}

TEST(MainDialogScreens, LayoutAtScaleOneAndTwo)
{
    ExpectPassesOnScreen("MainDialogLayoutTest.DISABLED_ControlsFollowTheTableAtTwoSizesAndTheCornerPictureNeedsRoom",
                         "one-1440x900-1x");
    ExpectPassesOnScreen("MainDialogLayoutTest.DISABLED_ControlsFollowTheTableAtTwoSizesAndTheCornerPictureNeedsRoom",
                         "one-1440x900-2x");
}

// The recording window as the user sees it, written under the build tree for a person to look at.
TEST_F(MainDialogLayoutTest, DISABLED_PictureOfTheRecordingWindow)
{
    Connected();
    dialog->Command(kMainRecordButton, 0);
    Post(CTMSG_STREAMSTARTED);
    // 83400 ms shows as 0:01:23.4.
    Post(CTMSG_ELAPSEDTIME, 83400);
    LDBMC stream(2), mic(1);
    stream[0] = LdB<signed char>(-4);
    stream[1] = LdB<signed char>(-12);
    mic[0] = LdB<signed char>(-127);
    Post(CTMSG_LEVELS, CTEnginePackLevels(stream), CTEnginePackLevels(mic));
    dialog->ShowWindow(true);
    ASSERT_TRUE(ui::WaitExposed(*dialog->wndw));
    ui::RunPending();
    ui::Picture picture = ui::GrabView(*dialog->hwndDlg);
    const int scale = (int)dialog->GetBackingScaleFactor();
    int width = 0, height = 0;
    dialog->GetClientSize(width, height);
    // The picture has to be in the same pixels as the layout. Otherwise the rectangles taken from
    // Place below would point at the wrong parts of it.
    ASSERT_EQ(picture.width, width);
    EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/maindialog-recording-" +
                             std::to_string(scale) + "x.png"));
    // The stop picture on the record button, the meter lit up to its level (the picture starts
    // below the toolbar).
    const int T = LToolBar::GetToolBarHeight(dialog->hwndDlg);
    Box button = Place(kMainRecordButton);
    button.y -= T;
    // The area of the stop sign grows with the square of the scale, so the least count does too:
    // 20 pixels at scale 1 and 80 at scale 2.
    EXPECT_GT(picture.Count(0x404040, 8, button.x, button.y, button.w, button.h), 20 * scale * scale);
    Box meter = Place(kMainStreamMeter);
    meter.y -= T;
    EXPECT_GT(picture.Count(0xEAFF00, 60, meter.x, meter.y, meter.w, meter.h), 0);
    // The meter's frame: its first and last rows in the frame's grey.
    EXPECT_EQ(picture.Count(0x404040, 8, meter.x + 2, meter.y, meter.w - 4, 1), meter.w - 4);
    EXPECT_EQ(picture.Count(0x404040, 8, meter.x + 2, meter.y + meter.h - 1, meter.w - 4, 1), meter.w - 4);
}

TEST(MainDialogScreens, PictureOfTheRecordingWindowAtScaleOneAndTwo)
{
    ExpectPassesOnScreen("MainDialogLayoutTest.DISABLED_PictureOfTheRecordingWindow", "one-1440x900-1x");
    ExpectPassesOnScreen("MainDialogLayoutTest.DISABLED_PictureOfTheRecordingWindow", "one-1440x900-2x");
}

// The window driving an engine connected to the driver over the null backends.
class MainDialogEngineTest : public testing::Test, public EngineRig {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "no window system in this process";
        ASSERT_TRUE(SetUpRig());
        // The driver has to be loaded before Connect below can find it.
        ASSERT_TRUE(driver.Load());
        LUserSettingSetString("Settings", "MainWindowShownAtStartup", "0");
        dialog = std::make_unique<TestMainDialog>();
        dialog->connectAtStart = false;
        dialog->MainWindowInitCommon();
        ASSERT_TRUE(dialog->IsWindowValid());
        // The engine needs the window's handle to post its messages to, so it is connected only
        // after the window has been built.
        ASSERT_TRUE(Connect(dialog->engine, dialog->hwndDlg)) << trace.Text();
        // The connection was made past the window's own ConnectEngine, so the window has to be
        // told to work out its controls again.
        dialog->EnableControls();
        ui::RunPending();
    }
    void TearDown() override
    {
        // The engine is disconnected while the window still exists, because it posts to that
        // window. dialog is null when SetUp was skipped or failed early, so it is tested first.
        if (dialog && dialog->engine.IsConnected())
            dialog->engine.Disconnect();
        dialog.reset();
        TearDownRig();
        ui::RunPending();
    }

    TraceCapture trace;
    std::unique_ptr<TestMainDialog> dialog;
};

// The virtual device's volume and mute, posted by the engine's reader, reach the play-through
// device through the window.
TEST_F(MainDialogEngineTest, TheVirtualDevicesVolumeAndMuteReachThePlayThroughDevice)
{
    // Fetches a fresh copy on each call, as the device changes while the engine runs and an old
    // copy would never show it.
    auto device = [&] {
        ca::NullAudioDevice d;
        hw->GetDevice(speakers, d);
        return d;
    };
    auto volume = [&] {
        ca::NullAudioDevice d = device();
        auto v = d.volume.find({uint32_t(ca::kAudioObjectPropertyScopeOutput), 1u});
        // -1 stands for a device on which no volume has been set yet. The wait below asks for 0 or
        // more, so that case is not taken for a low volume.
        return v == d.volume.end() ? -1.0f : v->second;
    };
    auto muted = [&] {
        ca::NullAudioDevice d = device();
        auto m = d.mute.find({uint32_t(ca::kAudioObjectPropertyScopeOutput), 0u});
        // A device with no entry for mute counts as not muted.
        return m != d.mute.end() && m->second;
    };
    driver.SetVolume(1, 20000);
    driver.SetVolume(2, 20000);
    EXPECT_TRUE(Eventually([&] {
        // Both steps are needed in each round: the driver's time moves on so that the reader can
        // notice the change, and the window's queue runs so that the message reaches the
        // play-through device.
        driver.AdvanceMs(100);
        ui::RunPending();
        return volume() >= 0 && volume() < 0.9f;
    })) << volume() << trace.Text();
    driver.SetMute(true);
    EXPECT_TRUE(Eventually([&] {
        driver.AdvanceMs(100);
        ui::RunPending();
        return muted();
    }));
}

TEST_F(MainDialogEngineTest, OneStreamIsOneRecordingShownWhileItRunsAndEndedWhenItStops)
{
    ASSERT_TRUE(dialog->IsWindowValid());
    EXPECT_TRUE(dialog->GetControlHandle(dialog->hwndDlg, kMainRecordButton)->IsEnabled());
    dialog->Command(kMainRecordButton, 0);
    ASSERT_TRUE(dialog->IsRecordingMode());

    // Has to be running while the blocks are played, and lasts until the end of the test.
    OutputPump pump(*hw, CTEngineProbe::Player(dialog->engine));
    const int kBlocks = 50;
    ASSERT_TRUE(PlayBlocks(dialog->engine, kBlocks)) << trace.Text();
    // The stop reaches the window as a message and the window then ends the recording, so the
    // queue must be run while waiting; without that the state would never become CTSTATE_STOPPED.
    ASSERT_TRUE(Eventually([&] {
        ui::RunPending();
        return dialog->engine.GetState() == CTSTATE_STOPPED;
    })) << trace.Text();
    // Once more, for messages posted between the last run of the queue and the moment the state
    // was read.
    ui::RunPending();

    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(ShownLogLines(*dialog),
                testing::IsSupersetOf({
                    std::string("Kelvaro está recibiendo una secuencia de audio."),
                    "Secuencia de audio está siendo grabada en archivo: " + recordings + "/" + files[0],
                    std::string("Se detuvo la secuencia de audio."),
                    std::string("Modo de grabación desactivado."),
                }));
    // The last pass was all sine: 0 dB on both channels; the time of every frame sent.
    ASSERT_EQ(dialog->streamShown.size(), 2u);
    // streamShown still holds the levels of the last pass, although the meter itself has been
    // silenced since. One dB either way is allowed.
    EXPECT_NEAR(dialog->streamShown[0], 0, 1);
    EXPECT_NEAR(dialog->streamShown[1], 0, 1);
    char expected[32];
    // The frames are multiplied by 1000 before the division by the 44100 frames of a second, so
    // the milliseconds are kept, and in 64 bits so that the product cannot overflow.
    LSoundTime(int64_t(kBlocks) * LVAD_FRAMES_PER_PACKET * 1000 / 44100)._GetTextHMMSSF(expected);
    EXPECT_EQ(dialog->timeShown, expected);
    // Then the stop: the time back at zero, silence, and the record button ready again.
    char shown[LSTR] = "";
    dialog->GetStaticText(kMainElapsedTime, shown);
    EXPECT_STREQ(shown, "0:00:00.0");
    // The silenced meter goes back to one channel, although the stream had two.
    EXPECT_EQ(dialog->streamMeter.dbLevels.GetChannels(), 1);
    EXPECT_EQ(dialog->streamMeter.dbLevels[0].Get(), -127);
    EXPECT_FALSE(dialog->IsRecordingMode());
    EXPECT_FALSE(dialog->GetControlHandle(dialog->hwndDlg, kMainPauseButton)->IsEnabled());
}

} // namespace
