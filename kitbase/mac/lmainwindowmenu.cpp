// The main window's menus (the application menu, the window menu and the help menu around the
// application's own), the operations on the menu bar's items, and the commands every main window
// handles.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugbugreport.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/halvex/laboutversion.h"
#include "kitbase/halvex/lhalvexsuitedialog.h"
#include "kitbase/halvex/lhalvexwebpage.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/mac/lcocoatoolbarimpl.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/ltoolbarsharelink.h"
#include "kitbase/mac/lunittestrunall.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"

namespace {

// The toolbar item names what a click will do, not the present state, so a visible toolbar goes
// with the "Ocultar" title.
constexpr const char kShowToolBarTitle[] = "Mostrar barra de herramientas";
constexpr const char kHideToolBarTitle[] = "Ocultar barra de herramientas";
// The version field of the product's addresses.
#define LMAINWINDOW_VERSION LPRODUCT_VERSION "MAC"

// The longest error-report address.
constexpr size_t kBugReportAddressMax = 2084;

// The character and the modifier bits share one value, so the modifiers must lie outside the bits
// a character uses.
LKey Key(uint32_t modifiers, char16_t c)
{
    return LKey(modifiers | c);
}

// Asked anew on each use, so callers follow a replaced menu bar. AddStandardMenuItems treats null
// as a bar that has not been made yet.
appkit::Menu* MenuBar()
{
    return LMainMenu::GetMainMenu();
}

// The window's toolbar is shown now.
bool ToolBarVisible(const LMainWindow& window)
{
    // A toolbar manager, when there is one, decides alone; the native window is asked only without
    // it. With neither, the answer is false and the menu offers to show the toolbar.
    if (LCocoaToolbarImpl* manager = window.GetManager())
        return manager->isToolbarVisible();
    return window.wndw && window.wndw->HasVisibleToolbar();
}

// Adds one to a counter of the user settings (decimal text; missing counts as 0).
void CountUse(const char* section, const char* item)
{
    char value[LSTR] = "";
    LUserSettingGetString(section, item, "", value);
    // strtol has finished before snprintf writes, so one buffer can serve for both: "41" is read
    // as 41 and replaced by "42". Text that does not start with a number counts as 0 and becomes
    // "1".
    snprintf(value, sizeof(value), "%ld", strtol(value, nullptr, 10) + 1);
    LUserSettingSetString(section, item, value);
}

// Opens the address cut to at most that many characters (all of them ASCII).
void OpenCutTo(std::string address, size_t most)
{
    // The cut counts bytes, which equals characters only because the address is plain ASCII. It
    // takes from the end, so callers should put what matters least last.
    if (address.size() > most)
        address.resize(most);
    LOpenWebPage(address.c_str());
}

} // namespace

// ---- Building the menus

