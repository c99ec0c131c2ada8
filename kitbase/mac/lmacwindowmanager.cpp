#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindowimpl.h"
#include "kitbase/mac/lcommands.h"

LMacWindowManager::LMacWindowManager(appkit::Window* cocoaWindow, LMacWindow* owner)
    : window(cocoaWindow), kitbaseWindow(owner)
{
}

LMacWindowManager::~LMacWindowManager()
{
    if (window && window->Delegate() == this)
        window->SetDelegate(nullptr);
}

void LMacWindowManager::showWindow(appkit::Window* cocoaWindow)
{
    if (cocoaWindow)
        cocoaWindow->MakeKeyAndOrderFront();
}

void LMacWindowManager::closeWindow()
{
    appkit::Window* closing = window;
    window = nullptr;
    if (!closing)
        return;
    closing->SetDelegate(nullptr);
    closing->Close();
}

void LMacWindowManager::relayoutControls()
{
}

bool LMacWindowManager::WindowShouldClose(appkit::Window& cocoaWindow)
{
    (void)cocoaWindow;
    // The window object decides: a close is its Cancel command.
    if (kitbaseWindow && kitbaseWindow->hwndDlg)
        LViewSendCommandToWindow(IDCANCEL, 0, LCocoaWindow::GetThisProperty(kitbaseWindow->hwndDlg));
    return false;
}
