#pragma once
// The application's one main window: a key-handling dialog with a toolbar, a status bar and a
// resizable layout, built and shown during launch, the receiver of the application's events
// and of the arguments of later launches, and the one way out of the application (CmExit,
// Close, MainWindowDestroy). The application derives its main window from it and supplies its
// settings dialog, its argument handling and its notification icon's menu. Main thread only,
// but for the argument threads.
//
// Only one instance runs for a user: the first listens on the named pipe "Kelvaro" (a socket
// only this user reaches); a later launch sends its whole command line there as one CopyData
// block, followed by the whole text of any argument the block had to cut, and ends without a
// window.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/gen/lstringlong.h"
#include "kitbase/mac/laboutbox.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/linfobar.h"
#include "kitbase/mac/lmackeydialog.h"
#include "kitbase/mac/lmainwindowutilbase.h"
#include "kitbase/mac/lresizable.h"
#include "kitbase/mac/lstatusbar.h"
#include "kitbase/mac/ltoolbar.h"
#include "kitbase/unix/lnamedpipe.h"

namespace appkit {
struct AppleEvent;
struct Event;
} // namespace appkit

// The command line of a launch as one block, in the host's byte order.
struct CopyData {
    static constexpr int kMaxArguments = 128;
    static constexpr int kArgumentSize = 260;
    // Arguments, the program path included; at most 128.
    int32_t count = 0;
    // Argument i, NUL-terminated, at most 259 bytes; slots at or past count mean nothing.
    char argv[kMaxArguments][kArgumentSize] = {};

    // At most 128 of the arguments, each cut to 259 bytes at a whole UTF-8 character.
    void Fill(int argc, const char* const* arguments);
};
static_assert(sizeof(CopyData) == 33284, "the block's layout is shared with other instances");

// Put by this program's own later launches into the last byte of a slot whose argument the block
// had to cut: the argument's whole text follows the block. A reader of the block alone (an
// older instance) takes the slot's 259 bytes as before.
constexpr char kCopyDataWholeFollows = '\x01';

// The whole texts of the arguments a CopyData block had to cut (a sign-in's redirect carries a
// token far longer than a slot), by slot. On the connection they follow the block in slot order,
// each as a 32-bit length in the host's byte order and that many bytes.
struct CopyDataWhole {
    // The longest argument handed over whole; a longer one stays cut.
    static constexpr uint32_t kMaxLength = 65536;
    std::map<int, std::string> arguments;

    // Keeps whole, and marks in block, each of the block's arguments that Fill cut.
    void Take(CopyData& block, int argc, const char* const* argv);
    // What follows the block on the connection (empty when nothing was cut).
    std::string Encode() const;
    // The slots of block whose whole text follows it, in order.
    static std::vector<int> Marked(const CopyData& block);
    // Keeps text as the whole of slot when it is that: longer than what the slot holds and
    // beginning with it, without a NUL, at most kMaxLength bytes. False keeps nothing.
    bool Add(const CopyData& block, int slot, std::string text);
};

// A block as it arrived, with the whole texts of the arguments it had to cut.
struct CopyDataReceived {
    CopyData block;
    CopyDataWhole whole;
};

