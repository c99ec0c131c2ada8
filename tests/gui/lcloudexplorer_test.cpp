// The cloud folder browser over a stand-in cloud whose folders the test sets: the tree and the
// file list, the start-path walk, folders that vanish, and the upload form's name, type and
// composed path; and over the Dropbox client against its stand-in service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kitbase/gui/lcloudexplorer.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/net/ldropbox.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/fakedropbox.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

struct Entry {
    std::string name;
    bool folder;
    int64_t size;
};

// Folders by path; every listing asked for is written down.
class TreeCloud : public LCloud {
public:
    // A path without a key makes the listing fail, while a key with an empty vector is a folder
    // that exists and has nothing in it. Tests may change the map while a dialog is open.
    std::map<std::string, std::vector<Entry>> folders;
    // Holds the paths in the order asked for, repeats included, so a test can see both how often
    // and in which order the dialog went to the cloud.
    std::vector<std::string> listed;

    lprresult_t TestAuthorizationStatus(LProcessInterface&, LCloudAuthResult& r, LCloudAuthScope) override
    {
        r = LCLOUDAUTH_AUTHORIZED;
        return LPROCESS_COMPLETE;
    }
    lprresult_t AuthorizeApplication(LProcessInterface&, LCloudAuthScope) override { return LPROCESS_FAILED; }
    void DeAuthorizeApplication() override {}
    lprresult_t UploadFile(LProcessInterface&, const char*, const char*, char*, bool, char*) override
    {
        return LPROCESS_FAILED;
    }
    lprresult_t DownloadFile(LProcessInterface&, const char*, const char*, uint32_t, const char*) override
    {
        return LPROCESS_FAILED;
    }
    lprresult_t Delete(LProcessInterface&, const char*, uint32_t) override { return LPROCESS_FAILED; }
    lprresult_t TestFileExists(LProcessInterface&, const char*) override { return LPROCESS_FAILED; }
    lprresult_t GetFileList(LProcessInterface& p, const char* path, LList<LCloudFile>& list) override
    {
        // Written down before the lookup, so a request for a missing folder is recorded too.
        listed.push_back(path);
        list.Clear();
        auto found = folders.find(path);
        if (found == folders.end())
            return LPROCESS_FAILED;
        p.SetProgress(1);
        for (const Entry& e : found->second) {
            // The root is the one path that already ends in a slash. It is dropped here so that
            // "Kelvaro" in "/" becomes "/Kelvaro" and not "//Kelvaro".
            std::string full = std::string(strcmp(path, "/") == 0 ? "" : path) + "/" + e.name;
            list.AddBottom(new LCloudFile(e.name.c_str(), full.c_str(), e.folder, e.size));
        }
        return LPROCESS_COMPLETE;
    }
};

// Runs a step once the start path has been opened, inside the dialog's run.
template <class Base>
class Stepped : public Base {
public:
    using Base::Base;
    // Set before Open. It has to close the dialog itself, by cancelling or by an accepted OK,
    // because Open doesn't return until then.
    std::function<void()> onOpened;

    // Closes a window that is still open while the base class is intact, before its own destructor
    // runs.
    ~Stepped()
    {
        if (this->IsWindowValid())
            LMacWindow::Close(IDCANCEL);
    }
    void Command(int command, int detail) override
    {
        // The base class goes first, so that the tree, the file list and the selection are in
        // place when the step looks at them.
        Base::Command(command, detail);
        if (command == kCmCloudExplorerStartPath && onOpened) {
            // Taken out and cleared before it is called. The step sends commands of its own, which
            // come back through this method, and it must not start a second time.
            auto step = std::move(onOpened);
            onOpened = nullptr;
            step();
            // A step that stopped at a failed assertion leaves the dialog open: closed here so
            // the test fails instead of waiting.
            if (this->IsWindowValid() && ::testing::Test::HasFatalFailure())
                LMacWindow::Close(IDCANCEL);
        }
    }

