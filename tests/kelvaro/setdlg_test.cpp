// The settings sheet and the recordings folder: driven with synthetic input, alerts and the
// folder chooser answered by script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dxwaccesscode.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lcocoapulldownlistimpl.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/ltooltip.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lwavefile.h"
#include "lxa/mac/dlggeneral.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/textfield.h"
#include "platform/corefoundation/runloop.h"
#include "recordingsfolder.h"
#include "setdlg.h"
#include "support/alertlog.h"
#include "support/openpanellog.h"
#include "support/scopedtmpfs.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// Drives the settings sheet with synthetic input and checks what ends up in the settings store.
// RunSheet posts a piece of work to the run loop and then calls SetDlg, whose modal loop runs that
// work against the open sheet and its page. Tests put starting values in the store first, and
// script answers to alerts and the folder chooser before the sheet opens, because nothing can be
// queued from outside while SetDlg runs. Snapshots of the page's settings taken before and after
// show whether a refused or cancelled sheet wrote something. Two tests near the end call the
// access code and recordings folder functions directly, without a sheet.
constexpr const char* kMissing = "<missing>";

// A setting's value, or kMissing.
std::string Setting(const char* section, const char* item)
{
    char value[LSTR];
    // The getter's result decides, not the text: an item it reports as absent reads as "<missing>"
    // rather than as the "" default passed in.
    return LUserSettingGetString(section, item, "", value) ? value : kMissing;
}

// Uses the same section and item name as the plain DXWCode setting, but goes through the password
// functions. The two can differ: after OK the plain item is missing while this one gives the new
// code.
std::string StoredAccessCode()
{
    char code[LSTR];
    return LUserSettingGetPassword("Settings", "DXWCode", "", code) ? code : kMissing;
}

// Every setting the page reads or writes.
std::map<std::string, std::string> PageSettings()
{
    // Tests compare whole maps with ==, so a setting the page starts to write has to be added here
    // too, or a stray write to it would go unnoticed. The password copy gets its own key,
    // "__DXWCode", to stand beside the plain item of the same name.
    return {{"RecordingsFolder", Setting("Settings", "RecordingsFolder")},
            {"RecordingFormat", Setting("Settings", "RecordingFormat")},
            {"RecordToDXW", Setting("Settings", "RecordToDXW")},
            {"DXWServer", Setting("Settings", "DXWServer")},
            {"DXWCode", Setting("Settings", "DXWCode")},
            {"__DXWCode", StoredAccessCode()},
            {"DefaultRecordFolder", Setting("FindPlay", "DefaultRecordFolder")}};
}

appkit::View* Control(LGeneralPage& page, int cid)
{
    appkit::View* view = LMacWindow::GetControlHandle(page.hwndDlg, cid);
    // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions that
    // return void. The id is printed to tell which control was not found.
    EXPECT_NE(view, nullptr) << cid;
    return view;
}

appkit::TextField& Field(LGeneralPage& page, int cid)
{
    // The id must belong to a text field: the result of the cast is dereferenced without a check.
    return *dynamic_cast<appkit::TextField*>(Control(page, cid));
}

// The user clicks the control (a button or check box) near its left end.
void Click(LGeneralPage& page, int cid)
{
    appkit::View* view = Control(page, cid);
    double y = view->Frame().size.height / 2;
    // Press and release fall on the same point, 12 from the left and half way up, so the pair
    // counts as one click on the control.
    ui::MousePress(*view, 12, y);
    ui::MouseRelease(*view, 12, y);
}

// The user replaces the field's text by typing.
void Type(LGeneralPage& page, int cid, const std::string& text)
{
    // Typing adds to what the field holds, so it is emptied first. With an empty text nothing is
    // typed and the field stays blank, which the missing-details cases rely on.
    page.SetText(cid, "");
    ui::TypeText(Field(page, cid), text);
}

bool Enabled(LGeneralPage& page, int cid)
{
    return Control(page, cid)->IsEnabled();
}

