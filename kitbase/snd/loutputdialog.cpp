/*
 * Shows the folder that recordings go to and stores it as the default when the dialog is
 * confirmed. The folder field is read-only: it is filled from the user setting when the dialog is
 * set up and read back on OK. Commands outside a short list of the dialog's own go to the parent
 * window.
 */
#include "kitbase/snd/loutputdialog.h"

#include <unistd.h>

#include <algorithm>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lusersettings.h"

bool LFindPlayDialogOwnCommand(int command)
{
    return command == 0 || command == IDOK || command == IDCANCEL || command == IDHELP ||
           command == IDWINDOWREADY || command == IDTOOLBARTOGGLE;
}

bool LOutputDialog::Open(LWindowHandle parent)
{
    LDebug::Log("bool LOutputDialog::Open(LWindowHandle)", false);
    int width = 0, height = 0;
    GetWindowSize(parent, width, height);
    // The smaller of a text-based size and a share of the parent wins: with characters 16 pixels
    // high the height would be 128, but a parent 120 pixels high limits it to 100.
    return OpenBlankNonResizable(parent, std::min((int)(43.75 * charWidthPixels + 0.5), (int)(width / 1.1)),
                                 std::min((int)(8 * charHeightPixels + 0.5), (int)(height / 1.2)));
}

void LOutputDialog::InitDialog()
{
    AddStatic(kLabel, "Grabando carpeta en este dispositivo:");
    LInputFlags flags;
    flags.bReadOnly = true;
    AddInput(kFolder, flags);
    AddButton(kBrowse, "...");
    AddButton(IDOK, "Aceptar");
    _SetButtonStyleOk(IDOK);
    char recordings[LSTR] = "";
    LFile::GetSharedDataFolderAppSubFolder("Recordings", recordings);
    char folder[LSTR] = "";
    LUserSettingGetString("FindPlay", "DefaultRecordFolder", recordings, folder);
    // The shared folder serves twice: as the default for a missing setting, and here when the
    // value read is empty.
    SetText(kFolder, folder[0] ? folder : recordings);
}

void LOutputDialog::EvWindowReady()
{
    LDialog::EvWindowReady();
    int width = 0, height = 0;
    GetClientSize(width, height);
    LayoutControls(width, height);
}

void LOutputDialog::LayoutControls(int width, int height)
{
    (void)height;
    const double s = GetBackingScaleFactor(hwndDlg);
    const int f = (int)(2 * charWidthPixels + 0.5);
    const int g = (int)(8 * s);
    const int h = (int)(1.23 * charHeightPixels + 0.5);
    const int k = (int)(6 * charWidthPixels + 0.5);
    const int m = (int)(15 * charWidthPixels + 0.5);
    const int y2 = (int)(2 * charHeightPixels + 0.5) + 2 * g;
    MoveControlPixels(kLabel, f, g, width - (int)(48 * s), h);
    // With 8-pixel characters the field ends 40 pixels before the browse button, whose right edge
    // lines up with that of OK.
    MoveControlPixels(kFolder, f, y2, width - 2 * f - k - 4 * (int)(1.25 * charWidthPixels + 0.5), h);
    MoveControlPixels(kBrowse, width - f - k, y2, k, h);
    MoveControlPixels(IDOK, width - f - m, y2 + g + h, m, h);
}

void LOutputDialog::Command(int command, int detail)
{
    if (LFindPlayDialogOwnCommand(command)) {
        LDialog::Command(command, detail);
        return;
    }
    SendParentCommand(command);
}

bool LOutputDialog::CmOk()
{
    char folder[LSTR] = "";
    GetText(kFolder, folder);
    // A folder removed meanwhile is not made the default.
    if (folder[0] && access(folder, F_OK) == 0)
        LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder);
    // True even when nothing was stored; the earlier default then stays.
    return true;
}
