/*
 * Checks the save panel and the folder chooser, from the file type string to the path handed back.
 * A string of name and pattern pairs is parsed into names, extensions and indices, from which a
 * pop-up control sets the types that the panel allows. Most panel tests queue the user's answers
 * in a panel or alert log before the blocking call and look afterwards at what was shown. One test
 * instead drives a real QFileDialog from a timer, and the last test repeats it in a child process
 * on an X server. Group numbers handed back count from 1, while the panel's own selection counts
 * from 0.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lsavepanel.h"
#include "kitbase/mac/lstandardfolders.h"
#include "kitbase/mac/lsystemversion.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/font.h"
#include "platform/appkit/savepanel.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/onscreen.h"
#include "support/openpanellog.h"
#include "support/savepanellog.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"
#include "support/ui.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// wav; mp3 and mpga; any type.
const char kTypes[] = "Audio WAV (*.wav)\0*.wav\0MP3 (*.mp3;*.mpga)\0*.mp3;*.mpga\0Todos los archivos (*.*)\0*.*\0";
// With a single type the save panel asks about a different extension; with kTypes it does not.
const char kWavOnly[] = "Audio WAV (*.wav)\0*.wav\0";

// Answers for an alert's buttons in the order they are shown: repeat the selection, cancel, go on
// with the name as it is.
constexpr long kFirst = 1000;
constexpr long kSecond = 1001;
constexpr long kThird = 1002;

// Asks for the desktop at run time, so the expected folder follows the account that runs the
// tests.
std::string Desktop()
{
    char folder[LSTR];
    GetUserSpecialFolder(folder, LSTANDARDFOLDER_DESKTOP, "Desktop");
    return folder;
}

// Gathers the output arguments of LParseFileTypes, with starting values for the two that are plain
// numbers.
struct Parsed {
    std::vector<std::string> extensions;
    // For each group, the position of its first extension in extensions, or -1 for a group that
    // takes any type. In kTypes the second group starts at 1 and covers mp3 and mpga.
    std::vector<int> indices;
    std::vector<std::string> names;
    // Counts from 1; 0 means that no group has the default extension.
    int defaultGroup = 0;
    // Width of the widest group name in the system font; it stays negative when there are no
    // names.
    float widest = -1;
};

Parsed Parse(const char* types, const char* defaultExt)
{
    Parsed p;
    LParseFileTypes(p.extensions, &p.indices, p.names, defaultExt, p.defaultGroup, p.widest, types);
    return p;
}

class FileTypesTest : public WindowTest {
protected:
    TraceCapture trace;
};

TEST_F(FileTypesTest, GroupsBecomeNamesExtensionsIndicesAndTheDefaultGroup)
{
    Parsed p = Parse(kTypes, ".mp3");
    EXPECT_THAT(p.extensions, ElementsAre("wav", "mp3", "mpga"));
    EXPECT_THAT(p.indices, ElementsAre(0, 1, -1));
    EXPECT_THAT(p.names, ElementsAre("Audio WAV (*.wav)", "MP3 (*.mp3;*.mpga)", "Todos los archivos (*.*)"));
    // The period of ".mp3" is not part of the comparison. The cases below show that case is
    // ignored too, and that a group's second extension counts: "MPGA" also gives group 2.
    EXPECT_EQ(p.defaultGroup, 2);
    float widest = 0;
    for (const std::string& name : p.names)
        widest = std::max(widest, (float)appkit::SizeWithSystemFont(name, appkit::SystemFontSize()).width);
    EXPECT_GT(widest, 0);
    EXPECT_FLOAT_EQ(p.widest, widest);

    struct Case {
        const char* defaultExt;
        int group;
    } const defaults[] = {{"MPGA", 2}, {"wav", 1}, {".ogg", 0}, {"", 0}};
    for (const Case& c : defaults)
        EXPECT_EQ(Parse(kTypes, c.defaultExt).defaultGroup, c.group) << c.defaultExt;
}

TEST_F(FileTypesTest, AGroupWithoutPatternsEndsTheParsingAndKeepsTheGroupsBefore)
{
    // "Nada" is followed by an empty pattern, where parsing stops. The MP3 group after it is never
    // reached, so the default "mp3" finds no group and gives 0.
    const char types[] = "WAV\0*.wav\0Nada\0\0MP3\0*.mp3\0";
    Parsed p = Parse(types, "mp3");
    EXPECT_THAT(p.names, ElementsAre("WAV"));
    EXPECT_THAT(p.extensions, ElementsAre("wav"));
    EXPECT_EQ(p.defaultGroup, 0);
    EXPECT_TRUE(trace.Contains("Invalid file type associated with a file type group"));

    Parsed none = Parse("", "wav");
    EXPECT_THAT(none.names, IsEmpty());
    EXPECT_EQ(none.widest, -1);
}

TEST_F(FileTypesTest, ThePopUpAllowsTheChosenGroupsTypes)
{
    // No group in kTypes lists ogg, so defaultGroup is 0 when it reaches the control.
    Parsed p = Parse(kTypes, ".ogg");
    appkit::SavePanel panel;
    auto control = LSavePanelFileTypesControl::initWithSavePanel(&panel, &p.names, &p.extensions, &p.indices,
                                                                 p.defaultGroup, p.widest, true);
    ASSERT_NE(control, nullptr);
    // An unknown default starts on the first group.
    EXPECT_EQ(control->getSelectedGroup(), 1);
    EXPECT_THAT(panel.allowedFileTypes, ElementsAre("wav"));
    EXPECT_EQ(panel.groupLabel, "Formato:");
    EXPECT_EQ(panel.popUpWidth, p.widest + 60);
    // The argument counts from 0 and getSelectedGroup from 1, so 1 selects the group reported as
    // 2.
    control->handleSelection(1);
    EXPECT_EQ(control->getSelectedGroup(), 2);
    EXPECT_THAT(panel.allowedFileTypes, ElementsAre("mp3", "mpga"));
    // This goes through the panel instead of the control, and so checks that the control is
    // connected to the panel's pop-up. An empty list of allowed types stands for any type.
    panel.groupSelected(2);
    EXPECT_EQ(control->getSelectedGroup(), 3);
    EXPECT_THAT(panel.allowedFileTypes, IsEmpty());

    std::vector<std::string> empty;
    // Each case spoils one argument and leaves the other two usable, so the traced error can be
    // tied to that argument.
    struct Case {
        const std::vector<std::string>* names;
        const std::vector<std::string>* extensions;
        const std::vector<int>* indices;
        const char* error;
    } const cases[] = {
        {nullptr, &p.extensions, &p.indices, "Invalid array of file groups"},
        {&p.names, &empty, &p.indices, "Invalid array of file types"},
        {&p.names, &p.extensions, nullptr, "Invalid array of indices"},
    };
    for (const Case& c : cases) {
        // A capture for each case, so that a line from an earlier case cannot satisfy this one.
        TraceCapture lines;
        EXPECT_EQ(LSavePanelFileTypesControl::initWithSavePanel(&panel, c.names, c.extensions, c.indices, 1, 10, true),
                  nullptr);
        EXPECT_TRUE(lines.Contains(std::string("LSavePanelFileTypesControl::initWithSavePanel ") + c.error)) << c.error;
    }
    EXPECT_EQ(LSavePanelFileTypesControl::init(), nullptr);
    EXPECT_TRUE(trace.Contains("LSavePanelFileTypesControl::init Use initWithSavePanel!"));
}

// Fixture for the save panel tests: Start fills the two buffers, Save runs the panel on them, and
// the logs supply the user's answers and record what was shown.
class SavePanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // as well.
        if (IsSkipped())
            return;
        folder = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/savepanel";
        std::filesystem::create_directories(folder);
    }

    // Runs the save panel with the path and folder given; the results are left in them.
    bool Save(const char* types, const char* defaultExt, int* group = nullptr)
    {
        // The group is copied out whatever the panel's result, so after a cancelled run the caller
        // still gets what the call left there.
        int selected = -1;
        bool chosen = LFile::BrowseSaveFilePathOverwrite(nullptr, path, "Guardar como", start, types, defaultExt,
                                                         selected);
        if (group)
            *group = selected;
        return chosen;
    }
    // Save writes its results into these same buffers, so call this before each run; otherwise the
    // last path would be the next suggestion.
    void Start(const std::string& name, const std::string& in)
    {
        snprintf(path, sizeof(path), "%s", name.c_str());
        snprintf(start, sizeof(start), "%s", in.c_str());
    }

    std::string folder;
    char path[LSTR] = "";
    char start[LSTR] = "";
    TraceCapture trace;
    // Answers are queued here before Save, because Save returns only when the panel is done.
    SavePanelLog panels;
    AlertLog alerts;
};

TEST_F(SavePanelTest, ThePanelShowsTheSuggestedNameWithTheDefaultExtensionAndTheChosenGroupComesBack)
{
    // A suggested path is cut down to its file name, and its extension gives way to the default
    // one: "/música/toma 1.mp3" with ".wav" shows "toma 1.wav".
    struct Case {
        const char* suggested;
        const char* defaultExt;
        const char* shown;
    } const cases[] = {
        {"", ".wav", "Sin título.wav"},
        {"", "wav", "Sin título.wav"},
        {"/música/toma 1.mp3", ".wav", "toma 1.wav"},
    };
    for (const Case& c : cases) {
        Start(c.suggested, folder);
        panels.Cancel();
        EXPECT_FALSE(Save(kTypes, c.defaultExt));
        ASSERT_FALSE(panels.shown.empty());
        EXPECT_EQ(panels.shown.back().nameFieldStringValue, c.shown);
        EXPECT_EQ(panels.shown.back().directory, folder);
        EXPECT_FALSE(panels.shown.back().allowsOtherFileTypes);
    }

    // The user picks the second group in the pop-up, then a name.
    Start("", folder);
    std::vector<std::string> allowed;
    // The callback runs while the panel is up. It selects index 1, which Save reports as group 2.
    panels.Choose(folder + "/toma.mp3", [&](appkit::SavePanel& panel) {
        panel.groupSelected(1);
        allowed = panel.allowedFileTypes;
    });
    int group = 0;
    EXPECT_TRUE(Save(kTypes, ".wav", &group));
    EXPECT_EQ(group, 2);
    EXPECT_THAT(allowed, ElementsAre("mp3", "mpga"));
    EXPECT_EQ(std::string(path), folder + "/toma.mp3");
    EXPECT_EQ(std::string(start), folder);
    // The default group was the first, with its types.
    EXPECT_EQ(panels.shown.back().selectedGroup, 0);
    EXPECT_THAT(panels.shown.back().groupNames, ElementsAre("Audio WAV (*.wav)", "MP3 (*.mp3;*.mpga)",
                                                            "Todos los archivos (*.*)"));
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(SavePanelTest, ANameWithoutTheExtensionIsAskedAbout)
{
    struct Case {
        long answer;
        bool chosen;
        int panelsShown;
    } const cases[] = {
        {kThird, true, 1},  // Continuar sin una extensión
        {kSecond, false, 1}, // Cancelar
        {kFirst, true, 2},  // Repetir selección: the second panel's name has one
    };
    for (const Case& c : cases) {
        // The logs belong to the fixture and would otherwise add up over the cases; the counts
        // below are for one case.
        panels.shown.clear();
        alerts.shown.clear();
        Start("", folder);
        // A name without an extension brings up the alert, which takes the answer queued below.
        panels.Choose(folder + "/sin");
        if (c.answer == kFirst)
            panels.Choose(folder + "/con.wav");
        alerts.Answer(c.answer);
        EXPECT_EQ(Save(kWavOnly, ".wav"), c.chosen) << c.answer;
        EXPECT_EQ((int)panels.shown.size(), c.panelsShown);
        // One alert even when the selection is repeated, because the second name, con.wav, has the
        // expected extension.
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_THAT(alerts.shown[0].Line(),
                    testing::HasSubstr("La selección no tiene extensión de archivo: Se proporcionó un archivo sin "
                                       "extensión. ¿Desea repetir la selección de manera que pueda añadir uno? "
                                       "[Repetir selección][Cancelar][Continuar sin una extensión]"));
        if (c.answer == kThird) {
            EXPECT_EQ(std::string(path), folder + "/sin");
        }
        if (c.answer == kFirst) {
            EXPECT_EQ(std::string(path), folder + "/con.wav");
        }
    }
}

TEST_F(SavePanelTest, AnotherExtensionIsAskedAboutOnlyWithOneTypeAndOffersToUseIt)
{
    Start("", folder);
    panels.Choose(folder + "/canción.MP3");
    // The third button is here "Usar .MP3", which accepts the name just as typed, capitals
    // included.
    alerts.Answer(kThird);
    EXPECT_TRUE(Save(kWavOnly, ".wav"));
    ASSERT_EQ(alerts.shown.size(), 1u);
    std::string line = alerts.shown[0].Line();
    EXPECT_THAT(line, testing::HasSubstr("La selección tiene una extensión de archivo diferente: Se proporcionó un "
                                         "archivo con la extensión \".MP3\" mientras que la predeterminada es "
                                         "\".wav\". ¿Desea repetir la selección? [Repetir selección][Cancelar][Usar "
                                         ".MP3]"));
    EXPECT_EQ(std::string(path), folder + "/canción.MP3");

    // The default written without its period is compared so too; the same extension asks nothing.
    alerts.shown.clear();
    Start("", folder);
    // ".WAV" against a default of "wav": neither the case nor the missing period makes them
    // different.
    panels.Choose(folder + "/toma.WAV");
    EXPECT_TRUE(Save(kWavOnly, "wav"));
    // With two or more types nothing is asked.
    Start("", folder);
    panels.Choose(folder + "/toma.ogg");
    EXPECT_TRUE(Save(kTypes, ".wav"));
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(SavePanelTest, AMissingStartFolderIsTracedAndTheMenusAreDisabledDuringTheRun)
{
    appkit::Menu* bar = LCocoaMenuImpl::createMenu("MainMenu", nullptr);
    appkit::Menu* file = LCocoaMenuImpl::createMenu("Archivo", nullptr);
    LCocoaMenuImpl::addSubmenu(bar, "Archivo", file);
    // The test gives up its own reference; from here on the submenu is reached through bar.
    file->Release();
    // The menu in place before the test is retained, so that it survives being replaced and can be
    // put back at the end.
    appkit::Menu* previous = LMainMenu::GetMainMenu();
    if (previous)
        previous->Retain();
    LMainMenu::SetMainMenu(bar);
    uint64_t during = 0;
    bool enabledDuring = true;
    Start("x", folder + "/no/existe");
    panels.Choose(folder + "/x.wav", [&](appkit::SavePanel&) {
        // Read while the panel is up: the count is 1 and the menu disabled. After Save the count
        // must be back at 0 and the menu enabled, or the menus would stay dead.
        during = LMainMenu::uRefCount;
        enabledDuring = bar->Items()[0]->IsEnabled();
    });
    EXPECT_TRUE(Save(kWavOnly, ".wav"));
    EXPECT_EQ(during, 1u);
    EXPECT_FALSE(enabledDuring);
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
    EXPECT_TRUE(bar->Items()[0]->IsEnabled());
    // A folder that doesn't exist is not passed on; the panel gets no directory at all.
    EXPECT_EQ(panels.shown.back().directory, "");
    EXPECT_TRUE(trace.Contains("Default folder \"" + folder + "/no/existe\" doesn't exist"));
    // Put back before bar is released, so that the main menu is not left pointing at a menu the
    // test has let go.
    LMainMenu::SetMainMenu(previous);
    if (previous)
        previous->Release();
    bar->Release();
}

TEST_F(SavePanelTest, OnNewerSystemsTheDelegateStopsAPanelLeftOpenAfterAValidChoice)
{
    Start("", folder);
    bool stopped = false;
    panels.Choose(folder + "/toma.wav", [&](appkit::SavePanel& panel) {
        ASSERT_TRUE(panel.validate);
        // Called by hand, as the panel would ask its delegate about the chosen file; a true answer
        // also starts the delayed stop.
        EXPECT_TRUE(panel.validate(folder + "/toma.wav"));
        // The panel stays up: 100 ms later the delegate ends its run with OK.
        stopped = cf::RunLoop::RunUntil([&] { return panel.stopCode != 0; }, 5000);
        EXPECT_EQ(panel.stopCode, appkit::kModalResponseOK);
    });
    EXPECT_TRUE(Save(kWavOnly, ".wav"));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(trace.Contains("Manually stopping modal session"));

    // Up to 10.14 there is no delegate.
    ScopedOverride<LSystemReleaseFunction> release(gpfnLSystemRelease, [](unsigned& major, unsigned& minor) {
        // Reports version 10.14 for the rest of the test, the last one for which no delegate is
        // set.
        major = 10;
        minor = 14;
    });
    Start("", folder);
    panels.Choose(folder + "/toma.wav", [](appkit::SavePanel& panel) { EXPECT_FALSE(panel.validate); });
    EXPECT_TRUE(Save(kWavOnly, ".wav"));
}

class FolderChooserTest : public WindowTest {
protected:
    TraceCapture trace;
    OpenPanelLog panels;
};

TEST_F(FolderChooserTest, AMissingStartFolderBecomesTheDesktopEvenWhenCancelled)
{
    const std::string desktop = Desktop();
    // flagsForm picks the overload that takes flags. Default flags don't let the user create
    // folders, while the form without flags does.
    struct Case {
        const char* start;
        bool flagsForm;
        bool create;
    } const cases[] = {{"", false, true}, {"/no/existe", true, false}};
    for (const Case& c : cases) {
        char folder[LSTR];
        snprintf(folder, sizeof(folder), "%s", c.start);
        panels.Cancel();
        bool chosen;
        if (c.flagsForm) {
            LBrowseFolderFlags flags;
            chosen = LFile::BrowseFolder(nullptr, folder, "Carpeta", flags, nullptr);
        } else {
            chosen = LFile::BrowseFolder(nullptr, folder, "Carpeta", nullptr);
        }
        EXPECT_FALSE(chosen);
        // The buffer is changed although the user cancelled, so a caller can't take an unchanged
        // folder as the sign of a cancelled panel.
        EXPECT_EQ(std::string(folder), desktop);
        EXPECT_EQ(panels.shown.back().directory, desktop);
        // A null button text gives this default prompt in both forms.
        EXPECT_EQ(panels.shown.back().prompt, "Seleccione");
        EXPECT_EQ(panels.shown.back().canCreateDirectories, c.create);
        EXPECT_FALSE(panels.shown.back().canChooseFiles);
    }
    // An existing start folder stays; the choice comes back.
    char folder[LSTR];
    snprintf(folder, sizeof(folder), "%s", desktop.c_str());
    // This folder is not created by the test; the chooser hands back the panel's answer as it is.
    const std::string chosenFolder = desktop + "/elegida";
    panels.Choose(chosenFolder);
    EXPECT_TRUE(LFile::BrowseFolder(nullptr, folder, "Carpeta", "Elegir"));
    EXPECT_EQ(panels.shown.back().prompt, "Elegir");
    EXPECT_EQ(std::string(folder), chosenFolder);

    panels.Cancel();
    // Null stood for the default prompt above; an empty text is reported in the trace instead.
    LFile::BrowseFolder(nullptr, folder, "Carpeta", "");
    EXPECT_TRUE(trace.Contains("szOKButtonText[0] != 0"));
}

TEST_F(WindowTest, AFolderChooserOverAHiddenWindowShowsItFirstAndIsAttachedToIt)
{
    TraceCapture trace;
    RecordingWindow window;
    ASSERT_TRUE(window.Create(300, 200));
    window.InitCommon(LCocoaDialogCenterOnScreen, false);
    // The window has to start hidden, or its being visible at the end would prove nothing.
    ASSERT_FALSE(window.wndw->IsVisible());
    {
        OpenPanelLog panels;
        panels.Cancel();
        char folder[LSTR] = "";
        LFile::BrowseFolder(window.hwndDlg, folder, "Carpeta", nullptr);
        ASSERT_EQ(panels.shown.size(), 1u);
        // The panel is attached to the window that belongs to the handle passed in.
        EXPECT_EQ(panels.shown[0].attachedTo, window.wndw);
    }
    // The parent stays on screen after the chooser is gone, even though it was cancelled.
    EXPECT_TRUE(window.wndw->IsVisible());
    EXPECT_TRUE(trace.Contains("Showing parent window"));
    window.DestroyCommon();
}

// The save panel as the window system shows it: the pop-up lists the groups; picking one filters
// by its types; the picture is kept for a person to look at.
TEST_F(WindowTest, TheShownSavePanelListsTheGroupsAndTakesTheTypedName)
{
    std::string folder = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/savepanel-shown";
    std::filesystem::create_directories(folder);
    QStringList filters;
    QStringList filtersAfterPick;
    bool pictureSaved = false;
    // The save call below blocks in the dialog's own event loop, so the user's part is queued
    // first and runs once that loop turns. Its references stay valid because the locals outlive
    // the call.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            // Without an active modal widget, a visible file dialog among the top-level windows is
            // taken.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QFileDialog*>(top); found && found->isVisible())
                    dialog = found;
        }
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        filters = dialog->nameFilters();
        QComboBox* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        // The user opens the pop-up and picks the second group with the keys.
        types->setFocus();
        // The first group is selected at the start because the default is .wav, so one key down
        // reaches the MP3 group.
        QTest::keyClick(types, Qt::Key_Down);
        QCoreApplication::processEvents();
        filtersAfterPick = dialog->nameFilters();
        QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Selecting the suggested name first makes the typed one replace it instead of adding to
        // it.
        name->selectAll();
        QTest::keyClicks(name, "toma.mp3");
        QImage picture = dialog->grab().toImage();
        const std::string pictures = std::string(KELVARO_BINARY_DIR) + "/pictures";
        QDir().mkpath(QString::fromStdString(pictures));
        // The two runs write different pictures, so the run on the X server does not overwrite the
        // one from the ordinary run.
        bool onServer = QGuiApplication::platformName() == "xcb";
        pictureSaved = picture.save(
            QString::fromStdString(pictures + (onServer ? "/savepanel-xserver.png" : "/savepanel.png")));
        // Return accepts the dialog, which lets the blocked save call go on.
        QTest::keyClick(name, Qt::Key_Return);
    });
    char path[LSTR] = "";
    char start[LSTR];
    snprintf(start, sizeof(start), "%s", folder.c_str());
    int group = 0;
    EXPECT_TRUE(LFile::BrowseSaveFilePathOverwrite(nullptr, path, "Guardar como", start, kTypes, ".wav", group));
    ASSERT_EQ(filters.size(), 3);
    EXPECT_TRUE(filters[0].startsWith("Audio WAV (*.wav) (*.wav)")) << filters[0].toStdString();
    // Each filter is the group's name followed by its patterns in parentheses; the any-type
    // pattern *.* is passed on as a single *.
    EXPECT_TRUE(filters[2].startsWith("Todos los archivos (*.*) (*)")) << filters[2].toStdString();
    ASSERT_EQ(filtersAfterPick.size(), 3);
    EXPECT_EQ(filtersAfterPick[1].toStdString(), "MP3 (*.mp3;*.mpga) (*.mp3 *.mpga)");
    // The group picked with the keys comes back, not the default one.
    EXPECT_EQ(group, 2);
    EXPECT_EQ(std::string(path), folder + "/toma.mp3");
    EXPECT_TRUE(pictureSaved);
}

} // namespace

// The shown save panel again on an X server of its own with a window manager.
TEST(SavePanelOnScreen, BehavesTheSameOnAnXServerWithAWindowManager)
{
    // The child is this same test program, so the check keeps a child from starting further
    // children.
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("WindowTest.TheShownSavePanelListsTheGroupsAndTakesTheTypedName");
    // The failed checks happen in the child; its error output is added here so that the parent's
    // report shows them.
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
