// The main window's menus and commands: the three standard menus around the application's own,
// the operations on the menu bar's items, the commands that open pages, hide and restore
// windows, toggle the toolbar and open the about box; the info bar in the window's layout; the
// bookkeeping saved when the window goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/lmainwindowutilbase.h"
#include "kitbase/mac/ltoolbarsharelink.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lemaildefaults.h"
#include "lmainwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/usersetting.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// The command modifier appears as Ctrl in the widgets' text: a key made from kCmd | 'R' is
// described as [Ctrl+R].
constexpr uint32_t kCmd = LKey::kCommand;

// One line per item of a menu: the tag, the title and the shortcut the widget shows, "-" for a
// separator; a submenu's item gives its title only.
std::vector<std::string> Describe(appkit::Menu* menu)
{
    // A null menu gives an empty list, so a submenu that was not found fails the comparison with
    // ElementsAre and does not crash here.
    std::vector<std::string> out;
    if (!menu)
        return out;
    for (appkit::MenuItem* item : menu->Items()) {
        if (item->IsSeparatorItem()) {
            out.push_back("-");
            continue;
        }
        const int tag = item->Tag();
        // Ids made of four characters fill the top byte of the tag and are written as quoted text:
        // 'abou' is 0x61626F75, above 0xFFFFFF. Plain numbers such as 301 stay below the limit and
        // are written in decimal.
        const std::string id = tag > 0xFFFFFF ? "'" + LFourCharCodeText((uint32_t)tag) + "'" : std::to_string(tag);
        std::string line = item->Submenu() ? item->Title() : id + " " + item->Title();
        if (!item->ShownShortcut().empty())
            line += " [" + item->ShownShortcut() + "]";
        out.push_back(line);
    }
    return out;
}

// Looks the title up in the menu bar as it is at the moment of the call, so a test can call it
// again after changing items and describe the new state. The title must be the one the item holds,
// hence "Archivo" without the ampersand of the table.
appkit::Menu* Submenu(const char* title)
{
    return LCocoaMenuImpl::getSubmenu(LMainMenu::GetMainMenu(), title);
}

// The application's own menus: a file menu, and a help block that the standard help menu replaces.
const LMenuItem kApplicationMenu[] = {
    {-1, "&Archivo", -1},  {301, "Grabar", -1},        {302, "Detener", -1}, {-1, nullptr, -1},
    {-1, "Ayuda", -1},     {9020, "Mi ayuda", -1},     {777, "Otra", -1},    {-1, nullptr, -1},
};
// Keys are joined to items by command id, not by position. 302 has no row and so shows no
// shortcut, while the row for 9020 gives way to the standard help key.
const LKeyToCommandMap kApplicationKeys[] = {
    {LKey(kCmd | 'R'), 301},
    {LKey::FromKeyCode(122), 9020}, // F1
};

// The addresses the program hands to the desktop.
class OpenedAddresses {
public:
    // Installs a handler that records each target and reports it as accepted. The handler keeps a
    // pointer to this object, so the destructor has to remove it before the vector goes. Use one
    // object at a time: destroying any of them clears the handler.
    OpenedAddresses()
    {
        appkit::SetOpenHandler([this](const std::string& target) {
            opened.push_back(target);
            return appkit::kOpenAccepted;
        });
    }
    ~OpenedAddresses() { appkit::SetOpenHandler(nullptr); }
    std::vector<std::string> opened;
};

// A test begins with either Launch, for a window without menus of its own or a toolbar, or
// LaunchWithMenusAndToolbar. Lookups in the menu bar come after that call, since the application's
// menu is set while the window initialises.
class MainWindowMenuTest : public MainWindowTest {
protected:
    // The program's pictures, there before the window is made.
    ScopedProgramPictures pictures;

