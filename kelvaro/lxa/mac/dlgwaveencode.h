#pragma once
// The layout of the WAV format dialog: 560 by 211 points.

#include "kitbase/mac/ldialog.h"

// Control ids of the dialog.
enum {
    IDC_WAVE_PRESET = 101,
    IDC_WAVE_PRESET_LABEL = 102,
    IDC_WAVE_ENCODING = 103,
    IDC_WAVE_ENCODING_LABEL = 104,
    IDC_WAVE_CHANNELS = 105,
    IDC_WAVE_CHANNELS_LABEL = 106,
    IDC_WAVE_RATE = 107,
    IDC_WAVE_RATE_LABEL = 108,
    IDC_WAVE_SIZE = 109,
    IDC_WAVE_SIZE_LABEL = 110,
    IDC_WAVE_LINE = 112,
    IDC_WAVE_DEFAULTS = 113,
};

// Places the dialog's controls at the origin (x, y) in points ("Predeterminados" among them); the
// Help, OK and Cancel buttons too when standardButtons is set.
void DlgGendlgWAVEENCODE(LWindow& dialog, int x, int y, bool standardButtons);

// The dialog's size, caption, close-button flag and layout.
extern const LDialog::OpenGenData kOpenGenDataWAVEENCODE;
