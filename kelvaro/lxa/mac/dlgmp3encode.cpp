/*
 * Lays out the MP3 encoder dialog: a group for constant or variable bit rate, a group for the
 * other options, then the defaults button. kOpenGenDataMP3ENCODE ties the layout function to the
 * dialog's size and caption, and the function places each control relative to the origin it is
 * given. It creates the lists empty and selects nothing, so the choices have to be filled in after
 * it has run.
 */
#include "dlgmp3encode.h"

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"

const LDialog::OpenGenData kOpenGenDataMP3ENCODE = {560, 385, "Opciones de codificador MP3", false,
                                                    DlgGendlgMP3ENCODE};

void DlgGendlgMP3ENCODE(LWindow& dialog, int x, int y, bool standardButtons)
{
    LStaticFlags label;
    dialog.AddGroup(IDC_MP3_RATE_GROUP, "Velocidad de bits", x + 18, y + 14, 524, 228);
    dialog.AddRadioButtonGroup();
    dialog.AddRadioButton(IDC_MP3_CBR, "Velocidad de bits constante (CBR)", x + 30, y + 40, 498, 21);
    // The labels of this column end at 54 + 297 = 351, one point before the lists at 352, and the
    // lists end at 352 + 176 = 528, the same right edge as the wide rows (30 + 498). A changed
    // width has to be carried through the whole column.
    dialog.AddStatic(IDC_MP3_CBR_RATE_LABEL, "Velocidad de bits (kbps):", label, x + 54, y + 68, 297, 21);
    dialog.AddPullDownList(IDC_MP3_CBR_RATE, x + 352, y + 66, 176, 21);
    dialog.AddCheckBox(IDC_MP3_HIGH_QUALITY, "Codificación alta calidad (más lento):", x + 54, y + 96, 474, 21);
    dialog.AddRadioButton(IDC_MP3_VBR, "Velocidad de bits variable (VBR)", x + 30, y + 122, 498, 21);
    dialog.AddStatic(IDC_MP3_VBR_MIN_LABEL, "Velocidad de bits mínima (kbps):", label, x + 54, y + 150, 297, 21);
    dialog.AddPullDownList(IDC_MP3_VBR_MIN, x + 352, y + 148, 176, 21);
    dialog.AddStatic(IDC_MP3_VBR_MAX_LABEL, "Velocidad de bits máxima (kbps):", label, x + 54, y + 180, 297, 21);
    dialog.AddPullDownList(IDC_MP3_VBR_MAX, x + 352, y + 178, 176, 21);
    dialog.AddStatic(IDC_MP3_VBR_QUALITY_LABEL, "Calidad:", label, x + 54, y + 210, 297, 21);
    dialog.AddPullDownList(IDC_MP3_VBR_QUALITY, x + 352, y + 208, 176, 21);
    dialog.AddGroup(IDC_MP3_OTHER_GROUP, "Otros", x + 18, y + 252, 524, 86);
    dialog.AddStatic(IDC_MP3_CHANNEL_MODE_LABEL, "Modo de codificación del canal:", label, x + 30, y + 280, 321, 21);
    dialog.AddPullDownList(IDC_MP3_CHANNEL_MODE, x + 352, y + 278, 176, 21);
    dialog.AddCheckBox(IDC_MP3_CRC, "Incluir CRC para detectar errores", x + 30, y + 308, 498, 21);
    LButtonFlags button;
    dialog.AddButton(IDC_MP3_DEFAULTS, "Predeterminados", button, x + 156, y + 348, 160, 21);
    // Bezelled, as dialog buttons are (a plain AddButton is a flat tool button).
    if (LCocoaButtonImpl* pushButton = dialog.GetCocoaButton(IDC_MP3_DEFAULTS))
        pushButton->setTypePushButton();
    if (standardButtons)
        dialog.AddOkCancelHelp();
}
