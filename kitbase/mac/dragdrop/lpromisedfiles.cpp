/*
 * Obtains files that a drag source promises but has not written yet. The source is given a private
 * temporary folder as paste location, the user confirms or picks another folder, and Process polls
 * the temporary folder until the files are complete, then moves them if asked. The folder, the
 * finished paths and a cancellation are remembered under the drag's sequence number, so that
 * entering again with the same drag neither copies nor asks twice. The paste location must be set
 * before the promise is requested.
 */
#include "kitbase/mac/lpromisedfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/url.h"

const char kPromisedFileDraggingItemType[] = "com.apple.UXCollectionView.draggingitem";
const char kPromisedFilesSettingSection[] = "Settings";
const char kPromisedFilesSettingKey[] = "PasteboardPromisedFilesDestinationFolder";

namespace {

// The drag a folder was prepared for, by its sequence number; none between drags.
bool bDragCached = false;
unsigned long dragInfoCached = 0;
char szPromisedFilesFolder[LSTR];
// Holds for the remembered drag; both a cancel in the alert and a stop during the copy set it.
bool bPasteCanceled = false;

LStringListTemplate<char>& PathsCached()
{
    // Allocated once and never deleted, so no destructor runs on it at exit.
    static auto* lslPathsCached = new LStringListTemplate<char>;
    return *lslPathsCached;
}

// Makes the next call start afresh. The cached paths and the cancel flag are left alone, as that
// call clears them when it finds bDragCached false. The folder on disk is not touched.
void ForgetDrag()
{
    bDragCached = false;
    dragInfoCached = 0;
    szPromisedFilesFolder[0] = 0;
}

// The pasteboard reference and the promise's data, released on every way out.
struct DragPasteboard {
    appkit::PasteboardRef pasteboard = nullptr;
    cf::DataRef data = nullptr;
    ~DragPasteboard()
    {
        cf::Release(data);
        appkit::PasteboardRelease(pasteboard);
    }
};

// A private folder (0700) in the temporary folder; empty when it could not be made.
void MakePromisedFilesFolder()
{
    char temp[LSTR];
    LFile::GetTempFolder(temp);
    // mkdtemp replaces the six X in place, so the buffer then holds the real folder name. They
    // must end the path, hence the empty extension.
    if (temp[0] && LFile::_MakeFilePath(szPromisedFilesFolder, temp, "0XXXXXX", "") && mkdtemp(szPromisedFilesFolder)) {
        chmod(szPromisedFilesFolder, 0700);
    } else {
        LDEBUGF("LFile::GetTempFilePath mkdtemp FAILED szTempFolder=\"%s\"", temp);
        szPromisedFilesFolder[0] = 0;
    }
}

} // namespace

