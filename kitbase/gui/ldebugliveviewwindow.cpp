/*
 * Shows debug log lines in at most one live view window, reached through the LSingleton pointer.
 * LDebugLiveViewLine sends a line down the warning or the status path, and both drop it when no
 * window is attached. DisplayLine then checks, cuts and filters the text before the status list
 * gets it. The pointer is set by Attach and cleared by Detach or at the trace's end.
 */
#include "kitbase/gui/ldebugliveviewwindow.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"

namespace {

// The status list's line buffer.
constexpr size_t kLineSize = 264;

} // namespace

LDebugLiveViewWindow::LDebugLiveViewWindow() {}

LDebugLiveViewWindow::~LDebugLiveViewWindow()
{
    Detach();
}

void LDebugLiveViewWindow::Attach()
{
    LSingleton<LDebugLiveViewWindow>::pInstance = this;
}

void LDebugLiveViewWindow::Detach()
{
    // Only the attached window clears the pointer, so destroying an older window leaves a newer
    // one attached.
    if (LSingleton<LDebugLiveViewWindow>::pInstance == this)
        LSingleton<LDebugLiveViewWindow>::pInstance = nullptr;
}

void LDebugLiveViewWindow::LiveViewDisplayWarning(const char* line)
{
    if (LDebugLiveViewWindow* window = LSingleton<LDebugLiveViewWindow>::pInstance)
        window->DisplayLine(line, 2, "void LDebugLiveViewWindow::DisplayWarning(const char *)");
}

void LDebugLiveViewWindow::LiveViewDisplayStatus(const char* line)
{
    if (LDebugLiveViewWindow* window = LSingleton<LDebugLiveViewWindow>::pInstance)
        window->DisplayLine(line, 0, "void LDebugLiveViewWindow::DisplayStatus(const char *)");
}

void LDebugLiveViewWindow::DisplayLine(const char* line, uint8_t level, const char* prettyFunction)
{
    if (!line || !line[0]) {
        LDebug::LogPrettyFunctionF(prettyFunction, true, "Invalid message. Message is empty");
        return;
    }
    if (!bShow || bPaused)
        return;
    char text[kLineSize];
    size_t length = strlen(line);
    if (length < sizeof(text)) {
        // A whole line: drop its CR LF.
        memcpy(text, line, length + 1);
        text[length >= 2 ? length - 2 : 0] = 0;
    } else {
        // A longer line is shown cut; its end is lost, not its text.
        memcpy(text, line, sizeof(text) - 1);
        text[sizeof(text) - 1] = 0;
    }
    // The filter sees the text as cut above: a match past character 263 does not count.
    if (szFilter[0] && !stristrTemplate<char>(text, szFilter))
        return;
    wStatus._DisplayStatus(text, level);
}

void LDebugLiveViewLine(const char* line, bool error)
{
    if (error)
        LDebugLiveViewWindow::LiveViewDisplayWarning(line);
    else
        LDebugLiveViewWindow::LiveViewDisplayStatus(line);
}

void LDebugLiveViewTraceEnds()
{
    if (LDebugLiveViewWindow* window = LSingleton<LDebugLiveViewWindow>::pInstance) {
        // Cleared before the window goes, so a line logged during its destruction finds no window.
        LSingleton<LDebugLiveViewWindow>::pInstance = nullptr;
        window->DestroyWindow();
    }
}
