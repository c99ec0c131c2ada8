#pragma once
// A running log of status lines ("time\ttext\n") shown in a scrolling text control of a window.
// Any thread may add a line; the control is touched only on the main thread, where EvNotify
// shows the whole log, in the colour the last line chose, and scrolls to its end.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/lstringlong.h"
#include "kitbase/ios/lthreadqueuednotify.h"
#include "kitbase/unix/llockobject.h"

namespace appkit {
class PlainTextView;
class ScrollView;
} // namespace appkit

class LWindow;

class LStatusWindow : public LThreadQueuedNotify {
public:
    static constexpr size_t kTextSize = 4096;

    LStatusWindow();
    ~LStatusWindow() override;
    LStatusWindow(const LStatusWindow&) = delete;
    LStatusWindow& operator=(const LStatusWindow&) = delete;

    // Binds the log to the window's control (main thread): a scroll view whose document view is
    // a text view.
    void Init(LWindow* window, int cid);

    // Appends "when\ttext\n", cut to 259 bytes (at a whole character); when fewer than 260
    // bytes are left the oldest 2048 go first. Kind 1 (an error) shows the whole text in red
    // until a line of another kind follows. Any thread.
    void DisplayStatus(const char* when, const char* text, uint8_t kind);
    // The same, stamped with the local time "HH:MM:SS".
    void _DisplayStatus(const char* text, uint8_t kind);

    // Shows the log in the control (main thread; queued from other threads).
    void EvNotify() override;

    void GetText(LStringLongTemplate<char>& out) const;
    // 0xRRGGBB of the text, as the last line chose it.
    uint32_t GetTextColor() const;

    LWindow* GetWindow() const;
    int GetControlId() const { return idControl; }

private:
    LWindow* pWindow = nullptr;
    int idControl = -1;
    appkit::PlainTextView* textView = nullptr;
    appkit::ScrollView* scrollView = nullptr;
    // Guards the text and its colour between the threads that set them and the main thread that
    // shows them; taken alone.
    mutable LLockObject loText;
    char szText[kTextSize] GUARDED_BY(loText);
    size_t nLength GUARDED_BY(loText) = 0;
    // Chosen by any thread under the lock, applied to the view by EvNotify.
    uint32_t dwTextColor GUARDED_BY(loText);
};
