#pragma once
// The recordings browser: a resizable frame window over the main window with the list of the
// recordings of one folder, a tab control below it (the folder choice, the view filter, the play
// options), a toolbar and a status bar. The policy class T knows the list's columns, the file
// types and how one row is built and found again on disk:
//
//   static const LVColDynamicGlobal* GetColumns();
//   static const char* const* GetSupportedExtensions();   // ".wav", ..., null
//   static int AddItemToList(LWindow&, int list, const char* folder, const char* file,
//                            LFAPSearchCriteria&);          // the new row, or -1 when filtered out
//   static void GetAudioFilePath(LWindow&, int list, int row, const char* folder, char* path);
//
// Everything runs on the main thread; the window lives while the main window's command runs.

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lfilefolders.h"
#include "kitbase/gen/lstringlist.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gui/lplaydlg.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lemailsend.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lframewindow.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/llistviewhelpers.h"
#include "kitbase/mac/llistviewlabeledithandler.h"
#include "kitbase/mac/llistviewsorter.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoadatetimeimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/snd/lfapdata.h"
#include "kitbase/snd/lfindplayupload.h"
#include "kitbase/snd/lplayerinfofap.h"
#include "kitbase/snd/loutputdialog.h"
#include "kitbase/snd/lplayoptionsdialog.h"
#include "kitbase/snd/lviewfilterdialog.h"

// Controls.
enum : int {
    kFindPlayList = 100,
    // The filter tab.
    kFindPlayFindTextLabel = 121,
    kFindPlayFindColumn = 122,
    kFindPlayFindTextCheck = 123,
    kFindPlayFindText = 124,
    kFindPlayFromLabel = 126,
    kFindPlayToLabel = 128,
    kFindPlayDurationCheckDate = 130,
    kFindPlayDurationLabel = 140,
    kFindPlayDurationMode = 141,
    kFindPlayHours = 142,
    kFindPlayHoursLabel = 143,
    kFindPlayMinutes = 144,
    kFindPlayMinutesLabel = 145,
    kFindPlaySeconds = 146,
    kFindPlaySecondsLabel = 147,
    kFindPlayFromDate = 401,
    kFindPlayToDate = 406,
    kFindPlayDefaultRadio = 201,
    kFindPlayAlternativeRadio = 202,
    kFindPlayAlternativeFolder = 203,
    kFindPlayAlternativeBrowse = 204,
    kFindPlayRescanButton = 205,
    kFindPlayDefaultFolder = 209,
    kFindPlayDefaultBrowse = 210,
    kFindPlayOpenFolder = 211,
    kFindPlayDeviceLabel = 261,
    kFindPlayDeviceList = 262,
    kFindPlaySlowHint = 263,
    kFindPlayFastHint = 264,
    kFindPlaySlowLabel = 265,
    kFindPlaySlowSpeed = 266,
    kFindPlayFastLabel = 268,
    kFindPlayFastSpeed = 269,
    kFindPlayTabs = 501,
};

// Commands.
enum : int {
    kCmFindPlayBackup = 1000,
    kCmFindPlayPlay = 1001,
    kCmFindPlayReveal = 1002,
    kCmFindPlayEdit = 1003,
    kCmFindPlayNothing = 1004,
    kCmFindPlaySaveAs = 1005,
    kCmFindPlayDelete = 1006,
    kCmFindPlayBurn = 1007,
    kCmFindPlayConvert = 1008,
    kCmFindPlayTranscribe = 1009,
    kCmFindPlayLaunchAurelle = 1011,
    kCmFindPlayLaunchDiscora = 1012,
    kCmFindPlayLaunchConvira = 1013,
    kCmFindPlayEmail = 1014,
    kCmFindPlayRename = 1016,
    kCmFindPlayRightClick = 1020,
    kCmFindPlayDoubleClick = 1021,
    kCmFindPlaySelectionChanged = 1022,
    kCmFindPlayTabChanged = 1024,
    kCmFindPlayRescan = 1034,
    kCmFindPlaySelectAll = 1035,
    kCmFindPlayFindTextFocus = 1036,
    kCmFindPlayFindTextBlur = 1037,
    // A folder typed into either folder field is confirmed (Return, Tab, the field left).
    kCmFindPlayFolderTyped = 1038,
    kCmFindPlayUpload = 1040,
    kCmFindPlayUploadOther1 = 1041,
    kCmFindPlayUploadDropbox = 1042,
    kCmFindPlayUploadGoogleDrive = 1043,
    kCmFindPlayUploadOther2 = 1044,
    kCmFindPlayUploadOther3 = 1045,
    kCmFindPlayFilterChanged = 1059,
    kCmFindPlayPlayAlso = 1065,
    kCmFindPlayFolderDialog = 1069,
    kCmFindPlayFilterDialog = 1070,
    kCmFindPlayOptionsDialog = 1071,
    kCmFindPlaySlow = 2001,
    kCmFindPlayFast = 2002,
    kCmFindPlayOpenInFolder = 2000,
    kCmFindPlayMenuOpening = 3000,
};

// The cloud services of the upload commands.
enum : int {
    kFindPlayCloudDropbox = 0,
    kFindPlayCloudGoogleDrive = 3,
};

// Messages of the embedded player.
enum : int {
    kFindPlayMsgPlay = 1,
    kFindPlayMsgDeviceChanged = 2,
    kFindPlayMsgNext = 3,
    kFindPlayMsgPrevious = 4,
};

// The text of a missing recording's path.
#define LFINDPLAY_PATH_ERROR "Error en ruta de acceso"
// The recorder's own title, shown in the status bar while the window is built.
#define LFINDPLAY_TITLE_TEXT "Kelvaro, grabadora de audio del sistema v 6.19 Halvex Software"

// The play device a setting names: the old name of the default entry stands for it, an empty
// name is entry 0.
LSoundPlayDevice LFindPlayDeviceFromSetting(const char* section, const char* item);
// The name typed for a recording made ready for a rename: cut to 99 bytes (never inside a
// character), blanks dropped at both ends. False when what remains cannot name a file of the
// folder: empty, "." or "..", or holding "/".
bool LFindPlayRenameText(const char* typed, char* name, size_t size);
// "Se encontró %d grabación" for 1, else "Se encontraron %d grabaciones".
std::string LFindPlayCountText(int count);
// True when both paths name one file (a rename that changes only the letter case on a file
// system that ignores it).
bool LFindPlaySameFile(const char* a, const char* b);
// The recording's file name with its extension: what follows the last '/' (a backslash is part
// of a name here). out: LSTR characters.
void LFindPlayFileOfPath(char* out, const char* path);
// Renames the recording. A file that stands at the new path already is replaced only when
// replace is set (the person said so, or it is the recording itself under another letter case):
// otherwise nothing changes and error is EEXIST. error: the system's error of a failure.
bool LFindPlayRenameRecording(const char* from, const char* to, bool replace, int& error);

template <class T>
class LFindPlayDlg;

// What a command of the browser needs before it runs: nothing, or a row that is current.
enum class LFindPlayNeeds { Nothing, CurrentRow };

// A command of the browser, one row for it wherever it is offered: the text of its items in every
// menu (null: a command of no menu), its shortcut (none: LKey()), what it needs and the member
// that runs it.
template <class T>
struct LFindPlayCommand {
    int command;
    const char* text;
    LKey key;
    LFindPlayNeeds needs;
    void (LFindPlayDlg<T>::*run)();
};

