#include "launchdialog.h"

#include <cstdio>
#include <cstring>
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

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The address as typed, without the blanks around it and with those inside percent-encoded (an
// address holds none); false when it does not fit the buffer of LSTR.
bool CleanAddress(const char* typed, char* out)
{
    const char* start = typed;
    while (IsBlank(*start))
        start++;
    const char* end = start + strlen(start);
    while (end > start && IsBlank(end[-1]))
        end--;
    std::string address;
    for (const char* c = start; c < end; c++) {
        if (IsBlank(*c)) {
            char escape[4];
            snprintf(escape, sizeof escape, "%%%02X", (unsigned char)*c);
            address += escape;
        } else {
            address += *c;
        }
    }
    if (address.size() >= LSTR)
        return false;
    memcpy(out, address.c_str(), address.size() + 1);
    return true;
}

} // namespace

bool LaunchDialog::CmOk()
{
    char typed[LSTR] = "";
    CBGetText(IDC_LAUNCH_URL, typed);
    url[0] = 0;
    const bool fits = CleanAddress(typed, url);
    // Nothing typed: the caller says so once the dialog has closed.
    if (fits && !url[0])
        return true;
    // The address is opened here, while the dialog is up: one that cannot be opened is named to
    // the person, kept in the field to be corrected, and never enters the history.
    if (!fits || !LTryOpenWebPage(url)) {
        std::string text = std::string("No se pudo abrir la dirección URL \"") + (fits ? url : typed) + "\".";
        LAlert::DisplayOkError(hwndDlg, text.c_str(), "Abrir URL");
        return false;
    }
    opened = true;
    CBSetText(IDC_LAUNCH_URL, url);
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
    // A typed address was opened by OK ("http://" in front of one without a scheme).
    if (!dialog.Opened())
        LAlert::DisplayOkError(hwndDlg, "Debe introducir el URL que desea abrir", "Entrada no válida");
}
