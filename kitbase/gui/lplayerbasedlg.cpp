/*
 * Runs a sound player window: transport buttons, position bar, volume, level meter, device list
 * and waveform. Buttons, keys and controls arrive as ids in Command, which calls the Cm methods;
 * these move playSource and start or stop the player. The player reports back through the spntf
 * methods, which update time, meter and buttons. The field position carries the place over each
 * stop and restart, and ignoreNextStop tells spntfStop that a stop is only a step in such a
 * change. The waveform scan reads scanSource, apart from playSource.
 */
#include "kitbase/gui/lplayerbasedlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lcocoatrackbarimpl.h"
#include "kitbase/mac/lcocoavolumesliderimpl.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lsrcspeed.h"

namespace {

constexpr uint32_t kKeyLeft = 123;
constexpr uint32_t kKeyRight = 124;
constexpr uint32_t kKeyHome = 115;
constexpr uint32_t kKeyEnd = 119;

const int kCoolButtons[] = {kPlayerPlay, kPlayerPause, kPlayerStop, kPlayerStart, kPlayerRewind, kPlayerForward,
                            kPlayerEnd};

const struct {
    int cid;
    int icon;
} kIcons[] = {{kPlayerPlay, 334},   {kPlayerPause, 333},  {kPlayerStop, 336}, {kPlayerStart, 330},
              {kPlayerRewind, 335}, {kPlayerForward, 331}, {kPlayerEnd, 332}};

const LMacWindow::ToolListItem ToolList[] = {
    {kPlayerDeviceList, "Dispositivo de reproducción"},
    {kPlayerVolume, "Volumen"},
    {kPlayerPlay, "Reproducir"},
    {kPlayerPause, "Pausa"},
    {kPlayerStop, "Detener"},
    {kPlayerStart, "Ir al inicio"},
    {kPlayerRewind, "Retroceder"},
    {kPlayerForward, "Adelantar"},
    {kPlayerEnd, "Ir al final"},
};

const char kSettingsSection[] = "Player";
// The default entry's name as earlier versions stored it, and as the list shows it.
const char kOldDefaultDevice[] = "[Salida predeterminada sonido]";

} // namespace

// Serves twice: EvKeyDown maps keys with it and InitDialog hands it to the tooltips. The closing
// zero entry is part of keyMapPBDCount.
const LKeyToCommandMap keyMapPBD[] = {
    {LKey(' '), kCmPlayerPlayPause},
    {LKey(' '), kPlayerPause},
    {LKey(' '), kPlayerPlay},
    {LKey(LKey::kEscapeWord), kCmPlayerClose},
    {LKey::FromKeyCode(kKeyLeft), kPlayerRewind},
    {LKey::FromKeyCode(kKeyRight), kPlayerForward},
    {LKey::FromKeyCode(kKeyHome), kPlayerStart},
    {LKey::FromKeyCode(kKeyEnd), kPlayerEnd},
    {LKey(LKey::kCommand | 'W'), kCmPlayerClose},
    {LKey(LKey::kReturnWord), kCmPlayerClose},
    {LKey(0), 0},
};
const int keyMapPBDCount = (int)(sizeof keyMapPBD / sizeof keyMapPBD[0]);

// The dialog keeps a pointer to playerInfo, which has to outlive it. Whether there is a waveform
// is settled here, and the later methods rely on that answer.
LPlayerBaseDlg::LPlayerBaseDlg(LPlayerBaseInfo& playerInfo)
    : info(&playerInfo), waveformShown((playerInfo.options & LPLAYER_OPTION_NO_WAVEFORM) == 0)
{
    // Error sources until the recording is opened.
    playSource.Close();
    scanSource.Close();
}

LPlayerBaseDlg::~LPlayerBaseDlg()
{
    // The scan thread reads the scan source: it ends before anything goes.
    waveform.Stop();
    // Notifications are turned away from this dialog first: the stop must not call spntf methods
    // on an object being destroyed. The sources close after the stop, as the player reads from
    // them.
    player.pNotify = &player;
    player.Stop();
    playSource.Close();
    scanSource.Close();
}

// ---- Conversions

int64_t LPlayerBaseDlg::SamplesToMs(int64_t samples, int64_t rate)
{
    if (rate <= 0) {
        LDebug::Log("LSoundTime::SetSamples samplerate <= 0", false);
        return 0;
    }
    // Whole seconds and the rest are converted apart, which keeps the products small for long
    // recordings. 100000 samples at 44100 are 2 s and 11800 samples: 2000 + 267 = 2267 ms.
    return samples / rate * 1000 + (samples % rate) * 1000 / rate;
}

