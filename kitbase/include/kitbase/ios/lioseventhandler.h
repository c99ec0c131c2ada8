#pragma once
// Inter-window messages: a message id and two pointer-wide data words handed to a window object,
// from any thread, and delivered by calling the window's EvInterWinMessage on the main thread.
// A window receives messages once an LInterWinMessageHandler has bound it; the bindings live in
// one process-wide table of at most 1024 windows, addressed by the window's view handle.
// Message id -1 is no message: it runs or queues the window's Command (data1 command, data2
// detail) and needs no binding.
//
// Sending (Send, SendInterWinMessage) returns after the message was handled; from a worker it
// waits for the main thread without a time-out. Posting (Post, PostInterWinMessage) never runs
// the handler inside the caller: messages run on a later pass of the main run loop, in posting
// order. A queued message reaches only the binding that was found when it was sent: when its
// window unbinds, closes or is destroyed first, the message is dropped.
//
// The table is guarded by a lock for every scan, bind and unbind; handlers run outside it, so
// they may bind, unbind, send and post.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/lmutex.h"
#include "kitbase/mac/lcocoawindow.h"

class LInterWinMessageHandler;

struct LIOSEventHandlerRecord {
    // Null ends the list.
    LWindow* window = nullptr;
    // Null until set.
    LInterWinMessageHandler* handler = nullptr;
    // The window's view (refreshed when the window makes its view) and the number of this
    // binding, by which queued messages find their record again.
    LWindowHandle view = nullptr;
    uint64_t serial = 0;
};

class LIOSEventHandlerList {
public:
    static constexpr size_t kRecordCount = 1025;
    static constexpr size_t kMaxWindows = kRecordCount - 1;

    // The record of the window, searched from position (its index is stored there); a missing
    // window is installed at the end of the list when fewer than 1024 are bound. Null when it
    // could be neither found nor installed.
    LIOSEventHandlerRecord* FindOrInstallEventHandlerRecord(LWindow* window, unsigned long& position) REQUIRES(lock);
    // Binds the window to the handler; false (with an error line) when the table has no room.
    bool Bind(LWindow& window, LInterWinMessageHandler& handler);
    // Removes the window's record, closing the gap; false when the window has none.
    bool Unbind(LWindow* window);
    // The window made or lost its view: the record follows.
    void UpdateView(const LMacWindow* window);
    // The window is gone: its record goes and its handler is unbound.
    void RemoveWindow(const LMacWindow* window);
    // Windows bound now.
    size_t Count();
    // The window bound at an index (tests: the order of the list); null past the end.
    LWindow* WindowAt(size_t index);

    // The binding of a view: true with its serial number.
    bool Lookup(LWindowHandle view, uint64_t& serial);
    // Main thread: hands the message to the binding's handler, when the binding still exists and
    // its window is valid.
    void Deliver(LWindowHandle view, uint64_t serial, int messageId, long data1, long data2);

    // Guards the records and the serial numbers between the threads that bind and post and the
    // main thread that delivers; taken alone, never while a handler runs.
    LMutex lock;
    LIOSEventHandlerRecord records[kRecordCount] GUARDED_BY(lock);
    uint64_t nextSerial GUARDED_BY(lock) = 1;

private:
    size_t CountLocked() const REQUIRES(lock);
    void RemoveAtLocked(size_t index) REQUIRES(lock);
};

extern LIOSEventHandlerList gIOSEventHandlerList;

class LInterWinMessageHandler {
public:
    LInterWinMessageHandler();
    // Unbinds as InterWinMessageHandlerDestroy does.
    ~LInterWinMessageHandler();
    LInterWinMessageHandler(const LInterWinMessageHandler&) = delete;
    LInterWinMessageHandler& operator=(const LInterWinMessageHandler&) = delete;

    // Binds this handler to the window (main thread; normally from InitDialog). The id is only
    // checked: a bound window receives every message sent to it.
    void HandleInterWinMessage(LWindow& window, int messageId);
    // Unbinds (main thread; normally from DestroyDialog).
    void InterWinMessageHandlerDestroy();
    // Runs on the main thread.
    virtual void EvInterWinMessage(int messageId, long data1, long data2) = 0;

    // The bound window; null while unbound.
    LWindow* pWindow = nullptr;
};

class LIOSEventHandler {
public:
    // True when the message (or command) was handed on; false when there was nowhere to hand it.
    static bool Send(LWindowHandle target, int messageId, long data1, long data2);
    static bool Post(LWindowHandle target, int messageId, long data1, long data2, bool queue);
    // Queues a message that carries a copy of the text; data1 is the copy's address during the
    // handler. Never runs the handler inside the caller.
    static bool PostText(LWindowHandle target, int messageId, const char* text, long data2);
    // Queues a message that carries a copy of size bytes; data1 is the copy's address during the
    // handler (aligned for any type). Never runs the handler inside the caller.
    static bool PostCopy(LWindowHandle target, int messageId, const void* data, size_t size, long data2);
};
