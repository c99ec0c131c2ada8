/*
 * Lets the user edit the slow and fast playing speeds, in percent. InitDialog fills the two fields
 * from the FindPlay settings, LayoutControls places them by character size once the window is
 * ready, and CmOk writes both back.
 */
#include "kitbase/snd/lplayoptionsdialog.h"

#include <algorithm>
#include <cstdio>

#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/loutputdialog.h"

bool LPlayOptionsDialog::Open(LWindowHandle parent)
{
    int width = 0, height = 0;
    GetWindowSize(parent, width, height);
    // Sized in characters, but held below the parent's size so that it still fits over a small
    // window.
    return OpenBlankNonResizable(parent, std::min((int)(43.75 * charWidthPixels + 0.5), (int)(width / 1.1)),
                                 std::min((int)(8 * charHeightPixels + 0.5), (int)(height / 1.2)));
}

void LPlayOptionsDialog::InitDialog()
{
    LInputFlags digits;
    digits.bNumberOnly = true;
    AddStatic(kSlowLabel, "Variable de velocidad lenta (%):");
    AddInput(kSlow, digits);
    AddStatic(kFastLabel, "Variable de velocidad rápida (%):");
    AddInput(kFast, digits);
    AddButton(IDOK, "Aceptar");
    _SetButtonStyleOk(IDOK);
    char value[LSTR] = "";
    LUserSettingGetString("FindPlay", "SlowSpeed", "", value);
    // An empty setting shows the default, 50 here and 150 for the fast speed.
    SetText(kSlow, value[0] ? value : "50");
    LUserSettingGetString("FindPlay", "FastSpeed", "", value);
    SetText(kFast, value[0] ? value : "150");
}

void LPlayOptionsDialog::EvWindowReady()
{
    LDialog::EvWindowReady();
    int width = 0, height = 0;
    GetClientSize(width, height);
    LayoutControls(width, height);
}

void LPlayOptionsDialog::LayoutControls(int width, int height)
{
    const int f = (int)(2 * charWidthPixels + 0.5);
    const int d = (int)(charHeightPixels + 0.5);
    const int e = (int)(22 * charWidthPixels + 0.5);
    // A row is three characters high, or half of what two margins leave when the window is too low
    // for that.
    const int r = std::min((int)(3 * charHeightPixels + 0.5), (height - 2 * (int)(0.59 * charHeightPixels + 0.5)) / 2);
    const int t = width / 3;
    MoveControlPixels(kSlowLabel, f, d + 2, e, r);
    MoveControlPixels(kSlow, width - t - f, d, t, r);
    MoveControlPixels(kFastLabel, f, r + 2 * d + 2, e, r);
    MoveControlPixels(kFast, width - t - f, r + 2 * d, t, r);
    // Sits below two rows of height r and three gaps of d, in the same right-hand column as the
    // fields.
    MoveControlPixels(IDOK, width - t - f, 3 * d + 2 * r, t, (int)(1.23 * charHeightPixels + 0.5));
}

void LPlayOptionsDialog::Command(int command, int detail)
{
    // The dialog handles its own commands; the rest go to the parent, so its commands keep working
    // while this window has the focus.
    if (LFindPlayDialogOwnCommand(command)) {
        LDialog::Command(command, detail);
        return;
    }
    SendParentCommand(command);
}

bool LPlayOptionsDialog::CmOk()
{
    // The speeds are kept as typed: the browser's tab bounds them where it plays.
    char text[32];
    // Goes through GetInt, so what is stored is a plain whole number and not the field's text.
    snprintf(text, sizeof text, "%d", GetInt(kSlow));
    LUserSettingSetString("FindPlay", "SlowSpeed", text);
    snprintf(text, sizeof text, "%d", GetInt(kFast));
    LUserSettingSetString("FindPlay", "FastSpeed", text);
    return true;
}