    // Launched with the application's menus and a toolbar of one button.
    void LaunchWithMenusAndToolbar()
    {
        // The callback has to be in place before Launch, because the menus and the toolbar are
        // built from inside the window's initialisation.
        main->onInitDialog = [](TestMainWindow& w) {
            w.SetMenu(kApplicationMenu, std::size(kApplicationMenu), kApplicationKeys, std::size(kApplicationKeys));
            // Static storage keeps the rows alive after the callback returns. The button carries
            // id 301, the same command as the menu item "Grabar".
            static const LToolBar::ToolBarItem rows[] = {
                LToolBar::ToolBarItem(TBI_BUTTON, 301, 300, "rec", "Grabar", "Grabar"),
            };
            w.SetToolBarWithShareSuiteAndHelp(&w, rows, 1, nullptr, 0);
        };
        Launch();
    }
    // Hands the command straight to the window without going through a menu item, so it also works
    // in tests that launch without the application's menus.
    void Send(int command) { LViewSendCommandToWindow(command, 0, main.get()); }
};

} // namespace

TEST_F(MainWindowMenuTest, TheStandardMenusSurroundTheApplicationsOwnWithTheirTitlesAndKeys)
{
    LaunchWithMenusAndToolbar();
    appkit::Menu* bar = LMainMenu::GetMainMenu();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(appkit::Application::MainMenu(), bar);
    // Each item of the bar has a submenu, so Describe gives the titles alone, without tags.
    EXPECT_THAT(Describe(bar), ElementsAre("Apple", "Archivo", "Ventana", "Ayuda"));
    // What a person sees: the bar inside the window, the application menu under the program's name.
    EXPECT_EQ(main->wndw->MenuBar(), bar);
    EXPECT_THAT(main->wndw->MenuBarTitles(), ElementsAre("Kelvaro", "Archivo", "Ventana", "Ayuda"));
    // It lies above the frame's client part, which keeps its size.
    int x = 0, y = 0, w = 0, h = 0;
    ui::ClientGeometry(*main->wndw, x, y, w, h);
    // The height from ClientGeometry includes the menu bar and the frame's does not. A strict
    // comparison is enough to show this and does not depend on how tall the bar is drawn.
    EXPECT_GT(h, (int)main->wndw->Frame().size.height);

    EXPECT_THAT(Describe(Submenu("Apple")),
                ElementsAre("'abou' Acerca de Kelvaro", "-", "'pref' Preferencias... [Ctrl+,]", "-",
                            "Servicios", "-", "'hide' Ocultar Kelvaro [Ctrl+H]",
                            "'hido' Ocultar otros [Ctrl+Alt+H]", "'shal' Mostrar todos", "-",
                            "'quit' Salir Kelvaro [Ctrl+Q]"));
    // Nothing offers services here: the item stays out of sight.
    appkit::Menu* services = Submenu("Apple")->ItemAt(4)->Submenu();
    EXPECT_EQ(appkit::Application::ServicesMenu(), services);
    // Positions are zero-based and count separators: 0 is 'abou', 2 is 'pref', 4 is "Servicios"
    // and 6 is 'hide'. Item 6 is the counterpart that must be visible, so a check that reported
    // everything as hidden would fail.
    EXPECT_FALSE(Submenu("Apple")->ItemAt(4)->IsShownInWidget());
    EXPECT_TRUE(Submenu("Apple")->ItemAt(6)->IsShownInWidget());

    // The ampersand in the table's "&Archivo" is not part of the title, and the -1 rows that open
    // and close the block leave no items behind.
    EXPECT_THAT(Describe(Submenu("Archivo")), ElementsAre("301 Grabar [Ctrl+R]", "302 Detener"));

    EXPECT_THAT(Describe(Submenu("Ventana")),
                ElementsAre("-", "'maxi' Maximizar", "'mini' Minimizar [Ctrl+M]",
                            "'mina' Minimizar todo [Ctrl+Alt+M]", "-", "'bfrt' Traer todo al frente",
                            "'frnt' Organizar al frente", "-", "9500 Ocultar barra de herramientas"));
    EXPECT_EQ(appkit::Application::WindowsMenu(), Submenu("Ventana"));

    // The application's help block is gone: help comes first with its own key, whatever the
    // application's table gave it.
    EXPECT_THAT(Describe(Submenu("Ayuda")),
                ElementsAre("9020 Ayuda de Kelvaro, grabadora de audio del sistema [Ctrl+Shift+/]", "-",
                            "3333 Página principal de Kelvaro", "3336 Página de asistencia técnica",
                            "3337 Enviar sugerencias o comentarios", "3338 Enviar informe de errores",
                            "3340 Suscribirse al Boletín", "-", "9030 Gustar Halvex Software en Facebook",
                            "9031 Seguir Halvex Software en Twitter", "-",
                            "3334 Página principal de Halvex Software", "-", "9405 Comprobar nueva versión", "-",
                            "9081 Open Diagnostic Trace", "9082 Open Trace Folder", "9085 Run Unit Tests",
                            "9086 Select Unit Tests", "9087 SVariant Tests..."));
    EXPECT_EQ(appkit::Application::HelpMenu(), Submenu("Ayuda"));
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(bar, kMainWindowFacebookCommand)->Image(), 305);
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(bar, kMainWindowTwitterCommand)->Image(), 306);
    // 777 is the application's second help item. Its absence shows that the block was replaced as
    // a whole and not merged with the standard one.
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(bar, 777), nullptr);
}