// Ids the main window uses.
constexpr int kMainWindowPostInitCommand = 3332;
constexpr int kMainWindowRetryQuitCommand = 0x51744E63; // 'QtNc'
constexpr int kMainWindowInfoBarId = 9599;
// The commands of the menus every main window has (with the shortcut commands of lkeyhandler.h).
constexpr int kMainWindowSuiteCommand = 98;
constexpr int kMainWindowHomePageCommand = 3333;
constexpr int kMainWindowCompanyHomePageCommand = 3334;
constexpr int kMainWindowSupportCommand = 3336;
constexpr int kMainWindowFeedbackCommand = 3337;
constexpr int kMainWindowBugReportCommand = 3338;
constexpr int kMainWindowNewsletterCommand = 3340;
constexpr int kMainWindowHelpCommand = 9020;
constexpr int kMainWindowFacebookCommand = 9030;
constexpr int kMainWindowTwitterCommand = 9031;
constexpr int kMainWindowOpenTraceCommand = 9081;
constexpr int kMainWindowOpenTraceFolderCommand = 9082;
constexpr int kMainWindowRunUnitTestsCommand = 9085;
constexpr int kMainWindowSelectUnitTestsCommand = 9086;
constexpr int kMainWindowVariantTestsCommand = 9087;
constexpr int kMainWindowCheckVersionCommand = 9405;
constexpr int kMainWindowAboutCommand = 0x61626F75;        // 'abou'
constexpr int kMainWindowShowAllCommand = 0x7368616C;      // 'shal'
constexpr int kMainWindowMaximizeCommand = 0x6D617869;     // 'maxi'
constexpr int kMainWindowBringAllToFrontCommand = 0x62667274; // 'bfrt'
constexpr int kMainWindowArrangeInFrontCommand = 0x66726E74;  // 'frnt'
constexpr int kMainWindowCloseCommand = 0x636C6F73;        // 'clos'
// The pictures of the two social-network items of the help menu.
constexpr int kMainWindowFacebookImage = 305;
constexpr int kMainWindowTwitterImage = 306;
constexpr char kMainWindowPipeName[] = "Kelvaro";

// One accepted connection of a later instance: reads one block and hands it to the main thread.
class LUserNotificationManager;

class LMainWindowPipeListenerThread : public LPipeListenerThreadBase {
public:
    void ThreadFunction() override;
};

// A later instance's sender of its command line.
class LMainWindowSendThread : public LThread {
public:
    explicit LMainWindowSendThread(LNamedPipeRef connection);
    ~LMainWindowSendThread() override;
    void ThreadFunction() override;

    LNamedPipeRef pipe;
};

