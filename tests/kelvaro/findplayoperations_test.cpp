// The recordings browser's operations on its recordings, as a person uses them over a scratch
// recordings folder: playing in the player window (also slower and faster, from where the same
// recording was), saving one or several elsewhere, moving them to the scratch Trash and e-mailing
// one. The sound goes to the scriptable audio hardware, pumped as fast as it is given; save
// panels, folder choosers and alerts are answered by script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "enginerig.h"
#include "modaldialog.h"
#include "findplay.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lemailsend.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/snd/audiofilebackup.h"
#include "kitbase/snd/lphasevoc.h"
#include "kitbase/unix/lnamedpipe.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/companionprograms.h"
#include "support/findplayrun.h"
#include "support/netpeers.h"
#include "support/nullaudio.h"
#include "support/onscreen.h"
#include "support/openpanellog.h"
#include "support/outputpump.h"
#include "support/savepanellog.h"
#include "support/scopedenv.h"
#include "support/scopedtmpfs.h"
#include "support/scratchfiles.h"
#include "support/smtppeers.h"
#include "support/tracecapture.h"
#include "support/ui.h"
#include "support/usersetting.h"
#include "support/waithelpers.h"

using namespace ca;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// Bytes that tell every position apart.
std::string Pattern(size_t size, int seed)
{
    std::string bytes(size, '\0');
    // Without the i / 251 term the values would come round every 253 bytes, because 253 * 31 is a
    // multiple of 253. With it, seed 0 gives byte 0 the value 0 and byte 253 the value 1, so a
    // block written at the wrong offset is noticed. One step of the seed shifts the bytes by 7,
    // which tells the files of one test apart.
    for (size_t i = 0; i < size; i++)
        bytes[i] = (char)((i * 31 + (size_t)seed * 7 + i / 251) % 253);
    return bytes;
}

// The Trash of the scratch world.
std::string TrashFolder()
{
    // XDG_DATA_HOME has to be set before this is called: std::string cannot be built from the null
    // pointer that getenv returns for a missing variable.
    return std::string(getenv("XDG_DATA_HOME")) + "/Trash";
}

// The browser under test with one change: status text goes into statusLines instead of a status
// window, so that a test can compare the exact lines.
class TestBrowser : public KelvaroFindPlayDlg {
public:
    void LogToStatusWindow(const char* text) override { statusLines.push_back(text); }
    std::vector<std::string> statusLines;
};

template <class Dialog>
Dialog* ModalDialog()
{
    // The modal window's content view leads back to the C++ object that runs it. The result is
    // null both when no window is modal and when the modal one is another kind of dialog, because
    // the cast then fails. Callers can therefore use it to ask whether their dialog came at all.
    appkit::Window* modal = appkit::Application::ModalWindow();
    return modal ? dynamic_cast<Dialog*>(LWindow::GetThisProperty(modal->ContentView())) : nullptr;
}

// A test first fills the scratch folder, then calls Run, which opens a browser on it and hands
// that browser to the test's function. Checks on the files alone can follow after Run, when the
// browser is gone. An ASSERT inside the function leaves just that function, so code placed after
// Run is still reached.
class FindPlayOperationsTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The base class may skip the test. Its return does not end this method, hence the
        // IsSkipped test before anything else is prepared.
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        // Speed, play offset and save folder are kept in the settings and would pass from one test
        // to the next. Tests such as the one on slow play compare these values exactly, so they
        // have to start from nothing.
        for (const char* section : {"FindPlay", "FindWindow", "Player", "FindPlayDlg", "PlayDlg", "LPlayDlgModeless"})
            LUserSettingDeleteSection(section);
        hw->SetDefault(kAudioObjectPropertyScopeOutput,
                       hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn, 2)));
        // The setting names the device by the same text it was added under in the line above;
        // change the two together.
        LUserSettingSetString("Settings", "DefaultSoundOutDevice", "Speakers");
        folder = MakeScratchFolder("findplayoperations");
    }

    // The folder is written to the settings here and not in SetUp, so a test may point the folder
    // member somewhere else before it calls Run, as the one on another volume does. Calling Run
    // several times in one test gives a new browser each time.
    void Run(const std::function<void(TestBrowser&)>& work)
    {
        LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
        TestBrowser browser;
        EXPECT_TRUE(RunFindPlayBrowser(browser, [&] {
            work(browser);
            // The pump holds a reference to a player inside this browser, so it has to go while
            // the browser still exists. This line is reached even when an ASSERT ended work early,
            // since that returns from work alone.
            pump.reset();
        }));
    }

    // The device pulls what the browser's player gives it from now on.
    void Pump(TestBrowser& b)
    {
        // One pump serves the whole Run. It can be made before the player window opens, because
        // the player object it refers to is a member of the browser. Later calls just switch it on
        // again after Hold.
        if (!pump)
            pump = std::make_unique<OutputPump>(*hw, b.player.player.player);
        pump->enabled = true;
    }
    // Nothing more is played until Pump.
    void Hold()
    {
        // Needs an earlier Pump in the same Run: the pointer is empty before that, and Run empties
        // it again at its end.
        pump->enabled = false;
        // Leaves a pull that had already begun the time to finish, so that a position read
        // afterwards stands still.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Looks a recording up by the text its row shows, which is the file name without the
    // extension: "a" for a.wav. Gives the first match, or -1 when there is none. Tests ask again
    // each time instead of keeping a number, since the list may be sorted or scanned anew in
    // between.
    static int RowOf(TestBrowser& b, const std::string& name)
    {
        for (int row = 0; row < b.LVGetCount(kFindPlayList); row++) {
            char text[LSTR] = "";
            b.LVGetString(kFindPlayList, row, text);
            if (name == text)
                return row;
        }
        return -1;
    }
    // Replaces the selection with the named rows. The ASSERT for a missing name returns from this
    // helper and not from the test that called it. The current row is a separate matter: tests
    // that play or edit a recording set it with LVSetCurSel.
    static void Select(TestBrowser& b, const std::vector<std::string>& names)
    {
        b.LVSelectNone(kFindPlayList);
        for (const std::string& name : names) {
            const int row = RowOf(b, name);
            ASSERT_GE(row, 0) << name;
            // The second argument extends the selection; with false, each name would push out the
            // one before it and a single row would stay selected.
            b.LVGetManager(kFindPlayList)->listView()->SelectRowIndexes({row}, true);
        }
        // The selection was changed directly on the list view, so the browser is told here to
        // bring its controls into line with it.
        b.EnableControls();
    }
    static std::vector<std::string> Names(TestBrowser& b)
    {
        std::vector<std::string> names;
        for (int row = 0; row < b.LVGetCount(kFindPlayList); row++) {
            char text[LSTR] = "";
            b.LVGetString(kFindPlayList, row, text);
            names.push_back(text);
        }
        // Sorted, so that tests can compare with a fixed order whatever order the list shows.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The editor, installed in a scratch applications folder and not running; its runs' folder.
    std::string FakeEditor(bool lingers)
    {
        const std::string shared = MakeScratchFolder("Shared Applications");
        // Kept in a member, because the variable has to stay set after this helper returns, for as
        // long as the test gives commands to the browser.
        applications = std::make_unique<ScopedEnv>("KELVARO_APPLICATIONS_FOLDER", shared);
        const std::string runs = MakeScratchFolder("editor-runs");
        char pipe[LSTR];
        LNamedPipeRef::MakeFilePath(pipe, "Aurelle", nullptr);
        // A pipe file left under the editor's name is removed, so that the test begins without a
        // trace of a running editor.
        unlink(pipe);
        MakeFakeCompanion(shared, "Aurelle", lingers, "zar.urovizuvirired.aurelle", runs);
        return runs;
    }
    // Writes a 440 Hz stereo tone into the recordings folder. The default of ten seconds leaves
    // enough to play for the tests that wait for the third or fourth second and then go on from
    // there. Call it before Run for the recording to be in the first scan.
    std::string Tone(const std::string& name, int seconds = 10)
    {
        const std::string path = folder + "/" + name + ".wav";
        EXPECT_TRUE(WritePcmWav(path, StereoSine(440.0, seconds)));
        return path;
    }

    ScopedProgramPictures pictures;
    ScopedNullAudioHardware hw;
    // Declared after hw, so it is destroyed before the hardware it refers to. Normally Run has
    // emptied it by then.
    std::unique_ptr<OutputPump> pump;
    std::string folder;
    std::unique_ptr<ScopedEnv> applications;
};

} // namespace