template <class T>
class LFindPlayDlg : public LFrameWindow,
                     public LListViewLabelEditHandler,
                     public LInterWinMessageHandler,
                     public LListViewSorter {
public:
    LFindPlayDlg() = default;

    // The browser's commands: every menu (the template's, the application's, the upload menu) and
    // the application's shortcuts take their texts and keys from here, and the dispatch runs them.
    static const LFindPlayCommand<T> commandTable[24];
    // The row of the command; null for a command not in the table.
    static const LFindPlayCommand<T>* FindCommand(int command);
    // A menu's item for the command, with the command's text.
    static LMenuItem MenuRow(int command);
    // The command's shortcut for a key table.
    static LKeyToCommandMap KeyRow(int command);

    // The template's own toolbar and right-click menu, for a browser shown without the
    // application's subclass.
    static const LToolBar::ToolBarItem ToolBarItems[14];
    static const LMenuItem findMenu[25];

    void InitDialog() override
    {
        SetToolBar(this, ToolBarItems, 14, nullptr, 0);
        AddControls();
    }

    void AddControls();
    void DestroyDialog() override;
    // Keeps the window's size under its name while the window still stands.
    using LFrameWindow::Close;
    void Close(int result) override
    {
        if (IsWindowValid() && szName[0])
            WindowSizeSettingsStore(szName);
        LFrameWindow::Close(result);
    }
    void EnableControls() override;
    void Command(int command, int detail) override;
    void CmHelp() override { LOpenHelpPage(hwndDlg, "findandplay"); }
    void LayoutControls(int width, int height) override;
    bool EvKeyDown(LKey key) override;
    bool EvKeyUp(LKey key) override { return PlayerKeyUp(key); }
    void TabViewUpdate();

    virtual void EvPlayDeviceChanged();
    // The name of the row was edited and confirmed: the row's recording is renamed to it.
    virtual void EvLVLabelEditFinish(int cid, int row, const char* text) override;
    virtual void GetRecordingsFolderCore(char* folder);
    virtual void TrackRecordingsMenuCore();
    virtual void EnableFilterTabControls();
    virtual void SetUpTheFilterTab();
    virtual void LayOutFilterTab(int width, int top);
    // The filter tab read into the criteria of a scan: out-of-range duration fields are written
    // back clamped, and an inverted date range shows the filter page with its balloon.
    void ReadFilterTab(LFAPSearchCriteria& criteria);
    virtual bool CheckPasswordIfProtected() { return true; }
    virtual void LogToStatusWindow(const char*) {}
    void EvInterWinMessage(int messageId, long data1, long data2) override;

    void SetupList();
    void GetSelectedFilePaths(LStringListTemplate<char>& paths);

    // The embedded player: whether its window is open, closing it ('not!'), its keys.
    virtual bool IsPlayerOpen() const { return player.IsWindowValid(); }
    virtual void ClosePlayer() { player.Close(IDCANCEL); }
    virtual bool PlayerKeyDown(LKey key) { return player.EvKeyDown(key); }
    virtual bool PlayerKeyUp(LKey key) { return player.EvKeyUp(key); }
    // Plays the current row in the player window, at "CurrentSpeed", from the offset stored for
    // that recording (the start for any other).
    virtual void CmPlay();

    // The operations on the recordings that the dispatch calls once its guards passed.
    virtual void CmBackup() { LDebug::Log("LFindPlayDlg::CmBackup", false); }
    // The current recording in the editor, waiting until the editor has closed; true when the
    // editor took it.
    virtual bool CmEdit();
    // One recording to a path the save panel chooses, several into a chosen folder. A copy
    // replaces an existing file only once it is complete.
    virtual void CmSaveAs();
    // The selected recordings into the Trash, after asking; never deleted any other way.
    virtual void CmDelete();
    virtual void CmLaunchDiscora() { LDebug::Log("LFindPlayDlg::CmLaunchDiscora", false); }
    virtual void CmConvert() { LDebug::Log("LFindPlayDlg::CmConvert", false); }
    virtual void CmTranscribe() { LDebug::Log("LFindPlayDlg::CmTranscribe", false); }
    // The one selected recording attached to an e-mail (nothing with more rows).
    virtual void CmSendEmail();
    // The editor brought back (a running one is asked to restore itself) and the converter
    // started, each in a progress window.
    virtual void CmLaunchAurelle()
    {
        LDebug::Log("LFindPlayDlg::CmLaunchAurelle", false);
        if (IsPlayerOpen())
            ClosePlayer();
        if (LIsApplicationRunning("Aurelle")) {
            LLaunchAurelle(hwndDlg, "-restore", false);
            return;
        }
        const LLaunchApplication launch = {false, "Aurelle", nullptr};
        LLaunchRunAsDialog(hwndDlg, launch, "Ejecutar Aurelle");
    }
    virtual void CmLaunchConvira()
    {
        LDebug::Log("LFindPlayDlg::CmLaunchConvira", false);
        if (IsPlayerOpen())
            ClosePlayer();
        LDebug::Log("LLaunchAppleApplication \"Convira\"", false);
        const LLaunchApplication launch = {false, "Convira", nullptr};
        LLaunchRunAsDialog(hwndDlg, launch, "Ejecutar Convira");
    }
    // Dropbox (0) or Google Drive (3); any other type uploads nothing. Uploads the selected
    // recordings (by the location column's full path); the main window is told when all went up.
    virtual void UploadToCloud(int type)
    {
        LDebug::Log("LFindPlayDlg<T>::UploadToCloud", false);
        std::vector<std::string> paths;
        const int count = LVGetCount(kFindPlayList);
        for (int row = 0, left = LVGetSelCount(kFindPlayList); row < count && left > 0; row++) {
            if (!LVGetSel(kFindPlayList, row))
                continue;
            char path[LSTR] = "";
            LVGetColumnString(kFindPlayList, row, 5, path);
            paths.push_back(path);
            left--;
        }
        LFindPlayUploadWindows windows(hwndDlg);
        LFindPlayUploadToCloud(type, paths, windows);
    }
    // Plays the current row at the speed of the field (the range is the field's own); a speed
    // change of the recording playing or paused goes on from where it is.
    virtual void CmPlaySpeedAdjusted(int control, int low, int high);
    // The commands' own handlers, as the command table runs them: playing at the normal speed,
    // editing (a recording the editor took is read again), renaming in place, selecting every
    // row, the uploads, and playing at the slow and the fast speed of the play options.
    void CmPlayNormalSpeed();
    void CmEditAndRescan();
    void CmRename();
    void CmSelectAll() { LVSelectAll(kFindPlayList); }
    void CmUploadToDropbox() { UploadToCloud(kFindPlayCloudDropbox); }
    void CmUploadToGoogleDrive() { UploadToCloud(kFindPlayCloudGoogleDrive); }
    void CmPlaySlow() { CmPlaySpeedAdjusted(kFindPlaySlowSpeed, 10, 99); }
    void CmPlayFast() { CmPlaySpeedAdjusted(kFindPlayFastSpeed, 101, 500); }
    // The save panel's file type of an extension (the period included, any letter case).
    static const char* GetFileFilterFromExtension(const char* extension);
    // Chooses a folder for the field, starting at its text; true when one was chosen.
    virtual bool BrowseFolderInto(int field);
    // Shows the current row's recording in the file manager.
    void RevealCurrentRecording();
    // The filter, folder and play-options dialogs over the browser.
    virtual void OpenFilterDialog();
    virtual void OpenFolderDialog();
    virtual void OpenPlayOptionsDialog();

    bool bFindTextHasFocus = false;
    int iLastSelectedRow = -1;
    LPlayerInfoFAP<T> playerInfo;
    // Built over the player info; its window is open while a recording plays.
    LPlayDlgModeless player{playerInfo};
    LOutputDialog outputDialog;
    LPlayOptionsDialog playOptionsDialog;
    // The shortcut table the keys go through (set with the toolbar).
    const LKeyToCommandMap* pKeyCommands = nullptr;
    size_t nKeyCommands = 0;

protected:
    bool bScanning = false;
    // The folder the list was last read from: a folder field left unchanged reads nothing again.
    char szScannedFolder[LSTR] = "";
    // Copies one recording in a progress window; false when the copy was stopped.
    bool CopyRecording(const char* source, const char* target);
    // The row of the player's file, walking the list with the folder of now; -1 when none.
    int FindPlayingRow();
};

// ---- Building and closing

