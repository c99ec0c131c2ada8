// The player windows over the scriptable audio hardware (a pump thread stands for the device):
// previous and next track through the buttons and the keys, what the opener hears of them, the
// two layouts, and the floating window's paused state, size and device message. The browser's
// player info beside it: speed, rate conversion and the stored offset.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/playertestsources.h"
#include "kitbase/gui/lplaydlg.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lplayerinfofap.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/popupbutton.h"
#include "platform/coreaudio/nullaudiooutputunit.h"
#include "support/audiofiles.h"
#include "support/nullaudio.h"
#include "support/outputpump.h"
#include "support/playdevices.h"
#include "support/scratchfiles.h"
#include "support/ui.h"
#include "support/usersetting.h"
#include "support/waithelpers.h"

using namespace ca;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr int kRate = 44100;

class TestInfo : public LPlayerBaseInfo {
public:
    std::function<LSoundSource()> make;
    int speed = 100;
    void OpenSource(LSoundSource& source) override { source = make(); }
    void OpenSourceNormalSpeed(LSoundSource& source) override { source = make(); }
    int PlaySpeed() override { return speed; }
};

// The opener: a window that keeps the messages the player sends it.
class Opener : public RecordingWindow, public LInterWinMessageHandler {
public:
    std::vector<int> messages;
    void EvInterWinMessage(int id, long, long) override { messages.push_back(id); }
};

appkit::Rect FrameOf(LWindow& window, int cid)
{
    appkit::View* view = LMacWindow::GetControlHandle(window.hwndDlg, cid);
    return view ? view->Frame() : appkit::Rect{};
}

class PlayDialogTest : public WindowTest {
protected:
    ScopedProgramPictures pictures;
    ScopedNullAudioHardware hw;
    TestInfo info;
    Opener opener;
    std::unique_ptr<LPlayDlgModeless> dialog;
    std::unique_ptr<OutputPump> pump;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        hw->SetDefault(kAudioObjectPropertyScopeOutput,
                       hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn, 2)));
        hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB, 2));
        for (const char* item : {"VolumeDB", "Device"})
            LUserSettingDeleteItem("Player", item);
        LUserSettingDeleteSection("LPlayDlgModeless");
        info.make = [] { return LSoundSource(new PositionSource(kRate, 10 * kRate)); };
        ASSERT_TRUE(opener.Create(400, 300));
        opener.InitCommon(LCocoaDialogCenterOnScreen, true);
        opener.HandleInterWinMessage(opener, LPLAYDLG_MSG_NEXT);
    }
    void TearDown() override
    {
        if (dialog && dialog->IsWindowValid())
            dialog->Close(IDCANCEL);
        pump.reset();
        dialog.reset();
        opener.InterWinMessageHandlerDestroy();
        WindowTest::TearDown();
    }

    // Opens the floating player over the opener; it starts playing as soon as it runs.
    void Open(uint16_t options)
    {
        info.options = options;
        snprintf(info.title, sizeof info.title, "%s", "Grabación");
        if (!dialog) {
            dialog = std::make_unique<LPlayDlgModeless>(info);
            pump = std::make_unique<OutputPump>(*hw, dialog->player.player);
        }
        dialog->parent = opener.hwndDlg;
        dialog->resultValue = 0;
        ASSERT_TRUE(dialog->OpenModeless(opener.hwndDlg, "PlayDlg", 80, 30, 60, 20));
        ASSERT_TRUE(ui::WaitExposed(*dialog->wndw));
        ASSERT_TRUE(RunUntil([&] { return dialog->IsPlaying(); }));
    }
    // Stopped at the place, as after a seek in the stopped window.
    void StopAt(int64_t ms)
    {
        dialog->CmStop();
        dialog->SetTime(LSoundTime(ms));
    }
};

} // namespace

TEST_F(PlayDialogTest, TheStartButtonGoesToThePreviousTrackOnlyWithinTheFirstSecond)
{
    struct Case {
        uint16_t options;
        int64_t at;
        bool closes;
    } const cases[] = {
        {LPLAYER_OPTION_PREVIOUS_TRACK, 500, true},
        {LPLAYER_OPTION_PREVIOUS_TRACK, 999, true},
        {LPLAYER_OPTION_PREVIOUS_TRACK, 1500, false},
        {0, 500, false},
    };
    for (const Case& c : cases) {
        opener.messages.clear();
        Open(c.options);
        StopAt(c.at);
        dialog->Command(kPlayerStart, 0);
        ui::RunPending();
        EXPECT_EQ(dialog->IsWindowValid(), !c.closes) << c.at;
        if (c.closes) {
            EXPECT_EQ(dialog->resultValue, LPLAYDLG_RESULT_PREVIOUS);
            EXPECT_THAT(opener.messages, ElementsAre(LPLAYDLG_MSG_PREVIOUS));
        } else {
            // Only back to the start of this recording.
            EXPECT_EQ(dialog->resultValue, 0);
            EXPECT_THAT(opener.messages, IsEmpty());
            EXPECT_EQ(dialog->position.GetMilliseconds(), 0);
            dialog->Close(IDCANCEL);
        }
    }
}

