/*
 * Backs up a list of recordings by converting each to one chosen format, into a folder or onto a
 * data disc. The dialog and the job share no objects: CmOk stores the choices as user settings,
 * and Process reads them back when it runs. Process copies each recording to a private staging
 * folder, opens the copy, picks an output name and encodes. For a disc the outputs stay in
 * staging, and BurnStaged then lists them with an index page and runs the burner. Failure or a
 * stop ends the whole run, while a file the user chooses to skip does not.
 */
#include "kitbase/snd/audiofilebackup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/lcomponent.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lcomponentdownload.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/dlgaudiofilebackup.h"
#include "kitbase/snd/laiffile.h"
#include "kitbase/snd/lgsmfile.h"
#include "kitbase/snd/lindexpage.h"
#include "kitbase/snd/llamedll.h"
#include "kitbase/snd/lmp3encodesink.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lsourcetosink.h"
#include "kitbase/snd/lwavefile.h"

namespace {

// Both the dialog and the job read this section, so a renamed key has to change on both sides.
const char* const kSection = "Backup";
// The position in this list is the format number: CmOk saves the selected index as "Compression",
// and Process uses it as a kBackupFormat value. Reordering the texts would change the meaning of
// settings already saved.
const char* const kFormats[] = {"GSM", "MP3: velocidad de bits constante 8kb/seg",
                                "MP3: velocidad de bits constante 16kb/seg", "WAV: (GSM 6.10) 4kb/seg"};

std::string Setting(const char* item)
{
    // A setting that was never saved comes back as "", which the callers treat as their default.
    char value[LSTR] = "";
    LUserSettingGetString(kSection, item, "", value);
    return value;
}

bool IsDiscSetting(const std::string& value)
{
    // Just the first character counts: "1" is disc, while "0" and an unset value mean folder.
    return !value.empty() && value[0] != '0';
}

// "Compression": none is WAV-GSM; anything but a whole decimal number is no format.
int FormatFromSetting(const std::string& value)
{
    if (value.empty())
        return kBackupFormatWaveGSM;
    char* end = nullptr;
    errno = 0;
    const long n = strtol(value.c_str(), &end, 10);
    // "2" gives 2, while "2x" stops at the x and gives -1. The upper bound keeps the cast to int
    // from overflowing. A number within it that has no format still passes here and is refused
    // later, when LBackupOutputName returns an empty name.
    if (errno || !end || *end || end == value.c_str() || n < 0 || n > 1000)
        return -1;
    return (int)n;
}

// The final extension of a file name (from its last dot), "" without one.
const char* ExtensionOf(const char* name)
{
    const char* dot = strrchr(name, '.');
    return dot ? dot : "";
}

// After the last '/' or '\'.
std::string FileOf(const char* path)
{
    // Both kinds of slash separate, and a path that ends in one gives "", which Process rejects as
    // a failed item.
    const char* start = path;
    for (const char* c = path; *c; c++)
        if (*c == '/' || *c == '\\')
            start = c + 1;
    return start;
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The reader of the file's final extension, whatever its case.
LSoundSource OpenSourceByExtension(const char* path)
{
    // The extension is looked up in the file name alone, so a dot in a folder name, as in
    // "/a.gsm/x", is not mistaken for one.
    const std::string file = FileOf(path);
    const char* extension = ExtensionOf(file.c_str());
    if (strcasecmp(extension, ".wav") == 0)
        return LWaveFile::OpenSource(path);
    if (strcasecmp(extension, ".gsm") == 0)
        return LSoundSource(new LGSMFileSource(path));
    // Comparing four characters lets ".aif", ".aiff" and ".aifc" all through to the same reader.
    if (strncasecmp(extension, ".aif", 4) == 0)
        return LAifFile::OpenSource(path);
    // Whatever is left, including a file without an extension, is tried as MP3, and the caller
    // learns from Error() if that did not work.
    return LMP3File::OpenSource(path, false);
}

// A name not written yet in this run: "a.wav", else "a (2).wav", "a (3).wav"...
std::string UnusedInRun(const std::string& folder, const std::string& name, const std::set<std::string>& written)
{
    // The check is against this run's outputs and not the disk; files that were there before are
    // handled by the overwrite question in Process.
    std::string path = Join(folder, name);
    if (!written.count(path))
        return path;
    const size_t dot = name.rfind('.');
    // A name whose last dot comes first, such as ".wav", is all stem, so its second use becomes
    // ".wav (2)".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int n = 2;; n++) {
        path = Join(folder, stem + " (" + std::to_string(n) + ")" + extension);
        if (!written.count(path))
            return path;
    }
}

bool MakePrivateFolder(const std::string& path)
{
    // Mode 0700 keeps other users out of the recordings. A path that already exists counts as
    // success.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    // lstat does not follow symbolic links, so a link is not a regular file here, even if it
    // points to one.
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// How the run treats files already at the destination: it starts with Ask, and a ticked "do this
// for all" moves it to one of the others for the remaining items.
enum class Overwrite { Ask, SkipAll, OverwriteAll };

// One recording into the output, reporting into the job's progress. 0, 1 or 2.
lprresult_t Encode(LProcessInterface& p, int format, LSoundSource& source, const std::string& copy,
                   const std::string& output)
{
    switch (format) {
    case kBackupFormatGSM:
        if (strcasecmp(ExtensionOf(FileOf(copy.c_str()).c_str()), ".gsm") == 0) {
            // Already GSM: the bytes as they are. A copy that fails is a failed item.
            source.Close();
            return LFile::CopyFile(copy.c_str(), output.c_str()) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
        }
        {
            LPRSourceToSink job;
            job.lssSource = source;
            job.lsnkSink = LSoundSink(new LGSMFileSink(output.c_str()));
            return Process(p, job);
        }
    case kBackupFormatMP3At8:
    case kBackupFormatMP3At16: {
        LMp3EncodeSource job;
        job.lssSource = source;
        job.szMp3OutFilePath = output.c_str();
        // Just the two MP3 formats reach this case, so the one that is not 8 is 16.
        job.Settings.CBRBitRate = format == kBackupFormatMP3At8 ? 8 : 16;
        return Process(p, job);
    }
    case kBackupFormatWaveGSM: {
        LPRSourceToSink job;
        job.lssSource = source;
        job.lsnkSink = LSoundSink(new LGSMWaveSink(output.c_str(), 8000));
        return Process(p, job);
    }
    default:
        return LPROCESS_FAILED;
    }
}

// The disc's half: the list of staged files and the index page, then the burner, waited for.
lprresult_t BurnStaged(LProcessInterface& p, const std::string& temp)
{
    // Encoding has filled the first half of the progress bar by now; the burner gets the second
    // half below.
    p.SetStatus("Esperando por Discora", 0);
    const std::string iso = Join(temp, "iso.txt");
    std::string list;
    LList<LBackupItem> staged;
    LFile::FolderIterator entries;
    for (bool more = entries.Open(temp.c_str(), "*"); more; more = entries.Next()) {
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        const std::string name = entries.GetFile();
        const std::string path = Join(temp, name);
        // A line break would put another path on the burner's list.
        if (name.find_first_of("\r\n") != std::string::npos) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "a name with a line break is left out");
            continue;
        }
        // Subfolders and symbolic links are left off the disc.
        if (!IsRegularFile(path))
            continue;
        // The filter matches the three extensions LBackupOutputName can give, in any case. It also
        // keeps other files in the folder, such as iso.txt, off the list.
        const char* dot = strrchr(name.c_str(), '.');
        if (!dot || (strcasecmp(dot, ".wav") != 0 && strcasecmp(dot, ".mp3") != 0 && strcasecmp(dot, ".gsm") != 0))
            continue;
        // The burner's list holds one full path per line, which is why names with line breaks were
        // dropped above.
        list += path + "\n";
        staged.AddTop(new LBackupItem(path.c_str()));
    }
    const std::string index = Join(temp, "index.html");
    LCompressFile::CreateIndexHtml(index.c_str(), staged);
    // The index page is added by hand, as the loop has already ended and its extension filter
    // would not accept ".html".
    list += index + "\n";
    if (!LIndexPageWritePrivateFile(iso.c_str(), list))
        LDebug::Log("Process(LCompressFile) the burner's list could not be written", true);