int64_t LPlayerBaseDlg::MsToSamples(int64_t ms, int64_t rate)
{
    // Split like SamplesToMs, and also rounded down, so a round trip can lose samples: 2267 ms at
    // 44100 give 88200 + 11774 = 99974, not 100000.
    return rate * (ms / 1000) + rate * (ms % 1000) / 1000;
}

void LPlayerBaseDlg::FormatTime(int64_t ms, char* out, size_t size)
{
    // Adding 5 rounds to hundredths, as the last field is cut. 3723456 ms become 3723461 and show
    // as 1:02:03.46.
    int64_t u = ms + 5;
    const char* sign = "";
    if (u < 0) {
        sign = "-";
        u = -u;
    }
    snprintf(out, size, "%s%lld:%.2d:%.2d.%.2d", sign, (long long)(u / 3600000), (int)((u / 60000) % 60),
             (int)((u / 1000) % 60), (int)((u % 1000) / 10));
}

// The slider's lowest mark means silence, not its own value: with a range from -60, level -60
// gives -127 while -59 stays -59.
LdB<signed char> LPlayerBaseDlg::VolumeRule(int level, int sliderMinimum)
{
    level = std::clamp(level, -127, 127);
    if (level == sliderMinimum)
        level = -127;
    return LdB<signed char>((signed char)level);
}

int LPlayerBaseDlg::SliderLevel() const
{
    LCocoaVolumeSliderImpl* slider = volumeSlider.Control();
    // Without a control the lowest level is given, which VolumeRule turns into silence.
    return slider ? slider->level() : volumeSlider.MinLevel();
}

// ---- The window

void LPlayerBaseDlg::InitDialog()
{
    SetCaption(info->title);
    info->OpenSource(playSource);
    // Read before the first ShowTimeText below, which adds the speed to the time when it is not
    // 100.
    playSpeed = info->PlaySpeed();
    playEndSample = playSource.GetEndSample();
    if (waveformShown)
        info->OpenSource(scanSource);

    for (int cid : kCoolButtons)
        AddCoolButtonIconOnly(cid);
    AddPaintControl(kPlayerTime);
    timeDisplay.Init(*this, kPlayerTime);
    timeDisplay.colorTop = LGuiColor(255, 255, 255);
    timeDisplay.colorBottom = LGuiColor(255, 255, 255);
    ShowTimeText(0);

    AddPaintControl(kPlayerWave);
    AddVolumeSlider(kPlayerVolume);
    AddHTrackBar(kPlayerPosition, LTrackBarFlags());
    AddDBDisplay(kPlayerLevel);
    CoolButtonContainerInit(*this);
    for (int cid : {kPlayerPlay, kPlayerPause, kPlayerStop, kPlayerStart, kPlayerEnd})
        CoolButtonInit(cid, false, false);
    // These two act while held: pressing starts the wind and releasing sends the Up command, which
    // ends it.
    CoolButtonInitUpDown(kPlayerRewind, kCmPlayerRewindUp, kPlayerRewind, false, false);
    CoolButtonInitUpDown(kPlayerForward, kCmPlayerForwardUp, kPlayerForward, false, false);
    for (const auto& icon : kIcons)
        SetButtonImageIcon(icon.cid, icon.icon);

    levelMeter.Init(*this, kPlayerLevel);
    levelMeter.FontCreateFromParent(levelMeter.scaleFont, 0.8f, nullptr, 0, 0, 0, 0);
    levelMeter.SetOpaque(false);
    ShowSilence();
    if (levelMeter.scaleFont.IsValid())
        levelMeter.scaleFont.SetSize((int)(0.7 * charHeightPixels + 0.5));

    if (waveformShown)
        waveform.Init(*this, kPlayerWave);
    volumeSlider.Init(*this, kPlayerVolume);
    if (info->options & LPLAYER_OPTION_FULL_VOLUME_RANGE)
        volumeSlider.SetLevelRange(-127, 0);
    else
        volumeSlider.SetLevelRange(-60, 0);

    char stored[LSTR] = "";
    LUserSettingGetString(kSettingsSection, "VolumeDB", "", stored);
    // With nothing stored, 100 lies above the range and the clamp below makes it the loudest
    // level, 0. A stored -127 in a range from -60 becomes -60, which VolumeRule reads as silence
    // again.
    int level = 100;
    if (stored[0]) {
        level = atoi(stored);
        if (level > 126)
            level = 127;
        else if (level < -126)
            level = -127;
    }
    level = std::clamp(level, (int)volumeSlider.MinLevel(), (int)volumeSlider.MaxLevel());
    if (LCocoaVolumeSliderImpl* slider = volumeSlider.Control())
        slider->setLevel(level);

    TimerInit(*this);
    AddPullDownList(kPlayerDeviceList);
    LDebug::Log("LPlayerBaseDlg::InitDialog length of command map: ", keyMapPBDCount, false);
    AddTools(toolTip, ToolList, (int)(sizeof ToolList / sizeof ToolList[0]), keyMapPBD, keyMapPBDCount);

    char device[LSTR] = "";
    LUserSettingGetString(kSettingsSection, "Device", "", device);
    // The older stored name is swapped for the present one, so that the lookup by name can find
    // it.
    if (strcmp(device, kOldDefaultDevice) == 0)
        snprintf(device, sizeof device, "%s", LSOUNDPLAYDEVICE_DEFAULT_NAME);
    int index = device[0] ? LSoundPlayDevice::GetListDeviceIndex(device) : 0;
    // A stored device that is not in the list falls back to entry 0.
    if (index < 0)
        index = 0;
    PDLFillSoundPlayDevice(kPlayerDeviceList, true, true, true);
    PDLSetCurSel(kPlayerDeviceList, index);
    HandlePDLSelChange(kPlayerDeviceList, kCmPlayerDevice);

    // Set this late because the spntf methods use the meter, the time display and the position bar
    // made above.
    player.pNotify = this;
    player.Stop();
    player.player.SetDevice(LSoundPlayDevice(index));
    ApplyVolume(false);

    // The bar counts thousandths of the length, whatever the length is; SetTime and kCmPlayerSeek
    // both convert by 1000.
    TBSetRange(kPlayerPosition, 0, 1000);
    HandleHTBChange(kPlayerPosition, kCmPlayerSeek);
    HandleInterWinMessage(*this, LWAVECONTROL_MSG_SEEK);
    InitKeyHandler(*this);
}

