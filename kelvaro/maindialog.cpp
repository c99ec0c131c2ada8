#include "maindialog.h"

#include "kitbase/gen/ldebug.h"

const LKeyToCommandMap keyMap[] = {
    {LKey(LKey::kCommand | 'R'), kCmRecordStopToggle}, {LKey(LKey::kCommand | 'R'), kMainRecordButton},
    {LKey(LKey::kCommand | 'W'), kCmHide},             {LKey(LKey::kCommand | ','), kCmSettingsMenu},
    {LKey(LKey::kCommand | ','), kCmSettingsToolbar},  {LKey(LKey::kCommand | 'F'), kCmFindPlayMenu},
    {LKey(LKey::kCommand | 'F'), kCmFindPlayToolbar},
};
const size_t keyMapCount = sizeof keyMap / sizeof keyMap[0];

MainDialog::MainDialog()
{
    LDebug::Log("MainDialog::MainDialog", false);
}

MainDialog::~MainDialog()
{
    LDebug::Log("MainDialog::~MainDialog", false);
}

void MainDialog::InitDialog()
{
    LDebug::Log("MainDialog::InitDialog", false);
}

bool MainDialog::CmCancel()
{
    return true;
}

void MainDialog::EnableControls() {}

void MainDialog::Command(int command, int detail)
{
    LMainWindow::Command(command, detail);
}

bool MainDialog::EvKeyDown(LKey key)
{
    return LKeyHandler::MapKeyToCommand(*this, key, keyMap, keyMapCount);
}

bool MainDialog::CmSettings()
{
    return false;
}

void MainDialog::EvNotifyIconContextMenu() {}

void MainDialog::LayoutControls(int width, int height)
{
    LMainWindow::LayoutControls(width, height);
}

void MainDialog::EvInterWinMessage(int, long, long) {}

void MainDialog::EvTimer(int) {}

void MainDialog::CmRecordStopToggle() {}
void MainDialog::CmPauseToggle() {}
void MainDialog::CmMicToggle() {}
void MainDialog::CmPlayThroughToggle() {}
void MainDialog::CmFindPlay() {}
void MainDialog::CmLaunch() {}
void MainDialog::CmLaunchRelated(int) {}
void MainDialog::EvStreamStopped() {}

bool MainDialog::IsRecordingMode() const
{
    int32_t state = engine.state.load();
    return state == CTSTATE_RECORDING || state == CTSTATE_RECORDING_ALSO || state == CTSTATE_PAUSED;
}

void MainDialog::ShowIconState(int image)
{
    SetIconState(image);
}

bool MainDialog::StopRecordingBeforeModal(const char*)
{
    return false;
}

void MainDialog::SetElapsedTime(int64_t) {}
void MainDialog::ShowSilence(int) {}
void MainDialog::ShowRunCountSuggestion() {}
