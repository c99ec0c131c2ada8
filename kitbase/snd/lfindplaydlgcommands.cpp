// The recordings browser's commands: the one table of them, the menus and keys built from it, the
// dispatch, and the messages of its player.
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/snd/lfindplaydlg.h"
#include "kitbase/snd/lviewfilterdialog.h"

namespace {

// Every toolbar button of the browser, whichever toolbar shows it.
struct ToolButtonRow {
    // The key by which ToolButton finds the row; the order of the rows has no effect on a toolbar.
    int32_t command;
    uint8_t type;
    int32_t icon;
    const char* text;
    const char* tip;
};
// constinit makes the table ready before any code runs. That matters because ToolBarItems is
// filled by calls to ToolButton during static initialisation.
constinit const ToolButtonRow toolButtons[] = {
    {kCmFindPlayPlay, TBI_BUTTON, 320, "Reproducir", "Reproducir la grabación seleccionada"},
    {kCmFindPlaySaveAs, TBI_BUTTON, 317, "Guardar como", "Guardar grabaciones seleccionadas a una nueva ubicación"},
    {kCmFindPlayDelete, TBI_BUTTON, 326, "Eliminar", "Eliminar las grabaciones seleccionadas"},
    {kCmFindPlayEmail, TBI_BUTTON, 345, "Correo", "Enviar la grabación seleccionada por correo electrónico"},
    {kCmFindPlayUpload, TBI_DROPDOWN, 327, "Cargar", "Subir las grabaciones seleccionadas a la nube"},
    {kCmFindPlayFolderDialog, TBI_BUTTON, 319, "Carpeta", "Seleccione la carpeta de salida"},
    {kCmFindPlayFilterDialog, TBI_BUTTON, 318, "Filtro de vista", "Cambiar la configuración del filtro"},
    {kCmFindPlayEdit, TBI_BUTTON, 324, "Editar", "Editar la grabación seleccionada"},
    {kCmFindPlayConvert, TBI_BUTTON, 321, "Convertir", "Convertir el archivo en otro formato"},
    {kCmFindPlayBurn, TBI_BUTTON, 322, "Grabar", "Copia la grabaciones seleccionadas a un CD-ROM"},
    {kCmFindPlayBackup, TBI_BUTTON, 325, "Hacer copias", "Comprimir y copiar a un CD o a una carpeta"},
    {kCmFindPlayTranscribe, TBI_BUTTON, 323, "Transcribir", "Transcribir con Dictara"},
};

} // namespace

// Builds a toolbar item from its row. A command without a row gives a separator: ToolBarItems uses
// 0 for that on purpose, but a button whose row was forgotten would turn into a separator too,
// without any message.
LToolBar::ToolBarItem LFindPlayBrowser::ToolButton(int command)
{
    for (const ToolButtonRow& row : toolButtons)
        if (row.command == command)
            return LToolBar::ToolBarItem(row.type, row.command, row.icon, row.text, row.text, row.tip);
    return LToolBar::ToolBarItem(TBI_SEPARATOR, 0, 0, "", "", "");
}

// The order here is the order on screen. InitDialog passes the length as a number of its own, so a
// new button means changing both.
const LToolBar::ToolBarItem LFindPlayBrowser::ToolBarItems[14] = {
    ToolButton(kCmFindPlayPlay),         ToolButton(kCmFindPlaySaveAs),       ToolButton(kCmFindPlayDelete),
    ToolButton(kCmFindPlayUpload),       ToolButton(0),                       ToolButton(kCmFindPlayFolderDialog),
    ToolButton(kCmFindPlayFilterDialog), ToolButton(0),                       ToolButton(kCmFindPlayEdit),
    ToolButton(kCmFindPlayConvert),      ToolButton(kCmFindPlayBurn),         ToolButton(kCmFindPlayBackup),
    ToolButton(kCmFindPlayTranscribe),   ToolButton(0),
};

