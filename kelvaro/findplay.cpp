/*
 * Supplies the recorder's side of the recordings browser: the column, shortcut, toolbar and menu
 * tables, the policy that turns a file into a list row and a row back into a path, and the choice
 * of playback device. AddItemToList and GetAudioFilePath depend on each other, since a path is
 * rebuilt from the name and extension the row shows. InitDialog hands the tables to the window and
 * selects a first device; later choices, from the list or from the settings, go through
 * CheckPlayDevice.
 */
#include "findplay.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lvadload.h"
#include "kitbase/snd/lsoundtime.h"

namespace {

// AddItemToList fills columns 0 to 5 in this order, and GetAudioFilePath reads the extension from
// column 2: moving or inserting a column means changing both.
const LVColDynamicGlobal kColumns[] = {
    {"Nombre", 15, 0, true},
    {"Duración", 10, 2, true},
    {"Formato", 8, 2, true},
    {"Fecha de creación", 21, 2, true},
    {"Tamaño (MB)", 12, 2, true},
    {"Ubicación de la grabación", 30, 2, true},
    {nullptr, -1, 4, false},
};

const char* const kExtensions[] = {".wav", ".mp3", nullptr};

// The recorder's output device as the browser offers it: never the recorder's own device.
LSoundPlayDevice RecorderOutputDevice()
{
    LSoundPlayDevice device = LFindPlayDeviceFromSetting("Settings", "DefaultSoundOutDevice");
    char name[LSTR] = "";
    LSoundPlayDevice::GetListDeviceName(device.index, name);
    if (strcmp(name, LVAD_DEVICE_NAME) == 0) {
        char builtIn[LSTR] = "";
        // The condition fills builtIn before the first branch reads it; without a built-in output
        // the choice falls to device 0.
        device = LSoundPlayDevice::GetBuiltInSoundPlayDevice(builtIn) ? LSoundPlayDevice(builtIn) : LSoundPlayDevice(0);
    }
    return device;
}

} // namespace

// The shortcuts, in the order their keys are looked up; the keys are the command table's.
const LKeyToCommandMap keyCommand[] = {
    LFindPlayBrowser::KeyRow(kCmFindPlayBackup),     LFindPlayBrowser::KeyRow(kCmFindPlayPlay),
    LFindPlayBrowser::KeyRow(kCmFindPlayReveal),     LFindPlayBrowser::KeyRow(kCmFindPlayRename),
    LFindPlayBrowser::KeyRow(kCmFindPlayEdit),       LFindPlayBrowser::KeyRow(kCmFindPlaySaveAs),
    LFindPlayBrowser::KeyRow(kCmFindPlayDelete),     LFindPlayBrowser::KeyRow(kCmFindPlayRescan),
    LFindPlayBrowser::KeyRow(kCmFindPlaySelectAll),  LFindPlayBrowser::KeyRow(kCmFindPlayNothing),
    LFindPlayBrowser::KeyRow(kCmFindPlayBurn),       LFindPlayBrowser::KeyRow(kCmFindPlayConvert),
    LFindPlayBrowser::KeyRow(kCmFindPlayTranscribe), LFindPlayBrowser::KeyRow(kCmFindPlayEmail),
    LFindPlayBrowser::KeyRow(kCmFindPlaySlow),       LFindPlayBrowser::KeyRow(kCmFindPlayFast),
};
// The table has no end row and the header declares it without a length, so the count is taken
// here, where the array's size is known.
const size_t keyCommandCount = sizeof keyCommand / sizeof keyCommand[0];