// Gives each test an emptied settings store with one scratch recordings folder in it, and RunSheet
// to work on the live sheet.
class SettingsSheetTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The base SetUp may have skipped the test. A skip returns only from the function it is
        // made in, so this one has to stop by itself.
        if (IsSkipped())
            return;
        // Values left by an earlier test would change what the page shows at opening. With
        // RecordToDXW gone the DXW box starts unticked, and tests count on that when they click it
        // once to turn it on.
        LUserSettingDeleteSection("Settings");
        LUserSettingDeleteSection("FindPlay");
        folder = MakeScratchFolder("recordings");
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", folder.c_str()));
    }

    // Runs the sheet over the parent (null: none); once it is up the work runs with the sheet and
    // its page, and the sheet is cancelled afterwards unless the work closed it. SetDlg's result.
    bool RunSheet(std::function<void(LPropertySheet& sheet, LGeneralPage& page)> work, LWindowHandle parent = nullptr)
    {
        // Proves that the work took place. Without it, a sheet that never came up would let a test
        // pass with none of its expectations evaluated.
        bool ran = false;
        // Posted before SetDlg is called, since SetDlg returns only when the sheet has closed. The
        // closure holds the locals by reference, which works because it runs while this function
        // is still waiting in SetDlg.
        cf::RunLoop::Post([&] {
            appkit::Window* modal = appkit::Application::ModalWindow();
            // The objects are reached from the outside in: modal window, its content view, the
            // sheet object bound to that view, then the page bound to the current tab's view. A
            // failed step gives null and the later ones are passed over, so one check of the page
            // covers them all.
            auto* sheet = modal ? dynamic_cast<LPropertySheet*>(LWindow::GetThisProperty(modal->ContentView())) : nullptr;
            LGeneralPage* page = sheet ? dynamic_cast<LGeneralPage*>(LPropertySheet::PageOfView(
                                             sheet->tabView()->getWindowHandleForCurrentPage()))
                                       : nullptr;
            if (!page) {
                ADD_FAILURE() << "the settings sheet is not up";
                return;
            }
            ran = true;
            work(*sheet, *page);
            // An accepted OK or a Cancel in the work has already closed the sheet. After a refused
            // OK it is still up, and this cancel is what lets SetDlg return, with false as its
            // result.
            if (sheet->IsWindowValid())
                sheet->Command(IDCANCEL, 0);
        });
        bool result = SetDlg(parent);
        EXPECT_TRUE(ran);
        return result;
    }

    // The folder stored as RecordingsFolder before the test body runs, and so the one the page
    // shows until something changes it.
    std::string folder;
};

} // namespace

TEST_F(SettingsSheetTest, TheFormatListShowsTheStoredFormat)
{
    // The engine writes MP3 for "1" only; the list never claims another format than it writes.
    const std::pair<const char*, const char*> cases[] = {{"", "wav"}, {"0", "wav"}, {"1", "mp3"}, {"2", "wav"},
                                                         {"mp3", "wav"}};
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingFormat", stored));
        RunSheet([&](LPropertySheet&, LGeneralPage& page) {
            // The list has two entries whatever is stored: "2" or "mp3" falls back to wav and does
            // not add an entry of its own.
            EXPECT_EQ(page.PDLGetCount(IDC_GENERAL_FORMAT), 2);
            char text[LSTR];
            EXPECT_STREQ(page.PDLGetText(IDC_GENERAL_FORMAT, text), shown);
        });
    }
}

