/*
 * Runs the recorder's main window: it builds and places the controls, turns the user's commands
 * into engine calls and shows what the engine reports. Menu, toolbar, button and device events
 * meet in Command, engine messages in EvInterWinMessage and delayed work in EvTimer. The engine
 * holds the recording state, so handlers ask it through IsRecordingMode and call EnableControls to
 * bring the buttons in line. bModal is raised around the settings and find-and-play dialogs, and
 * CmRecordStopToggle refuses to start a recording while it is set. InitDialog creates the controls
 * before it connects the engine, whose reports are drawn on them.
 */
#include "maindialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llog.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/snd/lsoundtime.h"
#include "findplay.h"
#include "recordingsfolder.h"
#include "setdlg.h"

// R, comma and F are listed twice because the menu item and the button for one action have
// separate ids. Command sends both ids of a pair to the same handler, so it makes no difference
// which entry a key press matches.
const LKeyToCommandMap keyMap[] = {
    {LKey(LKey::kCommand | 'R'), kCmRecordStopToggle}, {LKey(LKey::kCommand | 'R'), kMainRecordButton},
    {LKey(LKey::kCommand | 'W'), kCmHide},             {LKey(LKey::kCommand | ','), kCmSettingsMenu},
    {LKey(LKey::kCommand | ','), kCmSettingsToolbar},  {LKey(LKey::kCommand | 'F'), kCmFindPlayMenu},
    {LKey(LKey::kCommand | 'F'), kCmFindPlayToolbar},
};
const size_t keyMapCount = sizeof keyMap / sizeof keyMap[0];

namespace {

// An entry with id -1 and a text opens a menu level, and the two entries with -1 and no text at
// the end close the two levels opened above. A new submenu needs its own closing entry.
const LMenuItem kMainMenu[] = {
    {-1, "Archivo", -1},
    {kCmRecordStopToggle, "Iniciar/detener grabación", -1},
    {kCmOpenUrl, "Abrir dirección URL...", -1},
    {0, nullptr, -1},
    {kCmFindPlayMenu, "Buscar y reproducir", -1},
    {0, nullptr, -1},
    {-1, "Iniciar programas relacionados...", -1},
    {kCmLaunchAurelle, "Aurelle, editor de audio", -1},
    {kCmLaunchOstrel, "Ostrel, programa para captura de vídeo", -1},
    {kCmLaunchConvira, "Convira, convertidor de archivos de audio", -1},
    {kCmLaunchDictara, "Dictara, software para transcripciones", -1},
    {-1, nullptr, -1},
    {-1, nullptr, -1},
};

const LToolBar::ToolBarItem kToolBar[] = {
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayToolbar, kImageFindPlay, "FindPlay", "Buscar y Reproducir",
                          "Buscar y reproducir grabaciones"),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmSettingsToolbar, kImagePreferences, "Preferences", "Preferencias",
                          "Ajustar configuraciones y opciones"),
};

const LMacWindow::ToolListItem kToolTips[] = {
    {kMainRecordButton, "Iniciar/detener grabación"},
    {kMainPauseButton, "Pausa/Reanudar grabación"},
};

const char kStatusText[] = "Kelvaro, grabadora de audio del sistema v 6.19 Halvex Software";
const char kStartRecording[] = "Iniciar grabación";
const char kStopRecording[] = "Detener grabación";
const char kNoThanks[] = "No, gracias";

// A layout value: rounded by adding one half and truncating.
int Round(double value)
{
    // The cast drops the fraction toward zero, so this rounds to the nearest integer only from
    // zero up: 9.6 becomes 10.1 and then 10, but -1.6 would become -1.
    return (int)(value + 0.5);
}

// "Settings" values that are on: not empty and not "0".
bool SettingOn(const char* key)
{
    char value[LSTR] = "";
    LUserSettingGetString("Settings", key, "", value);
    // A key that was never saved reads as the empty default and counts as off; a text other than
    // "0" counts as on, whatever it says.
    return value[0] && strcmp(value, "0") != 0;
}

} // namespace

MainDialog::MainDialog()
{
    LDebug::Log("MainDialog::MainDialog", false);
}

MainDialog::~MainDialog()
{
    LDebug::Log("MainDialog::~MainDialog", false);
}

