#pragma once
// The application object: owns the process's one widget application, made first in main on the
// main thread, before any window, picture or font. The main run loop (cf::RunLoop) runs over it.
// Quitting is the program's decision: closing the last window does not end the loop.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace appkit {

class Menu;
struct Event;
class Window;

// Four-character codes of the application's events.
constexpr uint32_t FourCharCode(const char (&code)[5])
{
    return (uint32_t)(uint8_t)code[0] << 24 | (uint32_t)(uint8_t)code[1] << 16 | (uint32_t)(uint8_t)code[2] << 8 |
           (uint32_t)(uint8_t)code[3];
}
constexpr uint32_t kCoreEventClass = FourCharCode("aevt");
constexpr uint32_t kAEOpenApplication = FourCharCode("oapp");
constexpr uint32_t kAEReopenApplication = FourCharCode("rapp");
constexpr uint32_t kAEOpenDocuments = FourCharCode("odoc");
constexpr uint32_t kAEQuitApplication = FourCharCode("quit");
constexpr uint32_t kInternetEventClass = FourCharCode("GURL");
constexpr uint32_t kAEGetURL = FourCharCode("GURL");
constexpr uint32_t keyDirectObject = FourCharCode("----");
constexpr uint32_t keyAEPropData = FourCharCode("prdt");
constexpr uint32_t typeUTF8Text = FourCharCode("utf8");
constexpr uint32_t typeChar = FourCharCode("TEXT");
constexpr uint32_t typeUnicodeText = FourCharCode("utxt");
constexpr int errAECoercionFail = -1700;
constexpr int errAEDescNotFound = -1701;
constexpr int errAEEventNotHandled = -1708;
constexpr int userCanceledErr = -128;

// An event sent to the application: its class and id, and its parameters' bytes, UTF-8 text
// unless paramTypes gives another descriptor type for one.
struct AppleEvent {
    uint32_t eventClass = 0;
    uint32_t eventId = 0;
    std::map<uint32_t, std::string> params;
    std::map<uint32_t, uint32_t> paramTypes;
    // The parameter's size in bytes, as it is; errAEDescNotFound when it is not there. actualType
    // (may be null) gets its descriptor type.
    int ParamSize(uint32_t key, size_t& size, uint32_t* actualType = nullptr) const;
    // The parameter as UTF-8 text; errAEDescNotFound when it is not there, errAECoercionFail when
    // it is no text. actualType (may be null) gets its descriptor type.
    int ParamText(uint32_t key, std::string& text, uint32_t* actualType = nullptr) const;
};
// A handler's answer goes back to the sender (0: handled).
using AppleEventHandler = std::function<int(const AppleEvent& event)>;

// The application's delegate: told of the launch, asked whether closing the last window ends
// the application, told before it ends.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void ApplicationWillFinishLaunching() {}
    virtual void ApplicationDidFinishLaunching() {}
    virtual bool ApplicationShouldTerminateAfterLastWindowClosed() { return false; }
    virtual void ApplicationWillTerminate() {}
    virtual void ApplicationWillHide() {}
    virtual void ApplicationWillUnhide() {}
};

// Posted to the default notification centre (no object) when the application becomes or stops
// being the active one.
constexpr const char kApplicationWillBecomeActiveNotification[] = "NSApplicationWillBecomeActiveNotification";
constexpr const char kApplicationDidBecomeActiveNotification[] = "NSApplicationDidBecomeActiveNotification";
constexpr const char kApplicationWillResignActiveNotification[] = "NSApplicationWillResignActiveNotification";
constexpr const char kApplicationDidResignActiveNotification[] = "NSApplicationDidResignActiveNotification";

class Application {
public:
    // Makes the widget application: the window system given by QT_QPA_PLATFORM, else X11 when
    // a display is named (also under Wayland, where placement works only there), else Wayland,
    // else (and always when offscreen is true) the offscreen system; the Fusion style; the
    // toolkit's own texts in Spanish. argc must live as long as the process. False when an
    // application object exists already (a display-less one included) or off the process's main
    // thread.
    static bool Create(int& argc, char** argv, bool offscreen = false);
    // True once Create has succeeded.
    static bool Exists();
    // The toolkit's Spanish texts were found and loaded.
    static bool IsTranslationLoaded();
    // The program's name as people see it where the desktop shows the application rather than
    // one of its windows (an alert's title, notifications); the program file's name until set.
    static void SetName(const char* name);
    static std::string Name();

