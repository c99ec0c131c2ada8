#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QPalette>
#include <QEvent>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <functional>

#include "appkit/window_p.h"
#include "platform/appkit/application.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "support/ui.h"

using appkit::MakeRect;

namespace {

class PlatformWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
    }
    void TearDown() override
    {
        appkit::Window::SetTitleBandHeight(0);
        ui::RunPending();
    }
};

} // namespace

TEST_F(PlatformWindowTest, TheApplicationLooksAsPeopleSeeItAndLeavesQuittingToTheProgram)
{
    EXPECT_TRUE(appkit::Application::Exists());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), "DejaVu Sans");
    EXPECT_TRUE(appkit::Application::IsTranslationLoaded());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancelar");
}

TEST_F(PlatformWindowTest, TheFrameInPointsIsKeptAndTheWindowSystemGetsRoundedClientEdges)
{
    appkit::Window::SetTitleBandHeight(22);
    auto* window = new appkit::Window(MakeRect(100.25, 200.5, 300.5, 150), appkit::kWindowStyleTitled, false);
    // The title band lies above the content; the frame read back is exactly what was given.
    EXPECT_EQ(window->Frame(), MakeRect(100.25, 200.5, 300.5, 172));
    EXPECT_EQ(window->ContentRectForFrameRect(window->Frame()), MakeRect(100.25, 200.5, 300.5, 150));
    // Client: x from 100 to 401; y turned down from the top of the 900-point screen.
    QRect client = appkit::WindowWidgetOf(*window)->geometry();
    EXPECT_EQ(client, QRect(100, 550, 301, 150));

    auto* content = new appkit::View(MakeRect(0, 0, 1, 1));
    window->SetContentView(content);
    content->Release();
    EXPECT_EQ(content->Frame(), MakeRect(0, 0, 300.5, 150));
    EXPECT_EQ(content->GetWindow(), window);
    EXPECT_TRUE(content->IsInHierarchy());

    // Released when closed: the content view leaves the window.
    content->Retain();
    window->SetReleasedWhenClosed(true);
    window->Close();
    EXPECT_FALSE(content->IsInHierarchy());
    EXPECT_EQ(content->GetWindow(), nullptr);
    content->Release();
}

TEST_F(PlatformWindowTest, ASubviewHeldElsewhereOutlivesItsSuperview)
{
    auto* parent = new appkit::View(MakeRect(0, 0, 100, 100));
    auto* child = new appkit::View(MakeRect(10, 10, 20, 20));
    parent->AddSubview(child);
    EXPECT_EQ(child->RetainCount(), 2);
    EXPECT_EQ(child->Superview(), parent);
    parent->Release();
    // The child's widget did not go with its parent's.
    EXPECT_EQ(child->Superview(), nullptr);
    EXPECT_EQ(child->RetainCount(), 1);
    child->SetFrame(MakeRect(1, 2, 3, 4));
    EXPECT_EQ(child->Frame(), MakeRect(1, 2, 3, 4));
    child->Release();
}

// A shown window whose buttons or level change takes the new hints where it is: it is never
// hidden and shown again (a busy window manager can lose a window shown again at once), and the
// window system's handle stays the same. A window not shown yet takes them as before.
TEST_F(PlatformWindowTest, AShownWindowTakesNewButtonsAndLevelWithoutBeingHidden)
{
    const unsigned all = appkit::kWindowStyleTitled | appkit::kWindowStyleClosable | appkit::kWindowStyleResizable;
    auto* window = new appkit::Window(MakeRect(100, 100, 300, 200), all, false);
    QWidget* widget = appkit::WindowWidgetOf(*window);
    window->MakeKeyAndOrderFront();
    ASSERT_TRUE(ui::WaitExposed(*window));
    QWindow* handle = widget->windowHandle();
    ASSERT_NE(handle, nullptr);
    struct Counter : QObject {
        int hidden = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            hidden += event->type() == QEvent::Hide;
            return false;
        }
    } counter;
    widget->installEventFilter(&counter);

    struct Step {
        const char* what;
        std::function<void()> change;
        bool closeButton, onTop;
    };
    const Step steps[] = {
        {"close box taken away", [&] { window->SetStyleMask(all & ~appkit::kWindowStyleClosable); }, false, false},
        {"floating", [&] { window->SetLevel(appkit::kFloatingWindowLevel); }, false, true},
        {"close box given back", [&] { window->SetStyleMask(all); }, true, true},
        {"normal again", [&] { window->SetLevel(appkit::kNormalWindowLevel); }, true, false},
    };
    for (const Step& step : steps) {
        step.change();
        ui::RunPending();
        EXPECT_EQ(counter.hidden, 0) << step.what;
        EXPECT_TRUE(widget->isVisible()) << step.what;
        EXPECT_EQ(widget->windowHandle(), handle) << step.what;
        EXPECT_EQ(handle->flags().testFlag(Qt::WindowCloseButtonHint), step.closeButton) << step.what;
        EXPECT_EQ(widget->windowFlags().testFlag(Qt::WindowCloseButtonHint), step.closeButton) << step.what;
        EXPECT_EQ(handle->flags().testFlag(Qt::WindowStaysOnTopHint), step.onTop) << step.what;
    }
    widget->removeEventFilter(&counter);

    // Hidden, it takes the change for its next showing.
    window->OrderOut();
    window->SetStyleMask(all & ~appkit::kWindowStyleClosable);
    window->MakeKeyAndOrderFront();
    ASSERT_TRUE(ui::WaitExposed(*window));
    EXPECT_FALSE(widget->windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint));
    window->SetReleasedWhenClosed(true);
    window->Close();
}

