// The player window over the scriptable audio hardware: a pump thread stands for the device and
// pulls what the player gives it, the hardware keeps what every closed unit played, and the
// samples of the recording tell which frame they are, so each test reads where playing really
// started, stopped and resumed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/playertestsources.h"
#include "appkit/nativewidget_p.h"
#include "kitbase/gui/lplayerbasedlg.h"
#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoavolumesliderimpl.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lwavefile.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/popupbutton.h"
#include "platform/coreaudio/nullaudiooutputunit.h"
#include "support/alertlog.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/nullaudio.h"
#include "support/onscreen.h"
#include "support/outputpump.h"
#include "support/playdevices.h"
#include "support/scratchfiles.h"
#include "support/ui.h"
#include "support/waithelpers.h"

using namespace ca;

namespace {

// Frames per second of the recordings made here. A millisecond is 44.1 frames, so a time kept in
// whole milliseconds does not name an exact frame, and expected frames are worked out with
// MsToSamples.
constexpr int kRate = 44100;

// Gives the player its sound: each request runs make again, so playing and scanning get separate
// sources with separate read positions.
class TestInfo : public LPlayerBaseInfo {
public:
    // Must hold a callable before the player asks for a source, since calling an empty
    // std::function throws. The fixture's SetUp puts a default here.
    std::function<LSoundSource()> make;
    int opened = 0;
    void OpenSource(LSoundSource& source) override
    {
        opened++;
        source = make();
    }
    void OpenSourceNormalSpeed(LSoundSource& source) override { source = make(); }
};

// A concrete player: the controls in plain rows, and the times the player told.
class TestPlayer : public LPlayerBaseDlg {
public:
    using LPlayerBaseDlg::LPlayerBaseDlg;
    // A test that fails an ASSERT returns before its own Close, so the window may still be open
    // here. Tests that did close it skip this.
    ~TestPlayer() override
    {
        if (IsWindowValid())
            LMacWindow::Close(IDCANCEL);
    }

    // Times told by the player, in milliseconds and in the order told. The vector only grows, so
    // its size serves as a mark for "from now on".
    std::vector<int64_t> times;
    // Counts stop notices. Tests that play more than once note the count before playing and wait
    // for it to rise.
    int stops = 0;

    void spntfTime(LSoundTime t, long value) override
    {
        // Recorded before the base class handles the notice, so the list has it whatever the base
        // does with the window.
        times.push_back(t.GetMilliseconds());
        LPlayerBaseDlg::spntfTime(t, value);
    }
    void spntfStop(long value) override
    {
        stops++;
        LPlayerBaseDlg::spntfStop(value);
    }
    // Takes the window's size in pixels. The wave, position slider and button row use the full
    // width, and the time display shares the middle with level, volume and device list.
    void LayoutControls(int w, int h) override
    {
        const int m = 8, row = 28;
        MoveControlPixels(kPlayerWave, m, m, w - 2 * m, 80);
        MoveControlPixels(kPlayerPosition, m, 96, w - 2 * m, row);
        MoveControlPixels(kPlayerTime, m, 130, w / 2 - 2 * m, 40);
        MoveControlPixels(kPlayerLevel, w / 2, 130, w / 2 - m, 16);
        MoveControlPixels(kPlayerVolume, w / 2, 150, w / 2 - m, row);
        MoveControlPixels(kPlayerDeviceList, w / 2, 182, w / 2 - m, row);
        // Seven buttons with eight margins around them: a width of 640 gives (640 - 64) / 7 = 82
        // pixels each, at x = 8, 98, 188 and so on. Another control id between Play and End would
        // push the row past the right edge.
        const int bw = (w - 8 * m) / 7;
        int x = m;
        for (int cid = kPlayerPlay; cid <= kPlayerEnd; cid++, x += bw + m)
            MoveControlPixels(cid, x, std::min(h - row - m, 216), bw, row);
    }
    // -1 stands for no time told yet, which is below any time a test waits for.
    int64_t LastTime() const { return times.empty() ? -1 : times.back(); }
};

// The frames a run of device output carries, decoded.
std::vector<int64_t> Frames(const std::vector<int32_t>& played, size_t from = 0)
{
    // Output is interleaved stereo, and the two samples of a frame together encode its number. The
    // from argument counts samples, not frames, so a size of Played() can be passed as it is.
    std::vector<int64_t> frames;
    // Steps by whole frames, and the i + 1 test leaves out a lone last sample instead of reading
    // past the end.
    for (size_t i = from; i + 1 < played.size(); i += 2)
        frames.push_back(PositionSource::Decode(played[i], played[i + 1]));
    return frames;
}

// Opens one player at a time on simulated hardware with two output devices. A typical test chooses
// a recording, calls Open, sends commands while the pump pulls sound, then holds the device and
// compares Played() with the window's state.
class PlayerDialogTest : public WindowTest {
protected:
    // The transport buttons' pictures come from the program's resources.
    ScopedProgramPictures pictures;
    // Declared before the dialog and the pump, so it is destroyed after them; both use this
    // hardware.
    ScopedNullAudioHardware hw;
    AudioDeviceID speakers = 0;
    AudioDeviceID headphones = 0;
    TestInfo info;
    std::unique_ptr<TestPlayer> dialog;
    // Refers to the player inside the dialog, so it has to be reset before the dialog is closed or
    // replaced. The tests that open several windows do this by hand each time.
    std::unique_ptr<OutputPump> pump;

    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it is checked again before
        // the hardware is touched.
        if (IsSkipped())
            return;
        speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn, 2));
        headphones = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB, 2));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
        // User settings outlast a single window, so both are overwritten here; otherwise the
        // volume or device left by one test would decide how the next one starts.
        LUserSettingSetString("Player", "VolumeDB", "");
        LUserSettingSetString("Player", "Device", "");
        // The default is a minute long, which leaves room to play for 20 seconds and wind in
        // either direction without meeting an end.
        Recording([] { return LSoundSource(new PositionSource(kRate, 60 * kRate)); });
    }
    void TearDown() override
    {
        // The pump goes first because its thread pulls from the player that the dialog owns.
        pump.reset();
        dialog.reset();
        WindowTest::TearDown();
    }

    // Call it before Open, since the window asks for its sources from then on.
    void Recording(std::function<LSoundSource()> make) { info.make = std::move(make); }

    // An ASSERT in here returns from Open alone, not from the test that called it; the test is
    // marked failed but goes on with its next line.
    void Open(uint16_t options = 0)
    {
        // Options and title are set before the dialog is built, because the constructor is handed
        // this info.
        info.options = options;
        snprintf(info.title, sizeof info.title, "%s", "Grabación de prueba");
        dialog = std::make_unique<TestPlayer>(info);
        // Bound to this dialog's player, so every Open needs a new pump. It starts out pulling, as
        // tests play right after Open without enabling it.
        pump = std::make_unique<OutputPump>(*hw, dialog->player.player);
        ASSERT_TRUE(dialog->OpenModeless(nullptr, "PlayerDialogTest", 81, 32, 40, 20));
        ASSERT_TRUE(ui::WaitExposed(*dialog->wndw));
        ui::RunPending();
        // Started once the window is on screen, when the strip has its real size.
        dialog->StartWaveScan();
    }

    bool Playing() const { return dialog->IsPlayerPlaying(); }
    // Until the player tells a time at or after ms from now on.
    bool RunUntilTime(int64_t ms)
    {
        // The last time told may already be past ms, for example after a seek back from 3000 to
        // 2100. Asking for a new entry as well keeps such an old time from ending the wait.
        const size_t from = dialog->times.size();
        return RunUntil([&] { return dialog->times.size() > from && dialog->LastTime() >= ms; });
    }
    // Holds the device: nothing more is played until Resume.
    void HoldDevice()
    {
        // With the device held, the output and the position stand still, so a test can read one
        // after the other and compare them. Set enabled back to true before waiting for more
        // sound.
        pump->enabled = false;
        // A pull in progress ends within a slice.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool ButtonDown(int cid)
    {
        // A control that is missing or of another class gives a null pointer and reads as not
        // down, so a false result alone does not prove that the button exists.
        auto* button = dynamic_cast<LCocoaButtonImpl*>(LMacWindow::GetControlHandle(dialog->hwndDlg, cid));
        return button && button->isDown();
    }
    // Everything played so far, in order: the closed units', then the open unit's.
    std::vector<int32_t> Played()
    {
        // Stops, seeks and winds can close one unit and open another. Joining the closed units'
        // output with the open one's keeps a size taken earlier usable as the start index of what
        // came after it.
        std::vector<int32_t> all = hw->PlayedByClosedUnits();
        // Without an open unit, the closed units' output is the whole answer.
        if (NullAudioOutputUnit* unit = hw->LastOutputUnit()) {
            std::vector<int32_t> open = unit->Played();
            all.insert(all.end(), open.begin(), open.end());
        }
        return all;
    }
};

} // namespace

