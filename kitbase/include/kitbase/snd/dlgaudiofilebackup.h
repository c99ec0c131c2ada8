#pragma once
// The layout of the backup dialog: 560 by 245 points.

#include "kitbase/mac/ldialog.h"

// Control ids of the dialog.
enum {
    IDC_BACKUP_GROUP = 102,
    IDC_BACKUP_DISC = 104,
    IDC_BACKUP_FOLDER = 105,
    IDC_BACKUP_FOLDER_PATH = 109,
    IDC_BACKUP_BROWSE = 110,
    IDC_BACKUP_FORMAT_GROUP = 111,
    IDC_BACKUP_FORMAT_LABEL = 114,
    IDC_BACKUP_FORMAT = 115,
    IDC_BACKUP_DEFAULTS = 116,
};

// Places the dialog's controls at the origin (x, y) in points ("Predeterminados" among them); the
// Help, Cancel and OK ("Copiar") buttons too when standardButtons is set.
void DlgGendlgAUDIOFILEBACKUP(LWindow& dialog, int x, int y, bool standardButtons);

// The dialog's size, caption, close-button flag and layout.
extern const LDialog::OpenGenData kOpenGenDataAUDIOFILEBACKUP;
