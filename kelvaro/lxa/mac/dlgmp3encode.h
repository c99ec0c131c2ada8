#pragma once
// The layout of the MP3 encoder settings dialog: 560 by 385 points.

#include "kitbase/mac/ldialog.h"

// Control ids of the dialog.
enum {
    IDC_MP3_RATE_GROUP = 101,
    IDC_MP3_CBR = 102,
    IDC_MP3_CBR_RATE = 104,
    IDC_MP3_CBR_RATE_LABEL = 105,
    IDC_MP3_HIGH_QUALITY = 106,
    IDC_MP3_VBR = 107,
    IDC_MP3_VBR_MIN = 109,
    IDC_MP3_VBR_MIN_LABEL = 110,
    IDC_MP3_VBR_MAX = 111,
    IDC_MP3_VBR_MAX_LABEL = 112,
    IDC_MP3_VBR_QUALITY = 113,
    IDC_MP3_VBR_QUALITY_LABEL = 114,
    IDC_MP3_OTHER_GROUP = 115,
    IDC_MP3_CHANNEL_MODE = 116,
    IDC_MP3_CHANNEL_MODE_LABEL = 117,
    IDC_MP3_CRC = 118,
    IDC_MP3_DEFAULTS = 119,
};

// Places the dialog's controls at the origin (x, y) in points ("Predeterminados" among them); the
// Help, OK and Cancel buttons too when standardButtons is set.
void DlgGendlgMP3ENCODE(LWindow& dialog, int x, int y, bool standardButtons);

// The dialog's size, caption, close-button flag and layout.
extern const LDialog::OpenGenData kOpenGenDataMP3ENCODE;
