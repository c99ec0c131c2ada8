/*
 * Lays out the WAV format dialog from a small table of label and list pairs, followed by a
 * separator and the defaults button, all relative to the caller's origin and with the lists left
 * empty.
 */
#include "dlgwaveencode.h"

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"

const LDialog::OpenGenData kOpenGenDataWAVEENCODE = {560, 211, "Opciones de codificador Wave", false,
                                                     DlgGendlgWAVEENCODE};

void DlgGendlgWAVEENCODE(LWindow& dialog, int x, int y, bool standardButtons)
{
    LStaticFlags label;
    const struct {
        int label;
        const char* text;
        int list;
    } rows[] = {{IDC_WAVE_PRESET_LABEL, "Configuración:", IDC_WAVE_PRESET},
                {IDC_WAVE_ENCODING_LABEL, "Codificación:", IDC_WAVE_ENCODING},
                {IDC_WAVE_CHANNELS_LABEL, "Canales:", IDC_WAVE_CHANNELS},
                {IDC_WAVE_RATE_LABEL, "Frecuencia de muestreo:", IDC_WAVE_RATE},
                {IDC_WAVE_SIZE_LABEL, "Tamaño de la muestra:", IDC_WAVE_SIZE}};
    int top = 14;
    for (const auto& row : rows) {
        dialog.AddStatic(row.label, row.text, label, x + 18, y + top + 2, 203, 21);
        dialog.AddPullDownList(row.list, x + 222, y + top, 320, 21);
        // The rows start at 14, 44, 74, 104 and 134, so top ends at 164, just where the separator
        // is drawn. A sixth row would need the line, the button and the dialog height of 211 moved
        // down by the same 30 points.
        top += 30;
    }
    dialog.AddHLine(IDC_WAVE_LINE, x + 18, y + 164, 524);
    LButtonFlags button;
    dialog.AddButton(IDC_WAVE_DEFAULTS, "Predeterminados", button, x + 156, y + 174, 160, 21);
    // Bezelled, as dialog buttons are (a plain AddButton is a flat tool button).
    if (LCocoaButtonImpl* pushButton = dialog.GetCocoaButton(IDC_WAVE_DEFAULTS))
        pushButton->setTypePushButton();
    if (standardButtons)
        dialog.AddOkCancelHelp();
}
