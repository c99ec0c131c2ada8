#pragma once
// The common body of the player windows: play, pause, stop, go to start, rewind and fast forward
// held down, go to end, a position slider, a large time display, a level meter, a volume slider,
// the output-device list and, unless the owner turns it off, a waveform of the two seconds
// around the play position. It plays one recording that its owner's player info opens for it,
// through the sound player, and follows the player's notifications on the main thread. Held
// rewind and fast forward play the recording through a speed change whose speed grows from 0.5
// to 7 times over 8 seconds; releasing resumes normal play where the wind reached (or stays
// stopped there when nothing played before). Concrete windows lay the controls out. Main thread
// only; the player's threads and the waveform's scan thread only post to it.

#include <cstdint>

#include "kitbase/gui/ldbdisplay.h"
#include "kitbase/gui/lsndtimedisplay.h"
#include "kitbase/gui/lwavecontrol.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lcoolbuttoncontainer.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/lresizabledialog.h"
#include "kitbase/mac/lsoundplayer.h"
#include "kitbase/mac/ltimerhandler.h"
#include "kitbase/mac/lvolumeslider.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/snd/lsoundtime.h"

// Option bits of a player info.
enum : uint16_t {
    LPLAYER_OPTION_NO_WAVEFORM = 0x04,
    LPLAYER_OPTION_FULL_VOLUME_RANGE = 0x08,
    LPLAYER_OPTION_PREVIOUS_TRACK = 0x20,
    LPLAYER_OPTION_NEXT_TRACK = 0x40,
    LPLAYER_OPTION_END_BEFORE_NEXT = 0x80,
};

// What the player's owner gives it: options, a caption and the recording. Not owned by the player.
class LPlayerBaseInfo {
public:
    virtual ~LPlayerBaseInfo() = default;
    // Opens the recording into the handle, positioned where playing is to start.
    virtual void OpenSource(LSoundSource& source) = 0;
    // The same without any speed change.
    virtual void OpenSourceNormalSpeed(LSoundSource& source) = 0;
    // The speed in percent that OpenSource plays the recording at; 100 as it was recorded.
    virtual int PlaySpeed() { return 100; }

    uint16_t options = 0;
    char title[260] = {};
};

// Control ids.
enum : int {
    kPlayerDeviceList = 102,
    kPlayerVolume = 103,
    kPlayerLevel = 104,
    kPlayerWave = 105,
    kPlayerTime = 106,
    kPlayerPosition = 107,
    kPlayerPlay = 108,
    kPlayerPause = 109,
    kPlayerStop = 110,
    kPlayerStart = 111,
    kPlayerRewind = 112,
    kPlayerForward = 113,
    kPlayerEnd = 114,
};

// Commands besides the controls'.
enum : int {
    kCmPlayerSeek = 119,
    kCmPlayerClose = 122,
    kCmPlayerPlayEnd = 123,
    kCmPlayerPlayPause = 124,
    kCmPlayerRewindUp = 128,
    kCmPlayerForwardUp = 129,
    kCmPlayerDevice = 133,
};

// The key map of the player (the first matching row wins; the rows also give the tooltips their
// shortcuts).
extern const LKeyToCommandMap keyMapPBD[];
extern const int keyMapPBDCount;

class LPlayerBaseDlg : public LResizableDialog,
                       public LSoundPlayerNotify,
                       public LCoolButtonContainer,
                       public LTimerHandler,
                       public LInterWinMessageHandler {
public:
    explicit LPlayerBaseDlg(LPlayerBaseInfo& info);
    ~LPlayerBaseDlg() override;

    void InitDialog() override;
    void DestroyDialog() override;
    void EnableControls() override;
    void Command(int id, int detail) override;

    bool EvKeyDown(LKey key) override;
    bool EvKeyRepeat(LKey key) override;
    bool EvKeyUp(LKey key) override;
    void EvTimer(int id) override;
    void EvInterWinMessage(int id, long detail, long sample) override;

    void spntfPlay(long) override;
    void spntfStop(long) override;
    void spntfCue(long) override;
    void spntfPause(long) override;
    void spntfTime(LSoundTime t, long) override;
    void spntfLevel(const LDBMultiChannel<LdB<signed char>>& levels, long) override;

    // Opens both sources again and starts the waveform on the second; the concrete windows call
    // it once laid out.
    void StartWaveScan();

    void CmPlay();
    virtual void CmStop();
    virtual void CmPause();
    void CmStart();
    void CmEnd();
    void CmPlayEnd();
    void CmBack();
    void CmFwd();
    void CmBackFwdStop();
    void CmQuickStop();
    virtual void CmSetPlayDevice();
    void Seek(LSoundTime t);
    // Shows the time (negative: 0), moves the slider and the waveform's frame to it.
    void SetTime(LSoundTime t, bool unused = false);

    // The player's state word is not 0.
    bool IsPlayerPlaying() const { return player.player.GetState() != 0; }

    // Milliseconds of a sample position at a rate and back, in whole numbers (a rate of 0 or less
    // gives 0).
    static int64_t SamplesToMs(int64_t samples, int64_t rate);
    static int64_t MsToSamples(int64_t ms, int64_t rate);
    // "h:mm:ss.hh" of a time in milliseconds, rounded to hundredths; a leading '-' below 0.
    static void FormatTime(int64_t ms, char* out, size_t size);
    // The volume slider's level as the player takes it: within -127..127, the slider's minimum
    // meaning silence (-127).
    static LdB<signed char> VolumeRule(int level, int sliderMinimum);
    // The level the slider shows; its minimum before the slider exists.
    int SliderLevel() const;

    bool paused = false;
    LPlayerBaseInfo* info;
    samplerate_t sampleRate = 44100;
    // The playing source's end, taken on this thread while the player is stopped: the player's
    // thread reads the source (and may correct its end) while it plays.
    int64_t playEndSample = 0;
    // The speed of the play source in percent, shown beside the time unless it is 100.
    int playSpeed = 100;
    LSoundTime position;
    LSoundTime length;
    LSoundPlayerTemplate<LSoundPlayerLLCA> player;
    LDBDisplayHorizontal levelMeter;
    LVolumeSlider volumeSlider;
    LSndTimeDisplay timeDisplay;
    LToolTip toolTip;
    bool rewinding = false;
    bool fastForwarding = false;
    bool ignoreNextStop = false;
    LWaveControl waveform;
    bool waveformShown;
    int32_t stayStoppedAfterWind = 0;
    LSoundSource playSource;
    LSoundSource scanSource;

private:
    // False, with the trace line and an error box, when the recording could not be opened.
    bool CheckPlaySource(const char* trace);
    void ShowSilence();
    void ShowTimeText(int64_t ms);
    void ApplyVolume(bool standard);
    // The held wind: the speed source over the play source from the position.
    void StartWind(double firstSpeed, double secondSpeed);
};
