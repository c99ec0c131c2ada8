/*
 * The player window for one recording, with optional steps to the previous or next track, and its
 * modeless form. InitDialog builds the controls through the base class, reads the length, lays out
 * the window, starts the waveform scan and leaves playback to a timer. A track change writes the
 * answer to result, closes the window and, from the buttons, posts a message to the parent. The
 * modeless form also stores its size and tells its parent of a new device.
 */
#include "kitbase/gui/lplaydlg.h"

#include <algorithm>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lstatusbar.h"

namespace {

// These are macOS virtual key codes: they name a key, not a character.
constexpr uint32_t kKeyF5 = 96;
constexpr uint32_t kKeyPageUp = 116;
constexpr uint32_t kKeyPageDown = 121;
constexpr uint32_t kKeyHome = 115;
constexpr uint32_t kKeyEnd = 119;

// The widest waveform; a wider window centres it.
constexpr int kMaxWaveWidth = 2048;

// The shortcuts the track tooltips show.
const LKeyToCommandMap kTrackKeys[] = {
    {LKey::FromKeyCode(kKeyHome), kPlayerStart},
    {LKey::FromKeyCode(kKeyEnd), kPlayerEnd},
};

const char kModelessSizeName[] = "LPlayDlgModeless";

// Rounds halves up for values that are not negative: 2.5 gives 3.
int Round(double value)
{
    return (int)(value + 0.5);
}

} // namespace

// ---- LPlayDlg

void LPlayDlg::InitDialog()
{
    LDebug::Log("LPlayDlg::InitDialog", false);
    LPlayerBaseDlg::InitDialog();
    if (info->options & LPLAYER_OPTION_PREVIOUS_TRACK)
        UpdateTool(toolTip, kPlayerStart, "Ir al inicio / Pista anterior", nullptr, kTrackKeys, 2);
    if (info->options & LPLAYER_OPTION_NEXT_TRACK)
        UpdateTool(toolTip, kPlayerEnd, "Ir al final / Pista siguiente", nullptr, kTrackKeys, 2);
    InitFile();
    int width = 0, height = 0;
    GetClientSize(width, height);
    LayoutControls(width, height + Round(1.25 * charHeightPixels));
    // Comes after InitFile: it opens the sources again and restarts the time at 0.
    StartWaveScan();
    // Playback starts from the timer and not inside InitDialog. The flag has to be set, as EvTimer
    // does nothing without it.
    bAutoPlay = true;
    TimerSet(kPlayDlgAutoPlayTimer, 0);
}

void LPlayDlg::InitFile()
{
    LDebug::Log("LPlayDlg::InitFile", false);
    // A source of its own, open just long enough to read rate and length. Without a waveform
    // StartWaveScan returns at once, so the length set here is the one that stays.
    LSoundSource source;
    info->OpenSource(source);
    sampleRate = source.GetSampleRate();
    length = LSoundTime(SamplesToMs(source.GetEndSample(), sampleRate));
    SetTime(LSoundTime(0));
    if (waveformShown)
        waveform.Update();
    source.Close();
}

void LPlayDlg::DestroyDialog()
{
    LDebug::Log("LPlayDlg::DestroyDialog", false);
    LPlayerBaseDlg::DestroyDialog();
}

void LPlayDlg::Command(int id, int detail)
{
    const uint16_t options = info->options;
    if (id == kCmPlayerClose) {
        LDebug::Log("LPlayerBaseDlg::Command wID = ", id, false);
        // Through the window's own close: the floating window keeps its size.
        Close(IDOK);
        return;
    }
    // For a recording of 60000 ms, 59999 ms already counts as the end, as the conversion to
    // milliseconds rounds down.
    if (id == kPlayerEnd && (options & LPLAYER_OPTION_NEXT_TRACK)) {
        // With "end first", the button goes to the end and only there on to the next track.
        if (!(options & LPLAYER_OPTION_END_BEFORE_NEXT) ||
            position.GetMilliseconds() >= length.GetMilliseconds() - 1) {
            CmPlayNextTrack();
            return;
        }
    } else if (id == kPlayerStart && (options & LPLAYER_OPTION_PREVIOUS_TRACK) && position.GetMilliseconds() <= 999) {
        // Within the first second, 0 to 999 ms, the button means the previous track; from 1000 ms
        // on it falls to the base class, which goes back to the start.
        CmPlayPreviousTrack();
        return;
    }
    LPlayerBaseDlg::Command(id, detail);
}