void LMainWindow::AddApplicationMenuItems()
{
    LTRACEPF("%s", "");
    // A second call is logged but not stopped: it goes on to build a new bar and set it as the
    // main menu.
    if (LMainMenu::GetMainMenu() != nullptr)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "LMainMenu::GetMainMenu() == nil", __FILE__, __LINE__);
    appkit::Menu* bar = LCocoaMenuImpl::createMenu("MainMenu", this);
    // The bar becomes the main menu while still empty and is filled afterwards; the submenu added
    // below lands in the same object.
    LMainMenu::SetMainMenu(bar);
    LMainMenu::theMainMenu.SetParentWindow(pInstance);

    appkit::Menu* apple = LCocoaMenuImpl::createMenu("Apple", this);
    LCocoaMenuImpl::addItem(apple, kMainWindowAboutCommand, "Acerca de Kelvaro");
    LCocoaMenuImpl::addSeparator(apple);
    LCocoaMenuImpl::addItem(apple, kLCommandPreferences, "Preferencias...", Key(LKey::kCommand, ','));
    LCocoaMenuImpl::addSeparator(apple);
    appkit::Menu* services = LCocoaMenuImpl::createMenu("Servicios", this);
    // The menu is created empty and registered here, after which AppKit fills it with the services
    // other programs offer.
    appkit::Application::SetServicesMenu(services);
    LCocoaMenuImpl::addSubmenu(apple, "Servicios", services);
    // Creating a menu gives this function a reference of its own. Once the parent has taken the
    // submenu, that reference is given up, as is done for the other menus built here; leaving it
    // out would keep the menu alive for good.
    services->Release();
    LCocoaMenuImpl::addSeparator(apple);
    LCocoaMenuImpl::addItem(apple, kLCommandHide, "Ocultar Kelvaro", Key(LKey::kCommand, 'H'));
    LCocoaMenuImpl::addItem(apple, kLCommandHideOthers, "Ocultar otros",
                            Key(LKey::kCommand | LKey::kOption, 'H'));
    LCocoaMenuImpl::addItem(apple, kMainWindowShowAllCommand, "Mostrar todos");
    LCocoaMenuImpl::addSeparator(apple);
    LCocoaMenuImpl::addItem(apple, kLCommandQuit, "Salir Kelvaro", Key(LKey::kCommand, 'Q'));

    LCocoaMenuImpl::addSubmenu(bar, "Apple", apple);
    apple->Release();
    // The desktop has no menu bar of its own: the window shows it, the application menu under the
    // program's name.
    if (wndw)
        wndw->SetMenuBar(bar, LPRODUCT_NAME);
    // Comes last because the bar is still needed above, for the submenu and for the window.
    bar->Release();
}

void LMainWindow::SetMenu(const LMenuItem* rows, size_t count, const LKeyToCommandMap* keys, size_t keyCount)
{
    LDebug::Log("LMainWindow::SetMenu", false);
    // The application's table goes in first. The standard menus are then taken out and added
    // again, so they end up after the application's own.
    LMainMenu::SetMenuFromMainWindow(this, rows, count, keys, keyCount);
    LDebug::Log("AddStandardMenuItems", false);
    // The standard window and help menus replace any the application's table brought.
    LCocoaMenuImpl::removeSubmenu(MenuBar(), "Ventana");
    // The registration is cleared along with the menu, so the application does not go on pointing
    // at one that has left the bar. AddStandardMenuItems registers the new one.
    appkit::Application::SetWindowsMenu(nullptr);
    LCocoaMenuImpl::removeSubmenu(MenuBar(), "Ayuda");
    appkit::Application::SetHelpMenu(nullptr);
    AddStandardMenuItems();
}

