// The browser's commands that hand the selected recordings to the companion programs and back
// them up.
#include <string>
#include <vector>

#include "findplay.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/snd/audiofilebackup.h"
#include "kitbase/snd/lfapdata.h"
#include "kitbase/snd/lindexpage.h"
#include "kitbase/snd/lsoundtime.h"

namespace {

// The path of a row, or false when its file has gone.
bool ExistingRowPath(LWindow& browser, int row, const char* folder, char* path)
{
    FAPData::GetAudioFilePath(browser, kFindPlayList, row, folder, path);
    // A row without a usable path is recognised by its text: the path buffer then equals
    // LFINDPLAY_PATH_ERROR. That comparison comes first, so the marker is never looked up as a
    // file name. The buffer is written either way, and callers use it only after a true result.
    return strcmp(path, LFINDPLAY_PATH_ERROR) != 0 && LFile::TestFileExists(path);
}

} // namespace

// Asks for the kind of CD, gathers the selected rows in one pass and then starts the burner once.
// The pass builds two things: the text of the burner's list, and the rows from which
// CreateIndexHtml makes the page that is burned along with the recordings.
void KelvaroFindPlayDlg::CmLaunchDiscora()
{
    LDebug::Log("LFindPlayDlg::CmLaunchDiscora", false);
    const int answer = LAlertWithButtonText::DisplayYesNoCancel(
        hwndDlg,
        "Puede grabar los archivos de audio en un CD de audio (para reproductores de CD normales), o grabar los "
        "archivos en un CD de datos (que guardará un mayor volumen de archivos comprimidos).",
        "Seleccionar tipo de CD", "Grabar como CD de audio", "Grabar como CD de datos", "Cancelar");
    // Only answers 1 and 3 name a disc type. Any other answer ends the command here, before the
    // player is closed or a temporary folder is made.
    const char* type = answer == 1 ? "audio" : answer == 3 ? "data" : nullptr;
    if (!type)
        return;
    if (IsPlayerOpen())
        ClosePlayer();
    const int count = LVGetCount(kFindPlayList);
    // Only a negative count starts the burner without arguments. A count of 0 goes on, and the
    // loop below then adds no recording.
    if (count < 0) {
        const LLaunchApplication launch = {false, "Discora", nullptr};
        LLaunchRunAsDialog(hwndDlg, launch, "Ejecutar Discora");
        return;
    }
    // The list and the page live in a private folder of this burn, gone once the burner (and
    // whatever it started) is done with it; nothing of the person's recordings folder is replaced.
    LFileTempFolder staging;
    staging.RemoveWhenUnused(gLLaunchHandedFolderGraceMs, LLAUNCH_HANDED_FOLDER_BOUND_MS);
    const std::string stagingFolder = staging.GetFolder();
    const std::string listPath = stagingFolder + "/temp.txt";
    const std::string pagePath = stagingFolder + "/index.html";
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    std::string list;
    LList<LFAPListItem> rows;
    for (int row = 0; row < count; row++) {
        if (!LVGetSel(kFindPlayList, row))
            continue;
        char path[LSTR];
        if (!ExistingRowPath(*this, row, folder, path))
            continue;
        // A line break would add a line of its own to the burner's list.
        if (strpbrk(path, "\r\n")) {
            LDebug::Log("LFindPlayDlg::CmLaunchDiscora a name with a line break is left out", false);
            continue;
        }
        // The list keeps the row order while the page reverses it: with rows 2 and 5 selected, the
        // list names 2 then 5, and the page shows 5 then 2.
        list += path;
        list += "\r\n";
        auto* item = new LFAPListItem;
        snprintf(item->szPath, sizeof item->szPath, "%s", path);
        item->iRow = row;
        // Highest row first.
        rows.AddTop(item);
    }
    // The folder test comes first, so with no temporary folder "/index.html" at the root is never
    // tried. The page enters the list only once it has been written, so the burner is not sent to
    // a page that does not exist.
    if (!stagingFolder.empty() && CreateIndexHtml(pagePath.c_str(), rows)) {
        if (pagePath.size() >= LSTR)
            LDebug::Log("Your string is longer than LSTR, please use LUTF8StringLongRef instead", true);
        list += pagePath + "\r\n";
    }
    // The same order of tests as for the page: an empty folder name must not turn into "/temp.txt"
    // at the root.
    if (stagingFolder.empty() || !LIndexPageWritePrivateFile(listPath.c_str(), list))
        LDebug::Log("LFindPlayDlg::CmLaunchDiscora the burner's list could not be written", true);
    // The list's path is one argument whatever the temporary folder's name holds.
    const std::vector<std::string> arguments = {"-clear", "-show", "-type", type, "-label", "RECORDINGBACKUP",
                                                "-list", listPath, "-burn", "-exit"};
    // The launch record holds only the vector's address, so the arguments must stay alive until
    // LLaunchRunAsDialog returns.
    const LLaunchApplication launch = {true, "Discora", nullptr, &arguments};
    LLaunchRunAsDialog(hwndDlg, launch, "Ejecutar Discora");
}