    std::string arguments = "-clear -show -type data -label RECORDINGBACKUP -list";
    // The list's path must follow "-list" directly, so it is appended here, before the closing
    // options. If it cannot be quoted, the burner is not started.
    if (!LLaunchQuoteArgument(arguments, iso.c_str())) {
        p.SetError("Error al iniciar Discora");
        return LPROCESS_FAILED;
    }
    arguments += " -burn -exit";
    LProcessInterfaceSubProcess launchProgress(p, 0.5, 0.5);
    // The launch holds a pointer into arguments, so that string must stay unchanged until Process
    // returns.
    const LLaunchApplication launch = {true, "Discora", arguments.c_str()};
    const lprresult_t result = Process(launchProgress, launch);
    if (result == LPROCESS_FAILED) {
        p.SetError("Error al iniciar Discora");
        return LPROCESS_FAILED;
    }
    return result == LPROCESS_STOPPED ? LPROCESS_STOPPED : LPROCESS_COMPLETE;
}

} // namespace

LBackupItem::LBackupItem(const char* fullPath)
{
    // A null path becomes an empty one, and a path longer than the field is cut but still
    // terminated.
    snprintf(path, sizeof path, "%s", fullPath ? fullPath : "");
}

bool LCompressFile::CreateIndexHtml(const char* path, LList<LBackupItem>& items)
{
    LIndexPage page(LIndexPageKind::Backup);
    // Rows follow the list's order, one for each item.
    for (LBackupItem* item = items.pHead; item; item = LList<LBackupItem>::NextOf(item))
        page.AddRow(item->path, nullptr);
    return page.Write(path);
}

