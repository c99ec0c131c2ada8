// The recordings browser's operations on recordings: playing, renaming in place, saving copies,
// moving to the Trash, mailing, uploading and handing them to the editor and the converter.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lemailsend.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/snd/lfindplaydlg.h"
#include "kitbase/snd/lfindplayupload.h"

// ---- Operations on recordings

const char* LFindPlayBrowser::GetFileFilterFromExtension(const char* extension)
{
    // Extensions are listed with their dot and compared without regard to letter case, so ".flac"
    // finds ".FLAC".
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
    // Also the answer for a null extension. CmSaveAs compares against this very text to recognise
    // an unknown type, so the two must be changed together.
    return "Todos los archivos (*.*)";
}

// Plays the current row, from the offset kept for that recording if there is one. The path is left
// in playerInfo, where CmPlaySpeedAdjusted later looks to see whether the same recording is still
// the one loaded.
void LFindPlayBrowser::CmPlay()
{
    LDebug::Log("LFindPlayDlg::CmPlay", false);
    const int row = LVGetCurSel(kFindPlayList);
    if (row < 0)
        return;
    LSettingSetSoundPlayDevice("Player", "Device", PDLGetSoundPlayDevice(kFindPlayDeviceList, false));
    playerInfo.options = LPLAYER_OPTION_PREVIOUS_TRACK | LPLAYER_OPTION_NEXT_TRACK | LPLAYER_OPTION_END_BEFORE_NEXT | 1;
    RowFilePath(row, playerInfo.szPath);
    LFile::_GetFileNameFromPath(playerInfo.title, playerInfo.szPath);
    // An offset kept for another recording would start this one at a stranger's place.
    const int64_t offset = LPlayerInfoFAPOffsetFor(playerInfo.szPath);
    // Zero means there is no place to resume for this path, so whatever is still kept is dropped.
    if (offset == 0)
        LPlayerInfoFAPClearOffset();

    if (IsPlayerOpen())
        ClosePlayer();
    player.parent = hwndDlg;
    // A player window that still exists is shown again; otherwise a new one is opened, and if that
    // fails nothing is played.
    if (player.IsWindowValid())
        player.ShowWindow(true);
    else
        player.OpenModeless(hwndDlg, "PlayDlg", 80, 30, 60, 20);
    if (!player.IsWindowValid())
        return;
    // The order matters: automatic playing is called off and the player stopped before the seek,
    // so that playback begins at the offset and not at a place left from before.
    player.CancelAutoPlay();
    player.CmStop();
    player.Seek(LSoundTime(offset));
    player.CmPlay();
}

// A new speed takes effect by starting the recording again through CmPlay. To keep that from going
// back to the beginning, the current position is stored first, provided the player holds the
// selected recording.
void LFindPlayBrowser::CmPlaySpeedAdjusted(int control, int low, int high)
{
    (void)low;
    (void)high;
    LDebug::Log("LFindPlayDlg::CmPlaySpeedAdjusted", false);
    const int row = LVGetCurSel(kFindPlayList);
    if (row < 0)
        return;
    char path[LSTR];
    RowFilePath(row, path);
    // Writes back the number as it was read, so the field shows the value that is stored below.
    UDSetInt(control, UDGetInt(control));
    char speed[32];
    snprintf(speed, sizeof speed, "%d", UDGetInt(control));
    // Whichever speed field was changed, the value goes under this one key, so the last one
    // adjusted counts.
    LUserSettingSetString("FindPlay", "CurrentSpeed", speed);
    // The same recording goes on where it is, also from a pause.
    if ((player.IsPlaying() || player.IsPaused()) && strcmp(playerInfo.szPath, path) == 0)
        LPlayerInfoFAPStoreOffset(path, player.GetPlayPosition().GetMilliseconds());
    // CmPlay finds the position just stored by its path: a recording paused at 12500 milliseconds
    // goes on from 12500.
    CmPlay();
}