template <class T>
void LFindPlayDlg<T>::AddControls()
{
    LListFlags listFlags;
    listFlags.bFlag2 = true;
    listFlags.bEditable = true;
    AddList(kFindPlayList, listFlags);
    AddTabControl(kFindPlayTabs);
    // The filter tab.
    AddStatic(kFindPlayFindTextLabel, "Canales:");
    AddPullDownList(kFindPlayFindColumn);
    AddCheckBox(kFindPlayFindTextCheck, "Mostrar solo las grabaciones que tienen datos o números:");
    LInputFlags textFlags;
    AddInput(kFindPlayFindText, textFlags);
    AddStatic(kFindPlayFromLabel, "Desde la fecha:");
    AddStatic(kFindPlayToLabel, "Hasta la fecha:");
    AddCheckBox(kFindPlayDurationCheckDate, "Mostrar grabaciones durante el período:");
    AddStatic(kFindPlayDurationLabel, "Ver grabaciones con: ");
    AddPullDownList(kFindPlayDurationMode);
    LInputFlags durationFlags;
    durationFlags.bNumberOnly = true;
    durationFlags.alignment = 2;
    AddInput(kFindPlayHours, durationFlags);
    AddStatic(kFindPlayHoursLabel, "HH:");
    AddInput(kFindPlayMinutes, durationFlags);
    AddStatic(kFindPlayMinutesLabel, "MM:");
    AddInput(kFindPlaySeconds, durationFlags);
    AddStatic(kFindPlaySecondsLabel, "SS:");
    LDateTimeFlags dateFlags;
    AddDateTime(kFindPlayFromDate, dateFlags);
    AddDateTime(kFindPlayToDate, dateFlags);

    AddRadioButtonGroup(kFindPlayDefaultRadio, "Utilice la carpeta de grabaciones predeterminada en este equipo:");
    LInputFlags folderFlags;
    AddInput(kFindPlayDefaultFolder, folderFlags);
    AddButton(kFindPlayDefaultBrowse, "...");
    AddRadioButton(kFindPlayAlternativeRadio, "Utilice la carpeta de grabaciones alternativa o de red:");
    AddInput(kFindPlayAlternativeFolder, folderFlags);
    AddButton(kFindPlayAlternativeBrowse, "...");
    AddButton(kFindPlayOpenFolder, "Abrir la carpeta...");

    AddStatic(kFindPlayDeviceLabel, "Dispositivo reproductor de sonido:");
    AddPullDownList(kFindPlayDeviceList);
    LInputFlags numberFlags;
    numberFlags.bNumberOnly = true;
    AddStatic(kFindPlaySlowLabel, "Variable de velocidad lenta (%):");
    AddInputUpDown(kFindPlaySlowSpeed, numberFlags);
    UDInit(kFindPlaySlowSpeed, 10, 99, 1);
    char key[kLKeyDescriptionSize] = "";
    char text[LSTR];
    LKey(LKey::kCommand | 'L').GetDescription(key);
    snprintf(text, sizeof text, "Presione '%s' para reproducir este archivo a una velocidad lenta.", key);
    AddStatic(kFindPlaySlowHint, text);
    AddStatic(kFindPlayFastLabel, "Variable de velocidad rápida (%):");
    AddInputUpDown(kFindPlayFastSpeed, numberFlags);
    UDInit(kFindPlayFastSpeed, 101, 500, 1);
    LKey(LKey::kCommand | 'F').GetDescription(key);
    snprintf(text, sizeof text, "Presione '%s' para reproducir este archivo a una velocidad rápida.", key);
    AddStatic(kFindPlayFastHint, text);
    AddButton(kFindPlayRescanButton, "Actualizar ahora (examinar grabaciones nuevas)");
    ShowControl(kFindPlayRescanButton, false);

    SetCaption("Buscar y reproducir grabaciones");
    StatusBarInit(hwndDlg, kStatusBarControlId);
    StatusBarSetText(LFINDPLAY_TITLE_TEXT, 0);
    // A stored size is the area between the toolbar and the status bar, which exist only now.
    char value[LSTR] = "";
    if (szName[0] && LUserSettingGetString(szName, "Height", "", value) && value[0]) {
        int minWidth = 0, minHeight = 0;
        GetWindowMinSizePixels(minWidth, minHeight);
        WindowSizeSettingsRestore(szName, 0, 0, minWidth, minHeight, false);
    }

    LUserSettingGetString("FindPlay", "UseRecordFolder", "", value);
    const bool alternative = value[0] && strcmp(value, "0") != 0;
    SetRadioCheck(kFindPlayDefaultRadio, !alternative);
    SetRadioCheck(kFindPlayAlternativeRadio, alternative);
    LUserSettingGetString("FindPlay", "RecordFolder", "", value);
    SetText(kFindPlayAlternativeFolder, value);
    char music[LSTR] = "";
    char defaultFolder[LSTR] = "";
    LFile::GetUserMusicFolder(music);
    LFile::_MakeFilePath(defaultFolder, music, "Kelvaro", nullptr);
    LUserSettingGetString("FindPlay", "DefaultRecordFolder", defaultFolder, value);
    SetText(kFindPlayDefaultFolder, value);

    SetUpTheFilterTab();

    // The list at its laid-out width first: the stored column widths are widths at that width.
    LayoutControls(0, 0);
    LVInit(kFindPlayList, T::GetColumns(), "FindPlay");
    // The columns stretch with the list, which shares the list's width out among them: the
    // widths the user left them at come back over that share.
    if (LCocoaListViewManager* manager = LVGetManager(kFindPlayList))
        for (int column = 0; T::GetColumns()[column].szTitle; column++) {
            char item[32];
            snprintf(item, sizeof item, "ColumnWidth%d", column + 1);
            if (LUserSettingGetString("FindPlay", item, "", value) && value[0] && atof(value) > 0)
                manager->setColumnWidth(atof(value), column);
        }
    LVSorterInit(*this, kFindPlayList);
    LVLabelEditInit(*this, kFindPlayList);
    for (int column = 1; T::GetColumns()[column].szTitle; column++)
        LVSetColumnEditable(*this, kFindPlayList, column, false);
    LListViewAlternateColorHandler().LVAlternateColorInit(*this, kFindPlayList, LGuiColor(0xF4, 0xF4, 0xF4));
    StatusBarSetText(LFINDPLAY_TITLE_TEXT, 0);

    const char* tabs[] = {"Carpeta", "Filtro de vista", "Opciones de reproducción", nullptr};
    TABInit(kFindPlayTabs, tabs);
    HandleTABSelChange(kFindPlayTabs, kCmFindPlayTabChanged);
    DTPInitDateOnly(kFindPlayFromDate);
    DTPInitDateOnly(kFindPlayToDate);
    LUserSettingGetString("FindWindow", "Tab", "", value);
    int tab = value[0] ? atoi(value) : 0;
    if (tab < 0 || tab > 2)
        tab = 0;
    TABSetCurSel(kFindPlayTabs, tab);

    PDLFillSoundPlayDevice(kFindPlayDeviceList, true, true, true);
    PDLSetSoundPlayDevice(kFindPlayDeviceList, LFindPlayDeviceFromSetting("Player", "Device"));
    LUserSettingGetString("FindPlay", "SlowSpeed", "", value);
    UDSetInt(kFindPlaySlowSpeed, value[0] ? atoi(value) : 50);
    LUserSettingGetString("FindPlay", "FastSpeed", "", value);
    UDSetInt(kFindPlayFastSpeed, value[0] ? atoi(value) : 150);

    SetupList();

    // Every change of the filter rescans.
    HandlePDLSelChange(kFindPlayFindColumn, kCmFindPlayRescan);
    HandlePDLSelChange(kFindPlayDurationMode, kCmFindPlayRescan);
    for (int cid : {kFindPlayHours, kFindPlayMinutes, kFindPlaySeconds, kFindPlayFindText})
        HandleEditTextChange(cid, kCmFindPlayRescan);
    HandleDTPChange(kFindPlayFromDate, kCmFindPlayRescan);
    HandleDTPChange(kFindPlayToDate, kCmFindPlayRescan);
    HandleEditTextFocusSet(kFindPlayFindText, kCmFindPlayFindTextFocus);
    HandleEditTextFocusLost(kFindPlayFindText, kCmFindPlayFindTextBlur);
    HandleEditTextFocusLost(kFindPlayDefaultFolder, kCmFindPlayFolderTyped);
    HandleEditTextFocusLost(kFindPlayAlternativeFolder, kCmFindPlayFolderTyped);
    HandleLVRightClick(kFindPlayList, kCmFindPlayRightClick);
    HandleLVDoubleClick(kFindPlayList, kCmFindPlayDoubleClick);
    HandleLVSelChange(kFindPlayList, kCmFindPlaySelectionChanged);

    HandleInterWinMessage(*this, kFindPlayMsgPlay);
    HandleToolBarItemDropdown(this, kCmFindPlayUpload, kCmFindPlayUpload);
    PostCommand(kCmFindPlayTabChanged);
}

template <class T>
void LFindPlayDlg<T>::DestroyDialog()
{
    if (IsPlayerOpen())
        ClosePlayer();
    const bool alternative = GetRadioCheck(kFindPlayAlternativeRadio);
    char text[LSTR] = "";
    LUserSettingSetString("FindPlay", "UseRecordFolder", alternative ? "1" : "0");
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", GetText(kFindPlayDefaultFolder, text));
    LUserSettingSetString("FindPlay", "RecordFolder", GetText(kFindPlayAlternativeFolder, text));
    snprintf(text, sizeof text, "%d", TABGetCurSel(kFindPlayTabs));
    LUserSettingSetString("FindWindow", "Tab", text);
    LVDestroy(kFindPlayList, "FindPlay");
    LSettingSetSoundPlayDevice("Player", "Device", PDLGetSoundPlayDevice(kFindPlayDeviceList, false));
    snprintf(text, sizeof text, "%d", UDGetInt(kFindPlaySlowSpeed));
    LUserSettingSetString("FindPlay", "SlowSpeed", text);
    snprintf(text, sizeof text, "%d", UDGetInt(kFindPlayFastSpeed));
    LUserSettingSetString("FindPlay", "FastSpeed", text);
    InterWinMessageHandlerDestroy();
    LFrameWindow::DestroyDialog();
}

template <class T>
void LFindPlayDlg<T>::GetRecordingsFolderCore(char* folder)
{
    char text[LSTR] = "";
    if (GetRadioCheck(kFindPlayDefaultRadio)) {
        LUserSettingSetString("FindPlay", "UseRecordFolder", "0");
        GetText(kFindPlayDefaultFolder, text);
        LUserSettingSetString("FindPlay", "DefaultRecordFolder", text);
    } else {
        LUserSettingSetString("FindPlay", "UseRecordFolder", "1");
        GetText(kFindPlayAlternativeFolder, text);
        LUserSettingSetString("FindPlay", "RecordFolder", text);
    }
    tstrlcpy(folder, text, LSTR);
}

// ---- Layout