void LPlayerBaseDlg::DestroyDialog()
{
    DestroyKeyHandler();
    if (waveformShown)
        waveform.Stop();
    // As in the destructor, the final stop must not reach spntfStop, here while the controls are
    // being taken down.
    player.pNotify = &player;
    player.Stop();
    TimerDestroy(*this);
    CoolButtonContainerDestroy(*this);

    // The lowest mark is stored as -127, so silence stays silence even if the next window has
    // another range.
    int level = SliderLevel();
    if (level <= -128 || level == volumeSlider.MinLevel())
        level = -127;
    level = std::clamp(level, -127, 127);
    char text[16];
    snprintf(text, sizeof text, "%d", level);
    LUserSettingSetString(kSettingsSection, "VolumeDB", text);

    InterWinMessageHandlerDestroy();
    playSource.Close();
    if (waveformShown)
        scanSource.Close();
    paused = false;
    ShowSilence();
    levelMeter.DestroyPaintControl();
}

void LPlayerBaseDlg::ShowSilence()
{
    LDBMultiChannel<LdB<signed char>> silence(1);
    // One channel at -127, the same value VolumeRule uses for silence.
    silence[0] = LdB<signed char>((signed char)-127);
    levelMeter.SetLevel(silence);
}

void LPlayerBaseDlg::ApplyVolume(bool standard)
{
    // The level is read from the slider each time, so a new device gets the volume the slider
    // shows.
    const LdB<signed char> dB = VolumeRule(SliderLevel(), volumeSlider.MinLevel());
    if (standard)
        player.player.SetPlayVolumeStandard(dB);
    else
        player.player.SetPlayVolume(dB);
}