void LMainWindow::AddStandardMenuItems()
{
    LDebug::Log("LMainWindow::AddStandardMenuItems", false);
    LDebug::Log("LMainWindow::AddStandardMenuItems Adding \"Window\" menu", false);
    appkit::Menu* bar = MenuBar();
    // Without a bar there is nothing to attach to, so the menus are not built.
    // AddApplicationMenuItems has to come first.
    if (!bar) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "LMainMenu::GetMainMenu() != nil", __FILE__, __LINE__);
        return;
    }

    appkit::Menu* window = LCocoaMenuImpl::createMenu("Ventana", this);
    LCocoaMenuImpl::addSeparator(window);
    LCocoaMenuImpl::addItem(window, kMainWindowMaximizeCommand, "Maximizar");
    LCocoaMenuImpl::addItem(window, kLCommandMinimize, "Minimizar", Key(LKey::kCommand, 'M'));
    LCocoaMenuImpl::addItem(window, kLCommandMinimizeAll, "Minimizar todo",
                            Key(LKey::kCommand | LKey::kOption, 'M'));
    LCocoaMenuImpl::addSeparator(window);
    LCocoaMenuImpl::addItem(window, kMainWindowBringAllToFrontCommand, "Traer todo al frente");
    LCocoaMenuImpl::addItem(window, kMainWindowArrangeInFrontCommand, "Organizar al frente");
    LCocoaMenuImpl::addSeparator(window);
    // The title is right for this moment only; CmToolBarToggle changes it later through the same
    // command id.
    LCocoaMenuImpl::addItem(window, IDTOOLBARTOGGLE, ToolBarVisible(*this) ? kHideToolBarTitle : kShowToolBarTitle);
    // As the registered windows menu it also receives AppKit's own entries for the open windows,
    // besides the items added here.
    appkit::Application::SetWindowsMenu(window);
    LCocoaMenuImpl::addSubmenu(bar, "Ventana", window);
    window->Release();

    appkit::Menu* help = LCocoaMenuImpl::createMenu("Ayuda", this);
    appkit::Application::SetHelpMenu(help);
    LCocoaMenuImpl::addSubmenu(bar, "Ayuda", help);
    const LKey helpKey = Key(LKey::kCommand | LKey::kShift, '/');
    // Counted after the menu has been registered and attached, in case it gained items on the way.
    // Empty, it gets the help item with its key; with one item, only the key is set for the help
    // command; with more, neither is done.
    const int held = LCocoaMenuImpl::getItemCount(help);
    if (held == 1)
        LCocoaMenuImpl::setItemShortcut(help, kMainWindowHelpCommand, helpKey);
    else if (held == 0)
        LCocoaMenuImpl::addItem(help, kMainWindowHelpCommand, "Ayuda de Kelvaro, grabadora de audio del sistema",
                                helpKey);
    // The separator is added only when something stands above it, so the menu does not open with a
    // line.
    if (LCocoaMenuImpl::getItemCount(help) > 0)
        LCocoaMenuImpl::addSeparator(help);
    LCocoaMenuImpl::addItem(help, kMainWindowHomePageCommand, "Página principal de Kelvaro");
    LCocoaMenuImpl::addItem(help, kMainWindowSupportCommand, "Página de asistencia técnica");
    LCocoaMenuImpl::addItem(help, kMainWindowFeedbackCommand, "Enviar sugerencias o comentarios");
    LCocoaMenuImpl::addItem(help, kMainWindowBugReportCommand, "Enviar informe de errores");
    LCocoaMenuImpl::addItem(help, kMainWindowNewsletterCommand, "Suscribirse al Boletín");
    LCocoaMenuImpl::addSeparator(help);
    appkit::MenuItem* facebook =
        LCocoaMenuImpl::addItem(help, kMainWindowFacebookCommand, "Gustar Halvex Software en Facebook");
    // The item stays as plain text when its picture is not valid; the Twitter item below follows
    // the same rule.
    if (imageFacebook.IsValid())
        LCocoaMenuImpl::setItemImage(facebook, kMainWindowFacebookImage);
    appkit::MenuItem* twitter =
        LCocoaMenuImpl::addItem(help, kMainWindowTwitterCommand, "Seguir Halvex Software en Twitter");
    if (imageTwitter.IsValid())
        LCocoaMenuImpl::setItemImage(twitter, kMainWindowTwitterImage);
    LCocoaMenuImpl::addSeparator(help);
    LCocoaMenuImpl::addItem(help, kMainWindowCompanyHomePageCommand, "Página principal de Halvex Software");
    LCocoaMenuImpl::addSeparator(help);
    LCocoaMenuImpl::addItem(help, kMainWindowCheckVersionCommand, "Comprobar nueva versión");
    LCocoaMenuImpl::addSeparator(help);
    LCocoaMenuImpl::addItem(help, kMainWindowOpenTraceCommand, "Open Diagnostic Trace");
    LCocoaMenuImpl::addItem(help, kMainWindowOpenTraceFolderCommand, "Open Trace Folder");
    LCocoaMenuImpl::addItem(help, kMainWindowRunUnitTestsCommand, "Run Unit Tests");
    LCocoaMenuImpl::addItem(help, kMainWindowSelectUnitTestsCommand, "Select Unit Tests");
    LCocoaMenuImpl::addItem(help, kMainWindowVariantTestsCommand, "SVariant Tests...");
    help->Release();
}

