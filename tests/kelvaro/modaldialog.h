#pragma once
// Runs a modal dialog of the class the test names: once it is up, the work runs with it, and the
// dialog is cancelled afterwards unless the work closed it.

#include <gtest/gtest.h>

#include <functional>

#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"

// open runs the dialog (its result is returned); work runs inside its modal loop.
template <typename Dialog>
bool RunModalDialog(const std::function<bool()>& open, const std::function<void(Dialog&)>& work)
{
    bool ran = false;
    cf::RunLoop::Post([&] {
        appkit::Window* modal = appkit::Application::ModalWindow();
        auto* dialog = modal ? dynamic_cast<Dialog*>(LWindow::GetThisProperty(modal->ContentView())) : nullptr;
        if (!dialog) {
            ADD_FAILURE() << "the dialog is not up";
            return;
        }
        ran = true;
        work(*dialog);
        if (dialog->IsWindowValid())
            dialog->Command(IDCANCEL, 0);
    });
    const bool result = open();
    EXPECT_TRUE(ran);
    return result;
}
