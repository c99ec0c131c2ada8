#pragma once
// The recordings browser: a resizable frame window over the main window with the list of the
// recordings of one folder, a tab control below it (the folder choice, the view filter, the play
// options), a toolbar and a status bar. It lists, plays, renames, copies, trashes, mails and
// uploads recordings, and hands them to the editor, the burner and the converter.
//
// What it needs of the recordings it lists, LFindPlayRows, is given when it is built: the list's
// columns, the file types, how one row is built and how a row's file is found again on disk.
// LFindPlayDlg<T> builds it from a row policy class of statics of the same names.
//
// Everything runs on the main thread; the window lives while the main window's command runs.

#include <cstddef>
#include <functional>
#include <string>

#include "kitbase/gen/lstringlist.h"
#include "kitbase/gui/lplaydlg.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lframewindow.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/llistviewlabeledithandler.h"
#include "kitbase/mac/llistviewsorter.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/ltoolbar.h"
#include "kitbase/snd/lfapdata.h"
#include "kitbase/snd/loutputdialog.h"
#include "kitbase/snd/lplayerinfofap.h"
#include "kitbase/snd/lplayoptionsdialog.h"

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

// What the browser needs of the recordings it lists.
struct LFindPlayRows {
    // The list's columns, ended by a row without a title.
    const LVColDynamicGlobal* columns = nullptr;
    // The file types listed: ".wav", ..., then null.
    const char* const* extensions = nullptr;
    // Builds the row of the folder's file and adds it to the window's list when it passes the
    // criteria; the new row, or -1 when the file was filtered out.
    std::function<int(LWindow& window, int list, const char* folder, const char* file, LFAPSearchCriteria& criteria)>
        addRow;
    // The path of the row's file in the folder (path holds LSTR bytes), or LFINDPLAY_PATH_ERROR
    // when it is not there.
    std::function<void(LWindow& window, int list, int row, const char* folder, char* path)> filePath;
};

class LFindPlayBrowser;

// What a command of the browser needs before it runs: nothing, or a row that is current.
enum class LFindPlayNeeds { Nothing, CurrentRow };

// A command of the browser, one row for it wherever it is offered: the text of its items in every
// menu (null: a command of no menu), its shortcut (none: LKey()), what it needs and the member
// that runs it.
struct LFindPlayCommandEntry {
    int command;
    const char* text;
    LKey key;
    LFindPlayNeeds needs;
    void (LFindPlayBrowser::*run)();
};

class LFindPlayBrowser : public LFrameWindow,
                         public LListViewLabelEditHandler,
                         public LInterWinMessageHandler,
                         public LListViewSorter {
public:
    explicit LFindPlayBrowser(LFindPlayRows rows);

    // The browser's commands: every menu (the browser's own, the application's, the upload menu)
    // and the application's shortcuts take their texts and keys from here, and the dispatch runs
    // them.
    static const LFindPlayCommandEntry commandTable[24];
    // The row of the command; null for a command not in the table.
    static const LFindPlayCommandEntry* FindCommand(int command);
    // A menu's item for the command, with the command's text.
    static LMenuItem MenuRow(int command);
    // The command's shortcut for a key table.
    static LKeyToCommandMap KeyRow(int command);
    // The command's toolbar button (its picture, label and tip, from one table of buttons);
    // a separator for a command that has none.
    static LToolBar::ToolBarItem ToolButton(int command);

    // The browser's own toolbar and right-click menu, for a browser shown without the
    // application's subclass.
    static const LToolBar::ToolBarItem ToolBarItems[14];
    static const LMenuItem findMenu[25];

    void InitDialog() override;
    void AddControls();
    void DestroyDialog() override;
    // Keeps the window's size under its name while the window still stands.
    using LFrameWindow::Close;
    void Close(int result) override;
    void EnableControls() override;
    void Command(int command, int detail) override;
    void CmHelp() override;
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

    // Lists the recordings of the folder that pass the filter, the first one selected.
    void SetupList();
    // The paths of the selected rows, in the list's order.
    void GetSelectedFilePaths(LStringListTemplate<char>& paths);

    // The embedded player: whether its window is open, closing it ('not!'), its keys.
    virtual bool IsPlayerOpen() const { return player.IsWindowValid(); }
    virtual void ClosePlayer() { player.Close(IDCANCEL); }
    virtual bool PlayerKeyDown(LKey key) { return player.EvKeyDown(key); }
    virtual bool PlayerKeyUp(LKey key) { return player.EvKeyUp(key); }
    // Plays the current row in the player window, at "CurrentSpeed", from the offset stored for
    // that recording (the start for any other).
    virtual void CmPlay();

    // The operations on the recordings that the dispatch calls once its guards passed. Backing
    // up, burning, converting and transcribing are the application's: here they only trace.
    virtual void CmBackup();
    // The current recording in the editor, waiting until the editor has closed; true when the
    // editor took it.
    virtual bool CmEdit();
    // One recording to a path the save panel chooses, several into a chosen folder. A copy
    // replaces an existing file only once it is complete.
    virtual void CmSaveAs();
    // The selected recordings into the Trash, after asking; never deleted any other way.
    virtual void CmDelete();
    virtual void CmLaunchDiscora();
    virtual void CmConvert();
    virtual void CmTranscribe();
    // The one selected recording attached to an e-mail (nothing with more rows).
    virtual void CmSendEmail();
    // The editor brought back (a running one is asked to restore itself) and the converter
    // started, each in a progress window.
    virtual void CmLaunchAurelle();
    virtual void CmLaunchConvira();
    // Dropbox (0) or Google Drive (3); any other type uploads nothing. Uploads the selected
    // recordings (by the location column's full path); the main window is told when all went up.
    virtual void UploadToCloud(int type);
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
    LPlayerInfoFAP<LFindPlayRows> playerInfo;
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

private:
    // What the list shows and where its rows' files are.
    const LFindPlayRows recordings;
    // The path of the row's file in the folder the fields name now (path holds LSTR bytes).
    void RowFilePath(int row, char* path);
};

// The browser over a row policy class T of statics:
//
//   static const LVColDynamicGlobal* GetColumns();
//   static const char* const* GetSupportedExtensions();   // ".wav", ..., null
//   static int AddItemToList(LWindow&, int list, const char* folder, const char* file,
//                            LFAPSearchCriteria&);          // the new row, or -1 when filtered out
//   static void GetAudioFilePath(LWindow&, int list, int row, const char* folder, char* path);
template <class T>
class LFindPlayDlg : public LFindPlayBrowser {
public:
    LFindPlayDlg()
        : LFindPlayBrowser(
              LFindPlayRows{T::GetColumns(), T::GetSupportedExtensions(), &T::AddItemToList, &T::GetAudioFilePath})
    {
    }
};

// The command entries as a policy's browser names them.
template <class T>
using LFindPlayCommand = LFindPlayCommandEntry;
