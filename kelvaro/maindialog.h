#pragma once
// The recorder's main window: the record and pause buttons, the elapsed time, the stream and
// microphone meters, the play-through and microphone device choices and the activity log; the
// menu, the toolbar, the shortcuts and the notification icon's menu; the dispatch of every
// command. It owns the capture engine and is the only one that drives it, on the main thread;
// the engine's thread reaches it only through posted messages.
//
// The window's construction, the recording commands, the engine's messages and the timers live
// in maindialog.cpp; the device lists in maindialogdevices.cpp; start-up's engine connection,
// the arguments and shut-down in maindialogstartup.cpp.

#include "ctengine.h"
#include "dbdisplayborder.h"
#include "dbicon.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lcoolbuttoncontainer.h"
#include "kitbase/mac/ldevicehandler.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/llogwindow.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/ltimerhandler.h"

// Control ids.
enum : int {
    kMainRecordButton = 201,
    kMainPauseButton = 202,
    kMainStreamMeter = 203,
    kMainMicMeter = 204,
    kMainMicCheck = 205,
    kMainLog = 206,
    kMainPlayThroughCheck = 207,
    kMainPlayDeviceList = 208,
    kMainRecordDeviceList = 209,
    kMainElapsedTime = 210,
    kMainCornerPicture = 600,
    kMainStreamIcon = 1001,
    kMainMicIcon = 1002,
};

// Commands besides the controls'.
enum : int {
    kCmRecordStopToggle = 301,
    kCmOpenUrl = 302,
    kCmSettingsMenu = 303,
    kCmHide = 305,
    kCmQuit = 306,
    kCmFindPlayMenu = 307,
    kCmFindPlayToolbar = 401,
    kCmSettingsToolbar = 402,
    kCmLaunchPellory = 403,
    kCmLaunchAurelle = 501,
    kCmLaunchOstrel = 503,
    kCmLaunchConvira = 504,
    kCmLaunchDictara = 505,
    kCmShowWindow = 3003,
    kCmDeviceArrived = 4001,
    kCmDeviceLeft = 4002,
};

// Inter-window message of the cloud upload: every recording was uploaded.
constexpr int kMsgUploadComplete = 7891;

// Timers.
enum : int {
    kTimerBlink = 0,
    kTimerSuggestRecorder = 1,
    kTimerSuggestByRunCount = 2,
    kTimerDevicesChanged = 3,
    kTimerSoundServer = 4,
};

// Pictures.
enum : int {
    kImageIconNormal = 300,
    kImagePreferences = 301,
    kImagePause = 333,
    kImageCorner = 346,
    kImageFindPlay = 347,
    kImageStreamIcon = 348,
    kImageMicIcon = 349,
    kImageRecord = 350,
    kImageStop = 351,
    kImageBadgeRecording = 352,
    kImageBadgePaused = 353,
};

// The window's shortcut table, shared with its menu, toolbar and tooltips.
extern const LKeyToCommandMap keyMap[];
extern const size_t keyMapCount;