// Fills paths when it returns LPROCESS_COMPLETE and leaves it empty otherwise. LPROCESS_FAILED
// covers drags without promised files, errors, and a drag canceled earlier; LPROCESS_STOPPED means
// the user has just canceled. With copy false nothing is copied and only the promised location is
// reported.
lprresult_t LMacPasteBoardGetPromisedFilePaths(const appkit::DraggingInfo* info, appkit::View* view, bool copy,
                                               LStringListTemplate<char>& paths)
{
    LStringListTemplate<char>& lslPathsCached = PathsCached();
    if (!bDragCached) {
        szPromisedFilesFolder[0] = 0;
        lslPathsCached.Clear();
        bPasteCanceled = false;
    }
    paths.Clear();
    if (!info) {
        LDEBUGPF("Invalid drag info");
        szPromisedFilesFolder[0] = 0;
        return LPROCESS_FAILED;
    }

    DragPasteboard drag;
    size_t itemCount = 0;
    int status = info->pasteboardName.empty() ? (int)appkit::kPasteboardParamErr
                                              : appkit::PasteboardCreate(info->pasteboardName.c_str(), &drag.pasteboard);
    if (status == appkit::kPasteboardNoErr) {
        // Brings the reference up to date with the pasteboard, so that the count below is for its
        // current content.
        appkit::PasteboardSynchronize(drag.pasteboard);
        status = appkit::PasteboardGetItemCount(drag.pasteboard, &itemCount);
    }
    if (status != appkit::kPasteboardNoErr) {
        LDEBUGPF("PasteboardGetItemCount failed, status = %d", status);
        ForgetDrag();
        return LPROCESS_FAILED;
    }
    if (itemCount == 0) {
        LDEBUGPF("Invalid item index");
        ForgetDrag();
        return LPROCESS_FAILED;
    }

    // Counts items, not flavors: the break keeps an item from counting twice. Process later waits
    // for at least this many files. Items that cannot be read are left out.
    unsigned fileCount = 0;
    for (size_t index = 1; index <= itemCount; index++) {
        appkit::PasteboardItemID item = 0;
        status = appkit::PasteboardGetItemIdentifier(drag.pasteboard, index, &item);
        if (status != appkit::kPasteboardNoErr) {
            LDEBUGPF("PasteboardGetItemIdentifier failed, status = %d", status);
            continue;
        }
        std::vector<std::string> flavors;
        status = appkit::PasteboardCopyItemFlavors(drag.pasteboard, item, &flavors);
        if (status != appkit::kPasteboardNoErr) {
            LDEBUGPF("PasteboardCopyItemFlavors failed, status = %d", status);
            continue;
        }
        for (const std::string& flavor : flavors)
            if (flavor == kPromisedFileDraggingItemType) {
                fileCount++;
                break;
            }
    }
    if (fileCount == 0) {
        LTRACEPF("Failed to find a file name");
        ForgetDrag();
        return LPROCESS_FAILED;
    }
    LTRACEPF("File count = %u", fileCount);
    appkit::PasteboardItemID firstItem = 0;
    status = appkit::PasteboardGetItemIdentifier(drag.pasteboard, 1, &firstItem);
    if (status != appkit::kPasteboardNoErr) {
        LDEBUGPF("PasteboardGetItemIdentifier failed, status = %d", status);
        ForgetDrag();
        return LPROCESS_FAILED;
    }

    bool prepared = false;
    // A drag numbered 41 that leaves and enters again keeps its folder; number 42 gets a new one.
    if (!bDragCached || dragInfoCached != info->sequenceNumber) {
        MakePromisedFilesFolder();
        cf::URLRef folder = szPromisedFilesFolder[0] ? cf::URLCreateWithFileSystemPath(szPromisedFilesFolder, true) : nullptr;
        if (!folder) {
            LDEBUGPF("Invalid temp folder");
            ForgetDrag();
            return LPROCESS_FAILED;
        }
        // Has to come before the promise is requested below, because the source reads this
        // location to learn where to write.
        status = appkit::PasteboardSetPasteLocation(drag.pasteboard, folder);
        cf::Release(folder);
        if (status != appkit::kPasteboardNoErr) {
            LDEBUGPF("PasteboardCopyItemFlavorData failed, status = %d", status);
            ForgetDrag();
            return LPROCESS_FAILED;
        }
        // Recorded only once the location is accepted, so a failure above never leaves a
        // half-prepared drag behind.
        bDragCached = true;
        dragInfoCached = info->sequenceNumber;
        lslPathsCached.Clear();
        bPasteCanceled = false;
        prepared = true;
    } else if (bPasteCanceled) {
        // The rest of this drag is refused the same way.
        LTRACEPF("Previously canceled");
        return LPROCESS_FAILED;
    }

    // Asking for this data is what calls on the source to keep its promise. It is asked of the
    // first item alone, even when several files were counted.
    status = appkit::PasteboardCopyItemFlavorData(drag.pasteboard, firstItem, appkit::kPasteboardTypeFileURLPromise,
                                                  &drag.data);
    if (status != appkit::kPasteboardNoErr) {
        LDEBUGPF("PasteboardCopyItemFlavorData kPasteboardTypeFileURLPromise failed, status = %d", status);
        ForgetDrag();
        return LPROCESS_FAILED;
    }

    // Yields one path, that of the first item, however many files are promised.
    if (!copy) {
        const size_t length = cf::DataGetLength(drag.data);
        if (length == 0) {
            LDEBUGPF("Invalid promised file data");
            ForgetDrag();
            return LPROCESS_FAILED;
        }
        std::string text(reinterpret_cast<const char*>(cf::DataGetBytePtr(drag.data)), length);
        cf::URLRef url = cf::URLCreateWithString(text.c_str());
        if (!url) {
            LDEBUGPF("Invalid promised file path");
            ForgetDrag();
            return LPROCESS_FAILED;
        }
        char path[LSTR];
        snprintf(path, sizeof(path), "%s", url->path.c_str());
        cf::Release(url);
        paths.Add(path);
        return LPROCESS_COMPLETE;
    }

    LTRACEPF("Getting list of paths");
    // The earlier copy is reused if each file is still there. A single missing file empties paths
    // again and leads to a new copy.
    if (!prepared && lslPathsCached.count > 0) {
        bool allExist = true;
        for (size_t i = 0; i < lslPathsCached.count; i++) {
            if (!LFile::TestFileExists(lslPathsCached.list[i])) {
                allExist = false;
                break;
            }
            paths.Add(lslPathsCached.list[i]);
        }
        if (allExist) {
            LTRACEPF("Using cached list of paths");
            return LPROCESS_COMPLETE;
        }
        paths.Clear();
    }

    // Stays empty if the user accepts the temporary folder, which tells Process not to move
    // anything.
    char szMoveFolder[LSTR];
    szMoveFolder[0] = 0;
    // Asks until there is a decision: backing out of the folder browser shows the alert again.
    for (;;) {
        char text[520];
        snprintf(text, sizeof(text),
                 "La aplicación de origen copiará los archivos a esta carpeta:\r\n\"%s\"\r\n\r\nOprima \"Copiar\" para "
                 "continuar. Podría también moverlos a una carpeta diferente. Presione \"Mover a carpeta \" para "
                 "seleccionar la ubicación.",
                 szPromisedFilesFolder);
        // Shown as Copiar (1, the default), Cancelar (2: also Escape and closing the alert) and
        // Mover a carpeta... (3).
        int answer = LAlertWithButtonText::DisplayYesNoCancel(view, text, "Carpeta de destino de la aplicación de origen",
                                                              "Copiar", "Mover a carpeta...", "Cancelar");
        if (answer == 1)
            break;
        if (answer == 3) {
            char folder[LSTR];
            // Offers the folder chosen last time, with the temporary folder as the default.
            LUserSettingGetString(kPromisedFilesSettingSection, kPromisedFilesSettingKey, szPromisedFilesFolder, folder);
            if (LFile::BrowseFolder(view, folder, "Seleccione carpeta de destino", nullptr)) {
                snprintf(szMoveFolder, sizeof(szMoveFolder), "%s", folder);
                LTRACEPF("Move folder = \"%s\"", szMoveFolder);
                LUserSettingSetString(kPromisedFilesSettingSection, kPromisedFilesSettingKey, szMoveFolder);
                break;
            }
            continue;
        }
        if (answer == 2) {
            LTRACEPF("User canceled copy");
            LFile::DeleteFolderTree(szPromisedFilesFolder);
            // The drag stays cached on purpose: the flag is then found on the next entry with it,
            // which is refused without another alert.
            bPasteCanceled = true;
            return LPROCESS_STOPPED;
        }
    }

    LMacPasteBoardGetPromisedFilePathsData data(paths, szPromisedFilesFolder, fileCount, szMoveFolder);
    lprresult_t result = ProcessRunAsDialog(view, "Obteniendo archivos desde la aplicación de origen", data);
    paths.Clear();
    lslPathsCached.Clear();
    if (result == LPROCESS_STOPPED) {
        bPasteCanceled = true;
    } else if (result == LPROCESS_COMPLETE) {
        // The paths are read after the process has run, so files that were moved appear at their
        // new place. New entries go to the top of the list, so the file found last comes first.
        for (auto* entry = data.list.pHead; entry; entry = LList<LMacPasteBoardGetPromisedFilePathsData::Entry>::NextOf(entry)) {
            paths.Add(entry->szPath);
            lslPathsCached.Add(entry->szPath);
        }
        if (LAlertWithButtonText::DisplayOkCancel(
                view, "La copia de archivos se completó satisfactoriamente. ¿Desea verlos en el Buscador?",
                "Copia completa desde la aplicación de origen", "Mostrar en Buscador", "Cancelar"))
            LRevealInFinder(szMoveFolder[0] ? szMoveFolder : szPromisedFilesFolder);
    }
    return result;
}

