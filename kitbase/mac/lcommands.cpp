/*
 * Carries integer commands from views to the window object that runs them, either at once or later
 * through the run loop. A view can hold several command ids as associated objects, one under each
 * key address. To find the target, the posting path climbs the superviews until one maps to a
 * window object. A queued command retains the view and looks the window object up again on
 * arrival. The senders that call Command directly then call EnableControls on a visible window.
 */
#include "kitbase/mac/lcommands.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "kitbase/gen/ldebug.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/runloop.h"

// One byte each: only their addresses matter.
const char keyCmdCoolButtonCommandUp[] = "";
const char keyCmdCoolButtonCommandDown[] = "";
const char keyCmdTextChanged[] = "";
const char keyCmdTextFocusLost[] = "";
const char keyCmdTextFocusSet[] = "";
const char keyCmdTextPaste[] = "";
const char keyCmdTextClick[] = "";
const char keyCmdTextDoubleClick[] = "";
const char keyCmdTextSelectionChanged[] = "";
const char keyCmdTextMaximumLength[] = "";
const char keyCmdPDLDropDown[] = "";
const char keyCmdPDLDropDownClosed[] = "";
const char keyCmdTrackBarChanged[] = "";
const char keyCmdTrackBarEnd[] = "";
const char keyCmdScrollBarChanged[] = "";
const char keyCmdCtrlRightClick[] = "";
const char keyCmdDTPChanged[] = "";
const char keyCmdTVFocusSet[] = "";

namespace {

const char kIsWindowViewKey[] = "IsWindowView";

// One command id for one event kind of a view.
struct LCommandAssoc {
    // -1 means no command: LViewGetCommandId returns the same value when nothing is stored, and
    // LViewSendControlCommand takes any negative id that way.
    int commandId = -1;
};

// A queued command: it keeps the target view alive, not the window object, which is looked up
// again when the command comes up.
struct LCommandData {
    int command;
    int extraDetail;
    LWindowHandle windowHandle;

    LCommandData(int commandValue, int detail, LWindowHandle view) : command(commandValue), extraDetail(detail), windowHandle(view)
    {
        if (windowHandle)
            windowHandle->Retain();
    }
    ~LCommandData()
    {
        if (windowHandle)
            windowHandle->Release();
    }
    // A copy would release the view a second time for a single Retain.
    LCommandData(const LCommandData&) = delete;
    LCommandData& operator=(const LCommandData&) = delete;
};

// The main-thread half of a queued command.
void HandlePostCommand(const LCommandData& data)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Command: %d", data.command);
    // The window object may have gone while the command was queued; the command is then dropped.
    LWindow* window = LCocoaWindow::GetThisProperty(data.windowHandle);
    if (window && window->IsWindowValid()) {
        window->Command(data.command, data.extraDetail);
        // The command may have closed the window, so validity is asked again before the controls
        // are touched.
        if (window->IsWindowValid() && window->IsWindowVisible())
            window->EnableControls();
    }
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Returning, command: %d", data.command);
}

} // namespace

void LViewSendCommandToWindow(int command, int detail, LWindow* window)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Command: %d", command);
    if (!window || !window->IsWindowValid())
        return;
    window->Command(command, detail);
    if (window->IsWindowValid() && window->IsWindowVisible())
        window->EnableControls();
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Returning, command: %d", command);
}

void LViewPostCommandToWindow(int command, int detail, LWindow* window)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Command: %d", command);
    // Copies of the lambda share this one object, so the view is retained once and released with
    // the last copy. If Post fails, the local pointer releases it on return.
    auto data = std::make_shared<LCommandData>(command, detail, window ? window->hwndDlg : nullptr);
    // Queued also on the main thread: the command never runs inside the caller.
    if (!cf::RunLoop::Post([data] { HandlePostCommand(*data); }))
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "No run loop; command %d dropped", command);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Returning, command: %d", command);
}

// The sender's tag is the command id. A null sender gives 0, which LViewPostCommandWithId
// discards.
void LViewPostCommand(LWindowHandle view, LWindowHandle sender)
{
    LViewPostCommandWithId(view, sender, sender ? sender->Tag() : 0, 0);
}

void LViewPostCommandWithId(LWindowHandle view, LWindowHandle sender, int command, int detail)
{
    (void)sender;
    if (command == 0 || !view)
        return;
    // The loop has no condition of its own: each round returns or has checked that a superview
    // exists, so the next round never starts on null.
    for (LWindowHandle at = view;; at = at->Superview()) {
        // A window's handle: the command goes to its window object.
        if (LWindow* window = LCocoaWindow::GetThisProperty(at)) {
            LViewPostCommandToWindow(command, detail, window);
            return;
        }
        // A marked window view without a window object ends the climb, so the command cannot reach
        // an outer window.
        if (LViewIsWindowView(at))
            return;
        if (!at->Superview()) {
            int status = 0;
            // The demangled name is allocated with malloc and is null on failure; the raw type
            // name is then logged, and free accepts the null.
            char* name = abi::__cxa_demangle(typeid(*at).name(), nullptr, nullptr, &status);
            LDEBUGF("%s:%s, cannot process command: %i", name ? name : typeid(*at).name(), "postCommand", command);
            free(name);
            return;
        }
    }
}

bool LViewIsWindowView(LWindowHandle view)
{
    if (!view)
        return false;
    // The cast does not check the type, so only a shared bool may be stored under this key, as
    // LViewSetIsWindowView does.
    auto mark = std::static_pointer_cast<bool>(view->AssociatedObject(kIsWindowViewKey));
    return mark && *mark;
}

void LViewSetIsWindowView(LWindowHandle view, bool isWindowView)
{
    if (view)
        view->SetAssociatedObject(kIsWindowViewKey, std::make_shared<bool>(isWindowView));
}

void LViewSetCommandId(LWindowHandle view, int command, const void* key)
{
    if (!view)
        return;
    auto assoc = std::make_shared<LCommandAssoc>();
    assoc->commandId = command;
    view->SetAssociatedObject(key, assoc);
}

int LViewGetCommandId(LWindowHandle view, const void* key)
{
    if (!view)
        return -1;
    auto assoc = std::static_pointer_cast<LCommandAssoc>(view->AssociatedObject(key));
    return assoc ? assoc->commandId : -1;
}

// A view with no id under the key passes -1 on: nothing runs, but a valid, visible window still
// has its controls refreshed.
bool LViewSendCommandWithKey(LWindowHandle view, const void* key, LWindow* window)
{
    return LViewSendControlCommand(LViewGetCommandId(view, key), 0, window);
}

// Returns true only when Command was called. Zero counts as a command here, whereas
// LViewPostCommandWithId drops it.
bool LViewSendControlCommand(int command, int detail, LWindow* window)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%d", command);
    if (!window || !window->IsWindowValid())
        return false;
    if (command < 0) {
        // No command for this event: the controls are brought up to date all the same.
        if (window->IsWindowVisible())
            window->EnableControls();
        return false;
    }
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Running command:%d, %d", command, detail);
    window->Command(command, detail);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Finished command: %d", command);
    if (window->IsWindowVisible())
        window->EnableControls();
    return true;
}

// True means the command was handed to the window's PostCommand, not that it has run. A negative
// id is refused without refreshing the controls.
bool LViewPostControlCommand(int command, LWindow* window)
{
    if (!window || !window->IsWindowValid() || command < 0)
        return false;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Posting command: %d", command);
    window->PostCommand(command);
    return true;
}