// The order of the steps matters. Controls are added before anything measures, fills or draws on
// them, the meters are initialised before ShowSilence sets their level, TimerInit precedes the
// TimerSet calls here, and ConnectEngine waits until the controls its reports will change exist.
void MainDialog::InitDialog()
{
    LDebug::Log("MainDialog::InitDialog", false);
    // Adds the window and help menus around the program's own.
    SetMenu(kMainMenu, sizeof kMainMenu / sizeof kMainMenu[0], keyMap, keyMapCount);
    StatusBarSetText(kStatusText, 0);

    for (int id : std::initializer_list<int>{CTMSG_STREAMSTARTED, CTMSG_STREAMSTOPPED, CTMSG_OUTPUTFILEFAILED,
                                             CTMSG_NEWOUTPUTFILE, CTMSG_LEVELS, CTMSG_ELAPSEDTIME,
                                             CTMSG_DRIVERCONNECTIONENDED, CTMSG_VOLUMECHANGED, CTMSG_MUTECHANGED,
                                             CTMSG_PASS, kMsgUploadComplete})
        HandleInterWinMessage(*this, id);

    AddDBDisplay(kMainStreamMeter);
    AddDBDisplay(kMainMicMeter);
    AddCheckBox(kMainMicCheck, "También grabar desde micrófono:");
    streamMeter.Init(*this, kMainStreamMeter);
    micMeter.Init(*this, kMainMicMeter);

    char zero[32];
    LSoundTime::Zero()._GetTextHMMSSF(zero);
    AddStatic(kMainElapsedTime, zero);
    // elapsedText mirrors what the label shows. Starting it with the same zero text lets
    // SetElapsedTime recognise an unchanged zero and leave the label alone.
    snprintf(elapsedText, sizeof elapsedText, "%s", zero);
    FontCreateFromWindow(timeFont, 1.5f, nullptr, 2, 0, 0, 0);
    SetControlFont(GetControlHandle(hwndDlg, kMainElapsedTime), timeFont);
    SetStaticTextColor(kMainElapsedTime, LGuiColor(0x40, 0x40, 0x40));

    // Device changes come back as the two command ids given here and are handled in Command, not
    // in EvInterWinMessage.
    deviceHandler.HandleDeviceAddedOrRemoved(*this, kCmDeviceArrived, kCmDeviceLeft, "audio");

    AddCheckBox(kMainPlayThroughCheck, "Reproducir pasando por dispositivo:");
    SetCheck(kMainPlayThroughCheck, engine.IsPlayThroughOn());
    AddPullDownList(kMainPlayDeviceList);
    AddPullDownList(kMainRecordDeviceList);
    InitDeviceLists();

    SetCheck(kMainMicCheck, SettingOn("RecordFromMic"));
    ShowSilence(2);

    AddPaintControl(kMainStreamIcon);
    streamIcon.SetBitmapFromResource(*this, kMainStreamIcon, kImageStreamIcon);
    AddPaintControl(kMainMicIcon);
    micIcon.SetBitmapFromResource(*this, kMainMicIcon, kImageMicIcon);

    AddCoolButtonIconText(kMainRecordButton, "");
    AddCoolButtonIconOnly(kMainPauseButton);
    AddStatusWindow(kMainLog);
    CoolButtonContainerInit(*this);
    FontCreateFromWindow(recordButtonFont, 1.2f, nullptr, 2, 0, 0, 0);
    SetControlFont(GetControlHandle(hwndDlg, kMainRecordButton), recordButtonFont);
    CoolButtonInit(kMainRecordButton, false, false);
    CoolButtonInit(kMainPauseButton, false, false);
    logWindow.Init(this, kMainLog);

    LGuiJPG corner;
    if (corner.LoadFromResource(std::to_string(kImageCorner).c_str())) {
        corner.GetSize(cornerWidth, cornerHeight);
        // The picture's size in pixels.
        double scale = GetBackingScaleFactor();
        // The scaled size is kept for LayoutControls, which works in pixels too: at a backing
        // scale of 2, a picture 90 points wide takes 180 pixels.
        cornerWidth = Round(cornerWidth * scale);
        cornerHeight = Round(cornerHeight * scale);
    } else {
        LDebug::Log("LGuiJPG::LoadFromResource(int) unable to load resource: ", kImageCorner, true);
    }
    int width = 0, height = 0;
    GetClientSize(width, height);
    AddBitmap(kMainCornerPicture);
    MoveControlPixels(kMainCornerPicture, width - cornerWidth - 15, height - cornerHeight - 10, cornerWidth,
                      cornerHeight);
    SetPictureImageTransparent(kMainCornerPicture, kImageCorner);
    SetButtonImageIcon(kMainPauseButton, kImagePause);

    SetToolBar(this, kToolBar, sizeof kToolBar / sizeof kToolBar[0], keyMap, (int)keyMapCount);
    AddTools(toolTip, kToolTips, sizeof kToolTips / sizeof kToolTips[0], keyMap, (int)keyMapCount);

    CheckEncoderComponent();
    TimerInit(*this);
    MoveWindowPixels(0, 0, 0, 0, false);
    ConnectEngine();
    // The recorder suggestion waits 300000 ms, five minutes. The run-count suggestion has no
    // delay, yet still goes through EvTimer, so it is not raised from inside this method.
    TimerSet(kTimerSuggestRecorder, 300000);
    TimerSet(kTimerSuggestByRunCount, 0);
}