// A disabled input field does not look like one that takes typing: its inside is the window's
// colour, not the white of an enabled field.
TEST_F(PlatformWindowTest, ADisabledFieldLooksDisabled)
{
    auto* window = new appkit::Window(MakeRect(100, 100, 300, 100), appkit::kWindowStyleTitled, false);
    auto* content = new appkit::View(MakeRect(0, 0, 300, 100));
    window->SetContentView(content);
    content->Release();
    auto* enabled = new appkit::TextField(MakeRect(10, 10, 200, 22));
    auto* disabled = new appkit::TextField(MakeRect(10, 50, 200, 22));
    content->AddSubview(enabled);
    content->AddSubview(disabled);
    enabled->Release();
    disabled->Release();
    disabled->SetEnabled(false);
    window->MakeKeyAndOrderFront();
    ASSERT_TRUE(ui::WaitExposed(*window));
    ui::RunPending();
    // The middle of each field, away from its frame and text.
    const ui::Picture on = ui::GrabView(*enabled);
    const ui::Picture off = ui::GrabView(*disabled);
    const uint32_t inside = on.At(on.width / 2, on.height / 2) & 0xFFFFFF;
    const uint32_t insideOff = off.At(off.width / 2, off.height / 2) & 0xFFFFFF;
    const uint32_t windowColour = QApplication::palette().color(QPalette::Active, QPalette::Window).rgb() & 0xFFFFFF;
    EXPECT_NE(inside, insideOff);
    EXPECT_EQ(insideOff, windowColour);
    window->Close();
}

namespace {

// A view that takes the focus (as a content view with key handling of its own does).
class FocusableView : public appkit::View {
public:
    using appkit::View::View;
    bool AcceptsFirstResponder() const override { return true; }
};

} // namespace

// The key-view loop starts at the first control inside the content view that takes the focus,
// in the order of the views; the content view itself takes it only in a window without one.
TEST_F(PlatformWindowTest, TheFocusGoesToTheFirstControlInsideTheContentView)
{
    for (bool withControl : {true, false}) {
        SCOPED_TRACE(withControl);
        auto* window = new appkit::Window(MakeRect(100, 100, 300, 200), appkit::kWindowStyleTitled, false);
        auto* content = new FocusableView(MakeRect(0, 0, 300, 200));
        window->SetContentView(content);
        content->Release();
        // A label first, then a control in a container, then another control.
        auto* label = new appkit::TextField(MakeRect(10, 10, 100, 20));
        label->SetEditable(false);
        label->SetSelectable(false);
        content->AddSubview(label);
        label->Release();
        appkit::View* first = nullptr;
        if (withControl) {
            auto* container = new appkit::View(MakeRect(10, 40, 200, 60));
            content->AddSubview(container);
            container->Release();
            auto* control = new FocusableView(MakeRect(0, 0, 100, 20));
            container->AddSubview(control);
            control->Release();
            auto* other = new FocusableView(MakeRect(10, 110, 100, 20));
            content->AddSubview(other);
            other->Release();
            first = control;
        }
        window->SelectNextKeyView();
        EXPECT_EQ(window->FirstResponder(), withControl ? first : content);
        window->SetReleasedWhenClosed(true);
        window->Close();
    }
}