TEST_F(PlayDialogTest, TheEndButtonGoesToTheEndFirstThenToTheNextTrack)
{
    const uint16_t next = LPLAYER_OPTION_NEXT_TRACK;
    const uint16_t endFirst = LPLAYER_OPTION_NEXT_TRACK | LPLAYER_OPTION_END_BEFORE_NEXT;
    // In the middle with "end first": to the end, the window stays.
    Open(endFirst);
    StopAt(4000);
    dialog->Command(kPlayerEnd, 0);
    ui::RunPending();
    ASSERT_TRUE(dialog->IsWindowValid());
    EXPECT_EQ(dialog->position.GetMilliseconds(), 10000);
    EXPECT_THAT(opener.messages, IsEmpty());
    // At the end: the next track.
    dialog->Command(kPlayerEnd, 0);
    ui::RunPending();
    EXPECT_FALSE(dialog->IsWindowValid());
    EXPECT_EQ(dialog->resultValue, LPLAYDLG_RESULT_NEXT);
    EXPECT_THAT(opener.messages, ElementsAre(LPLAYDLG_MSG_NEXT));

    // Without "end first" it goes on at once.
    opener.messages.clear();
    Open(next);
    StopAt(4000);
    dialog->Command(kPlayerEnd, 0);
    ui::RunPending();
    EXPECT_FALSE(dialog->IsWindowValid());
    EXPECT_EQ(dialog->resultValue, LPLAYDLG_RESULT_NEXT);
    EXPECT_THAT(opener.messages, ElementsAre(LPLAYDLG_MSG_NEXT));

    // Without a next track it is the plain end.
    opener.messages.clear();
    Open(0);
    StopAt(4000);
    dialog->Command(kPlayerEnd, 0);
    ui::RunPending();
    EXPECT_TRUE(dialog->IsWindowValid());
    EXPECT_EQ(dialog->position.GetMilliseconds(), 10000);
    EXPECT_THAT(opener.messages, IsEmpty());
}

TEST_F(PlayDialogTest, PageKeysCloseWithTheTrackButTellTheOpenerNothing)
{
    struct Case {
        uint32_t keyCode;
        uint16_t options;
        int32_t result;
    } const cases[] = {
        {121, LPLAYER_OPTION_NEXT_TRACK, LPLAYDLG_RESULT_NEXT},
        {116, LPLAYER_OPTION_PREVIOUS_TRACK, LPLAYDLG_RESULT_PREVIOUS},
        {121, LPLAYER_OPTION_PREVIOUS_TRACK, 0},
        {116, LPLAYER_OPTION_NEXT_TRACK, 0},
    };
    for (const Case& c : cases) {
        opener.messages.clear();
        Open(c.options);
        EXPECT_TRUE(dialog->EvKeyDown(LKey::FromKeyCode(c.keyCode)) || c.result == 0);
        ui::RunPending();
        EXPECT_EQ(dialog->resultValue, c.result) << c.keyCode;
        EXPECT_EQ(dialog->IsWindowValid(), c.result == 0) << c.keyCode;
        EXPECT_THAT(opener.messages, IsEmpty()) << c.keyCode;
        if (dialog->IsWindowValid())
            dialog->Close(IDCANCEL);
    }
    // F5 is taken and does nothing.
    Open(0);
    EXPECT_TRUE(dialog->EvKeyDown(LKey::FromKeyCode(96)));
    EXPECT_TRUE(dialog->IsWindowValid());
}

