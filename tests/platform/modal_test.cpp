// Modal runs and sessions leave the other windows as they found them: clicks and keys through the
// window system reach them again however the run ends, and a modal panel shown before its run
// is not hidden and shown again (a window system can lose a window shown again at once).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "appkit/window_p.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "support/ui.h"

using appkit::MakeRect;

namespace {

// A view that writes down the clicks and keys it gets.
class ListeningView : public appkit::View {
public:
    using appkit::View::View;
    bool AcceptsFirstResponder() const override { return true; }
    void MouseDown(const appkit::Event&) override { heard.push_back("click"); }
    void KeyDown(const appkit::Event&) override { heard.push_back("key"); }
    std::vector<std::string> heard;
};

// Counts the window system's hidings of a widget.
class HideCounter : public QObject {
public:
    explicit HideCounter(QWidget* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        hides += event->type() == QEvent::Hide;
        return false;
    }
    int hides = 0;
};

class PlatformModalTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
        main = new appkit::Window(MakeRect(100, 100, 300, 200), appkit::kWindowStyleTitled, false);
        view = new ListeningView(MakeRect(0, 0, 300, 200));
        main->SetContentView(view);
        main->MakeKeyAndOrderFront();
        ASSERT_TRUE(ui::WaitExposed(*main));
    }
    void TearDown() override
    {
        if (main) {
            main->Close();
            main->Release();
        }
        if (view)
            view->Release();
        ui::RunPending();
    }

    // A panel over the main window, made and shown as the window layer makes a modal one.
    appkit::Window* ModalPanel()
    {
        auto* panel = new appkit::Window(MakeRect(150, 150, 200, 100), appkit::kWindowStyleTitled, true);
        panel->SetContentView(new appkit::View(MakeRect(0, 0, 200, 100)));
        panel->ContentView()->Release();
        panel->SetLevel(appkit::kModalPanelWindowLevel);
        panel->MakeKeyAndOrderFront();
        main->AddChildWindow(panel);
        return panel;
    }

    // A key and a click through the window system, as a person gives them.
    std::vector<std::string> TypeAndClick()
    {
        view->heard.clear();
        // The view has the focus in its window (a click on it gave it to the window).
        main->MakeFirstResponder(nullptr);
        main->MakeFirstResponder(view);
        QWindow* handle = appkit::WindowWidgetOf(*main)->windowHandle();
        QTest::keyClick(handle, Qt::Key_A);
        QTest::mouseClick(handle, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(20, 20));
        ui::RunPending();
        return view->heard;
    }

    appkit::Window* main = nullptr;
    ListeningView* view = nullptr;
};

} // namespace

TEST_F(PlatformModalTest, TheWindowUnderARunTakesInputAgainHoweverTheRunEnds)
{
    const std::vector<std::string> both = {"key", "click"};
    ASSERT_EQ(TypeAndClick(), both);

    // Each way a run ends: its window still shown when the run stops (as a dialog closes after its
    // run), closed inside the run, or a session ended.
    struct Case {
        const char* name;
        std::function<void(appkit::Window& panel)> run;
    };
    const Case cases[] = {
        {"stopped, still shown",
         [](appkit::Window& panel) {
             cf::RunLoop::Post([] { appkit::Application::StopModalWithCode(1); });
             EXPECT_EQ(appkit::Application::RunModalForWindow(panel), 1);
             EXPECT_TRUE(panel.IsVisible());
         }},
        {"closed inside",
         [](appkit::Window& panel) {
             cf::RunLoop::Post([&panel] {
                 panel.OrderOut();
                 appkit::Application::StopModalWithCode(2);
             });
             EXPECT_EQ(appkit::Application::RunModalForWindow(panel), 2);
         }},
        {"session",
         [](appkit::Window& panel) {
             appkit::Application::ModalSession session = appkit::Application::BeginModalSession(panel);
             EXPECT_EQ(appkit::Application::RunModalSession(session), appkit::Application::kModalContinue);
             appkit::Application::EndModalSession(session);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appkit::Window* panel = ModalPanel();
        HideCounter hides(appkit::WindowWidgetOf(*panel));
        // While the panel is modal the main window hears nothing; shown before its run, the
        // panel was not hidden and shown again for it.
        bool blocked = false;
        int hidesBeforeTheRun = -1;
        cf::RunLoop::Post([&] {
            hidesBeforeTheRun = hides.hides;
            blocked = TypeAndClick().empty();
        });
        c.run(*panel);
        EXPECT_EQ(hidesBeforeTheRun, 0);
        EXPECT_TRUE(blocked);
        main->RemoveChildWindow(panel);
        panel->Close();
        panel->Release();
        ui::RunPending();
        EXPECT_EQ(TypeAndClick(), both);
        EXPECT_EQ(appkit::Application::ModalDepth(), 0);
    }
}