TEST_F(MainWindowMenuTest, ChoicesReachTheWindowAndTheIdsWithoutHandlerAreTracedAsNotHandled)
{
    LaunchWithMenusAndToolbar();
    appkit::Menu* bar = LMainMenu::GetMainMenu();
    // Perform takes the route of a real menu choice, from the item to the window, which Send would
    // skip.
    LCocoaMenuImpl::findFirstItem(bar, kLCommandPreferences)->Perform();
    EXPECT_THAT(main->log, testing::Contains("CmSettings"));

    const int unhandled[] = {kMainWindowBringAllToFrontCommand, kMainWindowArrangeInFrontCommand,
                             kMainWindowVariantTestsCommand};
    for (int command : unhandled) {
        // The frame is taken before each choice, so together with the visibility checks it shows
        // that an unhandled command leaves the window as it was.
        appkit::Rect before = main->wndw->Frame();
        LCocoaMenuImpl::findFirstItem(bar, command)->Perform();
        // The trace writes ids in decimal, even those that Describe shows as four quoted
        // characters. A count of exactly 1 also rules out the command being delivered twice.
        EXPECT_EQ(trace.Count("Command not handled iCommand= " + std::to_string(command)), 1) << command;
        EXPECT_EQ(trace.Count("Command ID: " + std::to_string(command)), 1) << command;
        EXPECT_TRUE(main->wndw->Frame() == before);
        EXPECT_TRUE(main->IsWindowVisible());
        EXPECT_FALSE(main->wndw->IsMiniaturized());
    }
}

TEST_F(MainWindowMenuTest, CtrlShiftSlashOpensHelpAndCtrlSlashDoesNot)
{
    LaunchWithMenusAndToolbar();
    const unsigned short slash = 44;
    // The click without Shift comes first, while the count is still 0. The later count of 1 can
    // then come only from the click with Shift.
    ui::KeyClick(*main->wndw, slash, appkit::kEventModifierCommand);
    EXPECT_EQ(trace.Count("LMainWindow::CmHelp"), 0);
    ui::KeyClick(*main->wndw, slash, appkit::kEventModifierCommand | appkit::kEventModifierShift);
    EXPECT_EQ(trace.Count("LMainWindow::CmHelp"), 1);
}

