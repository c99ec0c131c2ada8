#pragma once
// A person's input to a dialog's controls, as the dialog tests give it: clicks on buttons and
// choices in pull-down lists, through the controls' own views.

#include <gtest/gtest.h>

#include <string>

#include "kitbase/mac/lcocoapulldownlistimpl.h"
#include "mac/lwindowtestsupport.h"

inline appkit::View* DialogControl(LWindow& dialog, int cid)
{
    appkit::View* view = LMacWindow::GetControlHandle(dialog.hwndDlg, cid);
    EXPECT_NE(view, nullptr) << cid;
    return view;
}

// A click on a button, check box or radio button near its left end.
inline void ClickControl(LWindow& dialog, int cid)
{
    appkit::View* view = DialogControl(dialog, cid);
    if (!view)
        return;
    const double y = view->Frame().size.height / 2;
    ui::MousePress(*view, 8, y);
    ui::MouseRelease(*view, 8, y);
}

// The entry with the text picked from the pull-down list.
inline void PickEntry(LWindow& dialog, int cid, const char* text)
{
    const int index = dialog.PDLFindString(cid, text);
    ASSERT_GE(index, 0) << text;
    // The menu shows the list's title first.
    ui::PickPullDownItem(*dynamic_cast<LCocoaPullDownListImpl*>(DialogControl(dialog, cid)), index + 1);
}

inline std::string ChosenEntry(const LWindow& dialog, int cid)
{
    char text[LSTR];
    return dialog.PDLGetText(cid, text);
}
