/*
 * Checks how a window reacts to what the platform tells it: close requests, full screen, key
 * status, keys, application activity and a change of screen scale. Most tests show a window whose
 * overrides log the calls they receive, trigger the event through the platform window, and compare
 * the log before and after `ui::RunPending`, because part of the work is left to a later pass of
 * the run loop. A close first asks `CmCancel`, and only a true answer leads on to the destruction
 * of the window. The character unit is measured in a child process, since it needs two screens of
 * different scale.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "kitbase/mac/lcocoawindowimpl.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lkeyhandler.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/event.h"
#include "platform/appkit/font.h"
#include "platform/corefoundation/runloop.h"
#include "support/childprocess.h"
#include "support/tracecapture.h"

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

namespace {

class DelegateWindow : public RecordingWindow {
public:
    // True lets a close go ahead, false keeps the window open; tests that do not set it therefore
    // get windows that close.
    bool cancelAnswer = true;
    bool CmCancel() override
    {
        log.push_back("CmCancel");
        return cancelAnswer;
    }
    void EvShow() override { log.push_back("EvShow"); }
    void EvHide() override { log.push_back("EvHide"); }
};

class CountingButton : public appkit::Button {
public:
    using appkit::Button::Button;
    int clicks = 0;
    // Counts in place of the base behaviour, so a click has no other effect on the test.
    void Clicked() override { clicks++; }
};

// Reports every key as taken, so nothing is passed on after it, but counts only spaces.
class SpaceKeys : public LKeyHandler {
public:
    int spaces = 0;
    bool EvKeyDown(LKey key) override
    {
        if (key.uKey == ' ')
            spaces++;
        return true;
    }
};

// A null window counts as not in full screen, so callers need no check of their own.
bool HasFullScreenBit(const appkit::Window* window)
{
    return window && (window->StyleMask() & appkit::kWindowStyleFullScreen);
}

} // namespace

TEST_F(WindowTest, TheCloseBoxRunsCmCancelAndAFalseAnswerKeepsTheWindowOpen)
{
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        TraceCapture trace;
        DelegateWindow window;
        window.cancelAnswer = answer;
        ASSERT_TRUE(window.Create());
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ui::RunPending();
        window.log.clear();

        // Takes the same path as a click on the close box, so the delegate is asked, which a
        // direct `DestroyCommon` would not do.
        window.wndw->PerformClose();
        ui::RunPending();
        EXPECT_THAT(window.log, Contains("CmCancel"));
        if (!answer) {
            EXPECT_TRUE(window.IsWindowValid());
            EXPECT_TRUE(window.IsWindowVisible());
            EXPECT_TRUE(trace.Contains("Cancelled closing"));
            EXPECT_THAT(window.log, Not(Contains("DestroyDialog")));
            // The refused close left the window alive, so the test has to end it. This route does
            // not depend on the answer of `CmCancel`, which is still false.
            window.DestroyCommon();
        } else {
            EXPECT_EQ(window.hwndDlg, nullptr);
            EXPECT_THAT(window.log, Contains("DestroyDialog"));
            EXPECT_TRUE(trace.Contains("Proceed with closing"));
        }
    }
}

TEST_F(WindowTest, AModalDialogClosedByItsCloseBoxEndsItsRunWithCancel)
{
    DelegateWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    // Set by hand because the test starts the modal run itself, and the close must know that there
    // is a run to end.
    window.bInModalLoop = true;
    appkit::Window* cocoa = window.wndw;
    long result = 0;
    // Posted before the run starts, so the close happens inside the modal loop. Called directly,
    // it would be over before there was a run to end. The platform window is captured by value, so
    // the posted call does not read `window.wndw` later.
    cf::RunLoop::Post([cocoa] { cocoa->PerformClose(); });
    result = appkit::Application::RunModalForWindow(*cocoa);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_THAT(window.log, Contains("CmCancel"));
    window.DestroyCommon();
}

TEST_F(WindowTest, ACloseRequestInFullScreenLeavesFullScreenAndClosesOnALaterPass)
{
    DelegateWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ui::RunPending();
    window.wndw->ToggleFullScreen();
    ASSERT_TRUE(HasFullScreenBit(window.wndw));
    window.log.clear();

    window.wndw->PerformClose();
    // Full screen is left first; the window waits for the end of the transition.
    EXPECT_THAT(window.log, ElementsAre("CmCancel"));
    EXPECT_TRUE(window.IsWindowValid());
    EXPECT_FALSE(HasFullScreenBit(window.wndw));
    ui::RunPending();
    // One `CmCancel` in the whole log: the later pass finishes the close already agreed to and
    // does not ask again.
    EXPECT_THAT(window.log, ElementsAre("CmCancel", "DestroyDialog"));
    EXPECT_EQ(window.hwndDlg, nullptr);
}

TEST_F(WindowTest, AWindowDestroyedInFullScreenClosesItsPlatformWindowWhenFullScreenEnds)
{
    DelegateWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ui::RunPending();
    appkit::Window* cocoa = window.wndw;
    // `DestroyCommon` makes the window let go of its platform window, so the test holds its own
    // reference to go on looking at it; the `Release` at the end balances this.
    cocoa->Retain();
    cocoa->ToggleFullScreen();
    window.DestroyCommon();
    EXPECT_EQ(window.wndw, nullptr);
    EXPECT_FALSE(HasFullScreenBit(cocoa));
    // The style bit is already gone, but the platform window stays on screen until the transition
    // has ended, which takes another pass of the loop.
    EXPECT_TRUE(cocoa->IsVisible());
    ui::RunPending();
    EXPECT_FALSE(cocoa->IsVisible());
    EXPECT_EQ(cocoa->ContentView(), nullptr);
    cocoa->Release();
}

TEST_F(WindowTest, ThePlainSpaceBarNeverClicksAButtonWhoseKeyEquivalentItIs)
{
    struct Case {
        bool libraryWindow;
        unsigned modifiers;
        int clicks;
        int spacesToTheWindow;
    };
    // A plain window of the platform clicks the button, as Cocoa's own windows do; the library's
    // windows hand a plain space to the window's key handling instead. With a modifier the space
    // is an ordinary key equivalent.
    for (const Case& c : {Case{false, 0, 1, 0}, Case{true, 0, 0, 1},
                          Case{true, appkit::kEventModifierShift, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.libraryWindow << " " << c.modifiers);
        DelegateWindow window;
        appkit::Window* plain = nullptr;
        appkit::Window* target;
        SpaceKeys keys;
        if (c.libraryWindow) {
            ASSERT_TRUE(window.Create());
            window.InitCommon(LCocoaDialogCenterOnScreen, true);
            // The handler sits on the content view and shows where a space went when the button
            // did not get it.
            static_cast<LCocoaViewBase*>(window.hwndDlg)->setKeyHandler(&keys);
            target = window.wndw;
        } else {
            plain = new appkit::Window(appkit::MakeRect(100, 100, 300, 200), kTitledClosable, false);
            plain->SetContentView(new appkit::View(appkit::MakeRect(0, 0, 300, 200)));
            // The window holds its own reference to the content view, so the one from `new` is
            // dropped.
            plain->ContentView()->Release();
            plain->MakeKeyAndOrderFront();
            target = plain;
        }
        auto* button = new CountingButton(appkit::MakeRect(20, 20, 100, 30), "Aceptar");
        button->SetKeyEquivalent(" ", c.modifiers);
        target->ContentView()->AddSubview(button);
        button->Release();
        // The button has the focus as well as the key equivalent, so a space has two ways to click
        // it, and the library's window must hold back both.
        ASSERT_TRUE(target->MakeFirstResponder(button));
        ui::RunPending();

        ui::KeyClick(*target, appkit::kKeyCodeSpace, c.modifiers);
        EXPECT_EQ(button->clicks, c.clicks);
        EXPECT_EQ(keys.spaces, c.spacesToTheWindow);
        if (c.libraryWindow) {
            // `keys` is declared after `window` and so is destroyed before it. Detaching it here
            // keeps the view from holding a pointer to a dead handler during the teardown.
            static_cast<LCocoaViewBase*>(window.hwndDlg)->setKeyHandler(nullptr);
            window.DestroyCommon();
        } else {
            plain->Close();
            plain->Release();
        }
        ui::RunPending();
    }
}

TEST_F(WindowTest, AVisibleFloatingPanelStopsFloatingWhileTheApplicationIsInactive)
{
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        DelegateWindow window;
        // The fourth argument asks for a panel in place of an ordinary window, which the cast
        // below confirms.
        ASSERT_TRUE(window.CreateCocoaWindow(300, 200, kTitledClosable, true, nullptr));
        window.InitCommon(LCocoaDialogCenterOnScreen, visible);
        auto* panel = dynamic_cast<LCocoaPanelImpl*>(window.wndw);
        ASSERT_NE(panel, nullptr);
        // Sets a known starting state, since the pass before may have ended with another.
        ui::SetApplicationActive(true);
        panel->setFloatingPanel(true);
        ASSERT_TRUE(panel->isFloatingPanel());

        ui::SetApplicationActive(false);
        // A hidden panel keeps its floating level throughout.
        EXPECT_EQ(panel->isFloatingPanel(), !visible);
        EXPECT_EQ(panel->IsVisible(), visible);
        ui::SetApplicationActive(true);
        EXPECT_TRUE(panel->isFloatingPanel());

        // Not floating any more: the application's activity no longer touches it.
        panel->setFloatingPanel(false);
        // A full round of inactive and active. If the panel still remembered that it once floated,
        // activation would raise it again.
        ui::SetApplicationActive(false);
        ui::SetApplicationActive(true);
        EXPECT_FALSE(panel->isFloatingPanel());
        window.DestroyCommon();
    }
}

TEST_F(WindowTest, ClosingAWindowDetachesItsChildWindowsWhichStayOpen)
{
    DelegateWindow parent;
    DelegateWindow first;
    DelegateWindow second;
    for (DelegateWindow* w : {&parent, &first, &second}) {
        ASSERT_TRUE(w->Create(200, 100));
        w->InitCommon(LCocoaDialogCenterOnScreen, true);
    }
    parent.wndw->AddChildWindow(first.wndw);
    parent.wndw->AddChildWindow(second.wndw);
    // Makes sure that both children are attached; otherwise finding them without a parent later
    // would prove nothing.
    ASSERT_EQ(parent.wndw->ChildWindows().size(), 2u);
    ui::RunPending();

    // Closes through the cancel command and not the close box, so the detaching has to hold for
    // this route too.
    LViewSendCommandToWindow(IDCANCEL, 0, &parent);
    ui::RunPending();
    EXPECT_EQ(parent.hwndDlg, nullptr);
    for (DelegateWindow* child : {&first, &second}) {
        EXPECT_EQ(child->wndw->ParentWindow(), nullptr);
        EXPECT_TRUE(child->IsWindowValid());
        EXPECT_TRUE(child->IsWindowVisible());
    }
}

TEST_F(WindowTest, BecomingAndResigningKeyReachTheWindowAndItsCommands)
{
    DelegateWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ui::RunPending();
    // Names the command to be sent when the window becomes key; it appears in the log as 4711,
    // between two updates of the controls.
    window.wndwMgr->handleActiveWindow(kCmMine);
    window.log.clear();
    // The delegate method is called directly, so the log holds the effects of this one
    // notification and not of a real change of focus.
    window.wndwMgr->WindowDidBecomeKey(*window.wndw);
    // Resizable windows become full-screen capable; this one is not resizable.
    EXPECT_EQ(window.wndw->CollectionBehavior() & 0x80u, 0u);
    EXPECT_THAT(window.log, ElementsAre("EnableControls", "Command 4711", "EnableControls"));
    window.log.clear();
    window.wndw->Miniaturize();
    // Checked without running the loop: the hide and show hooks are called during the miniaturize
    // and deminiaturize calls themselves.
    EXPECT_THAT(window.log, Contains("EvHide"));
    window.wndw->Deminiaturize();
    EXPECT_THAT(window.log, Contains("EvShow"));
    window.DestroyCommon();
}

TEST_F(WindowTest, EscapeClosesOnlyWhenAskedAndNotWhenTheKeyHandlerTakesIt)
{
    struct TakesEscape : LKeyHandler {
        bool EvKeyDown(LKey key) override { return key.uKey == LKey::kEscapeWord; }
    };
    // Pass 0 never asks for closing by Escape, pass 1 asks for it, and pass 2 asks but has a
    // handler that takes the key first. Only pass 1 may close the window.
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(c);
        DelegateWindow window;
        ASSERT_TRUE(window.Create());
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ui::RunPending();
        TakesEscape handler;
        if (c >= 1)
            window.wndwMgr->setCloseWindowByEsc(true);
        if (c == 2)
            static_cast<LCocoaViewBase*>(window.hwndDlg)->setKeyHandler(&handler);
        // With no control in focus, none can use up the key before the window sees it.
        window.wndw->MakeFirstResponder(nullptr);
        ui::KeyClick(*window.wndw, appkit::kKeyCodeEscape);
        bool closed = window.hwndDlg == nullptr;
        EXPECT_EQ(closed, c == 1);
        if (!closed) {
            // The handler dies before the window at the end of the pass, so it is detached first.
            // Setting null is harmless in pass 0, where none was set.
            static_cast<LCocoaViewBase*>(window.hwndDlg)->setKeyHandler(nullptr);
            window.DestroyCommon();
        }
    }
}

// The character unit is measured from the system font: at scale 1 and, after a move to a screen
// of scale 2, at twice as many pixels.
TEST_F(WindowTest, DISABLED_CharacterUnitChild)
{
    appkit::Size measured = appkit::SizeWithSystemFont(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", appkit::SystemFontSize());
    // The sample has 26 + 26 + 10 = 62 characters, so this is their mean width, rounded to a whole
    // point.
    float width = (float)std::round(measured.width / 62.0);
    float height = (float)std::round(measured.height);
    // DejaVu Sans at 13 pixels, the pinned font.
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 15);

    DelegateWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterNone, true);
    ui::RunPending();
    ASSERT_EQ(window.wndw->BackingScaleFactor(), 1);
    EXPECT_EQ(window.charWidthPoints, width);
    EXPECT_EQ(window.charHeightPoints, height);
    EXPECT_EQ(window.charWidthPixels, width);
    EXPECT_EQ(window.charHeightPixels, height);

    // Capturing starts only now, so the scale line looked for below must come from the move and
    // not from the window's creation.
    TraceCapture trace;
    appkit::Rect frame = window.wndw->Frame();
    // The first screen is 1440 points wide, so x = 1540 puts the window on the one to its right.
    window.wndw->SetFrame(appkit::MakeRect(1440 + 100, frame.origin.y, frame.size.width, frame.size.height), true);
    ui::RunPending();
    ASSERT_EQ(window.wndw->BackingScaleFactor(), 2);
    EXPECT_TRUE(trace.Contains("Scale factor: 2.000"));
    EXPECT_EQ(window.charWidthPoints, width);
    // The unit in points stays 8 x 15, while in pixels it becomes 16 x 30. Code that lays out in
    // pixels must therefore read it again after a change of screen.
    EXPECT_EQ(window.charWidthPixels, 2 * width);
    EXPECT_EQ(window.charHeightPixels, 2 * height);
    window.DestroyCommon();
}

TEST(WindowCharacterUnit, IsMeasuredAtScaleOneAndTwo)
{
    // The screen layout is fixed by the environment at process start, so the two-screen case
    // cannot share a process with the other tests.
    ChildResult child = RunTestInChild("WindowTest.DISABLED_CharacterUnitChild",
                                       {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform("two-side-by-side-1x-2x")}});
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
}