// One entry gives a command its menu text, its key, its condition and its method. A null text
// means that MenuRow yields an empty title, and a null method means that the command is accepted
// and does nothing. CurrentRow makes Command check for a current row first; a method listed with
// Nothing has to cope with an empty list itself. The table must stay constinit, since findMenu is
// built from it during static initialisation.
constinit const LFindPlayCommandEntry LFindPlayBrowser::commandTable[24] = {
    {kCmFindPlayBackup, "Comprimir y hacer copia de seguridad...", LKey(LKey::kCommand | 'G'), LFindPlayNeeds::CurrentRow,
     &LFindPlayBrowser::CmBackup},
    {kCmFindPlayPlay, "Reproducir", LKey(' '), LFindPlayNeeds::CurrentRow, &LFindPlayBrowser::CmPlayNormalSpeed},
    {kCmFindPlayReveal, "Mostrar en la carpeta", LKey(LKey::kCommand | 'R'), LFindPlayNeeds::CurrentRow,
     &LFindPlayBrowser::RevealCurrentRecording},
    {kCmFindPlayEdit, "Editar audio...", LKey(LKey::kCommand | 'E'), LFindPlayNeeds::CurrentRow,
     &LFindPlayBrowser::CmEditAndRescan},
    // The key of nothing.
    {kCmFindPlayNothing, nullptr, LKey(LKey::kCommand | 'D'), LFindPlayNeeds::Nothing, nullptr},
    {kCmFindPlaySaveAs, "Guardar como...", LKey(LKey::kCommand | 'S'), LFindPlayNeeds::CurrentRow,
     &LFindPlayBrowser::CmSaveAs},
    {kCmFindPlayDelete, "Eliminar", LKey::FromKeyCode(0x33, LKey::kCommand), LFindPlayNeeds::CurrentRow,
     &LFindPlayBrowser::CmDelete},
    {kCmFindPlayBurn, "Grabar archivos a CD-ROM...", LKey(LKey::kCommand | 'B'), LFindPlayNeeds::CurrentRow,
     &LFindPlayBrowser::CmLaunchDiscora},
    {kCmFindPlayConvert, "Convertir formato del archivo de sonido...", LKey(LKey::kCommand | 'M'),
     LFindPlayNeeds::CurrentRow, &LFindPlayBrowser::CmConvert},
    {kCmFindPlayTranscribe, "Transcribir con Dictara...", LKey(LKey::kCommand | 'T'), LFindPlayNeeds::CurrentRow,
     &LFindPlayBrowser::CmTranscribe},
    {kCmFindPlayLaunchAurelle, "Aurelle, editor de sonido", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayBrowser::CmLaunchAurelle},
    // The burner also without a recording.
    {kCmFindPlayLaunchDiscora, "Discora, grabadora de CD ", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayBrowser::CmLaunchDiscora},
    {kCmFindPlayLaunchConvira, "Convira, convertidor de archivos de audio", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayBrowser::CmLaunchConvira},
    {kCmFindPlayEmail, nullptr, LKey(LKey::kCommand | 'N'), LFindPlayNeeds::Nothing, &LFindPlayBrowser::CmSendEmail},
    {kCmFindPlayRename, "Cambiar nombre", LKey::FromKeyCode(0x78), LFindPlayNeeds::Nothing, &LFindPlayBrowser::CmRename},
    // A double click plays the row clicked.
    {kCmFindPlayDoubleClick, nullptr, LKey(), LFindPlayNeeds::Nothing, &LFindPlayBrowser::CmPlayNormalSpeed},
    {kCmFindPlayRescan, "Volver a examinar grabaciones nuevas", LKey::FromKeyCode(0x60), LFindPlayNeeds::Nothing,
     &LFindPlayBrowser::SetupList},
    {kCmFindPlaySelectAll, "Seleccionar todo", LKey(LKey::kCommand | 'A'), LFindPlayNeeds::Nothing,
     &LFindPlayBrowser::CmSelectAll},
    {kCmFindPlayUploadDropbox, "Subir a Dropbox", LKey(), LFindPlayNeeds::Nothing, &LFindPlayBrowser::CmUploadToDropbox},
    {kCmFindPlayUploadGoogleDrive, "Subir a Google Drive", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayBrowser::CmUploadToGoogleDrive},
    {kCmFindPlayPlayAlso, nullptr, LKey(), LFindPlayNeeds::CurrentRow, &LFindPlayBrowser::CmPlayNormalSpeed},
    {kCmFindPlayOpenInFolder, "Abrir en carpeta", LKey(), LFindPlayNeeds::Nothing,
     &LFindPlayBrowser::RevealCurrentRecording},
    {kCmFindPlaySlow, nullptr, LKey(LKey::kCommand | 'L'), LFindPlayNeeds::Nothing, &LFindPlayBrowser::CmPlaySlow},
    {kCmFindPlayFast, nullptr, LKey(LKey::kCommand | 'F'), LFindPlayNeeds::Nothing, &LFindPlayBrowser::CmPlayFast},
};

// Returns the first entry with this id, so a second entry for the same command would never be
// found. The pointer refers to the static table and stays valid; null means that the command is
// not in it.
const LFindPlayCommandEntry* LFindPlayBrowser::FindCommand(int command)
{
    for (const LFindPlayCommandEntry& entry : commandTable)
        if (entry.command == command)
            return &entry;
    return nullptr;
}

