// The layout of the backup dialog.
#include "kitbase/snd/dlgaudiofilebackup.h"

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"

// The dimensions 560 by 245 leave room for the layout below, whose last row starts at y + 208 and
// whose rightmost button ends at x + 544, so moving controls outward means changing them too.
const LDialog::OpenGenData kOpenGenDataAUDIOFILEBACKUP = {560, 245, "Copia de seguridad de audio", false,
                                                          DlgGendlgAUDIOFILEBACKUP};

// Coordinates are offsets from x and y, so the whole layout shifts as one.
void DlgGendlgAUDIOFILEBACKUP(LWindow& dialog, int x, int y, bool standardButtons)
{
    LStaticFlags label;
    LInputFlags input;
    LButtonFlags button;
    dialog.AddGroup(IDC_BACKUP_GROUP, "Comprimir y copiar los archivos seleccionados a:", x + 18, y + 14, 524, 114);
    dialog.AddRadioButtonGroup();
    dialog.AddRadioButton(IDC_BACKUP_DISC, "CD (usando Discora)", x + 30, y + 40, 498, 21);
    dialog.AddRadioButton(IDC_BACKUP_FOLDER, "Una red compartida o carpeta local", x + 30, y + 66, 498, 21);
    // Indented 24 past its radio button so that it reads as part of the folder choice; it ends at
    // x + 490, 6 short of the browse button.
    dialog.AddInput(IDC_BACKUP_FOLDER_PATH, input, x + 54, y + 92, 436);
    dialog.AddButton(IDC_BACKUP_BROWSE, "...", button, x + 496, y + 92, 32, 21);
    dialog.AddGroup(IDC_BACKUP_FORMAT_GROUP, "Compresión de audio", x + 18, y + 138, 524, 60);
    dialog.AddStatic(IDC_BACKUP_FORMAT_LABEL, "Formato:", label, x + 30, y + 164, 96, 21);
    dialog.AddPullDownList(IDC_BACKUP_FORMAT, x + 132, y + 164, 396, 21);
    dialog.AddButton(IDC_BACKUP_DEFAULTS, "Predeterminados", button, x + 140, y + 208, 176, 21);
    // Bezelled, as dialog buttons are (a plain AddButton is a flat tool button).
    for (int cid : {IDC_BACKUP_BROWSE, IDC_BACKUP_DEFAULTS})
        if (LCocoaButtonImpl* pushButton = dialog.GetCocoaButton(cid))
            pushButton->setTypePushButton();
    // These share the row of the defaults button, which ends at x + 316, 14 before Cancel.
    if (standardButtons) {
        dialog.AddHelp(x + 18, y + 208);
        dialog.AddCancel(x + 330, y + 208, 100);
        dialog.AddOk(x + 444, y + 208, 100, "Copiar");
    }
}