    // The folder tree as "path" lines, depth first, and the file rows as "name|size".
    std::vector<std::string> Tree()
    {
        std::vector<std::string> out;
        // A std::function rather than a plain lambda because it calls itself for the children.
        // Siblings are handled by the loop and deeper levels by the recursion.
        std::function<void(LTreeItem, const std::string&)> walk = [&](LTreeItem item, const std::string& prefix) {
            for (; item; item = this->TVGetNextChild(kCloudExplorerFolderTree, item)) {
                char text[LSTR];
                this->TVGetText(kCloudExplorerFolderTree, item, text);
                // Three cases: the root has no prefix and is just "/", its children become
                // "/Kelvaro", and deeper folders get a separating slash, as in "/Kelvaro/2024".
                std::string path = prefix.empty() ? text : (prefix == "/" ? "/" : prefix + "/") + text;
                out.push_back(path);
                walk(this->TVGetFirstChild(kCloudExplorerFolderTree, item), path);
            }
        };
        walk(this->TVGetRoot(kCloudExplorerFolderTree), "");
        return out;
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> out;
        for (int row = 0; row < this->LVGetCount(kCloudExplorerFileList); row++) {
            char name[LSTR], size[LSTR];
            // Column 0 is the name and column 1 the size as shown, so rows are compared as the
            // user reads them, for example "a.wav|2 kB".
            this->LVGetColumnString(kCloudExplorerFileList, row, 0, name);
            this->LVGetColumnString(kCloudExplorerFileList, row, 1, size);
            out.push_back(std::string(name) + "|" + size);
        }
        return out;
    }
    std::string Selected()
    {
        char path[LSTR];
        // Uses the dialog's own way of building a path from a tree item, so this checks that
        // method along with the selection.
        this->FolderPathOf(this->TVGetSel(kCloudExplorerFolderTree), path);
        return path;
    }
    // Selects the tree item of the path as the user does.
    void SelectFolder(const std::string& path)
    {
        LTreeItem item = this->TVGetRoot(kCloudExplorerFolderTree);
        // Starts after the leading slash. For "/Kelvaro/2024" the first part runs from 1 up to the
        // slash at 8 and the next starts at 9. For "/" the loop doesn't run and the root is
        // selected.
        size_t at = 1;
        while (at < path.size()) {
            size_t end = path.find('/', at);
            std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // Finds only what the tree already shows. A subfolder appears once its parent has been
            // listed, so a test has to select "/Kelvaro" before "/Kelvaro/2024".
            LTreeItem child = this->TVGetFirstChild(kCloudExplorerFolderTree, item);
            for (; child; child = this->TVGetNextChild(kCloudExplorerFolderTree, child)) {
                char text[LSTR];
                this->TVGetText(kCloudExplorerFolderTree, child, text);
                if (part == text)
                    break;
            }
            // The assertion leaves only this method, not the step that called it. Command sees the
            // fatal failure after the step and closes the dialog if it is still open.
            ASSERT_NE(child, nullptr) << path;
            item = child;
            at = end == std::string::npos ? path.size() : end + 1;
        }
        // Selecting also makes the dialog list the folder, so the rows can be read right
        // afterwards.
        this->TVSelectItem(kCloudExplorerFolderTree, item);
    }
    std::string Name()
    {
        char text[LSTR];
        this->GetText(kCloudExplorerNameField, text);
        return text;
    }
};

// The null marks the end. The order matters: index 0, ".wav", is the type used when none is stored
// or the stored one isn't offered.
const char* const kTypes[] = {".wav", ".mp3", nullptr};

class CloudExplorer : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The base class can skip the test, and returning there ends only its own SetUp. Without
        // this check the rest would still run.
        if (IsSkipped())
            return;
        // The sizes sit around the edges of the kilobyte display: 1023 is one byte short of a
        // kilobyte, 1024 is exactly one, and 5368709120 doesn't fit in 32 bits.
        cloud.folders["/"] = {{"Kelvaro", true, 0}, {"Old", true, 0}, {"notes.txt", false, 1023},
                              {"song.wav", false, 1024}, {"big.wav", false, 5368709120}};
        cloud.folders["/Kelvaro"] = {{"2024", true, 0}, {"a.wav", false, 2048}};
        cloud.folders["/Kelvaro/2024"] = {{"Entrevista.wav", false, 10240}, {"Mayo", true, 0}};
        cloud.folders["/Kelvaro/2024/Mayo"] = {};
        cloud.folders["/Old"] = {};
        // Accepting the upload form stores the chosen type, so a value left by an earlier test
        // would change which type the next dialog starts with.
        LUserSettingDeleteItem(LCLOUDEXPLORER_SECTION, LCLOUDEXPLORER_FORMAT_ITEM);
    }

    TreeCloud cloud;
    ScopedProgramPictures pictures;
};