void LPlayDlg::CmPlayNextTrack()
{
    LDebug::Log("void LPlayDlg::CmPlayNextTrack()", false);
    // The answer is written before the close, while the window and its fields are still there.
    if (result)
        *result = LPLAYDLG_RESULT_NEXT;
    // The window goes with its view: the parent is taken first.
    LWindowHandle owner = GetParentHandle(hwndDlg);
    // The qualified call passes over the Close overrides, so the modeless window does not store
    // its size here.
    LMacWindow::Close(IDCANCEL);
    // Posted: the owner's answer opens the next recording, which may be this window again.
    if (owner)
        PostInterWinMessage(owner, LPLAYDLG_MSG_NEXT, 0, 0);
}

void LPlayDlg::CmPlayPreviousTrack()
{
    LDebug::Log("void LPlayDlg::CmPlayPreviousTrack()", false);
    if (result)
        *result = LPLAYDLG_RESULT_PREVIOUS;
    LWindowHandle owner = GetParentHandle(hwndDlg);
    LMacWindow::Close(IDCANCEL);
    if (owner)
        PostInterWinMessage(owner, LPLAYDLG_MSG_PREVIOUS, 0, 0);
}

bool LPlayDlg::EvKeyDown(LKey key)
{
    const uint32_t code = key.GetKeyCode();
    const bool plain = (key.uKey & LKey::kModifierMask) == 0;
    // F5 is taken and does nothing; it does not reach the base class's key map.
    if (plain && code == kKeyF5)
        return true;
    if (plain && code == kKeyPageDown && (info->options & LPLAYER_OPTION_NEXT_TRACK)) {
        if (result)
            *result = LPLAYDLG_RESULT_NEXT;
        LMacWindow::Close(IDCANCEL);
        return true;
    }
    if (plain && code == kKeyPageUp && (info->options & LPLAYER_OPTION_PREVIOUS_TRACK)) {
        if (result)
            *result = LPLAYDLG_RESULT_PREVIOUS;
        LMacWindow::Close(IDCANCEL);
        return true;
    }
    return LPlayerBaseDlg::EvKeyDown(key);
}

void LPlayDlg::EvTimer(int id)
{
    if (id != kPlayDlgAutoPlayTimer || !bAutoPlay)
        return;
    // The flag makes this a single shot: a later tick returns at the check above.
    bAutoPlay = false;
    // Something playing already is not started over: its thread reads the play source.
    if (!IsPlayerPlaying())
        CmPlay();
}

void LPlayDlg::spntfPlay(long)
{
    EnableControls();
}

void LPlayDlg::spntfStop(long value)
{
    LPlayerBaseDlg::spntfStop(value);
}