TEST_F(PlayerDialogTest, PlayNearTheEndStartsOverElseWhereThePositionIs)
{
    // One second long, so the cases lie on both sides of the point 100 ms before the end: 901 and
    // 950 start over at frame 0, while 899 and 500 play from where they are. 900 itself is not
    // tested.
    Recording([] { return LSoundSource(new PositionSource(kRate, kRate)); });
    Open();
    struct Case {
        int64_t positionMs;
        int64_t firstFrame;
    } cases[] = {{950, 0}, {901, 0}, {899, LPlayerBaseDlg::MsToSamples(899, kRate)}, {500, 22050}, {0, 0}};
    for (const Case& c : cases) {
        // Marks for this case: the output index where its sound begins, and the stops seen so far.
        // All five cases run in the same window.
        const size_t before = Played().size();
        const int stops = dialog->stops;
        // Written straight into the field, without a seek command, so the Play below has to take
        // its start from it.
        dialog->position = LSoundTime(c.positionMs);
        dialog->Command(kPlayerPlay, 0);
        ASSERT_TRUE(Playing()) << c.positionMs;
        // Played to the end of the recording: the window is back at 0.
        ASSERT_TRUE(RunUntil([&] { return dialog->stops > stops; })) << c.positionMs;
        std::vector<int64_t> frames = Frames(Played(), before);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), c.firstFrame) << c.positionMs;
        // Frames count from 0, so the last of 44100 is 44099; nothing at the end was dropped.
        EXPECT_EQ(frames.back(), kRate - 1);
        EXPECT_EQ(dialog->position.GetMilliseconds(), 0);
        EXPECT_STREQ(dialog->timeDisplay.GetText(), "0:00:00.00");
    }
}

