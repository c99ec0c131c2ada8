#include "dlggeneral.h"

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"

const LDialog::OpenGenData kOpenGenDataGENERAL = {652, 306, "General", false, DlgGendlgGENERAL};

namespace {

// Moves the control's left edge right by the pixels, keeping its right edge (a field) or its
// width (anything else).
void ShiftRight(LWindow& dialog, int cid, int pixels, bool keepRightEdge)
{
    int x = 0, y = 0, w = 0, h = 0;
    dialog.GetControlPixels(cid, x, y, w, h);
    dialog.MoveControlPixels(cid, x + pixels, y, keepRightEdge ? w - pixels : w, h);
}

// The table was made for another system font: every text is measured in the font the page uses,
// a control that is too narrow for its text is widened, and what follows it on its row moves
// along (a field keeps its right edge). Labels of one column keep their fields aligned.
void FitTexts(LWindow& dialog)
{
    const int folder = dialog.WidenControlToText(IDC_GENERAL_FOLDER_LABEL);
    if (folder > 0)
        ShiftRight(dialog, IDC_GENERAL_FOLDER, folder, true);

    const int format = dialog.WidenControlToText(IDC_GENERAL_FORMAT_LABEL);
    if (format > 0) {
        ShiftRight(dialog, IDC_GENERAL_FORMAT, format, false);
        ShiftRight(dialog, IDC_GENERAL_FORMAT_SETTINGS, format, false);
    }
    dialog.WidenControlToText(IDC_GENERAL_FORMAT_SETTINGS);
    dialog.WidenControlToText(IDC_GENERAL_DXW);

    const int server = dialog.WidenControlToText(IDC_GENERAL_DXW_SERVER_LABEL);
    const int code = dialog.WidenControlToText(IDC_GENERAL_DXW_CODE_LABEL);
    const int column = server > code ? server : code;
    if (column > 0) {
        ShiftRight(dialog, IDC_GENERAL_DXW_SERVER, column, true);
        ShiftRight(dialog, IDC_GENERAL_DXW_CODE, column, true);
    }
    // The link stands at the right end of its row.
    dialog.WidenControlToText(IDC_GENERAL_DXW_LINK, true);
}

} // namespace

void DlgGendlgGENERAL(LWindow& dialog, int x, int y, bool standardButtons)
{
    LStaticFlags label;
    LInputFlags input;
    LInputFlags password;
    password.bPassword = true;
    LButtonFlags button;
    LButtonFlags chooser;
    chooser.bChooser = true;

    dialog.AddGroup(IDC_GENERAL_GROUP, "Grabación", x + 18, y + 14, 616, 266);
    dialog.AddStatic(IDC_GENERAL_FOLDER_LABEL, "Carpeta de grabaciones:", label, x + 30, y + 42, 152, 21);
    dialog.AddInput(IDC_GENERAL_FOLDER, input, x + 190, y + 40, 384);
    dialog.AddButton(IDC_GENERAL_BROWSE, "...", chooser, x + 580, y + 40, 40, 21);
    dialog.AddStatic(IDC_GENERAL_FORMAT_LABEL, "Formato de salida:", label, x + 30, y + 74, 131, 21);
    dialog.AddPullDownList(IDC_GENERAL_FORMAT, x + 162, y + 72, 160, 21);
    dialog.AddButton(IDC_GENERAL_FORMAT_SETTINGS, "Cambiar configuración...", button, x + 328, y + 72, 200, 21);
    dialog.AddCheckBox(IDC_GENERAL_DXW, "Grabar a un sistema multilínea de grabación de llamadas DXW", x + 30, y + 154,
                       590, 21);
    dialog.AddStatic(IDC_GENERAL_DXW_SERVER_LABEL, "Servidor DXW:", label, x + 50, y + 180, 160, 21);
    dialog.AddInput(IDC_GENERAL_DXW_SERVER, input, x + 216, y + 180, 404);
    dialog.AddStatic(IDC_GENERAL_DXW_CODE_LABEL, "Código de acceso a DXW:", label, x + 50, y + 212, 160, 21);
    dialog.AddInput(IDC_GENERAL_DXW_CODE, password, x + 216, y + 212, 404);
    dialog.AddHyperLinkWithStyle(IDC_GENERAL_DXW_LINK, " Oprima aquí para ver más detalles sobre DXW", "", 0, x + 326,
                                 y + 244, 294);
    // Bezelled push buttons, as dialog buttons are (a plain AddButton is a flat tool button).
    for (int cid : {IDC_GENERAL_BROWSE, IDC_GENERAL_FORMAT_SETTINGS})
        if (LCocoaButtonImpl* pushButton = dialog.GetCocoaButton(cid))
            pushButton->setTypePushButton();
    FitTexts(dialog);
    if (standardButtons)
        dialog.AddOkCancelHelp();
}