// Cancelling dismisses the info bar and nothing else: this method neither stops a recording nor
// closes the window.
bool MainDialog::CmCancel()
{
    LDebug::Log("MainDialog::CmCancel", false);
    infoBar.Hide();
    return true;
}

// Derives the buttons' pictures, texts and enabled state from the engine's current state and
// bPaused rather than from what was shown before. It can therefore be called after any change, and
// a handler that changes the recording state must call it for the window to follow.
void MainDialog::EnableControls()
{
    if (!IsWindowValid())
        return;
    auto enable = [this](int cid, bool on) { EnableControl(GetControlHandle(hwndDlg, cid), on); };
    SetButtonImageIcon(kMainPauseButton, kImagePause);
    SetCoolButtonDown(kMainPauseButton, bPaused);
    // Without a connection there is nothing to start, pause or mix in, so the recording controls
    // are disabled and the rest is skipped. The record button also goes back to its start look,
    // since a recording may have been on show when the connection went away.
    if (!engine.IsConnected()) {
        SetButtonImageIcon(kMainRecordButton, kImageRecord);
        SetButtonText(kMainRecordButton, kStartRecording);
        enable(kMainRecordButton, false);
        enable(kMainMicCheck, false);
        enable(kMainPauseButton, false);
        LDebug::Log("Driver Not connected!", false);
        return;
    }
    enable(kMainRecordButton, true);
    enable(kMainMicCheck, true);
    enable(kMainPauseButton, true);
    if (IsRecordingMode()) {
        SetButtonImageIcon(kMainRecordButton, kImageStop);
        SetButtonText(kMainRecordButton, kStopRecording);
        enable(kMainPauseButton, true);
    } else {
        SetButtonImageIcon(kMainRecordButton, kImageRecord);
        SetButtonText(kMainRecordButton, kStartRecording);
        enable(kMainPauseButton, false);
        enable(kMainMicCheck, true);
        enable(kMainRecordDeviceList, true);
    }
    enable(kMainMicMeter, SettingOn("RecordFromMic"));
}

// The meeting point for ids from the menu, toolbar, tray menu, info bar, controls and device
// handler. Several ids can share one action, and an id not listed here goes to the base class, so
// a new command needs its case here to have an effect of its own.
void MainDialog::Command(int command, int detail)
{
    switch (command) {
    case kMainRecordButton:
    case kCmRecordStopToggle:
        CmRecordStopToggle();
        break;
    case kMainPauseButton:
        CmPauseToggle();
        break;
    case kMainMicCheck:
        CmMicToggle();
        break;
    case kMainPlayThroughCheck:
        CmPlayThroughToggle();
        break;
    case kMainPlayDeviceList:
        CmUpdatePlayDevice();
        break;
    case kMainRecordDeviceList:
        CmUpdateRecordDevice();
        break;
    case kCmOpenUrl:
        CmLaunch();
        break;
    case kCmSettingsMenu:
    case kCmSettingsToolbar:
        CmSettings();
        break;
    case kCmHide:
        CmClose();
        break;
    case kCmQuit:
        CmExit();
        break;
    case kCmFindPlayMenu:
    case kCmFindPlayToolbar:
        CmFindPlay();
        break;
    case kCmLaunchPellory:
    case kCmLaunchAurelle:
    case kCmLaunchOstrel:
    case kCmLaunchConvira:
    case kCmLaunchDictara:
        CmLaunchRelated(command);
        break;
    case kCmShowWindow:
        CmOpen();
        break;
    case kCmDeviceArrived:
        // The virtual device back (its sound server or driver came again) is the default output
        // at once; the lists follow when the arrivals have settled.
        engine.ReclaimDefaultOutput();
        engine.ResumeMicrophone();
        TimerSet(kTimerDevicesChanged, 3000);
        break;
    // A removal is acted on at once, whereas an arrival only sets a timer that makes the same
    // CmAudioDeviceChanged call 3000 ms later.
    case kCmDeviceLeft:
        CmAudioDeviceChanged();
        break;
    case IDTOOLBARTOGGLE:
        // The controls move with the toolbar's top edge.
        LMainWindow::Command(command, detail);
        RelayoutControls(*this);
        break;
    default:
        LMainWindow::Command(command, detail);
        break;
    }
}

