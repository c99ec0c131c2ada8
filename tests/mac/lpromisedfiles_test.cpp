// Files a drag promises: the waiting job over a folder the test fills pass by pass, and the whole
// fetch for a drop target with a simulated source that writes its files when asked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/mac/ldroptarget.h"
#include "kitbase/mac/lpromisedfiles.h"
#include "kitbase/mac/lusersettings.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/pasteboard.h"
#include "platform/corefoundation/url.h"
#include "support/alertlog.h"
#include "support/openpanellog.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace {

// The default mode replaces what the file held, while std::ios::app adds to its end, which is how
// a test makes a file grow between passes.
void Write(const std::string& path, const std::string& text, std::ios::openmode mode = std::ios::trunc)
{
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file, so its bytes are on disk and no descriptor stays open by the time the job looks at
    // it.
    std::ofstream(path, std::ios::binary | std::ios::out | mode) << text;
}

// Walks the job's linked list from pHead through NextOf until null and copies the names, so the
// result keeps the list's order and stays valid after the job's data is gone.
std::vector<std::string> Paths(LMacPasteBoardGetPromisedFilePathsData& data)
{
    std::vector<std::string> paths;
    for (auto* e = data.list.pHead; e; e = LList<LMacPasteBoardGetPromisedFilePathsData::Entry>::NextOf(e))
        paths.push_back(e->szPath);
    return paths;
}

std::vector<std::string> Paths(const LStringListTemplate<char>& list)
{
    return std::vector<std::string>(list.list, list.list + list.count);
}

// The job's interface on virtual time: each wait is one pass of 1000 ms, after which the test's
// source may act; the progress shown is kept.
class PassInterface : public CapturingProcessInterface {
public:
    // The wait is recorded before the callback runs, so the callback gets 1 for the first wait.
    // Since stop is read afterwards, a callback that sets it ends that same wait with
    // LPROCESS_STOPPED. No real time passes.
    lprresult_t ProcessWait(utimems_t ms) override
    {
        waits.push_back(ms);
        if (afterWait)
            afterWait((int)waits.size());
        return stop ? LPROCESS_STOPPED : LPROCESS_COMPLETE;
    }
    bool IsToStop() override { return stop; }
    void SetProgress(double fraction) override { progress.push_back(fraction); }

    std::function<void(int wait)> afterWait;
    std::vector<utimems_t> waits;
    std::vector<double> progress;
    bool stop = false;
};

} // namespace