const LToolBar::ToolBarItem findPlayToolBar[] = {
    LFindPlayBrowser::ToolButton(kCmFindPlayPlay),    LFindPlayBrowser::ToolButton(kCmFindPlaySaveAs),
    LFindPlayBrowser::ToolButton(kCmFindPlayDelete),  LFindPlayBrowser::ToolButton(0),
    LFindPlayBrowser::ToolButton(kCmFindPlayEmail),   LFindPlayBrowser::ToolButton(kCmFindPlayUpload),
    LFindPlayBrowser::ToolButton(0),                  LFindPlayBrowser::ToolButton(kCmFindPlayEdit),
    LFindPlayBrowser::ToolButton(kCmFindPlayConvert), LFindPlayBrowser::ToolButton(kCmFindPlayBurn),
    LFindPlayBrowser::ToolButton(kCmFindPlayBackup),  LFindPlayBrowser::ToolButton(kCmFindPlayTranscribe),
};
const int findPlayToolBarCount = (int)(sizeof findPlayToolBar / sizeof findPlayToolBar[0]);

// The texts are the command table's, as the browser's own menu and the upload menu have them.
const LMenuItem findRecordingsMenu[26] = {
    {-1, "&Grabaciones", -1},
    LFindPlayBrowser::MenuRow(kCmFindPlayPlay),
    LFindPlayBrowser::MenuRow(kCmFindPlayReveal),
    LFindPlayBrowser::MenuRow(kCmFindPlayEdit),
    LFindPlayBrowser::MenuRow(kCmFindPlaySaveAs),
    LFindPlayBrowser::MenuRow(kCmFindPlayOpenInFolder),
    LFindPlayBrowser::MenuRow(kCmFindPlayBurn),
    LFindPlayBrowser::MenuRow(kCmFindPlayBackup),
    LFindPlayBrowser::MenuRow(kCmFindPlayConvert),
    LFindPlayBrowser::MenuRow(kCmFindPlayTranscribe),
    LFindPlayBrowser::MenuRow(kCmFindPlayDelete),
    LFindPlayBrowser::MenuRow(kCmFindPlaySelectAll),
    LFindPlayBrowser::MenuRow(kCmFindPlayRename),
    {0, nullptr, -1},
    LFindPlayBrowser::MenuRow(kCmFindPlayRescan),
    {0, nullptr, -1},
    {-1, "Compartir", -1},
    LFindPlayBrowser::MenuRow(kCmFindPlayUploadGoogleDrive),
    LFindPlayBrowser::MenuRow(kCmFindPlayUploadDropbox),
    {-1, nullptr, -1},
    {0, nullptr, -1},
    {-1, "Abrir", -1},
    LFindPlayBrowser::MenuRow(kCmFindPlayLaunchAurelle),
    LFindPlayBrowser::MenuRow(kCmFindPlayLaunchDiscora),
    LFindPlayBrowser::MenuRow(kCmFindPlayLaunchConvira),
    {-1, nullptr, -1},
};

// ---- The rows

const LVColDynamicGlobal* FAPData::GetColumns()
{
    return kColumns;
}

const char* const* FAPData::GetSupportedExtensions()
{
    return kExtensions;
}

void FAPData::FormatDuration(int64_t milliseconds, char* text)
{
    // With tenths, as the main window shows the recording's time: short recordings differ there.
    LSoundTime(milliseconds)._GetTextHMMSSF(text);
}

void FAPData::FormatSize(uint64_t bytes, char* text)
{
    // A megabyte here is 1024 * 1024 bytes: 1572864 bytes give "1.500".
    snprintf(text, LSTR, "%.3f", (double)bytes / 1048576.0);
}