bool MainDialog::EvKeyDown(LKey key)
{
    return LKeyHandler::MapKeyToCommand(*this, key, keyMap, keyMapCount);
}

// The tray menu offers two different ways to act on the window: kCmShowWindow brings it back
// through CmOpen, while kCmQuit goes to CmExit, unlike kCmHide, which goes to CmClose.
void MainDialog::EvNotifyIconContextMenu()
{
    LDebug::Log("MainDialog::EvNotifyIconContextMenu", false);
    LPopupMenu menu;
    menu.AppendMenuItem(kCmShowWindow, "Abrir");
    menu.AppendMenuItem(kCmRecordStopToggle, "Iniciar/detener grabación");
    menu.AppendMenuItem(kCmQuit, "Salir (apagar)");
    menu.SetDefaultMenuItem(kCmShowWindow);
    DisplayPopupMenu(menu, false);
    menu.Release();
}

// Places the controls in rows from the top down, each row's y built on the one before, with sizes
// scaled from the font's character size. The log takes whatever height is left. All values are
// pixels, and top + H is the upper edge of the status bar, or the window's bottom when the bar is
// hidden.
void MainDialog::LayoutControls(int width, int height)
{
    // The base places the status bar and, below the toolbar, the info bar while it is shown.
    LMainWindow::LayoutControls(width, height);
    const int W = width;
    int H = height;
    if (StatusBarIsVisible(hwndDlg))
        H -= StatusBarGetHeight(hwndDlg);
    const int toolbar = LToolBar::GetToolBarHeight(hwndDlg);
    const int top = infoBar.bVisible ? infoBar.BarHeightPixels() : 0;
    H -= top;
    const double cw = charWidthPixels, ch = charHeightPixels;
    const int T = toolbar + top;
    // With characters 8 wide and 16 high, m is 10, bh 38, rh 20, g1 5, g2 19, p 35 and pw 80. The
    // rows then start at y2 = T + 67, y3 = T + 90, y4 = T + 120 and y5 = T + 148, and the log at
    // y6 = T + 178.
    const int m = Round(0.6 * ch);
    const int bh = Round(2.35 * ch);
    const int rh = Round(1.24 * ch);
    const int g1 = Round(0.3 * ch);
    const int g2 = Round(1.18 * ch);
    const int p = Round(4.38 * cw);
    const int pw = Round(10 * cw);
    const int tw = MeasureTextWidth(kMainElapsedTime) + m;
    const int th = MeasureTextHeight(kMainElapsedTime, tw);

    MoveControlPixels(kMainElapsedTime, m, T + m + (bh - th) / 2, tw, th);
    // The record button takes what the time and the pause button leave, less four margins. With W
    // 600, tw 90, pw 80 and m 10 it runs from 110 to 500, and the pause button follows from 510 to
    // 590.
    MoveControlPixels(kMainRecordButton, tw + 2 * m, T + m, W - tw - pw - 4 * m, bh);
    MoveControlPixels(kMainPauseButton, W - pw - m, T + m, pw, bh);
    const int y2 = T + m + bh + g2;
    // The icon is taller than its meter, so it starts 7 pixels higher to look centred: 35 against
    // 20 leaves 15 to share above and below.
    MoveControlPixels(kMainStreamIcon, m, y2 - 7, p, p);
    MoveControlPixels(kMainStreamMeter, 2 * m + p, y2, W - 3 * m - p, rh);
    const int y3 = y2 + rh + 3;
    const int c7 = MeasureCheckBoxWidthPixels(kMainPlayThroughCheck);
    MoveControlPixels(kMainPlayThroughCheck, 2 * m + p, y3, c7, rh);
    // The check box is as wide as its measured text, and the list takes the rest of the row up to
    // the right margin, so a longer text shortens the list instead of overlapping it.
    MoveControlPixels(kMainPlayDeviceList, 2 * m + p + c7, y3, W - (2 * m + p + c7) - m, rh);
    const int y4 = y3 + rh + m;
    MoveControlPixels(kMainMicIcon, m, y4 - 7, p, p);
    MoveControlPixels(kMainMicMeter, 2 * m + p, y4, W - 3 * m - p, rh);
    const int y5 = y4 + rh + g1 + 3;
    const int c5 = MeasureCheckBoxWidthPixels(kMainMicCheck);
    MoveControlPixels(kMainMicCheck, 2 * m + p, y5, c5, rh);
    MoveControlPixels(kMainRecordDeviceList, 2 * m + p + c5, y5, W - (2 * m + p + c5) - m, rh);
    const int y6 = y5 + rh + m;
    // The corner picture stands under the log's right end, never over the log: it shows while
    // the log keeps four lines above it, and the log takes the whole height otherwise.
    const int pictureTop = top + H - cornerHeight - 10;
    // With ch 16 the log must keep 64 pixels. For y6 228, m 10 and a picture 60 high, a bottom
    // edge at 400 puts pictureTop at 330 and leaves 92, so the picture shows. A bottom edge at 360
    // leaves only 52, so the picture is hidden and the log grows to 132.
    const bool picture = pictureTop - m - y6 >= Round(4 * ch);
    MoveControlPixels(kMainLog, 0, y6, W, (picture ? pictureTop - m : top + H) - y6);
    MoveControlPixels(kMainCornerPicture, W - cornerWidth - 15, pictureTop, cornerWidth, cornerHeight);
    ShowControl(kMainCornerPicture, picture);
}

