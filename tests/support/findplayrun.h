#pragma once
// The recordings browser opened in a test: modally, from its own layout, with the work run once
// the window is up; closed afterwards unless the work closed it.

#include <cstring>
#include <functional>

#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/snd/lfindplaydlg.h"
#include "platform/corefoundation/runloop.h"
#include "support/ui.h"

// True when the work ran.
template <class Browser>
bool RunFindPlayBrowser(Browser& browser, const std::function<void()>& work, LWindowHandle parent = nullptr)
{
    bool ran = false;
    cf::RunLoop::Post([&] {
        ui::RunPending();
        ran = true;
        work();
        if (browser.IsWindowValid())
            browser.Close(IDCANCEL);
    });
    browser.Open(parent, "FindPlayDlg", 142, 50, 142, 30);
    return ran;
}

// The first row of the browser's list with that name; -1 when none has it.
inline int FindPlayRowNamed(LWindow& browser, const char* name)
{
    for (int row = 0; row < browser.LVGetCount(kFindPlayList); row++) {
        char text[LSTR] = "";
        browser.LVGetString(kFindPlayList, row, text);
        if (strcmp(text, name) == 0)
            return row;
    }
    return -1;
}