TEST_F(PlayerDialogTest, PauseThenPlayContinuesFromTheSameSampleAndStopGoesBackToZero)
{
    Open();
    for (int cid = kPlayerPlay; cid <= kPlayerEnd; cid++) {
        auto* button = dynamic_cast<LCocoaButtonImpl*>(LMacWindow::GetControlHandle(dialog->hwndDlg, cid));
        ASSERT_NE(button, nullptr);
        EXPECT_NE(button->GetImage(), nullptr) << "button " << cid << " has no picture";
    }
    // Pause with nothing playing: at 0, the pause button latched.
    dialog->Command(kPlayerPause, 0);
    EXPECT_TRUE(dialog->paused);
    EXPECT_TRUE(ButtonDown(kPlayerPause));
    EXPECT_EQ(dialog->position.GetMilliseconds(), 0);

    // The same command works both ways: here it leaves the pause and plays, and further down it
    // pauses the playing recording.
    dialog->Command(kCmPlayerPlayPause, 0);
    ASSERT_TRUE(Playing());
    EXPECT_FALSE(dialog->paused);
    EXPECT_TRUE(ButtonDown(kPlayerPlay));
    ASSERT_TRUE(RunUntilTime(2000));
    // Held before pausing, so that the last frame in Played() and the paused position describe the
    // same moment.
    HoldDevice();
    dialog->Command(kCmPlayerPlayPause, 0);
    EXPECT_FALSE(Playing());
    EXPECT_TRUE(dialog->paused);
    EXPECT_TRUE(ButtonDown(kPlayerPause));
    // The player's output does stop on a pause, but the window must show that as a pause and not
    // latch the Stop button.
    EXPECT_FALSE(ButtonDown(kPlayerStop));
    std::vector<int64_t> first = Frames(Played());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 0);
    const int64_t heard = first.back();
    const int64_t pausedAt = dialog->position.GetMilliseconds();
    EXPECT_GE(pausedAt, 2000);
    // The pause kept its place; the stop it made did not reset the window.
    EXPECT_NE(std::string(dialog->timeDisplay.GetText()), "0:00:00.00");

    const size_t before = Played().size();
    // The pump is still off from the hold, and without it no time would ever be told.
    pump->enabled = true;
    dialog->Command(kPlayerPlay, 0);
    ASSERT_TRUE(Playing());
    ASSERT_TRUE(RunUntilTime(pausedAt + 1000));
    HoldDevice();
    dialog->Command(kPlayerStop, 0);
    EXPECT_FALSE(Playing());
    std::vector<int64_t> second = Frames(Played(), before);
    ASSERT_FALSE(second.empty());
    // Where the pause was, to the millisecond the time keeps.
    EXPECT_EQ(second.front(), LPlayerBaseDlg::MsToSamples(pausedAt, kRate));
    // At the latest, the second run starts with the frame after the last one heard; a higher
    // number would mean skipped sound.
    EXPECT_LE(second.front(), heard + 1);
    // At the earliest, it repeats the part of a millisecond lost to rounding, up to 44 frames. If
    // frame 88239 was heard last, the next one lies at 2000.9 ms, is kept as 2000, and play
    // resumes at frame 88200.
    EXPECT_GT(second.front(), heard - kRate / 1000 - 1);
    EXPECT_STREQ(dialog->timeDisplay.GetText(), "0:00:00.00");
    EXPECT_EQ(dialog->TBGetPosition(kPlayerPosition), 0);
    EXPECT_EQ(dialog->position.GetMilliseconds(), 0);
    EXPECT_TRUE(ButtonDown(kPlayerStop));
}

TEST_F(PlayerDialogTest, HeldLeftArrowWhilePlayingRewindsThenResumesWhereItReached)
{
    Open();
    dialog->Command(kPlayerPlay, 0);
    ASSERT_TRUE(RunUntilTime(20000));
    HoldDevice();
    const size_t before = Played().size();
    // Key code 123 is the left arrow on a Mac keyboard. The press goes to the window itself, not
    // to a button.
    ui::KeyPress(*dialog->wndw, 123);
    EXPECT_TRUE(dialog->rewinding);
    EXPECT_TRUE(ButtonDown(kPlayerRewind));
    const int64_t windFrom = dialog->position.GetMilliseconds();
    EXPECT_GE(windFrom, 20000);
    // Repeats of the held key start nothing new.
    const int opened = hw->OutputUnitsOpened();
    // The last argument marks the press as an auto-repeat. Were it taken as a new press, the wind
    // would begin again and open another output unit.
    ui::KeyPress(*dialog->wndw, 123, 0, true);
    ui::KeyPress(*dialog->wndw, 123, 0, true);
    EXPECT_EQ(hw->OutputUnitsOpened(), opened);

    pump->enabled = true;
    // Back 3 s, and heard so: on a busy machine the device may play the wind's first steps only
    // after the position has gone on.
    auto woundBack = [&] {
        // The position is checked first because it costs little; the whole output is decoded only
        // once the position has gone back far enough.
        if (dialog->position.GetMilliseconds() >= windFrom - 3000)
            return false;
        std::vector<int64_t> heard = Frames(Played(), before);
        return heard.size() > 2 && heard.back() < heard.front() - 3 * kRate;
    };
    ASSERT_TRUE(RunUntil(woundBack));
    HoldDevice();
    // What the wind played went backwards.
    std::vector<int64_t> wind = Frames(Played(), before);
    // A sample index, like resumedAt below, while wind.size() counts frames.
    const size_t windEnd = Played().size();
    ASSERT_GT(wind.size(), 2u);
    EXPECT_LT(wind.back(), wind.front() - 3 * kRate);
    // Read before the key is released, while the device is held, because the release starts
    // playing and the position then moves on.
    const int64_t reached = dialog->position.GetMilliseconds();
    ui::KeyRelease(*dialog->wndw, 123);
    EXPECT_FALSE(dialog->rewinding);
    ASSERT_TRUE(Playing());
    EXPECT_FALSE(ButtonDown(kPlayerRewind));
    // Taken after the release but with the pump still off, so sound from the resumed play comes
    // after this mark.
    const size_t resumedAt = Played().size();
    pump->enabled = true;
    ASSERT_TRUE(RunUntilTime(reached + 500));
    HoldDevice();
    dialog->Command(kPlayerPause, 0);
    // Starts from the later of the two marks, which leaves out the wind's output in either case.
    std::vector<int64_t> resumed = Frames(Played(), std::max(windEnd, resumedAt));
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front(), LPlayerBaseDlg::MsToSamples(reached, kRate));
    EXPECT_LT(resumed.front(), LPlayerBaseDlg::MsToSamples(windFrom, kRate));
    // Normal speed again: frame after frame.
    for (size_t i = 1; i < std::min<size_t>(resumed.size(), 20000); i++)
        ASSERT_EQ(resumed[i], resumed[i - 1] + 1) << i;
}

