// The recordings browser: building and closing the window, and reading the folder into the list.
#include "kitbase/snd/lfindplaydlg.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lfilefolders.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/mac/lcocoadatetimeimpl.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/llistviewhelpers.h"
#include "kitbase/mac/lusersettings.h"

LSoundPlayDevice LFindPlayDeviceFromSetting(const char* section, const char* item)
{
    return LSettingGetSoundPlayDevice(section, item);
}

// Turns what the user typed into a bare file name in name, which has room for size bytes. Blanks
// and tabs at both ends go, so "  a.wav " becomes "a.wav". An empty result, "." and ".." are
// refused, and so is a slash, which would move the file to another folder. Use name only when the
// result is true.
bool LFindPlayRenameText(const char* typed, char* name, size_t size)
{
    if (!name || size == 0)
        return false;
    name[0] = 0;
    if (!typed)
        return false;
    // At most 99 bytes, cut before a character that would not fit whole.
    size_t n = strnlen(typed, 99);
    // One byte stays free for the terminating zero.
    if (n >= size)
        n = size - 1;
    // Only a shortened text can end inside a character. typed[n] is the first byte left out; while
    // it is a UTF-8 continuation byte the cut moves back. With a two-byte character at 98 and 99,
    // n goes from 99 to 98 and the whole character is dropped.
    if (n < strlen(typed))
        while (n > 0 && ((unsigned char)typed[n] & 0xC0) == 0x80)
            n--;
    size_t start = 0;
    while (start < n && (typed[start] == ' ' || typed[start] == '\t'))
        start++;
    while (n > start && (typed[n - 1] == ' ' || typed[n - 1] == '\t'))
        n--;
    memcpy(name, typed + start, n - start);
    name[n - start] = 0;
    if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return strchr(name, '/') == nullptr;
}

std::string LFindPlayCountText(int count)
{
    char text[LSTR];
    // Only 1 takes the singular; zero uses the plural sentence.
    if (count == 1)
        snprintf(text, sizeof text, "Se encontró %d grabación", count);
    else
        snprintf(text, sizeof text, "Se encontraron %d grabaciones", count);
    return text;
}