// What data1 and data2 hold depends on the message: a flag, a decibel value, packed levels,
// milliseconds or a pointer to text. A pointer may be null, which is why both text cases test
// data1 before using it.
void MainDialog::EvInterWinMessage(int messageId, long data1, long data2)
{
    switch (messageId) {
    case CTMSG_STREAMSTARTED:
        LOG("Kelvaro está recibiendo una secuencia de audio.");
        if (!IsRecordingMode())
            LOG("Oprima \"Iniciar grabación\" para grabar esta secuencia de audio.");
        break;
    case CTMSG_STREAMSTOPPED:
        // data2 carries the engine's count of recording starts from when the stream stopped.
        // EvStreamStopped compares it with the present count to recognise a message that a newer
        // recording has overtaken.
        EvStreamStopped(data1 == CTSTREAM_INTERRUPTED, uint32_t(data2));
        break;
    case CTMSG_DRIVERCONNECTIONENDED:
        engine.CheckDriver(hwndDlg);
        break;
    case CTMSG_MICSTALLED:
        engine.RestartStalledMicrophone();
        break;
    case CTMSG_VOLUMECHANGED:
        engine.SetPlayThroughVolume(LdB<signed char>((signed char)data1));
        break;
    case CTMSG_MUTECHANGED:
        engine.SetPlayThroughMuted(data1 != 0);
        break;
    case CTMSG_OUTPUTFILEFAILED:
        // The engine says why, once; when it ended recording mode with it, the window follows.
        LOGERROR(data1 ? reinterpret_cast<const char*>(data1)
                       : "¡No se pudo crear el archivo de salida! Verifique los permisos del directorio.");
        // data2 says that the engine ended recording with the failure. The state is asked again
        // because a new recording may have begun since the message was sent, and the window must
        // not show that one as off.
        if (data2 && !IsRecordingMode()) {
            LOG("Modo de grabación desactivado.");
            SetElapsedTime(0);
            EnableControls();
        }
        break;
    case CTMSG_NEWOUTPUTFILE:
        // The engine posts a copy of the path with the message; it lives while this runs.
        LOG("Secuencia de audio está siendo grabada en archivo: ", data1 ? reinterpret_cast<const char*>(data1) : "");
        break;
    case CTMSG_LEVELS: {
        // The levels came by value: nothing here reads the engine's buffers.
        LDBMC stream(1), mic(1);
        CTEngineUnpackLevels(data1, stream);
        CTEngineUnpackLevels(data2, mic);
        streamMeter.SetLevel(stream);
        micMeter.SetLevel(mic);
        break;
    }
    case CTMSG_ELAPSEDTIME:
        SetElapsedTime(data1);
        break;
    case CTMSG_PASS: {
        // One message a pass: the levels when it measured them, the time when it wrote.
        const CTEnginePassReport report = CTEngineUnpackPass(data1);
        // Zero in both packed levels means that the pass measured nothing, so the meters keep
        // their last reading instead of dropping. In the same way a negative elapsedMs means no
        // new time, while 0 is a real time and is shown.
        if (report.streamLevels != 0 || report.micLevels != 0) {
            LDBMC stream(1), mic(1);
            CTEngineUnpackLevels(report.streamLevels, stream);
            CTEngineUnpackLevels(report.micLevels, mic);
            streamMeter.SetLevel(stream);
            micMeter.SetLevel(mic);
        }
        if (report.elapsedMs >= 0)
            SetElapsedTime(report.elapsedMs);
        break;
    }
    case kMsgUploadComplete:
        LDebug::Log("MainDialog::EvInterWinMessage every recording was uploaded", false);
        LAlert::DisplayOkInfo(hwndDlg, "El archivo se cargó correctamente", "Carga completa");
        break;
    default:
        break;
    }
}