TEST(CloudExplorerNames, LeadingDotsSeparatorsAndControlCharactersAreRemoved)
{
    // Dots are removed only at the very start: " .x" keeps its dot because a space comes before
    // it, and "a.b.c" is unchanged. Separators and control characters go wherever they stand,
    // while accented letters stay.
    const std::pair<const char*, const char*> cases[] = {
        {"..hidden.wav", "hidden.wav"}, {"a.b.c", "a.b.c"},     {"C:\\Temp\\x.wav", "CTempx.wav"},
        {"a/b:c", "abc"},               {" .x", " .x"},         {"tab\there", "tabhere"},
        {"Grabación ñ", "Grabación ñ"}, {"...", ""},            {":/\\", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        char cleaned[LSTR];
        // The return value tells whether anything is left, so the names that clean to nothing must
        // return false.
        EXPECT_EQ(LCloudExplorerUpload::CleanFileName(cleaned, in), out[0] != 0) << in;
        EXPECT_STREQ(cleaned, out) << in;
    }
    // Only the last extension counts, in either case of letters: "a.wav.ogg" doesn't match. In
    // "dir.wav/a" the dot belongs to the folder part, so the name has no type.
    const std::pair<const char*, bool> types[] = {
        {"a.wav", true}, {"a.WAV", true}, {"a.Mp3", true}, {"a.ogg", false}, {"a", false},
        {"a.wav.ogg", false}, {"dir.wav/a", false}, {"a.", false},
    };
    for (const auto& [name, has] : types)
        EXPECT_EQ(LCloudExplorerUpload::HasOneOfTypes(name, kTypes), has) << name;
}

TEST_F(CloudExplorer, TheRootIsListedWithItsFoldersInTheTreeAndFilesInKilobytes)
{
    Stepped<LCloudExplorer> dialog(cloud, "Explorar", "/");
    std::vector<std::string> tree, rows, selected;
    dialog.onOpened = [&] {
        tree = dialog.Tree();
        rows = dialog.Rows();
        selected.push_back(dialog.Selected());
        dialog.SelectFolder("/Kelvaro");
        selected.push_back(dialog.Selected());
        // Read as a field as well as through the tree, since the two must agree after a selection.
        selected.push_back(dialog.szCurrentFolder);
        EXPECT_THAT(dialog.Rows(), ElementsAre("a.wav|2 kB"));
        dialog.Close(IDCANCEL);
    };
    // Cancelling makes Open return false.
    EXPECT_FALSE(dialog.Open(nullptr, "CloudExplorerTest"));
    // Each folder is listed once. Showing the root and its subfolders must not fetch the contents
    // of those subfolders in advance.
    EXPECT_THAT(cloud.listed, ElementsAre("/", "/Kelvaro"));
    EXPECT_THAT(tree, ElementsAre("/", "/Kelvaro", "/Old"));
    // Sizes are cut down to whole kilobytes: 1023 bytes show as 0, 1024 as 1, and 5368709120 /
    // 1024 = 5242880.
    EXPECT_THAT(rows, ElementsAre("notes.txt|0 kB", "song.wav|1 kB", "big.wav|5242880 kB"));
    EXPECT_THAT(selected, ElementsAre("/", "/Kelvaro", "/Kelvaro"));
}

TEST_F(CloudExplorer, AVanishedFolderLosesItsTreeItemWhileFoldersElsewhereStay)
{
    Stepped<LCloudExplorer> dialog(cloud, nullptr, "/");
    std::vector<std::string> before, after;
    dialog.onOpened = [&] {
        // Two steps, because the item for "2024" exists only after "/Kelvaro" has been listed.
        dialog.SelectFolder("/Kelvaro");
        dialog.SelectFolder("/Kelvaro/2024");
        before = dialog.Tree();
        // "Old" went away and "New" came.
        cloud.folders["/"] = {{"Kelvaro", true, 0}, {"New", true, 0}};
        // Selecting the root again lists it anew and matches the result against the existing
        // items. "Old" is removed and "New" added, but "Kelvaro" keeps its item, and with it the
        // subfolders loaded earlier.
        dialog.SelectFolder("/");
        after = dialog.Tree();
        dialog.Close(IDCANCEL);
    };
    dialog.Open(nullptr, "CloudExplorerTest");
    EXPECT_THAT(before, ElementsAre("/", "/Kelvaro", "/Kelvaro/2024", "/Kelvaro/2024/Mayo", "/Old"));
    EXPECT_THAT(after, ElementsAre("/", "/Kelvaro", "/Kelvaro/2024", "/Kelvaro/2024/Mayo", "/New"));
}

TEST_F(CloudExplorer, TheStartPathIsWalkedLevelByLevelAndOnlyItsLastFolderShowsFiles)
{
    struct Case {
        const char* start;
        std::vector<std::string> listed;
        const char* selected;
        std::vector<std::string> rows;
    };
    // In the two cases that stop early the last folder is listed twice: once while looking for the
    // next part of the path, and again to show its files. A path that is found to its end lists
    // each level once.
    const Case cases[] = {
        {"/Kelvaro/2024", {"/", "/Kelvaro", "/Kelvaro/2024"}, "/Kelvaro/2024", {"Entrevista.wav|10 kB"}},
        // A folder that is not there: the walk ends where it got, and that folder shows its files.
        {"/Kelvaro/Nada/x", {"/", "/Kelvaro", "/Kelvaro"}, "/Kelvaro", {"a.wav|2 kB"}},
        // A folder without subfolders ends the walk too.
        {"/Old/x", {"/", "/Old", "/Old"}, "/Old", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // The cloud belongs to the fixture and is shared by all cases of the loop, so the record
        // starts empty for each.
        cloud.listed.clear();
        TraceCapture trace;
        Stepped<LCloudExplorer> dialog(cloud, nullptr, c.start);
        std::string selected;
        std::vector<std::string> rows;
        dialog.onOpened = [&] {
            selected = dialog.Selected();
            rows = dialog.Rows();
            // The walk's state must be gone by the time the step runs, or later selections by the
            // user could be taken for part of the walk.
            EXPECT_FALSE(dialog.bWalking);
            EXPECT_EQ(dialog.pWalk, nullptr);
            dialog.Close(IDCANCEL);
        };
        dialog.Open(nullptr, "CloudExplorerTest");
        EXPECT_EQ(cloud.listed, c.listed);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(rows, c.rows);
        // The trace line marks the start of a walk, so a count of one shows that no level began a
        // walk of its own.
        EXPECT_EQ(trace.Count("void LCloudExplorer::FolderLoadRecursiveInit()"), 1);
    }
}

TEST_F(CloudExplorer, OkComposesThePathFromTheFolderTheCleanedNameAndTheType)
{
    struct Case {
        const char* typed;
        const char* storedType;
        const char* path;
        const char* typeAfter;
    };
    // "..x:y/z.WAV" is cleaned to "xyz.WAV"; its ending matches ".wav" without regard to case, so
    // nothing is appended and the typed capitals stay. ".ogg" isn't an offered type, so "take.ogg"
    // counts as a bare name and becomes "take.ogg.wav".
    const Case cases[] = {
        {"2024-05-01 101010", ".mp3", "/Kelvaro/2024-05-01 101010.mp3", ".mp3"},
        {"..x:y/z.WAV", "", "/Kelvaro/xyz.WAV", ".wav"},
        {"take.ogg", ".wav", "/Kelvaro/take.ogg.wav", ".wav"},
        // A stored type that is no longer offered: the first one.
        {"take", ".aiff", "/Kelvaro/take.wav", ".wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Stored before the dialog opens, since that is where it takes its starting type from.
        LUserSettingSetString(LCLOUDEXPLORER_SECTION, LCLOUDEXPLORER_FORMAT_ITEM, c.storedType);
        Stepped<LCloudExplorerUpload> dialog(cloud, nullptr, "/Kelvaro");
        char out[LSTR] = "untouched";
        // These fields have to be set before Open, which uses the types and the default name to
        // fill the form. The path is written to the caller's buffer, which must live until Open
        // has returned.
        dialog.ppszFileTypes = kTypes;
        dialog.szRemotePathOut = out;
        dialog.szDefaultName = "default";
        std::string caption, shownName;
        dialog.onOpened = [&] {
            caption = dialog.wndw->Title();
            shownName = dialog.Name();
            dialog.SetText(kCloudExplorerNameField, c.typed);
            dialog.Command(IDOK, 0);
        };
        EXPECT_TRUE(dialog.Open(nullptr, "CloudExplorer"));
        // No title was passed, so the upload form shows its own.
        EXPECT_EQ(caption, "Subir");
        EXPECT_EQ(shownName, "default");
        EXPECT_STREQ(out, c.path);
        char stored[LSTR] = "";
        LUserSettingGetString(LCLOUDEXPLORER_SECTION, LCLOUDEXPLORER_FORMAT_ITEM, "", stored);
        // OK stores the type in use, so the type that replaced ".aiff" is now the stored one.
        EXPECT_STREQ(stored, c.typeAfter);
    }
}

TEST_F(CloudExplorer, ANameWithNothingUsableIsRefusedAndTheDialogStaysOpen)
{
    AlertLog alerts;
    // Set up before the dialog opens, so the alert raised by OK is answered with its first button.
    alerts.Answer(appkit::kAlertFirstButtonReturn);
    Stepped<LCloudExplorerUpload> dialog(cloud, "Subir a Dropbox", "/");
    char out[LSTR] = "untouched";
    dialog.ppszFileTypes = kTypes;
    dialog.szRemotePathOut = out;
    bool okEnabledEmpty = true, okEnabledTyped = false, stillOpen = false;
    std::string field;
    dialog.onOpened = [&] {
        appkit::View* ok = LMacWindow::GetControlHandle(dialog.hwndDlg, IDOK);
        // OK is enabled by the field having any text, not by the name being usable. "..:/"
        // therefore enables it, and the refusal comes only when OK is carried out.
        dialog.EnableControls();
        okEnabledEmpty = ok->IsEnabled();
        dialog.SetText(kCloudExplorerNameField, "..:/");
        dialog.EnableControls();
        okEnabledTyped = ok->IsEnabled();
        dialog.Command(IDOK, 0);
        stillOpen = dialog.IsWindowValid();
        // After the refusal the field holds the cleaned name, which is empty here, so the user
        // starts over from a blank field.
        field = dialog.Name();
        dialog.Close(IDCANCEL);
    };
    EXPECT_FALSE(dialog.Open(nullptr, "CloudExplorer"));
    EXPECT_FALSE(okEnabledEmpty);
    EXPECT_TRUE(okEnabledTyped);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(field, "");
    // A refused name followed by cancelling must leave the caller's buffer as it was.
    EXPECT_STREQ(out, "untouched");
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_NE(alerts.shown[0].Line().find(
                  "El nombre del archivo no es válido.: Por favor introduzca un nombre válido para el archivo que "
                  "está guardando."),
              std::string::npos)
        << alerts.shown[0].Line();
}

TEST_F(CloudExplorer, ChoosingATypeReplacesAnOfferedExtensionAndAppendsToAnyOther)
{
    Stepped<LCloudExplorerUpload> dialog(cloud, nullptr, "/");
    dialog.ppszFileTypes = kTypes;
    std::vector<std::string> names;
    dialog.onOpened = [&] {
        // Passing null for the text leaves the field as the previous call left it, so the calls
        // form a sequence. The selection is set first and the change command sent after it, since
        // the command works from the selected type.
        auto choose = [&](int index, const char* typed) {
            if (typed)
                dialog.SetText(kCloudExplorerNameField, typed);
            dialog.PDLSetCurSel(kCloudExplorerTypeList, index);
            dialog.Command(kCmCloudExplorerTypeChange, 0);
            names.push_back(dialog.Name());
        };
        // Choosing ".mp3" turns "take.wav" into "take.mp3", choosing it again changes nothing, and
        // going back to ".wav" restores the first name. "..x.ogg" is cleaned to "x.ogg" and then
        // gets ".wav" appended, because ".ogg" isn't offered. An empty name stays empty and
        // doesn't become a bare extension.
        choose(1, "take.wav");
        choose(1, nullptr);
        choose(0, nullptr);
        choose(0, "..x.ogg");
        choose(1, "");
        dialog.Close(IDCANCEL);
    };
    dialog.Open(nullptr, "CloudExplorer");
    EXPECT_THAT(names, ElementsAre("take.mp3", "take.mp3", "take.wav", "x.ogg.wav", ""));
}

TEST_F(CloudExplorer, ADoubleClickedFileClosesWithOkAndItsNameInTheChosenType)
{
    LUserSettingSetString(LCLOUDEXPLORER_SECTION, LCLOUDEXPLORER_FORMAT_ITEM, ".mp3");
    Stepped<LCloudExplorerUpload> dialog(cloud, nullptr, "/Kelvaro/2024");
    char out[LSTR] = "";
    dialog.ppszFileTypes = kTypes;
    dialog.szRemotePathOut = out;
    dialog.szDefaultName = "2024-05-01 101010";
    bool pictured = false;
    dialog.onOpened = [&] {
        // The window has to be on the screen and its pending events handled before the texts are
        // measured and the picture is taken.
        ASSERT_TRUE(ui::WaitExposed(*dialog.wndw));
        ui::RunPending();
        EXPECT_THAT(ui::TextsCut(*dialog.hwndDlg), IsEmpty());
        // The picture of the dialog, for a person to look at.
        pictured = ui::GrabView(*dialog.hwndDlg).Save(std::string(KELVARO_BINARY_DIR) + "/pictures/cloudexplorer.png");
        ASSERT_EQ(dialog.LVGetCount(kCloudExplorerFileList), 1);
        dialog.LVSetCurSel(kCloudExplorerFileList, 0);
        // Lets the selection event reach the dialog, which then fills in the name without its
        // extension.
        ui::RunPending();
        // Choosing the row alone puts the name in.
        EXPECT_EQ(dialog.Name(), "Entrevista");
        // Overwrites the name that choosing the row had put in, so the result below proves that
        // the double click takes the name from the row again.
        dialog.SetText(kCloudExplorerNameField, "other");
        dialog.Command(kCmCloudExplorerFileDoubleClick, 0);
        ui::RunPending();
        // Closed with OK by now; a dialog still open fails the test rather than waiting.
        if (dialog.IsWindowValid()) {
            ADD_FAILURE() << "the double click did not close the dialog";
            dialog.Close(IDCANCEL);
        }
    };
    EXPECT_TRUE(dialog.Open(nullptr, "CloudExplorer"));
    EXPECT_TRUE(pictured);
    // The row is a ".wav" file, but the path ends in ".mp3": the extension comes from the chosen
    // type and not from the file that was clicked.
    EXPECT_STREQ(out, "/Kelvaro/2024/Entrevista.mp3");
}

TEST_F(CloudExplorer, TheUploadFormBrowsesDropboxThroughItsService)
{
    // Checked first, with the reason in the message, so a missing certificate isn't mistaken for a
    // fault in the dialog.
    ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
    FakeDropbox service;
    ASSERT_TRUE(service.Listening()) << service.Why();
    // The root's folder and file come in two separate groups, and both belong to the same listing.
    // The token here has to equal the one stored below for the client.
    service.SetControl(R"({"token":"sl.t","listing":{"":[[{".tag":"folder","name":"Kelvaro","path_display":"/Kelvaro"}],
        [{".tag":"file","name":"a.wav","path_display":"/a.wav","size":4096}]],
        "/Kelvaro":[[{".tag":"file","name":"b.mp3","path_display":"/Kelvaro/b.mp3","size":1023}]]}})");
    LUserSettingSetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, "sl.t");
    LDropBox box;
    // Reads the token stored just above, so the order of these lines matters.
    box.SetAccessTokenFromRegistry();
    Stepped<LCloudExplorerUpload> dialog(box, nullptr, "/Kelvaro");
    char out[LSTR] = "";
    dialog.ppszFileTypes = kTypes;
    dialog.szRemotePathOut = out;
    dialog.szDefaultName = "Grabación";
    std::vector<std::string> tree, rows;
    dialog.onOpened = [&] {
        tree = dialog.Tree();
        rows = dialog.Rows();
        dialog.Command(IDOK, 0);
    };
    EXPECT_TRUE(dialog.Open(nullptr, "CloudExplorer"));
    EXPECT_THAT(tree, ElementsAre("/", "/Kelvaro"));
    EXPECT_THAT(rows, ElementsAre("b.mp3|0 kB"));
    // The default name has no extension and no type was stored, so the first offered one is
    // appended. The accented letter must come through unchanged.
    EXPECT_STREQ(out, "/Kelvaro/Grabación.wav");
    // Removes the token so that it doesn't stay in the settings for later tests.
    LUserSettingDeleteItem(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM);
}

} // namespace