TEST_F(MainWindowMenuTest, TogglingTheToolbarTwiceRestoresItAndTheTitleNamesTheNextAction)
{
    LaunchWithMenusAndToolbar();
    appkit::Menu* bar = LMainMenu::GetMainMenu();
    // The first step expects the toolbar to disappear, so the sequence makes sense only if it
    // starts out visible.
    ASSERT_TRUE(main->wndw->HasVisibleToolbar());
    char title[LSTR];
    struct Step {
        bool visible;
        const char* stored;
        const char* title;
    } steps[] = {{false, "0", "Mostrar barra de herramientas"}, {true, "1", "Ocultar barra de herramientas"}};
    // The steps depend on each other and run in order on one window: the first hides the toolbar,
    // stores "0" and offers "Mostrar"; the second shows it, stores "1" and offers "Ocultar".
    for (const Step& step : steps) {
        LCocoaMenuImpl::findFirstItem(bar, IDTOOLBARTOGGLE)->Perform();
        EXPECT_EQ(main->wndw->HasVisibleToolbar(), step.visible);
        EXPECT_EQ(Setting("ToolBarState", "Main"), step.stored);
        ASSERT_TRUE(LCocoaMenuImpl::getItemTitle(bar, IDTOOLBARTOGGLE, title, sizeof title));
        EXPECT_STREQ(title, step.title);
    }
}

TEST_F(MainWindowMenuTest, WithoutAToolbarTheToggleStoresNothing)
{
    Launch();
    Send(IDTOOLBARTOGGLE);
    // The toggle with a toolbar writes "0" or "1" here; an empty result means that neither was
    // stored.
    EXPECT_EQ(Setting("ToolBarState", "Main"), "");
    EXPECT_FALSE(main->wndw->HasVisibleToolbar());
}

