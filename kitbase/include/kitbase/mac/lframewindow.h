#pragma once
// The base of the large resizable tool windows that have their own toolbar, status bar and
// keyboard shortcuts and run modally over the main window (the recordings browser is one). It
// remembers its size under its name and handles the Help-menu and close commands such windows
// share. The layout of the controls is left to the derived window. Main thread only.

#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lresizable.h"
#include "kitbase/mac/lstatusbar.h"
#include "kitbase/mac/ltoolbar.h"

class LAboutBox;

// Commands every frame window handles.
constexpr int kFrameWindowSuiteCommand = 98;
constexpr int kFrameWindowCloseCommand = 801;
constexpr int kFrameWindowHomePageCommand = 9005;
constexpr int kFrameWindowSupportCommand = 9006;
constexpr int kFrameWindowFeedbackCommand = 9007;
constexpr int kFrameWindowBugReportCommand = 9008;
constexpr int kFrameWindowCompanyHomePageCommand = 9009;
constexpr int kFrameWindowForumCommand = 9014;
constexpr int kFrameWindowOpenTraceCommand = 9081;
constexpr int kFrameWindowOpenTraceFolderCommand = 9082;
constexpr int kFrameWindowAboutCommand = 9090;

class LFrameWindow : public LDialog, public LResizable, public LKeyHandler, public LToolBar, public LStatusBar {
public:
    LFrameWindow();
    // The window must have been closed before.
    ~LFrameWindow() override;

    // Creates the window (w x h), names its toolbar and its stored size, sizes it in character
    // units (w x h, at least minWidth x minHeight, a stored size wins), attaches the keys and runs
    // it modally over the parent's window. A window that is open already is not opened again.
    void Open(LWindowHandle parentView, const char* name, int w, int h, int minWidth, int minHeight, int unused = 0);

    using LDialog::Close;
    void Close(int result) override;
    void Command(int command, int detail) override;
    void WindowSizeSettingsStore(const char* name) override;
    // The toolbar of the items, with Help.
    void SetToolBar(LWindow* window, const ToolBarItem* rows, int count, const LKeyToCommandMap* keys,
                    int keyCount) override;
    // Nothing on this platform; derived windows call it after setting their menu.
    void AddStandardMenuItems() {}
    // The area between the toolbar and the status bar (which it places) in window pixels.
    void LayoutBase(int& x, int& y, int& w, int& h) { _LayoutBase(x, y, w, h); }

    // The window's name: its toolbar's and its stored size's (not copied).
    const char* szName = "";
    // The about box while it is open.
    LAboutBox* pAboutBox = nullptr;

protected:
    virtual void _LayoutBase(int& x, int& y, int& w, int& h);

private:
    void CmHelpSendFeedback();
    void CmHelpSendBugReport();
    void CmHelpAbout();
};
