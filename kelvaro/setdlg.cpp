/*
 * Shows the modal settings sheet and moves its values between the controls and the stored
 * settings. InitDialog loads the controls; CmOk checks the input first and writes only after the
 * checks have passed, so an early return leaves the settings as they were. The DXW check box
 * decides which controls are enabled and whether server and code are required. The dialogs for the
 * format details save on their own OK, apart from the sheet's.
 */
#include "setdlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dxwaccesscode.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lusersettings.h"
#include "lmp3encodedlg.h"
#include "lwaveencodedlg.h"
#include "lxa/mac/dlggeneral.h"
#include "recordingsfolder.h"

namespace {

constexpr const char* kSettings = "Settings";
// The maker's page about the DXW system, in Spanish.
constexpr const char* kDXWPageAddress = "https://" LPRODUCT_WEBSITE "/es/dxw/index.html";

// "%s" of the template filled with the text, whatever its length.
std::string Fill(const char* templateText, const char* text)
{
    // The first call only measures: with no buffer, snprintf returns the length without the
    // terminator. "a%sb" with "xy" gives 4, so 5 characters are allocated and resize drops the
    // last one again.
    int length = snprintf(nullptr, 0, templateText, text);
    if (length < 0)
        return templateText;
    std::string out((size_t)length + 1, '\0');
    snprintf(out.data(), out.size(), templateText, text);
    out.resize((size_t)length);
    return out;
}

} // namespace

LGeneralPage::~LGeneralPage() = default;

void LGeneralPage::InitDialog()
{
    LDebug::Log("LGeneralPage::InitDialog", false);
    const char* formats[] = {"wav", "mp3", nullptr};
    PDLFill(IDC_GENERAL_FORMAT, formats);
    char value[LSTR];
    LUserSettingGetString(kSettings, "RecordingFormat", "", value);
    // The engine writes MP3 for "1" and WAV for anything else: the list shows the same.
    PDLSetCurSel(IDC_GENERAL_FORMAT, strtol(value, nullptr, 10) == 1 ? 1 : 0);

    char folder[LSTR];
    // This call also tries to create the last level of the folder, so opening the page can already
    // make it on disk.
    GetKelvaroRecordingsFolder(folder);
    SetText(IDC_GENERAL_FOLDER, folder);

    LUserSettingGetString(kSettings, "RecordToDXW", "", value);
    // Off when the setting is missing or "0"; any other text counts as on.
    SetCheck(IDC_GENERAL_DXW, value[0] != 0 && strcmp(value, "0") != 0);
    LUserSettingGetString(kSettings, "DXWServer", "", value);
    SetText(IDC_GENERAL_DXW_SERVER, value);
    // The access code has its own getter instead of a key read here; value is merely reused as its
    // buffer.
    GetDXWAccessCode(value);
    SetPasswordText(IDC_GENERAL_DXW_CODE, value);
    HLInit(IDC_GENERAL_DXW_LINK, kDXWPageAddress);
}

bool LGeneralPage::CmOk()
{
    LDebug::Log("LGeneralPage::CmOk", false);
    bool toDXW = GetCheck(IDC_GENERAL_DXW);
    char server[LSTR];
    char code[LSTR];
    GetTextAndTrim(IDC_GENERAL_DXW_SERVER, server);
    GetPasswordTextAndTrim(IDC_GENERAL_DXW_CODE, code);
    // With DXW off, server and code may be empty. They are still stored below, so details already
    // entered survive switching DXW off.
    if (toDXW) {
        if (!server[0]) {
            BubbleTipShow(bubbleTip, IDC_GENERAL_DXW_SERVER, "Introduzca los detalles del servidor DXW", 3,
                          "Entrada no válida");
            return false;
        }
        if (!code[0]) {
            BubbleTipShow(bubbleTip, IDC_GENERAL_DXW_CODE, "Introduzca los detalles del código de acceso de DXW", 3,
                          "Entrada no válida");
            return false;
        }
    }

    char folder[LSTR];
    GetTextAndTrim(IDC_GENERAL_FOLDER, folder);
    // Checked with DXW on as well, although EnableControls disables the folder field then.
    if (!LFile::TestFileExists(folder)) {
        std::string question =
            Fill("La carpeta de grabaciones predeterminada que ha seleccionado %s no existe. ¿Desea crearla ahora?",
                 folder);
        // Declining goes back to the open sheet, where another folder can be entered.
        if (!LAlertWithButtonText::DisplayOkCancel(hwndDlg, question.c_str(), "Carpeta no es válida", "Crear",
                                                   "Cancelar"))
            return false;
        LDebug::Log("LGeneralPage::CmOk---creating folder", folder, false);
        // Every missing level, as the person asked; when that fails, the system's reason.
        int error = 0;
        if (!LFile::CreateFolderTree(folder, 0777, error)) {
            char why[LSTR];
            LFile::GetErrorText(error, why);
            const std::string text = Fill("La carpeta %s no pudo ser creada: ", folder) + why + ".";
            LAlert::DisplayOkError(hwndDlg, text.c_str(), "No pudo crear la carpeta");
            return false;
        }
    }

    // From here on nothing returns early. The folder goes under two keys; RecordingsFolder is the
    // one GetKelvaroRecordingsFolder reads.
    LUserSettingSetString(kSettings, "RecordingsFolder", folder);
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder);
    char format[16];
    // The list index is itself the stored number: 0 for wav, 1 for mp3, in the order InitDialog
    // fills the list. A negative index, no selection, is stored as 0.
    int selected = PDLGetCurSel(IDC_GENERAL_FORMAT);
    snprintf(format, sizeof format, "%d", selected < 0 ? 0 : selected);
    LUserSettingSetString(kSettings, "RecordingFormat", format);
    LUserSettingSetString(kSettings, "RecordToDXW", toDXW ? "1" : "0");
    LUserSettingSetString(kSettings, "DXWServer", server);
    SetDXWAccessCode(code);
    return true;
}

