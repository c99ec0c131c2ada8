/*
 * Carries messages from the calling thread to a window's handler on the main thread. Handlers are
 * bound to windows in one global list under a lock; a sender looks up its target view there and
 * notes the record's serial, and delivery finds the record again by view and serial before it
 * calls the handler. A message whose record has gone in between is dropped. Id -1 takes another
 * route: it carries a command and finds its window from the view, without the list.
 */
#include "kitbase/ios/lioseventhandler.h"

#include <cxxabi.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/runloop.h"

LIOSEventHandlerList gIOSEventHandlerList;

// ---- LIOSEventHandlerList

size_t LIOSEventHandlerList::CountLocked() const
{
    size_t count = 0;
    while (count < kRecordCount && records[count].window)
        count++;
    return count;
}

// Closes the gap at once, since the first record without a window ends each scan and would hide
// those behind it. The caller holds the lock.
void LIOSEventHandlerList::RemoveAtLocked(size_t index)
{
    // Later windows move down one place, the terminating record included; the order is kept.
    for (size_t i = index; i + 1 < kRecordCount; i++)
        records[i] = records[i + 1];
    records[kRecordCount - 1] = LIOSEventHandlerRecord{};
}

// Returns the window's record, adding one if it has none, or null when the list is full. On entry
// position is where the search begins, on return the index found. The caller holds the lock.
LIOSEventHandlerRecord* LIOSEventHandlerList::FindOrInstallEventHandlerRecord(LWindow* window, unsigned long& position)
{
    for (size_t i = position; i < kMaxWindows && records[i].window; i++)
        if (records[i].window == window) {
            position = i;
            return &records[i];
        }
    // The window is not at or after position. The list is scanned from the start, as a record
    // before position must not get a duplicate.
    size_t count = 0;
    bool registeredBefore = false;
    for (; count < kMaxWindows && records[count].window; count++)
        if (records[count].window == window) {
            LDEBUGF("Failed, registered before: [%i] pWindow = [%lX]", (int)count, (unsigned long)window);
            registeredBefore = true;
        }
    if (!registeredBefore) {
        if (count < kMaxWindows) {
            // A fresh serial marks this registration. If the window is removed and bound again
            // with the same view, messages looked up under the old number no longer match.
            records[count] = LIOSEventHandlerRecord{window, nullptr, window->hwndDlg, nextSerial++};
        } else {
            LDEBUGF("Failed, too many windows registered: pWindow = [%lX]", (unsigned long)window);
        }
    }
    for (size_t i = 0; i < kMaxWindows && records[i].window; i++)
        if (records[i].window == window) {
            position = i;
            return &records[i];
        }
    return nullptr;
}

bool LIOSEventHandlerList::Bind(LWindow& window, LInterWinMessageHandler& handler)
{
    LMutexLocker hold(lock);
    unsigned long position = 0;
    LIOSEventHandlerRecord* record = FindOrInstallEventHandlerRecord(&window, position);
    if (!record) {
        LDEBUGF("LIOSEventHandler::Install: failed; cannot find or install window record");
        return false;
    }
    // Binding a window again keeps its serial, so messages already queued for the same view reach
    // the new handler.
    record->handler = &handler;
    record->view = window.hwndDlg;
    return true;
}

bool LIOSEventHandlerList::Unbind(LWindow* window)
{
    LMutexLocker hold(lock);
    for (size_t i = 0; i < kMaxWindows && records[i].window; i++)
        if (records[i].window == window) {
            records[i].handler = nullptr;
            RemoveAtLocked(i);
            return true;
        }
    return false;
}

// Messages queued under the old view are dropped once the view changes, as Deliver compares the
// view as well as the serial.
void LIOSEventHandlerList::UpdateView(const LMacWindow* window)
{
    LMutexLocker hold(lock);
    for (size_t i = 0; i < kMaxWindows && records[i].window; i++)
        if (static_cast<const LMacWindow*>(records[i].window) == window)
            records[i].view = window->hwndDlg;
}

// Unlike Unbind, this also clears the handler's pointer to the window, so that the handler's later
// destruction does not look for a record that is gone.
void LIOSEventHandlerList::RemoveWindow(const LMacWindow* window)
{
    LInterWinMessageHandler* handler = nullptr;
    {
        LMutexLocker hold(lock);
        for (size_t i = 0; i < kMaxWindows && records[i].window; i++)
            if (static_cast<const LMacWindow*>(records[i].window) == window) {
                handler = records[i].handler;
                RemoveAtLocked(i);
                break;
            }
    }
    // The handler may have moved on: bound to window A and then to B, it keeps its pointer to B
    // when A is removed.
    if (handler && static_cast<const LMacWindow*>(handler->pWindow) == window)
        handler->pWindow = nullptr;
}