class MainDialog : public LMainWindow,
                   public LCoolButtonContainer,
                   public LInterWinMessageHandler,
                   public LTimerHandler {
public:
    MainDialog();
    ~MainDialog() override;

    void InitDialog() override;
    void DestroyDialog() override;
    bool CmCancel() override;
    void EnableControls() override;
    void Command(int command, int detail) override;
    bool EvKeyDown(LKey key) override;
    // Stops a recording first when the user agrees; true when the settings sheet was shown.
    bool CmSettings() override;
    using LMainWindow::EvRunArguments;
    void EvRunArguments(const char* const* argv, int argc) override;
    void EvNotifyIconContextMenu() override;
    void LayoutControls(int width, int height) override;
    void EvInterWinMessage(int messageId, long data1, long data2) override;
    void EvTimer(int id) override;

    // Recording.
    void CmRecordStopToggle();
    void CmPauseToggle();
    void CmMicToggle();
    void CmPlayThroughToggle();
    void CmFindPlay();
    // "Abrir dirección URL...": the open-URL dialog, then the address in the browser
    // (launchdialog.cpp).
    void CmLaunch();
    void CmLaunchRelated(int id);
    void EvStreamStopped(bool interrupted, uint32_t recordStarts);
    // Engine states 0, 1 and 4 (paused included).
    bool IsRecordingMode() const;

    // Device lists (maindialogdevices.cpp).
    void FillPlayDeviceList(int id);
    // The person picked an entry of the play-through list: the engine plays there from now on
    // and the choice is stored.
    void CmUpdatePlayDevice();
    void CmUpdateRecordDevice();
    void CmAudioDeviceChanged();
    // The sound server let a question run out of time since the last look (it stands still or
    // hangs; the question failed rather than hold the window): said once in the activity log.
    void TellSoundServerUnanswered();
    uint64_t uSoundServerUnansweredTold = 0;
    // Fills and selects both lists when the window is built, once 208 and 209 exist.
    void InitDeviceLists();

    // Start-up and shut-down (maindialogstartup.cpp): the encoder component check, then the wait
    // after a recent disconnection, the engine's connection, the microphone and the run counter.
    void CheckEncoderComponent();
    // A test that connects the engine itself (or keeps it unconnected) replaces this.
    virtual void ConnectEngine();
    static void OnInstall();
    // Without a sound server the window says so once and looks for one every few seconds; the
    // engine connects when it answers.
    void WaitForSoundServer();
    void EvSoundServerTimer();
    bool IsWaitingForSoundServer() const { return bWaitingForSoundServer; }

    // The icon badge shown, through the main window's icon state; a test may watch it here.
    virtual void ShowIconState(int image);

    // The record button's font and the elapsed time's.
    LGuiFont recordButtonFont;
    LGuiFont timeFont;
    // The activity log, shown in control 206.
    LLogWindow logWindow;
    // What the elapsed-time label shows.
    char elapsedText[32] = {};
    CTDBDisplayBorder streamMeter;
    CTDBDisplayBorder micMeter;
    // The pictures beside the meters, each with its picture's size.
    CTDBIcon streamIcon;
    CTDBIcon micIcon;
    // The state of check box 205 once the user has used it.
    bool bMicRecord = false;
    bool bPaused = false;
    // The corner picture's size.
    int cornerWidth = 0;
    int cornerHeight = 0;
    CTEngine engine;
    // The badge blinks between the plain icon and the recording badge.
    bool bBlinkPhase = false;
    LDeviceHandler deviceHandler;
    // Set while the settings sheet or the recordings browser is open from this window.
    bool bModal = false;
    // Set while no sound server answers and the engine waits for one to connect.
    bool bWaitingForSoundServer = false;
    // How often the window looked for the sound server in vain.
    int soundServerLooks = 0;

private:
    // Connects the engine to the driver and turns the microphone on when the settings say so.
    void ConnectEngineToDriver();
    // The tooltips of the record and pause buttons.
    LToolTip toolTip;
    // The shared guard of the settings and the browser: false when the window must not open
    // them (the user kept recording, or the recording ended while asking).
    bool StopRecordingBeforeModal(const char* message);
    // Sets the elapsed-time label only when its text changes (it shows tenths; the engine tells
    // the time every pass).
    void SetElapsedTime(int64_t milliseconds);
    void ShowSilence(int channels);
    void ShowRunCountSuggestion();
    // Selects in 208 the entry of the play-through player's device (for the default entry, the
    // device that is the default output now); false when 208 has no entry for it (an index
    // outside the device list, the virtual device).
    bool SelectPlayerDeviceEntry();
    // Selects in 208 the entry of the system's default output of the moment; false when 208 has
    // none (the default output is the virtual device, or has no name).
    bool SelectDefaultOutputEntry();
    // Hands the engine the device of 208's entry, stored as the choice when remember is set.
    void ApplyPlayDeviceEntry(bool remember);
    // While the sound server is away, or has just come back, its devices are not all listed: the
    // stored play-through choice waits for its device (szPlayChoiceAwaited) instead of giving way
    // to whatever is listed, and is used again as soon as it is listed. Empty: nothing waits.
    void AwaitPlayChoice();
    char szPlayChoiceAwaited[LSTR] = {};
    // The sound server's losses when the lists last looked at it.
    uint64_t uPlayListServerLosses = 0;
};