    // The modal stack. RunModalForWindow shows the window application-modal and runs a nested
    // loop until StopModalWithCode or AbortModal; it answers the code (abort: kModalAbort).
    // A stop takes effect when the event being handled returns.
    static constexpr long kModalStop = -1000;
    static constexpr long kModalAbort = -1001;
    static long RunModalForWindow(Window& window);
    static void StopModalWithCode(long code);
    static void AbortModal();
    static Window* ModalWindow();
    static int ModalDepth();
    // A view is drawing (Cocoa: a graphics context is current): no modal run may start now, its
    // nested loop would paint into the surface being drawn.
    static bool IsDrawing();

    // Modal sessions: the window is shown application-modal and goes on the modal stack; each
    // run of the session is one pass over what is pending, never waiting, and answers
    // kModalContinue until the session was stopped (StopModalWithCode, AbortModal while it is the
    // top of the stack), then the code. End takes the session off the stack, wherever it is.
    static constexpr long kModalContinue = -1002;
    using ModalSession = void*;
    static ModalSession BeginModalSession(Window& window);
    static long RunModalSession(ModalSession session);
    static void EndModalSession(ModalSession session);

    // The menu bar's menu (retained; null for none). Its key equivalents are offered after those
    // of the key window.
    static void SetMainMenu(Menu* menu);
    static Menu* MainMenu();
    // The menus the application gives a meaning to (retained; null for none). Nothing offers
    // services here, so the item that holds the services menu is never shown. The windows menu
    // lists the application's titled windows after its own items whenever it opens (in the
    // widget only: the menu's items stay the application's). The help menu is only recorded.
    static void SetServicesMenu(Menu* menu);
    static Menu* ServicesMenu();
    static void SetWindowsMenu(Menu* menu);
    static Menu* WindowsMenu();
    static void SetHelpMenu(Menu* menu);
    static Menu* HelpMenu();
    // Hiding: a desktop here has no hidden application a person could bring back, so hiding
    // minimises every visible window (the delegate is told first) and unhiding restores the
    // windows that hiding minimised. Hiding the other applications does nothing.
    static void Hide();
    static void UnhideAllApplications();
    static void HideOtherApplications();
    static bool IsHidden();
    // Minimises every visible window.
    static void MiniaturizeAll();
    // The event being delivered now (keys and mouse buttons), or null.
    static const Event* CurrentEvent();
    // The window that takes the keys, or null.
    static Window* KeyWindow();

    // The application's run: the delegate is told that launching ends, the open-application
    // event is sent, the delegate is told that launching is done, then the main run loop runs
    // until Terminate. A stop of the run loop from a signal (SIGTERM, the session's log-out,
    // Ctrl+C) is the quit event; the loop goes on when its handler refuses. Answers only when no
    // delegate was set.
    static void SetDelegate(ApplicationDelegate* delegate);
    static ApplicationDelegate* Delegate();
    static void Run();
    // Tells the delegate that the application ends and ends the process with status 0.
    static void Terminate();
    // The handler of an event class and id (null removes it).
    static void SetAppleEventHandler(uint32_t eventClass, uint32_t eventId, AppleEventHandler handler);
    // Hands the event to its handler on the main thread now (tests inject events this way);
    // errAEEventNotHandled when no handler is set.
    static int SendAppleEvent(const AppleEvent& event);
    // Every top-level window of the application that exists now, in no particular order.
    static std::vector<Window*> Windows();
    // Unhides (restores every minimised window) and brings the front window forward.
    static void ActivateIgnoringOtherApps();
    // Told by a window that it was closed: once the events of the moment are handled and no
    // window is visible, the delegate is asked whether to terminate.
    static void WindowDidClose();
};

} // namespace appkit