TEST_F(MainWindowMenuTest, PagesOpenAtTheirAddressesWithOutsideValuesEncoded)
{
    Launch();
    // Static because the reader is replaced by a lambda without captures, which can still reach a
    // static variable. The loop below changes the value between commands.
    static std::string email;
    ScopedOverride<LEmailDefaultAccountReader> account(gpfnLEmailDefaultAccount, [](char* host, char* address) {
        snprintf(host, LSTR, "smtp.example.com");
        snprintf(address, LSTR, "%s", email.c_str());
    });
    const std::string newsletter = "https://news.halvexsoftware.com/software/es/newsletter.html?software=Kelvaro"
                                   "&appname=Kelvaro&version=6.19MAC&lang=es";
    struct Case {
        int command;
        std::string email;
        std::string iid;
        std::string opened;
    } cases[] = {
        {kMainWindowNewsletterCommand, "", "", newsletter},
        {kMainWindowNewsletterCommand, "ana b&list=x@example.com", "", newsletter + "&email=ana%20b%26list%3Dx%40example.com"},
        {kMainWindowHomePageCommand, "", "", "http://www.halvexsoftware.com/kelvaro/es/index.html"},
        {kMainWindowSupportCommand, "", "", "http://www.halvexsoftware.com/kelvaro/es/support.html"},
        {kMainWindowCompanyHomePageCommand, "", "", "https://www.halvexsoftware.com/es/index.html"},
        {kMainWindowFeedbackCommand, "", "",
         "https://www.halvexsoftware.com/suggestions/es/index.html?software=Kelvaro&version=6.19MAC&lang=es"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps the addresses apart, so ElementsAre also checks that
        // one command opens exactly one page.
        OpenedAddresses pages;
        // Must be set before the command is sent, because the replaced reader copies whatever the
        // variable holds when it is called.
        email = c.email;
        Send(c.command);
        EXPECT_THAT(pages.opened, ElementsAre(c.opened)) << c.command << " " << c.email;
    }

    // The installation id comes from the settings file: encoded, it cannot add keys to the query.
    const struct {
        const char* iid;
        const char* query;
    } reports[] = {
        {"", "?software=Kelvaro&version=6.19MAC&lang=es&iid=&data="},
        {"1234-ab&data=x #", "?software=Kelvaro&version=6.19MAC&lang=es&iid=1234-ab%26data%3Dx%20%23&data="},
    };
    for (const auto& report : reports) {
        // Stored before the command, since the id goes into the address that the command builds.
        // The second value holds &, =, a space and #, which would otherwise split or cut short the
        // query.
        LUserSettingSetString("Software", "IID", report.iid);
        OpenedAddresses pages;
        Send(kMainWindowBugReportCommand);
        ASSERT_EQ(pages.opened.size(), 1u);
        const std::string& opened = pages.opened[0];
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // address begins with this page.
        EXPECT_EQ(opened.rfind("https://www.halvexsoftware.com/software/es/bug.html", 0), 0u) << opened;
        EXPECT_THAT(opened, HasSubstr(report.query));
        EXPECT_EQ(opened.find(' '), std::string::npos);
        // find gives npos when the text is missing, so a smaller result means that "&rdf=" is
        // present. Its value is left unchecked.
        EXPECT_LT(opened.find("&rdf="), std::string::npos);
    }
}

TEST_F(MainWindowMenuTest, HidingMinimisesEveryWindowShowAllRestoresThemAndHidingOthersDoesNothing)
{
    Launch();
    // A second ordinary window, so that the loops below cover more than the main one.
    auto* other = new appkit::Window(appkit::MakeRect(100, 100, 200, 100), appkit::kWindowStyleTitled, false);
    other->MakeKeyAndOrderFront();
    ASSERT_TRUE(main->IsWindowVisible());

    // Sent while nothing is hidden yet, so any effect it had on the main window or the application
    // would show in the next two checks.
    Send(kLCommandHideOthers);
    EXPECT_FALSE(main->wndw->IsMiniaturized());
    EXPECT_FALSE(appkit::Application::IsHidden());

    Send(kLCommandHide);
    EXPECT_TRUE(appkit::Application::IsHidden());
    for (appkit::Window* window : appkit::Application::Windows()) {
        // Windows that are not shown may be in the list as well, and hiding is not expected to
        // minimise those.
        if (window->IsVisible()) {
            EXPECT_TRUE(window->IsMiniaturized()) << window->Title();
        }
    }

    Send(kMainWindowShowAllCommand);
    EXPECT_FALSE(appkit::Application::IsHidden());
    EXPECT_FALSE(main->wndw->IsMiniaturized());
    for (appkit::Window* window : appkit::Application::Windows())
        EXPECT_FALSE(window->IsMiniaturized()) << window->Title();
    // The window was made with new here, so the test closes it and then gives up its own
    // reference.
    other->Close();
    other->Release();
}

TEST_F(MainWindowMenuTest, TheWindowMenuListsTheWindowsAndBringsTheChosenOneForward)
{
    LaunchWithMenusAndToolbar();
    const std::string mainTitle = main->wndw->Title();
    ASSERT_FALSE(mainTitle.empty());
    // Neither a panel nor a window never shown is listed.
    auto* panel = new appkit::Window(appkit::MakeRect(120, 120, 200, 100), appkit::kWindowStyleTitled, true);
    // The panel is really on screen, so it is its kind that keeps it off the list. The hidden
    // window is the opposite case: an ordinary window that is never ordered in.
    panel->SetTitle("Panel");
    panel->OrderFrontRegardless();
    auto* hidden = new appkit::Window(appkit::MakeRect(140, 140, 200, 100), appkit::kWindowStyleTitled, false);
    hidden->SetTitle("Oculta");
    auto* other = new appkit::Window(appkit::MakeRect(100, 100, 200, 100), appkit::kWindowStyleTitled, false);
    // The ampersand has to come through unchanged in the menu entry, not be taken as a shortcut
    // marker.
    other->SetTitle("Grabaciones & más");
    other->MakeKeyAndOrderFront();
    ASSERT_TRUE(ui::WaitExposed(*other));
    ui::RunPending();
    // The check mark expected below belongs to the key window, so the test waits for the window to
    // be exposed and runs pending events before relying on it.
    ASSERT_TRUE(other->IsKeyWindow());

    appkit::Menu* windows = appkit::Application::WindowsMenu();
    ASSERT_NE(windows, nullptr);
    // Counted before the menu is opened. Opening adds three entries to what is shown, a separator
    // and the two listed windows, while the menu's own items keep this count.
    const size_t own = windows->Items().size();
    std::vector<std::string> entries = ui::OpenedMenuEntries(*windows);
    ASSERT_EQ(entries.size(), own + 3) << testing::PrintToString(entries);
    // The entries past the application's own are compared without regard to order, so the test
    // does not fix the sequence of the windows.
    EXPECT_THAT(std::vector<std::string>(entries.begin() + own, entries.end()),
                testing::UnorderedElementsAre("-", mainTitle, "✓ Grabaciones & más"));
    // Opened again, the list is rebuilt, not added twice; the application's items stay its own.
    EXPECT_EQ(ui::OpenedMenuEntries(*windows).size(), own + 3);
    EXPECT_EQ(windows->Items().size(), own);

    // Minimised first, so that the choice has to restore the window and not merely leave it in
    // front.
    main->wndw->Miniaturize();
    ui::RunPending();
    ASSERT_TRUE(ui::ChooseOpenedMenuEntry(*windows, mainTitle));
    EXPECT_FALSE(main->wndw->IsMiniaturized());
    EXPECT_TRUE(main->wndw->IsVisible());

    // A window that went while the menu was open is left alone (the address sanitizer watches).
    ui::OpenedMenuEntries(*windows);
    // Counted after the entries are built and before the window closes. Choosing its stale entry
    // still succeeds, but the count must stay one lower and the main window must stay visible.
    const size_t before = appkit::Application::Windows().size();
    other->Close();
    other->Release();
    ui::RunPending();
    EXPECT_TRUE(ui::ChooseOpenedMenuEntry(*windows, "Grabaciones & más"));
    EXPECT_EQ(appkit::Application::Windows().size(), before - 1);
    EXPECT_TRUE(main->wndw->IsVisible());
    panel->Close();
    panel->Release();
    hidden->Close();
    hidden->Release();
}

TEST_F(MainWindowMenuTest, OperationsByIdActOnTheMenuBar)
{
    LaunchWithMenusAndToolbar();
    appkit::Menu* bar = LMainMenu::GetMainMenu();
    // Both helpers look the item up again on every call, so they see the current state. The id
    // must be in the bar, because the result is used without a null check.
    auto enabled = [&](int id) { return LCocoaMenuImpl::findFirstItem(bar, id)->IsEnabled(); };
    auto checked = [&](int id) { return LCocoaMenuImpl::findFirstItem(bar, id)->State() == appkit::MenuItem::kStateOn; };

    // The list ends at the first 0. The 302 behind it is never reached and must stay enabled.
    const int list[] = {301, 3333, 0, 302};
    main->EnableMenuItemList(list, false);
    EXPECT_FALSE(enabled(301));
    EXPECT_FALSE(enabled(3333));
    EXPECT_TRUE(enabled(302));
    // A range whose first id is above its last is empty: 302 to 301 touches nothing, so 302 stays
    // enabled.
    main->EnableMenuItemRange(302, 301, false);
    EXPECT_TRUE(enabled(302));
    // Both ends belong to the range, so 301, disabled through the list above, is enabled again.
    main->EnableMenuItemRange(301, 302, true);
    EXPECT_TRUE(enabled(301));
    EXPECT_TRUE(enabled(302));

    main->CheckMenuItem(301, true);
    // Within the range 301 to 302 only the last argument keeps a mark: 302 gains one and 301 loses
    // the one it was just given.
    main->CheckMenuRadioItem(301, 302, 302);
    EXPECT_FALSE(checked(301));
    EXPECT_TRUE(checked(302));
    // Unlike the radio call, this marks 301 without taking the mark from 302.
    main->CheckMenuItem(302, 301, 301);
    EXPECT_TRUE(checked(301));
    EXPECT_TRUE(checked(302));

    // The title, then the key of the first row of the table for the id.
    const LKeyToCommandMap keys[] = {{LKey(kCmd | 'T'), 999}, {LKey(kCmd | 'G'), 302}, {LKey(kCmd | 'J'), 302}};
    main->SetMenuItemText(302, "Parar", keys, std::size(keys));
    EXPECT_THAT(Describe(Submenu("Archivo")), ElementsAre("301 Grabar [Ctrl+R]", "302 Parar [Ctrl+G]"));
    // A count of 2 with a null table is traced as a failed assertion, yet the title still changes
    // and the item keeps its earlier key, Ctrl+R.
    main->SetMenuItemText(301, "Grabar ya", nullptr, 2);
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED KeyToCommandMapList != nullptr"));
    EXPECT_THAT(Describe(Submenu("Archivo")), ElementsAre("301 Grabar ya [Ctrl+R]", "302 Parar [Ctrl+G]"));

    // Both insertions go directly before 302, so their order matters: 301, 302 becomes 301, 303,
    // 302, then 301, 303, separator, 302. Removing 301 leaves the three entries expected below.
    main->InsertMenuItem(302, 303, "Pausa", 0);
    main->InsertMenuItemSeparator(302);
    main->RemoveMenuItem(301);
    EXPECT_THAT(Describe(Submenu("Archivo")), ElementsAre("303 Pausa", "-", "302 Parar [Ctrl+G]"));

    // An id the menu bar does not hold changes nothing.
    main->RemoveMenuItem(4444);
    EXPECT_TRUE(trace.Contains("Failed to find menu item with ID: 4444"));
    EXPECT_THAT(Describe(Submenu("Archivo")), ElementsAre("303 Pausa", "-", "302 Parar [Ctrl+G]"));
}

TEST_F(MainWindowMenuTest, TheAboutBoxOpensOnceComesForwardAgainAndClosesWithTheWindow)
{
    Launch();
    Send(kMainWindowAboutCommand);
    ASSERT_TRUE(main->AboutBox.IsWindowValid());
    EXPECT_TRUE(main->AboutBox.IsWindowVisible());
    // Kept to show that the second command brings the same window forward and does not create
    // another.
    appkit::Window* box = main->AboutBox.wndw;
    Send(kMainWindowAboutCommand);
    EXPECT_EQ(main->AboutBox.wndw, box);
    EXPECT_THAT(trace.ErrorLines(), Not(testing::Contains(HasSubstr("ASSERTION FAILED"))));

    // Closing the main window has to take the about box with it, since nothing else here closes
    // the box.
    EXPECT_TRUE(main->CmExit());
    EXPECT_FALSE(main->AboutBox.IsWindowValid());
}

TEST_F(MainWindowMenuTest, TheInfoBarGrowsTheWindowOnceLiesBelowTheToolbarAndIsNeverStored)
{
    LaunchWithMenusAndToolbar();
    ASSERT_TRUE(ui::WaitExposed(*main->wndw));
    const int bar = main->infoBar.BarHeightPixels();
    int width = 0, height = 0;
    main->GetClientSize(width, height);
    // Stored once without the bar to get a reference height. Later stores, with the bar shown,
    // have to give the same text.
    main->WindowSizeSettingsStore("MainWindow");
    const std::string storedWithout = Setting("MainWindow", "Height");
    LRectangle before;
    main->GetLayoutClientRect(before);
    const int toolbar = LToolBar::GetToolBarHeight(main->hwndDlg);
    ASSERT_GT(toolbar, 0);
    EXPECT_EQ(before.top, toolbar);

    // Shown twice with the same id: the second call changes the message but must not grow the
    // window again, so the height ends at height + bar and not height + 2 * bar.
    main->infoBar.Show("Hola", "Uno", 4711, nullptr, -1, nullptr, -1, 0);
    main->infoBar.Show("Otra vez", "Uno", 4711, nullptr, -1, nullptr, -1, 0);
    int w = 0, h = 0;
    main->GetClientSize(w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height + bar);
    int x = 0, y = 0, cw = 0, chh = 0;
    main->GetControlPixels(kMainWindowInfoBarId, x, y, cw, chh);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, toolbar);
    EXPECT_EQ(cw, w);
    EXPECT_EQ(chh, bar);
    LRectangle with;
    main->GetLayoutClientRect(with);
    EXPECT_EQ(with.top, toolbar + bar);
    // Top and bottom both move down by the bar's height, so the area left for the controls is as
    // tall as before.
    EXPECT_EQ(with.bottom, before.bottom + bar);

    main->WindowSizeSettingsStore("MainWindow");
    EXPECT_EQ(Setting("MainWindow", "Height"), storedWithout);

    main->infoBar.Hide();
    // The second call finds the bar already hidden and must not shrink the window below its
    // original height.
    main->infoBar.Hide();
    main->GetClientSize(w, h);
    EXPECT_EQ(h, height);
    main->GetLayoutClientRect(with);
    EXPECT_EQ(with.top, toolbar);

    // Quitting with the bar shown stores the height without it too.
    main->infoBar.Show("Hola", nullptr, -1, nullptr, -1, nullptr, -1, 0);
    EXPECT_TRUE(main->CmExit());
    EXPECT_EQ(Setting("MainWindow", "Height"), storedWithout);
}