// Copies both folder names, with null taken as empty. The string list is not used; results are
// left in the list member for the caller.
LMacPasteBoardGetPromisedFilePathsData::LMacPasteBoardGetPromisedFilePathsData(LStringListTemplate<char>& unused,
                                                                               const char* pasteFolder,
                                                                               unsigned fileCount,
                                                                               const char* moveFolder)
    : uFileCount(fileCount)
{
    (void)unused;
    snprintf(szPasteFolder, sizeof(szPasteFolder), "%s", pasteFolder ? pasteFolder : "");
    snprintf(szMoveFolder, sizeof(szMoveFolder), "%s", moveFolder ? moveFolder : "");
    LTRACEPF("Paste folder = \"%s\", File count = %u", szPasteFolder, uFileCount);
    if (szMoveFolder[0])
        LTRACEPF("Move folder = \"%s\"", szMoveFolder);
}

namespace {

typedef LMacPasteBoardGetPromisedFilePathsData::Entry PathEntry;

// Compares the full path exactly, including case.
PathEntry* FindEntry(LList<PathEntry>& list, const char* path)
{
    for (PathEntry* entry = list.pHead; entry; entry = LList<PathEntry>::NextOf(entry))
        if (strcmp(entry->szPath, path) == 0)
            return entry;
    return nullptr;
}

// Open read-only with a shared lock, never waiting and never through a link: a file its writer
// still holds under an exclusive lock, or anything that is no plain file, is not ready. -1 then.
int OpenShared(const char* path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd == -1)
        return -1;
    struct stat st;
    // The type is checked on the open descriptor, so it is that of the very file that was locked.
    // Closing the descriptor also gives up the lock.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Drops the entries and the partly copied files together, so no path to a deleted file remains.
lprresult_t Stopped(LMacPasteBoardGetPromisedFilePathsData& data)
{
    LTRACEPF("LMacPasteBoardGetPromisedFilePathsData: Stopped");
    data.list.Clear();
    LFile::DeleteFolderTree(data.szPasteFolder);
    return LPROCESS_STOPPED;
}

} // namespace

