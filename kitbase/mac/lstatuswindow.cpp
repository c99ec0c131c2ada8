#include "kitbase/mac/lstatuswindow.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "kitbase/unix/lthreadidentity.h"

namespace {

constexpr size_t kKeepFree = 260;
constexpr size_t kDrop = 2048;
constexpr uint32_t kErrorColor = (246u << 16) | (40u << 8) | 80u;
constexpr uint32_t kNormalColor = (240u << 16) | (240u << 8) | 240u;

} // namespace

LStatusWindow::LStatusWindow() : dwTextColor(kNormalColor)
{
    szText[0] = 0;
}

LStatusWindow::~LStatusWindow() {}

void LStatusWindow::DisplayStatus(const char* time, const char* text, uint8_t level)
{
    {
        LLockObjectScope hold(loText);
        if (kTextSize - nLength < kKeepFree) {
            size_t drop = nLength < kDrop ? nLength : kDrop;
            memmove(szText, szText + drop, nLength - drop + 1);
            nLength -= drop;
        }
        int n = snprintf(szText + nLength, kTextSize - nLength, "%s\t%s\n", time ? time : "", text ? text : "");
        if (n > 0)
            nLength += (size_t)n < kTextSize - nLength ? (size_t)n : kTextSize - nLength - 1;
        dwTextColor = level == 1 ? kErrorColor : kNormalColor;
    }
    // Other threads leave the repaint to the window layer's next main-thread pass.
    if (LIsMainThread())
        EvNotify();
}

void LStatusWindow::_DisplayStatus(const char* text, uint8_t level)
{
    time_t now = ::time(nullptr);
    struct tm local;
    char stamp[16] = "";
    if (localtime_r(&now, &local))
        snprintf(stamp, sizeof(stamp), "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
    DisplayStatus(stamp, text, level);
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