// ---- Operations on the menu bar's items

void LMainWindow::EnableMenuItem(int command, bool enable)
{
    LCocoaMenuImpl::enableItem(MenuBar(), command, enable);
}

// The list ends at the first 0, so 0 cannot be used as a command in it: {5, 7, 0} changes two
// items. A null list changes nothing.
void LMainWindow::EnableMenuItemList(const int* commands, bool enable)
{
    for (const int* id = commands; id && *id; id++)
        LCocoaMenuImpl::enableItem(MenuBar(), *id, enable);
}

// Both ends are included: 10 to 12 changes three items, and a first above last changes none.
void LMainWindow::EnableMenuItemRange(int first, int last, bool enable)
{
    for (int id = first; id <= last; id++)
        LCocoaMenuImpl::enableItem(MenuBar(), id, enable);
}

void LMainWindow::CheckMenuItem(int command, bool on)
{
    LCocoaMenuImpl::checkItem(MenuBar(), command, on);
}

void LMainWindow::CheckMenuRadioItem(int first, int last, int on)
{
    // The whole group is cleared before the chosen item is checked; the other way round, the loop
    // would clear the choice again. For 10 to 13 with 11 chosen, four items are cleared and then
    // 11 is checked. The chosen id is not tested against the range.
    for (int id = first; id <= last; id++)
        LCocoaMenuImpl::checkItem(MenuBar(), id, false);
    LCocoaMenuImpl::checkItem(MenuBar(), on, true);
}

// Three numbers select this form, which treats the ids as a radio group; the form with a bool
// changes a single item and leaves its neighbours alone.
void LMainWindow::CheckMenuItem(int first, int last, int on)
{
    CheckMenuRadioItem(first, last, on);
}

void LMainWindow::SetMenuItemText(int command, const char* text)
{
    LCocoaMenuImpl::setItemTitle(MenuBar(), command, text);
}

void LMainWindow::SetMenuItemText(int command, const char* text, unsigned flags)
{
    (void)flags;
    LCocoaMenuImpl::setItemTitle(MenuBar(), command, text);
}

void LMainWindow::SetMenuItemText(int command, const char* text, const LKeyToCommandMap* keys, size_t keyCount)
{
    // The title is set whatever the key table holds. An empty table ends the work there without a
    // complaint, while a null table with a count above 0 is logged.
    LCocoaMenuImpl::setItemTitle(MenuBar(), command, text);
    if (keyCount == 0)
        return;
    if (!keys) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "KeyToCommandMapList != nullptr", __FILE__, __LINE__);
        return;
    }
    // The first row for the command wins and later ones are ignored. If no row matches, the item
    // keeps the shortcut it had.
    for (size_t i = 0; i < keyCount; i++)
        if (keys[i].command == command) {
            LCocoaMenuImpl::setItemShortcut(MenuBar(), command, keys[i].key);
            return;
        }
}

void LMainWindow::RemoveMenuItem(int command)
{
    LCocoaMenuImpl::removeItem(MenuBar(), command);
}

void LMainWindow::InsertMenuItem(int before, int command, const char* text, unsigned flags)
{
    (void)flags;
    // The order of the ids turns round here: this method takes the position first and the new
    // command second, the menu call the new command first.
    LCocoaMenuImpl::insertItemBeforeCommand(MenuBar(), command, before, text);
}

void LMainWindow::InsertMenuItemSeparator(int before)
{
    LCocoaMenuImpl::insertSeparatorBeforeCommand(MenuBar(), before);
}

void LMainWindow::InsertMenuItemSeparator(int before, int other)
{
    (void)other;
    // The second id has no influence, so the result is that of the form with one id.
    LCocoaMenuImpl::insertSeparatorBeforeCommand(MenuBar(), before);
}

// ---- Commands

void LMainWindow::CmHelp()
{
    LDebug::Log("LMainWindow::CmHelp", false);
    LOpenHelpPage(hwndDlg, "index");
}