TEST_F(PlayerDialogTest, HeldLeftArrowWhileStoppedLeavesThePlayerStoppedWhereTheWindReached)
{
    Open();
    dialog->position = LSoundTime(30000);
    ui::KeyPress(*dialog->wndw, 123);
    ASSERT_TRUE(dialog->rewinding);
    // Noted when the wind begins: nothing was playing, so the release must not start anything.
    EXPECT_EQ(dialog->stayStoppedAfterWind, 1);
    // At least a second of winding, so that the position checked after the release is clearly not
    // the starting one.
    ASSERT_TRUE(RunUntil([&] { return dialog->position.GetMilliseconds() < 29000; }));
    ui::KeyRelease(*dialog->wndw, 123);
    EXPECT_FALSE(dialog->rewinding);
    EXPECT_FALSE(Playing());
    EXPECT_LT(dialog->position.GetMilliseconds(), 29000);
    // Above 0 shows that ending the wind kept its place, unlike a Stop, which goes back to the
    // start.
    EXPECT_GT(dialog->position.GetMilliseconds(), 0);
}

TEST_F(PlayerDialogTest, FastForwardPastTheEndIsHeldThereAndOnReleasePlayStartsOver)
{
    // Three seconds, played from about the first, so the wind meets the end soon.
    Recording([] { return LSoundSource(new PositionSource(kRate, 3 * kRate)); });
    Open();
    dialog->Command(kPlayerPlay, 0);
    ASSERT_TRUE(RunUntilTime(1000));
    HoldDevice();
    dialog->Command(kPlayerForward, 0);
    EXPECT_TRUE(dialog->fastForwarding);
    EXPECT_TRUE(ButtonDown(kPlayerForward));
    pump->enabled = true;
    // The wind runs off the end; its stop is not the window's.
    ASSERT_TRUE(RunUntil([&] { return !Playing(); }));
    ui::RunPending();
    EXPECT_TRUE(dialog->fastForwarding);
    // Within the last 100 ms of the 3000, the stretch from which Play starts over. That is why the
    // release below begins at frame 0.
    EXPECT_GE(dialog->position.GetMilliseconds(), 2900);
    EXPECT_NE(std::string(dialog->timeDisplay.GetText()), "0:00:00.00");

    // Taken after the wind has ended, so the first frame decoded from here belongs to the new
    // play.
    const size_t before = Played().size();
    dialog->Command(kCmPlayerForwardUp, 0);
    EXPECT_FALSE(dialog->fastForwarding);
    ASSERT_TRUE(Playing());
    ASSERT_TRUE(RunUntil([&] { return !Playing(); }));
    std::vector<int64_t> again = Frames(Played(), before);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), 0);
    EXPECT_EQ(again.back(), 3 * kRate - 1);
}

TEST_F(PlayerDialogTest, ChangingTheDeviceWhilePlayingStopsAtZeroAndIsStored)
{
    Open();
    auto* list = dynamic_cast<appkit::PopUpButton*>(LMacWindow::GetControlHandle(dialog->hwndDlg, kPlayerDeviceList));
    ASSERT_NE(list, nullptr);
    // One entry more than the two devices SetUp added.
    ASSERT_EQ(dialog->PDLGetCount(kPlayerDeviceList), 3);
    dialog->Command(kPlayerPlay, 0);
    ASSERT_TRUE(RunUntilTime(1000));
    const int entry = PlayDeviceEntry("Headphones");
    ASSERT_GT(entry, 0);
    char chosen[LSTR] = "";
    // The menu's first row is the pull-down's title.
    ui::PickPullDownItem(*list, entry + 1);
    ui::RunPending();
    EXPECT_FALSE(Playing());
    EXPECT_EQ(dialog->position.GetMilliseconds(), 0);
    EXPECT_STREQ(dialog->timeDisplay.GetText(), "0:00:00.00");
    EXPECT_EQ(dialog->TBGetPosition(kPlayerPosition), 0);
    // Compares the stored name with the text the list now shows, and below it the player's device
    // with the one that name leads to, so list, setting and player must all agree.
    dialog->PDLGetText(kPlayerDeviceList, chosen);
    char stored[LSTR] = "";
    LUserSettingGetString("Player", "Device", "", stored);
    EXPECT_STREQ(stored, chosen);
    EXPECT_THAT(std::string(stored), testing::HasSubstr("Headphones"));
    EXPECT_EQ(dialog->player.player.GetDevice().index, LSoundPlayDevice::GetListDeviceIndex(stored));
    // Playing does not resume by itself.
    ui::RunPending();
    // Gives a late restart, from a thread or a queued event, time to show itself before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ui::RunPending();
    EXPECT_FALSE(Playing());

    // The next play goes to the chosen device.
    dialog->Command(kPlayerPlay, 0);
    ASSERT_TRUE(Playing());
    NullAudioOutputUnit* unit = hw->LastOutputUnit();
    ASSERT_NE(unit, nullptr);
    // Asks the output unit itself, since the player could report the right device and still open
    // another.
    AudioDeviceID device = 0;
    ASSERT_EQ(unit->GetCurrentDevice(device), kAudioHardwareNoError);
    EXPECT_EQ(device, headphones);
    dialog->Command(kPlayerStop, 0);
}

