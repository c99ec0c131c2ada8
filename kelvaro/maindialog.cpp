#include "maindialog.h"

#include "kitbase/gen/ldebug.h"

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

void MainDialog::DestroyDialog()
{
    LDebug::Log("MainDialog::DestroyDialog", false);
}

void MainDialog::EnableControls() {}

bool MainDialog::CmCancel()
{
    LDebug::Log("MainDialog::CmCancel", false);
    return true;
}

void MainDialog::Command(int command, int detail)
{
    LMainWindow::Command(command, detail);
}

void MainDialog::CmSettings() {}

void MainDialog::EvRunArguments(const char* const* argv, int argc)
{
    LTRACEPF("argc=%d", argc);
    for (int i = 0; i < argc; i++) {
        LStringLongTemplate<char> shown;
        LMainWindowTraceArgument(shown, argv[i]);
        LTRACEPF("argv[%d]=\"%s\"", i, shown.c_str());
    }
}

void MainDialog::EvNotifyIconContextMenu() {}
