#pragma once
// The layout of the open-URL dialog: 480 by 93 points.

#include "kitbase/mac/ldialog.h"

// Control ids of the dialog.
enum {
    IDC_LAUNCH_URL = 102,
    IDC_LAUNCH_PROMPT = 103,
    IDC_LAUNCH_LINE = 104,
};

// Places the dialog's controls at the origin (x, y) in points; the Help, OK and Cancel buttons too
// when standardButtons is set.
void DlgGendlgLAUNCH(LWindow& dialog, int x, int y, bool standardButtons);

// The dialog's size, caption, close-button flag and layout.
extern const LDialog::OpenGenData kOpenGenDataLAUNCH;
