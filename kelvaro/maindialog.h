#pragma once
// The application's main window. For now it shows the window's frame and status bar and traces
// the arguments it is handed; quitting is always agreed to.

#include "kitbase/mac/lmainwindow.h"

class MainDialog : public LMainWindow {
public:
    MainDialog();
    ~MainDialog() override;

    void InitDialog() override;
    void DestroyDialog() override;
    void EnableControls() override;
    bool CmCancel() override;
    void Command(int command, int detail) override;
    void CmSettings() override;
    using LMainWindow::EvRunArguments;
    // Every argument is traced (URLs with their query values hidden); nothing for argc below 1.
    void EvRunArguments(const char* const* argv, int argc) override;
    void EvNotifyIconContextMenu() override;
};