void MainDialog::EvTimer(int id)
{
    switch (id) {
    case kTimerBlink: {
        // Once a second for as long as it records: the icon's lines would fill the trace.
        LDebugQuietInformation quiet;
        // The timer is set again only at the end of a tick that found a recording, so the blinking
        // ends by itself within a second of recording ending, however it ended. CmRecordStopToggle
        // sets it going again at the next start.
        if (!IsRecordingMode()) {
            ShowIconState(kImageIconNormal);
            break;
        }
        // The phase alternates between ticks: starting from false, the first tick shows the badge,
        // the second the normal icon, the third the badge again. The badge is picked at each tick,
        // so a pause changes it without extra work in CmPauseToggle.
        if (bBlinkPhase) {
            ShowIconState(kImageIconNormal);
            bBlinkPhase = false;
        } else {
            ShowIconState(engine.GetState() == CTSTATE_PAUSED ? kImageBadgePaused : kImageBadgeRecording);
            bBlinkPhase = true;
        }
        TimerSet(kTimerBlink, 1000);
        break;
    }
    case kTimerSuggestRecorder:
        infoBar.Show("Haga una grabación rápida con un micrófono ", "Pruebe Pellory ahora", kCmLaunchPellory,
                     kNoThanks, -1, nullptr, -1, -1);
        break;
    case kTimerSuggestByRunCount:
        ShowRunCountSuggestion();
        break;
    case kTimerDevicesChanged:
        // A device arrived 3 seconds ago.
        CmAudioDeviceChanged();
        break;
    case kTimerSoundServer:
        EvSoundServerTimer();
        break;
    default:
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "MainDialog::EvTimer -- unhanled timer %d", id);
        break;
    }
}

void MainDialog::ShowRunCountSuggestion()
{
    char value[LSTR] = "";
    LUserSettingGetString("Settings", "KelvaroRunTimes", "", value);
    if (!value[0])
        return;
    // Multiples of 7 are tested first, so run 14 suggests the audio editor, run 10 the video
    // program, run 35 only the audio editor and run 8 nothing. A text without a number parses as
    // 0, which counts as a multiple of 7.
    long n = strtol(value, nullptr, 10);
    if (n % 7 == 0)
        infoBar.Show("Edite fácilmente cualquier grabación", "Pruebe Aurelle, editor de audio ahora",
                     kCmLaunchAurelle, kNoThanks, -1, nullptr, -1, -1);
    else if (n % 5 == 0)
        infoBar.Show("Grabe su pantalla, o desde una cámara web",
                     "Pruebe Ostrel, software para captura de vídeo ahora", kCmLaunchOstrel, kNoThanks, -1, nullptr,
                     -1, -1);
}