// The settings button opens the chosen format's own dialog over the sheet; cancelled, it writes
// nothing.
TEST_F(SettingsSheetTest, TheFormatSettingsButtonOpensTheFormatsDialog)
{
    char codecPath[LSTR];
    LWaveFileFormat::GetWavCodecFilePath(codecPath);
    const std::pair<const char*, const char*> cases[] = {{"0", "Opciones de codificador Wave"},
                                                         {"1", "Opciones de codificador MP3"}};
    for (const auto& [format, title] : cases) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingFormat", format));
        // Both encoder sections and the codec file are removed beforehand, so finding one of them
        // after the cancel can only mean that this run wrote it.
        LUserSettingDeleteSection("MP3Encoder");
        LUserSettingDeleteSection("WavSettings");
        std::remove(codecPath);
        TraceCapture trace;
        RunSheet([&](LPropertySheet& sheet, LGeneralPage& page) {
            std::string shown;
            // The depth with just the sheet up. The format dialog has to add exactly one level and
            // give it back when it closes.
            int depth = appkit::Application::ModalDepth();
            int depthInside = 0;
            // Posted again until the dialog is up: the click runs posted work before it opens it.
            std::function<void(int)> whenUp = [&](int attempts) {
                // The attempts count is copied because the parameter is gone by the time the
                // closure runs. Everything else is held by reference, so the closure has to run
                // before the enclosing work returns.
                cf::RunLoop::Post([&, attempts] {
                    appkit::Window* modal = appkit::Application::ModalWindow();
                    // While the sheet is still the front modal window the check is posted again,
                    // up to 200 times. With no attempts left it falls through and takes the sheet
                    // itself for the dialog, so the title and depth checks fail instead of the
                    // loop going on for ever.
                    if (modal == sheet.wndw && attempts > 0) {
                        whenUp(attempts - 1);
                        return;
                    }
                    // Read before the cancel below, which takes the dialog's level away again.
                    depthInside = appkit::Application::ModalDepth();
                    if (!modal)
                        return;
                    shown = modal->Title();
                    if (LWindow* dialog = LWindow::GetThisProperty(modal->ContentView()))
                        dialog->Command(IDCANCEL, 0);
                });
            };
            // Has to be set going before the click: the dialog runs its own modal loop inside
            // Click, so code after Click sees it only once it has closed.
            whenUp(200);
            Click(page, IDC_GENERAL_FORMAT_SETTINGS);
            EXPECT_EQ(shown, title);
            EXPECT_EQ(depthInside, depth + 1);
            EXPECT_EQ(appkit::Application::ModalDepth(), depth);
            EXPECT_TRUE(sheet.IsWindowValid());
        });
        EXPECT_EQ(trace.Count("SettingsImp::CmOutputSettings"), 1);
        EXPECT_FALSE(PathExists(codecPath));
        char value[LSTR];
        EXPECT_FALSE(LUserSettingGetString("MP3Encoder", "CBRBitRate", "", value));
        EXPECT_FALSE(LUserSettingGetString("WavSettings", "Preset", "", value));
    }
}

TEST_F(SettingsSheetTest, ThePageShowsTheStoredSettings)
{
    struct Case {
        const char* recordToDXW;
        bool checked;
    } cases[] = {{"", false}, {"0", false}, {"1", true}, {"yes", true}};
    // Two servers in one string: the page shows the stored text as it is, without splitting it at
    // the comma.
    ASSERT_TRUE(LUserSettingSetString("Settings", "DXWServer", "calls.example.org:5061,backup.example.org"));
    ASSERT_TRUE(SetDXWAccessCode("0000-secret"));
    // Empty and "0" leave the box unticked, while "yes" ticks it just as "1" does, so the stored
    // value need not be exactly "1" to count as on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordToDXW);
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordToDXW", c.recordToDXW));
        RunSheet([&](LPropertySheet& sheet, LGeneralPage& page) {
            EXPECT_EQ(sheet.wndw->Title(), "Preferencias de Kelvaro");
            EXPECT_EQ(sheet.tabView()->getTabLabel(0), "General");
            char text[LSTR];
            EXPECT_EQ(page.GetText(IDC_GENERAL_FOLDER, text), folder);
            EXPECT_EQ(page.GetCheck(IDC_GENERAL_DXW), c.checked);
            EXPECT_STREQ(page.GetText(IDC_GENERAL_DXW_SERVER, text), "calls.example.org:5061,backup.example.org");
            EXPECT_STREQ(page.GetPasswordText(IDC_GENERAL_DXW_CODE, text), "0000-secret");
            // The enabled state has to be right as soon as the sheet opens, with no click to set
            // it: a ticked box gives a usable access code field and a disabled folder field, an
            // unticked one the reverse.
            EXPECT_EQ(Enabled(page, IDC_GENERAL_DXW_CODE), c.checked);
            EXPECT_EQ(Enabled(page, IDC_GENERAL_FOLDER), !c.checked);
        });
    }
}