// Returns false without touching the player unless exactly one row is selected and a row is
// current. Otherwise the player is closed before the file is handed to the editor, and the result
// is that of the launch.
bool LFindPlayBrowser::CmEdit()
{
    LDebug::Log("LFindPlayDlg::CmEdit", false);
    const int row = LVGetCurSel(kFindPlayList);
    if (LVGetSelCount(kFindPlayList) != 1 || row < 0)
        return false;
    if (IsPlayerOpen())
        ClosePlayer();
    char path[LSTR];
    RowFilePath(row, path);
    return LLaunchAurelle(hwndDlg, path, true);
}

// The result tells whether to go on, not whether the copy succeeded. It is false only when the
// copying was stopped; a failed copy is reported here and still gives true, so that CmSaveAs
// continues with the next recording.
bool LFindPlayBrowser::CopyRecording(const char* source, const char* target)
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

// Works in two ways. With at most one row selected, a save panel lets the person choose name and
// folder; with more, a folder is chosen and the recordings keep their names. Both begin in the
// folder last used and store the new choice.
void LFindPlayBrowser::CmSaveAs()
{
    LDebug::Log("LFindPlayDlg::CmSaveAs", false);
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    // With nothing selected the current row is taken, if there is one.
    if (LVGetSelCount(kFindPlayList) <= 1) {
        const int row = LVGetCurSel(kFindPlayList);
        if (row < 0)
            return;
        char source[LSTR];
        recordings.filePath(*this, kFindPlayList, row, folder, source);
        if (!LFile::TestFileExists(source))
            return;
        char start[LSTR] = "";
        LUserSettingGetString("FindPlay", "SaveFolder", "", start);
        if (!start[0])
            LFile::GetUserMusicFolder(start);
        char volume[LSTR];
        LFile::GetHumanReadableDriveFromPath(volume, start);
        // A file exactly as large as the free space is refused too, since the comparison is
        // "greater or equal".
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
        // The zero characters separate the parts, and two of them end the list. They are added as
        // single characters because appending the literal "\0" would add nothing. For ".FLAC" the
        // result is "FLAC (*.flac)", zero, "*.flac", zero, zero.
        types += '\0';
        if (extension[0] && strcmp(GetFileFilterFromExtension(extension), "Todos los archivos (*.*)") != 0) {
            types += "*";
            // The cast to unsigned char is needed because tolower is undefined for negative values
            // other than EOF, which a plain char outside ASCII can have.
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
            // Stored as soon as a name is chosen, so the folder is remembered even if the person
            // then declines to overwrite.
            LUserSettingSetString("FindPlay", "SaveFolder", start);
            // Onto itself: nothing to copy.
            if (strcmp(target, source) == 0 || LFindPlaySameFile(target, source))
                return;
            // The second button is the default, so confirming without reading does not overwrite.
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
        recordings.filePath(*this, kFindPlayList, row, folder, source);
        // A recording gone since the scan has nothing to copy.
        if (!LFile::TestFileExists(source))
            continue;
        // The free space is asked for again at each recording, because the copies before it have
        // used some. With 300 MB free and two recordings of 200 MB, the first is copied and the
        // second is listed as not fitting.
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
        // The question is left out once the person has ticked the box and agreed to overwrite.
        if (!repeat && LFile::TestFileExists(target)) {
            bool checked = false;
            const bool overwrite = LAlertWithButtonTextAndCheckBox::DisplayYesNo(
                hwndDlg,
                "Uno o más archivos seleccionados ya existen en esta ubicación. ¿Desea sobrescribir los archivos "
                "existentes?",
                "¿Sobrescribir archivos?", "Repetir la acción en todos los archivos", checked, "Sobrescribir",
                "Cancelar", LALERT_DEFAULT_SECOND);
            // Declining ends the whole run, not just this recording. Copies already made remain,
            // and the folder is still stored and the list of those that did not fit still shown.
            if (!overwrite)
                break;
            // Reached only after a yes, so the repeated answer can never be a refusal.
            repeat = checked;
        }
        // False means the person stopped the copying; a copy that merely failed does not end the
        // loop.
        if (!CopyRecording(source, target))
            break;
    }
    LUserSettingSetString("FindPlay", "SaveFolder", chosen);
    // Recordings that did not fit are gathered and named in one message at the end, instead of
    // interrupting the run for each.
    if (!notFitting.empty()) {
        std::string text = "No hay suficiente espacio libre para guardar los siguientes archivos:\n\n" + notFitting +
                           "\nLibere espacio e intente de nuevo.";
        LAlert::DisplayOkError(hwndDlg, text.c_str(), "Error al guardar");
    }
}

// Moves the selected recordings to the Trash after the password check and a confirmation. It stops
// at the first one that cannot be moved, then looks on the disk for what is left, reports it and
// rebuilds the list.
void LFindPlayBrowser::CmDelete()
{
    LDebug::Log("LFindPlayDlg::CmDelete", false);
    if (!CheckPasswordIfProtected() || LVGetSelCount(kFindPlayList) <= 0)
        return;
    // Taken before SetupList rebuilds the rows, to find the place again afterwards.
    const int current = LVGetCurSel(kFindPlayList);
    // Closed before the question is asked, so the player stays closed even if the answer is no.
    if (IsPlayerOpen())
        ClosePlayer();
    if (!LAlertWithButtonText::DisplayYesNo(hwndDlg,
                                            "¿Está seguro que desea enviar las grabaciones seleccionadas a la papelera?",
                                            "Eliminar", "Eliminar", "No", LALERT_DEFAULT_SECOND))
        return;
    // The paths are copied into strings of their own, as the string list ends with the inner
    // block. Entries marked as path errors and files no longer there are left out.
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
            // A file reported as missing is not a refusal, so it is not named to the person.
            if (why != LFile::kTrashMissing)
                refused = path;
            break;
        }
    }
    // Counts by looking at the disk, not by the results above. If the second of three is refused,
    // the first is gone and two are left: the refused one and the one never tried.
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
        // More than one left means that others besides the refused recording also stayed behind.
        if (left > 1)
            text += " Las demás grabaciones seleccionadas tampoco se movieron.";
        LAlert::DisplayOkWarning(hwndDlg, text.c_str(), "Eliminar");
    }
    SetupList();
    // The row number is kept, not the recording: after deleting row 3 the selection falls on the
    // one that moved up into its place. If the number is now past the end, the selection made by
    // SetupList stands.
    if (current >= 0 && current < LVGetCount(kFindPlayList)) {
        LVSetCurSel(kFindPlayList, current);
        LVEnsureVisible(kFindPlayList, current);
    }
    EnableControls();
}