std::string LBackupOutputName(const char* fileName, int format)
{
    const char* extension = nullptr;
    switch (format) {
    case kBackupFormatGSM:
        extension = ".gsm";
        break;
    case kBackupFormatMP3At8:
    case kBackupFormatMP3At16:
        extension = ".mp3";
        break;
    case kBackupFormatWaveGSM:
        extension = ".wav";
        break;
    default:
        // An empty name is the signal for an unknown format; Process turns it into an error before
        // anything is encoded.
        return "";
    }
    std::string name = FileOf(fileName ? fileName : "");
    // Only the last extension is replaced: "/m/a.b.aif" as WAV gives "a.b.wav". Two inputs such as
    // "a.wav" and "a.aif" therefore get the same name, which UnusedInRun sorts out.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name + extension;
}

// Runs the whole backup from the saved settings: staging, destination, one pass over the items
// and, for a disc, the burn. Files finished before a failure or a stop are not removed from a
// destination folder.
lprresult_t Process(LProcessInterface& p, LCompressFile& job)
{
    LDebug::Log("Process(LCompressFile)", false);
    const bool disc = IsDiscSetting(Setting("CompressCD"));

    // The run's own staging folder, private to the user and gone when the run ends.
    LFileTempFolder staging;
    if (!staging.GetFolder()[0]) {
        p.SetError("No se encontró archivo.");
        return LPROCESS_FAILED;
    }
    // Outputs for the disc and working copies get separate folders. BurnStaged lists all audio in
    // "Temp", so copies kept there would be burned too, and a GSM copy could share its path with
    // its own output.
    const std::string temp = Join(staging.GetFolder(), "Temp");
    const std::string copies = Join(staging.GetFolder(), "TempCopy");
    if (!MakePrivateFolder(temp) || !MakePrivateFolder(copies)) {
        p.SetError("No se encontró archivo.");
        return LPROCESS_FAILED;
    }

    std::string destination;
    if (disc) {
        destination = temp;
    } else {
        destination = Setting("CompressFolder");
        // Without a chosen folder, the "Temp" subfolder of the application's user data is used.
        // Either way the folder must already exist, as it is not created here.
        if (destination.empty()) {
            char folder[LSTR] = "";
            LFile::GetUserDataFolderAppSubFolder("Temp", folder);
            destination = folder;
        }
        if (!LFile::TestFolderExists(destination.c_str())) {
            p.SetError("Directorio de seguridad no existe. Verifique el nombre e intente otra vez.");
            return LPROCESS_FAILED;
        }
    }
    const int format = FormatFromSetting(Setting("Compression"));

    p.SetStatus(disc ? "Codificando audio" : "Copiando archivo", 0);
    // A disc run leaves the upper half of the progress to the burner; a folder run uses all of it.
    const double range = disc ? 0.5 : 1.0;
    int count = 0;
    for (LBackupItem* item = job.items.pHead; item; item = LList<LBackupItem>::NextOf(item))
        count++;
    // Each item gets an equal part of the range, and the test avoids dividing by zero for an empty
    // list. With four items, a share is 0.25 for a folder and 0.125 for a disc.
    const double share = count ? range / count : 0;
    Overwrite mode = Overwrite::Ask;
    // The outputs of this run: a later one never replaces an earlier one.
    std::set<std::string> written;
    int done = 0;
    // done advances in the loop header, so an item skipped with continue still counts and the next
    // one starts at the right progress.
    for (LBackupItem* item = job.items.pHead; item; item = LList<LBackupItem>::NextOf(item), done++) {
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        // For the third of four items on a disc, done is 2 and start is 0.25: the copy reports
        // from 0.25 to 0.3125 and the encoder from there to 0.375.
        const double start = done * share;
        p.SetProgress(start);
        const std::string file = FileOf(item->path);
        // Inputs from different folders may share a file name and so this path. That works because
        // each copy is unlinked before the next item begins.
        const std::string copy = Join(copies, file);

        LProcessInterfaceSubProcess copyProgress(p, start, share / 2);
        const LProcessCopyFile copyJob = {item->path, copy.c_str()};
        const lprresult_t copied = Process(copyProgress, copyJob);
        if (copied == LPROCESS_STOPPED)
            return LPROCESS_STOPPED;
        if (copied != LPROCESS_COMPLETE || file.empty() || !LFile::TestFileExists(copy.c_str())) {
            p.SetError("No se encontró archivo.");
            return LPROCESS_FAILED;
        }
        p.SetProgress(start + share / 2);

        // Reading from the copy means the original recording is not touched again after the copy
        // step.
        LSoundSource source = OpenSourceByExtension(copy.c_str());
        if (source.Error()) {
            p.SetError("No se puede leer el audio del archivo");
            return LPROCESS_FAILED;
        }
        const std::string name = LBackupOutputName(file.c_str(), format);
        if (name.empty()) {
            p.SetError("Formato de salida no es válido");
            return LPROCESS_FAILED;
        }
        // Two inputs named "a.wav" from different folders end up as "a.wav" and "a (2).wav"
        // instead of the second replacing the first.
        const std::string output = UnusedInRun(destination, name, written);

        // A file found here was not written by this run, since UnusedInRun avoids those names.
        // Without an owner view there is nowhere to show the question, so encoding goes ahead.
        if (!disc && job.pOwnerView && LFile::TestFileExists(output.c_str())) {
            // Under SkipAll this stays false and no question is asked, so the item falls through
            // to the skip below.
            bool write = mode == Overwrite::OverwriteAll;
            if (mode == Overwrite::Ask) {
                char text[LSTR * 2];
                snprintf(text, sizeof text,
                         "La carpeta de destino ya tiene un archivo con el mismo nombre:\n\n    %s\n\n¿Sobrescribir "
                         "este archivo?",
                         FileOf(output.c_str()).c_str());
                bool forAll = false;
                // Answer 1 overwrites and 3 skips; any other answer stops the whole run. The tick
                // box matters just for the first two, where it sets the mode for later items.
                const int answer = LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(
                    job.pOwnerView, text, "¿Sobrescribir archivo?", "Hacer esto para todo", forAll, "Sobrescribir",
                    "Omitir", "Cancelar", LALERT_DEFAULT_SECOND);
                if (answer == 1) {
                    write = true;
                    if (forAll)
                        mode = Overwrite::OverwriteAll;
                } else if (answer == 3) {
                    if (forAll)
                        mode = Overwrite::SkipAll;
                } else {
                    return LPROCESS_STOPPED;
                }
            }
            // The skipped name is not added to written, so a later item with the same output name
            // meets the existing file again and, under Ask, asks again.
            if (!write) {
                source.Close();
                unlink(copy.c_str());
                p.SetProgress(start + share);
                continue;
            }
        }

        LProcessInterfaceSubProcess encodeProgress(p, start + share / 2, share / 2);
        const lprresult_t encoded = Encode(encodeProgress, format, source, copy, output);
        // Closed whatever the result, and before the copy is unlinked. For a plain GSM copy Encode
        // has already closed the source, so this is a second Close.
        source.Close();
        if (encoded == LPROCESS_STOPPED)
            return LPROCESS_STOPPED;
        if (encoded != LPROCESS_COMPLETE) {
            p.SetError("Error codificando audio");
            return LPROCESS_FAILED;
        }
        // Recorded only after a successful encode, so the set holds finished outputs.
        written.insert(output);
        unlink(copy.c_str());
        p.SetProgress(start + share);
    }
    if (!disc)
        return LPROCESS_COMPLETE;
    // The burner reads the staged files: they stay until it is done with them.
    staging.RemoveWhenUnused(gLLaunchHandedFolderGraceMs, LLAUNCH_HANDED_FOLDER_BOUND_MS);
    return BurnStaged(p, temp);
}

