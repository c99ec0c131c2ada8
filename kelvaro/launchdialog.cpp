#include "launchdialog.h"

#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lworkspace.h"
#include "lxa/mac/dlglaunch.h"
#include "maindialog.h"

LaunchDialog::LaunchDialog(char* urlBuffer, const char* promptText, const char* historySection)
    : url(urlBuffer), prompt(promptText), section(historySection)
{
}

void LaunchDialog::InitDialog()
{
    SetCaption(prompt);
    CBAutoFill(IDC_LAUNCH_URL, section);
    if (CBGetCount(IDC_LAUNCH_URL) > 0)
        CBSetCurSel(IDC_LAUNCH_URL, 0);
}

bool LaunchDialog::CmOk()
{
    CBGetText(IDC_LAUNCH_URL, url);
    // The history keeps only texts that are not empty, at most ten, a repeated one moved up.
    CBAutoGet(IDC_LAUNCH_URL, section);
    return true;
}

void LaunchDialog::CmHelp()
{
    LOpenHelpPage(hwndDlg, "launch");
}

void MainDialog::CmLaunch()
{
    char url[LSTR] = "";
    LaunchDialog dialog(url, "Introduzca la dirección URL de la secuencia...", "RecentURL");
    if (!dialog.Open(hwndDlg, kOpenGenDataLAUNCH))
        return;
    if (url[0]) {
        // An address without a scheme gets "http://"; it reaches the browser as one argument.
        if (!LOpenWebPageAccepted(url)) {
            std::string text = std::string("No se pudo abrir la dirección ") + url +
                               ": no hay un navegador que responda. Copie la dirección y ábrala en su navegador.";
            LAlert::DisplayOkError(hwndDlg, text.c_str(), "No se pudo abrir la dirección");
        }
    } else
        LAlert::DisplayOkError(hwndDlg, "Debe introducir el URL que desea abrir", "Entrada no válida");
}