TEST_F(MainWindowMenuTest, ClosingTheWindowSavesTheCountersAndTheRunTime)
{
    char path[LSTR];
    LOptionsCountFilePath(path);
    // Removes a file left by an earlier run, so the one examined below was written by this window.
    // The result is ignored because there may be no such file.
    unlink(path);
    LUserSettingSetString("Settings", "MinutesRunSinceLastInstall", "41");
    Launch();
    EXPECT_TRUE(main->CmExit());
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    // The file holds 4 bytes followed by one CmdCount record for each entry of CmdCounts, so its
    // size follows the table.
    EXPECT_EQ(st.st_size, (off_t)(4 + CmdCounts.Size * sizeof(CmdCount)));
    // The mask keeps only the permission bits: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A run of a few seconds adds no minute.
    EXPECT_EQ(Setting("Settings", "MinutesRunSinceLastInstall"), "41");
}


TEST_F(MainWindowMenuTest, TheShareItemsMenuOpensAndAChoiceOpensItsPage)
{
    LaunchWithMenusAndToolbar();
    std::vector<int> shown;
    // Stands in for the person at the pop-up menu: it notes how many items were offered and
    // returns the id to choose.
    appkit::Menu::SetPopUpScript([&](appkit::Menu& menu, const appkit::Point&) {
        shown.push_back(menu.NumberOfItems());
        return kShareFacebookCommand;
    });
    OpenedAddresses pages;
    Send(kShareMenuCommand);
    // The script refers to the local vector, so it is removed before that goes out of scope.
    appkit::Menu::SetPopUpScript(nullptr);
    EXPECT_THAT(shown, ElementsAre(4));
    EXPECT_THAT(pages.opened, ElementsAre(std::string("https://www.facebook.com/sharer/sharer.php?u=") +
                                          main->EncodedProductAddress()));
    EXPECT_FALSE(trace.Contains("Command not handled iCommand= 9303"));
}