// ---- The dialog

bool LAudioFileBackup::Open(LWindowHandle parent)
{
    return LDialog::Open(parent, kOpenGenDataAUDIOFILEBACKUP);
}

void LAudioFileBackup::InitDialog()
{
    LDebug::Log("LAudioFileBackup::InitDialog", false);
    const bool disc = IsDiscSetting(Setting("CompressCD"));
    SetRadioCheck(IDC_BACKUP_DISC, disc);
    SetRadioCheck(IDC_BACKUP_FOLDER, !disc);
    SetText(IDC_BACKUP_FOLDER_PATH, Setting("CompressFolder").c_str());
    for (const char* format : kFormats)
        PDLAddString(IDC_BACKUP_FORMAT, format);
    const int format = FormatFromSetting(Setting("Compression"));
    // A saved value that is no valid format shows as WAV GSM, the same choice an unset value
    // gives.
    PDLSetCurSel(IDC_BACKUP_FORMAT, format >= 0 && format <= kBackupFormatWaveGSM ? format : kBackupFormatWaveGSM);
    const double scale = GetBackingScaleFactor();
    // Each part is rounded by itself: at scale 2 with a character height of 32, this is 416 + 39 +
    // 30 = 485 pixels.
    const int bottom = (int)(208 * scale) + (int)lroundf(1.23f * charHeightPixels) +
                       (int)lroundf(0.94f * charHeightPixels);
    LayoutOkCancelHelpSpecial(IDC_BACKUP_DEFAULTS, 0, 0, (int)(kOpenGenDataAUDIOFILEBACKUP.width * scale), bottom);
    // Has to come after the radio buttons are set, because it reads their state.
    EnableControls();
}