TEST_F(PlayerDialogTest, TheStoredVolumeIsReadWithinTheSliderAndTheMinimumMeansSilence)
{
    // The slider normally spans -60 to 0, and its bottom plays as -127. So a stored -90 shows as
    // -60 and plays as -127, while with the full range option it stays -90 in both. Values above 0
    // are held at 0.
    struct Case {
        const char* stored;
        uint16_t options;
        int slider;
        int playerDb;
    } cases[] = {
        {"200", 0, 0, 0},          {"", 0, 0, 0},
        {"-30", 0, -30, -30},      {"-200", 0, -60, -127},
        {"-90", 0, -60, -127},     {"-90", LPLAYER_OPTION_FULL_VOLUME_RANGE, -90, -90},
        {"127", LPLAYER_OPTION_FULL_VOLUME_RANGE, 0, 0},
    };
    // The stored volume is read as the window opens, so each case needs a new window.
    for (const Case& c : cases) {
        LUserSettingSetString("Player", "VolumeDB", c.stored);
        Open(c.options);
        EXPECT_EQ(dialog->SliderLevel(), c.slider) << c.stored;
        EXPECT_EQ(dialog->player.player.GetPlayVolume().Get(), c.playerDb) << c.stored;
        pump.reset();
        dialog->Close();
        dialog.reset();
    }
}

TEST_F(PlayerDialogTest, TheVolumeIsStoredOnCloseAndRestoredNextTime)
{
    // The bottom of the slider is stored as the silence it means, -127, not as -60. On reopening,
    // that value is held to the slider's range and shows as -60 again.
    struct Case {
        int level;
        const char* stored;
    } cases[] = {{-20, "-20"}, {0, "0"}, {-60, "-127"}};
    for (const Case& c : cases) {
        Open();
        dialog->volumeSlider.Control()->setLevel(c.level);
        // Sent by hand after the level is set, so that the player takes over the slider's value.
        dialog->Command(kPlayerVolume, 0);
        EXPECT_EQ(dialog->player.player.GetPlayVolume().Get(), c.level == -60 ? -127 : c.level);
        pump.reset();
        // Closing is what writes the setting, so it is read back after this and before the next
        // Open.
        dialog->Close();
        dialog.reset();
        char stored[LSTR] = "";
        LUserSettingGetString("Player", "VolumeDB", "", stored);
        EXPECT_STREQ(stored, c.stored);
        Open();
        EXPECT_EQ(dialog->SliderLevel(), c.level);
        pump.reset();
        dialog->Close();
        dialog.reset();
    }
}

TEST_F(PlayerDialogTest, AFullScaleToneAtTheHighestVolumeComesOutWithoutWrapping)
{
    LUserSettingSetString("Player", "VolumeDB", "200");
    // A quarter of the rate: the samples reach full scale exactly.
    Recording([] { return LSoundSource(new ToneSource(kRate, 2, kRate / 2, 0x7FFF0, kRate / 4)); });
    Open(LPLAYER_OPTION_FULL_VOLUME_RANGE);
    EXPECT_EQ(dialog->player.player.GetPlayVolume().Get(), 0);
    const int stops = dialog->stops;
    dialog->Command(kPlayerPlay, 0);
    ASSERT_TRUE(RunUntil([&] { return dialog->stops > stops; }));
    std::vector<int32_t> played = Played();
    // 22050 frames of two channels make 44100 samples, which happens to equal the rate.
    ASSERT_EQ(played.size(), (size_t)kRate);
    // A second source with the same arguments gives the expected samples without going through the
    // player.
    ToneSource reference(kRate, 2, kRate / 2, 0x7FFF0, kRate / 4);
    std::vector<sample_t> in(played.size());
    // Read counts frames while done counts samples, hence the factor 2. Five blocks of 4096 frames
    // cover 40960 samples, and the last one asks for the remaining 1570 frames.
    for (size_t done = 0; done < in.size(); done += 2 * 4096)
        reference.Read(in.data() + done, (samplecount_t)std::min<size_t>(4096, (in.size() - done) / 2));
    int32_t highest = 0, lowest = 0;
    // The device gets each sample times 4096. The comparison is made in 64 bits, so the expected
    // value cannot wrap along with the played one.
    for (size_t i = 0; i < played.size(); i++) {
        // The same sign and size as the recording: a wrap would flip the loudest samples.
        ASSERT_EQ((int64_t)played[i], (int64_t)in[i] * 4096) << i;
        highest = std::max(highest, played[i]);
        lowest = std::min(lowest, played[i]);
    }
    // 524272 * 4096 is 2147418112, just under the 32-bit limit of 2147483647. Any gain above 0 dB
    // would soon pass it.
    EXPECT_EQ(highest, 0x7FFF0 * 4096);
    EXPECT_EQ(lowest, -0x7FFF0 * 4096);
}

TEST_F(PlayerDialogTest, TheWaveformShowsTwoSecondsAroundThePositionHeldAgainstTheEnds)
{
    // The strip spans two seconds with the time in the middle. At 5000 ms it starts at 4 s; at 500
    // ms it would start before the recording and is held at 0; at 59500 ms it is held at 58 s, so
    // that it ends with the recording.
    struct Case {
        int64_t lengthFrames;
        int64_t timeMs;
        int64_t start;
    } cases[] = {
        {60 * kRate, 0, 0},
        {60 * kRate, 500, 0},
        {60 * kRate, 5000, 5 * kRate - kRate},
        {60 * kRate, 59500, 58 * kRate},
        // Shorter than the frame: it starts before the recording.
        {kRate, 0, -kRate},
    };
    for (const Case& c : cases) {
        // Copied so the recording's function holds its own value; it stays in info after this
        // round of the loop is over.
        const int64_t frames = c.lengthFrames;
        Recording([frames] { return LSoundSource(new PositionSource(kRate, frames)); });
        Open();
        dialog->SetTime(LSoundTime(c.timeMs));
        const int64_t cursor = LPlayerBaseDlg::MsToSamples(c.timeMs, kRate);
        ASSERT_TRUE(RunUntil([&] {
            int64_t s, l, k;
            double spp;
            dialog->waveform.GetDisplayed(s, l, k, spp);
            return s == c.start && l == 2 * kRate && k == cursor;
        })) << c.timeMs;
        pump.reset();
        dialog->Close();
        dialog.reset();
    }
}