// Cases that end in break go on to EnableControls; those that return leave the buttons to the
// called method or to the player's notifications.
void LPlayerBaseDlg::Command(int id, int detail)
{
    LDebug::Log("LPlayerBaseDlg::Command wID = ", id, false);
    switch (id) {
    case kPlayerVolume:
        ApplyVolume(true);
        return;
    case kPlayerPlay:
        SetFocus(kPlayerPlay);
        if (!IsPlayerPlaying()) {
            paused = false;
            CmPlay();
        }
        return;
    case kPlayerPause:
        SetFocus(kPlayerPause);
        // Pressing Pause again does not resume; Play or kCmPlayerPlayPause does.
        if (!paused)
            CmPause();
        return;
    case kPlayerStop:
        SetFocus(kPlayerStop);
        // CmStop halts the player, so CmStart only moves to 0 and redraws the time, without
        // starting again.
        CmStop();
        CmStart();
        return;
    case kPlayerStart:
        CmStart();
        return;
    case kPlayerRewind:
        SetFocus(kPlayerRewind);
        CmBack();
        break;
    case kPlayerForward:
        SetFocus(kPlayerForward);
        CmFwd();
        break;
    case kPlayerEnd:
        CmEnd();
        break;
    case kCmPlayerSeek: {
        const int value = TBGetPosition(kPlayerPosition);
        LDebug::Log("LPlayerBaseDlg::Command - cSeek pos = ", value, false);
        // Value 250 in a recording of 200000 ms gives 50000 ms.
        const LSoundTime t((int64_t)((double)length.GetMilliseconds() * (value / 1000.0)));
        SetTime(t);
        player.Seek(MsToSamples(t.GetMilliseconds(), player.player.GetSampleRate()));
        return;
    }
    case kCmPlayerClose:
        LMacWindow::Close(IDOK);
        return;
    case kCmPlayerPlayEnd:
        CmPlayEnd();
        return;
    case kCmPlayerPlayPause:
        if (IsPlayerPlaying()) {
            CmPause();
        } else {
            // CmPause kept the position, and CmPlay goes on from there.
            paused = false;
            CmPlay();
        }
        return;
    case kCmPlayerRewindUp:
    case kCmPlayerForwardUp:
        CmBackFwdStop();
        break;
    case kCmPlayerDevice:
        CmSetPlayDevice();
        return;
    default:
        LMacWindow::Command(id, detail);
        return;
    }
    EnableControls();
}

void LPlayerBaseDlg::EnableControls()
{
    // Notifications may call this when there is no window whose buttons could be set.
    if (!IsWindowValid())
        return;
    const uint16_t state = player.player.GetState();
    const bool playing = state != 0;
    // Bit 4 marks a cued player: its state is not 0, yet Pause is shown down instead of Play.
    const bool cue = (state & 4) != 0;
    SetCoolButtonDown(kPlayerPlay, playing && !cue);
    SetCoolButtonDown(kPlayerPause, paused || cue);
    SetCoolButtonDown(kPlayerStop, !paused && !playing);
    SetCoolButtonDown(kPlayerForward, fastForwarding);
    SetCoolButtonDown(kPlayerRewind, rewinding);
}

// ---- Time and position

void LPlayerBaseDlg::ShowTimeText(int64_t ms)
{
    char text[64];
    FormatTime(ms, text, sizeof text);
    // A recording played slower or faster says so beside the time.
    if (playSpeed != 100) {
        // The speed goes behind the time in the same buffer, within the room left: "0:00:05.00
        // 150 %".
        const size_t used = strlen(text);
        snprintf(text + used, sizeof text - used, "  %d %%", playSpeed);
    }
    timeDisplay.SetText(text);
    timeDisplay.Update();
}

// The one place that moves position, time text, bar and waveform together. Negative times become
// 0.
void LPlayerBaseDlg::SetTime(LSoundTime t, bool unused)
{
    (void)unused;
    if (t.GetMilliseconds() < 0)
        t = LSoundTime(0);
    position = t;
    ShowTimeText(t.GetMilliseconds());
    const int64_t len = length.GetMilliseconds();
    // A length of 0 puts the bar at 0 instead of dividing by it.
    TBSetPosition(kPlayerPosition, len > 0 ? (int)((double)position.GetMilliseconds() / (double)len * 1000.0) : 0);
    if (waveformShown) {
        const int64_t r = sampleRate;
        const int64_t cursor = MsToSamples(t.GetMilliseconds(), r);
        // The frame is two seconds wide with the cursor one second in. At 44100 and 10 s the
        // cursor is 441000, the frame starts at 396900 and spans 88200 samples.
        int64_t start = std::max<int64_t>(cursor - r, 0);
        const int64_t end = playEndSample;
        // Held against the end: a recording shorter than the frame starts before its start.
        if (start + 2 * r > end)
            start = end - 2 * r;
        waveform.SetFrameAndWaveCursor(cursor, start, 2 * r);
    }
}