TEST_F(PlayDialogTest, AWideWindowCentresTheWaveformAndATallOneStacksTheControls)
{
    Open(0);
    dialog->CmStop();
    const int m = (int)(0.5 * dialog->charWidthPixels + 0.5);
    // Wider than 2048 pixels and the margins: 2048 wide, centred.
    dialog->LayoutControls(3000, 600);
    appkit::Rect wave = FrameOf(*dialog, kPlayerWave);
    EXPECT_EQ((int)wave.size.width, 2048);
    EXPECT_EQ((int)wave.origin.x, m + (3000 - 2 * m - 2048) / 2);
    // Narrower: the whole inner width.
    dialog->LayoutControls(800, 600);
    wave = FrameOf(*dialog, kPlayerWave);
    EXPECT_EQ((int)wave.size.width, 800 - 2 * m);
    EXPECT_EQ((int)wave.origin.x, m);
    // Side by side: the time display in the right-hand column.
    const int iw = 800 - 2 * m;
    EXPECT_EQ((int)FrameOf(*dialog, kPlayerTime).origin.x, iw / 2 + 3 * m);
    EXPECT_EQ((int)FrameOf(*dialog, kPlayerTime).size.width, iw / 2 - 2 * m);
    // Portrait and taller than 17 lines: the whole width, above the buttons.
    const int H = (int)(40 * dialog->charHeightPixels);
    dialog->LayoutControls(500, H);
    const int tallInner = 500 - 2 * m;
    EXPECT_EQ((int)FrameOf(*dialog, kPlayerTime).origin.x, 2 * m);
    EXPECT_EQ((int)FrameOf(*dialog, kPlayerTime).size.width, tallInner - 2 * m);
    // (A button's frame carries its bezel's inset.)
    EXPECT_NEAR(FrameOf(*dialog, kPlayerPlay).size.width, (tallInner - 2 * m) / 3, 8);
    const appkit::Rect time = FrameOf(*dialog, kPlayerTime);
    const appkit::Rect device = FrameOf(*dialog, kPlayerDeviceList);
    const appkit::Rect play = FrameOf(*dialog, kPlayerPlay);
    // Whichever way the view counts y, the device list lies between the time and the buttons.
    EXPECT_TRUE((time.origin.y < device.origin.y && device.origin.y < play.origin.y) ||
                (time.origin.y > device.origin.y && device.origin.y > play.origin.y));
}

TEST_F(PlayDialogTest, ThePausedStateIsTheWindowsOwnAndItsPlaceIsKept)
{
    Open(0);
    ASSERT_TRUE(RunUntil([&] { return dialog->position.GetMilliseconds() >= 1500; }));
    EXPECT_TRUE(dialog->IsPlaying());
    EXPECT_FALSE(dialog->IsPaused());
    dialog->Command(kPlayerPause, 0);
    EXPECT_FALSE(dialog->IsPlaying());
    EXPECT_TRUE(dialog->IsPaused());
    const int64_t kept = dialog->position.GetMilliseconds();
    EXPECT_GE(kept, 1500);
    EXPECT_EQ(dialog->GetPlayPosition().GetMilliseconds(), kept);
    // Stopped, it is no longer paused and has no place.
    dialog->Command(kPlayerStop, 0);
    EXPECT_FALSE(dialog->IsPaused());
    EXPECT_EQ(dialog->GetPlayPosition().GetMilliseconds(), 0);
    // A seek while stopped is where the next play starts.
    dialog->Seek(LSoundTime(7000));
    EXPECT_EQ(dialog->position.GetMilliseconds(), 7000);
}

TEST_F(PlayDialogTest, ClosingKeepsTheSizeAndADeviceChangeTellsTheOpener)
{
    Open(0);
    opener.messages.clear();
    const int entry = PlayDeviceEntry("Headphones");
    ASSERT_GT(entry, 0);
    // The menu's first row is the pull-down's title.
    ui::PickPullDownItem(*dynamic_cast<appkit::PopUpButton*>(LMacWindow::GetControlHandle(dialog->hwndDlg,
                                                                                          kPlayerDeviceList)),
                         entry + 1);
    ui::RunPending();
    EXPECT_THAT(opener.messages, ElementsAre(LPLAYDLG_MSG_DEVICE_CHANGED));
    EXPECT_THAT(Setting("Player", "Device"), testing::HasSubstr("Headphones"));
    dialog->SizeWindowPixels(900, 700);
    ui::RunPending();
    int width = 0, height = 0;
    dialog->GetClientSize(width, height);
    // Escape closes it the way the browser does.
    EXPECT_TRUE(dialog->EvKeyDown(LKey(LKey::kEscapeWord)));
    EXPECT_FALSE(dialog->IsWindowValid());
    EXPECT_EQ(Setting("LPlayDlgModeless", "Width"), std::to_string(width));
    EXPECT_EQ(Setting("LPlayDlgModeless", "Height"), std::to_string(height));
}

// The speed a recording plays at stands beside the time while it is not 100 %, and goes with the
// next opening at normal speed.
TEST_F(PlayDialogTest, TheTimeShowsTheSpeedBesideItWhileItIsNotNormal)
{
    const struct {
        int speed;
        const char* after;
    } cases[] = {{50, "  50 %"}, {150, "  150 %"}, {100, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        info.speed = c.speed;
        Open(0);
        StopAt(1234);
        EXPECT_EQ(std::string(dialog->timeDisplay.GetText()), std::string("0:00:01.23") + c.after);
        dialog->Close(IDCANCEL);
    }
}

// ---- The browser's player info

namespace {

struct AnyRow {};

// Two seconds of stereo 16-bit at the rate, written as WAV.
std::string ToneFile(const std::string& folder, int rate)
{
    PcmAudio audio;
    audio.rate = rate;
    audio.channels = 2;
    audio.samples.assign((size_t)rate * 2 * 2, 1000);
    const std::string path = folder + "/tone" + std::to_string(rate) + ".wav";
    EXPECT_TRUE(WritePcmWav(path, audio));
    return path;
}

class PlayerInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        LUserSettingDeleteSection("FindPlay");
        folder = MakeScratchFolder("playerinfo");
    }
    std::string folder;
};

} // namespace

