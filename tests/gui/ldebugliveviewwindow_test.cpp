/*
 * Checks which trace lines reach an attached live view window and in what form. Lines logged
 * through LDebug go to the window held as the singleton instance, which shows or drops them by its
 * pause and show flags and its filter; the tests read the result back from its status list. A
 * window has to be attached before a line can appear, and destroying it clears the instance.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gui/ldebugliveviewwindow.h"
#include "support/tracecapture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

std::string Shown(const LDebugLiveViewWindow& window)
{
    LStringLongTemplate<char> text;
    window.wStatus.GetText(text);
    return text.c_str();
}

} // namespace

TEST(LiveView, AnAttachedWindowShowsTheLinesItsFlagsAndFilterLetThrough)
{
    LDebug::bError = true;
    LDebugLiveViewWindow window;
    // Nothing attached: nothing shown.
    LDebug::Log("before attaching", false);
    window.Attach();
    LDebug::Log("an information line", false);
    EXPECT_TRUE(std::regex_match(Shown(window), std::regex(R"(\d\d:\d\d:\d\d\t\d\d:\d\d:\d\d\.\d\d\d  \S{4}  an information line\n)")))
        << Shown(window);
    EXPECT_EQ(window.wStatus.GetTextColor(), 0xF0F0F0u);

    snprintf(window.szFilter, sizeof(window.szFilter), "%s", "WANTED");
    LDebug::Log("not this one", false);
    LDebug::Log("the wanted error", true);
    std::string shown = Shown(window);
    EXPECT_THAT(shown, Not(HasSubstr("not this one")));
    EXPECT_THAT(shown, HasSubstr("**the wanted error\n"));

    // The filter is emptied first: left at WANTED it would drop both of the next lines by itself,
    // and the two flags would go untested.
    window.szFilter[0] = 0;
    window.bPaused = true;
    LDebug::Log("while paused", false);
    window.bPaused = false;
    window.bShow = false;
    LDebug::Log("while hidden", false);
    EXPECT_THAT(Shown(window), Not(HasSubstr("while")));
    EXPECT_THAT(Shown(window), Not(HasSubstr("before attaching")));

    // A line longer than the list's buffer is shown cut: the status list keeps 259 bytes of the
    // stamp, the tab and the trace line's prefix and text, without the newline.
    window.bShow = true;
    LDebug::Log(std::string(400, 'y').c_str(), false);
    shown = Shown(window);
    // 9 is the clock stamp with its tab, 20 the trace prefix: 12 for the time with milliseconds, 2
    // blanks, 4 characters, 2 blanks. That leaves 230 of the 400 letters.
    const size_t kept = 259 - 9 - 20;
    EXPECT_TRUE(shown.size() > kept && shown.compare(shown.size() - kept, kept, std::string(kept, 'y')) == 0)
        << shown;
    EXPECT_THAT(shown, Not(HasSubstr(std::string(kept + 1, 'y'))));
    window.Detach();
}

TEST(LiveView, AnEmptyLineIsRefused)
{
    LDebug::bError = true;
    LDebugLiveViewWindow window;
    window.Attach();
    TraceCapture capture;
    LDebugLiveViewWindow::LiveViewDisplayStatus("");
    EXPECT_TRUE(capture.Contains("**LDebugLiveViewWindow::DisplayStatus Invalid message. Message is empty"));
    // Destroying the window detaches it.
}

TEST(LiveView, DestroyingTheWindowDetachesIt)
{
    {
        LDebugLiveViewWindow window;
        window.Attach();
        EXPECT_EQ(LSingleton<LDebugLiveViewWindow>::pInstance, &window);
    }
    EXPECT_EQ(LSingleton<LDebugLiveViewWindow>::pInstance, nullptr);
    // Nothing is expected here but that logging without an instance returns.
    LDebug::Log("no window", false);
}
