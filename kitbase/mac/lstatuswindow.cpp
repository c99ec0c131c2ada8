#include "kitbase/mac/lstatuswindow.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringshort.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "platform/appkit/plaintextview.h"
#include "platform/appkit/scrollview.h"

namespace {

// Room kept for one more line, and what goes when that room is missing.
constexpr size_t kLineRoom = 260;
constexpr size_t kDrop = 2048;
constexpr uint32_t kInitialColor = 0x000000;
constexpr uint32_t kErrorColor = (246u << 16) | (40u << 8) | 80u;
constexpr uint32_t kNormalColor = (240u << 16) | (240u << 8) | 240u;
constexpr double kBackground[3] = {0, 82, 149};

bool IsContinuationByte(char c)
{
    return ((unsigned char)c & 0xC0) == 0x80;
}

// Replaces what slot holds with view, counted.
template <class V>
void Keep(V*& slot, V* view)
{
    if (view)
        view->Retain();
    if (slot)
        slot->Release();
    slot = view;
}

appkit::RGBAColor ColorOf(uint32_t rgb)
{
    return appkit::RGBAColor{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
}

} // namespace

LStatusWindow::LStatusWindow() : dwTextColor(kInitialColor)
{
    szText[0] = 0;
}

LStatusWindow::~LStatusWindow()
{
    LTRACEPF("virtual LStatusWindow::~LStatusWindow()");
    // No queued update may reach a half-destroyed object.
    ThreadQueuedNotifyDestroy();
    if (textView)
        textView->Release();
    if (scrollView)
        scrollView->Release();
}

void LStatusWindow::Init(LWindow* window, int cid)
{
    LTRACEPF("%s %d", "_idControl = ", cid);
    {
        LLockObjectScope hold(loText);
        pWindow = window;
        idControl = cid;
    }
    LWindowHandle control = window ? LMacWindow::GetControlHandle(window->hwndDlg, cid) : nullptr;
    if (!control) {
        LDEBUGPF("%s %d", "No control for controlid:", cid);
        return;
    }
    auto* scroll = dynamic_cast<appkit::ScrollView*>(control);
    if (!scroll) {
        LDEBUGPF("%s %d", "Invalid scrollview control:", cid);
        return;
    }
    Keep(scrollView, scroll);
    auto* text = dynamic_cast<appkit::PlainTextView*>(scroll->DocumentView());
    if (!text) {
        LDEBUGPF("%s %d", "Invalid control:", cid);
        return;
    }
    Keep(textView, text);
    textView->SetTextColor(ColorOf(kInitialColor));
    textView->SetBackgroundColor(appkit::RGBAColor{kBackground[0] / 255, kBackground[1] / 255, kBackground[2] / 255, 1});
}

// No trace here: the trace's live view shows its lines through this very call.
void LStatusWindow::DisplayStatus(const char* when, const char* text, uint8_t kind)
{
    bool bound = false;
    {
        LLockObjectScope hold(loText);
        if (nLength + kLineRoom >= kTextSize) {
            // The cut is not aligned to lines, but it never leaves half a character in front.
            size_t drop = kDrop;
            while (drop < nLength && IsContinuationByte(szText[drop]))
                drop++;
            memmove(szText, szText + drop, nLength - drop + 1);
            nLength -= drop;
        }
        // At most 259 bytes, never half a character.
        LStringShort line;
        size_t length = line.sprintf("%s\t%s\n", when ? when : "", text ? text : "");
        memcpy(szText + nLength, line.c_str(), length);
        nLength += length;
        szText[nLength] = 0;
        dwTextColor = kind == 1 ? kErrorColor : kNormalColor;
        bound = pWindow != nullptr;
    }
    // On the main thread the update runs now, elsewhere it is queued; before Init the text is
    // only kept.
    if (bound)
        PostQueueNotify();
}

void LStatusWindow::_DisplayStatus(const char* text, uint8_t kind)
{
    time_t now = LClockWallTime().tv_sec;
    LASSERTTEXT(now != 0, "tt != 0");
    struct tm local;
    char stamp[16] = "";
    if (localtime_r(&now, &local))
        snprintf(stamp, sizeof(stamp), "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
    DisplayStatus(stamp, text, kind);
}

void LStatusWindow::EvNotify()
{
    std::string shown;
    uint32_t color = 0;
    {
        LLockObjectScope hold(loText);
        if (!pWindow)
            return;
        shown.assign(szText, nLength);
        color = dwTextColor;
    }
    // The views are set outside the lock: what they do may write to the trace, whose live view
    // comes back here.
    if (!textView)
        return;
    textView->SetTextColor(ColorOf(color));
    textView->SetString(shown);
    if (scrollView) {
        appkit::Rect frame = textView->Frame();
        double visible = scrollView->DocumentVisibleRect().size.height;
        scrollView->ScrollPoint(appkit::Point{0, frame.origin.y + frame.size.height - visible});
    }
}

void LStatusWindow::GetText(LStringLongTemplate<char>& out) const
{
    LLockObjectScope hold(loText);
    out = szText;
}

uint32_t LStatusWindow::GetTextColor() const
{
    LLockObjectScope hold(loText);
    return dwTextColor;
}

LWindow* LStatusWindow::GetWindow() const
{
    LLockObjectScope hold(loText);
    return pWindow;
}

LWindowHandle LMacWindow::AddStatusWindow(int cid)
{
    if (!hwndDlg)
        return nullptr;
    // Placed out of sight until the window's layout moves it.
    auto* scroll = new LCustomCocoaScrollView(appkit::MakeRect(0, -300, 500, 30), cid);
    scroll->SetHasHorizontalScroller(false);
    scroll->SetHasVerticalScroller(true);
    auto* text = new appkit::PlainTextView(appkit::MakeRect(0, 0, 500, 30));
    text->SetEditable(false);
    scroll->setSubView(text);
    text->Release();
    hwndDlg->AddSubview(scroll);
    scroll->Release();
    return scroll;
}
