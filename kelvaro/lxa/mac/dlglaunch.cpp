#include "dlglaunch.h"

#include "kitbase/mac/lcocoatextstaticimpl.h"

const LDialog::OpenGenData kOpenGenDataLAUNCH = {480, 93, "Abrir URL", false, DlgGendlgLAUNCH};

void DlgGendlgLAUNCH(LWindow& dialog, int x, int y, bool standardButtons)
{
    LStaticFlags label;
    dialog.AddStatic(IDC_LAUNCH_PROMPT, "Introducir la dirección URL:", label, x + 18, y + 16, 222, 21);
    dialog.AddComboBox(IDC_LAUNCH_URL, x + 240, y + 14, 222);
    dialog.AddHLine(IDC_LAUNCH_LINE, x + 18, y + 46, 444);
    // The table was made for another system font: a label too narrow for its text is widened and
    // the combo box after it keeps its right edge.
    const int grown = dialog.WidenControlToText(IDC_LAUNCH_PROMPT);
    if (grown > 0) {
        int cx = 0, cy = 0, cw = 0, ch = 0;
        dialog.GetControlPixels(IDC_LAUNCH_URL, cx, cy, cw, ch);
        dialog.MoveControlPixels(IDC_LAUNCH_URL, cx + grown, cy, cw - grown, ch);
    }
    if (standardButtons)
        dialog.AddOkCancelHelp();
}