bool MainDialog::IsRecordingMode() const
{
    // The state is read once so that the three comparisons judge the same value even if the engine
    // changes it meanwhile. A paused recording still counts as recording mode, which keeps the
    // stop and pause buttons available.
    int32_t state = engine.GetState();
    return state == CTSTATE_RECORDING || state == CTSTATE_RECORDING_ALSO || state == CTSTATE_PAUSED;
}

// Stopping is tested before bModal, so a running recording can be stopped at any time and only a
// start is refused while a modal dialog is open. A refused start returns early and leaves bPaused
// and the buttons as they were.
void MainDialog::CmRecordStopToggle()
{
    LDebug::Log("MainDialog::CmRecordStopToggle", false);
    if (IsRecordingMode()) {
        engine.Stop();
        LOG("Modo de grabación desactivado.");
    } else if (bModal) {
        LDebug::Log("MainDialog::CmRecordStopToggle - Blocking recording while modal dialogs are open.", false);
        LOG("Kelvaro no puede grabar mientras que los diálogos 'Opciones' y 'Buscar y reproducir' están abiertos.");
        return;
    } else {
        engine.Record();
        TimerSet(kTimerBlink, 1000);
        LOG("Modo de grabación activado.");
        if (!engine.IsStreamActive())
            LOG("Esperando por una secuencia de audio a grabar.");
    }
    // Both a start and a stop leave the pause behind. This has to come before EnableControls,
    // which draws the pause button pressed or released from this flag.
    bPaused = false;
    EnableControls();
}

// The flag is flipped first because the log text, the button and the choice between Pause and
// Resume all follow from it. EnableControls keeps the button disabled outside recording mode, so a
// click gets here only while there is a recording to pause.
void MainDialog::CmPauseToggle()
{
    bPaused = !bPaused;
    LOG(bPaused ? "Kelvaro está en pausa." : "Kelvaro se está reanudando.");
    EnableControls();
    if (bPaused)
        engine.Pause();
    else
        engine.Resume();
    SetButtonImageIcon(kMainPauseButton, kImagePause);
    SetCoolButtonDown(kMainPauseButton, bPaused);
}

// The choice is saved as "1" or "0", the form SettingOn reads back when the next InitDialog sets
// the check box, and is passed to the engine at once, so it takes no restart to apply.
void MainDialog::CmMicToggle()
{
    LDebug::Log("MainDialog::CmMicToggle", false);
    bMicRecord = GetCheck(kMainMicCheck);
    LUserSettingSetString("Settings", "RecordFromMic", bMicRecord ? "1" : "0");
    LOG("Grabación desde micrófono está ", bMicRecord ? "activado." : "desactivado.");
    engine.SetMicRecord(bMicRecord);
    infoBar.Hide();
}

void MainDialog::CmPlayThroughToggle()
{
    LDebug::Log("MainDialog::CmPlayThroughToggle", false);
    engine.SetPlayThrough(!engine.IsPlayThroughOn());
    // The box is set from what the engine reports after the request, not from what was asked for,
    // so if the engine keeps its old state the box goes back to match it.
    SetCheck(kMainPlayThroughCheck, engine.IsPlayThroughOn());
}

// Gives CmSettings and CmFindPlay the go-ahead to open their dialog. True means that no recording
// was running or that the user agreed to stop it; on false the caller must return without opening
// anything.
bool MainDialog::StopRecordingBeforeModal(const char* message)
{
    if (!IsRecordingMode())
        return true;
    if (!LAlertWithButtonText::DisplayYesNo(hwndDlg, message, "¿Detener grabación?", "Sí, detener grabación",
                                            "No, lo detendré manualmente"))
        return false;
    // The stream may have stopped, and recording with it, while the question was up.
    if (!IsRecordingMode())
        return false;
    // This is a toggle, and it stops only because recording mode was confirmed just above. Called
    // without that check it could start a new recording.
    CmRecordStopToggle();
    EnableControls();
    return true;
}

bool MainDialog::CmSettings()
{
    LDebug::Log("MainDialog::CmSettings", false);
    if (!StopRecordingBeforeModal("Kelvaro necesita detener la grabación antes de acceder a las configuraciones. "
                                  "¿Desea detener la grabación ahora?"))
        return false;
    // The flag is raised only after the recording question is settled and covers the whole call,
    // so a start request that arrives meanwhile, from the tray menu for instance, is refused in
    // CmRecordStopToggle.
    bModal = true;
    SetDlg(hwndDlg);
    bModal = false;
    return true;
}

