// The main window's start-up (the encoder component, the engine's connection), its arguments and
// its shut-down.
#include "kitbase/gen/ldebug.h"
#include "maindialog.h"

void MainDialog::CheckEncoderComponent() {}

void MainDialog::ConnectEngine() {}

void MainDialog::OnInstall()
{
    LDebug::Log("MainDialog::OnInstall", false);
}

void MainDialog::DestroyDialog()
{
    LDebug::Log("MainDialog::DestroyDialog", false);
}

void MainDialog::EvRunArguments(const char* const* argv, int argc)
{
    LTRACEPF("argc=%d", argc);
    for (int i = 0; i < argc; i++) {
        LStringLongTemplate<char> shown;
        LMainWindowTraceArgument(shown, argv[i]);
        LTRACEPF("argv[%d]=\"%s\"", i, shown.c_str());
    }
}