// Checks first that the name can be turned back into the path, then tests length, date and text in
// turn, answering -1 at the first that fails. The list is touched only after all of them have
// passed, so a filtered file leaves no partial row.
int FAPData::AddItemToList(LWindow& window, int list, const char* folder, const char* file,
                           LFAPSearchCriteria& criteria)
{
    char path[LSTR];
    if (!LFile::_MakeFilePath(path, folder, file, nullptr))
        return -1;
    // The name is the entry's own, up to its extension: a backslash in it is part of the name.
    char name[LSTR];
    snprintf(name, sizeof name, "%s", file);
    // Cuts at the last dot, so "a.b.wav" becomes "a.b". A dot in first place is left alone, which
    // keeps ".wav" whole for the check below.
    if (char* period = strrchr(name, '.'); period && period != name)
        *period = 0;
    // A row names its file by its name and extension: a file they do not name again (".wav",
    // without a name before its extension) could be neither played, renamed nor deleted.
    {
        char extension[LSTR];
        LFile::_GetFileExtensionFromPath(extension, path);
        char again[LSTR];
        // Joins the parts the way GetAudioFilePath will later; anything but the identical path
        // means the row could not find its file again.
        if (!name[0] || !LFile::_MakeFilePath(again, folder, name, extension) || strcmp(again, path) != 0) {
            LDebug::Log("FAPData::AddItemToList not listed, its name cannot be shown apart from its extension: ", path,
                        false);
            return -1;
        }
    }

    // Only the length is needed: no audio is decoded for it.
    const int64_t length = LFAPRecordingLengthMs(path);
    if (!criteria.TestDuration(length))
        return -1;
    char duration[LSTR];
    FormatDuration(length, duration);
    char extension[LSTR];
    LFile::_GetFileExtensionFromPath(extension, path);

    const time_t created = LFile::GetFileCreateTime(path);
    char date[LSTR] = "";
    char time[LSTR] = "";
    LDateTime::GetDateTime(created, date, time);
    // Two texts of up to LSTR - 1 characters, the space and the final null fit, so the date and
    // time are not cut short.
    char when[2 * LSTR + 2];
    snprintf(when, sizeof when, "%s %s", date, time);
    if (!criteria.TestDate((int64_t)created))
        return -1;

    // Stays 0 when the file has gone since the folder was read; the row can still be added, with
    // "0.000" as its size.
    uint64_t bytes = 0;
    if (LFile::TestFileExists(path))
        bytes = LFile::GetFileSizeBytes64(path);
    else
        LDebug::Log("LFile::GetFileSizeBytes64 File does not exist: ", path, true);
    char size[LSTR];
    FormatSize(bytes, size);

    // In the order of kColumns. The text criterion is given all six, so it has the formatted date,
    // the size and the full path to test as well as the name.
    const char* const columns[6] = {name, duration, extension, when, size, path};
    if (!criteria.TestText(columns))
        return -1;

    // Column 0 is set by adding the row, which also takes the size as a number; the loop then
    // fills the other five at the row answered here.
    const int row = window.LVAddString(list, name, 0, (uintptr_t)bytes);
    for (int column = 1; column < 6; column++)
        window.LVSetColumnString(list, row, column, columns[column]);
    return row;
}

// The way back from AddItemToList: "call" in column 0 and ".wav" in column 2 name the file
// call.wav in the folder. The path column is not consulted, so the folder must be the one the row
// was listed from.
void FAPData::GetAudioFilePath(LWindow& window, int list, int row, const char* folder, char* path)
{
    char name[LSTR] = "";
    char extension[LSTR] = "";
    window.LVGetString(list, row, name);
    window.LVGetColumnString(list, row, 2, extension);
    if (extension[0] && extension[0] != '.')
        LDebug::Log("File extension must start with a dot!", extension, true);
    if (name[0] && LFile::_MakeFilePath(path, folder, name, extension) && LFile::TestFileExists(path))
        return;
    // The join may already have put the path of a vanished file here; overwriting it leaves the
    // caller with either an existing file or the error text.
    snprintf(path, LSTR, "%s", LFINDPLAY_PATH_ERROR);
}

// ---- The window

void KelvaroFindPlayDlg::InitDialog()
{
    SetToolBar(this, findPlayToolBar, findPlayToolBarCount, keyCommand, (int)keyCommandCount);
    // Only the pointer is kept; the table is global, so it outlasts the window.
    pKeyCommands = keyCommand;
    nKeyCommands = keyCommandCount;
    LMenuContainer::SetMenu(this, findRecordingsMenu, 26, keyCommand, keyCommandCount);
    AddControls();
    AddStandardMenuItems();
    PDLFillSoundPlayDevice(kFindPlayDeviceList, true, true, true);
    // Set directly rather than through CheckPlayDevice: RecorderOutputDevice has already replaced
    // the recorder's own device, so opening the window raises no alert. The list has to be filled
    // first, to have an entry to select.
    PDLSetSoundPlayDevice(kFindPlayDeviceList, RecorderOutputDevice());
}