void MainDialog::CmFindPlay()
{
    LDebug::Log("MainDialog::CmFindPlay", false);
    if (!StopRecordingBeforeModal("Kelvaro necesita detener la grabación antes de acceder a la ventana de buscar y "
                                  "reproducir. ¿Desea detener la grabación ahora?"))
        return;
    bModal = true;
    char folder[LSTR] = "";
    GetKelvaroRecordingsFolder(folder);
    // The current recordings folder is written to the "FindPlay" settings before the browser is
    // created, replacing whatever folder was stored there.
    LUserSettingSetString("FindPlay", "RecordingFolder", folder);
    {
        // The inner block destroys the browser before bModal is cleared, so recording cannot be
        // started from this window until the browser is gone.
        KelvaroFindPlayDlg browser;
        browser.Open(hwndDlg, "FindPlayDlg", 142, 50, 142, 30);
    }
    bModal = false;
}

// Turns a command id into the program's name, which the launch then goes by. An unknown id returns
// before the null key could be used, and a new program needs a case both here and in Command.
void MainDialog::CmLaunchRelated(int id)
{
    const char* key = nullptr;
    switch (id) {
    case kCmLaunchPellory:
        key = "Pellory";
        break;
    case kCmLaunchAurelle:
        key = "Aurelle";
        break;
    case kCmLaunchOstrel:
        key = "Ostrel";
        break;
    case kCmLaunchConvira:
        key = "Convira";
        break;
    case kCmLaunchDictara:
        key = "Dictara";
        break;
    default:
        return;
    }
    // Only this program gets special treatment: when it is already running it is asked to restore
    // itself, and the ordinary launch is skipped.
    if (id == kCmLaunchAurelle && LIsApplicationRunning(key)) {
        LLaunchAurelle(hwndDlg, "-restore", false);
        return;
    }
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "LLaunchAppleApplication \"%s\"", key);
    LLaunchApplication data = {false, key, nullptr};
    LLaunchRunAsDialog(hwndDlg, data);
}

// There are three outcomes. If a newer recording has started since the stop (a count of 3 in the
// message against 4 now), that recording is left untouched. An interrupted stream keeps recording
// mode on. An ordinary end of the stream stops the recording and resets the time and the buttons.
// The meters fall silent in all three.
void MainDialog::EvStreamStopped(bool interrupted, uint32_t recordStarts)
{
    LOG("Se detuvo la secuencia de audio.");
    // The person stopped and started recording again as the stream stopped, and the new recording
    // took none of it: it waits for the next stream.
    if (recordStarts != engine.GetRecordStarts()) {
        ShowSilence(1);
        return;
    }
    if (interrupted && IsRecordingMode()) {
        // Its driver or sound server went away: what was recorded is in its file, and the next
        // sound goes into a new one.
        LOG("La secuencia de audio se interrumpió. La grabación sigue en un archivo nuevo cuando vuelva el sonido.");
        ShowSilence(1);
        return;
    }
    if (IsRecordingMode()) {
        engine.Stop();
        LOG("Modo de grabación desactivado.");
        SetElapsedTime(0);
        EnableControls();
    }
    ShowSilence(1);
}

void MainDialog::ShowIconState(int image)
{
    SetIconState(image);
}

void MainDialog::SetElapsedTime(int64_t milliseconds)
{
    char text[32];
    LSoundTime(milliseconds)._GetTextHMMSSF(text);
    // Reports whose time formats to the text already shown end here, so the label is redrawn only
    // when a visible digit changes.
    if (strcmp(text, elapsedText) == 0)
        return;
    snprintf(elapsedText, sizeof elapsedText, "%s", text);
    // Ten times a second for as long as it records: the trace would get two lines each time.
    LDebugQuietInformation quiet;
    SetStaticText(kMainElapsedTime, text);
}

// Sets both meters to -127 dB, close to the lowest value a signed char can hold, on the given
// number of channels. It is needed when a stream ends because the meters otherwise keep the last
// level they were given.
void MainDialog::ShowSilence(int channels)
{
    LDBMC silence((chancount_t)channels);
    for (int c = 0; c < channels; c++)
        silence[(chancount_t)c] = LdB<signed char>(-127);
    streamMeter.SetLevel(silence);
    micMeter.SetLevel(silence);
}