void LPlayerBaseDlg::StartWaveScan()
{
    if (!waveformShown)
        return;
    LDebug::Log("LPlayerBaseDlg::StartWaveScan", false);
    info->OpenSource(playSource);
    playSpeed = info->PlaySpeed();
    playEndSample = playSource.GetEndSample();
    info->OpenSource(scanSource);
    // The length has to be known before SetTime, which divides by it for the bar.
    length = LSoundTime(SamplesToMs(scanSource.GetEndSample(), scanSource.GetSampleRate()));
    SetTime(LSoundTime(0));
    // Comes last: from here on the scan thread reads scanSource, which must stay open until
    // waveform.Stop.
    waveform.Start(scanSource);
}

// ---- Transport

bool LPlayerBaseDlg::CheckPlaySource(const char* trace)
{
    if (!playSource.Error())
        return true;
    LDebug::Log(trace, false);
    // A file that cannot be read is said so; nothing plays and the window stays usable.
    LAlert::DisplayOkError(hwndDlg,
                           "No se puede leer la grabación: el archivo falta, está dañado o no es un archivo de audio "
                           "admitido.",
                           "Error al reproducir");
    return false;
}

void LPlayerBaseDlg::CmPlay()
{
    if (!CheckPlaySource("LPlayerBaseDlg::CmPlay OpenSource failed"))
        return;
    if (LSoundPlayDevice::GetListDeviceCount() < 1) {
        LAlert::DisplayOkError(hwndDlg,
                               "No hay dispositivos para reproducción de audio disponibles. Verifique la "
                               "configuración de audio.",
                               "No hay dispositivos de reproducción");
        return;
    }
    // A recording without frames has nothing to play: the player stays stopped at 0 (the sound
    // player would report its feeder ending before any frame as a fault).
    if (playSource.GetEndSample() <= 0) {
        LDebug::Log("LPlayerBaseDlg::CmPlay nothing to play", false);
        return;
    }
    // The last 100 ms count as the end. With 60000 ms, position 59901 starts over at 0 while 59900
    // plays on.
    const int64_t sourceMs = SamplesToMs(playSource.GetEndSample(), playSource.GetSampleRate());
    // Playing at the end starts over.
    if (sourceMs < position.GetMilliseconds() + 100)
        position = LSoundTime(0);
    // The source is moved before the start, since the player reads on from where the source
    // stands.
    playSource.Seek(MsToSamples(position.GetMilliseconds(), playSource.GetSampleRate()));
    sampleRate = playSource.GetSampleRate();
    playEndSample = playSource.GetEndSample();
    player.Start(playSource, 0);
}

void LPlayerBaseDlg::CmQuickStop()
{
    LDebug::Log("LPlayerBaseDlg::CmQuickStop", false);
    if (IsPlayerPlaying()) {
        // Set before the stop, so that spntfStop finds it and keeps position and display. It is
        // set only while playing: with no stop to come, it would swallow a later real one.
        ignoreNextStop = true;
        player.Stop();
        paused = false;
    }
}

void LPlayerBaseDlg::CmPause()
{
    // Pausing is a stop with the place remembered, so the position is read while the player still
    // runs.
    position = LSoundTime(IsPlayerPlaying()
                              ? SamplesToMs(player.player.GetPositionSample(), player.player.GetSampleRate())
                              : 0);
    CmQuickStop();
    // Has to follow CmQuickStop, which clears the flag.
    paused = true;
    EnableControls();
}

void LPlayerBaseDlg::CmStop()
{
    player.Stop();
    position = LSoundTime(0);
    TBSetPosition(kPlayerPosition, 0);
    paused = false;
}

void LPlayerBaseDlg::CmStart()
{
    SetTime(LSoundTime(0));
    // A running player is stopped and started again from sample 0; an idle one is only moved
    // there.
    if (IsPlayerPlaying()) {
        player.Stop();
        playSource.Seek(0);
        player.Start(playSource, 0);
    } else {
        player.Seek(0);
    }
}

void LPlayerBaseDlg::CmEnd()
{
    player.Stop();
    const int64_t t = std::max<int64_t>(0, SamplesToMs(playSource.GetEndSample(), playSource.GetSampleRate()));
    // With the position at the end, the next CmPlay starts over from 0.
    SetTime(LSoundTime(t));
    player.Seek(MsToSamples(t, player.player.GetSampleRate()));
}