class LMainWindow : public LMacKeyDialog<LDialog>,
                    public LToolBar,
                    public LStatusBar,
                    public LResizable,
                    public LMainWindowUtilBase {
public:
    LMainWindow();
    ~LMainWindow() override;

    // The one main window object of the process (null when there is none).
    static LMainWindow* pInstance;

    // The application's part.
    virtual bool CmSettings() = 0;
    // Every argument, argv[0] (the program) included.
    virtual void EvRunArguments(const char* const* argv, int argc) = 0;
    virtual void EvNotifyIconContextMenu() = 0;
    virtual void EvNotifyBubbleLeftClicked() {}
    virtual void EvNotifyBubbleClosed() {}
    // The close box: whether the window may close.
    virtual bool EvWindowShouldClose() { return CmExit(); }
    virtual void EnableMainMenu() {}

    // Launch: true when this process goes on, false when it must end (its arguments went to the
    // running instance, or the system is too old).
    bool InitApplication();
    static bool IsApplicationInstanceAlreadyRunning();
    // Creates, initialises and (unless the settings say otherwise) shows the window, and queues
    // the post-init command.
    void MainWindowInitCommon();
    // The post-init command: hands the launch arguments over and sends the window-ready command.
    void MainWindowPostInit();
    // A launch line split into arguments; a lone URL of the application's scheme goes to the
    // scheme handler instead.
    void EvRunArguments(const char* line);
    // The arguments of a block; an argument with a whole text in whole (may be null) is taken
    // from there instead of its slot.
    void MainWindowReceivedArguments(const CopyData& data, const CopyDataWhole* whole = nullptr);
    // The application's events; the answer goes back to the sender.
    int EvAppleEvent(const appkit::AppleEvent& event);

    void CmOpen();
    // Hides the window; the application goes on.
    void CmClose();
    // Quits through the application's consent: false when refused or blocked by a modal window.
    bool CmExit();
    using LMacKeyDialog<LDialog>::Close;
    // Closes the top modal window first (and comes back through 'QtNc'), then destroys the window.
    void Close() override;
    bool CloseTopModalWindow();
    void MainWindowDestroy();

    // Menus and commands (lmainwindowmenu.cpp).
    // The menu bar from the application's table and keys, then the window and help menus. The
    // application calls it once, from its InitDialog.
    void SetMenu(const LMenuItem* items, size_t count, const LKeyToCommandMap* keys, size_t keyCount);
    // Creates the menu bar with the application menu (before the application's InitDialog).
    void AddApplicationMenuItems();
    // Appends the window menu "Ventana" and the help menu "Ayuda".
    void AddStandardMenuItems();
    // Operations on the menu bar's items by command id.
    void EnableMenuItem(int command, bool enable) override;
    // Ids up to a 0.
    void EnableMenuItemList(const int* commands, bool enable) override;
    void EnableMenuItemRange(int first, int last, bool enable) override;
    void CheckMenuItem(int command, bool on) override;
    // Unchecks first to last, then checks on.
    void CheckMenuRadioItem(int first, int last, int on) override;
    virtual void CheckMenuItem(int first, int last, int on);
    void SetMenuItemText(int command, const char* text) override;
    void SetMenuItemText(int command, const char* text, unsigned flags) override;
    // The title, then the shortcut of the first row of the table with the command.
    void SetMenuItemText(int command, const char* text, const LKeyToCommandMap* keys, size_t keyCount) override;
    void RemoveMenuItem(int command) override;
    void InsertMenuItem(int before, int command, const char* text, unsigned flags) override;
    void InsertMenuItemSeparator(int before) override;
    void InsertMenuItemSeparator(int before, int other) override;
    // The commands of every main window; the others go to the share handler, then to the window.
    void Command(int command, int detail) override;
    void CmHelp() override;
    // The error-report and newsletter pages, and the toolbar shown or hidden from the menu.
    void CmHelpSendBugReport();
    void CmHelpNewsletter();
    void CmToolBarToggle();

    // The status bar at the bottom and the info bar at the top (when shown). An application that
    // overrides this calls it first, then places its own controls in GetLayoutClientRect.
    void LayoutControls(int width, int height) override;
    // The client rectangle left to the application's controls, in window pixels: below the
    // info bar while it shows, above the status bar.
    void GetLayoutClientRect(LRectangle& rect) const;
    // The stored size never counts the info bar.
    void WindowSizeSettingsStore(const char* name) override;
    void SetCaptionDefaultDocument(const char* document, bool flag);

    // Badges the program's icon with image resource `state`; 300 shows the plain icon.
    void SetIconState(int state);
    static void SetDockIconBadgeBottomRight(const char* image);
    // Drops the toolbar's share menu down under its Share item.
    void ShowShareLinkButtonMenu();

    // The yellow bar across the top of the client area; hidden until it has something to say.
    LInfoBar<LMainWindow> infoBar{*this};
    // Set once the window's initialisation is done.
    bool bIsReadyToCallLayoutControls = false;
    // A launch string that came with an open event before the window was ready.
    bool bPendingLaunch = false;
    LStringLongTemplate<char> slPendingLaunch;
    LPipeListenerWithThreads<LMainWindowPipeListenerThread> listener;
    LAboutBox AboutBox;
    // The pictures of the help menu's social-network items.
    LGuiJPG imageFacebook{kMainWindowFacebookImage};
    LGuiJPG imageTwitter{kMainWindowTwitterImage};
    // The window's desktop notifications, from the window's creation to its destruction.
    std::unique_ptr<LUserNotificationManager> notificationManager;
    // The application's key monitor (0: none): the window's key handler sees every key of the
    // application first, so its shortcuts work wherever the focus is, also inside a text control.
    uint64_t keyEventMonitor = 0;

private:
    // The key monitor's look at a key down or up; true takes the key.
    bool KeyMonitor(const appkit::Event& event);
    // The arguments of a launch, the program first.
    void RunArgumentList(const std::vector<std::string>& arguments);
    // What came before the window was ready (a wait inside the application's InitDialog runs
    // the run loop): the post-init command and other instances' arguments, handed on in their
    // order once it is.
    bool bPostInitHeld = false;
    std::vector<std::unique_ptr<CopyDataReceived>> heldArguments;
    void HandOnHeldStart();
    // Cancels sent to modal windows during one quit; a modal window that refuses its Cancel
    // twice ends the quit.
    int iModalCancels = 0;
};

// A launch argument as the trace may show it: the query values of a URL hidden.
void LMainWindowTraceArgument(LStringLongTemplate<char>& out, const char* argument);
// A four-character code for the trace; its first character is a blank when any byte is 0.
std::string LFourCharCodeText(uint32_t code);