// Splits the window into a waveform on top and a panel of controls below. With W 800, H 600, cw 8
// and ch 16: m is 4, the panel 192 and the waveform gets 408. A wide window puts the buttons on
// the left half and the displays on the right; a tall one stacks them.
void LPlayDlg::LayoutControls(int W, int H)
{
    LDebug::Log("virtual void LPlayDlg::LayoutControls(int, int)", false);
    // Called by the resize handling before the controls exist too.
    if (!hwndDlg || !GetControlHandle(hwndDlg, kPlayerEnd))
        return;
    LStatusBar::StatusBarLayout(hwndDlg, W, H);
    const double cw = charWidthPixels;
    const double ch = charHeightPixels;
    const int m = Round(0.5 * cw);
    const int sliderHeight = Round(1.29 * ch);
    const int rowHeight = Round(1.8 * ch);
    // With ch 16 a window is tall when it is higher than wide and above 272 pixels.
    const bool tall = W < H && H > Round(17 * ch);
    const int Hp = tall ? H - Round(1.25 * ch) : H;
    // Held to Hp, so the waveform height cannot fall below 0; a low window just loses its
    // waveform.
    const int panel = std::min(tall ? Round(ch * 25) : Round(ch * 12), Hp);
    const int iw = W - 2 * m;

    const int waveHeight = waveformShown ? Hp - panel : 0;
    if (waveHeight > 0) {
        int x = m, w = iw;
        if (iw > kMaxWaveWidth) {
            x = m + (iw - kMaxWaveWidth) / 2;
            w = kMaxWaveWidth;
        }
        MoveControlPixels(kPlayerWave, x, m, w, waveHeight);
        ShowControl(kPlayerWave, true);
    } else {
        ShowControl(kPlayerWave, false);
    }
    MoveControlPixels(kPlayerPosition, m, waveHeight + 2 * m, iw, sliderHeight);
    const int y1 = waveHeight + 3 * m + sliderHeight;

    const int cw2 = tall ? iw : iw / 2;
    const int rx = tall ? 2 * m : iw / 2 + 3 * m;
    const int rw = cw2 - 2 * m;
    // Time, level and volume share what the device row leaves over. In the example y1 is 441, so s
    // is (151 - 8 - 29) / 3 = 38. A tall window gives them half the panel and leaves the rest to
    // the buttons.
    const int s = ((Hp - y1 - 2 * m) / (tall ? 2 : 1) - 2 * m - rowHeight) / 3;
    const int timeY = tall ? y1 : y1 + Round(0.13 * ch);
    MoveControlPixels(kPlayerTime, rx, timeY, rw, s);
    const int levelY = timeY + s + m;
    MoveControlPixels(kPlayerLevel, rx, levelY, rw, std::min(s, Hp - 4 * m - levelY));
    const int volumeTop = levelY + s + m;
    const int volumeHeight = tall ? rowHeight : s;
    MoveControlPixels(kPlayerVolume, rx, volumeTop + (tall ? 0 : Round(0.3 * ch)), rw, volumeHeight);
    const int deviceY = volumeTop + volumeHeight + m;
    MoveControlPixels(kPlayerDeviceList, rx, deviceY, rw, rowHeight);

    const int by = tall ? deviceY + 2 * m + rowHeight : y1;
    // The button area is split 55 to 45 between the two rows: 151 pixels give 83 and 67, cut down
    // so that they cannot run over.
    const int S = Hp - 2 * m - by;
    const int h1 = (int)(0.55 * S);
    const int h2 = (int)(0.45 * S);
    const int w1 = (cw2 - 2 * m) / 3;
    const int w2 = (cw2 - 3 * m) / 4;
    // Both loops count up from the first id, so play, pause and stop need consecutive ids, and so
    // do the four from kPlayerStart.
    for (int i = 0; i < 3; i++)
        MoveControlPixels(kPlayerPlay + i, m + i * (w1 + m), by, w1, h1);
    for (int i = 0; i < 4; i++)
        MoveControlPixels(kPlayerStart + i, m + i * (w2 + m), by + h1 + m, w2, h2);
}

// ---- LPlayDlgModeless

void LPlayDlgModeless::InitDialog()
{
    // The default size follows the font: with characters of 8 by 16 pixels it is 648 by 516. It is
    // also the minimum unless a resizable window gives its own.
    const int width = (int)(81 * charWidthPixels + 0.5);
    const int height = (int)(32.23 * charHeightPixels + 0.5);
    int minWidth = width, minHeight = height;
    if (IsWindowResizable())
        GetWindowMinSizePixels(minWidth, minHeight);
    // Restored before the base InitDialog, which lays the controls out by the client size it
    // finds.
    WindowSizeSettingsRestore(kModelessSizeName, width, height, minWidth, minHeight, false);
    LPlayDlg::InitDialog();
}

void LPlayDlgModeless::Close(int code)
{
    LDebug::Log("virtual void LPlayDlgModeless::Close(int)", false);
    // A second close ends here, before it could store the size of a window that is gone.
    if (!IsWindowValid())
        return;
    WindowSizeSettingsStore(kModelessSizeName);
    LPlayDlg::Close(code);
}

void LPlayDlgModeless::CmSetPlayDevice()
{
    LDebug::Log("LPlayDlgModeless::CmSetPlayDevice", false);
    LPlayDlg::CmSetPlayDevice();
    // Posted after the base class has set and stored the device, so the parent finds the new
    // choice.
    if (parent)
        PostInterWinMessage(parent, LPLAYDLG_MSG_DEVICE_CHANGED, 0, 0);
}

void LPlayDlgModeless::Seek(LSoundTime t)
{
    player.Seek(MsToSamples(t.GetMilliseconds(), player.player.GetSampleRate()));
    position = t;
}

bool LPlayDlgModeless::IsPlaying() const
{
    // Any state but 0 counts, so a cued player is playing too.
    return player.player.GetState() != 0;
}

LSoundTime LPlayDlgModeless::GetPlayPosition() const
{
    // While playing, the sound player knows the position; when paused it is the one CmPause kept;
    // when stopped it is 0.
    if (IsPlaying())
        return LSoundTime(SamplesToMs(player.player.GetPositionSample(), player.player.GetSampleRate()));
    return paused ? position : LSoundTime(0);
}