size_t LIOSEventHandlerList::Count()
{
    LMutexLocker hold(lock);
    return CountLocked();
}

LWindow* LIOSEventHandlerList::WindowAt(size_t index)
{
    LMutexLocker hold(lock);
    return index < kRecordCount ? records[index].window : nullptr;
}

bool LIOSEventHandlerList::Lookup(LWindowHandle view, uint64_t& serial)
{
    // A record holds a null view if its window had none when bound; a null target must not match
    // it.
    if (!view)
        return false;
    LMutexLocker hold(lock);
    for (size_t i = 0; i < kMaxWindows && records[i].window; i++)
        if (records[i].view == view) {
            serial = records[i].serial;
            return true;
        }
    return false;
}

// Runs on the main thread. The lock covers just the search, so a handler can bind, unbind or send
// messages while it runs.
void LIOSEventHandlerList::Deliver(LWindowHandle view, uint64_t serial, int messageId, long data1, long data2)
{
    LWindow* window = nullptr;
    LInterWinMessageHandler* handler = nullptr;
    {
        LMutexLocker hold(lock);
        for (size_t i = 0; i < kMaxWindows && records[i].window; i++)
            if (records[i].view == view && records[i].serial == serial) {
                window = records[i].window;
                handler = records[i].handler;
                break;
            }
    }
    // Bindings change on the main thread only, so what was found holds while the handler runs.
    if (!window) {
        LTRACEF("%s:%s - could not find event record for event processing ...", "LIOSEventHandlerPerformer",
                "processEvent:");
        return;
    }
    // Id -1 means a command, which Send and Post route elsewhere, so it is not passed to a
    // handler.
    if (!window->IsWindowValid() || messageId == -1)
        return;
    if (!handler) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(*view).name(), nullptr, nullptr, &status);
        LDEBUGF("LIOSEventHandlerRecord::ProcessEventInt: unhandled event: %i window=%lX (%s)", messageId,
                (unsigned long)window, name ? name : typeid(*view).name());
        free(name);
        return;
    }
    handler->EvInterWinMessage(messageId, data1, data2);
}

// ---- LInterWinMessageHandler

LInterWinMessageHandler::LInterWinMessageHandler()
{
    LTRACEF("LInterWinMessageHandler::LInterWinMessageHandler");
}

LInterWinMessageHandler::~LInterWinMessageHandler()
{
    InterWinMessageHandlerDestroy();
}

// The id is checked for its sign but not stored: once bound, the handler receives whatever ids are
// sent to the window. A handler that already has another window is logged and still moved to the
// new one.
void LInterWinMessageHandler::HandleInterWinMessage(LWindow& window, int messageId)
{
    LTRACEF("LInterWinMessageHandler::HandleInterWinMessage %d", messageId);
    if (messageId < 0) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "iMessageId >= 0", __FILE__, __LINE__);
        return;
    }
    if (pWindow != &window && pWindow != nullptr)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "(pWindow == &Window) || (pWindow == nullptr)", __FILE__,
                                  __LINE__);
    pWindow = &window;
    gIOSEventHandlerList.Bind(window, *this);
}

// Can be called again: the pointer is cleared at the end, and also by RemoveWindow, so a later
// call, such as the destructor's, returns early.
void LInterWinMessageHandler::InterWinMessageHandlerDestroy()
{
    if (!pWindow) {
        LTRACEF("LInterWinMessageHandler is destroyed or not initialized");
        return;
    }
    if (!gIOSEventHandlerList.Unbind(pWindow))
        LDEBUGF("LIOSEventHandler::RemoveHandler: failed, not found: pWindow = [%lX]", (unsigned long)pWindow);
    pWindow = nullptr;
}

// ---- Sending

namespace {

// Runs the command of id -1 on the main thread, for a window found there.
bool SendCommand(LWindowHandle target, long command, long detail)
{
    LWindow* window = LCocoaWindow::GetThisProperty(target);
    if (!window) {
        LDEBUGF("Window is invalid");
        return false;
    }
    LViewSendCommandToWindow((int)command, (int)detail, window);
    return true;
}

} // namespace