void LAudioFileBackup::EnableControls()
{
    // The path and the browse button matter for a folder backup alone, so they are disabled when
    // disc is chosen.
    const bool folder = GetRadioCheck(IDC_BACKUP_FOLDER);
    for (int cid : {IDC_BACKUP_FOLDER_PATH, IDC_BACKUP_BROWSE})
        EnableControl(GetControlHandle(hwndDlg, cid), folder);
}

void LAudioFileBackup::Command(int id, int detail)
{
    switch (id) {
    case IDC_BACKUP_DEFAULTS:
        CmRestoreDefaults();
        break;
    case IDC_BACKUP_BROWSE:
        CmBrowseFolder();
        break;
    default:
        LDialog::Command(id, detail);
        break;
    }
}

void LAudioFileBackup::CmRestoreDefaults()
{
    LDebug::Log("LAudioFileBackup::CmRestoreDefaults", false);
    // These changes stay on screen until CmOk saves them. The "HideBackupMessage" setting below is
    // different: it is written at once, so the warning returns even if the dialog is then
    // cancelled.
    SetRadioCheck(IDC_BACKUP_DISC, false);
    SetRadioCheck(IDC_BACKUP_FOLDER, true);
    SetText(IDC_BACKUP_FOLDER_PATH, "");
    PDLSetCurSel(IDC_BACKUP_FORMAT, kBackupFormatWaveGSM);
    LUserSettingSetString(kSection, "HideBackupMessage", "0");
    EnableControls();
}