// Compares device and inode instead of the spelling of the paths, so two hard links, or a symbolic
// link and its target, count as one file. If either path cannot be examined the answer is false.
bool LFindPlaySameFile(const char* a, const char* b)
{
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Copies the part after the last slash, or the whole path when there is none. The buffer must hold
// LSTR bytes.
void LFindPlayFileOfPath(char* out, const char* path)
{
    const char* slash = strrchr(path, '/');
    snprintf(out, LSTR, "%s", slash ? slash + 1 : path);
}

// Renames a file and, on failure, leaves the errno value in error. Without replace, an existing
// target makes it fail with EEXIST instead of being overwritten.
bool LFindPlayRenameRecording(const char* from, const char* to, bool replace, int& error)
{
    error = 0;
    if (!replace) {
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return true;
        // These two codes mean that the flag or the call is not supported, so the older way below
        // is tried. Any other code, EEXIST included, is the final answer.
        if (errno != EINVAL && errno != ENOSYS) {
            error = errno;
            return false;
        }
        // A file system that cannot refuse in the rename itself: the look just before it.
        struct stat there;
        // lstat does not follow links, so a symbolic link that points nowhere still counts as a
        // taken name.
        if (lstat(to, &there) == 0) {
            error = EEXIST;
            return false;
        }
    }
    // A plain rename replaces an existing target, so it is reached only when replacing is wanted
    // or the look above found nothing there.
    if (std::rename(from, to) == 0)
        return true;
    error = errno;
    return false;
}

// ---- Building and closing

LFindPlayBrowser::LFindPlayBrowser(LFindPlayRows rows) : recordings(std::move(rows)) {}

void LFindPlayBrowser::InitDialog()
{
    // The toolbar comes before AddControls, which restores a window size that depends on it. The
    // 14 must match the length of ToolBarItems.
    SetToolBar(this, ToolBarItems, 14, nullptr, 0);
    AddControls();
}

// Builds the window in a fixed order: create the controls, fill them from the user settings, do
// the first scan, then connect the filter's change handlers. Connecting those last keeps the
// filling of the fields from asking for rescans through them.
void LFindPlayBrowser::AddControls()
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
    // The slow range ends at 99 and the fast one below starts at 101, so neither field can offer
    // 100, the normal speed that CmPlayNormalSpeed stores.
    UDInit(kFindPlaySlowSpeed, 10, 99, 1);
    char key[kLKeyDescriptionSize] = "";
    char text[LSTR];
    // The hint names the key as text, so this letter and the 'F' below must agree with the slow
    // and fast entries of commandTable.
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
    // The button exists but stays hidden; Command still treats its id as a request to rescan.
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
    // Any stored text other than "0" selects the alternative folder; a missing setting selects the
    // default one.
    const bool alternative = value[0] && strcmp(value, "0") != 0;
    SetRadioCheck(kFindPlayDefaultRadio, !alternative);
    SetRadioCheck(kFindPlayAlternativeRadio, alternative);
    LUserSettingGetString("FindPlay", "RecordFolder", "", value);
    SetText(kFindPlayAlternativeFolder, value);
    char music[LSTR] = "";
    char defaultFolder[LSTR] = "";
    LFile::GetUserMusicFolder(music);
    // This path is only the fallback for a user who has no default folder stored yet.
    LFile::_MakeFilePath(defaultFolder, music, "Kelvaro", nullptr);
    LUserSettingGetString("FindPlay", "DefaultRecordFolder", defaultFolder, value);
    SetText(kFindPlayDefaultFolder, value);

    SetUpTheFilterTab();

    // The list at its laid-out width first: the stored column widths are widths at that width.
    LayoutControls(0, 0);
    LVInit(kFindPlayList, recordings.columns, "FindPlay");
    // The columns stretch with the list, which shares the list's width out among them: the
    // widths the user left them at come back over that share.
    if (LCocoaListViewManager* manager = LVGetManager(kFindPlayList))
        for (int column = 0; recordings.columns[column].szTitle; column++) {
            // The setting names count from 1 while columns count from 0, so column 0 reads
            // "ColumnWidth1". Text that does not parse to a positive number leaves the column its
            // share.
            char item[32];
            snprintf(item, sizeof item, "ColumnWidth%d", column + 1);
            if (LUserSettingGetString("FindPlay", item, "", value) && value[0] && atof(value) > 0)
                manager->setColumnWidth(atof(value), column);
        }
    LVSorterInit(*this, kFindPlayList);
    LVLabelEditInit(*this, kFindPlayList);
    // Starts at 1 so that column 0 alone keeps its editable label, the one CmRename opens.
    for (int column = 1; recordings.columns[column].szTitle; column++)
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
    // A stored number outside the three tabs falls back to the first.
    if (tab < 0 || tab > 2)
        tab = 0;
    TABSetCurSel(kFindPlayTabs, tab);

    PDLFillSoundPlayDevice(kFindPlayDeviceList, true, true, true);
    PDLSetSoundPlayDevice(kFindPlayDeviceList, LFindPlayDeviceFromSetting("Player", "Device"));
    LUserSettingGetString("FindPlay", "SlowSpeed", "", value);
    // Without a stored value the slow speed starts at 50 percent, and the fast one below at 150.
    UDSetInt(kFindPlaySlowSpeed, value[0] ? atoi(value) : 50);
    LUserSettingGetString("FindPlay", "FastSpeed", "", value);
    UDSetInt(kFindPlayFastSpeed, value[0] ? atoi(value) : 150);

    // The scan reads the folder and the filter from the controls, so it has to follow the filling
    // of both.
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
    // The folder fields report only when they lose the focus, not at each keystroke. Command then
    // rescans only if the chosen folder's text differs from the one last scanned.
    HandleEditTextFocusLost(kFindPlayDefaultFolder, kCmFindPlayFolderTyped);
    HandleEditTextFocusLost(kFindPlayAlternativeFolder, kCmFindPlayFolderTyped);
    HandleLVRightClick(kFindPlayList, kCmFindPlayRightClick);
    HandleLVDoubleClick(kFindPlayList, kCmFindPlayDoubleClick);
    HandleLVSelChange(kFindPlayList, kCmFindPlaySelectionChanged);

    HandleInterWinMessage(*this, kFindPlayMsgPlay);
    HandleToolBarItemDropdown(this, kCmFindPlayUpload, kCmFindPlayUpload);
    // The tab was selected above without the page controls being updated here; this command brings
    // Command to TabViewUpdate for it.
    PostCommand(kCmFindPlayTabChanged);
}