// Off the main thread this waits until the message has been handled, so the caller must not hold a
// lock the main thread needs. True means the message was handed to Deliver, which may still drop
// it; for a command it means the window was found.
bool LIOSEventHandler::Send(LWindowHandle target, int messageId, long data1, long data2)
{
    if (messageId == -1) {
        if (!target) {
            LDEBUGF("Window is invalid");
            return false;
        }
        if (LIsMainThread())
            return SendCommand(target, data1, data2);
        bool sent = false;
        if (!cf::RunLoop::PostAndWait([&] { sent = SendCommand(target, data1, data2); }))
            return false;
        return sent;
    }
    uint64_t serial = 0;
    if (!gIOSEventHandlerList.Lookup(target, serial))
        return false;
    // Delivered directly, since waiting here for the main run loop would block the very thread
    // that has to run it.
    if (LIsMainThread()) {
        gIOSEventHandlerList.Deliver(target, serial, messageId, data1, data2);
        return true;
    }
    return cf::RunLoop::PostAndWait(
        [=] { gIOSEventHandlerList.Deliver(target, serial, messageId, data1, data2); });
}

// Does not wait for the main thread. With queue false, a call already on the main thread delivers
// before it returns; with queue true, the message goes through the run loop.
bool LIOSEventHandler::Post(LWindowHandle target, int messageId, long data1, long data2, bool queue)
{
    if (messageId == -1) {
        if (!target) {
            LDEBUGF("Window is invalid");
            return false;
        }
        if (LIsMainThread()) {
            LWindow* window = LCocoaWindow::GetThisProperty(target);
            if (!window) {
                LDEBUGF("Window is invalid");
                return false;
            }
            LViewPostCommandToWindow((int)data1, (int)data2, window);
            return true;
        }
        // The window is looked up on the main thread; the view is kept alive until then.
        target->Retain();
        bool posted = cf::RunLoop::Post([=] {
            if (LWindow* window = LCocoaWindow::GetThisProperty(target))
                LViewSendCommandToWindow((int)data1, (int)data2, window);
            target->Release();
        });
        // The block will not run, so the reference it would have dropped is dropped here.
        if (!posted)
            target->Release();
        return posted;
    }
    uint64_t serial = 0;
    if (!gIOSEventHandlerList.Lookup(target, serial))
        return false;
    if (LIsMainThread() && !queue) {
        gIOSEventHandlerList.Deliver(target, serial, messageId, data1, data2);
        return true;
    }
    return cf::RunLoop::Post([=] { gIOSEventHandlerList.Deliver(target, serial, messageId, data1, data2); });
}

// Queued even on the main thread. Id -1 is refused, since its data1 is a command number and not a
// pointer. A null text arrives as an empty string.
bool LIOSEventHandler::PostText(LWindowHandle target, int messageId, const char* text, long data2)
{
    if (messageId == -1)
        return false;
    uint64_t serial = 0;
    if (!gIOSEventHandlerList.Lookup(target, serial))
        return false;
    std::string copy = text ? text : "";
    return cf::RunLoop::Post([=] {
        // The pointer comes from the closure's own string and is good until the handler returns; a
        // handler that needs the text longer must copy it.
        gIOSEventHandlerList.Deliver(target, serial, messageId, (long)(intptr_t)copy.c_str(), data2);
    });
}

bool LCocoaWindow::SendInterWinMessage(LWindowHandle target, int messageId, long data1, long data2)
{
    return LIOSEventHandler::Send(target, messageId, data1, data2);
}

bool LCocoaWindow::PostInterWinMessage(LWindowHandle target, int messageId, long data1, long data2)
{
    return LIOSEventHandler::Post(target, messageId, data1, data2, true);
}

// The size is not passed on, so the receiver must know it from the id or from data2.
bool LIOSEventHandler::PostCopy(LWindowHandle target, int messageId, const void* data, size_t size, long data2)
{
    if (messageId == -1)
        return false;
    uint64_t serial = 0;
    if (!gIOSEventHandlerList.Lookup(target, serial))
        return false;
    // Whole words: the copy's address suits any type the sender packed.
    auto copy = std::make_shared<std::vector<std::max_align_t>>((size + sizeof(std::max_align_t) - 1) /
                                                                sizeof(std::max_align_t));
    // The element count is rounded up: with 16-byte elements, 20 bytes give (20 + 15) / 16 = 2.
    // Size 0 gives none, and the handler may then get a null pointer.
    if (size > 0)
        memcpy(copy->data(), data, size);
    return cf::RunLoop::Post([=] {
        gIOSEventHandlerList.Deliver(target, serial, messageId, (long)(intptr_t)copy->data(), data2);
    });
}

bool LCocoaWindow::PostInterWinMessageText(LWindowHandle target, int messageId, const char* text, long data2)
{
    return LIOSEventHandler::PostText(target, messageId, text, data2);
}

bool LCocoaWindow::PostInterWinMessageCopy(LWindowHandle target, int messageId, const void* data, size_t size,
                                           long data2)
{
    return LIOSEventHandler::PostCopy(target, messageId, data, size, data2);
}