// Takes the title from the command table, so a menu and the table cannot disagree. A missing entry
// or a null text becomes an empty string, never a null pointer, which findMenu uses to mark
// separators and ends of groups.
LMenuItem LFindPlayBrowser::MenuRow(int command)
{
    const LFindPlayCommandEntry* entry = FindCommand(command);
    return LMenuItem{command, entry && entry->text ? entry->text : "", -1};
}

// A command that is not in the table, or has no key there, is paired with a default-constructed
// LKey.
LKeyToCommandMap LFindPlayBrowser::KeyRow(int command)
{
    const LFindPlayCommandEntry* entry = FindCommand(command);
    return LKeyToCommandMap{entry ? entry->key : LKey(), command};
}

// Rows with the id -1 bracket a group: one with a title begins it and one with a null title ends
// it, as around "Compartir". A row with the id 0 stands between groups. Each beginning needs its
// end, the outermost included.
const LMenuItem LFindPlayBrowser::findMenu[25] = {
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

// Dispatches every command of the window. The table is asked first, then the switch takes the
// window's own controls and notifications, and what remains goes to the base class. A command that
// has a table entry never reaches the switch, so a case added for it there would not run.
void LFindPlayBrowser::Command(int command, int detail)
{
    LDebug::Log("LFindPlayDlg<T>::Command wID = ", command, false);
    // The commands of the menus and the keys: run once what they need is there.
    if (const LFindPlayCommandEntry* entry = FindCommand(command)) {
        // With CurrentRow and no current row the command is dropped silently, and it is not passed
        // on to the base class either.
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
        // These controls alter what is listed, so a click on any of them scans again at once.
        SetupList();
        break;
    case kCmFindPlayFolderTyped: {
        char typed[LSTR] = "";
        // Only the field of the selected radio button counts. Editing the other folder changes
        // nothing in the list until its button is chosen.
        GetText(GetRadioCheck(kFindPlayAlternativeRadio) ? kFindPlayAlternativeFolder : kFindPlayDefaultFolder, typed);
        if (strcmp(typed, szScannedFolder) != 0)
            SetupList();
        break;
    }
    case kFindPlayAlternativeBrowse:
        LDebug::Log("LFindPlayDlg::CmBrowseFolder", false);
        // A cancelled folder dialog returns false, and the list is left as it was.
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
        // Ends here, so the base class does not receive this id.
        break;
    case kCmFindPlayRightClick:
        TrackRecordingsMenuCore();
        break;
    case kCmFindPlaySelectionChanged:
        // The row may be -1 when nothing is current. EnableControls follows because the commands
        // available depend on the selection.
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
        // The titles come from the command table, and choosing one sends its id back through
        // Command, where the table runs it.
        menu.AppendMenuItem(kCmFindPlayUploadGoogleDrive, MenuRow(kCmFindPlayUploadGoogleDrive).text, 328);
        menu.AppendMenuItem(kCmFindPlayUploadDropbox, MenuRow(kCmFindPlayUploadDropbox).text, 329);
        LRectangle bounds{};
        GetToolBarItemBounds(kCmFindPlayUpload, bounds);
        // The left and bottom edges of the button place the menu directly beneath it.
        DisplayPopupMenuAtPointLeftAlign(menu, LPoint{bounds.left, bounds.bottom});
        break;
    }
    case kCmFindPlayUploadOther1:
    case kCmFindPlayUploadOther2:
    case kCmFindPlayUploadOther3:
        // These ids have no service behind them: they only leave a message in the log.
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

// The speed is stored before CmPlay runs, so a value left by an earlier slow or fast playback is
// not in force. The space key, the toolbar and a double click all arrive here through the table.
void LFindPlayBrowser::CmPlayNormalSpeed()
{
    LUserSettingSetString("FindPlay", "CurrentSpeed", "100");
    CmPlay();
}

void LFindPlayBrowser::CmEditAndRescan()
{
    // The folder is read again only if CmEdit reports success; otherwise the list and its
    // selection stay untouched.
    if (CmEdit())
        SetupList();
}

// Only opens the label for editing; the file is not renamed here. The table asks for no row, so
// the test is made here: with none or several selected, nothing happens.
void LFindPlayBrowser::CmRename()
{
    LDebug::Log("LFindPlayDlg<T>::CmRename", false);
    if (LVGetSelCount(kFindPlayList) == 1)
        LVEditCurLabel(kFindPlayList);
}

// Uses the field's present text as the starting folder and writes the choice back. It does not
// rescan: the true result tells Command that there is something to do.
bool LFindPlayBrowser::BrowseFolderInto(int field)
{
    char folder[LSTR] = "";
    GetText(field, folder);
    if (!LFile::BrowseFolder(hwndDlg, folder, "Localizar carpeta de grabaciones para buscar y reproducir...", nullptr))
        return false;
    SetText(field, folder);
    return true;
}

void LFindPlayBrowser::RevealCurrentRecording()
{
    const int row = LVGetCurSel(kFindPlayList);
    // Needed although one table entry already asks for a current row: kCmFindPlayOpenInFolder runs
    // this method without that condition.
    if (row < 0)
        return;
    char path[LSTR];
    RowFilePath(row, path);
    LRevealInFinder(path);
}

void LFindPlayBrowser::OpenFilterDialog()
{
    // This dialog exists only for the length of the call and works with the browser's column
    // table, while the folder and play options dialogs are members that last as long as the
    // browser.
    LViewFilterDialog<LFindPlayRows> dialog(recordings.columns);
    dialog.Open(hwndDlg);
}

void LFindPlayBrowser::OpenFolderDialog()
{
    outputDialog.Open(hwndDlg);
}

void LFindPlayBrowser::OpenPlayOptionsDialog()
{
    playOptionsDialog.Open(hwndDlg);
}

// Builds the context menu anew each time from findMenu and sets its items by the selection at that
// moment. With three rows selected, playing, saving and deleting are available while editing and
// renaming are greyed, since those need exactly one.
void LFindPlayBrowser::TrackRecordingsMenuCore()
{
    LPopupMenu menu;
    // Starts after row 0, the title of the whole menu, which a context menu does not show.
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

// Offers a key in turn to the player, the find field, the command keys and the closing of the
// window; true means that the key was used. The order matters, because the same key can have a
// meaning at several of these stages.
bool LFindPlayBrowser::EvKeyDown(LKey key)
{
    // Return ends the field's editing but leaves it the focus, and no end of editing follows when
    // it loses the focus afterwards: the window says where the focus is.
    bFindTextHasFocus = IsControlFocus(kFindPlayFindText);
    if (IsPlayerOpen() && PlayerKeyDown(key))
        return true;
    // The space is also the key of the play command. Returning false before the key table is
    // consulted lets it be typed into the search text.
    if (key.uKey == ' ' && bFindTextHasFocus)
        return false;
    // Return in the find field scans at once with the text as it stands.
    if (key.uKey == LKey::kReturnWord && bFindTextHasFocus) {
        SetupList();
        return true;
    }
    if (pKeyCommands && LKeyHandler::MapKeyToCommand(*this, key, pKeyCommands, nKeyCommands))
        return true;
    // Comes after the player, so an Escape that the player uses does not also close the browser.
    if (key.uKey == LKey::kEscapeWord || key.uKey == (LKey::kCommand | 'W')) {
        Close(IDCANCEL);
        return true;
    }
    return false;
}

// Finds the row whose full path equals the player's, letter for letter. The paths are built with
// the folder chosen now, so after a change of folder, or when the filter has removed the
// recording, the answer is -1.
int LFindPlayBrowser::FindPlayingRow()
{
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    const int count = LVGetCount(kFindPlayList);
    for (int row = 0; row < count; row++) {
        char path[LSTR];
        recordings.filePath(*this, kFindPlayList, row, folder, path);
        if (strcmp(path, playerInfo.szPath) == 0)
            return row;
    }
    return -1;
}

void LFindPlayBrowser::EvInterWinMessage(int messageId, long data1, long data2)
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
        // The ends do not wrap round: in a list of five, next from row 4 gives 5 and previous from
        // row 0 gives -1, and both leave the playback alone.
        if (next < 0 || next >= LVGetCount(kFindPlayList))
            break;
        // CmPlay takes no row, so the neighbour has to be made current before it is called.
        LVSetCurSel(kFindPlayList, next);
        CmPlay();
        break;
    }
    default:
        break;
    }
    // The breaks above leave only the switch, so the controls are brought up to date after every
    // message, even one that was ignored.
    EnableControls();
}

void LFindPlayBrowser::EvPlayDeviceChanged()
{
    // Reads the stored device again, with the same setting that AddControls used, so the list
    // follows a change made outside this window's own list.
    PDLSetSoundPlayDevice(kFindPlayDeviceList, LFindPlayDeviceFromSetting("Player", "Device"));
}
