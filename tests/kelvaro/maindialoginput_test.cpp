// The recorder's window keeps answering: after every modal run over it (the settings sheet closed
// either way, an alert, a progress window) and after the about box and a menu, a click on the
// record button starts recording, Command-R stops it, and at the end its close box closes it. All
// input goes through the window system's event path, where a window that a modal run left blocked
// hears nothing (the on-screen test does the same with real input on an X server).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoatoolbarimpl.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "maindialog.h"
#include "startup.h"
#include "platform/appkit/application.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "support/ctengineprobe.h"
#include "support/scratchfiles.h"
#include "support/ui.h"

namespace {

class InputDialog : public MainDialog {
public:
    ~InputDialog() override
    {
        if (IsWindowValid())
            MainWindowDestroy();
    }
    // The engine is not connected here: its recording controls only change its state.
    void ConnectEngine() override {}
};

// Runs the work on a later pass of the run loop, inside whatever modal run is up by then.
void Later(std::function<void()> work)
{
    cf::RunLoop::Post(std::move(work));
}

class MainDialogInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "no window system in this process";
        LUserSettingDeleteSection("Settings");
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", MakeScratchFolder("recordings").c_str()));
        dialog = std::make_unique<InputDialog>();
        dialog->MainWindowInitCommon();
        ASSERT_TRUE(dialog->IsWindowValid());
        ASSERT_TRUE(ui::WaitExposed(*dialog->wndw));
        CTEngineProbe::SetConnected(dialog->engine, true);
        dialog->EnableControls();
        ui::RunPending();
    }
    void TearDown() override
    {
        dialog.reset();
        ui::RunPending();
    }

    appkit::Window& Window() { return *dialog->wndw; }

    void Click(appkit::View* view)
    {
        ASSERT_NE(view, nullptr);
        int x = 0, y = 0;
        ui::CentreInWindow(*view, x, y);
        ui::ClickInWindow(Window(), x, y);
    }
    void ClickPreferences()
    {
        appkit::View* item = nullptr;
        for (appkit::ToolbarItem* candidate : Window().GetToolbar()->Items())
            if (auto* ours = dynamic_cast<LCocoaToolbarItemImpl*>(candidate); ours && ours->commandID() == kCmSettingsToolbar)
                item = candidate->GetView();
        Click(item);
    }
    void ClickMenuTitle(int index)
    {
        int x = 0, y = 0;
        ASSERT_TRUE(ui::MenuBarTitleCentre(Window(), index, x, y));
        ui::ClickInWindow(Window(), x, y);
    }

    // The window takes a click on its record button, Command-R and (when asked) its close box.
    void ExpectItTakesInput()
    {
        ASSERT_FALSE(dialog->IsRecordingMode());
        Click(LMacWindow::GetControlHandle(dialog->hwndDlg, kMainRecordButton));
        EXPECT_TRUE(dialog->IsRecordingMode()) << "the click on the record button was not heard";
        ui::TypeInWindow(Window(), 'r', appkit::kEventModifierCommand);
        EXPECT_FALSE(dialog->IsRecordingMode()) << "Command-R was not heard";
        EXPECT_EQ(appkit::Application::ModalDepth(), 0);
        // The menu bar is enabled again.
        EXPECT_EQ(LMainMenu::uRefCount, 0u);
    }

    std::unique_ptr<InputDialog> dialog;
};

} // namespace

TEST_F(MainDialogInputTest, AfterEveryModalRunTheWindowTakesClicksKeysAndItsCloseBox)
{
    ExpectItTakesInput();

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"settings closed with Cancelar",
         [&] {
             Later([] {
                 appkit::Window* sheet = appkit::Application::ModalWindow();
                 ASSERT_NE(sheet, nullptr);
                 LWindow* window = LWindow::GetThisProperty(sheet->ContentView());
                 ASSERT_NE(window, nullptr);
                 int x = 0, y = 0;
                 ui::CentreInWindow(*LMacWindow::GetControlHandle(window->hwndDlg, IDCANCEL), x, y);
                 ui::ClickInWindow(*sheet, x, y);
             });
             ClickPreferences();
         }},
        {"settings closed with Aceptar",
         [&] {
             Later([] {
                 appkit::Window* sheet = appkit::Application::ModalWindow();
                 ASSERT_NE(sheet, nullptr);
                 LWindow* window = LWindow::GetThisProperty(sheet->ContentView());
                 ASSERT_NE(window, nullptr);
                 int x = 0, y = 0;
                 ui::CentreInWindow(*LMacWindow::GetControlHandle(window->hwndDlg, IDOK), x, y);
                 ui::ClickInWindow(*sheet, x, y);
             });
             ClickPreferences();
         }},
        {"an alert",
         [&] {
             // While recording the settings ask first; keeping the recording opens nothing.
             Click(LMacWindow::GetControlHandle(dialog->hwndDlg, kMainRecordButton));
             ASSERT_TRUE(dialog->IsRecordingMode());
             bool answered = false;
             Later([&] { answered = ui::ClickAlertButton("No, lo detendré manualmente"); });
             ClickPreferences();
             EXPECT_TRUE(answered);
             ui::TypeInWindow(Window(), 'r', appkit::kEventModifierCommand);
         }},
        {"the about box from the application menu, closed with its close box",
         [&] {
             bool chosen = false;
             Later([&] { chosen = ui::ClickOpenMenuEntry("Acerca de Kelvaro"); });
             ClickMenuTitle(0);
             ui::RunPending();
             EXPECT_TRUE(chosen);
             ASSERT_TRUE(dialog->AboutBox.IsWindowValid());
             ASSERT_TRUE(ui::WaitExposed(*dialog->AboutBox.wndw));
             ui::ClickCloseBox(*dialog->AboutBox.wndw);
             EXPECT_FALSE(dialog->AboutBox.IsWindowValid());
         }},
        {"a progress window (the start-up pause)",
         [&] {
             ASSERT_TRUE(LUserSettingSetString(STARTUP_DISCONNECT_SECTION, STARTUP_DISCONNECT_KEY,
                                               std::to_string((long long)time(nullptr) - 9).c_str()));
             StartUpWaitAfterDisconnection(*dialog);
         }},
        {"a menu closed without a choice",
         [&] {
             ClickMenuTitle(1);
             EXPECT_TRUE(ui::EscapeOpenMenu());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        ui::RunPending();
        ExpectItTakesInput();
    }

    ui::ClickCloseBox(Window());
    EXPECT_FALSE(dialog->IsWindowValid()) << "the close box did not close the window";
}