void LPlayerBaseDlg::CmPlayEnd()
{
    player.Stop();
    if (!CheckPlaySource("LPlayerBaseDlg::CmPlayEnd OpenSource failed"))
        return;
    length = LSoundTime(SamplesToMs(playSource.GetEndSample(), playSource.GetSampleRate()));
    // Plays the last three seconds: 10000 ms start at 7000, and a recording of 2000 ms starts at
    // 0.
    position = LSoundTime(std::max<int64_t>(length.GetMilliseconds() - 3000, 0));
    playSource.Seek(MsToSamples(position.GetMilliseconds(), playSource.GetSampleRate()));
    sampleRate = playSource.GetSampleRate();
    playEndSample = playSource.GetEndSample();
    player.Start(playSource, 0);
}

void LPlayerBaseDlg::StartWind(double firstSpeed, double secondSpeed)
{
    // The speed source draws from playSource, so that one is moved to the present position first.
    // Negative speeds, as CmBack passes them, run backwards.
    playSource.Seek(MsToSamples(position.GetMilliseconds(), playSource.GetSampleRate()));
    LSoundSource speed(new LSRCSpeed(playSource, firstSpeed, secondSpeed, LSoundTime(8000), false));
    if (!player.Start(speed, 0))
        LAlert::DisplayOkError(hwndDlg, "Hubo un problema desconocido al iniciar el dispositivo de sonido.",
                               "Error en el dispositivo de sonido");
}

void LPlayerBaseDlg::CmBack()
{
    if (rewinding)
        return;
    // Only one wind runs at a time: the other is ended first, which may start normal playback
    // again, and the check below then sees that.
    if (fastForwarding)
        CmBackFwdStop();
    LDebug::Log("LPlayerBaseDlg::CmBack", false);
    if (!CheckPlaySource("LPlayerBaseDlg::CmBack OpenSource failed"))
        return;
    // The state before the wind decides what the release does: 0 lets CmBackFwdStop play on, 1
    // leaves the player stopped.
    if (IsPlayerPlaying()) {
        position = LSoundTime(SamplesToMs(player.player.GetPositionSample(), player.player.GetSampleRate()));
        CmQuickStop();
        stayStoppedAfterWind = 0;
    } else {
        stayStoppedAfterWind = 1;
    }
    // At the start there is nothing to wind back, so the wind is not begun.
    if (position.GetMilliseconds() <= 0) {
        position = LSoundTime(0);
        return;
    }
    // The state is set whatever the start gave: the release ends the wind either way.
    rewinding = true;
    StartWind(-0.5, -7.0);
}

void LPlayerBaseDlg::CmFwd()
{
    if (fastForwarding)
        return;
    if (rewinding)
        CmBackFwdStop();
    LDebug::Log("LPlayerBaseDlg::CmFwd", false);
    if (!CheckPlaySource("LPlayerBaseDlg::CmFwd OpenSource failed"))
        return;
    if (IsPlayerPlaying()) {
        position = LSoundTime(SamplesToMs(player.player.GetPositionSample(), player.player.GetSampleRate()));
        // The quiet stop keeps the position just read, from which StartWind goes on.
        CmQuickStop();
        stayStoppedAfterWind = 0;
    } else {
        stayStoppedAfterWind = 1;
    }
    fastForwarding = true;
    StartWind(1.5, 7.0);
}

void LPlayerBaseDlg::CmBackFwdStop()
{
    LDebug::Log("LPlayerBaseDlg::CmBackFwdStop", false);
    // A fast forward can report a time past the end; the position is pulled back to the length
    // before playback goes on from it.
    if (fastForwarding && position.GetMilliseconds() > length.GetMilliseconds()) {
        position = length;
        player.Seek(MsToSamples(position.GetMilliseconds(), player.player.GetSampleRate()));
    }
    CmQuickStop();
    rewinding = false;
    fastForwarding = false;
    // Runs after both wind flags are cleared, so the stop of this playback is no longer ignored as
    // part of a fast forward.
    if (stayStoppedAfterWind == 0)
        CmPlay();
}

void LPlayerBaseDlg::Seek(LSoundTime t)
{
    if (IsPlayerPlaying()) {
        // The stop is only half of the jump: without the flag spntfStop would put the time back to
        // 0. The field position is left to the caller.
        ignoreNextStop = true;
        player.Stop();
        playSource.Seek(MsToSamples(t.GetMilliseconds(), playSource.GetSampleRate()));
        player.Start(playSource, 0);
    } else {
        player.Seek(MsToSamples(t.GetMilliseconds(), player.player.GetSampleRate()));
    }
}