TEST_F(SettingsSheetTest, TheDXWCheckBoxSwapsTheEnabledControlsAtOnce)
{
    const int dxwControls[] = {IDC_GENERAL_DXW_SERVER, IDC_GENERAL_DXW_CODE};
    const int fileControls[] = {IDC_GENERAL_FOLDER, IDC_GENERAL_BROWSE, IDC_GENERAL_FORMAT,
                                IDC_GENERAL_FORMAT_SETTINGS};
    RunSheet([&](LPropertySheet&, LGeneralPage& page) {
        // The order matters. Nothing is stored for RecordToDXW, so the box starts off: the first
        // click turns it on and the second turns it off again.
        for (bool on : {true, false}) {
            SCOPED_TRACE(on);
            Click(page, IDC_GENERAL_DXW);
            ASSERT_EQ(page.GetCheck(IDC_GENERAL_DXW), on);
            for (int cid : dxwControls)
                EXPECT_EQ(Enabled(page, cid), on) << cid;
            for (int cid : fileControls)
                EXPECT_EQ(Enabled(page, cid), !on) << cid;
        }
    });
}

// With DXW on, a missing server or access code is pointed at with a balloon and nothing is
// stored; the sheet stays open.
TEST_F(SettingsSheetTest, MissingDXWDetailsAreRefusedWithABalloon)
{
    // The third case covers two rules at once: a server of nothing but spaces counts as missing,
    // and when both details are missing the balloon points at the server first.
    struct Case {
        const char* server;
        const char* code;
        int control;
        const char* tip;
    } cases[] = {
        {"calls.example.org", "", IDC_GENERAL_DXW_CODE, "Introduzca los detalles del código de acceso de DXW"},
        {"", "1234", IDC_GENERAL_DXW_SERVER, "Introduzca los detalles del servidor DXW"},
        {"   ", "", IDC_GENERAL_DXW_SERVER, "Introduzca los detalles del servidor DXW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        std::map<std::string, std::string> before = PageSettings();
        AlertLog alerts;
        RunSheet([&](LPropertySheet& sheet, LGeneralPage& page) {
            // A refused OK stores nothing, so the box is off again in every new sheet and one
            // click turns it on. The click also enables the two fields that are typed into next.
            Click(page, IDC_GENERAL_DXW);
            Type(page, IDC_GENERAL_DXW_SERVER, c.server);
            Type(page, IDC_GENERAL_DXW_CODE, c.code);
            sheet.Command(IDOK, 0);
            EXPECT_TRUE(sheet.IsWindowValid());
            LCocoaTooltipImpl* tip = page.bubbleTip.cocoaTipImpl;
            // The lines below read through this pointer. The balloon has to be examined here,
            // inside the work, because the page is gone once RunSheet returns.
            ASSERT_NE(tip, nullptr);
            EXPECT_TRUE(tip->IsVisible());
            EXPECT_EQ(tip->text(), c.tip);
            EXPECT_EQ(page.bubbleTip.hwndControl, Control(page, c.control));
        });
        EXPECT_EQ(PageSettings(), before);
        EXPECT_TRUE(alerts.shown.empty());
    }
}

// A folder typed by hand that does not exist is offered for creation: "Crear" makes it and the
// settings are stored; "Cancelar" keeps the sheet open with nothing made or stored.
TEST_F(SettingsSheetTest, AMissingFolderIsOfferedForCreation)
{
    for (bool create : {true, false}) {
        SCOPED_TRACE(create);
        // Only the parent exists. The last level is left out so that OK finds a folder to offer
        // for creation.
        std::string typed = MakeScratchFolder("parent") + "/Nuevas grabaciones";
        // Taken anew on each pass: the "Crear" pass stores its own folder, so an older snapshot
        // would differ even if the "Cancelar" pass wrote nothing.
        std::map<std::string, std::string> before = PageSettings();
        AlertLog alerts;
        // The first button is "Crear" and the second "Cancelar", in the order the alert line lists
        // them. The answer is queued now because the alert comes up inside the OK command.
        alerts.Answer(create ? appkit::kAlertFirstButtonReturn : appkit::kAlertSecondButtonReturn);
        bool stillOpen = false;
        bool result = RunSheet([&](LPropertySheet& sheet, LGeneralPage& page) {
            Type(page, IDC_GENERAL_FOLDER, typed);
            sheet.Command(IDOK, 0);
            // Noted straight after OK. By the time RunSheet returns the sheet is closed either
            // way, so it could not be told from outside.
            stillOpen = sheet.IsWindowValid();
        });
        EXPECT_THAT(alerts.Lines(),
                    ElementsAre("1 Carpeta no es válida: La carpeta de grabaciones predeterminada que ha seleccionado " +
                                typed + " no existe. ¿Desea crearla ahora? [Crear][Cancelar]"));
        EXPECT_EQ(result, create);
        EXPECT_EQ(stillOpen, !create);
        EXPECT_EQ(PathIsFolder(typed), create);
        if (create) {
            EXPECT_EQ(Setting("Settings", "RecordingsFolder"), typed);
            // An accepted folder goes to two places, the page's own setting and the FindPlay
            // section's default, and both have to agree.
            EXPECT_EQ(Setting("FindPlay", "DefaultRecordFolder"), typed);
        } else {
            EXPECT_EQ(PageSettings(), before);
        }
    }
}

// "Crear" makes every missing level, as mkdir -p; when the system refuses, the alert says why in
// the person's words, nothing is stored and the sheet stays open.
TEST_F(SettingsSheetTest, CreateMakesEveryLevelOrSaysWhyItCannot)
{
    const std::string scratch = MakeScratchFolder("create");
    const std::string file = scratch + "/a file";
    WriteWholeFile(file, "x");
    const std::string readOnly = scratch + "/read-only";
    // Mounting may not be permitted where the tests run. Mounted() then turns the read-only case
    // off instead of failing the test.
    ScopedTmpfs disk(readOnly, 64 * 1024, true);
    // A null reason means that creation has to succeed. Otherwise it is the text that ends the
    // second alert, and the same field decides how many answers are queued and whether the sheet
    // stays open.
    struct Case {
        std::string typed;
        const char* why;
        bool skip;
    } cases[] = {
        {scratch + "/missing/two/Grabaciones", nullptr, false},
        {file + "/Grabaciones", "una parte de la ruta es un archivo, no una carpeta", false},
        {readOnly + "/Grabaciones/Nuevas", "el disco es de solo lectura", !disk.Mounted()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.skip)
            continue;
        std::map<std::string, std::string> before = PageSettings();
        AlertLog alerts;
        // This answer presses "Crear" on the offer. When creation fails, a second alert with the
        // single button "Aceptar" follows and needs an answer of its own.
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        if (c.why)
            alerts.Answer(appkit::kAlertFirstButtonReturn);
        TraceCapture trace;
        bool result = RunSheet([&](LPropertySheet& sheet, LGeneralPage& page) {
            Type(page, IDC_GENERAL_FOLDER, c.typed);
            sheet.Command(IDOK, 0);
            EXPECT_EQ(sheet.IsWindowValid(), c.why != nullptr);
        });
        // A refusal by the system is told to the person through the alert and does not count as an
        // error in the trace, so this holds for the failing cases too.
        EXPECT_THAT(trace.ErrorLines(), ElementsAre());
        if (!c.why) {
            EXPECT_TRUE(result);
            EXPECT_EQ(alerts.shown.size(), 1u);
            EXPECT_TRUE(PathIsFolder(c.typed));
            EXPECT_EQ(Setting("Settings", "RecordingsFolder"), c.typed);
            continue;
        }
        EXPECT_FALSE(result);
        ASSERT_EQ(alerts.shown.size(), 2u);
        EXPECT_EQ(alerts.Lines()[1],
                  "2 No pudo crear la carpeta: La carpeta " + c.typed + " no pudo ser creada: " + c.why +
                      ". [Aceptar]");
        EXPECT_FALSE(PathExists(c.typed));
        EXPECT_EQ(PageSettings(), before);
    }
}

// OK stores every value (the access code only in the password store, never in the trace);
// the sheet runs over the main window as well as over nothing.
TEST_F(SettingsSheetTest, OkStoresEverySetting)
{
    // A plain code left in the store: OK has to delete it as well as store the new one, which is
    // why DXWCode is expected to be missing below.
    ASSERT_TRUE(LUserSettingSetString("Settings", "DXWCode", "old-plain-code"));
    RecordingWindow mainWindow;
    ASSERT_TRUE(mainWindow.Create(500, 400));
    mainWindow.InitCommon(LCocoaDialogCenterOnScreen, true);
    ui::RunPending();
    std::string chosen = MakeScratchFolder("chosen");
    TraceCapture trace;
    bool result = RunSheet(
        [&](LPropertySheet& sheet, LGeneralPage& page) {
            // Folder and format come before the DXW click because ticking the box disables them.
            // The server and code come after it because only then are they enabled.
            Type(page, IDC_GENERAL_FOLDER, chosen);
            // Item 2 is mp3, the second of the two formats, and is stored as "1".
            ui::PickPullDownItem(*dynamic_cast<LCocoaPullDownListImpl*>(Control(page, IDC_GENERAL_FORMAT)), 2);
            Click(page, IDC_GENERAL_DXW);
            Type(page, IDC_GENERAL_DXW_SERVER, "calls.example.org:5061");
            Type(page, IDC_GENERAL_DXW_CODE, "7391-new");
            sheet.Command(IDOK, 0);
        },
        mainWindow.hwndDlg);
    EXPECT_TRUE(result);
    // The folder and the format are stored although DXW is on and their controls are disabled at
    // the time of OK.
    std::map<std::string, std::string> expected = {
        {"RecordingsFolder", chosen}, {"RecordingFormat", "1"},  {"RecordToDXW", "1"},
        {"DXWServer", "calls.example.org:5061"}, {"DXWCode", kMissing}, {"__DXWCode", "7391-new"},
        {"DefaultRecordFolder", chosen}};
    EXPECT_EQ(PageSettings(), expected);
    EXPECT_THAT(trace.Text(), Not(HasSubstr("7391-new")));
    EXPECT_THAT(trace.Text(), Not(HasSubstr("old-plain-code")));
    mainWindow.DestroyCommon();
}

TEST_F(SettingsSheetTest, CancelStoresNothing)
{
    // The work below changes the folder, format, DXW box, server and code, so a write of any of
    // them on Cancel would make the two snapshots differ.
    std::map<std::string, std::string> before = PageSettings();
    bool result = RunSheet([&](LPropertySheet& sheet, LGeneralPage& page) {
        Type(page, IDC_GENERAL_FOLDER, MakeScratchFolder("other"));
        ui::PickPullDownItem(*dynamic_cast<LCocoaPullDownListImpl*>(Control(page, IDC_GENERAL_FORMAT)), 2);
        Click(page, IDC_GENERAL_DXW);
        Type(page, IDC_GENERAL_DXW_SERVER, "calls.example.org");
        Type(page, IDC_GENERAL_DXW_CODE, "1234");
        sheet.Command(IDCANCEL, 0);
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(PageSettings(), before);
}

// "..." opens the folder chooser at the folder shown; a chosen folder replaces it, Cancel leaves
// it.
TEST_F(SettingsSheetTest, TheChooserPutsTheChosenFolderInTheField)
{
    std::string chosen = MakeScratchFolder("chosen");
    OpenPanelLog panels;
    // The answers are used in order: the first click on "..." gets the chosen folder, the second a
    // Cancel.
    panels.Choose(chosen);
    panels.Cancel();
    RunSheet([&](LPropertySheet& sheet, LGeneralPage& page) {
        char text[LSTR];
        Click(page, IDC_GENERAL_BROWSE);
        EXPECT_EQ(page.GetText(IDC_GENERAL_FOLDER, text), chosen);
        Click(page, IDC_GENERAL_BROWSE);
        EXPECT_EQ(page.GetText(IDC_GENERAL_FOLDER, text), chosen);
        // Fatal, because the lines below index the first two entries.
        ASSERT_EQ(panels.shown.size(), 2u);
        const appkit::OpenPanel& first = panels.shown[0];
        EXPECT_EQ(first.title, "Seleccione la carpeta de destino para sus grabaciones...");
        EXPECT_EQ(first.directory, folder);
        // The second chooser starts at the folder just chosen although OK has not been pressed and
        // the store still holds the old one, so the starting point comes from the field and not
        // from the setting.
        EXPECT_EQ(panels.shown[1].directory, chosen);
        EXPECT_TRUE(first.canChooseDirectories);
        EXPECT_FALSE(first.canChooseFiles);
        EXPECT_EQ(first.attachedTo, sheet.wndw);
    });
}

TEST_F(SettingsSheetTest, HelpOpensTheGeneralPage)
{
    TraceCapture trace;
    RunSheet([&](LPropertySheet& sheet, LGeneralPage&) { sheet.Command(IDHELP, 0); });
    // Nothing on the sheet changes on Help, so the trace is the evidence: the command has to reach
    // the page once, and the page has to ask for "general" once.
    EXPECT_EQ(trace.Count("LGeneralPage::CmHelp"), 1);
    EXPECT_EQ(trace.Count("LOpenHelpPage \"general\""), 1);
}

// The sheet as a person sees it, kept for a person to look at.
TEST_F(SettingsSheetTest, APictureOfTheSheet)
{
    RunSheet([&](LPropertySheet& sheet, LGeneralPage&) {
        // A failed ASSERT leaves only this work and not the test, so RunSheet still cancels the
        // sheet and SetDlg can return.
        ASSERT_TRUE(ui::WaitExposed(*sheet.wndw));
        ui::RunPending();
        ui::Picture picture = ui::GrabView(*sheet.hwndDlg);
        ASSERT_GT(picture.width, 652);
        ASSERT_GT(picture.height, 306);
        std::map<uint32_t, int> colours;
        for (uint32_t pixel : picture.pixels)
            colours[pixel]++;
        // More than two different pixel values show that something was drawn: a blank view would
        // give one, and bare lines or text on a flat ground without smoothing two.
        EXPECT_GT(colours.size(), 2u);
        EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/settings-sheet.png"));
    });
}

// A plain access code from an earlier version goes into the password store once and is deleted;
// a code the store holds already stands.
TEST_F(SettingsSheetTest, APlainAccessCodeIsMovedToThePasswordStore)
{
    // Null means the item is not stored at all. In the second case both are present: 7391-new is
    // kept, and the plain 0000-secret is dropped without replacing it.
    struct Case {
        const char* plain;
        const char* enciphered;
        const char* code;
    } cases[] = {{"0000-secret", nullptr, "0000-secret"},
                 {"0000-secret", "7391-new", "7391-new"},
                 {nullptr, "7391-new", "7391-new"},
                 {nullptr, nullptr, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plain ? c.plain : "-") + " " + (c.enciphered ? c.enciphered : "-"));
        // The cases share one store. The last expects no code anywhere although the one before it
        // stored 7391-new, so it relies on this deletion clearing the password entry as well as
        // the plain item.
        LUserSettingDeleteItem("Settings", "DXWCode");
        if (c.enciphered) {
            ASSERT_TRUE(LUserSettingSetPassword("Settings", "DXWCode", c.enciphered));
        }
        if (c.plain) {
            ASSERT_TRUE(LUserSettingSetString("Settings", "DXWCode", c.plain));
        }
        TraceCapture trace;
        char code[LSTR];
        GetDXWAccessCode(code);
        EXPECT_STREQ(code, c.code);
        EXPECT_EQ(Setting("Settings", "DXWCode"), kMissing);
        // With neither code present, reading gives "" but must not leave an empty entry behind in
        // the password store.
        EXPECT_EQ(StoredAccessCode(), c.plain || c.enciphered ? c.code : kMissing);
        // The plain item is gone by now, so the second read can only be served by the password
        // store and has to give the same code.
        GetDXWAccessCode(code);
        EXPECT_STREQ(code, c.code);
        // Only a fragment of each code is searched for, so a trace that shows part of one is
        // caught as well.
        EXPECT_THAT(trace.Text(), Not(HasSubstr("secret")));
        EXPECT_THAT(trace.Text(), Not(HasSubstr("7391")));
    }
}

// The recordings folder: the stored one, else the music folder's "Kelvaro"; its last level is
// made when missing, never its parents.
TEST_F(SettingsSheetTest, TheRecordingsFolderIsMadeWhenMissing)
{
    char music[LSTR];
    LFile::GetUserMusicFolder(music);
    // Two levels are missing here, "missing" and "Grabaciones". Making the last one would need its
    // parent first, so neither may appear.
    std::string missingParent = MakeScratchFolder("parent") + "/missing/Grabaciones";
    struct Case {
        const char* stored;
        std::string expected;
        bool made;
    } cases[] = {{"", std::string(music) + "/Kelvaro", true},
                 {folder.c_str(), folder, true},
                 {missingParent.c_str(), missingParent, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", c.stored));
        char out[LSTR];
        GetKelvaroRecordingsFolder(out);
        // The path is handed back even when the folder could not be made: the third case expects
        // missingParent although it does not exist afterwards.
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(PathIsFolder(c.expected), c.made);
    }
    // Cuts off "/Grabaciones" and checks the level above, which a recursive creation would have
    // left behind.
    EXPECT_FALSE(PathExists(missingParent.substr(0, missingParent.rfind('/'))));
}

// The layout was made for another system font: in the program's font every text of the sheet
// shows whole, and the fields after widened labels keep their right edges. A picture is written
// for a person to look at.
TEST_F(SettingsSheetTest, DISABLED_EveryTextShowsWhole)
{
    // The DISABLED_ prefix keeps this out of an ordinary run, as the result depends on the screen.
    // The SettingsSheetScreens test runs it by its full name.
    RunSheet([&](LPropertySheet& sheet, LGeneralPage& page) {
        ASSERT_TRUE(ui::WaitExposed(*sheet.wndw));
        ui::RunPending();
        EXPECT_THAT(ui::TextsCut(*sheet.hwndDlg), testing::IsEmpty());
        // A label widened for its text never runs into its field.
        for (auto [label, field] : {std::pair{IDC_GENERAL_FOLDER_LABEL, IDC_GENERAL_FOLDER},
                                    std::pair{IDC_GENERAL_FORMAT_LABEL, IDC_GENERAL_FORMAT},
                                    std::pair{IDC_GENERAL_DXW_SERVER_LABEL, IDC_GENERAL_DXW_SERVER},
                                    std::pair{IDC_GENERAL_DXW_CODE_LABEL, IDC_GENERAL_DXW_CODE}}) {
            appkit::Rect a = Control(page, label)->Frame();
            appkit::Rect b = Control(page, field)->Frame();
            // The label's right edge may touch the field's left edge but not pass it: a label at
            // 20 that is 100 wide needs a field starting at 120 or later.
            EXPECT_LE(a.origin.x + a.size.width, b.origin.x) << label;
        }
        // The scale goes into the file name, so the runs at one and two write settings-1x.png and
        // settings-2x.png and neither replaces the other.
        const int scale = (int)sheet.GetBackingScaleFactor();
        ui::Picture picture = ui::GrabView(*sheet.hwndDlg);
        EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/settings-" + std::to_string(scale) +
                                 "x.png"));
    });
}

TEST(SettingsSheetScreens, EveryTextShowsWholeAtScaleOneAndTwo)
{
    // The names are plain strings that the compiler cannot check, so renaming the disabled test
    // means changing both lines here.
    ExpectPassesOnScreen("SettingsSheetTest.DISABLED_EveryTextShowsWhole", "one-1440x900-1x");
    ExpectPassesOnScreen("SettingsSheetTest.DISABLED_EveryTextShowsWhole", "one-1440x900-2x");
}