template <class T>
void LFindPlayDlg<T>::LayoutControls(int width, int height)
{
    (void)width;
    (void)height;
    if (!hwndDlg)
        return;
    const double s = GetBackingScaleFactor();
    const int g = (int)(8 * s);
    const int h = (int)(1.23 * charHeightPixels + 0.5);
    int x0 = 0, y0 = 0, W = 0, H = 0;
    LayoutBase(x0, y0, W, H);
    const int tabHeight = TABGetTabHeight(kFindPlayTabs);
    int listHeight = H - 7 * g - tabHeight - 9 * h - 34;
    if (listHeight < 0)
        listHeight = 0;
    MoveControlPixels(kFindPlayList, x0, y0, W - 4, listHeight);
    const int listBottom = y0 + listHeight;
    MoveControlPixels(kFindPlayTabs, 4, listBottom, W - 8, y0 + H - listBottom);
    const int top = listBottom + h + tabHeight + 4;
    LayOutFilterTab(W, top);

    // The folder page.
    const int indent = x0 + (int)(28 * s);
    const int inner = indent + (int)(20 * s);
    const int fieldWidth = W - 3 * h - 2 * indent - (int)(20 * s);
    const int step = h + g + 4;
    MoveControlPixels(kFindPlayDefaultRadio, indent, top, W - (int)(48 * s), h);
    MoveControlPixels(kFindPlayDefaultFolder, inner, top + step, fieldWidth, h);
    MoveControlPixels(kFindPlayDefaultBrowse, inner + fieldWidth + g, top + step, 3 * h, h);
    MoveControlPixels(kFindPlayAlternativeRadio, indent, top + 2 * step, W - (int)(48 * s), h);
    MoveControlPixels(kFindPlayAlternativeFolder, inner, top + 3 * step, fieldWidth, h);
    MoveControlPixels(kFindPlayAlternativeBrowse, inner + fieldWidth + g, top + 3 * step, 3 * h, h);

    // The play-options page: each label at its measured width.
    const int upDownHeight = (int)(1.29 * charHeightPixels + 0.5);
    const int upDownWidth = (int)(8 * charWidthPixels + 0.5);
    int labelWidth = MeasureStaticTextWidthPixels(kFindPlayDeviceLabel) + 4;
    MoveControlPixels(kFindPlayDeviceLabel, indent, top + 2, labelWidth, h);
    int x = indent + labelWidth + g;
    int listWidth = W - x - W / 4;
    if (listWidth < 3 * h)
        listWidth = 3 * h;
    MoveControlPixels(kFindPlayDeviceList, x, top, listWidth, h);
    const struct {
        int label, field, hint;
    } rows[] = {{kFindPlaySlowLabel, kFindPlaySlowSpeed, kFindPlaySlowHint},
                {kFindPlayFastLabel, kFindPlayFastSpeed, kFindPlayFastHint}};
    int labelsWidth = 0;
    for (const auto& row : rows) {
        const int w = MeasureStaticTextWidthPixels(row.label) + 4;
        labelsWidth = w > labelsWidth ? w : labelsWidth;
    }
    for (int i = 0; i < 2; i++) {
        const int y = top + (i + 1) * step;
        MoveControlPixels(rows[i].label, indent, y + 2, labelsWidth, h);
        MoveControlPixels(rows[i].field, indent + labelsWidth + g, y, upDownWidth, upDownHeight);
        x = indent + labelsWidth + 2 * g + upDownWidth;
        const int hintWidth = MeasureStaticTextWidthPixels(rows[i].hint) + 4;
        MoveControlPixels(rows[i].hint, x, y + 2, hintWidth, h);
    }

    MoveControlPixels(kFindPlayRescanButton, 8, y0 + H - h - g - 8, W - 16, h);
    MoveControlPixels(kFindPlayOpenFolder, 8, y0 + H - h - g - 8, W - 16, h);
    TabViewUpdate();
}

template <class T>
void LFindPlayDlg<T>::LayOutFilterTab(int width, int top)
{
    const double s = GetBackingScaleFactor();
    const int a = width - 2 * (int)(28 * s);
    const int q = a / 4;
    const int h = (int)(1.23 * charHeightPixels + 0.5);
    const int A = (int)(charWidthPixels + 0.5);
    const int k = (int)(1.25 * charWidthPixels + 0.5);
    const int g = (int)(8 * s);
    const int x1 = (int)(28 * s);
    const int x2 = x1 + g + q;
    const int x3 = x2 + q + (int)(28 * s);
    const int x4 = x3 + a / 8 + g;
    // Labels sit two pixels below the fields of their row.
    int y = top;
    MoveControlPixels(kFindPlayDurationLabel, x1, y + 2, q, h);
    MoveControlPixels(kFindPlayDurationMode, x2, y, q, h);
    int x = x2 + q + k;
    const struct {
        int label, field, width, after;
    } fields[] = {{kFindPlayHoursLabel, kFindPlayHours, 6 * A, 7 * A + 3},
                  {kFindPlayMinutesLabel, kFindPlayMinutes, 4 * A, 5 * A},
                  {kFindPlaySecondsLabel, kFindPlaySeconds, 4 * A, 0}};
    for (const auto& f : fields) {
        const int labelWidth = MeasureStaticTextWidthPixels(f.label);
        MoveControlPixels(f.label, x, y + 2, labelWidth, h);
        x += labelWidth + k;
        MoveControlPixels(f.field, x, y, f.width, h);
        x += f.after;
    }
    const int F = h + 2 + g;
    MoveControlPixels(kFindPlayDurationCheckDate, x1, y + F + 6, a, h);
    y = top + 2 * F;
    MoveControlPixels(kFindPlayFromLabel, x1, y + 2, q, h);
    MoveControlPixels(kFindPlayFromDate, x2, y, q, (int)(1.29 * charHeightPixels + 0.5));
    MoveControlPixels(kFindPlayToLabel, x3, y + 2, a / 8, h);
    MoveControlPixels(kFindPlayToDate, x4, y, q, (int)(1.29 * charHeightPixels + 0.5));
    SetButtonText(kFindPlayFindTextCheck, "Buscar en:");
    SetStaticText(kFindPlayFindTextLabel, "El texto:");
    y += h + 2 + 2 * g;
    MoveControlPixels(kFindPlayFindTextCheck, x1, y, q, h);
    MoveControlPixels(kFindPlayFindColumn, x2, y, q, h);
    MoveControlPixels(kFindPlayFindTextLabel, x3, y + 2, a / 8, h);
    MoveControlPixels(kFindPlayFindText, x4, y, q, h);
}

template <class T>
void LFindPlayDlg<T>::SetUpTheFilterTab()
{
    static const char* const durations[] = {"Cualquier duración", "Una duración menor o igual que:",
                                            "Una duración mayor o igual que:"};
    static const char* const columns[] = {"Nombre", "Duración", "Formato", "Fecha de creación", "Tamaño (MB)"};
    PDLClear(kFindPlayDurationMode);
    for (const char* text : durations)
        PDLAddString(kFindPlayDurationMode, text);
    PDLClear(kFindPlayFindColumn);
    for (const char* text : columns)
        PDLAddString(kFindPlayFindColumn, text);
    PDLSetCurSel(kFindPlayDurationMode, 0);
    PDLSetCurSel(kFindPlayFindColumn, 0);
    for (int cid : {kFindPlayHours, kFindPlayMinutes, kFindPlaySeconds})
        SetText(cid, "0");
}

template <class T>
void LFindPlayDlg<T>::EnableFilterTabControls()
{
    const bool on = GetCheck(kFindPlayFindTextCheck);
    for (int cid : {kFindPlayFindTextLabel, kFindPlayFindColumn, kFindPlayFindText})
        EnableControl(GetControlHandle(hwndDlg, cid), on);
}

template <class T>
void LFindPlayDlg<T>::ReadFilterTab(LFAPSearchCriteria& criteria)
{
    criteria.bDateRange = GetCheck(kFindPlayDurationCheckDate);
    criteria.tFrom = (int64_t)DTPGetDateTime(kFindPlayFromDate, LDayTime(0)).ttTime;
    // The last second of the "to" day, also on a day the clock is put forward or back: the
    // second before the next local midnight.
    const LDateTimeDecoder to(DTPGetDateTime(kFindPlayToDate, LDayTime(0)));
    time_t next = 0;
    LDateTime::SetDateTime(next, to.GetYear(), to.GetMonth(), to.GetDay() + 1, 0, 0, 0);
    criteria.tTo = (int64_t)next - 1;
    if (criteria.bDateRange && criteria.tTo < criteria.tFrom) {
        // The range stands as it is and lets nothing through; the page shows why.
        if (TABGetCurSel(kFindPlayTabs) != 1) {
            TABSetCurSel(kFindPlayTabs, 1);
            PostCommand(kCmFindPlayTabChanged);
        }
        BubbleTipShow(bubbleTip, kFindPlayToDate, "'Hasta la fecha' debe estar después de 'desde la fecha'", 2, "");
    }
    const struct {
        int cid;
        long most;
    } fields[] = {{kFindPlayHours, 999}, {kFindPlayMinutes, 59}, {kFindPlaySeconds, 59}};
    long values[3];
    for (int i = 0; i < 3; i++) {
        char text[LSTR] = "";
        GetText(fields[i].cid, text);
        long n = strtol(text, nullptr, 10);
        if (n > fields[i].most)
            n = fields[i].most;
        values[i] = n;
        char written[32];
        snprintf(written, sizeof written, "%d", (int)n);
        if (strcmp(written, text) != 0)
            SetText(fields[i].cid, written);
    }
    if (values[0] == 0 && values[1] == 0 && values[2] == 0) {
        criteria.iDurationMode = 0;
        criteria.iDurationSeconds = 0;
    } else {
        criteria.iDurationSeconds = (int)(values[0] * 3600 + values[1] * 60 + values[2]);
        criteria.iDurationMode = PDLGetCurSel(kFindPlayDurationMode);
    }
    criteria.bFindText = GetCheck(kFindPlayFindTextCheck);
    GetText(kFindPlayFindText, criteria.szFindText);
    criteria.iFindColumn = PDLGetCurSel(kFindPlayFindColumn);
}

template <class T>
void LFindPlayDlg<T>::TabViewUpdate()
{
    const int tab = TABGetCurSel(kFindPlayTabs);
    LTRACEF("LFindPlayDlg<T>::TabViewUpdate %d", tab);
    HideToolBarItem(kCmFindPlayFolderDialog, true);
    HideToolBarItem(kCmFindPlayFilterDialog, true);
    HideToolBarItem(kCmFindPlayOptionsDialog, true);
    ShowControl(kFindPlayTabs, true);
    static const int folder[] = {201, 202, 203, 204, 209, 210, 211, 0};
    static const int filter[] = {121, 122, 123, 124, 126, 128, 130, 140, 141, 142,
                                 143, 144, 145, 146, 147, 401, 406, 0};
    ShowControlList(folder, tab == 0);
    ShowControlList(filter, tab == 1);
    ShowControlRange(261, 270, tab == 2);
    EnableControls();
}

// ---- Enabling

