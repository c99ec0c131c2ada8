#include "dlggeneral.h"

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"

const LDialog::OpenGenData kOpenGenDataGENERAL = {652, 306, "General", false, DlgGendlgGENERAL};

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
    if (standardButtons)
        dialog.AddOkCancelHelp();
}
