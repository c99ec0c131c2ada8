#pragma once
// The layout of the settings sheet's "General" page: 652 by 306 points.

#include "kitbase/mac/ldialog.h"

// Control ids of the page.
enum {
    IDC_GENERAL_GROUP = 7601,
    IDC_GENERAL_FOLDER = 7604,
    IDC_GENERAL_FOLDER_LABEL = 7605,
    IDC_GENERAL_BROWSE = 7606,
    IDC_GENERAL_FORMAT = 7609,
    IDC_GENERAL_FORMAT_LABEL = 7610,
    IDC_GENERAL_FORMAT_SETTINGS = 7614,
    IDC_GENERAL_DXW = 7617,
    IDC_GENERAL_DXW_SERVER_LABEL = 7619,
    IDC_GENERAL_DXW_SERVER = 7620,
    IDC_GENERAL_DXW_CODE_LABEL = 7622,
    IDC_GENERAL_DXW_CODE = 7623,
    IDC_GENERAL_DXW_LINK = 7624,
};

// Places the page's controls at the origin (x, y) in points; the Help, OK and Cancel buttons too
// when standardButtons is set.
void DlgGendlgGENERAL(LWindow& dialog, int x, int y, bool standardButtons);

// The page's size, caption, close-button flag and layout.
extern const LDialog::OpenGenData kOpenGenDataGENERAL;