// Pins three rules of the lookup: case does not matter, the leading dot does ("wav" without it
// counts as unknown), and an unknown or empty extension gets the entry for all files. The texts
// are compared letter by letter, including the missing space in "Apple AIFF(".
TEST(FindPlayFileFilter, EachExtensionNamesItsTypeWhateverItsCase)
{
    struct Case {
        const char* extension;
        const char* text;
    } const cases[] = {
        {".wav", "Wave (*.wav)"},
        {".WAV", "Wave (*.wav)"},
        {".Mp3", "MPEG Layer-3 (*.mp3)"},
        {".wma", "Windows Media Audio (*.wma)"},
        {".ogg", "Ogg Vorbis (*.ogg)"},
        {".aif", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
        {".aiff", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
        {".AIFC", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
        {".au", "Sun AU (*.au)"},
        {".flac", "FLAC (*.flac)"},
        {".aac", "AAC (*.aac)"},
        {".m4a", "MPEG-4 Audio (*.m4a)"},
        {".gsm", "GSM (*.gsm)"},
        {".vox", "Dialogic Vox (*.vox)"},
        {".raw", "Raw Audio (*.raw)"},
        {".rss", "RSS Podcast Audio (*.rss)"},
        {".m3u", "M3U Playlist File (*.m3u)"},
        {".pls", "PLS Playlist File (*.pls)"},
        {".wpl", "WPL Playlist File (*.wpl)"},
        {".amr", "AMR Narrowband Audio (*.amr)"},
        {".mpc", "Musepack Audio (*.mpc)"},
        {".ape", "Monkey's Audio Codec (*.ape)"},
        {".spx", "Speex (*.spx)"},
        {".txt", "Todos los archivos (*.*)"},
        {"wav", "Todos los archivos (*.*)"},
        {"", "Todos los archivos (*.*)"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(LFindPlayDlg<FAPData>::GetFileFilterFromExtension(c.extension), c.text) << c.extension;
}

// ---- Playing

TEST_F(FindPlayOperationsTest, SpaceOpensThePlayerOnTheCurrentRecordingAndItPlaysAtOnce)
{
    const std::string path = Tone("2026-12-01 101500");
    Tone("2026-12-02 093000");
    Run([&](TestBrowser& b) {
        Select(b, {"2026-12-01 101500"});
        b.LVSetCurSel(kFindPlayList, RowOf(b, "2026-12-01 101500"));
        // The pump is ready before the key is pressed, so the position can advance as soon as the
        // player starts.
        Pump(b);
        ASSERT_TRUE(b.EvKeyDown(LKey(' ')));
        ASSERT_TRUE(b.IsPlayerOpen());
        EXPECT_EQ(Setting("FindPlay", "CurrentSpeed"), "100");
        EXPECT_STREQ(b.playerInfo.szPath, path.c_str());
        EXPECT_STREQ(b.playerInfo.title, "2026-12-01 101500");
        EXPECT_EQ(b.playerInfo.options, 0xE1);
        EXPECT_EQ(b.player.wndw->Title(), "2026-12-01 101500");
        EXPECT_TRUE(b.player.IsPlaying());
        ASSERT_TRUE(RunUntil([&] { return b.player.position.GetMilliseconds() >= 1000; }));
        // What the device played is the recording's tone.
        std::vector<int32_t> played = hw->LastOutputUnit()->Played();
        // The samples of both channels lie one after another, so one second of stereo at 44100 Hz
        // is 88200 values. The player has passed 1000 ms by now, so more than that must have
        // reached the device.
        ASSERT_GT(played.size(), 2u * 44100);
        int32_t peak = 0;
        for (int32_t v : played)
            peak = std::max(peak, std::abs(v));
        // This rules out silence. Pitch and length are measured in the test of the slow and fast
        // speeds.
        EXPECT_GT(peak, 0);
        // The player's keys come first while it is open: Space pauses it.
        ASSERT_TRUE(b.EvKeyDown(LKey(' ')));
        EXPECT_TRUE(b.player.IsPaused());
        // The browser closes its player with itself.
    });
}

TEST_F(FindPlayOperationsTest, SlowPlayGoesOnFromTheSamePlaceAndTheOffsetStaysWithItsRecording)
{
    const std::string first = Tone("a");
    const std::string second = Tone("b");
    Run([&](TestBrowser& b) {
        b.LVSetCurSel(kFindPlayList, RowOf(b, "a"));
        Pump(b);
        b.Command(kCmFindPlayPlay, 0);
        ASSERT_TRUE(RunUntil([&] { return b.player.position.GetMilliseconds() >= 3000; }));
        // Nothing is pumped from here to the end of this test. That is why the positions below can
        // be compared exactly: every player opened later stays at the place where it started.
        Hold();
        const int64_t at = b.player.GetPlayPosition().GetMilliseconds();
        ASSERT_GE(at, 3000);
        // Cmd+L: the slow speed of the options (50 %), from where it was.
        b.Command(kCmFindPlaySlow, 0);
        EXPECT_EQ(Setting("FindPlay", "CurrentSpeed"), "50");
        EXPECT_EQ(Setting("FindPlay", "PlayOffset"), std::to_string(at));
        EXPECT_EQ(Setting("FindPlay", "PlayOffsetPath"), first);
        ASSERT_TRUE(b.IsPlayerOpen());
        EXPECT_TRUE(b.player.IsPlaying());
        EXPECT_NE(dynamic_cast<LSRCPhaseVoc*>(b.player.playSource.get()), nullptr);
        // Half speed shows as half the recording's rate: 44100 * 50 / 100 = 22050. The check above
        // makes sure that the phase vocoder is in the path as well.
        EXPECT_EQ(b.player.playSource.GetSampleRate(), 22050);
        EXPECT_EQ(b.player.position.GetMilliseconds(), at);
        // The player counts in samples at the slowed rate. For a place at 3000 ms the expected
        // value is 3000 * 22050 / 1000 = 66150, and 22050 / 10 = 2205 samples, a tenth of a
        // second, are allowed either way.
        EXPECT_NEAR((double)b.player.player.player.GetPositionSample(), at * 22050.0 / 1000, 22050 / 10);

        // Space on the same recording: normal speed, again from the stored place.
        b.Command(kCmFindPlayPlay, 0);
        EXPECT_EQ(Setting("FindPlay", "CurrentSpeed"), "100");
        // At 100 % the phase vocoder must be gone again, while the place in milliseconds is still
        // the one stored when slow play began.
        EXPECT_EQ(dynamic_cast<LSRCPhaseVoc*>(b.player.playSource.get()), nullptr);
        EXPECT_EQ(b.player.position.GetMilliseconds(), at);

        // Another recording starts at its beginning, and the stored place is forgotten.
        b.LVSetCurSel(kFindPlayList, RowOf(b, "b"));
        b.Command(kCmFindPlayPlay, 0);
        EXPECT_STREQ(b.playerInfo.szPath, second.c_str());
        EXPECT_EQ(b.player.position.GetMilliseconds(), 0);
        // 4410 samples are a tenth of a second at 44100 Hz. The player's own count is checked too,
        // since the displayed position alone could read 0 while the sound began elsewhere.
        EXPECT_LT(b.player.player.player.GetPositionSample(), 44100 / 10);
        EXPECT_EQ(Setting("FindPlay", "PlayOffset"), "");
        // And back on the first: from its start too.
        b.LVSetCurSel(kFindPlayList, RowOf(b, "a"));
        b.Command(kCmFindPlayPlay, 0);
        EXPECT_EQ(b.player.position.GetMilliseconds(), 0);
    });
}

// The slow and fast speeds (50 % and 150 %) play a two-second tone for four seconds and for one
// and a third, at the tone's own pitch: what the device played is measured.
TEST_F(FindPlayOperationsTest, TheSlowAndFastSpeedsPlayLongerAndShorterAtTheTonesPitch)
{
    struct Case {
        int command;
        const char* speed;
        double seconds;
    } cases[] = {{kCmFindPlaySlow, "50", 4.0}, {kCmFindPlayFast, "150", 2.0 / 1.5}};
    // Two seconds divided by the speed give the expected lengths: 2 / 0.5 = 4 and 2 / 1.5 = 1.33.
    Tone("a", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Run([&](TestBrowser& b) {
            b.LVSetCurSel(kFindPlayList, RowOf(b, "a"));
            Pump(b);
            b.Command(c.command, 0);
            EXPECT_EQ(Setting("FindPlay", "CurrentSpeed"), c.speed);
            ASSERT_TRUE(b.player.IsPlaying());
            // The device plays at the rate the player gives it.
            const samplerate_t rate = b.player.playSource.GetSampleRate();
            ASSERT_GT(rate, 0);
            // The tone has to play to its end by itself here; a stop from the test would cut the
            // length that is measured below.
            ASSERT_TRUE(RunUntil([&] { return !b.player.IsPlaying(); }));
            std::vector<int32_t> played = hw->LastOutputUnit()->Played();
            const uint32_t channels = hw->LastOutputUnit()->DeviceChannels();
            ASSERT_GT(channels, 0u);
            PcmAudio heard;
            heard.rate = int(rate);
            heard.channels = 1;
            int32_t peak = 0;
            // Stepping by the channel count picks the first channel of each frame.
            for (size_t i = 0; i < played.size(); i += channels)
                peak = std::max(peak, std::abs(played[i]));
            // Besides catching silence, this keeps the scaling below from dividing by zero.
            ASSERT_GT(peak, 0);
            // The left channel brought to 16 bits, its loud part only.
            size_t first = SIZE_MAX, last = 0;
            // Finds the first and the last frame louder than a quarter of the peak, which cuts
            // silence before and after the tone. A sine also drops under that limit around each
            // zero crossing, but those frames lie between the two ends and stay in. If no frame
            // passes, first keeps SIZE_MAX and the next ASSERT fails.
            for (size_t f = 0; f * channels < played.size(); f++) {
                if (std::abs(played[f * channels]) > peak / 4) {
                    first = std::min(first, f);
                    last = f;
                }
            }
            ASSERT_LT(first, last);
            // Scales the loudest sample to 16383, about half of the 16-bit range. The product is
            // formed in 64 bits, because a large 32-bit sample times 16383 does not fit into 32.
            for (size_t f = first; f <= last; f++)
                heard.samples.push_back(short(int64_t(played[f * channels]) * 16383 / peak));
            EXPECT_NEAR(double(heard.Frames()) / heard.rate, c.seconds, 0.1);
            // The tone's pitch: the 440 Hz band stands far above its neighbours an octave off.
            const double at = ToneAmplitude(heard, 0, 0, heard.Frames(), 440.0);
            EXPECT_GT(at, 0.3);
            // 220 and 660 Hz are where the tone would land if the speeds just changed the playing
            // rate: 440 * 0.5 and 440 * 1.5. Finding little there shows that the pitch was held
            // and not merely that 440 Hz is present.
            EXPECT_LT(ToneAmplitude(heard, 0, 0, heard.Frames(), 220.0), at / 10);
            EXPECT_LT(ToneAmplitude(heard, 0, 0, heard.Frames(), 660.0), at / 10);
        });
    }
}

TEST_F(FindPlayOperationsTest, ASpeedChangeWhilePausedGoesOnFromThePausedPlace)
{
    Tone("a");
    Run([&](TestBrowser& b) {
        b.LVSetCurSel(kFindPlayList, RowOf(b, "a"));
        Pump(b);
        b.Command(kCmFindPlayPlay, 0);
        ASSERT_TRUE(RunUntil([&] { return b.player.position.GetMilliseconds() >= 4000; }));
        b.player.Command(kPlayerPause, 0);
        ASSERT_TRUE(b.player.IsPaused());
        // No Hold is needed before this reading, unlike in the slow play test: the pause already
        // keeps the position still.
        const int64_t kept = b.player.position.GetMilliseconds();
        // Cmd+F: the fast speed (150 %), from the paused place.
        b.Command(kCmFindPlayFast, 0);
        EXPECT_EQ(Setting("FindPlay", "CurrentSpeed"), "150");
        EXPECT_EQ(Setting("FindPlay", "PlayOffset"), std::to_string(kept));
        EXPECT_EQ(b.player.position.GetMilliseconds(), kept);
        EXPECT_TRUE(b.player.IsPlaying());
        EXPECT_NE(dynamic_cast<LSRCPhaseVoc*>(b.player.playSource.get()), nullptr);
        // A speed within 93-110 % plays the recording itself.
        b.UDSetInt(kFindPlayFastSpeed, 105);
        b.Command(kCmFindPlayFast, 0);
        EXPECT_EQ(dynamic_cast<LSRCPhaseVoc*>(b.player.playSource.get()), nullptr);
        // The rate stays at the recording's own 44100 and does not become 44100 * 1.05 = 46305, so
        // at 105 % the recording is played unchanged.
        EXPECT_EQ(b.player.playSource.GetSampleRate(), 44100);
    });
}

TEST_F(FindPlayOperationsTest, NextTrackFromThePlayerPlaysTheNextRow)
{
    for (const char* name : {"1", "2", "3"})
        Tone(name, 2);
    Run([&](TestBrowser& b) {
        b.LVSetCurSel(kFindPlayList, RowOf(b, "1"));
        Pump(b);
        b.Command(kCmFindPlayPlay, 0);
        ASSERT_TRUE(b.IsPlayerOpen());
        // Page Down in the player closes it with "next" but tells the browser nothing.
        ASSERT_TRUE(b.EvKeyDown(LKey::FromKeyCode(121)));
        // The key's effect may still be queued in the run loop, so pending work is run before the
        // player is checked.
        ui::RunPending();
        EXPECT_FALSE(b.IsPlayerOpen());
        EXPECT_EQ(b.player.resultValue, 3);
        EXPECT_EQ(b.LVGetCurSel(kFindPlayList), RowOf(b, "1"));
        // The End button (at the end) does: the next row plays.
        b.Command(kCmFindPlayPlay, 0);
        // The button's meaning depends on the position. The player is stopped first so that the
        // time set next stays at the very end, where End asks for the next recording.
        b.player.CmStop();
        b.player.SetTime(b.player.length);
        b.player.Command(kPlayerEnd, 0);
        ASSERT_TRUE(RunUntil([&] { return b.IsPlayerOpen(); }));
        EXPECT_EQ(b.LVGetCurSel(kFindPlayList), RowOf(b, "2"));
        EXPECT_STREQ(b.playerInfo.title, "2");
        // Start within the first second: the previous row.
        b.player.CmStop();
        b.player.Command(kPlayerStart, 0);
        // Waiting for an open player alone could succeed at once, with the one that still belongs
        // to row "2". The row is therefore part of the condition.
        ASSERT_TRUE(RunUntil([&] { return b.IsPlayerOpen() && b.LVGetCurSel(kFindPlayList) == RowOf(b, "1"); }));
        EXPECT_STREQ(b.playerInfo.title, "1");
    });
}

TEST_F(FindPlayOperationsTest, ARecordingGoneSinceTheScanIsSaidOnceAndNothingPlays)
{
    const std::string path = Tone("borrada", 2);
    Run([&](TestBrowser& b) {
        b.LVSetCurSel(kFindPlayList, RowOf(b, "borrada"));
        // Deleted after the scan, so the list still has a row for a file that no longer exists.
        ASSERT_EQ(unlink(path.c_str()), 0);
        AlertLog alerts;
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        Pump(b);
        b.Command(kCmFindPlayPlay, 0);
        // The window's own start (once it runs) says nothing more.
        ui::RunPending();
        // A second alert could come late from queued work. Running the loop, waiting and running
        // it again gives such an alert the chance to appear before the count is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ui::RunPending();
        EXPECT_EQ(alerts.shown.size(), 1u);
        // The path field then holds the text of the error instead of a path.
        EXPECT_STREQ(b.playerInfo.szPath, "Error en ruta de acceso");
        EXPECT_FALSE(b.player.IsPlaying());
    });
}

// ---- Edit

TEST_F(FindPlayOperationsTest, EditOpensTheOneRecordingInTheEditorWaitsAndRescans)
{
    // The editor stays open until the person closes it (here: the helper thread below).
    const std::string runs = FakeEditor(true);
    const std::string path = Tone("entrevista", 2);
    Tone("notas", 2);
    Run([&](TestBrowser& b) {
        // Two rows: nothing.
        Select(b, {"entrevista", "notas"});
        b.Command(kCmFindPlayEdit, 0);
        // With two rows selected the editor must not have been started at all, not even for one of
        // them.
        EXPECT_TRUE(CompanionRuns(runs).empty());
        // One row: the player closes, the editor gets the file and the call waits for its end.
        Select(b, {"entrevista"});
        b.LVSetCurSel(kFindPlayList, RowOf(b, "entrevista"));
        Pump(b);
        b.Command(kCmFindPlayPlay, 0);
        ASSERT_TRUE(b.IsPlayerOpen());
        // Made while the editor had it: the list shows it afterwards.
        std::thread person([&] {
            // This has to happen on a second thread, because the Edit command below does not
            // return until the editor has ended. EndCompanions stands outside the if, so the
            // command is released even when the editor's run was not seen in time.
            if (Eventually([&] { return CompanionRuns(runs).size() == 1; }))
                Tone("nueva", 1);
            EndCompanions(runs);
        });
        b.Command(kCmFindPlayEdit, 0);
        // Joined before the first check. No ASSERT may be put between the thread's start and this
        // line: leaving the function with an unjoined std::thread would end the whole test
        // program.
        person.join();
        EXPECT_FALSE(b.IsPlayerOpen());
        std::vector<CompanionRun> editor = CompanionRuns(runs);
        ASSERT_EQ(editor.size(), 1u);
        EXPECT_THAT(editor[0].arguments, ElementsAre(path));
        // The command came back only once the editor had ended, and rescanned.
        EXPECT_FALSE(ProcessAlive(editor[0].pid));
        EXPECT_GE(RowOf(b, "nueva"), 0);
    });
    // Repeated for the case that an ASSERT left the function above while an editor was still
    // running.
    EndCompanions(runs);
}

// Whatever the recording's name holds, the editor gets it as its one argument.
TEST_F(FindPlayOperationsTest, EditHandsTheEditorTheRecordingAsOneArgumentWhateverItsName)
{
    const std::string runs = FakeEditor(false);
    // Each name would go wrong in its own way if the command were put together as text: a space or
    // an inner quote would split it, a backslash could swallow the next character, "-x" looks like
    // an option, and the last would run a command in a shell.
    const std::vector<std::string> names = {"a b", "e\" -evil \"f", "a\\ b", "-x", "c;$(touch pwned)"};
    for (const std::string& name : names)
        Tone(name, 1);
    Run([&](TestBrowser& b) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            // The folder is emptied for each name, so that the single run found below is the one
            // for this name.
            std::filesystem::remove_all(runs);
            std::filesystem::create_directories(runs);
            Select(b, {name});
            b.LVSetCurSel(kFindPlayList, RowOf(b, name));
            b.Command(kCmFindPlayEdit, 0);
            ASSERT_TRUE(Eventually([&] { return CompanionRuns(runs).size() == 1; }));
            EXPECT_THAT(CompanionRuns(runs)[0].arguments, ElementsAre(folder + "/" + name + ".wav"));
        }
    });
    EXPECT_FALSE(PathExists(folder + "/pwned"));
}

// ---- Save as

TEST_F(FindPlayOperationsTest, SaveAsCopiesOneRecordingToTheChosenPathAndNotOntoItself)
{
    const std::string source = folder + "/entrevista.wav";
    const std::string bytes = Pattern(200000, 1);
    WriteWholeFile(source, bytes);
    const std::string elsewhere = MakeScratchFolder("saveas-target");
    Run([&](TestBrowser& b) {
        b.LVSetCurSel(kFindPlayList, RowOf(b, "entrevista"));
        {
            SavePanelLog panels;
            panels.Choose(elsewhere + "/copia.wav");
            b.Command(kCmFindPlaySaveAs, 0);
            ASSERT_EQ(panels.shown.size(), 1u);
            EXPECT_EQ(panels.shown[0].title, "Guardar grabación como...");
            EXPECT_EQ(panels.shown[0].nameFieldStringValue, "entrevista.wav");
        }
        EXPECT_EQ(ReadWholeFile(elsewhere + "/copia.wav"), bytes);
        // The folder picked in the panel is remembered, without the file name.
        EXPECT_EQ(Setting("FindPlay", "SaveFolder"), elsewhere);
        // Onto its own path: nothing is copied, nothing is said.
        struct stat before {};
        ASSERT_EQ(stat(source.c_str(), &before), 0);
        {
            SavePanelLog panels;
            AlertLog alerts;
            panels.Choose(source);
            b.Command(kCmFindPlaySaveAs, 0);
            EXPECT_THAT(alerts.Lines(), IsEmpty());
        }
        struct stat after {};
        ASSERT_EQ(stat(source.c_str(), &after), 0);
        // An unchanged inode shows that the file was not swapped for a fresh copy of itself, which
        // equal bytes alone would not reveal.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(ReadWholeFile(source), bytes);
        // The folder of the chosen path is remembered even though nothing was copied.
        EXPECT_EQ(Setting("FindPlay", "SaveFolder"), folder);
        // Cancelled: nothing.
        {
            SavePanelLog panels;
            panels.Cancel();
            b.Command(kCmFindPlaySaveAs, 0);
        }
    });
}

// Saving one recording onto a name that is there already asks first; "No" shows the panel
// again and leaves that file exactly as it was.
TEST_F(FindPlayOperationsTest, SaveAsOverAnExistingFileAsksAndNoLeavesItAsItWas)
{
    const std::string source = folder + "/toma.wav";
    const std::string bytes = Pattern(150000, 5);
    WriteWholeFile(source, bytes);
    const std::string old = Pattern(40000, 6);
    enum Answer { kNone, kReplace, kNo };
    // exists puts an older file at the chosen path beforehand; answer is the button pressed on the
    // question, with kNone where no question may come. then matters after kNo.
    struct Case {
        const char* name;
        bool exists;
        Answer answer;
        // After "No": the name chosen in the panel shown again (empty: cancelled).
        const char* then;
    } const cases[] = {
        {"exists, replaced", true, kReplace, nullptr},
        {"exists, no, cancelled", true, kNo, ""},
        {"exists, no, another name", true, kNo, "otra.wav"},
        {"a new name", false, kNone, nullptr},
    };
    Run([&](TestBrowser& b) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string target = MakeScratchFolder("saveas-exists");
            const std::string existing = target + "/toma.wav";
            struct stat before {};
            if (c.exists) {
                WriteWholeFile(existing, old);
                ASSERT_EQ(stat(existing.c_str(), &before), 0);
            }
            b.LVSetCurSel(kFindPlayList, RowOf(b, "toma"));
            {
                SavePanelLog panels;
                AlertLog alerts;
                // The script is laid down in full before the command runs: the first panel's
                // choice, the answer to the question and, after "No", what the second panel gets.
                // A null then queues nothing more, because no second panel is expected.
                panels.Choose(existing);
                if (c.answer != kNone)
                    alerts.Answer(c.answer == kReplace ? appkit::kAlertFirstButtonReturn
                                                       : appkit::kAlertSecondButtonReturn);
                if (c.then && c.then[0])
                    panels.Choose(target + "/" + c.then);
                else if (c.then)
                    panels.Cancel();
                b.Command(kCmFindPlaySaveAs, 0);
                if (c.answer == kNone) {
                    EXPECT_THAT(alerts.Lines(), IsEmpty());
                } else {
                    ASSERT_EQ(alerts.shown.size(), 1u);
                    EXPECT_EQ(alerts.shown[0].messageText, "El archivo ya existe");
                    EXPECT_EQ(alerts.shown[0].informativeText,
                              "Ya existe ese nombre de archivo. ¿Desea sobrescribir el archivo existente?");
                    EXPECT_THAT(alerts.shown[0].buttons,
                                ElementsAre("Sí, sobrescribir el archivo", "No, voy a elegir otro nombre"));
                }
            }
            // Inode, time of change down to the nanosecond, and bytes are all compared, so neither
            // a replacement nor a rewrite with the same contents would pass.
            if (c.answer == kNo) {
                struct stat after {};
                ASSERT_EQ(stat(existing.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
                EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
                EXPECT_EQ(ReadWholeFile(existing), old);
                if (c.then[0]) {
                    EXPECT_EQ(ReadWholeFile(target + "/" + c.then), bytes);
                    // Listing the whole folder also catches a temporary file left behind by the
                    // copy.
                    EXPECT_THAT(FolderFiles(target), testing::UnorderedElementsAre(c.then, "toma.wav"));
                } else {
                    EXPECT_THAT(FolderFiles(target), ElementsAre("toma.wav"));
                }
            } else {
                EXPECT_EQ(ReadWholeFile(existing), bytes);
                EXPECT_THAT(FolderFiles(target), ElementsAre("toma.wav"));
            }
        }
    });
    EXPECT_EQ(ReadWholeFile(source), bytes);
}

TEST_F(FindPlayOperationsTest, ACopyThatCannotFinishLeavesTheExistingFileAsItWas)
{
    const std::string source = folder + "/concierto.wav";
    WriteWholeFile(source, Pattern(300000, 2));
    const std::string small = MakeScratchFolder("saveas-small");
    // The volume holds 131072 bytes. The old file of 20000 fits, the recording of 300000 does not,
    // so the copy is bound to run out of space after it has begun. disk lives to the end of the
    // test, which keeps the volume readable for the checks after Run.
    ScopedTmpfs disk(small, 128 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    const std::string existing = small + "/concierto.wav";
    const std::string old = Pattern(20000, 3);
    WriteWholeFile(existing, old);
    Run([&](TestBrowser& b) {
        b.LVSetCurSel(kFindPlayList, RowOf(b, "concierto"));
        SavePanelLog panels;
        AlertLog alerts;
        panels.Choose(existing);
        // "Sí, sobrescribir el archivo", then the copy's failure.
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        TraceCapture trace;
        b.Command(kCmFindPlaySaveAs, 0);
        ASSERT_EQ(alerts.shown.size(), 2u) << testing::PrintToString(alerts.Lines());
        EXPECT_EQ(alerts.shown[0].messageText, "El archivo ya existe");
        EXPECT_EQ(alerts.shown[1].messageText, "El archivo no se pudo copiar");
        EXPECT_EQ(alerts.shown[1].informativeText, "No pudo guardar concierto.wav en la nueva ubicación");
        // The full disk is told once, in Spanish; the trace says it as the disk's, not as a fault
        // of the program (which would raise the program-error alert as well).
        EXPECT_TRUE(trace.Contains("Process(LProcessCopyFile)  Write failed: No space left on device")) << trace.Text();
        EXPECT_THAT(trace.ErrorLines(), ElementsAre()) << trace.Text();
    });
    // The old file must still be whole and alone in its folder. A copy that wrote straight into it
    // would have destroyed it before the space ran out.
    EXPECT_EQ(ReadWholeFile(existing), old);
    EXPECT_THAT(FolderFiles(small), ElementsAre("concierto.wav"));
}

TEST_F(FindPlayOperationsTest, OneRecordingLargerThanTheStartFoldersFreeSpaceIsRefusedBeforeThePanel)
{
    WriteWholeFile(folder + "/larga.wav", Pattern(300000, 4));
    const std::string small = MakeScratchFolder("saveas-full");
    ScopedTmpfs disk(small, 128 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    LUserSettingSetString("FindPlay", "SaveFolder", small.c_str());
    Run([&](TestBrowser& b) {
        LUserSettingSetString("FindPlay", "SaveFolder", small.c_str());
        b.LVSetCurSel(kFindPlayList, RowOf(b, "larga"));
        SavePanelLog panels;
        AlertLog alerts;
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        b.Command(kCmFindPlaySaveAs, 0);
        // The remembered folder has 131072 bytes at most and the recording needs 300000, so the
        // refusal has to come without a panel ever being shown.
        EXPECT_TRUE(panels.shown.empty());
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].messageText, "Error al guardar");
        EXPECT_EQ(alerts.shown[0].informativeText,
                  "No hay suficiente espacio libre para guardar el archivo. Libere espacio e intente de nuevo.");
    });
    EXPECT_TRUE(FolderFiles(small).empty());
}

TEST_F(FindPlayOperationsTest, SavingSeveralAsksOnceForExistingNamesAndRepeatAppliesToTheRest)
{
    const std::vector<std::string> names = {"a", "b", "c"};
    // Both length and seed differ from file to file, so a copy under the wrong name would be
    // noticed.
    for (size_t i = 0; i < names.size(); i++)
        WriteWholeFile(folder + "/" + names[i] + ".wav", Pattern(50000 + i, (int)i));
    // b and c exist in the target and a does not, so two questions are possible. Overwriting with
    // repeat asks for b and settles c with it: one question. Without repeat c is asked for as
    // well: two. Declining ends the whole save at b, so c is left alone without a second question,
    // even with the box unticked.
    struct Case {
        bool overwrite;
        bool repeat;
        // What the target folder holds afterwards for a, b and c ("new" copied, "old" kept, "" none).
        std::vector<std::string> after;
        size_t questions;
    } const cases[] = {
        {true, true, {"new", "new", "new"}, 1},
        {true, false, {"new", "new", "new"}, 2},
        {false, false, {"new", "old", "old"}, 1},
    };
    for (const Case& c : cases) {
        const std::string target = MakeScratchFolder("saveseveral");
        for (const char* existing : {"b", "c"})
            WriteWholeFile(target + "/" + existing + ".wav", "old " + std::string(existing));
        Run([&](TestBrowser& b) {
            Select(b, names);
            OpenPanelLog folders;
            AlertLog alerts;
            folders.Choose(target);
            // The second argument is the state of the checkbox that repeats the action for the
            // remaining files.
            alerts.Answer(c.overwrite ? appkit::kAlertFirstButtonReturn : appkit::kAlertSecondButtonReturn,
                          c.repeat ? 1 : 0);
            if (c.questions > 1)
                alerts.Answer(appkit::kAlertFirstButtonReturn, 0);
            b.Command(kCmFindPlaySaveAs, 0);
            ASSERT_EQ(alerts.shown.size(), c.questions);
            EXPECT_EQ(alerts.shown[0].messageText, "¿Sobrescribir archivos?");
            EXPECT_EQ(alerts.shown[0].informativeText,
                      "Uno o más archivos seleccionados ya existen en esta ubicación. ¿Desea sobrescribir los "
                      "archivos existentes?");
            EXPECT_EQ(alerts.shown[0].checkBoxTitle, "Repetir la acción en todos los archivos");
            ASSERT_EQ(folders.shown.size(), 1u);
            EXPECT_EQ(folders.shown[0].title, "Guardar grabaciones en la carpeta...");
        });
        // a is "new" in all three cases: it has no rival in the target and comes before the first
        // question, so declining later does not take it back.
        for (size_t i = 0; i < names.size(); i++) {
            const std::string copy = target + "/" + names[i] + ".wav";
            if (c.after[i] == "new")
                EXPECT_EQ(ReadWholeFile(copy), Pattern(50000 + i, (int)i)) << names[i];
            else
                EXPECT_EQ(ReadWholeFile(copy), "old " + names[i]) << names[i];
        }
        EXPECT_EQ(Setting("FindPlay", "SaveFolder"), target);
    }
}

TEST_F(FindPlayOperationsTest, RecordingsThatDoNotFitAreNamedAndTheOthersCopied)
{
    WriteWholeFile(folder + "/a grande.wav", Pattern(600 * 1024, 1));
    WriteWholeFile(folder + "/b pequeña.wav", Pattern(40 * 1024, 2));
    WriteWholeFile(folder + "/c enorme.wav", Pattern(900 * 1024, 3));
    const std::string target = MakeScratchFolder("savefit");
    // Of the 256 KB volume, 40 KB are needed by the middle recording, while the first needs 600
    // and the last 900. The one that fits stands between two that do not, so the save has to carry
    // on past a refusal.
    ScopedTmpfs disk(target, 256 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    Run([&](TestBrowser& b) {
        Select(b, {"a grande", "b pequeña", "c enorme"});
        OpenPanelLog folders;
        AlertLog alerts;
        folders.Choose(target);
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        b.Command(kCmFindPlaySaveAs, 0);
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].messageText, "Error al guardar");
        EXPECT_EQ(alerts.shown[0].informativeText,
                  "No hay suficiente espacio libre para guardar los siguientes archivos:\n\na grande\nc enorme\n\n"
                  "Libere espacio e intente de nuevo.");
    });
    // Nothing may be left of the two large ones, not even a partial file.
    EXPECT_THAT(FolderFiles(target), ElementsAre("b pequeña.wav"));
    EXPECT_EQ(ReadWholeFile(target + "/b pequeña.wav"), Pattern(40 * 1024, 2));
}

// ---- Delete

// Every question the browser asks before a file is replaced or deleted has the answer that keeps
// the file as its default (the button Return and Space choose, which has the focus), and that
// answer keeps every file as it was.
TEST_F(FindPlayOperationsTest, EveryQuestionBeforeReplacingOrDeletingKeepsTheFilesByDefault)
{
    // The two recordings have different pitches, so one taking the other's place would change the
    // contents compared below.
    for (const char* name : {"a", "b"})
        ASSERT_TRUE(WritePcmWav(folder + "/" + name + ".wav", StereoSine(name[0] == 'a' ? 440.0 : 880.0, 1)));
    const std::string target = MakeScratchFolder("questions");
    WriteWholeFile(target + "/a.wav", "an earlier a");
    WriteWholeFile(target + "/b.wav", "an earlier b");
    // Maps each file's name to its bytes. Two such maps differ as soon as a file was added,
    // removed, renamed or changed, so one comparison covers the whole folder.
    auto contents = [](const std::string& where) {
        std::map<std::string, std::string> files;
        for (const std::string& name : FolderFiles(where))
            files[name] = ReadWholeFile(where + "/" + name);
        return files;
    };
    const auto recordings = contents(folder);
    const auto copies = contents(target);
    LUserSettingDeleteSection("Backup");
    // Sends the backup to the folder that already has an a.wav, so that it meets the question
    // about overwriting.
    LUserSettingSetString("Backup", "CompressFolder", target.c_str());
    struct Case {
        const char* name;
        std::function<void(TestBrowser&)> ask;
        const char* caption;
        const char* keeps;
    } const cases[] = {
        {"renaming a recording to another one's name",
         [](TestBrowser& b) { b.EvLVLabelEditFinish(kFindPlayList, RowOf(b, "a"), "b"); },
         "El archivo ya existe", "No, voy a elegir otro nombre"},
        {"saving one recording over a file",
         [&](TestBrowser& b) {
             Select(b, {"a"});
             b.LVSetCurSel(kFindPlayList, RowOf(b, "a"));
             SavePanelLog panels;
             panels.Choose(target + "/a.wav");
             // Keeping the file brings the panel back for another name; this cancels that second
             // panel so that the command can end.
             panels.Cancel();
             b.Command(kCmFindPlaySaveAs, 0);
         },
         "El archivo ya existe", "No, voy a elegir otro nombre"},
        {"saving several recordings over files",
         [&](TestBrowser& b) {
             Select(b, {"a", "b"});
             OpenPanelLog folders;
             folders.Choose(target);
             b.Command(kCmFindPlaySaveAs, 0);
         },
         "¿Sobrescribir archivos?", "Cancelar"},
        {"moving recordings to the Trash",
         [](TestBrowser& b) {
             Select(b, {"a", "b"});
             b.Command(kCmFindPlayDelete, 0);
         },
         "Eliminar", "No"},
        {"backing up over the earlier backup",
         [](TestBrowser& b) {
             Select(b, {"a"});
             // The backup command stays inside its modal dialog, so the presses in that dialog
             // have to be arranged before the command is given.
             PostWhenModal<LAudioFileBackup>([](LAudioFileBackup* d) {
                 ASSERT_NE(d, nullptr);
                 d->Command(IDOK, 0);
                 // Not copying leaves the dialog up.
                 if (d->IsWindowValid())
                     d->Command(IDCANCEL, 0);
             });
             b.Command(kCmFindPlayBackup, 0);
         },
         "Archivos serán sobrescritos", "No copiar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertLog alerts;
        // No answers are queued in this test: each alert gets whatever its default button is,
        // which is the very thing being checked.
        alerts.answerWithTheDefault = true;
        Run(c.ask);
        ASSERT_FALSE(alerts.shown.empty());
        // The last alert is taken as the question, so other messages before it would not disturb
        // the check.
        const AlertLog::Shown& question = alerts.shown.back();
        EXPECT_EQ(question.messageText, c.caption);
        EXPECT_EQ(question.DefaultButton(), c.keeps);
        // Both folders are compared in every case, including the one the operation was not aimed
        // at.
        EXPECT_EQ(contents(folder), recordings);
        EXPECT_EQ(contents(target), copies);
    }
}

TEST_F(FindPlayOperationsTest, DeleteMovesTheSelectedRecordingsIntoTheTrashWithWhereTheyCameFrom)
{
    // The first letters differ, and with them the seeds, so each file in the Trash can be told
    // from the others.
    for (const char* name : {"uno", "dos", "tres", "cuatro"})
        WriteWholeFile(folder + "/" + name + ".wav", Pattern(30000, name[0]));
    Run([&](TestBrowser& b) {
        Select(b, {"dos", "tres", "cuatro"});
        // One of them went since the list was made: the others go without a word about it.
        ASSERT_EQ(unlink((folder + "/cuatro.wav").c_str()), 0);
        {
            AlertLog alerts;
            alerts.Answer(appkit::kAlertFirstButtonReturn);
            b.Command(kCmFindPlayDelete, 0);
            ASSERT_EQ(alerts.shown.size(), 1u);
            EXPECT_EQ(alerts.shown[0].messageText, "Eliminar");
            EXPECT_EQ(alerts.shown[0].informativeText,
                      "¿Está seguro que desea enviar las grabaciones seleccionadas a la papelera?");
        }
        // The row of the file that had already gone disappears too, together with the two that
        // were moved.
        EXPECT_THAT(Names(b), ElementsAre("uno"));
        EXPECT_THAT(b.statusLines, IsEmpty());
        // "No" keeps everything.
        Select(b, {"uno"});
        AlertLog alerts;
        alerts.Answer(appkit::kAlertSecondButtonReturn);
        b.Command(kCmFindPlayDelete, 0);
        EXPECT_THAT(Names(b), ElementsAre("uno"));
    });
    for (const char* name : {"dos", "tres"}) {
        const std::string file = std::string(name) + ".wav";
        EXPECT_FALSE(PathExists(folder + "/" + file));
        // The Trash keeps the file itself under files and its origin under info, in a .trashinfo
        // file of the same name. The desktop needs both to put a recording back.
        EXPECT_EQ(ReadWholeFile(TrashFolder() + "/files/" + file), Pattern(30000, name[0]));
        EXPECT_THAT(ReadWholeFile(TrashFolder() + "/info/" + file + ".trashinfo"),
                    HasSubstr("\nPath=" + folder + "/" + file + "\n"));
    }
    EXPECT_TRUE(PathExists(folder + "/uno.wav"));
    // The desktop's own view of the Trash, where it can be asked.
    if (ProgramInPath("trash-list")) {
        // The list is sent to standard error, because that is the stream the checks read from the
        // result.
        ChildResult list = RunProgram({"sh", "-c", "trash-list >&2"});
        EXPECT_THAT(list.stderrText, HasSubstr(folder + "/dos.wav"));
        EXPECT_THAT(list.stderrText, HasSubstr(folder + "/tres.wav"));
    } else if (ProgramInPath("gio")) {
        ChildResult list = RunProgram({"sh", "-c", "gio list -a trash::orig-path trash:// >&2"});
        // Without the desktop's virtual file system on this bus gio cannot open trash:// at all.
        if (list.ExitCode() == 0) {
            EXPECT_THAT(list.stderrText, HasSubstr(folder + "/dos.wav"));
            EXPECT_THAT(list.stderrText, HasSubstr(folder + "/tres.wav"));
        }
    }
}

TEST_F(FindPlayOperationsTest, ARecordingTheTrashCannotTakeStaysWhereItIs)
{
    WriteWholeFile(folder + "/queda.wav", Pattern(30000, 9));
    // The Trash cannot be made: its place is a file.
    LFile::DeleteFolderTree(TrashFolder().c_str());
    // With a plain file in this place no folder can be created there, so moving to the Trash fails
    // whatever rights the user has.
    WriteWholeFile(TrashFolder(), "not a folder");
    Run([&](TestBrowser& b) {
        Select(b, {"queda"});
        AlertLog alerts;
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        // The first answer confirms the deletion, this one closes the message about the recording
        // that stayed.
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        TraceCapture trace;
        b.Command(kCmFindPlayDelete, 0);
        EXPECT_THAT(Names(b), ElementsAre("queda"));
        EXPECT_THAT(b.statusLines, ElementsAre("Unable to delete: " + folder + "/queda.wav"));
        EXPECT_THAT(trace.Text(), HasSubstr("LFindPlayDlg<T>::CmDelete cannot delete path: " + folder + "/queda.wav"));
        // Ordinary trouble: the person is told which recording stayed and why; no error line.
        EXPECT_THAT(trace.ErrorLines(), IsEmpty());
        ASSERT_EQ(alerts.shown.size(), 2u);
        EXPECT_EQ(alerts.shown[1].messageText, "Eliminar");
        EXPECT_EQ(alerts.shown[1].informativeText,
                  "No se pudo enviar a la papelera la grabación \"queda.wav\". El disco donde está no tiene una "
                  "papelera que se pueda usar. El archivo sigue en su lugar, sin cambios.");
    });
    // Takes the plain file away again, so that the place is free for a real Trash folder.
    unlink(TrashFolder().c_str());
    EXPECT_EQ(ReadWholeFile(folder + "/queda.wav"), Pattern(30000, 9));
}

// A file named only by its extension cannot be told by a row's name: it is not listed, and
// what is listed can be played, renamed and deleted.
TEST_F(FindPlayOperationsTest, AFileNamedOnlyByItsExtensionIsNotListed)
{
    WriteWholeFile(folder + "/.wav", Pattern(1000, 1));
    WriteWholeFile(folder + "/otra.wav", Pattern(1000, 2));
    Run([&](TestBrowser& b) { EXPECT_THAT(Names(b), ElementsAre("otra")); });
    // Left out of the list, but not touched on disk.
    EXPECT_EQ(ReadWholeFile(folder + "/.wav"), Pattern(1000, 1));
}

// On this system a backslash is part of a file's name: such a recording is listed by its whole
// name, renamed and moved to the Trash.
TEST_F(FindPlayOperationsTest, ARecordingWithABackslashInItsNameIsHandledWhole)
{
    // In the source the backslash is doubled; the file's name is a, one backslash, a space and b.
    // Code that took the backslash for a folder separator would see just " b.wav".
    WriteWholeFile(folder + "/a\\ b.wav", Pattern(2000, 1));
    WriteWholeFile(folder + "/d\\ e.wav", Pattern(2000, 2));
    Run([&](TestBrowser& b) {
        EXPECT_THAT(Names(b), ElementsAre("a\\ b", "d\\ e"));
        Select(b, {"a\\ b"});
        b.LVSetCurSel(kFindPlayList, RowOf(b, "a\\ b"));
        // Ends an in-place rename as the list would. The new name is given without an extension,
        // and the file keeps its .wav, as the check after Run shows.
        b.EvLVLabelEditFinish(kFindPlayList, RowOf(b, "a\\ b"), "nuevo");
        Select(b, {"d\\ e"});
        AlertLog alerts;
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        b.Command(kCmFindPlayDelete, 0);
        EXPECT_THAT(Names(b), ElementsAre("nuevo"));
    });
    EXPECT_EQ(ReadWholeFile(folder + "/nuevo.wav"), Pattern(2000, 1));
    EXPECT_EQ(ReadWholeFile(TrashFolder() + "/files/d\\ e.wav"), Pattern(2000, 2));
    EXPECT_FALSE(PathExists(folder + "/a\\ b.wav"));
    EXPECT_FALSE(PathExists(folder + "/d\\ e.wav"));
}

// Recordings on another volume go to that volume's own trash, never into a trash folder there
// that another user owns; the refused one is named to the person and stays as it was.
TEST_F(FindPlayOperationsTest, DeleteOnAnotherVolumeUsesOnlyTheUsersOwnTrashThere)
{
    const std::string top = MakeScratchFolder("usb");
    ScopedTmpfs volume(top, 1024 * 1024);
    if (!volume.Mounted())
        GTEST_SKIP() << volume.Why();
    // Changed before Run, which passes the folder on to the settings. The recordings now lie on a
    // volume other than the one with the usual Trash.
    folder = top + "/grabaciones";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteWholeFile(folder + "/toma.wav", Pattern(3000, 7));
    // The user's trash at the top of a volume carries the numeric user id in its name. The test
    // makes that very folder first and then gives it to someone else.
    const std::string own = top + "/.Trash-" + std::to_string((unsigned)getuid());
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    // Giving a folder to another user needs the matching privilege, so without it the test stops
    // here. The offset just makes sure that the owner is not the current user.
    ASSERT_EQ(chown(own.c_str(), getuid() + 4321, getgid()), 0);
    Run([&](TestBrowser& b) {
        Select(b, {"toma"});
        {
            AlertLog alerts;
            alerts.Answer(appkit::kAlertFirstButtonReturn);
            alerts.Answer(appkit::kAlertFirstButtonReturn);
            b.Command(kCmFindPlayDelete, 0);
            ASSERT_EQ(alerts.shown.size(), 2u);
            EXPECT_EQ(alerts.shown[1].informativeText,
                      "No se pudo enviar a la papelera la grabación \"toma.wav\". El disco donde está no tiene una "
                      "papelera que se pueda usar. El archivo sigue en su lugar, sin cambios.");
        }
        EXPECT_EQ(ReadWholeFile(folder + "/toma.wav"), Pattern(3000, 7));
        // The other user's folder must not have received anything. It also has to be empty for the
        // rmdir below to succeed.
        EXPECT_TRUE(FolderFiles(own).empty());
        // Once that folder is gone the volume gets the user's own.
        ASSERT_EQ(rmdir(own.c_str()), 0);
        Select(b, {"toma"});
        AlertLog alerts;
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        b.Command(kCmFindPlayDelete, 0);
        EXPECT_THAT(Names(b), IsEmpty());
    });
    EXPECT_EQ(ReadWholeFile(own + "/files/toma.wav"), Pattern(3000, 7));
    // On a volume's own trash the origin is written relative to the top of the volume, so it stays
    // right when the volume is mounted elsewhere. In the user's main Trash the path is the full
    // one, as the delete test above expects.
    EXPECT_THAT(ReadWholeFile(own + "/info/toma.wav.trashinfo"), HasSubstr("\nPath=grabaciones/toma.wav\n"));
    if (ProgramInPath("trash-list")) {
        ChildResult list = RunProgram({"sh", "-c", "trash-list >&2"});
        // The space before and the line end after make sure that the full path is matched and not
        // just a part of a longer one.
        EXPECT_THAT(list.stderrText, HasSubstr(" " + folder + "/toma.wav\n"));
    }
}

// ---- E-mail

TEST_F(FindPlayOperationsTest, EmailWithTwoRowsDoesNothing)
{
    for (const char* name : {"a", "b"})
        WriteWholeFile(folder + "/" + name + ".wav", Pattern(1000, name[0]));
    Run([&](TestBrowser& b) {
        Select(b, {"a", "b"});
        bool dialogCame = false;
        // Posted before the command, because a dialog would keep the command from returning. If
        // one did come, it is cancelled here so that the test fails with a message instead of
        // hanging.
        cf::RunLoop::Post([&] {
            if (LEmailSend* send = ModalDialog<LEmailSend>()) {
                dialogCame = true;
                send->Command(IDCANCEL, 0);
            }
        });
        b.Command(kCmFindPlayEmail, 0);
        // When no dialog came, the posted function may still be waiting. It has to run now, while
        // dialogCame, which it refers to, still exists.
        ui::RunPending();
        EXPECT_FALSE(dialogCame);
    });
}

// "Enviar por correo" on one recording, through the SMTP route the settings name: the message
// reaches the local server over STARTTLS with AUTH LOGIN, the recording attached byte-exact.
TEST_F(FindPlayOperationsTest, EmailingARecordingDeliversItToTheServerAttached)
{
    const TestCertificates& certificates = TestCertificates::Get();
    ASSERT_TRUE(certificates.ok) << certificates.why;
    // The local server shows a certificate from the tests' own authority, which has to be trusted
    // while the message is sent for the encrypted connection to be accepted.
    ScopedTrustedTestCA trust;
    AiosmtpdServer server("cuenta@example.org", "clave de prueba");
    ASSERT_TRUE(server.Listening()) << server.Why();
    const std::string bytes = Pattern(250000, 5);
    WriteWholeFile(folder + "/2026-12-15 101500.wav", bytes);
    // A second recording in the folder, so that attaching the right one depends on the selection.
    WriteWholeFile(folder + "/otra.wav", Pattern(1000, 6));
    LUserSettingDeleteSection("Email");
    // Of the ways to send, the SMTP host alone is switched on. Host and account are those of the
    // local server started above, and nothing is left to settings from an earlier test.
    for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
             {"UseAppleMail", "0"},
             {"UseSendMail", "0"},
             {"UseSMTPHost", "1"},
             {"SendDirect", "0"},
             {"MailSMTPHost", server.Host()},
             {"SMTPUserName", "cuenta@example.org"},
             {"UseSSL", "1"},
             {"ReplyToEmail", "cuenta@example.org"},
             {"SetViewed", "1"},
             {"DefaultsSet", "1"}})
        ASSERT_TRUE(LUserSettingSetString("Email", key, value.c_str()));
    // Stored apart from the other values through the password function. It has to equal the one
    // the server was started with, or the login checked below fails.
    ASSERT_TRUE(LUserSettingSetPassword("Email", "SMTPPassword", "clave de prueba"));
    Run([&](TestBrowser& b) {
        Select(b, {"2026-12-15 101500"});
        bool came = false;
        // Queued first, since the command stays in the dialog until it is closed. came records
        // that the dialog was there, because the early return for a missing one would otherwise
        // pass unnoticed.
        cf::RunLoop::Post([&] {
            LEmailSend* send = ModalDialog<LEmailSend>();
            came = send != nullptr;
            if (!send)
                return;
            EXPECT_STREQ(send->szAttachment, (folder + "/2026-12-15 101500.wav").c_str());
            send->SetText(IDC_EMAILSEND_TO, "destino@example.com");
            send->Command(IDOK, 0);
            // After a failed delivery the dialog may stay open. Cancelling it lets the command
            // return, so that the checks on the server's log can report what went wrong.
            if (send->IsWindowValid())
                send->Command(IDCANCEL, 0);
        });
        b.Command(kCmFindPlayEmail, 0);
        EXPECT_TRUE(came);
    });
    // The server writes its log independently of the browser, so the test waits for the entry
    // before it reads any of the stored files.
    ASSERT_TRUE(server.WaitForText("message 1")) << server.Log();
    EXPECT_THAT(server.Log(), HasSubstr("auth cuenta@example.org tls=True ok"));
    const std::string summary = ReadWholeFile(server.Store() + "/1.json");
    EXPECT_THAT(summary, HasSubstr("\"to\": [\"destino@example.com\"]"));
    EXPECT_THAT(summary, HasSubstr("\"subject\": \"Kelvaro, grabadora de audio del sistema. Datos adjuntos\""));
    EXPECT_THAT(summary, HasSubstr("\"filename\": \"2026-12-15 101500.wav\""));
    // The attachment as the server decoded and stored it. Comparing all 250000 bytes shows that
    // the encoding for the mail lost nothing.
    EXPECT_EQ(ReadWholeFile(server.Store() + "/1.part1"), bytes);
}