// Works for exactly one selected recording; with none or several it does nothing.
void LFindPlayBrowser::CmSendEmail()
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

void LFindPlayBrowser::CmBackup()
{
    LDebug::Log("LFindPlayDlg::CmBackup", false);
}

void LFindPlayBrowser::CmLaunchDiscora()
{
    LDebug::Log("LFindPlayDlg::CmLaunchDiscora", false);
}

void LFindPlayBrowser::CmConvert()
{
    LDebug::Log("LFindPlayDlg::CmConvert", false);
}

void LFindPlayBrowser::CmTranscribe()
{
    LDebug::Log("LFindPlayDlg::CmTranscribe", false);
}

void LFindPlayBrowser::CmLaunchAurelle()
{
    LDebug::Log("LFindPlayDlg::CmLaunchAurelle", false);
    if (IsPlayerOpen())
        ClosePlayer();
    // If the editor is already running it is asked to come back with "-restore"; a launch through
    // the dialog is for when it is not.
    if (LIsApplicationRunning("Aurelle")) {
        LLaunchAurelle(hwndDlg, "-restore", false);
        return;
    }
    const LLaunchApplication launch = {false, "Aurelle", nullptr};
    LLaunchRunAsDialog(hwndDlg, launch, "Ejecutar Aurelle");
}