template <class T>
void LFindPlayDlg<T>::EnableControls()
{
    if (!hwndDlg)
        return;
    auto enable = [this](int cid, bool on) { EnableControl(GetControlHandle(hwndDlg, cid), on); };
    const bool current = LVGetCurSel(kFindPlayList) >= 0;
    const bool one = LVGetSelCount(kFindPlayList) == 1;
    for (int command : {1001, 1005, 1040, 1007, 1009, 1008, 1006, 1000})
        EnableToolBarItem(command, current);
    for (int command : {1004, 1016, 1003, 1014})
        EnableToolBarItem(command, one);
    const bool alternative = GetRadioCheck(kFindPlayAlternativeRadio);
    for (int cid : {203, 204})
        enable(cid, alternative);
    for (int cid : {209, 210, 211})
        enable(cid, !alternative);
    enable(kFindPlayRescanButton, true);
    EnableMenuItem(kCmFindPlayRescan, true);
    for (int cid : {263, 264, 266, 267, 269, 270})
        enable(cid, current);
    const bool dates = GetCheck(kFindPlayDurationCheckDate);
    for (int cid : {kFindPlayFromLabel, kFindPlayToLabel, kFindPlayFromDate, kFindPlayToDate})
        enable(cid, dates);
    const bool durations = PDLGetCurSel(kFindPlayDurationMode) != 0;
    for (int cid = kFindPlayHours; cid <= kFindPlaySecondsLabel; cid++)
        enable(cid, durations);
    EnableFilterTabControls();
}

// ---- Commands, keys and messages

template <class T>
const LToolBar::ToolBarItem LFindPlayDlg<T>::ToolBarItems[14] = {
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayPlay, 320, "Reproducir", "Reproducir",
                          "Reproducir la grabación seleccionada"),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlaySaveAs, 317, "Guardar como", "Guardar como",
                          "Guardar grabaciones seleccionadas a una nueva ubicación"),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayDelete, 326, "Eliminar", "Eliminar",
                          "Eliminar las grabaciones seleccionadas"),
    LToolBar::ToolBarItem(TBI_DROPDOWN, kCmFindPlayUpload, 327, "Cargar", "Cargar",
                          "Subir las grabaciones seleccionadas a la nube"),
    LToolBar::ToolBarItem(TBI_SEPARATOR, 0, 0, "", "", ""),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayFolderDialog, 319, "Carpeta", "Carpeta",
                          "Seleccione la carpeta de salida"),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayFilterDialog, 318, "Filtro de vista", "Filtro de vista",
                          "Cambiar la configuración del filtro"),
    LToolBar::ToolBarItem(TBI_SEPARATOR, 0, 0, "", "", ""),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayEdit, 324, "Editar", "Editar", "Editar la grabación seleccionada"),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayConvert, 321, "Convertir", "Convertir",
                          "Convertir el archivo en otro formato"),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayBurn, 322, "Grabar", "Grabar",
                          "Copia la grabaciones seleccionadas a un CD-ROM"),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayBackup, 325, "Hacer copias", "Hacer copias",
                          "Comprimir y copiar a un CD o a una carpeta"),
    LToolBar::ToolBarItem(TBI_BUTTON, kCmFindPlayTranscribe, 323, "Transcribir", "Transcribir",
                          "Transcribir con Dictara"),
    LToolBar::ToolBarItem(TBI_SEPARATOR, 0, 0, "", "", ""),
};

template <class T>
constinit const LFindPlayCommand<T> LFindPlayDlg<T>::commandTable[24] = {
    {kCmFindPlayBackup, "Comprimir y hacer copia de seguridad...", LKey(LKey::kCommand | 'G'), LFindPlayNeeds::CurrentRow,
     &LFindPlayDlg<T>::CmBackup},
    {kCmFindPlayPlay, "Reproducir", LKey(' '), LFindPlayNeeds::CurrentRow, &LFindPlayDlg<T>::CmPlayNormalSpeed},
    {kCmFindPlayReveal, "Mostrar en la carpeta", LKey(LKey::kCommand | 'R'), LFindPlayNeeds::CurrentRow,
     &LFindPlayDlg<T>::RevealCurrentRecording},
    {kCmFindPlayEdit, "Editar audio...", LKey(LKey::kCommand | 'E'), LFindPlayNeeds::CurrentRow,
     &LFindPlayDlg<T>::CmEditAndRescan},
    // The key of nothing.
    {kCmFindPlayNothing, nullptr, LKey(LKey::kCommand | 'D'), LFindPlayNeeds::Nothing, nullptr},
    {kCmFindPlaySaveAs, "Guardar como...", LKey(LKey::kCommand | 'S'), LFindPlayNeeds::CurrentRow,
     &LFindPlayDlg<T>::CmSaveAs},
    {kCmFindPlayDelete, "Eliminar", LKey::FromKeyCode(0x33, LKey::kCommand), LFindPlayNeeds::CurrentRow,
     &LFindPlayDlg<T>::CmDelete},
    {kCmFindPlayBurn, "Grabar archivos a CD-ROM...", LKey(LKey::kCommand | 'B'), LFindPlayNeeds::CurrentRow,
     &LFindPlayDlg<T>::CmLaunchDiscora},
    {kCmFindPlayConvert, "Convertir formato del archivo de sonido...", LKey(LKey::kCommand | 'M'),
     LFindPlayNeeds::CurrentRow, &LFindPlayDlg<T>::CmConvert},
    {kCmFindPlayTranscribe, "Transcribir con Dictara...", LKey(LKey::kCommand | 'T'), LFindPlayNeeds::CurrentRow,
     &LFindPlayDlg<T>::CmTranscribe},
    {kCmFindPlayLaunchAurelle, "Aurelle, editor de sonido", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayDlg<T>::CmLaunchAurelle},
    // The burner also without a recording.
    {kCmFindPlayLaunchDiscora, "Discora, grabadora de CD ", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayDlg<T>::CmLaunchDiscora},
    {kCmFindPlayLaunchConvira, "Convira, convertidor de archivos de audio", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayDlg<T>::CmLaunchConvira},
    {kCmFindPlayEmail, nullptr, LKey(LKey::kCommand | 'N'), LFindPlayNeeds::Nothing, &LFindPlayDlg<T>::CmSendEmail},
    {kCmFindPlayRename, "Cambiar nombre", LKey::FromKeyCode(0x78), LFindPlayNeeds::Nothing, &LFindPlayDlg<T>::CmRename},
    // A double click plays the row clicked.
    {kCmFindPlayDoubleClick, nullptr, LKey(), LFindPlayNeeds::Nothing, &LFindPlayDlg<T>::CmPlayNormalSpeed},
    {kCmFindPlayRescan, "Volver a examinar grabaciones nuevas", LKey::FromKeyCode(0x60), LFindPlayNeeds::Nothing,
     &LFindPlayDlg<T>::SetupList},
    {kCmFindPlaySelectAll, "Seleccionar todo", LKey(LKey::kCommand | 'A'), LFindPlayNeeds::Nothing,
     &LFindPlayDlg<T>::CmSelectAll},
    {kCmFindPlayUploadDropbox, "Subir a Dropbox", LKey(), LFindPlayNeeds::Nothing, &LFindPlayDlg<T>::CmUploadToDropbox},
    {kCmFindPlayUploadGoogleDrive, "Subir a Google Drive", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayDlg<T>::CmUploadToGoogleDrive},
    {kCmFindPlayPlayAlso, nullptr, LKey(), LFindPlayNeeds::CurrentRow, &LFindPlayDlg<T>::CmPlayNormalSpeed},
    {kCmFindPlayOpenInFolder, "Abrir en carpeta", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayDlg<T>::RevealCurrentRecording},
    {kCmFindPlaySlow, nullptr, LKey(LKey::kCommand | 'L'), LFindPlayNeeds::Nothing, &LFindPlayDlg<T>::CmPlaySlow},
    {kCmFindPlayFast, nullptr, LKey(LKey::kCommand | 'F'), LFindPlayNeeds::Nothing, &LFindPlayDlg<T>::CmPlayFast},
};

template <class T>
const LFindPlayCommand<T>* LFindPlayDlg<T>::FindCommand(int command)
{
    for (const LFindPlayCommand<T>& entry : commandTable)
        if (entry.command == command)
            return &entry;
    return nullptr;
}

template <class T>
LMenuItem LFindPlayDlg<T>::MenuRow(int command)
{
    const LFindPlayCommand<T>* entry = FindCommand(command);
    return LMenuItem{command, entry && entry->text ? entry->text : "", -1};
}

template <class T>
LKeyToCommandMap LFindPlayDlg<T>::KeyRow(int command)
{
    const LFindPlayCommand<T>* entry = FindCommand(command);
    return LKeyToCommandMap{entry ? entry->key : LKey(), command};
}

template <class T>
const LMenuItem LFindPlayDlg<T>::findMenu[25] = {
    {-1, "&Grabaciones", -1},
    MenuRow(kCmFindPlayPlay),
    MenuRow(kCmFindPlayReveal),
    MenuRow(kCmFindPlayEdit),
    MenuRow(kCmFindPlaySaveAs),
    MenuRow(kCmFindPlayBurn),
    MenuRow(kCmFindPlayBackup),
    MenuRow(kCmFindPlayConvert),
    MenuRow(kCmFindPlayTranscribe),
    MenuRow(kCmFindPlayDelete),
    MenuRow(kCmFindPlaySelectAll),
    MenuRow(kCmFindPlayRename),
    {0, nullptr, -1},
    {-1, "Compartir", -1},
    MenuRow(kCmFindPlayUploadGoogleDrive),
    MenuRow(kCmFindPlayUploadDropbox),
    {-1, nullptr, -1},
    {0, nullptr, -1},
    MenuRow(kCmFindPlayRescan),
    {0, nullptr, -1},
    {-1, "Abrir", -1},
    MenuRow(kCmFindPlayLaunchAurelle),
    MenuRow(kCmFindPlayLaunchDiscora),
    MenuRow(kCmFindPlayLaunchConvira),
    {-1, nullptr, -1},
};