TEST_F(MainWindowMenuTest, EachShareCommandOpensItsPageForTheProductsAddress)
{
    LaunchWithMenusAndToolbar();
    const std::string address = main->EncodedProductAddress();
    // The address has no scheme and each slash is encoded as %2F. It is asserted first because the
    // table below builds its expected pages from it.
    ASSERT_EQ(address, "www.halvexsoftware.com%2Fkelvaro%2Fes%2Findex.html");
    struct Case {
        int command;
        bool handled;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {kShareFacebookCommand, true, {"https://www.facebook.com/sharer/sharer.php?u=" + address}},
        // The message, encoded, and the address make one status text.
        {kShareTwitterCommand,
         true,
         {"https://twitter.com/intent/tweet?text=Acabo%20de%20descargar%20Kelvaro%2C%20grabadora%20de%20audio%20del%"
          "20sistema.%20Pru%C3%A9belo%20aqu%C3%AD%3A%20" +
          address}},
        {kShareLinkedInCommand,
         true,
         {"https://www.linkedin.com/shareArticle?mini=true&url=" + address + "&title=Halvex+Software"}},
        {kShareLikeMakerCommand, true, {"https://www.facebook.com/HalvexSoftware"}},
        {9999, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        OpenedAddresses pages;
        // Called directly, not through the window, because the return value is part of the check:
        // an id that is not a share command, such as 9999, gives false and opens nothing.
        EXPECT_EQ(LToolBarShareLinkBarOrButton::HandleCommand(*main, c.command), c.handled);
        EXPECT_EQ(pages.opened, c.opened);
    }
}
