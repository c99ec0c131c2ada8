/*
 * Takes windows from creation to teardown and compares the order of the callbacks in each
 * RecordingWindow's log. Create builds a hidden window, InitCommon sets it up, places and shows
 * it, and queued work arrives when a test runs the pending events. DestroyCommon or a closing
 * command ends the life and clears the handles. iPlacement tells how the window was placed: 1 over
 * its parent, 2 on the screen, 3 by its own InitDialog. Cases that need a certain screen run in
 * child processes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lusersettings.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/notificationcenter.h"
#include "support/childprocess.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Missing text counts as lying past the end: in "ab" it gives 3. A missing first item therefore
// makes an order check fail instead of looking early.
size_t IndexOf(const std::string& text, const std::string& what)
{
    size_t at = text.find(what);
    return at == std::string::npos ? text.size() + 1 : at;
}

} // namespace

TEST_F(WindowTest, ALifeRunsCreateInitShowCloseDestroyInOrder)
{
    TraceCapture trace;
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    EXPECT_TRUE(window.IsWindowValid());
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_EQ(LCocoaWindow::GetThisProperty(window.hwndDlg), &window);

    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    EXPECT_TRUE(window.bInitialised);
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_EQ(window.iPlacement, 2);
    // 6 is 110 in binary, so both of these bits must be set; the others are free.
    EXPECT_EQ(window.wndw->CollectionBehavior() & 6u, 6u);
    // The ready command is queued: it arrives once the run has started.
    EXPECT_THAT(window.log, ElementsAre("InitDialog", "EnableControls", "Command 0", "EnableControls"));

    window.log.clear();
    ui::RunPending();
    // The ready command updates the controls twice (its own handler, then the sender); the window
    // becoming key once shown updates them once more.
    EXPECT_THAT(window.log, testing::UnorderedElementsAre("Command wrdy", "EvWindowReady", "EnableControls",
                                                         "EnableControls", "EnableControls"));

    // Kept because wndw is null after the teardown. The pointer is only compared with the one in
    // the notice.
    appkit::Window* cocoaWindow = window.wndw;
    const void* destroyedObject = nullptr;
    // The callback writes to a local by reference, so the observer has to be removed before the
    // test returns.
    uint64_t token = cf::NotificationCenter::Default().AddObserver(
        "LMacWindowDestroyNotification", nullptr, [&](const std::string&, const void* object) { destroyedObject = object; });
    window.log.clear();
    LViewSendCommandToWindow(IDCANCEL, 0, &window);
    cf::NotificationCenter::Default().RemoveObserver(token);
    // Closed and destroyed at once (no modal loop runs); nothing updates a destroyed window.
    EXPECT_THAT(window.log, ElementsAre("Command IDCANCEL", "CmCancel", "DestroyDialog"));
    EXPECT_EQ(destroyedObject, cocoaWindow);
    EXPECT_EQ(window.hwndDlg, nullptr);
    EXPECT_EQ(window.wndw, nullptr);
    EXPECT_EQ(window.wndwMgr, nullptr);
    EXPECT_FALSE(window.bClosing);
    EXPECT_FALSE(window.IsWindowValid());

    // A second teardown does nothing.
    window.log.clear();
    window.DestroyCommon();
    EXPECT_TRUE(window.log.empty());

    std::string text = trace.Text();
    EXPECT_LT(IndexOf(text, "Calling EvWindowReady"), IndexOf(text, "Result: " + std::to_string(IDCANCEL)));
    EXPECT_TRUE(trace.ErrorLines().empty()) << text;
}

TEST_F(WindowTest, AZeroSizeWindowIsMadeOneByOne)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create(0, 0));
    EXPECT_EQ(window.wndw->Frame().size.width, 1);
    EXPECT_EQ(window.wndw->Frame().size.height, 1);
    int x, y, width, height;
    ui::ClientGeometry(*window.wndw, x, y, width, height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    window.DestroyCommon();
}

TEST_F(WindowTest, AWindowPlacedByItsInitDialogIsNotCentredAgain)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    // InitDialog runs before the placing step, so the centring would overwrite a frame set here if
    // iPlacement didn't say 3.
    window.onInitDialog = [&] {
        appkit::Rect frame = window.wndw->Frame();
        frame.origin = appkit::Point{10, 20};
        window.wndw->SetFrame(frame, true);
        window.iPlacement = 3;
    };
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    EXPECT_EQ(window.iPlacement, 3);
    EXPECT_EQ(window.wndw->Frame().origin.x, 10);
    EXPECT_EQ(window.wndw->Frame().origin.y, 20);
    window.DestroyCommon();
}

// A window that restores its stored place while it is built (as the floating player does) opens
// there again, not centred over it.
TEST_F(WindowTest, AWindowRestoredByItsInitDialogOpensAtItsStoredPlace)
{
    const char* section = "RestoredWhileBuilt";
    const std::pair<const char*, const char*> stored[] = {
        {"Maximized", "0"}, {"X", "310"}, {"Y", "240"}, {"Width", "300"}, {"Height", "200"}};
    for (const auto& [key, value] : stored)
        LUserSettingSetString(section, key, value);
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    // Unlike the test above, nothing here sets iPlacement by hand, so the 3 checked below has to
    // come from the restore.
    window.onInitDialog = [&] { window.WindowSizeSettingsRestore(section, 400, 300, 100, 100, false); };
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    EXPECT_EQ(window.iPlacement, 3);
    int x = 0, y = 0;
    window.GetWindowPosition(x, y);
    EXPECT_EQ(x, 310);
    EXPECT_EQ(y, 240);
    window.DestroyCommon();
    LUserSettingDeleteSection(section);
}

TEST_F(WindowTest, OkEndsTheFieldsEditingBeforeCmOkAndAFalseCmOkKeepsTheWindowOpen)
{
    for (bool okAnswer : {false, true}) {
        SCOPED_TRACE(okAnswer);
        RecordingWindow window;
        window.okAnswer = okAnswer;
        ASSERT_TRUE(window.Create());
        auto* field = new RecordingField(appkit::MakeRect(10, 10, 200, 24), window.log);
        window.hwndDlg->AddSubview(field);
        field->Release();
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ui::RunPending();

        ui::TypeText(*field, "Hola");
        EXPECT_EQ(ui::ShownText(*field), "Hola");
        EXPECT_TRUE(field->IsEditing());
        // While editing goes on, the typed text is only shown; StringValue gets it when editing
        // ends. That is why the end has to come before CmOk: a handler reading the field earlier
        // would get an empty string.
        EXPECT_EQ(field->StringValue(), "");

        window.log.clear();
        LViewSendCommandToWindow(IDOK, 0, &window);
        if (okAnswer) {
            EXPECT_THAT(window.log, ElementsAre("Command IDOK", "EndEditing Hola", "CmOk", "DestroyDialog"));
            EXPECT_FALSE(window.IsWindowValid());
        } else {
            // Still open, and its controls are updated after the command as after any other.
            EXPECT_THAT(window.log,
                        ElementsAre("Command IDOK", "EndEditing Hola", "CmOk", "EnableControls", "EnableControls"));
            EXPECT_TRUE(window.IsWindowValid());
            EXPECT_TRUE(window.IsWindowVisible());
            // A refused OK doesn't bring the editing back: the field stays without focus.
            EXPECT_EQ(window.wndw->FirstResponder(), nullptr);
            window.DestroyCommon();
        }
    }
}

// The exact list below is the proof: no "EnableControls" follows, as it does after a refused OK.
TEST_F(WindowTest, HelpRunsCmHelpWithoutUpdatingTheControls)
{
    TraceCapture trace;
    RecordingWindow window;
    window.baseHelp = true;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ui::RunPending();
    window.log.clear();
    window.Command(IDHELP, 0);
    EXPECT_THAT(window.log, ElementsAre("Command IDHELP", "CmHelp"));
    // The default help opens the window's index page.
    EXPECT_TRUE(trace.Contains("index"));
    window.DestroyCommon();
}

TEST_F(WindowTest, AHandlerThatDoesNotPassCommandsOnIsReported)
{
    const char* kReport = "Base class Command() wasn't called by derived class Command().";
    for (bool passToBase : {true, false}) {
        SCOPED_TRACE(passToBase);
        TraceCapture trace;
        RecordingWindow window;
        window.passToBase = passToBase;
        ASSERT_TRUE(window.Create());
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        // InitCommon delivers "Command 0" itself, so the check already has a command to judge
        // before the test sends any.
        std::vector<std::string> errors = trace.ErrorLines();
        if (passToBase) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_THAT(errors[0], HasSubstr(kReport));
            EXPECT_FALSE(window.bCommandReachedBase);
        }
        window.DestroyCommon();
    }
}

TEST_F(WindowTest, TheParentIsEnabledAgainAfterTheDialogGoesOnlyWhileItIsValid)
{
    for (bool parentClosing : {false, true}) {
        SCOPED_TRACE(parentClosing);
        RecordingWindow parent;
        ASSERT_TRUE(parent.Create());
        RecordingWindow dialog;
        ASSERT_TRUE(dialog.Create(200, 100, parent.hwndDlg));
        // This link leads the dialog to the window it enables again. The cast settles the pointer
        // type, since a derived object and its base need not share an address.
        dialog.hwndDlg->SetAssociatedPointer(kAssociatedParentLWindowKey, static_cast<LWindow*>(&parent));
        parent.wndw->SetEnabled(false);
        // Being marked as closing is enough to make the parent count as invalid, although its
        // window still exists.
        parent.bClosing = parentClosing;

        dialog.DestroyCommon();
        EXPECT_EQ(parent.wndw->IsEnabled(), !parentClosing);

        parent.bClosing = false;
        parent.DestroyCommon();
    }
}

TEST_F(WindowTest, SizingInPixelsKeepsTheLeftAndTopEdgesAndAddsTheTitleBand)
{
    // The height applies to the whole window class, so a destructor puts it back, even when an
    // assert leaves the test early. It is set before Create so that the frame includes the band.
    struct TitleBand {
        TitleBand() { appkit::Window::SetTitleBandHeight(22); }
        ~TitleBand() { appkit::Window::SetTitleBandHeight(0); }
    } band;
    RecordingWindow window;
    ASSERT_TRUE(window.Create(400, 300));
    appkit::Rect before = window.wndw->Frame();
    EXPECT_EQ(before.size.height, 322);
    window.SizeDialogPixels(500, 0);
    appkit::Rect after = window.wndw->Frame();
    // A height of 0 is raised to 1, and 1 + 22 gives 23. The frame's origin is its bottom edge, so
    // keeping the top in place means moving y to the old MaxY less 23.
    EXPECT_EQ(after, appkit::MakeRect(before.MinX(), before.MaxY() - 23, 500, 23));
    window.DestroyCommon();
}

TEST_F(WindowTest, CloseOnABareWindowClassIsReportedAndIgnored)
{
    struct Bare : LCocoaWindow {};
    TraceCapture trace;
    Bare bare;
    bare.Close();
    EXPECT_THAT(trace.Text(), HasSubstr("Close called when derived class does not override it"));
    EXPECT_FALSE(bare.bClosing);
}

// ---- Placement on other screens: each screen case runs in a process of its own.

namespace {

// Sizes are in pixels but positions and expected frames are in points, so at scale 2 a size of 201
// shows up as 100.5.
struct PlacementCase {
    // In device pixels.
    int parentWidth, parentHeight, childWidth, childHeight;
    // The parent's frame origin in points.
    double parentX, parentY;
    // At scale 1 a 201 by 101 child on a 1440 by 900 screen centres at (619.5, 399.5), which
    // becomes (620, 400).
    appkit::Rect centredOnScreen;
    // At scale 2 a 600 pixel wide parent at x 100 is 300 points wide, so a child of 100.5 starts
    // at 100 + (300 - 100.5) / 2 = 199.75. The nearest device pixel lies at 200.
    appkit::Rect centredOverParent;
};

void CheckPlacement(const PlacementCase& c)
{
    RecordingWindow parent;
    ASSERT_TRUE(parent.Create(c.parentWidth, c.parentHeight));
    appkit::Rect parentFrame = parent.wndw->Frame();
    parentFrame.origin = appkit::Point{c.parentX, c.parentY};
    parent.wndw->SetFrame(parentFrame, true);

    RecordingWindow onScreen;
    ASSERT_TRUE(onScreen.Create(c.childWidth, c.childHeight));
    onScreen.CenterDialog();
    EXPECT_EQ(onScreen.iPlacement, 2);
    EXPECT_EQ(onScreen.wndw->Frame(), c.centredOnScreen);

    RecordingWindow overParent;
    ASSERT_TRUE(overParent.Create(c.childWidth, c.childHeight, parent.hwndDlg));
    overParent.InitCommon(LCocoaDialogCenterToParent, true);
    EXPECT_EQ(overParent.iPlacement, 1);
    EXPECT_EQ(overParent.wndw->Frame(), c.centredOverParent);
    EXPECT_TRUE(ui::WaitExposed(*overParent.wndw));

    // The window system gets the rounded edges, y turned downward from the top of the screen.
    int x, y, width, height;
    ui::ClientGeometry(*overParent.wndw, x, y, width, height);
    // Edges are rounded, not sizes. A child from x 200 to 300.5 gets the width 301 - 200 = 101,
    // and a top edge at 325.5 gives 900 - 325.5 = 574.5, so y is 575.
    appkit::Rect f = c.centredOverParent;
    EXPECT_EQ(x, std::lround(f.MinX()));
    EXPECT_EQ(width, std::lround(f.MaxX()) - std::lround(f.MinX()));
    EXPECT_EQ(y, std::lround(900 - f.MaxY()));

    overParent.DestroyCommon();
    onScreen.DestroyCommon();
    parent.DestroyCommon();
}

} // namespace

// The DISABLED_ prefix keeps this out of normal runs, whose screen may differ. The last test
// starts it by name in a child process.
TEST_F(WindowTest, DISABLED_PlacementChild)
{
    appkit::Screen screen;
    ASSERT_TRUE(appkit::MainScreen(screen));
    ASSERT_EQ(screen.frame, appkit::MakeRect(0, 0, 1440, 900));
    // Set by the starting process, so that a child on the wrong screen fails instead of testing
    // the other branch.
    const char* expectedScale = getenv("KELVARO_EXPECTED_SCALE");
    ASSERT_NE(expectedScale, nullptr);
    ASSERT_EQ(screen.backingScaleFactor, atof(expectedScale));
    if (screen.backingScaleFactor == 1) {
        // Half-point centres go to the nearest pixel; a parent near the screen's edge keeps the
        // child on the visible frame.
        CheckPlacement({600, 400, 201, 101, 100, 200, appkit::MakeRect(620, 400, 201, 101),
                        appkit::MakeRect(300, 350, 201, 101)});
        // Over a 100 wide parent at 0, a 401 wide child would start at 50 - 200.5 = -150.5, so x
        // is held at 0, and y likewise.
        CheckPlacement({100, 100, 401, 301, 0, 0, appkit::MakeRect(520, 300, 401, 301),
                        appkit::MakeRect(0, 0, 401, 301)});
    } else {
        // Odd pixel sizes are half points; the edges land on whole device pixels.
        CheckPlacement({600, 400, 201, 101, 100, 200, appkit::MakeRect(670, 425, 100.5, 50.5),
                        appkit::MakeRect(200, 275, 100.5, 50.5)});
    }
}

// Qt picks its platform when the application starts, so one process can't go through both screens.
TEST(WindowPlacement, CentresOnTheScreenAndOverTheParentAtScaleOneAndTwo)
{
    for (auto [screenCase, scale] : {std::pair{"one-1440x900-1x", "1"}, std::pair{"one-1440x900-2x", "2"}}) {
        SCOPED_TRACE(screenCase);
        ChildResult child = RunTestInChild("WindowTest.DISABLED_PlacementChild",
                                           {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform(screenCase)},
                                            {"KELVARO_EXPECTED_SCALE", scale}});
        // An exit code means something only after a normal exit, so WIFEXITED is asked first. A
        // crashed child fails here too.
        EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
    }
}