template <class T>
void LFindPlayDlg<T>::Command(int command, int detail)
{
    LDebug::Log("LFindPlayDlg<T>::Command wID = ", command, false);
    // The commands of the menus and the keys: run once what they need is there.
    if (const LFindPlayCommand<T>* entry = FindCommand(command)) {
        if (entry->run && (entry->needs == LFindPlayNeeds::Nothing || LVGetCurSel(kFindPlayList) >= 0))
            (this->*entry->run)();
        return;
    }
    switch (command) {
    case kFindPlayFindTextCheck:
    case kFindPlayDurationCheckDate:
    case kFindPlayDefaultRadio:
    case kFindPlayAlternativeRadio:
    case kFindPlayRescanButton:
        SetupList();
        break;
    case kCmFindPlayFolderTyped: {
        char typed[LSTR] = "";
        GetText(GetRadioCheck(kFindPlayAlternativeRadio) ? kFindPlayAlternativeFolder : kFindPlayDefaultFolder, typed);
        if (strcmp(typed, szScannedFolder) != 0)
            SetupList();
        break;
    }
    case kFindPlayAlternativeBrowse:
        LDebug::Log("LFindPlayDlg::CmBrowseFolder", false);
        if (BrowseFolderInto(kFindPlayAlternativeFolder))
            SetupList();
        break;
    case kFindPlayDefaultBrowse:
        LDebug::Log("LFindPlayDlg::CmBrowseFolder", false);
        if (BrowseFolderInto(kFindPlayDefaultFolder)) {
            outputDialog.CmOk();
            SetupList();
        }
        break;
    case kFindPlayOpenFolder: {
        char folder[LSTR] = "";
        GetText(kFindPlayDefaultFolder, folder);
        if (!folder[0] || !LFile::TestFolderExists(folder))
            LAlert::DisplayOkError(hwndDlg, "Esta carpeta no existe, seleccione una válida", "Carpeta inválida");
        else
            LRevealInFinder(folder);
        break;
    }
    case 310:
        break;
    case kCmFindPlayRightClick:
        TrackRecordingsMenuCore();
        break;
    case kCmFindPlaySelectionChanged:
        iLastSelectedRow = LVGetCurSel(kFindPlayList);
        EnableControls();
        break;
    case kCmFindPlayTabChanged:
        TabViewUpdate();
        break;
    case kCmFindPlayFindTextFocus:
        bFindTextHasFocus = true;
        break;
    case kCmFindPlayFindTextBlur:
        bFindTextHasFocus = false;
        break;
    case kCmFindPlayUpload: {
        LPopupMenu menu;
        menu.AppendMenuItem(kCmFindPlayUploadGoogleDrive, MenuRow(kCmFindPlayUploadGoogleDrive).text, 328);
        menu.AppendMenuItem(kCmFindPlayUploadDropbox, MenuRow(kCmFindPlayUploadDropbox).text, 329);
        LRectangle bounds{};
        GetToolBarItemBounds(kCmFindPlayUpload, bounds);
        DisplayPopupMenuAtPointLeftAlign(menu, LPoint{bounds.left, bounds.bottom});
        break;
    }
    case kCmFindPlayUploadOther1:
    case kCmFindPlayUploadOther2:
    case kCmFindPlayUploadOther3:
        LDebug::Log("LFindPlayDlg<T>::UploadToCloud", false);
        LDebug::Log("Invalid cloud type.", true);
        break;
    case kCmFindPlayFolderDialog:
        OpenFolderDialog();
        break;
    case kCmFindPlayFilterDialog:
        OpenFilterDialog();
        break;
    case kCmFindPlayOptionsDialog:
        OpenPlayOptionsDialog();
        break;
    default:
        LFrameWindow::Command(command, detail);
        break;
    }
}

template <class T>
void LFindPlayDlg<T>::CmPlayNormalSpeed()
{
    LUserSettingSetString("FindPlay", "CurrentSpeed", "100");
    CmPlay();
}

template <class T>
void LFindPlayDlg<T>::CmEditAndRescan()
{
    if (CmEdit())
        SetupList();
}

template <class T>
void LFindPlayDlg<T>::CmRename()
{
    LDebug::Log("LFindPlayDlg<T>::CmRename", false);
    if (LVGetSelCount(kFindPlayList) == 1)
        LVEditCurLabel(kFindPlayList);
}

template <class T>
bool LFindPlayDlg<T>::BrowseFolderInto(int field)
{
    char folder[LSTR] = "";
    GetText(field, folder);
    if (!LFile::BrowseFolder(hwndDlg, folder, "Localizar carpeta de grabaciones para buscar y reproducir...", nullptr))
        return false;
    SetText(field, folder);
    return true;
}

template <class T>
void LFindPlayDlg<T>::RevealCurrentRecording()
{
    const int row = LVGetCurSel(kFindPlayList);
    if (row < 0)
        return;
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    char path[LSTR];
    T::GetAudioFilePath(*this, kFindPlayList, row, folder, path);
    LRevealInFinder(path);
}

template <class T>
void LFindPlayDlg<T>::OpenFilterDialog()
{
    LViewFilterDialog<T> dialog;
    dialog.Open(hwndDlg);
}

template <class T>
void LFindPlayDlg<T>::OpenFolderDialog()
{
    outputDialog.Open(hwndDlg);
}

template <class T>
void LFindPlayDlg<T>::OpenPlayOptionsDialog()
{
    playOptionsDialog.Open(hwndDlg);
}

template <class T>
void LFindPlayDlg<T>::TrackRecordingsMenuCore()
{
    LPopupMenu menu;
    size_t index = 1;
    LMenuAddItems(menu.GetMenu(), findMenu, index, sizeof findMenu / sizeof findMenu[0], pKeyCommands, nKeyCommands);
    const bool current = LVGetCurSel(kFindPlayList) >= 0;
    const int selected = LVGetSelCount(kFindPlayList);
    for (int command : {kCmFindPlayEdit, kCmFindPlayRename, kCmFindPlayReveal, kCmFindPlayEmail})
        menu.EnableMenuItem(command, selected == 1);
    menu.EnableMenuItem(kCmFindPlayPlay, selected >= 1);
    for (int command : {kCmFindPlaySaveAs, kCmFindPlayBackup, kCmFindPlayBurn, kCmFindPlayTranscribe,
                        kCmFindPlayConvert, kCmFindPlayDelete})
        menu.EnableMenuItem(command, current);
    menu.EnableMenuItem(kCmFindPlaySelectAll, LVGetCount(kFindPlayList) > 0);
    menu.EnableMenuItem(kCmFindPlayNothing, false);
    DisplayPopupMenu(menu, false);
}

template <class T>
bool LFindPlayDlg<T>::EvKeyDown(LKey key)
{
    // Return ends the field's editing but leaves it the focus, and no end of editing follows when
    // it loses the focus afterwards: the window says where the focus is.
    bFindTextHasFocus = IsControlFocus(kFindPlayFindText);
    if (IsPlayerOpen() && PlayerKeyDown(key))
        return true;
    if (key.uKey == ' ' && bFindTextHasFocus)
        return false;
    if (key.uKey == LKey::kReturnWord && bFindTextHasFocus) {
        SetupList();
        return true;
    }
    if (pKeyCommands && LKeyHandler::MapKeyToCommand(*this, key, pKeyCommands, nKeyCommands))
        return true;
    if (key.uKey == LKey::kEscapeWord || key.uKey == (LKey::kCommand | 'W')) {
        Close(IDCANCEL);
        return true;
    }
    return false;
}

template <class T>
int LFindPlayDlg<T>::FindPlayingRow()
{
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    const int count = LVGetCount(kFindPlayList);
    for (int row = 0; row < count; row++) {
        char path[LSTR];
        T::GetAudioFilePath(*this, kFindPlayList, row, folder, path);
        if (strcmp(path, playerInfo.szPath) == 0)
            return row;
    }
    return -1;
}

template <class T>
void LFindPlayDlg<T>::EvInterWinMessage(int messageId, long data1, long data2)
{
    (void)data1;
    (void)data2;
    switch (messageId) {
    case kFindPlayMsgPlay:
        CmPlay();
        break;
    case kFindPlayMsgDeviceChanged:
        EvPlayDeviceChanged();
        break;
    case kFindPlayMsgNext:
    case kFindPlayMsgPrevious: {
        // A player that plays nothing of this list has no neighbour here.
        if (!playerInfo.szPath[0])
            break;
        const int row = FindPlayingRow();
        if (row < 0)
            break;
        const int next = messageId == kFindPlayMsgNext ? row + 1 : row - 1;
        if (next < 0 || next >= LVGetCount(kFindPlayList))
            break;
        LVSetCurSel(kFindPlayList, next);
        CmPlay();
        break;
    }
    default:
        break;
    }
    EnableControls();
}

template <class T>
void LFindPlayDlg<T>::EvPlayDeviceChanged()
{
    PDLSetSoundPlayDevice(kFindPlayDeviceList, LFindPlayDeviceFromSetting("Player", "Device"));
}

// ---- The list