// Scans the paste folder in rounds, as files turn up there at the source's own pace. It is done
// when a whole round brings no new or larger file and enough files are present. A stop request is
// honored between rounds and leads to Stopped; the move that follows is not interrupted.
lprresult_t Process(LProcessInterface& process, LMacPasteBoardGetPromisedFilePathsData& data)
{
    LTRACEPF("LMacPasteBoardGetPromisedFilePathsData");
    data.list.Clear();
    process.SetStatus("Esperando por copia de archivos...", 0);
    if (process.IsToStop())
        return Stopped(data);

    for (;;) {
        bool changed = false;
        LFile::FolderIteratorAllFiles folder;
        for (bool more = folder.Open(data.szPasteFolder, "*"); more; more = folder.Next()) {
            if (folder.IsDotFolder())
                continue;
            char path[LSTR];
            if (!LFile::_MakeFilePath(path, data.szPasteFolder, folder.GetFile(), ""))
                continue;
            // A file that is still locked is passed over and tried again in the next round.
            int fd = OpenShared(path);
            if (fd == -1)
                continue;
            const uint64_t size = LFile::GetFileSizeBytes64(path);
            if (PathEntry* entry = FindEntry(data.list, path)) {
                // Growth counts as a change, which forces another round even when all the files
                // have appeared.
                if (size > entry->size) {
                    entry->size = size;
                    changed = true;
                }
            } else {
                auto* added = new PathEntry;
                snprintf(added->szPath, sizeof(added->szPath), "%s", path);
                added->size = size;
                data.list.AddTop(added);
                char name[LSTR];
                LFile::_GetFileFromPath(name, path);
                process.SetStatus(name, 1);
                changed = true;
            }
            // Held until here so that the shared lock covers the reading of the size.
            close(fd);
        }
        unsigned n = 0;
        for (PathEntry* entry = data.list.pHead; entry; entry = LList<PathEntry>::NextOf(entry))
            n++;
        // Takes at least two rounds: with 3 files expected, a first round that finds all 3 counts
        // as changed, and the second, quiet one ends the wait. More files than expected are
        // accepted.
        if (!changed && n >= data.uFileCount) {
            LTRACEPF("LMacPasteBoardGetPromisedFilePathsData: Done. Files in folder = %u", n);
            break;
        }
        // The newest file may still be growing, so it is not counted: 3 of 4 files give (3 - 1) /
        // 4 = 0.5.
        if (n >= 2)
            process.SetProgress((double)(n - 1) / data.uFileCount);
        if (process.ProcessWait(1000) == LPROCESS_STOPPED || process.IsToStop())
            return Stopped(data);
    }

    if (!data.szMoveFolder[0])
        return LPROCESS_COMPLETE;
    LTRACEPF("Moving files to \"%s\"", data.szMoveFolder);
    process.SetStatus("Moviendo archivos...", 0);
    for (PathEntry* entry = data.list.pHead; entry; entry = LList<PathEntry>::NextOf(entry)) {
        char file[LSTR];
        LFile::_GetFileFromPath(file, entry->szPath);
        char destination[LSTR];
        if (!LFile::_MakeFilePath(destination, data.szMoveFolder, file, ""))
            continue;
        process.SetStatus(file, 1);
        // An existing file is not overwritten: the moved one takes a free name, and the user is
        // told of it.
        if (LFile::TestFileExists(destination)) {
            char name[LSTR];
            char ext[LSTR];
            LFile::_GetFileNameFromPath(name, entry->szPath);
            LFile::_GetFileExtensionFromPath(ext, entry->szPath);
            LFile::MakeUniqueOrderedFilePath(destination, data.szMoveFolder, name, ext);
            process.SetErrorF("\"%s\" ya existe en la carpeta destino. El nombre será cambiado a \"%s\"", file,
                              destination);
        }
        // An empty destination counts as a failed move. The entry changes only after success;
        // otherwise it keeps its path in the paste folder, where the file still is.
        if (destination[0] && LFile::MoveFile(entry->szPath, destination))
            snprintf(entry->szPath, sizeof(entry->szPath), "%s", destination);
        else
            process.SetErrorF("Error al mover \"%s\" a \"%s\"", entry->szPath, destination);
    }
    // rmdir removes an empty folder only, so files that could not be moved are kept.
    rmdir(data.szPasteFolder);
    return LPROCESS_COMPLETE;
}