void LMainWindow::CmHelpSendBugReport()
{
    LDebug::Log("LMainWindowUtilBase::CmHelpSendBugReport", false);
    char data[LDEBUG_BUGREPORT_DATA_SIZE];
    LDebugGetMachineDataForBugReport(data);
    char fault[LSTR];
    LRDFaultGetLatest(fault);
    char iid[LSTR] = "";
    LUserSettingGetString("Software", "IID", "", iid);
    // The installation id comes from the settings file: it may hold anything.
    char encodedIid[LSTR];
    LURLPercentEncode(encodedIid, iid);
    std::string address = "https://" LPRODUCT_WEBSITE "/software/es/bug.html?software=" LPRODUCT_NAME
                          "&version=" LMAINWINDOW_VERSION "&lang=es&iid=";
    // The order decides what a long address loses. The cut falls on the end, so the fault text
    // goes first and then the machine data, while product, version and installation id stand in
    // front. An address of 2100 characters loses its last 16.
    address = address + encodedIid + "&data=" + data + "&rdf=" + fault;
    OpenCutTo(address, kBugReportAddressMax);
}

void LMainWindow::CmHelpNewsletter()
{
    LAboutOpenNewsletterPage();
}

void LMainWindow::CmToolBarToggle()
{
    LDebug::Log("LToolBar::ShowToolBar", false);
    // Read once, before the change, and used for all three steps. A visible toolbar is hidden,
    // stored as "0" and offered again with the "Mostrar" title; a hidden one gives the opposite of
    // each.
    bool visible = ToolBarVisible(*this);
    if (LCocoaToolbarImpl* manager = GetManager()) {
        manager->showToolbar(!visible);
        LUserSettingSetString("ToolBarState", GetToolBarName(), visible ? "0" : "1");
    }
    SetMenuItemText(IDTOOLBARTOGGLE, visible ? kShowToolBarTitle : kHideToolBarTitle);
}