template <class T>
void LFindPlayDlg<T>::SetupList()
{
    // Rewriting a clamped duration field reports a change of the filter: the scan under way
    // already reads it.
    if (bScanning)
        return;
    bScanning = true;
    LDebug::Log("LFindPlayDlg::SetupList", false);
    if (IsPlayerOpen())
        ClosePlayer();
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    tstrlcpy(szScannedFolder, folder, LSTR);
    LFAPSearchCriteria read;
    ReadFilterTab(read);
    LVClear(kFindPlayList);
    if (folder[0]) {
        for (const char* const* extension = T::GetSupportedExtensions(); *extension; extension++) {
            char pattern[LSTR];
            snprintf(pattern, sizeof pattern, "*%s", *extension);
            LFile::FolderIterator entries;
            for (bool more = entries.Open(folder, pattern); more; more = entries.Next()) {
                // One folder, not the folders inside it.
                if (entries.IsFolder())
                    continue;
                LFAPSearchCriteria criteria = read;
                T::AddItemToList(*this, kFindPlayList, folder, entries.GetFile(), criteria);
            }
        }
    }
    LVSorterSort();
    if (LVGetCount(kFindPlayList) > 0)
        LVSetCurSel(kFindPlayList, 0);
    StatusBarSetText(LFindPlayCountText(LVGetCount(kFindPlayList)).c_str(), 0);
    bScanning = false;
}

template <class T>
void LFindPlayDlg<T>::GetSelectedFilePaths(LStringListTemplate<char>& paths)
{
    int selected = LVGetSelCount(kFindPlayList);
    if (selected <= 0)
        return;
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    const int count = LVGetCount(kFindPlayList);
    for (int row = 0; row < count && selected > 0; row++) {
        if (!LVGetSel(kFindPlayList, row))
            continue;
        char path[LSTR];
        T::GetAudioFilePath(*this, kFindPlayList, row, folder, path);
        paths.Add(path);
        selected--;
    }
}

template <class T>
void LFindPlayDlg<T>::EvLVLabelEditFinish(int cid, int row, const char* text)
{
    LDebug::Log("LFindPlayDlg<T>::EvLVLabelEditFinish (rename) cID: ", cid, false);
    char name[100];
    const bool usable = LFindPlayRenameText(text, name, sizeof name);
    // The row whose name was edited, never the one selected now: a click on another row moves
    // the selection before the editing ends.
    char oldName[LSTR] = "";
    if (row < 0 || !LVGetString(cid, row, oldName) || !oldName[0]) {
        LDebug::Log("Original file name is invalid", true);
        return;
    }
    // A name that is empty or would leave the folder renames nothing.
    if (!usable) {
        PopupBoxError("Debe introducir un nombre de archivo.", "Cambiar nombre");
        LVSetColumnString(cid, row, 0, oldName);
        return;
    }
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    // Without a folder the names would be taken in whatever folder the program runs in.
    if (!folder[0]) {
        LDebug::Log("LFindPlayDlg<T>::EvLVLabelEditFinish - no folder", true);
        LVSetColumnString(cid, row, 0, oldName);
        return;
    }
    char extension[LSTR] = "";
    LVGetColumnString(cid, row, 2, extension);
    if (!extension[0])
        LDebug::Log("LFindPlayDlg<T>::EvLVLabelEditFinish - no extension found.", false);
    else if (extension[0] != '.')
        LDebug::Log("File extension must start with a dot!", extension, true);
    char oldPath[LSTR];
    char newPath[LSTR];
    if (!LFile::_MakeFilePath(oldPath, folder, oldName, extension) ||
        !LFile::_MakeFilePath(newPath, folder, name, extension)) {
        PopupBoxError("Debe introducir un nombre de archivo.", "Cambiar nombre");
        LVSetColumnString(cid, row, 0, oldName);
        return;
    }
    // The same name: nothing to do. A name that differs in letter case only is a rename.
    if (strcmp(oldPath, newPath) == 0)
        return;
    // Another file of that name is replaced only once the person said so; so is one that comes
    // to stand there after it was looked for (the rename itself refuses to replace it).
    bool replace = LFindPlaySameFile(oldPath, newPath);
    bool renamed = false;
    int error = 0;
    for (int attempt = 0; attempt < 2 && !renamed; attempt++) {
        if (!replace && (attempt > 0 || LFile::TestFileExists(newPath))) {
            if (!LAlertWithButtonText::DisplayYesNoWarning(
                    hwndDlg, "Ya existe ese nombre de archivo. ¿Desea sobrescribir el archivo existente?",
                    "El archivo ya existe", "Sí, sobrescribir el archivo", "No, voy a elegir otro nombre",
                    LALERT_DEFAULT_SECOND)) {
                SetupList();
                return;
            }
            replace = true;
        }
        // One rename on the disk: never a copy and a deletion.
        renamed = LFindPlayRenameRecording(oldPath, newPath, replace, error);
        if (!renamed && (replace || error != EEXIST))
            break;
    }
    if (renamed) {
        SetupList();
        // The renamed recording stays the one selected (the scan selects the first row).
        for (int at = 0; at < LVGetCount(cid); at++) {
            char listed[LSTR] = "";
            if (LVGetString(cid, at, listed) && strcmp(listed, name) == 0) {
                LVSelectNone(cid);
                LVSetCurSel(cid, at);
                break;
            }
        }
        return;
    }
    LDebug::Log("LFile::RenameFile FAIL", true);
    PopupBoxError("No se puede cambiar el nombre del archivo. Verifique si el nombre del archivo ya está siendo usado",
                  "Advertencia");
}

// ---- Operations on recordings

