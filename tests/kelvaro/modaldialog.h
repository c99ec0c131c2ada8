#pragma once
// Work for a modal dialog of the class the test names, run once that dialog is up (inside its
// modal loop).

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"

// The dialog that runs the top modal loop, when it is of that class.
template <typename Dialog>
Dialog* TopModalDialog()
{
    appkit::Window* modal = appkit::Application::ModalWindow();
    return modal ? dynamic_cast<Dialog*>(LWindow::GetThisProperty(modal->ContentView())) : nullptr;
}

// Posts the work so that it runs with the dialog once one of that class runs the top modal loop:
// the synthetic input that opens it runs posted work itself (before the dialog is up), so the
// work is posted again until then. The work is told null when the dialog never came.
template <typename Dialog>
void PostWhenModal(std::function<void(Dialog*)> work, int attempts = 200)
{
    cf::RunLoop::Post([work = std::move(work), attempts] {
        if (Dialog* dialog = TopModalDialog<Dialog>()) {
            work(dialog);
            return;
        }
        if (attempts <= 0) {
            work(nullptr);
            return;
        }
        PostWhenModal<Dialog>(work, attempts - 1);
    });
}

// open runs the dialog (its result is returned); the work runs inside its modal loop, and the
// dialog is cancelled afterwards unless the work closed it.
template <typename Dialog>
bool RunModalDialog(const std::function<bool()>& open, const std::function<void(Dialog&)>& work)
{
    bool ran = false;
    PostWhenModal<Dialog>([&](Dialog* dialog) {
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
