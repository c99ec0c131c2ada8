#pragma once
// The application's modal sessions and its one dispatch pass. A modal session lets a long job on
// the main thread keep its window working: the window goes on the modal stack and each run of
// the session is one pass that never waits. Main thread only.

#include <cstdint>
#include <memory>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/mac/lcocoawindow.h"

namespace cf {
class DescriptorSource;
}

// Key of a window content view's modal session.
extern const char kLModalSessionKey[];

class LApplication {
public:
    // The view must be its window's content view; the menu bar is disabled and the session run
    // once. False (reported) for any other view.
    static bool ModalSessionBegin(LWindowHandle view);
    // Runs the session once more, ends it and enables the menu bar; false (reported) when the
    // view has no session.
    static bool ModalSessionStop(LWindowHandle view);
    // True unless this process found another instance running and handed it its arguments.
    static bool bPrimaryInstance;
    // Unhides the application and activates it, ignoring other applications.
    static void ShowApplication();
    // False while a dispatch pass takes the pending events, true when it is done.
    static bool KitbaseEventLoopDone() { return bKitbaseEventLoop; }
    // out (LSTR) = the referral code the program was handed out with: the first line of
    // "resources/ref.txt" in the bundle's resources folder ("Contents/Resources"; the running
    // program's resources folder when bundlePath is null or no bundle), without the white space
    // around it and cut at a whole character; empty when there is none.
    static void GetRefFromBundleRefTxt(char* out, const char* bundlePath = nullptr);

private:
    friend void LMacDispatchEvents();
    static bool bKitbaseEventLoop;
};

// One dispatch pass: one run of the front modal session, or the pending events; while a window is
// modal, the input of other windows is dropped, not kept for later.
void LMacDispatchEvents();

// A running process, in two 32-bit halves (here the high half is 0 and the low one the process
// id); both 0 for none.
struct LProcessSerialNumber {
    uint32_t highLongOfPSN = 0;
    uint32_t lowLongOfPSN = 0;
};

// The first running process whose program's path is exactly the given one (case and a trailing
// slash count). False, with the number cleared, when none runs or a stop was asked for.
bool LGetProcessSerialNumber(LProcessInterface& process, LProcessSerialNumber& psn, const char* bundlePath);

// Watches a running application until it ends: the signal is set, on the main thread, when the
// watched process has ended. An application that is not running is reported through the process
// interface ("<name> no se está ejecutando.") and the wait then answers 2 at once.
class LMacApplicationObserver {
public:
    LMacApplicationObserver(LProcessInterface& process, const char* applicationPath, LProcessSerialNumber psn);
    ~LMacApplicationObserver();
    LMacApplicationObserver(const LMacApplicationObserver&) = delete;
    LMacApplicationObserver& operator=(const LMacApplicationObserver&) = delete;

    // Waits through the process interface until the application ended (0) or a stop was asked
    // for (1); 2 at once when it was not running.
    lprresult_t WaitForeverForApplicationToExit();
    // The main-thread handler of the end of a process.
    void EvApplicationTerminated(LProcessSerialNumber ended);

private:
    LProcessInterface& processInterface;
    LProcessSerialNumber psn;
    std::unique_ptr<cf::DescriptorSource> handler;
    int endDescriptor = -1;
    LSignalObject signal;
    bool bNotRunning = false;
    char szAppName[260] = {};
};