// Opens each recording just to measure its length and closes it before the next, so one source at
// a time is open however many rows are selected. The rows appear in the order of the given list.
// The result is that of writing the page.
bool KelvaroFindPlayDlg::CreateIndexHtml(const char* path, const LList<LFAPListItem>& rows) const
{
    LIndexPage page(LIndexPageKind::Burn);
    for (LFAPListItem* item = rows.pHead; item; item = LList<LFAPListItem>::NextOf(item)) {
        LSoundSource source = LFAPOpenSource(item->szPath);
        char duration[64] = "";
        LSoundTime(LFAPSourceLengthMs(source))._GetText(duration);
        source.Close();
        page.AddRow(item->szPath, duration);
    }
    return page.Write(path);
}

// Puts all selected rows into a single converter run, unlike CmTranscribe, which starts one run
// for each row.
void KelvaroFindPlayDlg::CmConvert()
{
    LDebug::Log("LFindPlayDlg::CmConvert", false);
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    std::vector<std::string> arguments = {"-clear", "-show"};
    const int count = LVGetCount(kFindPlayList);
    if (count <= 0)
        return;
    for (int row = 0; row < count; row++) {
        if (!LVGetSel(kFindPlayList, row))
            continue;
        char path[LSTR];
        FAPData::GetAudioFilePath(*this, kFindPlayList, row, folder, path);
        // Each path reaches the converter as one argument, whatever its name holds.
        arguments.push_back(path);
    }
    // Two arguments are just the fixed switches, so no row was selected and the player is left
    // alone. The number must follow any change to the switches above.
    if (arguments.size() == 2)
        return;
    if (IsPlayerOpen())
        ClosePlayer();
    const LLaunchApplication launch = {false, "Convira", nullptr, &arguments};
    LLaunchRunAsDialog(hwndDlg, launch, "Ejecutar Convira");
}

// Runs the transcriber once for each selected row, from the top down, and waits for each result
// before the next.
void KelvaroFindPlayDlg::CmTranscribe()
{
    LDebug::Log("LFindPlayDlg::CmTranscribe", false);
    if (LVGetCurSel(kFindPlayList) < 0)
        return;
    if (IsPlayerOpen())
        ClosePlayer();
    char folder[LSTR];
    GetRecordingsFolderCore(folder);
    const int count = LVGetCount(kFindPlayList);
    for (int row = 0; row < count; row++) {
        if (!LVGetSel(kFindPlayList, row))
            continue;
        char path[LSTR];
        // A row whose file has gone is passed over without ending the series.
        if (!ExistingRowPath(*this, row, folder, path))
            continue;
        const std::vector<std::string> argument = {path};
        const LLaunchApplication launch = {false, "Dictara", nullptr, &argument};
        // Any result other than LPROCESS_COMPLETE drops the remaining rows, so a run that was
        // broken off is not followed by the next one.
        if (LLaunchRunAsDialog(hwndDlg, launch, "Ejecutar Dictara") != LPROCESS_COMPLETE)
            break;
    }
}

void KelvaroFindPlayDlg::CmBackup()
{
    LDebug::Log("LFindPlayDlg::CmBackup", false);
    if (LOpenAudioFileBackup(hwndDlg)) {
        LCompressFile job;
        char folder[LSTR];
        GetRecordingsFolderCore(folder);
        const int count = LVGetCount(kFindPlayList);
        for (int row = 0; row < count; row++) {
            if (!LVGetSel(kFindPlayList, row))
                continue;
            char path[LSTR];
            FAPData::GetAudioFilePath(*this, kFindPlayList, row, folder, path);
            // The last selected row first.
            job.items.AddTop(new LBackupItem(path));
        }
        // The parent window hears of the backup only when the compression ran to its end; another
        // result posts nothing.
        if (ProcessRunAsDialog(hwndDlg, "Comprimiendo archivos...", job) == LPROCESS_COMPLETE)
            PostInterWinMessage(GetParentHandle(hwndDlg), LFINDPLAY_MSG_BACKEDUP, 0, 0);
    }
    // Reached whether or not a backup was made, so the selection goes back to the first row in
    // both cases. The count test keeps row 0 from being chosen in an empty list.
    if (LVGetCount(kFindPlayList) > 0)
        LVSetCurSel(kFindPlayList, 0);
}