void LPlayerBaseDlg::CmSetPlayDevice()
{
    LDebug::Log("LPlayerBaseDlg::CmSetPlayDevice", false);
    player.Stop();
    LSoundPlayDevice device = PDLGetSoundPlayDevice(kPlayerDeviceList);
    char name[LSTR] = "";
    PDLGetText(kPlayerDeviceList, name);
    // The device is stored by its name and not by its place in the list, which can differ when
    // devices come and go.
    LUserSettingSetString(kSettingsSection, "Device", name);
    // The name is looked up as the next InitDialog will do it; a different index is logged, and
    // the chosen device is still used.
    const int back = name[0] ? LSoundPlayDevice::GetListDeviceIndex(name) : 0;
    if (back != device.index)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "the stored device maps back to the chosen one", __FILE__,
                                  __LINE__);
    player.Stop();
    player.player.SetDevice(device);
    // Applied after SetDevice, so the new device plays at the slider's level.
    ApplyVolume(true);
}

// ---- Events

bool LPlayerBaseDlg::EvKeyDown(LKey key)
{
    LTRACEF("LPlayerBaseDlg::EvKeyDown key=0x%08x", key.uKey);
    return LKeyHandler::MapKeyToCommand(*this, key, keyMapPBD, (size_t)keyMapPBDCount);
}

bool LPlayerBaseDlg::EvKeyRepeat(LKey key)
{
    const uint32_t code = key.GetKeyCode();
    // A held arrow starts its wind once.
    if (code == kKeyLeft || code == kKeyRight)
        return true;
    // Other held keys count as new presses each time.
    return EvKeyDown(key);
}

bool LPlayerBaseDlg::EvKeyUp(LKey key)
{
    LDebug::Log("LPlayerBaseDlg::EvKeyUp ", (unsigned int)key.uKey, false);
    const uint32_t code = key.GetKeyCode();
    if (code == kKeyRight) {
        // Letting go of the arrow releases the button, whose Up command ends the wind.
        SetButtonUp(kPlayerForward);
        return true;
    }
    if (code == kKeyLeft) {
        SetButtonUp(kPlayerRewind);
        return true;
    }
    return false;
}

void LPlayerBaseDlg::EvTimer(int id)
{
    (void)id;
}

void LPlayerBaseDlg::EvInterWinMessage(int id, long detail, long sample)
{
    (void)detail;
    if (id != LWAVECONTROL_MSG_SEEK)
        return;
    waveform.SetWaveCursor(sample);
    // The waveform counts in samples, so the time is worked out with the rate of the play source.
    const LSoundTime t(SamplesToMs(sample, playSource.GetSampleRate()));
    Seek(t);
    // Seek does not set the position. SetTime is not used here, as it would also shift the
    // waveform frame under the chosen point.
    position = t;
    ShowTimeText(t.GetMilliseconds());
}

void LPlayerBaseDlg::spntfPlay(long)
{
    EnableControls();
}

void LPlayerBaseDlg::spntfCue(long)
{
    EnableControls();
}

void LPlayerBaseDlg::spntfPause(long)
{
    LDebug::Log("LPlayerBaseDlg::spntfPause", false);
    EnableControls();
}

void LPlayerBaseDlg::spntfTime(LSoundTime t, long)
{
    SetTime(t);
}

void LPlayerBaseDlg::spntfLevel(const LDBMultiChannel<LdB<signed char>>& levels, long)
{
    // A level that arrives after the stop is dropped, or the meter would stay lit after
    // ShowSilence.
    if (IsPlayerPlaying())
        levelMeter.SetLevel(levels);
}

void LPlayerBaseDlg::spntfStop(long)
{
    // A stop that is part of a pause, jump or wind ends here and keeps the position. So does a
    // fast forward that runs into the end: its flag stays set until the button is released.
    if (ignoreNextStop || fastForwarding) {
        ignoreNextStop = false;
        return;
    }
    // A real end, or a rewind that has reached the start: meter, time and bar go back to rest and
    // the buttons follow.
    ShowSilence();
    rewinding = false;
    paused = false;
    SetTime(LSoundTime(0));
    TBSetPosition(kPlayerPosition, 0);
    EnableControls();
}