// Saves the state of the window as user settings. The values are read from the controls, so all of
// it must happen before the base class destroys the window. The player is closed first.
void LFindPlayBrowser::DestroyDialog()
{
    if (IsPlayerOpen())
        ClosePlayer();
    const bool alternative = GetRadioCheck(kFindPlayAlternativeRadio);
    char text[LSTR] = "";
    LUserSettingSetString("FindPlay", "UseRecordFolder", alternative ? "1" : "0");
    // Both folders are saved whichever is in use, unlike in GetRecordingsFolderCore, which stores
    // only the chosen one. The text buffer is reused from call to call, so each value must be
    // stored before the next is read.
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

// Gives the folder selected by the radio buttons, as the field shows it now, and also writes that
// choice and folder to the user settings. Asking for the folder therefore has a side effect. The
// caller's buffer must hold LSTR bytes, and an empty field gives an empty string.
void LFindPlayBrowser::GetRecordingsFolderCore(char* folder)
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

void LFindPlayBrowser::Close(int result)
{
    // The size can be taken only while the window still exists, hence before the base class closes
    // it. A window without a settings name is not remembered.
    if (IsWindowValid() && szName[0])
        WindowSizeSettingsStore(szName);
    LFrameWindow::Close(result);
}

void LFindPlayBrowser::CmHelp()
{
    LOpenHelpPage(hwndDlg, "findandplay");
}

// ---- The list

void LFindPlayBrowser::SetupList()
{
    // Rewriting a clamped duration field reports a change of the filter: the scan under way
    // already reads it.
    if (bScanning)
        return;
    // From here to the end of the method there must be no early return: a flag left set would make
    // every later scan return at once.
    bScanning = true;
    LDebug::Log("LFindPlayDlg::SetupList", false);
    if (IsPlayerOpen())
        ClosePlayer();
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    // Kept for Command, which compares it with the folder field to tell a real change from a mere
    // loss of focus.
    tstrlcpy(szScannedFolder, folder, LSTR);
    LFAPSearchCriteria read;
    ReadFilterTab(read);
    LVClear(kFindPlayList);
    // With no folder named the list just stays empty, and the status bar reports zero.
    if (folder[0]) {
        // The extensions end with a null pointer and the folder is walked once for each; ".wav"
        // would give the pattern "*.wav".
        for (const char* const* extension = recordings.extensions; *extension; extension++) {
            char pattern[LSTR];
            snprintf(pattern, sizeof pattern, "*%s", *extension);
            LFile::FolderIterator entries;
            for (bool more = entries.Open(folder, pattern); more; more = entries.Next()) {
                // One folder, not the folders inside it.
                if (entries.IsFolder())
                    continue;
                // A fresh copy for each file, so every row is tested against the criteria as read
                // from the filter tab.
                LFAPSearchCriteria criteria = read;
                recordings.addRow(*this, kFindPlayList, folder, entries.GetFile(), criteria);
            }
        }
    }
    // Sorting comes before the selection, so the row selected is the first one in the order the
    // user sees.
    LVSorterSort();
    if (LVGetCount(kFindPlayList) > 0)
        LVSetCurSel(kFindPlayList, 0);
    StatusBarSetText(LFindPlayCountText(LVGetCount(kFindPlayList)).c_str(), 0);
    bScanning = false;
}

// Appends the path of each selected row to paths, in list order, without clearing what is already
// there. Nothing is added when no row is selected.
void LFindPlayBrowser::GetSelectedFilePaths(LStringListTemplate<char>& paths)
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
        recordings.filePath(*this, kFindPlayList, row, folder, path);
        paths.Add(path);
        // Counting down ends the walk at the last selected row: with rows 0 and 2 selected out of
        // 500, it stops after row 2.
        selected--;
    }
}

// Joins a row with the folder chosen at this moment, not with szScannedFolder. The row must exist,
// and path must hold LSTR bytes.
void LFindPlayBrowser::RowFilePath(int row, char* path)
{
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    recordings.filePath(*this, kFindPlayList, row, folder, path);
}
