// The main window's start-up (the encoder component, the pause after a recent disconnection, the
// engine's connection, the microphone, the run counter), its arguments and its shut-down.
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llog.h"
#include "kitbase/halvex/lcomponent.h"
#include "kitbase/mac/lcomponentdownload.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/snd/llamedll.h"
#include "maindialog.h"
#include "picturemode.h"
#include "runarguments.h"
#include "startup.h"

namespace {

// The MP3 encoder component's key.
const char kEncoderComponent[] = "mp3codecx64";

// Said once while no sound server answers (not running, or not answering).
const char kNoSoundServerText[] =
    "No hay servidor de sonido en ejecución, o no responde. Kelvaro necesita PulseAudio o PipeWire para grabar lo "
    "que suena en el equipo. Inicie el servidor de sonido de su escritorio; Kelvaro se conectará en cuanto responda.";
// How often the window looks for a sound server while it waits.
constexpr int kSoundServerPollMs = 2000;

// "Settings"/"RecordFromMic": set when not empty and not "0".
bool RecordFromMicSetting()
{
    char value[LSTR] = {};
    LUserSettingGetString("Settings", "RecordFromMic", "", value);
    return value[0] && strcmp(value, "0") != 0;
}

// The window's side of the command-line options.
class MainDialogArguments : public RunArgumentsTarget {
public:
    explicit MainDialogArguments(MainDialog& d) : dialog(d) {}

    bool IsRecording() override { return dialog.IsRecordingMode(); }
    void RecordStopToggle() override { dialog.CmRecordStopToggle(); }
    void InstallPause() override { RunArgumentsSleepMs(2000); }
    void Shutdown() override { dialog.PostCommand(IDCANCEL); }
    void RestartDriver() override { LDebug::Log("", false); }
    void Launch(const char* address, bool microphone) override
    {
        LOG("Grabación desde micrófono está ", microphone ? "activado." : "desactivado.");
        dialog.engine.SetMicRecord(microphone);
        dialog.SetCheck(kMainMicCheck, microphone);
        dialog.CmRecordStopToggle();
        LOpenWebPage(address);
    }

private:
    MainDialog& dialog;
};

} // namespace

void MainDialog::CheckEncoderComponent()
{
    LDebug::Log("MainDialog::InitDialog - checking for LENCODER_MP3...", false);
    // The distribution's encoder serves as well as our component; only without either is the
    // component downloaded (a component file that cannot be trusted counts as none). Whatever
    // comes of it, the window starts: MP3 recording then fails in the encoder.
    char path[LSTR] = {};
    std::string system;
    if (!LComponentIsComponentInstalled(kEncoderComponent, path) &&
        !LLameFindTrustedSystemLibrary(system) &&
        !LComponentGetPathDownload(kEncoderComponent, path, hwndDlg))
        LTRACEF("MainDialog::InitDialog - %s is not installed", kEncoderComponent);
    LDebug::Log("MainDialog::InitDialog - check completed.", false);
}

void MainDialog::ConnectEngine()
{
    // Recordings an earlier run left open-ended are put right before anything records again.
    StartUpRepairRecordings();
    StartUpWaitAfterDisconnection(*this);
    if (LSoundPlayDevice::IsSoundSystemRunning())
        ConnectEngineToDriver();
    else
        WaitForSoundServer();
    StartUpCountRun();
}

void MainDialog::ConnectEngineToDriver()
{
    if (engine.Connect(hwndDlg))
        LOG("Conectado correctamente al controlador.");
    else
        LOGERROR("Kelvaro no se pudo conectar al dispositivo de audio virtual. Reinicie Kelvaro para intentar de "
                 "nuevo.");
    if (RecordFromMicSetting())
        engine.SetMicRecord(true);
}

void MainDialog::WaitForSoundServer()
{
    LDebug::Log("MainDialog::WaitForSoundServer no sound server answers; the engine connects when one does", false);
    if (!bWaitingForSoundServer)
        LOGERROR(kNoSoundServerText);
    bWaitingForSoundServer = true;
    TimerSet(kTimerSoundServer, kSoundServerPollMs);
}

void MainDialog::EvSoundServerTimer()
{
    if (!bWaitingForSoundServer)
        return;
    if (!LSoundPlayDevice::IsSoundSystemRunning()) {
        // Said once: the looks go on quietly.
        if (soundServerLooks++ == 0)
            LDebug::Log("MainDialog::EvSoundServerTimer still no sound server; looking again every 2 seconds", false);
        TimerSet(kTimerSoundServer, kSoundServerPollMs);
        return;
    }
    bWaitingForSoundServer = false;
    LDebug::Log("MainDialog::EvSoundServerTimer the sound server answers: connecting the engine", false);
    LOG("El servidor de sonido ya responde. Kelvaro se está conectando al controlador...");
    // The lists were empty while the server was away; device notifications start with it.
    deviceHandler.HandleDeviceAddedOrRemoved(*this, kCmDeviceArrived, kCmDeviceLeft, "audio");
    CmAudioDeviceChanged();
    ConnectEngineToDriver();
    EnableControls();
}

void MainDialog::OnInstall()
{
    LDebug::Log("MainDialog::OnInstall", false);
}

void MainDialog::DestroyDialog()
{
    LDebug::Log("MainDialog::DestroyDialog", false);
    TimerDestroy(*this);
    engine.Disconnect();
    StartUpStoreDisconnectTime();
    logWindow.ThreadQueuedNotifyDestroy();
}

void MainDialog::EvRunArguments(const char* const* argv, int argc)
{
    LTRACEPF("argc=%d", argc);
    for (int i = 0; i < argc; i++) {
        LStringLongTemplate<char> shown;
        LMainWindowTraceArgument(shown, argv[i]);
        LTRACEPF("argv[%d]=\"%s\"", i, shown.c_str());
    }
    char folder[LSTR];
    if (PictureModeRequested(argv, argc, folder))
        PictureModeRun(*this, folder);
    MainDialogArguments target(*this);
    RunArgumentsHandle(argv, argc, target);
}