// Unlike the editor's command, this one goes straight to the launch without asking whether the
// program is already running.
void LFindPlayBrowser::CmLaunchConvira()
{
    LDebug::Log("LFindPlayDlg::CmLaunchConvira", false);
    if (IsPlayerOpen())
        ClosePlayer();
    LDebug::Log("LLaunchAppleApplication \"Convira\"", false);
    const LLaunchApplication launch = {false, "Convira", nullptr};
    LLaunchRunAsDialog(hwndDlg, launch, "Ejecutar Convira");
}

// Collects the paths of the selected rows in list order and passes them on together. They are
// copied out first, so the upload does not depend on the list.
void LFindPlayBrowser::UploadToCloud(int type)
{
    LDebug::Log("LFindPlayDlg<T>::UploadToCloud", false);
    std::vector<std::string> paths;
    const int count = LVGetCount(kFindPlayList);
    // Counting down the selected rows ends the loop early: with rows 3 and 7 selected, nothing
    // after row 7 is looked at.
    for (int row = 0, left = LVGetSelCount(kFindPlayList); row < count && left > 0; row++) {
        if (!LVGetSel(kFindPlayList, row))
            continue;
        char path[LSTR] = "";
        // The path is read from column 5 of the row rather than put together from folder, name and
        // extension.
        LVGetColumnString(kFindPlayList, row, 5, path);
        paths.push_back(path);
        left--;
    }
    LFindPlayUploadWindows windows(hwndDlg);
    LFindPlayUploadToCloud(type, paths, windows);
}

// ---- Renaming in place

void LFindPlayBrowser::EvLVLabelEditFinish(int cid, int row, const char* text)
{
    LDebug::Log("LFindPlayDlg<T>::EvLVLabelEditFinish (rename) cID: ", cid, false);
    char name[100];
    // The verdict is acted on further down, because refusing the name requires the old one to put
    // back into the row.
    const bool usable = LFindPlayRenameText(text, name, sizeof name);
    // The row whose name was edited, never the one selected now: a click on another row moves
    // the selection before the editing ends.
    char oldName[LSTR] = "";
    // Without the old name there is neither a file to rename nor a text to restore, so this is
    // only logged.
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
    // The name column holds no extension; it comes from column 2 and is added to both names.
    // Editing "Take 1" to "Take 2" on an ".mp3" row thus keeps the type. A missing extension or
    // dot is logged, and the rename goes on.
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
    // The second round is for a file that turns up between the check and the rename: the first try
    // fails with EEXIST, the person is asked, and the second may replace it.
    for (int attempt = 0; attempt < 2 && !renamed; attempt++) {
        if (!replace && (attempt > 0 || LFile::TestFileExists(newPath))) {
            if (!LAlertWithButtonText::DisplayYesNoWarning(
                    hwndDlg, "Ya existe ese nombre de archivo. ¿Desea sobrescribir el archivo existente?",
                    "El archivo ya existe", "Sí, sobrescribir el archivo", "No, voy a elegir otro nombre",
                    LALERT_DEFAULT_SECOND)) {
                // Rebuilding the list takes the typed name out of the row again.
                SetupList();
                return;
            }
            replace = true;
        }
        // One rename on the disk: never a copy and a deletion.
        renamed = LFindPlayRenameRecording(oldPath, newPath, replace, error);
        // Trying again helps only against a file in the way that may not yet be replaced. After a
        // yes, or on another error, the first failure is final.
        if (!renamed && (replace || error != EEXIST))
            break;
    }
    if (renamed) {
        SetupList();
        // The renamed recording stays the one selected (the scan selects the first row).
        for (int at = 0; at < LVGetCount(cid); at++) {
            char listed[LSTR] = "";
            if (LVGetString(cid, at, listed) && strcmp(listed, name) == 0) {
                // The row selected by the scan is released first; otherwise two rows would be
                // selected, and the commands that need exactly one would do nothing.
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
