#pragma once
// A scrolling list of status lines fed from any thread: the time, a tab and the text, the last
// line's level choosing the text colour. The window layer draws it; this part keeps the text.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/lstringlong.h"
#include "kitbase/unix/llockobject.h"

class LStatusWindow {
public:
    static constexpr size_t kTextSize = 4096;

    LStatusWindow();
    virtual ~LStatusWindow();
    LStatusWindow(const LStatusWindow&) = delete;
    LStatusWindow& operator=(const LStatusWindow&) = delete;

    // Appends "time\ttext\n"; when fewer than 260 bytes are left the oldest 2048 go first.
    // Level 1 shows in red, any other level in light grey.
    void DisplayStatus(const char* time, const char* text, uint8_t level);
    // The same, stamped with the local time "HH:MM:SS".
    void _DisplayStatus(const char* text, uint8_t level);

    // The repaint; called on the main thread after a change made there.
    virtual void EvNotify() {}

    void GetText(LStringLongTemplate<char>& out) const;
    // 0xRRGGBB of the text.
    uint32_t GetTextColor() const;

private:
    mutable LLockObject loText;
    char szText[kTextSize];
    size_t nLength = 0;
    uint32_t dwTextColor;
};
