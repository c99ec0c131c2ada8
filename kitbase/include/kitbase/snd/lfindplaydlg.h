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

#include <cstdio>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringlist.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lframewindow.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/llistviewhelpers.h"
#include "kitbase/mac/llistviewlabeledithandler.h"
#include "kitbase/mac/llistviewsorter.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lfapdata.h"
#include "kitbase/snd/lfindplayupload.h"

// Controls.
enum : int {
    kFindPlayList = 100,
    kFindPlayFindText = 124,
    kFindPlayDurationCheckDate = 130,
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
    kCmFindPlayUpload = 1040,
    kCmFindPlayPlayAlso = 1065,
    kCmFindPlayFolderDialog = 1069,
    kCmFindPlayFilterDialog = 1070,
    kCmFindPlayOptionsDialog = 1071,
    kCmFindPlaySlow = 2001,
    kCmFindPlayFast = 2002,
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

template <class T>
class LFindPlayDlg : public LFrameWindow,
                     public LListViewLabelEditHandler,
                     public LInterWinMessageHandler,
                     public LListViewSorter {
public:
    // What the embedded player plays: its options, the title and the full path of the file.
    struct PlayerInfo {
        int iOptions = 1;
        char szTitle[LSTR] = "";
        char szPath[LSTR] = "";
    };

    LFindPlayDlg() = default;

    void InitDialog() override { AddControls(); }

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
    virtual void EvLVLabelEditFinish(int cid, const char* text) override;
    virtual void GetRecordingsFolderCore(char* folder);
    virtual void TrackRecordingsMenuCore() {}
    virtual void EnableFilterTabControls() {}
    virtual void SetUpTheFilterTab() {}
    virtual void LayOutFilterTab(int width, int top);
    virtual bool CheckPasswordIfProtected() { return true; }
    virtual void LogToStatusWindow(const char*) {}
    void EvInterWinMessage(int messageId, long data1, long data2) override;

    void SetupList();
    void GetSelectedFilePaths(LStringListTemplate<char>& paths);
    // Uploads the selected recordings (by the location column's full path) to the service of the
    // type; true when every one went up (the main window is then told).
    bool UploadToCloud(LFindPlayDlgCloudType type)
    {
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
        return LFindPlayUploadToCloud(type, paths, windows);
    }

    // The embedded player: whether its window is open, closing it, its keys, and playing the
    // current row. The player itself is built over these.
    virtual bool IsPlayerOpen() const { return false; }
    virtual void ClosePlayer() {}
    virtual bool PlayerKeyDown(LKey) { return false; }
    virtual bool PlayerKeyUp(LKey) { return false; }
    virtual void CmPlay() { LTRACEPF("%s", playerInfo.szPath); }

    bool bFindTextHasFocus = false;
    int iLastSelectedRow = -1;
    PlayerInfo playerInfo;
    // The shortcut table the keys go through (set with the toolbar).
    const LKeyToCommandMap* pKeyCommands = nullptr;
    size_t nKeyCommands = 0;

protected:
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
    // The filter's text field; the other filter controls are made with the filter tab.
    LInputFlags textFlags;
    AddInput(kFindPlayFindText, textFlags);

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

    HandleEditTextChange(kFindPlayFindText, kCmFindPlayRescan);
    HandleEditTextFocusSet(kFindPlayFindText, kCmFindPlayFindTextFocus);
    HandleEditTextFocusLost(kFindPlayFindText, kCmFindPlayFindTextBlur);
    HandleLVRightClick(kFindPlayList, kCmFindPlayRightClick);
    HandleLVDoubleClick(kFindPlayList, kCmFindPlayDoubleClick);
    HandleLVSelChange(kFindPlayList, kCmFindPlaySelectionChanged);

    HandleInterWinMessage(*this, kFindPlayMsgPlay);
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
    // The text field's place on the filter page; the filter's other controls join it there.
    const double s = GetBackingScaleFactor();
    const int a = width - 2 * (int)(28 * s);
    const int q = a / 4;
    const int h = (int)(1.23 * charHeightPixels + 0.5);
    const int x1 = (int)(28 * s);
    const int x2 = x1 + (int)(8 * s) + q;
    const int x3 = x2 + q + (int)(28 * s);
    const int x4 = x3 + a / 8 + (int)(8 * s);
    const int F = h + 2 + (int)(8 * s);
    const int third = top + 2 * F;
    MoveControlPixels(kFindPlayFindText, x4, third + h + 2 + 2 * (int)(8 * s), q, h);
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
    EnableFilterTabControls();
}

// ---- Commands, keys and messages

template <class T>
void LFindPlayDlg<T>::Command(int command, int detail)
{
    LDebug::Log("LFindPlayDlg<T>::Command wID = ", command, false);
    const bool current = LVGetCurSel(kFindPlayList) >= 0;
    switch (command) {
    case 123:
    case kFindPlayDurationCheckDate:
    case kFindPlayDefaultRadio:
    case kFindPlayAlternativeRadio:
    case kFindPlayRescanButton:
    case kCmFindPlayRescan:
        SetupList();
        break;
    case 310:
    case kCmFindPlayNothing:
        break;
    case kCmFindPlayPlay:
    case kCmFindPlayPlayAlso:
        if (current) {
            LUserSettingSetString("FindPlay", "CurrentSpeed", "100");
            CmPlay();
        }
        break;
    case kCmFindPlayDoubleClick:
        LUserSettingSetString("FindPlay", "CurrentSpeed", "100");
        CmPlay();
        break;
    case kCmFindPlayRename:
        LDebug::Log("LFindPlayDlg<T>::CmRename", false);
        if (LVGetSelCount(kFindPlayList) == 1)
            LVEditCurLabel(kFindPlayList);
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
    case kCmFindPlaySelectAll:
        LVSelectAll(kFindPlayList);
        break;
    case kCmFindPlayFindTextFocus:
        bFindTextHasFocus = true;
        break;
    case kCmFindPlayFindTextBlur:
        bFindTextHasFocus = false;
        break;
    default:
        LFrameWindow::Command(command, detail);
        break;
    }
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
    LDebug::Log("LFindPlayDlg::SetupList", false);
    if (IsPlayerOpen())
        ClosePlayer();
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    // The filter of the tab; it tests nothing until the filter controls set it.
    LFAPSearchCriteria read;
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
void LFindPlayDlg<T>::EvLVLabelEditFinish(int cid, const char* text)
{
    LDebug::Log("LFindPlayDlg<T>::EvLVLabelEditFinish (rename) cID: ", cid, false);
    char name[100];
    const bool usable = LFindPlayRenameText(text, name, sizeof name);
    int row = LVGetCurSel(cid);
    if (row < 0)
        row = iLastSelectedRow;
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
    if (LFile::TestFileExists(newPath) && !LFindPlaySameFile(oldPath, newPath)) {
        if (!LAlertWithButtonText::DisplayYesNoWarning(
                hwndDlg, "Ya existe ese nombre de archivo. ¿Desea sobrescribir el archivo existente?",
                "El archivo ya existe", "Sí, sobrescribir el archivo", "No, voy a elegir otro nombre")) {
            SetupList();
            return;
        }
    }
    // One rename on the disk: never a copy and a deletion.
    if (std::rename(oldPath, newPath) == 0) {
        SetupList();
        return;
    }
    LDebug::Log("LFile::RenameFile FAIL", true);
    PopupBoxError("No se puede cambiar el nombre del archivo. Verifique si el nombre del archivo ya está siendo usado",
                  "Advertencia");
}