void LGeneralPage::EnableControls()
{
    // The two groups are opposites: while one is enabled the other is disabled.
    bool toDXW = GetCheck(IDC_GENERAL_DXW);
    for (int cid : {IDC_GENERAL_DXW_SERVER, IDC_GENERAL_DXW_CODE})
        EnableControl(GetControlHandle(hwndDlg, cid), toDXW);
    for (int cid : {IDC_GENERAL_FOLDER, IDC_GENERAL_BROWSE, IDC_GENERAL_FORMAT, IDC_GENERAL_FORMAT_SETTINGS})
        EnableControl(GetControlHandle(hwndDlg, cid), !toDXW);
}

void LGeneralPage::Command(int command, int detail)
{
    switch (command) {
    case IDC_GENERAL_FORMAT_SETTINGS:
        CmOutputSettings();
        break;
    case IDC_GENERAL_FORMAT:
        EnableControls();
        break;
    case IDC_GENERAL_BROWSE:
        CmBrowse();
        break;
    default:
        // The base enables the controls after every command, so the DXW check box acts at once.
        LPropertyPage::Command(command, detail);
        break;
    }
}

void LGeneralPage::CmHelp()
{
    LDebug::Log("LGeneralPage::CmHelp", false);
    LOpenHelpPage(hwndDlg, "general");
}

void LGeneralPage::CmBrowse()
{
    LDebug::Log("SettingsImp::CmBrowse", false);
    char folder[LSTR];
    GetText(IDC_GENERAL_FOLDER, folder);
    // folder goes in as the starting point and comes back as the choice; on false the text field
    // keeps what it shows.
    if (LFile::BrowseFolder(hwndDlg, folder, "Seleccione la carpeta de destino para sus grabaciones...", nullptr))
        SetText(IDC_GENERAL_FOLDER, folder);
}

void LGeneralPage::CmOutputSettings()
{
    LDebug::Log("SettingsImp::CmOutputSettings", false);
    if (PDLGetCurSel(IDC_GENERAL_FORMAT) != 0) {
        // The dialog saves the settings itself on OK.
        LMp3EncodeSettings settings;
        LMp3EncodeSettingsDialog(settings, hwndDlg);
        return;
    }
    // Loaded from and saved to the same file, the latter only after OK. The file changes at once,
    // even if the settings sheet is cancelled afterwards.
    LWaveFileFormat format;
    char path[LSTR];
    LWaveFileFormat::GetWavCodecFilePath(path);
    format.LoadFromWavCodecFile(path);
    LWaveEncodeDlg dialog(0, 0, true);
    if (dialog.Open(hwndDlg, format))
        format.SaveToWavCodecFile(path);
}

bool SetDlg(LWindowHandle parent)
{
    // The page outlives the sheet, which destroys the page's window with its own.
    LGeneralPage general;
    LPropertySheet sheet;
    sheet.AddPage(general, kOpenGenDataGENERAL, "General");
    return sheet.Open(parent, "Preferencias de Kelvaro", 0);
}