void LMainWindow::Command(int command, int detail)
{
    // A missing window is only logged and the command still runs, so the cases below must cope
    // with a null handle or window.
    if (hwndDlg == nullptr)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "GetWindowHandle() != nil", __FILE__, __LINE__);
    switch (command) {
    case kMainWindowSuiteCommand:
        LDebug::Log("Suite", false);
    {
        // The steps of LHalvexSuiteLaunch, counted here once.
        CountUse("SuiteUsage", hwndDlg ? "oi" : "oe");
        // The braces around this case give the dialog a scope of its own. Without them the later
        // case labels would jump past its initialisation, which C++ does not allow.
        LHalvexSuiteDialog suite(LHalvexSuiteDialog::szDefaultTabName);
        suite.Open(hwndDlg);
        break;
    }
    case kMainWindowPostInitCommand:
        MainWindowPostInit();
        break;
    case kMainWindowHomePageCommand:
        LDebug::Log("LMainWindowUtilBase::CmHelpHomePage", false);
        LOpenWebPage(LPRODUCT_WEBSITE "/kelvaro/es/index.html");
        break;
    case kMainWindowCompanyHomePageCommand:
        LDebug::Log("LMainWindowUtilBase::CmHelpCompanyHomePage", false);
        LOpenHalvexWebPage("+es/index");
        break;
    case kMainWindowSupportCommand:
        LDebug::Log("LMainWindow::CmHelpOnlineSupport", false);
        LOpenWebPage(LPRODUCT_WEBSITE "/kelvaro/es/support.html");
        break;
    case kMainWindowFeedbackCommand:
        CmHelpSendFeedback("");
        break;
    case kMainWindowBugReportCommand:
        CmHelpSendBugReport();
        break;
    case kMainWindowNewsletterCommand:
        CmHelpNewsletter();
        break;
    // The menu's help item and the general help id arrive as different numbers and share one path.
    case kMainWindowHelpCommand:
    case IDHELP:
        LDebug::Log("Help", false);
        CmHelp();
        break;
    case kMainWindowFacebookCommand:
        LOpenWebPage(LMAKER_FACEBOOK_PAGE);
        break;
    case kMainWindowTwitterCommand:
        LOpenWebPage(LMAKER_TWITTER_PAGE);
        break;
    case kMainWindowOpenTraceCommand:
        LDebugOpenTraceFile();
        break;
    case kMainWindowOpenTraceFolderCommand:
        LDebugOpenDiagnosticFolder();
        break;
    case kMainWindowRunUnitTestsCommand:
        LUnitTestsRunAll(hwndDlg);
        break;
    case kMainWindowSelectUnitTestsCommand:
        LUnitTestsSelectAndRun(hwndDlg);
        break;
    case kMainWindowCheckVersionCommand:
        LDebug::Log("LMainWindow::CmCheckForVersionUpdates", false);
        LAboutCheckForVersionUpdate(*this);
        break;
    case IDTOOLBARTOGGLE:
        CmToolBarToggle();
        break;
    case kMainWindowRetryQuitCommand:
        LDebug::Log("Quit no cancel", false);
        // Closes directly, without going through CmExit as the quit and cancel commands do.
        Close();
        break;
    case kMainWindowAboutCommand:
        LDebug::Log("About dialog", false);
        // An About window that is still valid is shown again instead of being opened a second
        // time, so repeated commands do not stack up copies.
        if (AboutBox.IsWindowValid()) {
            AboutBox.ShowWindow(true);
        } else {
            AboutBox.Open(hwndDlg);
            AboutBox.ShowWindow(true);
        }
        break;
    case kMainWindowCloseCommand:
        LDebug::Log("Close window", false);
        // The window is only hidden, not closed; the maximize command can bring it back through
        // its test for a window that is not visible.
        ShowWindow(false);
        break;
    case kLCommandHide:
        LDebug::Log("Hide", false);
        appkit::Application::Hide();
        break;
    case kLCommandHideOthers:
        LDebug::Log("Hide others", false);
        appkit::Application::HideOtherApplications();
        break;
    case kMainWindowMaximizeCommand:
        LDebug::Log("Maximize", false);
        // Despite its name this does not change the window's size. A minimized window is restored,
        // a hidden one is brought to the front, and one already on screen is left as it is.
        if (wndw) {
            if (wndw->IsMiniaturized())
                wndw->Deminiaturize();
            else if (!wndw->IsVisible())
                wndw->OrderFrontRegardless();
        }
        break;
    case kLCommandMinimizeAll:
        LDebug::Log("Minimize all", false);
        appkit::Application::MiniaturizeAll();
        break;
    case kLCommandMinimize:
        LDebug::Log("Minimize", false);
        LDebug::Log("void LMainWindow::CmMinimize()", false);
        // A window already in the Dock is skipped, and so is a missing one.
        if (wndw && !wndw->IsMiniaturized())
            wndw->Miniaturize();
        break;
    case IDCANCEL:
        // The close button and Escape: the application is asked once, by CmExit.
        LDebug::Log("Cancel", false);
        // Takes the same way out as kLCommandQuit, so an application that overrides CmExit covers
        // both.
        CmExit();
        break;
    case kLCommandPreferences:
        LDebug::Log("Preferences", false);
        CmSettings();
        break;
    case kLCommandQuit:
        LDebug::Log("Quit", false);
        CmExit();
        break;
    case kMainWindowShowAllCommand:
        LDebug::Log("Show all", false);
        appkit::Application::UnhideAllApplications();
        break;
    default:
        // Commands without a case are offered to the share links first, and the base class sees
        // only those they do not take. A new case above therefore hides its id from both.
        if (LToolBarShareLinkBarOrButton::HandleCommand(*this, command))
            break;
        LTRACEF("%s %d", "Command ID:", command);
        LMacKeyDialog<LDialog>::Command(command, detail);
        break;
    }
}
