#pragma once
// The application object: owns the process's one widget application, made first in main on the
// main thread, before any window, picture or font. The main run loop (cf::RunLoop) runs over it.
// Quitting is the program's decision: closing the last window does not end the loop.

#include <cstdint>

namespace appkit {

class Menu;
struct Event;
class Window;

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
    // The event being delivered now (keys and mouse buttons), or null.
    static const Event* CurrentEvent();
    // The window that takes the keys, or null.
    static Window* KeyWindow();
};

} // namespace appkit