TEST(PromisedFilesJob, WaitsUntilAPassSeesEveryFileUnchanged)
{
    struct Case {
        const char* what;
        // Files there at the start; one of them may still be held by its writer.
        std::vector<std::string> initial;
        // An empty name means that no file is held.
        std::string locked;
        unsigned expected;
        // What the source does after each wait (1-based), by wait.
        std::map<int, std::function<void(const std::string& folder)>> actions;
        // In the first case b.wav comes after wait 1 and c.wav after wait 2, so a third wait is
        // needed before a pass can find all three unchanged. Two files present from the start need
        // one wait, and a change after that wait costs one more.
        size_t waits;
        std::vector<double> progress;
    };
    // Declared before the table because the last case's action keeps a reference to it. The
    // descriptor is opened in the loop below and closed by that action after the first wait.
    int heldFd = -1;
    const Case cases[] = {
        {"three arriving one by one", {"a.wav"}, "", 3,
         {{1, [](const std::string& f) { Write(f + "/b.wav", "bb"); }},
          {2, [](const std::string& f) { Write(f + "/c.wav", "cc"); }}},
         3, {1.0 / 3, 2.0 / 3}},
        {"two complete at once", {"a.wav", "b.wav"}, "", 2, {}, 1, {1.0 / 2}},
        {"one grows between passes", {"a.wav", "b.wav"}, "", 2,
         {{1, [](const std::string& f) { Write(f + "/a.wav", "more", std::ios::app); }}}, 2, {1.0 / 2, 1.0 / 2}},
        {"one still held by its writer", {"a.wav", "b.wav"}, "b.wav", 2,
         {{1, [&heldFd](const std::string&) { close(heldFd); heldFd = -1; }}}, 2, {1.0 / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so files left by an earlier case can't count towards the
        // number expected.
        const std::string folder = MakeScratchFolder("promised");
        for (const std::string& name : c.initial)
            Write(folder + "/" + name, "data");
        if (!c.locked.empty()) {
            heldFd = open((folder + "/" + c.locked).c_str(), O_RDWR);
            // A flock lock belongs to the open file description, not to the process. The job
            // therefore meets the lock when it opens the file itself, although test and job share
            // one process. Closing heldFd, its sole descriptor, gives the lock up.
            ASSERT_EQ(flock(heldFd, LOCK_EX), 0);
        }
        LStringListTemplate<char> unused;
        // The null last argument means no move folder. The job's own list inside data is what the
        // checks read; the string list is there because the constructor takes one.
        LMacPasteBoardGetPromisedFilePathsData data(unused, folder.c_str(), c.expected, nullptr);
        PassInterface process;
        process.afterWait = [&](int wait) {
            // Waits without an entry in the map leave the folder as it is, which is what lets a
            // pass find the files unchanged and the job end.
            auto action = c.actions.find(wait);
            if (action != c.actions.end())
                action->second(folder);
        };
        EXPECT_EQ(Process(process, data), LPROCESS_COMPLETE);
        // Parentheses pick the count and value constructor: 3 waits give {1000, 1000, 1000}. This
        // checks both how many waits there were and the length of each.
        EXPECT_EQ(process.waits, std::vector<utimems_t>(c.waits, 1000));
        // The doubles are compared exactly, so the job has to arrive at the same quotients as the
        // table, such as 1.0 / 3. None of the expected values reaches 1; the end shows in the
        // return value instead.
        EXPECT_EQ(process.progress, c.progress);
        EXPECT_EQ(Paths(data).size(), c.expected);
        EXPECT_THAT(process.errors, IsEmpty());
        // Without a move folder the files stay where they arrived.
        for (const std::string& path : Paths(data))
            EXPECT_EQ(path.rfind(folder + "/", 0), 0u) << path;
    }
}

TEST(PromisedFilesJob, MovingRenamesAClashWithASuffixAndReportsIt)
{
    const std::string paste = MakeScratchFolder("paste");
    const std::string move = MakeScratchFolder("move");
    Write(paste + "/take.wav", "new");
    Write(paste + "/other.txt", "other");
    // Already in the destination under the same name, with other contents, so an overwrite would
    // show in the checks below.
    Write(move + "/take.wav", "old");
    LStringListTemplate<char> unused;
    // The 2 counts the files in the paste folder; the older take.wav in the move folder is no part
    // of it.
    LMacPasteBoardGetPromisedFilePathsData data(unused, paste.c_str(), 2, move.c_str());
    PassInterface process;
    EXPECT_EQ(Process(process, data), LPROCESS_COMPLETE);
    EXPECT_THAT(Paths(data), UnorderedElementsAre(move + "/take_0.wav", move + "/other.txt"));
    EXPECT_EQ(ReadWholeFile(move + "/take.wav"), "old");
    EXPECT_EQ(ReadWholeFile(move + "/take_0.wav"), "new");
    // The clash is reported as an error line, yet the job still returns LPROCESS_COMPLETE: a
    // rename is a notice to the user, not a failure.
    EXPECT_THAT(process.errors, ElementsAre("\"take.wav\" ya existe en la carpeta destino. El nombre será cambiado a \"" +
                                            move + "/take_0.wav\""));
    // The emptied paste folder goes.
    EXPECT_FALSE(LFile::TestFolderExists(paste.c_str()));
}

TEST(PromisedFilesJob, AStopDeletesTheFolderWithWhatArrived)
{
    const std::string paste = MakeScratchFolder("paste");
    Write(paste + "/a.wav", "a");
    LStringListTemplate<char> unused;
    // Three files are expected and one is there, so the job can't complete by itself and has to
    // reach a wait, where the stop is set.
    LMacPasteBoardGetPromisedFilePathsData data(unused, paste.c_str(), 3, nullptr);
    PassInterface process;
    process.afterWait = [&](int) { process.stop = true; };
    EXPECT_EQ(Process(process, data), LPROCESS_STOPPED);
    EXPECT_TRUE(Paths(data).empty());
    EXPECT_FALSE(LFile::TestFolderExists(paste.c_str()));
}

namespace {

// A source that promises files: one item per file with the dragging-item flavour, the first with
// the promise. Asked for the promise once a paste location is set, it writes its files there and
// answers the first file's URL.
struct PromisingSource {
    // The promise keeper captures this, so the object must stay at one address while its
    // pasteboard can still be asked. names needs at least one entry, since the answer is built
    // from names[0].
    explicit PromisingSource(std::vector<std::string> fileNames, bool emptyPromise = false)
        : names(std::move(fileNames))
    {
        appkit::PasteboardCreate(nullptr, &pasteboard);
        appkit::PasteboardSetPromiseKeeper(pasteboard, [this, emptyPromise](appkit::PasteboardRef board,
                                                                            appkit::PasteboardItemID item,
                                                                            const char* flavor) {
            // Counted before anything can fail, so asked tells how often the promise was
            // requested, with or without a paste location.
            asked++;
            cf::URLRef location = nullptr;
            std::string first;
            if (appkit::PasteboardCopyPasteLocation(board, &location) == appkit::kPasteboardNoErr) {
                folder = location->path;
                // One request writes the files of all the items, although the promise sits on the
                // first item alone. The receiver has to find the others by looking in the folder.
                for (const std::string& name : names)
                    Write(folder + "/" + name, "contents of " + name);
                cf::URLRef file = cf::URLCreateWithFileSystemPath((folder + "/" + names[0]).c_str(), false);
                first = cf::URLGetString(file);
                cf::Release(file);
            }
            cf::Release(location);
            // The files have been written by now; just the answer is emptied, so the receiver gets
            // data of zero bytes.
            if (emptyPromise)
                first.clear();
            cf::DataRef data = cf::DataCreate(reinterpret_cast<const unsigned char*>(first.data()), first.size());
            int status = appkit::PasteboardPutItemFlavor(board, item, flavor, data, 0);
            cf::Release(data);
            return status;
        });
        for (size_t i = 0; i < names.size(); i++) {
            cf::DataRef marker = cf::DataCreate(reinterpret_cast<const unsigned char*>("x"), 1);
            // Pasteboard items are numbered from 1 here, hence i + 1. The marker's content carries
            // no file name; it is the number of items with this flavour that tells how many files
            // to expect.
            appkit::PasteboardPutItemFlavor(pasteboard, i + 1, kPromisedFileDraggingItemType, marker, 0);
            cf::Release(marker);
        }
        // Null data makes this flavour a promise: the keeper set above supplies the bytes when
        // someone asks for them.
        appkit::PasteboardPutItemFlavor(pasteboard, 1, appkit::kPasteboardTypeFileURLPromise, nullptr, 0);
        static unsigned long sequence = 9000;
        info.pasteboardName = appkit::PasteboardGetName(pasteboard);
        // Static and counted up, so sources in one run get 9001, 9002 and so on. Outcomes are
        // remembered per drag, and a repeated number could make a new source look like a drag
        // already answered.
        info.sequenceNumber = ++sequence;
    }
    ~PromisingSource() { appkit::PasteboardRelease(pasteboard); }

    std::vector<std::string> names;
    appkit::PasteboardRef pasteboard = nullptr;
    appkit::DraggingInfo info;
    // Stays empty until the keeper has run with a paste location set, so a test can tell from it
    // whether the files were written.
    std::string folder;
    int asked = 0;
};

// Shown as "Copiar", "Cancelar" (Escape), "Mover a carpeta...".
constexpr long kCopiar = appkit::kAlertFirstButtonReturn;
constexpr long kCancelar = appkit::kAlertSecondButtonReturn;
constexpr long kMover = appkit::kAlertThirdButtonReturn;
// The closing question: "Mostrar en Buscador" or "Cancelar".
constexpr long kNotShown = appkit::kAlertSecondButtonReturn;

// A window's target that takes the formats it is told and keeps what is dropped.
class FilesTarget : public LDropTarget {
public:
    FilesTarget(LWindow* window, bool takesFiles) : LDropTarget(window, kLDragFormatFiles), files(takesFiles) {}
    // With files false even the format named in the constructor is refused, which gives a target
    // that is registered for files but takes none.
    bool IsFormatSupported(unsigned format) override { return files && format == kLDragFormatFiles; }
    void EvDragEnter(LPointI) override { entered++; }
    void EvDrop(unsigned, LPtr<LDropData>& data, LPointI) override
    {
        // Data of another kind makes the cast null and leaves dropped unchanged. The paths are
        // appended in list order, so a test can check the sorting.
        if (auto* list = dynamic_cast<LDropDataFilePathList*>(data.get()))
            for (auto* e = list->list.pHead; e; e = LList<LDropDataFilePath>::NextOf(e))
                dropped.push_back(e->szPath);
    }
    bool files;
    int entered = 0;
    std::vector<std::string> dropped;
};

} // namespace

TEST_F(ShownWindowTest, CopyingLeavesTheFilesInThePrivateFolderAfterACancelledChooser)
{
    PromisingSource source({"b.wav", "a.wav", "c.wav"});
    AlertLog alerts;
    OpenPanelLog panels;
    // The answers are lined up in the order they will be used, before the call that blocks on
    // them: move, a cancelled chooser, copy when the question returns, then the closing question.
    alerts.Answer(kMover);
    panels.Cancel();
    alerts.Answer(kCopiar);
    alerts.Answer(kNotShown);
    LStringListTemplate<char> paths;
    EXPECT_EQ(LMacPasteBoardGetPromisedFilePaths(&source.info, window.hwndDlg, true, paths), LPROCESS_COMPLETE);
    // Without a folder the keeper never ran, and the paths and permissions checked below would
    // mean nothing, so the test ends here.
    ASSERT_FALSE(source.folder.empty());
    EXPECT_THAT(Paths(paths), UnorderedElementsAre(source.folder + "/a.wav", source.folder + "/b.wav",
                                                   source.folder + "/c.wav"));
    struct stat st;
    ASSERT_EQ(stat(source.folder.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. What remains must be 0700: the owner has
    // full access, group and others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The question, the same question again after the cancelled chooser, and the closing one.
    ASSERT_EQ(alerts.shown.size(), 3u);
    EXPECT_EQ(alerts.shown[0].informativeText,
              "La aplicación de origen copiará los archivos a esta carpeta:\r\n\"" + source.folder +
                  "\"\r\n\r\nOprima \"Copiar\" para continuar. Podría también moverlos a una carpeta diferente. "
                  "Presione \"Mover a carpeta \" para seleccionar la ubicación.");
    EXPECT_THAT(alerts.shown[0].buttons, ElementsAre("Copiar", "Cancelar", "Mover a carpeta..."));
    EXPECT_THAT(alerts.shown[2].buttons, ElementsAre("Mostrar en Buscador", "Cancelar"));
    // With no folder stored the chooser starts at the private folder.
    ASSERT_EQ(panels.shown.size(), 1u);
    EXPECT_EQ(panels.shown[0].directory, source.folder);
    EXPECT_EQ(panels.shown[0].title, "Seleccione carpeta de destino");

    // A second target in the same drag: the same paths, nobody asked.
    LStringListTemplate<char> again;
    // The same info carries the same pasteboard name and sequence number, which is what marks this
    // as the same drag.
    EXPECT_EQ(LMacPasteBoardGetPromisedFilePaths(&source.info, window.hwndDlg, true, again), LPROCESS_COMPLETE);
    EXPECT_EQ(Paths(again), Paths(paths));
    EXPECT_EQ(alerts.shown.size(), 3u);
}

TEST_F(ShownWindowTest, MovingToTheChosenFolderRemembersIt)
{
    const std::string chosen = MakeScratchFolder("chosen");
    PromisingSource source({"x.wav"});
    AlertLog alerts;
    OpenPanelLog panels;
    alerts.Answer(kMover);
    panels.Choose(chosen);
    // One answer fewer than after a cancelled chooser: choosing a folder goes on to the closing
    // question without repeating the first.
    alerts.Answer(kNotShown);
    LStringListTemplate<char> paths;
    EXPECT_EQ(LMacPasteBoardGetPromisedFilePaths(&source.info, window.hwndDlg, true, paths), LPROCESS_COMPLETE);
    EXPECT_THAT(Paths(paths), ElementsAre(chosen + "/x.wav"));
    EXPECT_EQ(ReadWholeFile(chosen + "/x.wav"), "contents of x.wav");
    char stored[LSTR];
    // The default is an empty string, so finding the chosen path here shows that it was really
    // stored.
    LUserSettingGetString(kPromisedFilesSettingSection, kPromisedFilesSettingKey, "", stored);
    EXPECT_EQ(std::string(stored), chosen);
}

TEST_F(ShownWindowTest, ACancelledCopyRefusesTheRestOfTheDragWithoutAsking)
{
    // "Cancelar", Escape (the second button) and closing the question all cancel; asking writes
    // no error line.
    for (long answer : {kCancelar, (long)appkit::kAlertResponseStop, (long)appkit::kAlertResponseAbort}) {
        SCOPED_TRACE(answer);
        PromisingSource source({"a.wav"});
        AlertLog alerts;
        alerts.Answer(answer);
        LStringListTemplate<char> paths;
        TraceCapture asking;
        // The cancel itself gives LPROCESS_STOPPED. Later requests of the same drag give
        // LPROCESS_FAILED, so a caller can tell a fresh cancel from a remembered one.
        EXPECT_EQ(LMacPasteBoardGetPromisedFilePaths(&source.info, window.hwndDlg, true, paths), LPROCESS_STOPPED);
        EXPECT_THAT(asking.ErrorLines(), testing::IsEmpty());
        EXPECT_FALSE(asking.Contains("ASSERTION FAILED"));
        EXPECT_TRUE(Paths(paths).empty());
        EXPECT_FALSE(LFile::TestFolderExists(source.folder.c_str()));
        TraceCapture trace;
        EXPECT_EQ(LMacPasteBoardGetPromisedFilePaths(&source.info, window.hwndDlg, true, paths), LPROCESS_FAILED);
        EXPECT_TRUE(trace.Contains("Previously canceled"));
        // Still the one question from the first call: the second was refused from memory.
        EXPECT_EQ(alerts.shown.size(), 1u);
    }
}

TEST_F(ShownWindowTest, WithoutCopyingOnlyThePromisedPathIsListed)
{
    struct Case {
        bool empty;
        lprresult_t result;
        const char* trace;
    } const cases[] = {
        {false, LPROCESS_COMPLETE, ""},
        {true, LPROCESS_FAILED, "Invalid promised file data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.empty ? "empty promise" : "a promise");
        PromisingSource source({"solo.wav"}, c.empty);
        TraceCapture trace;
        LStringListTemplate<char> paths;
        // With false the files are not gathered from the folder; the list comes from the promise's
        // answer alone, so an answer without bytes leaves nothing to list.
        EXPECT_EQ(LMacPasteBoardGetPromisedFilePaths(&source.info, window.hwndDlg, false, paths), c.result);
        if (c.empty) {
            EXPECT_TRUE(Paths(paths).empty());
            EXPECT_TRUE(trace.Contains(c.trace));
        } else {
            // The source answers with a URL string, so the plain path expected here also checks
            // the conversion back.
            EXPECT_THAT(Paths(paths), ElementsAre(source.folder + "/solo.wav"));
        }
    }
}

TEST_F(ShownWindowTest, PromisedFilesReachTheTargetSortedIgnoringCase)
{
    // The capital tells the two orders apart: by byte value "C.wav" would come before "a.wav",
    // while ignoring case it comes last.
    PromisingSource source({"b.wav", "C.wav", "a.wav"});
    // Window coordinates start at the bottom left, so this point lies 5 points in from the left
    // edge and 5 below the top, inside the view.
    source.info.locationInWindow = appkit::Point{5, window.hwndDlg->Frame().size.height - 5};
    AlertLog alerts;
    alerts.Answer(kCopiar);
    alerts.Answer(kNotShown);
    FilesTarget target(&window, true);
    EXPECT_EQ(target.EvDraggingEntered(source.info, window.hwndDlg), appkit::kDragOperationCopy);
    EXPECT_EQ(target.formatID, kLDragFormatFiles);
    EXPECT_EQ(target.uItemIndex, 0u);
    // The drop has to come before EvDraggingEnded, which empties the target's list of promised
    // paths.
    EXPECT_TRUE(target.EvPerformDragOperation(source.info, window.hwndDlg));
    EXPECT_THAT(target.dropped,
                ElementsAre(source.folder + "/a.wav", source.folder + "/b.wav", source.folder + "/C.wav"));
    target.EvDraggingEnded();
    EXPECT_EQ(target.lslPromisedFilePaths.count, 0u);

    // Another target of the same drag that takes no files: refused at entry without asking, its
    // format kept until the drag ends.
    FilesTarget other(&window, false);
    EXPECT_EQ(other.EvDraggingEntered(source.info, window.hwndDlg), appkit::kDragOperationNone);
    EXPECT_EQ(other.entered, 0);
    EXPECT_EQ(other.formatID, kLDragFormatFiles);
    other.EvDraggingEnded();
    EXPECT_EQ(other.formatID, 0u);
    // The question and the closing one, both for the first target; the second added none.
    EXPECT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(source.asked, 1);
}

TEST_F(ShownWindowTest, ADragWithoutPromisedItemsIsRefusedWithoutAPrompt)
{
    AlertLog alerts;
    appkit::PasteboardRef pasteboard = nullptr;
    appkit::PasteboardCreate(nullptr, &pasteboard);
    cf::DataRef data = cf::DataCreate(reinterpret_cast<const unsigned char*>("x"), 1);
    // The promise flavour is there, but no item has the dragging-item flavour, so there are no
    // files to count and the entry must be refused before any question.
    appkit::PasteboardPutItemFlavor(pasteboard, 1, appkit::kPasteboardTypeFileURLPromise, data, 0);
    cf::Release(data);
    appkit::DraggingInfo info;
    info.pasteboardName = appkit::PasteboardGetName(pasteboard);
    // Below the numbers the simulated sources use, which start at 9001, so no outcome remembered
    // from one of their drags applies here.
    info.sequenceNumber = 8888;
    FilesTarget target(&window, true);
    TraceCapture trace;
    EXPECT_EQ(target.EvDraggingEntered(info, window.hwndDlg), appkit::kDragOperationNone);
    EXPECT_TRUE(trace.Contains("Failed to find a file name"));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(target.entered, 0);
    appkit::PasteboardRelease(pasteboard);
}