TEST_F(PlayerDialogTest, AClickOnTheWaveformWhilePlayingSeeksThere)
{
    Open();
    dialog->Command(kPlayerPlay, 0);
    ASSERT_TRUE(RunUntilTime(3000));
    HoldDevice();
    ui::RunPending();
    // The strip shows the frame of the time shown.
    int64_t start = 0, length = 0, cursor = 0;
    double spp = 0;
    // The displayed values arrive from the scan some time after the position changes. The wait
    // also asks for spp above 0, because the click's target is computed from it.
    ASSERT_TRUE(RunUntil([&] {
        dialog->waveform.GetDisplayed(start, length, cursor, spp);
        return cursor == LPlayerBaseDlg::MsToSamples(dialog->position.GetMilliseconds(), kRate) && spp > 0;
    }));
    appkit::View* wave = LMacWindow::GetControlHandle(dialog->hwndDlg, kPlayerWave);
    // Columns are counted in pixels but the mouse works in points. At a scale of 2, the middle of
    // column 40 is at 40.5 / 2 = 20.25 points.
    const double s = LMacWindow::GetBackingScaleFactor(dialog->hwndDlg);
    const int x = 40;
    // The first whole sample of the clicked column. With 147 samples per column, column 40 starts
    // 5880 samples after the strip's start, about 133 ms.
    const int64_t sample = start + (int64_t)std::ceil(x * spp);
    const int64_t ms = LPlayerBaseDlg::SamplesToMs(sample, kRate);
    // The click must lie before the cursor, so the seek goes backwards and cannot be mistaken for
    // playing on.
    ASSERT_LT(ms, dialog->position.GetMilliseconds());
    // Marked before the press, so the first frame after it is the first one played from the new
    // place.
    const size_t before = Played().size();
    ui::MousePress(*wave, (x + 0.5) / s, 10);
    ui::MouseRelease(*wave, (x + 0.5) / s, 10);
    ui::RunPending();
    EXPECT_TRUE(Playing());
    EXPECT_EQ(dialog->position.GetMilliseconds(), ms);
    char text[64];
    LPlayerBaseDlg::FormatTime(ms, text, sizeof text);
    EXPECT_STREQ(dialog->timeDisplay.GetText(), text);
    pump->enabled = true;
    ASSERT_TRUE(RunUntilTime(ms + 300));
    HoldDevice();
    dialog->Command(kPlayerStop, 0);
    std::vector<int64_t> frames = Frames(Played(), before);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), LPlayerBaseDlg::MsToSamples(ms, kRate));
}

TEST_F(PlayerDialogTest, ClosingWhileTheWaveformScansStopsItsThreadFirst)
{
    // Atomic because the scan's thread reads the source while the test watches the count.
    std::atomic<int> reads{0};
    Recording([&reads] { return LSoundSource(new SlowSource(kRate, (int64_t)LS_MAXAUDBUF * 10000, reads)); });
    Open();
    // Puts the whole long recording in the frame, so the scan is still far from done when the
    // window closes.
    dialog->waveform.SetFrame(0, (int64_t)LS_MAXAUDBUF * 10000);
    // A few reads prove that the scan is under way; closing earlier might find no thread to stop.
    ASSERT_TRUE(Eventually([&] { return reads.load() >= 5; }));
    ASSERT_TRUE(dialog->waveform.IsActive());
    pump.reset();
    dialog->Close();
    EXPECT_FALSE(dialog->waveform.IsActive());
    // Taken right after Close. If the thread were still running, the count would rise while the
    // dialog is destroyed and pending events run.
    const int atClose = reads.load();
    dialog.reset();
    ui::RunPending();
    EXPECT_EQ(reads.load(), atClose);
}