TEST_F(PlayerInfoTest, SpeedsNearNormalPlayUnchangedOthersThroughTheSpeedChangeAtMost22050Hz)
{
    struct Case {
        const char* speed;
        int rate;
        bool changed;
        int playedRate;
    } const cases[] = {
        {"", 44100, false, 44100},   {"100", 44100, false, 44100}, {"93", 44100, false, 44100},
        {"110", 44100, false, 44100}, {"92", 44100, true, 22050},   {"111", 44100, true, 22050},
        {"50", 44100, true, 22050},   {"50", 22050, true, 22050},   {"50", 8000, true, 8000},
        {"150", 48000, true, 22050},
    };
    for (const Case& c : cases) {
        LPlayerInfoFAP<AnyRow> info;
        EXPECT_EQ(info.options, 1);
        snprintf(info.szPath, LSTR, "%s", ToneFile(folder, c.rate).c_str());
        LUserSettingSetString("FindPlay", "CurrentSpeed", c.speed);
        LSoundSource source;
        info.OpenSource(source);
        ASSERT_FALSE(source.Error()) << c.speed << " " << c.rate;
        EXPECT_EQ(dynamic_cast<LSRCPhaseVoc*>(source.get()) != nullptr, c.changed) << c.speed << " " << c.rate;
        EXPECT_EQ(source.GetSampleRate(), c.playedRate) << c.speed << " " << c.rate;
        // The speed the player shows: the one played at, 100 where the recording plays unchanged.
        EXPECT_EQ(info.PlaySpeed(), c.changed ? atoi(c.speed) : 100) << c.speed;
        // Positions stay the recording's own: both seconds (at the rate played).
        EXPECT_NEAR((double)source.GetEndSample(), (double)c.playedRate * 2, c.playedRate / 100.0) << c.speed;
        // The speed the interface's second opening would play at; the source itself is plain.
        LSoundSource plain;
        info.OpenSourceNormalSpeed(plain);
        EXPECT_EQ(plain.GetSampleRate(), c.rate);
        EXPECT_EQ(LPlayerInfoFAP<AnyRow>::CurrentSpeed(), c.speed[0] ? atoi(c.speed) : 100);
    }
}

TEST_F(PlayerInfoTest, TheStoredOffsetStartsOnlyTheRecordingItWasTakenFrom)
{
    const std::string first = ToneFile(folder, 44100);
    const std::string second = ToneFile(folder, 22050);
    struct Case {
        const char* offset;
        const std::string* storedFor;
        const std::string* opened;
        const char* speed;
        int64_t startMs;
    } const cases[] = {
        {"1500", &first, &first, "", 1500},  {"1500", &first, &first, "50", 1500},
        {"1500", &first, &second, "", 0},    {"0", &first, &first, "", 0},
        {"-500", &first, &first, "", 0},     {"", &first, &first, "", 0},
    };
    for (const Case& c : cases) {
        LUserSettingSetString("FindPlay", "CurrentSpeed", c.speed);
        LUserSettingSetString("FindPlay", "PlayOffset", c.offset);
        LUserSettingSetString("FindPlay", "PlayOffsetPath", c.storedFor->c_str());
        LPlayerInfoFAP<AnyRow> info;
        snprintf(info.szPath, LSTR, "%s", c.opened->c_str());
        LSoundSource source;
        info.OpenSource(source);
        EXPECT_NEAR((double)LPlayerBaseDlg::SamplesToMs(source.GetPositionSample(), source.GetSampleRate()),
                    (double)c.startMs, 1)
            << c.offset << " " << *c.opened << " " << c.speed;
    }
    // Cleared, nothing moves any recording.
    LPlayerInfoFAPStoreOffset(first.c_str(), 800);
    EXPECT_EQ(LPlayerInfoFAPOffsetFor(first.c_str()), 800);
    EXPECT_EQ(LPlayerInfoFAPOffsetFor(second.c_str()), 0);
    LPlayerInfoFAPClearOffset();
    EXPECT_EQ(LPlayerInfoFAPOffsetFor(first.c_str()), 0);
}

TEST_F(PlayerInfoTest, AMissingRecordingGivesAnErrorSource)
{
    LPlayerInfoFAP<AnyRow> info;
    snprintf(info.szPath, LSTR, "%s", (folder + "/gone.wav").c_str());
    LUserSettingSetString("FindPlay", "CurrentSpeed", "50");
    LSoundSource source;
    info.OpenSource(source);
    EXPECT_TRUE(source.Error());
}