// Does the recorder's part and then hands every command on to the base browser, those handled here
// included.
void KelvaroFindPlayDlg::Command(int command, int detail)
{
    switch (command) {
    case kFindPlayDeviceList:
        CheckPlayDevice(PDLGetSoundPlayDevice(kFindPlayDeviceList, false));
        break;
    case kCmFindPlayMenuOpening: {
        // Exactly one: with no row or with several selected, these items are greyed.
        const bool one = LVGetSelCount(kFindPlayList) == 1;
        for (int item : {(int)kCmFindPlayOpenInFolder, (int)kCmFindPlayUploadGoogleDrive, 1044, (int)kCmFindPlayUploadDropbox})
            EnableMenuItem(item, one);
        break;
    }
    default:
        break;
    }
    LFindPlayBrowser::Command(command, detail);
}

void KelvaroFindPlayDlg::TrackRecordingsMenuCore()
{
    LPopupMenu menu;
    // Starts past row 0, the "&Grabaciones" title, which the window's own menu needs but a popup
    // does not.
    size_t index = 1;
    LMenuAddItems(menu.GetMenu(), findRecordingsMenu, index, 26, keyCommand, keyCommandCount);
    // Two conditions, because some commands take one recording and others several: with three rows
    // selected, play and rename are greyed, while delete and convert stay enabled as long as the
    // list has a current row.
    const bool current = LVGetCurSel(kFindPlayList) >= 0;
    const bool one = LVGetSelCount(kFindPlayList) == 1;
    for (int item : {kCmFindPlayPlay, kCmFindPlayEdit, kCmFindPlayOpenInFolder, kCmFindPlayRename, kCmFindPlayReveal,
                     kCmFindPlayEmail})
        menu.EnableMenuItem(item, one);
    for (int item : {kCmFindPlaySaveAs, kCmFindPlayBackup, kCmFindPlayBurn, kCmFindPlayTranscribe, kCmFindPlayConvert,
                     kCmFindPlayDelete})
        menu.EnableMenuItem(item, current);
    menu.EnableMenuItem(kCmFindPlaySelectAll, LVGetCount(kFindPlayList) > 0);
    menu.EnableMenuItem(kCmFindPlayNothing, false);
    DisplayPopupMenu(menu, false);
}

void KelvaroFindPlayDlg::EvPlayDeviceChanged()
{
    // The player's own device setting, not the recorder's output setting that RecorderOutputDevice
    // starts from.
    CheckPlayDevice(LFindPlayDeviceFromSetting("Player", "Device"));
}

void KelvaroFindPlayDlg::CheckPlayDevice(LSoundPlayDevice device)
{
    char name[LSTR] = "";
    // The name tested is that of the device GetRealDevice answers, while the list below is set to
    // the device as it was given.
    LSoundPlayDevice::GetListDeviceName(device.GetRealDevice().index, name);
    if (strcmp(name, LVAD_DEVICE_NAME) == 0) {
        LAlert::DisplayOkError(GetParentHandle(hwndDlg),
                               "No configurar Kelvaro, dispositivo de grabación como disp. de reproducción",
                               "Error del dispositivo de reproducción");
        device = RecorderOutputDevice();
        // A player already open is closed when the choice is refused; an accepted device leaves it
        // open.
        if (IsPlayerOpen())
            ClosePlayer();
    }
    // Reached in both cases: after a refusal it moves the list off the recorder's own device,
    // which the user may just have picked there.
    PDLSetSoundPlayDevice(kFindPlayDeviceList, device);
}