TEST_F(PlayerDialogTest, TimeTextsAndConversions)
{
    // Times are rounded to hundredths with halves going up: 4 ms shows as .00 and 5 ms as .01. The
    // rounding carries into the seconds, so 61995 becomes 0:01:02.00 and not 0:01:01.100.
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {{0, "0:00:00.00"},     {4, "0:00:00.00"},       {5, "0:00:00.01"},      {61994, "0:01:01.99"},
                 {61995, "0:01:02.00"}, {3600000, "1:00:00.00"}, {-1000, "-0:00:00.99"}};
    for (const Case& c : cases) {
        char text[64];
        LPlayerBaseDlg::FormatTime(c.ms, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.ms;
    }
    // Conversions cut off instead of rounding: 44099 samples are 999.98 ms and give 999, and 999
    // ms are 44055.9 samples and give 44055.
    EXPECT_EQ(LPlayerBaseDlg::SamplesToMs(44099, 44100), 999);
    // Ten hours are 1587600000 samples. That times 1000 does not fit in 32 bits, so the conversion
    // has to be done in 64.
    EXPECT_EQ(LPlayerBaseDlg::SamplesToMs(44100 * 3600LL * 10, 44100), 36000000);
    // A rate of 0 gives 0 instead of dividing by it.
    EXPECT_EQ(LPlayerBaseDlg::SamplesToMs(1000, 0), 0);
    EXPECT_EQ(LPlayerBaseDlg::MsToSamples(999, 44100), 44055);
    EXPECT_EQ(LPlayerBaseDlg::MsToSamples(1500, 8000), 12000);
}

namespace {

LSoundSource OpenFile(const std::string& path)
{
    // The length test keeps size() - 4 from going below zero. The ending is matched exactly, so
    // any other name, ".MP3" included, is opened as a WAV.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0)
        return LMP3File::OpenSource(path.c_str(), false);
    return LWaveFile::OpenSource(path.c_str());
}

// Writes the string by its length, so zero bytes inside it are kept and an empty string makes an
// empty file. It returns void because ASSERT needs that.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The first bytes of a file.
void Truncate(const std::string& path, size_t keep)
{
    std::vector<char> bytes(keep);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // fread returns how much it really got, so a file shorter than keep is written back unchanged
    // instead of being padded with zeros.
    bytes.resize(fread(bytes.data(), 1, keep, f));
    fclose(f);
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

} // namespace

TEST_F(PlayerDialogTest, AFileThatCannotBeReadIsSaidSoAndNothingPlaysOrScans)
{
    const std::string folder = MakeScratchFolder("badplayer");
    // A fixed pattern instead of random bytes, so each run gives the readers the same input.
    std::string noise(5000, 0);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (char)(i * 131 + 7);
    WriteBytes(folder + "/noise.wav", noise);
    WriteBytes(folder + "/noise.mp3", noise);
    WriteBytes(folder + "/empty.wav", "");
    WriteBytes(folder + "/header.wav", "RIFF\x24\x00\x00\x00WAVEfmt ");
    for (const char* name : {"missing.wav", "noise.wav", "noise.mp3", "empty.wav", "header.wav"}) {
        const std::string path = folder + "/" + name;
        Recording([path] { return OpenFile(path); });
        // A new log for each file, so the count below covers this window alone.
        AlertLog alerts;
        Open();
        EXPECT_FALSE(dialog->waveform.IsScanning()) << name;
        EXPECT_FALSE(dialog->waveform.IsActive()) << name;
        for (int command : {(int)kPlayerPlay, (int)kCmPlayerPlayEnd, (int)kPlayerForward}) {
            // The answer is queued before the command, because the alert comes up while the
            // command runs and has to be answered for it to return.
            alerts.Answer(appkit::kAlertFirstButtonReturn);
            dialog->Command(command, 0);
            EXPECT_FALSE(Playing()) << name << " " << command;
            EXPECT_FALSE(dialog->fastForwarding) << name;
        }
        // One alert for each of the three commands, so opening the window and starting the scan
        // must have raised none.
        ASSERT_EQ(alerts.shown.size(), 3u) << name;
        EXPECT_THAT(alerts.Lines()[0], testing::HasSubstr("No se puede leer la grabación")) << name;
        EXPECT_THAT(alerts.Lines()[0], testing::HasSubstr("Error al reproducir")) << name;
        // Keys and the other buttons still answer; the window closes as usual.
        dialog->Command(kPlayerStop, 0);
        dialog->Command(kPlayerEnd, 0);
        EXPECT_STREQ(dialog->timeDisplay.GetText(), "0:00:00.00");
        pump.reset();
        dialog->Close();
        EXPECT_FALSE(dialog->IsWindowValid());
        dialog.reset();
    }
}

TEST_F(PlayerDialogTest, ATruncatedRecordingPlaysWhatItHoldsAndStops)
{
    const std::string folder = MakeScratchFolder("truncated");
    PcmAudio tone = StereoSine(1000, 2);
    const std::string wav = folder + "/cut.wav";
    ASSERT_TRUE(WritePcmWav(wav, tone));
    const std::string mp3 = folder + "/cut.mp3";
    ASSERT_EQ(RunProgram({"lame", "--quiet", "-b", "128", wav, mp3}).ExitCode(), 0);
    // The WAV keeps its header (two seconds) and half a second of samples, cut inside a frame; the
    // MP3 loses its last part inside a frame.
    Truncate(wav, 44 + kRate / 2 * 4 + 3);
    // At 128 kbit/s a second takes 16000 bytes, so 20000 bytes hold about 1.25 s, inside the half
    // to one and a half seconds allowed below.
    Truncate(mp3, 20000);
    struct Case {
        std::string path;
        // Frames of sound the file holds, at least and at most; past them only silence.
        size_t soundFrom;
        size_t soundTo;
        // The WAV may lack one frame of sound, as the last sample of a sine can itself be 0. Its
        // upper limit is the two seconds its header still states.
        size_t maxFrames;
    } cases[] = {{wav, kRate / 2 - 1, kRate / 2, 2 * kRate}, {mp3, kRate / 2, kRate * 3 / 2, 2 * kRate + 2000}};
    for (const Case& c : cases) {
        Recording([c] { return OpenFile(c.path); });
        Open();
        ASSERT_FALSE(dialog->playSource.Error()) << c.path;
        const size_t before = Played().size();
        const int stops = dialog->stops;
        dialog->Command(kPlayerPlay, 0);
        ASSERT_TRUE(Playing()) << c.path;
        ASSERT_TRUE(RunUntil([&] { return dialog->stops > stops; })) << c.path;
        std::vector<int32_t> played = Played();
        // Drops what was played before this case, so that index 0 is its first sample.
        played.erase(played.begin(), played.begin() + (long)before);
        const size_t frames = played.size() / 2;
        EXPECT_LE(frames, c.maxFrames) << c.path;
        size_t lastSound = 0;
        // Looks at the left channel and keeps the index of the last frame that is not silent;
        // adding one turns it into a count.
        for (size_t f = 0; f < frames; f++)
            if (played[2 * f] != 0)
                lastSound = f;
        EXPECT_GE(lastSound + 1, c.soundFrom) << c.path;
        EXPECT_LE(lastSound + 1, c.soundTo) << c.path;
        // The strip shows what is there and nothing past it.
        ASSERT_TRUE(RunUntil([&] { return dialog->waveform.GetPassCount() > 0; }));
        EXPECT_FALSE(dialog->IsPlayerPlaying());
        pump.reset();
        dialog->Close();
        dialog.reset();
    }
}

// Played to its end, the recording's strip shows its start again: the tone's peaks, not a flat
// line.
TEST_F(PlayerDialogTest, PlayedToTheEndTheWaveformShowsTheStartAgain)
{
    const std::string folder = MakeScratchFolder("ended");
    const std::string wav = folder + "/tono.wav";
    ASSERT_TRUE(WritePcmWav(wav, StereoSine(1000, 2)));
    Recording([wav] { return OpenFile(wav); });
    Open();
    // Counts the strip's columns with a peak above 0. A strip drawn from silence, or from past the
    // recording's end, gives 0.
    auto loudColumns = [&] {
        std::vector<unsigned char> peaks = dialog->waveform.GetDisplayedPeaks();
        return std::count_if(peaks.begin(), peaks.end(), [](unsigned char peak) { return peak > 0; });
    };
    ASSERT_TRUE(RunUntil([&] { return loudColumns() > 100; })) << "the strip never showed the tone";
    dialog->Command(kPlayerPlay, 0);
    ASSERT_TRUE(Playing());
    ASSERT_TRUE(RunUntil([&] { return dialog->stops > 0; }));
    EXPECT_EQ(dialog->position.GetMilliseconds(), 0);
    // A pass after the end (the scan gathers requests for a moment first).
    const uint64_t passes = dialog->waveform.GetPassCount();
    // The result is not asserted: the pass may have finished before the count was read, and then
    // no other need follow. The checks below decide.
    RunUntil([&] { return dialog->waveform.GetPassCount() > passes; }, 5);
    // Start and cursor begin at -1, so the zeros expected below have to come from GetDisplayed.
    int64_t start = -1, length = 0, cursor = -1;
    double perColumn = 0;
    dialog->waveform.GetDisplayed(start, length, cursor, perColumn);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(cursor, 0);
    EXPECT_GT(loudColumns(), 100);
}

// Real input as the X server delivers it, with a window manager giving focus: the pointer
// clicks Play, the Left key held down rewinds and its release resumes playing where the wind
// reached; then the window's picture, as the X server shows it, for a person to look at. Only
// under PlayerDialogOnScreen.
TEST_F(PlayerDialogTest, RealInputAndThePictureOnAnXServer)
{
    if (QGuiApplication::platformName() != "xcb" || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "needs an X server and xdotool (PlayerDialogOnScreen runs it)";
    Open();
    // Real keys go to the window that has the focus, and the window manager grants it some time
    // after the window opens.
    ASSERT_TRUE(RunUntil([&] { return dialog->wndw->IsKeyWindow(); }));
    // Runs as a separate program, and its events reach the window through the X server later. So
    // every call is followed by a wait for its effect, not by a direct check.
    auto xdotool = [](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ChildResult result = RunProgram(args);
        EXPECT_EQ(result.ExitCode(), 0) << result.stderrText;
    };
    // The middle of a control in screen coordinates, as the text arguments xdotool takes.
    auto centre = [&](int cid) {
        QWidget* widget = appkit::WidgetOf(LMacWindow::GetControlHandle(dialog->hwndDlg, cid));
        QPoint global = widget->mapToGlobal(widget->rect().center());
        return std::vector<std::string>{std::to_string(global.x()), std::to_string(global.y())};
    };

    std::vector<std::string> play = centre(kPlayerPlay);
    xdotool({"mousemove", play[0], play[1], "click", "1"});
    ASSERT_TRUE(RunUntil([&] { return Playing(); }));
    // Far enough in that a wind of two seconds or more cannot reach the start.
    ASSERT_TRUE(RunUntilTime(15000));
    // The Play button has the focus now: the arrow still reaches the window's keys.
    xdotool({"keydown", "Left"});
    ASSERT_TRUE(RunUntil([&] { return dialog->rewinding; }));
    const int64_t windFrom = dialog->position.GetMilliseconds();
    ASSERT_TRUE(RunUntil([&] { return dialog->position.GetMilliseconds() < windFrom - 2000; }));
    xdotool({"keyup", "Left"});
    ASSERT_TRUE(RunUntil([&] { return !dialog->rewinding; }));
    EXPECT_TRUE(Playing());
    EXPECT_LT(dialog->position.GetMilliseconds(), windFrom);
    ui::RunPending();

    QWidget* window = appkit::WidgetOf(dialog->hwndDlg)->window();
    QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // grab() has the widgets draw themselves into a picture, while this one is read from the
    // screen. Just their sizes are compared, as the pixels may differ.
    QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.size(), drawn.size());
    // Looks at every third pixel each way and stops at 50 colours, which keeps the linear search
    // short. More than 10 means the window was really painted and is not blank.
    std::vector<QRgb> colours;
    for (int y = 0; y < shown.height() && colours.size() < 50; y += 3)
        for (int x = 0; x < shown.width() && colours.size() < 50; x += 3)
            if (std::find(colours.begin(), colours.end(), shown.pixel(x, y)) == colours.end())
                colours.push_back(shown.pixel(x, y));
    EXPECT_GT(colours.size(), 10u);
    EXPECT_TRUE(ui::GrabView(*dialog->hwndDlg).Save(std::string(KELVARO_BINARY_DIR) + "/pictures/player.png"));
    EXPECT_TRUE(shown.save(QString::fromStdString(std::string(KELVARO_BINARY_DIR) + "/pictures/player-xserver.png")));
    dialog->Command(kPlayerStop, 0);
}

// The player's tests again on an X server of their own (Xvfb) with a window manager (openbox).
TEST(PlayerDialogOnScreen, BehavesTheSameOnAnXServerWithAWindowManager)
{
    // The child is this same test program, so without this check a wider filter would let it start
    // children of its own.
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool({"xdotool"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    // A Google Test filter, with colons between its patterns. A renamed suite would silently drop
    // out of this run, so the names here must be kept in step.
    ChildResult child = RunTestsOnAnXServer("PlayerDialogTest.*:WaveControlTest.*:TimeDisplayTest.*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