template <class T>
const char* LFindPlayDlg<T>::GetFileFilterFromExtension(const char* extension)
{
    static const struct {
        const char* extension;
        const char* text;
    } kTypes[] = {
        {".WAV", "Wave (*.wav)"},
        {".MP3", "MPEG Layer-3 (*.mp3)"},
        {".WMA", "Windows Media Audio (*.wma)"},
        {".OGG", "Ogg Vorbis (*.ogg)"},
        {".AIF", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
        {".AIFF", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
        {".AIFC", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
        {".AU", "Sun AU (*.au)"},
        {".FLAC", "FLAC (*.flac)"},
        {".AAC", "AAC (*.aac)"},
        {".M4A", "MPEG-4 Audio (*.m4a)"},
        {".GSM", "GSM (*.gsm)"},
        {".VOX", "Dialogic Vox (*.vox)"},
        {".RAW", "Raw Audio (*.raw)"},
        {".RSS", "RSS Podcast Audio (*.rss)"},
        {".M3U", "M3U Playlist File (*.m3u)"},
        {".PLS", "PLS Playlist File (*.pls)"},
        {".WPL", "WPL Playlist File (*.wpl)"},
        {".AMR", "AMR Narrowband Audio (*.amr)"},
        {".MPC", "Musepack Audio (*.mpc)"},
        {".APE", "Monkey's Audio Codec (*.ape)"},
        {".SPX", "Speex (*.spx)"},
    };
    if (extension)
        for (const auto& type : kTypes)
            if (strcasecmp(extension, type.extension) == 0)
                return type.text;
    return "Todos los archivos (*.*)";
}

template <class T>
void LFindPlayDlg<T>::CmPlay()
{
    LDebug::Log("LFindPlayDlg::CmPlay", false);
    const int row = LVGetCurSel(kFindPlayList);
    if (row < 0)
        return;
    LSettingSetSoundPlayDevice("Player", "Device", PDLGetSoundPlayDevice(kFindPlayDeviceList, false));
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    playerInfo.options = LPLAYER_OPTION_PREVIOUS_TRACK | LPLAYER_OPTION_NEXT_TRACK | LPLAYER_OPTION_END_BEFORE_NEXT | 1;
    T::GetAudioFilePath(*this, kFindPlayList, row, folder, playerInfo.szPath);
    LFile::_GetFileNameFromPath(playerInfo.title, playerInfo.szPath);
    // An offset kept for another recording would start this one at a stranger's place.
    const int64_t offset = LPlayerInfoFAPOffsetFor(playerInfo.szPath);
    if (offset == 0)
        LPlayerInfoFAPClearOffset();

    if (IsPlayerOpen())
        ClosePlayer();
    player.parent = hwndDlg;
    if (player.IsWindowValid())
        player.ShowWindow(true);
    else
        player.OpenModeless(hwndDlg, "PlayDlg", 80, 30, 60, 20);
    if (!player.IsWindowValid())
        return;
    player.CancelAutoPlay();
    player.CmStop();
    player.Seek(LSoundTime(offset));
    player.CmPlay();
}

template <class T>
void LFindPlayDlg<T>::CmPlaySpeedAdjusted(int control, int low, int high)
{
    (void)low;
    (void)high;
    LDebug::Log("LFindPlayDlg::CmPlaySpeedAdjusted", false);
    const int row = LVGetCurSel(kFindPlayList);
    if (row < 0)
        return;
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    char path[LSTR];
    T::GetAudioFilePath(*this, kFindPlayList, row, folder, path);
    UDSetInt(control, UDGetInt(control));
    char speed[32];
    snprintf(speed, sizeof speed, "%d", UDGetInt(control));
    LUserSettingSetString("FindPlay", "CurrentSpeed", speed);
    // The same recording goes on where it is, also from a pause.
    if ((player.IsPlaying() || player.IsPaused()) && strcmp(playerInfo.szPath, path) == 0)
        LPlayerInfoFAPStoreOffset(path, player.GetPlayPosition().GetMilliseconds());
    CmPlay();
}

template <class T>
bool LFindPlayDlg<T>::CmEdit()
{
    LDebug::Log("LFindPlayDlg::CmEdit", false);
    const int row = LVGetCurSel(kFindPlayList);
    if (LVGetSelCount(kFindPlayList) != 1 || row < 0)
        return false;
    if (IsPlayerOpen())
        ClosePlayer();
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    char path[LSTR];
    T::GetAudioFilePath(*this, kFindPlayList, row, folder, path);
    return LLaunchAurelle(hwndDlg, path, true);
}

template <class T>
bool LFindPlayDlg<T>::CopyRecording(const char* source, const char* target)
{
    LProcessCopyFile copy{source, target};
    const LProcessResult result = ProcessRunAsDialog(hwndDlg, "Guardar grabación", copy);
    if (result == LPROCESS_STOPPED)
        return false;
    if (result != LPROCESS_COMPLETE) {
        char file[LSTR];
        LFindPlayFileOfPath(file, source);
        char text[2 * LSTR];
        snprintf(text, sizeof text, "No pudo guardar %s en la nueva ubicación", file);
        PopupBoxError(text, "El archivo no se pudo copiar");
    }
    return true;
}

template <class T>
void LFindPlayDlg<T>::CmSaveAs()
{
    LDebug::Log("LFindPlayDlg::CmSaveAs", false);
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    if (LVGetSelCount(kFindPlayList) <= 1) {
        const int row = LVGetCurSel(kFindPlayList);
        if (row < 0)
            return;
        char source[LSTR];
        T::GetAudioFilePath(*this, kFindPlayList, row, folder, source);
        if (!LFile::TestFileExists(source))
            return;
        char start[LSTR] = "";
        LUserSettingGetString("FindPlay", "SaveFolder", "", start);
        if (!start[0])
            LFile::GetUserMusicFolder(start);
        char volume[LSTR];
        LFile::GetHumanReadableDriveFromPath(volume, start);
        if (LFile::GetFileSizeBytes64(source) >= LFile::GetDriveFreeSpaceBytes(volume)) {
            LAlert::DisplayOkError(hwndDlg,
                                   "No hay suficiente espacio libre para guardar el archivo. Libere espacio e intente "
                                   "de nuevo.",
                                   "Error al guardar");
            return;
        }
        char file[LSTR];
        char extension[LSTR];
        LFindPlayFileOfPath(file, source);
        LFile::_GetFileExtensionFromPath(extension, source);
        char target[LSTR] = "";
        LFile::_MakeFilePath(target, start, file, nullptr);
        // The panel's one file type: its name, then its pattern.
        std::string types = GetFileFilterFromExtension(extension);
        types += '\0';
        if (extension[0] && strcmp(GetFileFilterFromExtension(extension), "Todos los archivos (*.*)") != 0) {
            types += "*";
            for (const char* c = extension; *c; c++)
                types += (char)tolower((unsigned char)*c);
        } else {
            types += "*.*";
        }
        types += '\0';
        types += '\0';
        // The panel does not ask about a file that is there already: asked once the name is
        // chosen, before a byte of it is touched; "No" shows the panel again for another name.
        for (;;) {
            if (!LFile::BrowseSaveFilePathOverwrite(hwndDlg, target, "Guardar grabación como...", start,
                                                    types.c_str(), extension))
                return;
            LUserSettingSetString("FindPlay", "SaveFolder", start);
            // Onto itself: nothing to copy.
            if (strcmp(target, source) == 0 || LFindPlaySameFile(target, source))
                return;
            if (!LFile::TestFileExists(target) ||
                LAlertWithButtonText::DisplayYesNoWarning(
                    hwndDlg, "Ya existe ese nombre de archivo. ¿Desea sobrescribir el archivo existente?",
                    "El archivo ya existe", "Sí, sobrescribir el archivo", "No, voy a elegir otro nombre",
                    LALERT_DEFAULT_SECOND))
                break;
        }
        CopyRecording(source, target);
        return;
    }

    char chosen[LSTR] = "";
    LUserSettingGetString("FindPlay", "SaveFolder", "", chosen);
    if (!LFile::BrowseFolder(hwndDlg, chosen, "Guardar grabaciones en la carpeta...", nullptr))
        return;
    char volume[LSTR];
    LFile::GetHumanReadableDriveFromPath(volume, chosen);
    std::string notFitting;
    bool repeat = false;
    const int count = LVGetCount(kFindPlayList);
    for (int row = 0; row < count; row++) {
        if (!LVGetSel(kFindPlayList, row))
            continue;
        char source[LSTR];
        T::GetAudioFilePath(*this, kFindPlayList, row, folder, source);
        // A recording gone since the scan has nothing to copy.
        if (!LFile::TestFileExists(source))
            continue;
        if (LFile::GetFileSizeBytes64(source) >= LFile::GetDriveFreeSpaceBytes(volume)) {
            char name[LSTR] = "";
            LVGetString(kFindPlayList, row, name);
            notFitting += name;
            notFitting += '\n';
            continue;
        }
        char file[LSTR];
        LFindPlayFileOfPath(file, source);
        char target[LSTR] = "";
        if (!LFile::_MakeFilePath(target, chosen, file, nullptr))
            continue;
        // Saved into its own folder: the recording itself, nothing to copy.
        if (strcmp(target, source) == 0 || LFindPlaySameFile(target, source))
            continue;
        if (!repeat && LFile::TestFileExists(target)) {
            bool checked = false;
            const bool overwrite = LAlertWithButtonTextAndCheckBox::DisplayYesNo(
                hwndDlg,
                "Uno o más archivos seleccionados ya existen en esta ubicación. ¿Desea sobrescribir los archivos "
                "existentes?",
                "¿Sobrescribir archivos?", "Repetir la acción en todos los archivos", checked, "Sobrescribir",
                "Cancelar", LALERT_DEFAULT_SECOND);
            if (!overwrite)
                break;
            repeat = checked;
        }
        if (!CopyRecording(source, target))
            break;
    }
    LUserSettingSetString("FindPlay", "SaveFolder", chosen);
    if (!notFitting.empty()) {
        std::string text = "No hay suficiente espacio libre para guardar los siguientes archivos:\n\n" + notFitting +
                           "\nLibere espacio e intente de nuevo.";
        LAlert::DisplayOkError(hwndDlg, text.c_str(), "Error al guardar");
    }
}

template <class T>
void LFindPlayDlg<T>::CmDelete()
{
    LDebug::Log("LFindPlayDlg::CmDelete", false);
    if (!CheckPasswordIfProtected() || LVGetSelCount(kFindPlayList) <= 0)
        return;
    const int current = LVGetCurSel(kFindPlayList);
    if (IsPlayerOpen())
        ClosePlayer();
    if (!LAlertWithButtonText::DisplayYesNo(hwndDlg,
                                            "¿Está seguro que desea enviar las grabaciones seleccionadas a la papelera?",
                                            "Eliminar", "Eliminar", "No", LALERT_DEFAULT_SECOND))
        return;
    std::vector<std::string> paths;
    {
        LStringList selected;
        GetSelectedFilePaths(selected);
        for (size_t i = 0; i < selected.count; i++)
            if (strcmp(selected.list[i], LFINDPLAY_PATH_ERROR) != 0 && LFile::TestFileExists(selected.list[i]))
                paths.push_back(selected.list[i]);
    }
    // Into the Trash only: a recording the Trash does not take stays where it is.
    std::string refused;
    LFile::TrashFailure why = LFile::kTrashMoved;
    int error = 0;
    for (const std::string& path : paths) {
        if (!LFile::TestFileExists(path.c_str()))
            break;
        if (!LFile::DeleteToRecycleBin(path.c_str(), why, error)) {
            if (why != LFile::kTrashMissing)
                refused = path;
            break;
        }
    }
    int left = 0;
    for (const std::string& path : paths) {
        if (!LFile::TestFileExists(path.c_str()))
            continue;
        left++;
        char text[2 * LSTR];
        snprintf(text, sizeof text, "Unable to delete: %s", path.c_str());
        LogToStatusWindow(text);
        LDebug::Log("LFindPlayDlg<T>::CmDelete cannot delete path: ", path.c_str(), false);
    }
    // The person is told which recording stayed and why; it is ordinary trouble, not a fault.
    if (!refused.empty() && LFile::TestFileExists(refused.c_str())) {
        char file[LSTR];
        LFindPlayFileOfPath(file, refused.c_str());
        std::string text = std::string("No se pudo enviar a la papelera la grabación \"") + file + "\". ";
        if (why == LFile::kTrashNoTrash)
            text += "El disco donde está no tiene una papelera que se pueda usar.";
        else if (why == LFile::kTrashDenied)
            text += "No tiene permiso para moverla.";
        else
            text += std::string("El sistema no pudo moverla (") + strerror(error) + ").";
        text += " El archivo sigue en su lugar, sin cambios.";
        if (left > 1)
            text += " Las demás grabaciones seleccionadas tampoco se movieron.";
        LAlert::DisplayOkWarning(hwndDlg, text.c_str(), "Eliminar");
    }
    SetupList();
    if (current >= 0 && current < LVGetCount(kFindPlayList)) {
        LVSetCurSel(kFindPlayList, current);
        LVEnsureVisible(kFindPlayList, current);
    }
    EnableControls();
}

template <class T>
void LFindPlayDlg<T>::CmSendEmail()
{
    LDebug::Log("LFindPlayDlg::CmSendEmail", false);
    if (LVGetSelCount(kFindPlayList) != 1)
        return;
    LStringList paths;
    GetSelectedFilePaths(paths);
    for (size_t i = 0; i < paths.count; i++) {
        LEmailSend send;
        send.szAttachment = paths.list[i];
        send.szSubject = "Kelvaro, grabadora de audio del sistema. Datos adjuntos";
        send.szMessage = "Ver el adjunto enviado por Kelvaro, grabadora de audio del sistema.";
        send.Open(hwndDlg);
    }
}
