/*
 * Exercises generated, blank and modeless dialogs plus resize layout against real windows. A test
 * opens a dialog with the layout from Layout, whose builder Generate notes its arguments in the
 * global gGenerated and adds the controls the test listed there. A modal Open blocks, so checks on
 * the live window are posted to the run loop from onInitDialog, usually through WhileRunning, and
 * store results in locals that are compared after Open returns. Modeless dialogs come back at once
 * and are checked directly. The fixture resets gGenerated before each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoawindowimpl.h"
#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lresizable.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/corefoundation/runloop.h"
#include "support/childprocess.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

// A dialog class that writes down its run and its teardown.
template <class Base>
class Logged : public Base {
public:
    std::vector<std::string> log;
    std::function<void()> onInitDialog;
    bool ranWithNullParent = false;
    // Null is also the value before any run, so a check for a null parent needs the runMode check
    // beside it to show that Run was reached.
    LWindow* runParent = nullptr;
    int runMode = -1;

    void InitDialog() override
    {
        log.push_back("InitDialog");
        // Runs before the dialog's loop is spinning, so a hook that wants the dialog up must post
        // its work instead of doing it here.
        if (onInitDialog)
            onInitDialog();
    }
    void DestroyDialog() override { log.push_back("DestroyDialog"); }
    // Notes the arguments before handing on, because a modal Base::Run returns only after the
    // dialog has closed.
    bool Run(LWindow* parent, LCocoaDialogCenterMode mode) override
    {
        runParent = parent;
        runMode = mode;
        return Base::Run(parent, mode);
    }
};

using TestDialog = Logged<LDialog>;
using TestModeless = Logged<LModelessDialog>;

// What a generated layout's builder was called with, and the controls it adds.
struct Generated {
    int calls = 0;
    int x = -1;
    int y = -1;
    bool standardButtons = false;
    // Input, not a record: the test fills it before opening, and Generate adds one control for
    // each id.
    std::vector<int> ids;
};
// Global because the builder is a plain function with no argument through which a test could pass
// its own object.
Generated gGenerated;

void Generate(LWindow& dialog, int x, int y, bool standardButtons)
{
    gGenerated.calls++;
    gGenerated.x = x;
    gGenerated.y = y;
    gGenerated.standardButtons = standardButtons;
    for (int id : gGenerated.ids)
        AddPlainControl(dialog.hwndDlg, id);
}

LDialog::OpenGenData Layout(bool closeButton)
{
    // The client size is 300 by 200; tests that compute positions or widths repeat these numbers
    // and must change with them.
    LDialog::OpenGenData data{300, 200, "Opciones", closeButton, Generate};
    return data;
}

// Runs work inside the dialog's run (once it is up), then closes it with the result.
void WhileRunning(LWindow& dialog, std::function<void()> work, int result)
{
    // The closure runs after this function has returned, so work and result are copied. The dialog
    // is held by reference and must outlive the posted call.
    cf::RunLoop::Post([&dialog, work, result] {
        work();
        // The work may have closed the dialog itself; a second Close is then skipped.
        if (dialog.IsWindowValid())
            dialog.Close(result);
    });
}

appkit::Point CentreOf(const appkit::Rect& rect)
{
    return appkit::Point{rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
}

class DialogTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Clears ids and counts left by the previous test. Loops inside one test do not pass here,
        // so calls keeps adding up across their rounds.
        gGenerated = Generated{};
    }
};

// The standard row for a window of width w and height h in pixels, from its character unit.
struct Row {
    int top;
    int height;
    int okX;
    int okWidth;
    int cancelX;
    int cancelWidth;
    int helpX;
};

// Recomputes the row independently of the dialog code. With characters 8 wide and 16 high at scale
// 1, a 300 by 200 window gives height 20, top 200 - 20 - 15 = 165, OK at 300 - 16 - 96 = 188,
// Cancel at 188 - 10 - 96 = 82 and Help at 16.
Row ExpectedRow(const LMacWindow& window, int w, int h)
{
    // Rounds halves up by truncating after adding 0.5, which holds for positive values only. Each
    // term is rounded by itself before subtracting; rounding the sum once could differ by a pixel.
    auto r = [](double v) { return (int)(v + 0.5); };
    Row row;
    row.height = r(1.23 * window.charHeightPixels);
    row.top = h - row.height - r(0.94 * window.charHeightPixels);
    double s = LMacWindow::GetBackingScaleFactor(window.hwndDlg);
    row.okWidth = (int)(96 * s);
    row.cancelWidth = (int)(96 * s);
    row.okX = w - r(2 * window.charWidthPixels) - row.okWidth;
    row.cancelX = row.okX - r(1.25 * window.charWidthPixels) - row.cancelWidth;
    row.helpX = r(2 * window.charWidthPixels);
    return row;
}

std::vector<int> Pixels(const LMacWindow& window, int id)
{
    int x, y, w, h;
    window.GetControlPixels(id, x, y, w, h);
    return {x, y, w, h};
}

} // namespace

TEST_F(DialogTest, AGeneratedDialogWithoutParentRunsCentredOnTheScreen)
{
    TestDialog dialog;
    gGenerated.ids = {IDOK, IDCANCEL};
    // Filled while the dialog runs, since its window no longer exists once Open has returned.
    appkit::Rect frame{};
    std::string title;
    dialog.onInitDialog = [&] {
        WhileRunning(
            dialog,
            [&] {
                frame = dialog.wndw->Frame();
                title = dialog.wndw->Title();
            },
            IDOK);
    };
    TraceCapture trace;
    // Closing with IDOK makes Open return true; the Escape test sees false from the same call.
    EXPECT_TRUE(dialog.Open(nullptr, Layout(true)));
    EXPECT_EQ(dialog.runParent, nullptr);
    EXPECT_EQ(dialog.runMode, LCocoaDialogCenterOnScreen);
    EXPECT_EQ(gGenerated.calls, 1);
    EXPECT_EQ(std::vector<int>({gGenerated.x, gGenerated.y, gGenerated.standardButtons}), std::vector<int>({0, 0, 1}));
    EXPECT_EQ(title, "Opciones");
    EXPECT_TRUE(trace.Contains("Opciones"));
    appkit::Screen screen;
    ASSERT_TRUE(appkit::MainScreen(screen));
    EXPECT_EQ(frame.size.width, 300);
    // Half a point of tolerance allows for an origin rounded to whole points.
    EXPECT_NEAR(CentreOf(frame).x, CentreOf(screen.visibleFrame).x, 0.5);
    EXPECT_NEAR(CentreOf(frame).y, CentreOf(screen.visibleFrame).y, 0.5);
    // A modal dialog is gone before Open returns.
    EXPECT_EQ(dialog.hwndDlg, nullptr);
    EXPECT_THAT(dialog.log, ElementsAre("InitDialog", "DestroyDialog"));
}

TEST_F(DialogTest, TheLayoutDecidesTheCloseButtonAndEscapeCancelsEitherWay)
{
    for (bool closeButton : {true, false}) {
        SCOPED_TRACE(closeButton);
        TestDialog dialog;
        unsigned mask = 0;
        dialog.onInitDialog = [&] {
            // Posted directly and not through WhileRunning, which would close the dialog itself
            // and hide an Escape that does nothing. The style mask is read first because Escape
            // takes the window away.
            cf::RunLoop::Post([&] {
                mask = dialog.wndw->StyleMask();
                ui::KeyClick(*dialog.wndw, appkit::kKeyCodeEscape);
            });
        };
        EXPECT_FALSE(dialog.Open(nullptr, Layout(closeButton)));
        EXPECT_TRUE(mask & appkit::kWindowStyleTitled);
        EXPECT_EQ((mask & appkit::kWindowStyleClosable) != 0, closeButton);
        EXPECT_EQ(dialog.hwndDlg, nullptr);
    }
}

TEST_F(DialogTest, TheStandardButtonsStandAtTheBottomRightWithOrWithoutHelp)
{
    struct Case {
        std::vector<int> ids;
        // The rectangle given to the row; the right margin counts from its width alone.
        int x;
        int y;
    } const cases[] = {{{IDOK, IDCANCEL, IDHELP}, 0, 0}, {{IDOK, IDCANCEL}, 0, 0}, {{IDOK, IDCANCEL}, 30, 10},
                       {{IDCANCEL}, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ids.size() << " buttons at " << c.x << ", " << c.y);
        TestDialog dialog;
        gGenerated.ids = c.ids;
        // Builds the dialog without running it, so nothing closes it and each round ends with
        // DestroyCommon.
        ASSERT_TRUE(dialog.CreateFromLXA(Layout(true)));
        const int w = 300;
        const int h = 200;
        // Building has already laid out the row for 0, 0; only the offset case needs a second
        // layout.
        if (c.x || c.y)
            dialog.LayoutOkCancelHelp(c.x, c.y, w, h);
        Row row = ExpectedRow(dialog, w, h);
        // The offset moves the row down only: at 30, 10 the top grows by 10 while the x positions
        // stay those of a 300 pixel width.
        row.top += c.y;
        bool ok = std::count(c.ids.begin(), c.ids.end(), IDOK) > 0;
        if (ok) {
            EXPECT_EQ(Pixels(dialog, IDOK), std::vector<int>({row.okX, row.top, row.okWidth, row.height}));
        }
        // Without OK, Cancel takes OK's place at the right.
        int cancelX = ok ? row.cancelX : row.okX + row.okWidth - row.cancelWidth;
        EXPECT_EQ(Pixels(dialog, IDCANCEL), std::vector<int>({cancelX, row.top, row.cancelWidth, row.height}));
        if (std::count(c.ids.begin(), c.ids.end(), IDHELP)) {
            // Help is square, its width being the row height and not the 96 points of the other
            // two.
            EXPECT_EQ(Pixels(dialog, IDHELP), std::vector<int>({row.helpX, row.top, row.height, row.height}));
        }
        dialog.DestroyCommon();
    }
}

TEST_F(DialogTest, ReopeningAnOpenDialogBringsItBackWithoutBuildingItAgain)
{
    // Modeless, so that Open returns with the window still up and the same dialog can be opened
    // again.
    TestModeless dialog;
    gGenerated.ids = {IDOK};
    ASSERT_TRUE(dialog.Open(nullptr, Layout(true)));
    appkit::Window* first = dialog.wndw;
    // Hidden first, so that being visible afterwards shows the window was brought back and not
    // merely left alone.
    dialog.ShowWindow(false);
    // Opening an open dialog returns false, whereas CreateFromLXA reports true for the window it
    // finds.
    EXPECT_FALSE(dialog.Open(nullptr, Layout(true)));
    EXPECT_TRUE(dialog.CreateFromLXA(Layout(true)));
    EXPECT_EQ(dialog.wndw, first);
    EXPECT_TRUE(dialog.wndw->IsVisible());
    EXPECT_EQ(gGenerated.calls, 1);
    EXPECT_THAT(dialog.log, ElementsAre("InitDialog"));
    dialog.Close(IDOK);
}

TEST_F(DialogTest, BlankDialogsAreSizedInTwoPointUnitsOrInCharacters)
{
    {
        TestDialog dialog;
        int w = 0, h = 0;
        dialog.onInitDialog = [&] { WhileRunning(dialog, [&] { dialog.GetClientSize(w, h); }, IDOK); };
        EXPECT_TRUE(dialog.OpenBlankNonResizable(nullptr, 200, 100));
        // 200 by 100 units of two points make 400 by 200 pixels at scale 1.
        EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({400, 200}));
        EXPECT_EQ(dialog.runMode, LCocoaDialogCenterOnScreen);
    }
    {
        TestDialog dialog;
        int w = 0, h = 0;
        const float cw = dialog.charWidthPixels;
        const float ch = dialog.charHeightPixels;
        dialog.onInitDialog = [&] { WhileRunning(dialog, [&] { dialog.GetClientSize(w, h); }, IDCANCEL); };
        EXPECT_FALSE(dialog.OpenBlankNonResizable(nullptr, 20.5f, 10.25f));
        // The fractional sizes count characters, rounded to the nearest pixel: with characters 8
        // wide, 20.5 gives 164.
        EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({(int)(20.5f * cw + 0.5f), (int)(10.25f * ch + 0.5f)}));
    }
}

// Run in a child process on a screen of scale 2.
TEST_F(DialogTest, DISABLED_BlankDialogAtScaleTwoChild)
{
    TestDialog dialog;
    int w = 0, h = 0;
    appkit::Rect frame{};
    dialog.onInitDialog = [&] {
        WhileRunning(
            dialog,
            [&] {
                dialog.GetClientSize(w, h);
                frame = dialog.wndw->Frame();
            },
            IDOK);
    };
    ASSERT_TRUE(dialog.OpenBlankNonResizable(nullptr, 200, 100));
    // Units and scale multiply: 200 x 2 points x 2 pixels = 800. The frame below is in points and
    // so stays at 400 by 200.
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({800, 400}));
    EXPECT_EQ(frame.size.width, 400);
    EXPECT_EQ(frame.size.height, 200);
}

TEST(DialogAtScaleTwo, ABlankDialogOf200By100Is800By400Pixels)
{
    // The screen platform is chosen through the environment when a process starts, so scale 2
    // needs a process of its own.
    ChildResult child = RunTestInChild("DialogTest.DISABLED_BlankDialogAtScaleTwoChild",
                                       {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform("one-1440x900-2x")}});
    // The exit status means something only after a normal exit, hence WIFEXITED first; a child
    // killed by a signal fails too.
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
}

TEST_F(DialogTest, AModelessDialogFloatsAndReturnsAtOnce)
{
    for (bool showOnRun : {true, false}) {
        SCOPED_TRACE(showOnRun);
        TestModeless dialog;
        dialog.bShowOnRun = showOnRun;
        EXPECT_TRUE(dialog.bCreateAsPanel);
        ASSERT_TRUE(dialog.CreateFromLXA(Layout(true)));
        EXPECT_TRUE(dialog.bPanel);
        EXPECT_TRUE(dialog.Run(nullptr, LCocoaDialogCenterOnScreen));
        EXPECT_TRUE(dialog.IsWindowValid());
        // No modal session was begun, which is why Run could return with the window still valid.
        EXPECT_EQ(appkit::Application::ModalDepth(), 0);
        EXPECT_EQ(dialog.wndw->Level(), appkit::kFloatingWindowLevel);
        EXPECT_EQ(dialog.wndw->IsVisible(), showOnRun);
        dialog.Close(IDCANCEL);
        EXPECT_EQ(dialog.hwndDlg, nullptr);
        EXPECT_THAT(dialog.log, ElementsAre("InitDialog", "DestroyDialog"));
    }
}

TEST_F(DialogTest, DestroyingAnOpenModelessDialogClosesItWithOk)
{
    appkit::Window* panel = nullptr;
    TraceCapture trace;
    {
        // The plain class, not the logging one: a base destructor no longer reaches a derived
        // class's overrides, so the trace has to serve as witness.
        LModelessDialog dialog;
        ASSERT_TRUE(dialog.CreateFromLXA(Layout(true)));
        ASSERT_TRUE(dialog.Run(nullptr, LCocoaDialogCenterOnScreen));
        panel = dialog.wndw;
        // Keeps the window object alive past the dialog's destructor, so the checks below read a
        // live object; the Release at the end balances it.
        panel->Retain();
        ASSERT_TRUE(panel->IsVisible());
    }
    EXPECT_TRUE(trace.Contains("LModelessDialog::~LModelessDialog"));
    EXPECT_TRUE(trace.Contains("Result: " + std::to_string(IDOK)));
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_EQ(panel->ContentView(), nullptr);
    panel->Release();
}

TEST_F(DialogTest, AnAutoClosingDialogClosesWhenAnotherWindowBecomesKey)
{
    for (bool autoClose : {true, false}) {
        SCOPED_TRACE(autoClose);
        RecordingWindow other;
        ASSERT_TRUE(other.Create());
        other.InitCommon(LCocoaDialogCenterOnScreen, true);
        TestModeless dialog;
        ASSERT_TRUE(dialog.CreateFromLXA(Layout(true)));
        ASSERT_TRUE(dialog.Run(nullptr, LCocoaDialogCenterOnScreen));
        dialog.SetAutoCloseOnFocusLost(autoClose);
        dialog.wndw->MakeKeyAndOrderFront();
        ASSERT_TRUE(ui::WaitExposed(*dialog.wndw));
        ui::RunPending();
        // The dialog must really hold the key status first, or there would be no loss of it to
        // react to.
        ASSERT_TRUE(dialog.wndw->IsKeyWindow());

        other.wndw->MakeKeyAndOrderFront();
        ui::RunPending();
        // Only the change of key window can have closed the dialog here, as nothing has called
        // Close yet.
        EXPECT_EQ(dialog.IsWindowValid(), !autoClose);
        if (autoClose) {
            EXPECT_THAT(dialog.log, ElementsAre("InitDialog", "DestroyDialog"));
        } else {
            EXPECT_TRUE(dialog.wndw->IsVisible());
            dialog.Close(IDOK);
        }
        other.DestroyCommon();
    }
}

namespace {

// A window whose controls are laid out by its resize handler.
class ResizableWindow : public RecordingWindow, public LResizable {
public:
    void LayoutControls(int width, int height) override
    {
        // Writes down the flag as it stands during the call; after the layout it would already be
        // back to true.
        log.push_back("LayoutControls " + std::to_string(width) + " x " + std::to_string(height) +
                      (bCanLaunchModal ? " modal allowed" : " modal refused"));
    }
};

} // namespace

TEST_F(DialogTest, ControlsAreLaidOutWithModalWindowsRefused)
{
    ResizableWindow window;
    // Created at 100 by 100, so that the size checked later can only come from the character units
    // given next.
    ASSERT_TRUE(window.CreateCocoaWindow(100, 100, kTitledClosable | appkit::kWindowStyleResizable, false, nullptr));
    window.ResizableInitCharUnits(window, "DialogTestResizable", 40, 20, 20, 10);
    // The cast picks out the LWindow part, since the class has two bases and their addresses may
    // differ.
    EXPECT_EQ(window.pThis, static_cast<LWindow*>(&window));
    // Nothing is laid out before the window's run has initialised it.
    window.RelayoutControls(window);
    EXPECT_THAT(window.log, testing::IsEmpty());

    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    int w = 0, h = 0;
    window.GetClientSize(w, h);
    auto r = [](double v) { return (int)(v + 0.5); };
    EXPECT_EQ(std::vector<int>({w, h}),
              std::vector<int>({r(40 * window.charWidthPixels), r(20 * window.charHeightPixels)}));
    // Contains, because the log is shared with RecordingWindow and may hold other entries.
    EXPECT_THAT(window.log, testing::Contains("LayoutControls " + std::to_string(w) + " x " + std::to_string(h) +
                                              " modal refused"));
    // The refusal lasts only for the layout; left in place it would block later modal windows.
    EXPECT_TRUE(window.bCanLaunchModal);
    window.DestroyCommon();
}

TEST_F(DialogTest, ADialogCreatedAsAPanelIsTornDownByItsDestructor)
{
    appkit::Window* panel = nullptr;
    {
        LDialog dialog;
        // Has to be set before creation, which is where the window becomes a panel.
        dialog.bCreateAsPanel = true;
        ASSERT_TRUE(dialog.CreateFromLXA(Layout(true)));
        EXPECT_TRUE(dialog.bPanel);
        EXPECT_TRUE(dialog.wndw->IsPanel());
        // Shows the panel without a modal run, so it is still open when the dialog goes out of
        // scope.
        dialog.InitCommon(LCocoaDialogCenterOnScreen, true);
        panel = dialog.wndw;
        panel->Retain();
        ASSERT_TRUE(panel->IsVisible());
    }
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_EQ(panel->ContentView(), nullptr);
    // The retained window outlives the dialog, so a delegate left behind could lead to calls into
    // a destroyed object.
    EXPECT_EQ(panel->Delegate(), nullptr);
    panel->Release();
}