void LAudioFileBackup::CmBrowseFolder()
{
    LDebug::Log("BackupDlg::CmBrowseFolder", false);
    char folder[LSTR] = "";
    // Browsing starts at the saved folder, not at text typed since, and at the user's music folder
    // when none is saved.
    LUserSettingGetString(kSection, "CompressFolder", "", folder);
    if (!folder[0])
        LFile::GetUserMusicFolder(folder);
    // The text changes only when the browser returns true; the setting itself waits for CmOk.
    if (LFile::BrowseFolder(hwndDlg, folder, "Examinar por la carpeta de red o red local", nullptr))
        SetText(IDC_BACKUP_FOLDER_PATH, folder);
}

// Checks and saves the choices but does not start the backup itself. Returning false refuses the
// OK: the user declined the warning, no MP3 encoder could be had, or the folder is empty.
bool LAudioFileBackup::CmOk()
{
    LDebug::Log("LAudioFileBackup::CmOk", false);
    const std::string hide = Setting("HideBackupMessage");
    if (hide.empty() || hide[0] == '0') {
        bool ticked = false;
        const bool go = LAlertWithButtonTextAndCheckBox::DisplayYesNo(
            hwndDlg, "Cualquier copia de seguridad anterior será sobrescrita. ¿Desea continuar?",
            "Archivos serán sobrescritos", "No volver a mostrar esto.", ticked, "Copiar", "No copiar",
            LALERT_DEFAULT_SECOND);
        // Saved before the answer is looked at, so a tick hides the warning next time even if the
        // user chose not to copy.
        LUserSettingSetString(kSection, "HideBackupMessage", ticked ? "1" : "0");
        if (!go)
            return false;
    }
    const int format = PDLGetCurSel(IDC_BACKUP_FORMAT);
    if (format == kBackupFormatMP3At8 || format == kBackupFormatMP3At16) {
        // The distribution's encoder serves as well as the component: only without either is
        // the component fetched (one that cannot be trusted counts as none).
        char path[LSTR] = "";
        std::string system;
        // The order matters: && stops at the first encoder found, so the download is reached only
        // when neither the component nor a system library is there.
        if (!LComponentIsComponentInstalled(LLAME_COMPONENT_KEY, path) &&
            !LLameFindTrustedSystemLibrary(system) &&
            !LComponentGetPathDownload(LLAME_COMPONENT_KEY, path, hwndDlg))
            return false;
    }
    const bool disc = GetRadioCheck(IDC_BACKUP_DISC);
    // A negative index means nothing is selected and is saved as WAV GSM, so the job does not get
    // a format it would refuse.
    LUserSettingSetString(kSection, "Compression", std::to_string(format < 0 ? kBackupFormatWaveGSM : format).c_str());
    LUserSettingSetString(kSection, "CompressCD", disc ? "1" : "0");
    // A disc needs no folder, and the one saved earlier is kept for the next folder backup.
    if (disc)
        return true;
    char folder[LSTR] = "";
    GetText(IDC_BACKUP_FOLDER_PATH, folder);
    if (!folder[0]) {
        PopupBoxError("La carpeta seleccionada es inválida para la compresión");
        return false;
    }
    LUserSettingSetString(kSection, "CompressFolder", folder);
    return true;
}

void LAudioFileBackup::CmHelp()
{
    LDebug::Log("LAudioFileBackup::CmHelp", false);
    LDebug::Log("Page:", "audiofilebackup", false);
    LOpenHelpPage(hwndDlg, "audiofilebackup");
}

bool LOpenAudioFileBackup(LWindowHandle parent)
{
    LDebug::Log("LAudioFileBackup::Open", false);
    LAudioFileBackup dialog;
    return dialog.Open(parent);
}
