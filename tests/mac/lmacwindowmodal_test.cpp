/*
 * Runs modal dialogs, floating panels and modal sessions on real windows, and an observer that
 * waits for another process to end, and checks what each leaves behind. The modal cases mostly
 * follow one path: onInitDialog posts kCmMine, the command is handled inside the run by onMine,
 * and that handler looks at the state and closes the window so that RunModal can return. Whether
 * clicks got through is judged by "MouseDown" entries in each window's log. The main menu and its
 * uRefCount are static and shared by all cases, so the fixture resets them after each one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kitbase/mac/lapplication.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoawindowimpl.h"
#include "kitbase/mac/leventqueue.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/runloop.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

// A view that writes down the clicks that reach it.
class ClickedView : public appkit::View {
public:
    explicit ClickedView(std::vector<std::string>& windowLog) : appkit::View(appkit::MakeRect(0, 0, 100, 100)), log(windowLog)
    {
    }
    void MouseDown(const appkit::Event&) override { log.push_back("MouseDown"); }

private:
    // Refers to the log of the RecordingWindow the view was made for, so that window must outlive
    // the view.
    std::vector<std::string>& log;
};

ClickedView* AddClickedView(RecordingWindow& window)
{
    auto* view = new ClickedView(window.log);
    window.hwndDlg->AddSubview(view);
    // Gives up the reference that came with new. The returned pointer stays usable only because
    // the view hierarchy holds the view, so it must not be used once the window is destroyed.
    view->Release();
    return view;
}

void Click(appkit::View& view)
{
    ui::MousePress(view, 10, 10);
    ui::MouseRelease(view, 10, 10);
}

// A shown window with a view that takes clicks while nothing is modal (its log then cleared).
ClickedView* ShownWithClickedView(RecordingWindow& window)
{
    if (!window.Create())
        return nullptr;
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ClickedView* view = AddClickedView(window);
    if (!ui::WaitExposed(*window.wndw))
        return nullptr;
    // A trial click. Without it, a later log that lacks MouseDown would prove nothing, as the view
    // might never have been reachable.
    Click(*view);
    bool reached = std::find(window.log.begin(), window.log.end(), "MouseDown") != window.log.end();
    window.log.clear();
    return reached ? view : nullptr;
}

// Fixture whose menu bar shows whether a modal run has disabled it.
class ModalTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the rest
        // would still run.
        if (IsSkipped())
            return;
        // A menu bar with two titles, owned by a main window.
        ASSERT_TRUE(mainWindow.Create());
        // Two groups, each a title row, one command row and a row with null text. The tests count
        // on exactly two titles.
        const LMenuItem rows[] = {{-1, "Archivo", -1}, {1, "a", -1}, {-1, nullptr, -1},
                                  {-1, "Editar", -1},  {2, "b", -1}, {-1, nullptr, -1}};
        LMainMenu::SetMenuFromMainWindow(&mainWindow, rows, std::size(rows), nullptr, 0);
    }
    void TearDown() override
    {
        // Both are static, so a count left by a test that failed halfway would spoil the next
        // test's expectation of 0.
        LMainMenu::theMainMenu.Release();
        LMainMenu::uRefCount = 0;
        WindowTest::TearDown();
    }
    // One entry per top-level item, in menu order, read at the moment of the call, so it serves
    // inside a modal run as well as after it.
    std::vector<bool> TitlesEnabled()
    {
        std::vector<bool> states;
        for (appkit::MenuItem* item : LMainMenu::GetMainMenu()->Items())
            states.push_back(item->IsEnabled());
        return states;
    }
    RecordingWindow mainWindow;
};

} // namespace

TEST_F(ModalTest, ARunAnswersTrueOnlyForAnOkClose)
{
    struct Case {
        int code;
        bool answer;
    } const cases[] = {{IDOK, true}, {IDCANCEL, false}, {kCmMine, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(CommandName(c.code));
        // Each case needs a fresh window, because the run destroys it: hwndDlg is null afterwards.
        RecordingWindow dialog;
        ASSERT_TRUE(dialog.Create());
        std::vector<bool> titlesDuringRun;
        int modalDepth = 0;
        // The titles and the depth differ only while the run lasts, so they are copied out here
        // and checked later. Had the handler not run, the depth would still be 0 and the list
        // empty, and the test would fail.
        dialog.onMine = [&](int) {
            titlesDuringRun = TitlesEnabled();
            modalDepth = appkit::Application::ModalDepth();
            EXPECT_EQ(dialog.wndw->Level(), appkit::kModalPanelWindowLevel);
            dialog.Close(c.code);
        };
        // Posted rather than closed here, because a close during this callback ends the run before
        // its loop starts, as the next test shows.
        dialog.onInitDialog = [&] { dialog.PostCommand(kCmMine); };
        EXPECT_EQ(dialog.RunModal(&mainWindow, LCocoaDialogCenterToParent), c.answer);
        EXPECT_EQ(modalDepth, 1);
        EXPECT_THAT(titlesDuringRun, ElementsAre(false, false));
        EXPECT_THAT(TitlesEnabled(), ElementsAre(true, true));
        EXPECT_EQ(LMainMenu::uRefCount, 0u);
        EXPECT_EQ(dialog.hwndDlg, nullptr);
        EXPECT_EQ(appkit::Application::ModalDepth(), 0);
    }
}

// Even IDOK is answered with false here, since the close comes from the init callback, before any
// loop could pick up its code.
TEST_F(ModalTest, AWindowClosedWhileItStartsRunsNoLoop)
{
    RecordingWindow dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.onInitDialog = [&] { dialog.Close(IDOK); };
    TraceCapture trace;
    EXPECT_FALSE(dialog.RunModal(nullptr, LCocoaDialogCenterOnScreen));
    EXPECT_FALSE(trace.Contains("Modal loop starting"));
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
    EXPECT_EQ(dialog.hwndDlg, nullptr);
}

// uRefCount rises with each modal run and falls when it ends: 1 in the outer run, 2 in the inner,
// 1 again, then 0. The titles come back on only at 0, not when the inner run ends.
TEST_F(ModalTest, NestedRunsKeepTheMenuBarDisabledUntilTheOuterRunEnds)
{
    RecordingWindow outer;
    RecordingWindow inner;
    ASSERT_TRUE(outer.Create());
    std::vector<std::string> seen;
    auto note = [&](const char* when) {
        std::string line = std::string(when) + " " + std::to_string(LMainMenu::uRefCount);
        for (bool enabled : TitlesEnabled())
            line += enabled ? " on" : " off";
        seen.push_back(line);
    };
    inner.onMine = [&](int) {
        note("inner");
        inner.Close(IDOK);
    };
    inner.onInitDialog = [&] { inner.PostCommand(kCmMine); };
    outer.onMine = [&](int) {
        note("outer");
        ASSERT_TRUE(inner.Create());
        // Runs inside the outer window's command handler and returns only when inner has closed,
        // so "after inner" is noted while outer is still modal.
        EXPECT_TRUE(inner.RunModal(&outer, LCocoaDialogCenterToParent));
        note("after inner");
        outer.Close(IDCANCEL);
    };
    outer.onInitDialog = [&] { outer.PostCommand(kCmMine); };
    EXPECT_FALSE(outer.RunModal(&mainWindow, LCocoaDialogCenterToParent));
    note("after outer");
    EXPECT_THAT(seen, ElementsAre("outer 1 off off", "inner 2 off off", "after inner 1 off off", "after outer 0 on on"));
}

TEST_F(ModalTest, AFloatingPanelOverAModalParentWorksDuringTheRun)
{
    RecordingWindow dialog;
    ASSERT_TRUE(dialog.Create());
    RecordingWindow panel;
    RecordingWindow other;
    // Made before the run starts, because its trial click has to arrive, which it would not once
    // the dialog is modal.
    ClickedView* outside = ShownWithClickedView(other);
    ASSERT_NE(outside, nullptr);
    bool floating = false;
    dialog.onMine = [&](int) {
        ASSERT_TRUE(panel.CreateCocoaWindow(200, 100, kTitledClosable, true, dialog.hwndDlg));
        floating = panel.RunFloating(&dialog, LCocoaDialogCenterToParent, true);
        EXPECT_EQ(panel.wndw->ParentWindow(), dialog.wndw);
        ClickedView* inside = AddClickedView(panel);
        ASSERT_TRUE(ui::WaitExposed(*panel.wndw));
        Click(*inside);
        // A window outside the modal run gets nothing, then or later.
        Click(*outside);
        panel.Close(IDOK);
        dialog.Close(IDOK);
    };
    dialog.onInitDialog = [&] { dialog.PostCommand(kCmMine); };
    EXPECT_TRUE(dialog.RunModal(nullptr, LCocoaDialogCenterOnScreen));
    // Works off what is still waiting after the run, so a click that was only held back, not
    // dropped, would show up in other.log.
    ui::RunPending();
    EXPECT_TRUE(floating);
    EXPECT_THAT(panel.log, testing::Contains("MouseDown"));
    EXPECT_THAT(other.log, testing::Not(testing::Contains("MouseDown")));
}

// With no modal run the panel is not attached to its parent as a child window, unlike in the test
// before; the floating level is what keeps it in front.
TEST_F(ModalTest, AFloatingPanelOverANormalWindowStaysIndependent)
{
    RecordingWindow panel;
    ASSERT_TRUE(panel.CreateCocoaWindow(200, 100, kTitledClosable, true, mainWindow.hwndDlg));
    mainWindow.InitCommon(LCocoaDialogCenterOnScreen, true);
    EXPECT_TRUE(panel.RunFloating(&mainWindow, LCocoaDialogCenterToParent, true));
    EXPECT_EQ(panel.wndw->ParentWindow(), nullptr);
    EXPECT_EQ(panel.wndw->Level(), appkit::kFloatingWindowLevel);
    // A floating window is destroyed by its close at once.
    panel.Close(IDOK);
    EXPECT_EQ(panel.hwndDlg, nullptr);

    RecordingWindow plain;
    ASSERT_TRUE(plain.Create());
    TraceCapture trace;
    // A window that was not created as a panel is traced as such, yet it is still shown and the
    // call still answers true.
    EXPECT_TRUE(plain.RunFloating(nullptr, LCocoaDialogCenterOnScreen, true));
    EXPECT_TRUE(trace.Contains("bPanel"));
    EXPECT_TRUE(trace.Contains("Windows is not a panel"));
    EXPECT_TRUE(plain.IsWindowVisible());
}

TEST_F(ModalTest, ADispatchPassInAModalSessionDropsClicksForOtherWindows)
{
    RecordingWindow job;
    ASSERT_TRUE(job.Create());
    job.InitCommon(LCocoaDialogCenterOnScreen, true);
    ClickedView* jobView = AddClickedView(job);
    RecordingWindow other;
    ClickedView* outside = ShownWithClickedView(other);
    ASSERT_NE(outside, nullptr);

    ASSERT_TRUE(LApplication::ModalSessionBegin(job.hwndDlg));
    EXPECT_EQ(LMainMenu::uRefCount, 1u);
    EXPECT_EQ(appkit::Application::ModalWindow(), job.wndw);
    ASSERT_TRUE(ui::WaitExposed(*job.wndw));
    Click(*outside);
    // The counterpart to the click before it: this one must arrive in the same session in which
    // the other is dropped.
    Click(*jobView);
    LMacDispatchEvents();
    EXPECT_TRUE(LApplication::KitbaseEventLoopDone());
    ASSERT_TRUE(LApplication::ModalSessionStop(job.hwndDlg));
    ui::RunPending();
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
    EXPECT_EQ(appkit::Application::ModalDepth(), 0);
    EXPECT_THAT(job.log, testing::Contains("MouseDown"));
    EXPECT_THAT(other.log, testing::Not(testing::Contains("MouseDown")));
}

TEST_F(ModalTest, SessionsRefuseViewsThatAreNoWindowAndStopsWithoutASession)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    ClickedView* inner = AddClickedView(window);
    TraceCapture trace;
    // Only the view that stands for the window itself, hwndDlg, can begin a session; a subview of
    // it is refused. Each refusal gives one error line and leaves the menu count alone.
    EXPECT_FALSE(LApplication::ModalSessionBegin(inner));
    EXPECT_FALSE(LApplication::ModalSessionStop(window.hwndDlg));
    EXPECT_TRUE(trace.Contains("Not a real window"));
    EXPECT_TRUE(trace.Contains("Window has no modal session"));
    EXPECT_EQ(trace.ErrorLines().size(), 2u);
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
}

TEST_F(ModalTest, AModalSessionAnswersContinueUntilItIsStoppedThenItsCode)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    appkit::Application::ModalSession session = appkit::Application::BeginModalSession(*window.wndw);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(appkit::Application::RunModalSession(session), appkit::Application::kModalContinue);
    EXPECT_EQ(appkit::Application::RunModalSession(session), appkit::Application::kModalContinue);
    // A stop asked for from a command handled during a pass ends the session with its code.
    cf::RunLoop::Post([] { appkit::Application::StopModalWithCode(IDOK); });
    EXPECT_EQ(appkit::Application::RunModalSession(session), IDOK);
    // Asked again, a stopped session repeats its code instead of going on.
    EXPECT_EQ(appkit::Application::RunModalSession(session), IDOK);
    appkit::Application::EndModalSession(session);
    EXPECT_EQ(appkit::Application::ModalDepth(), 0);
    EXPECT_EQ(appkit::Application::ModalWindow(), nullptr);
}

namespace {

// A job runner on the main thread: its waits keep the events going, as a progress window's do.
class PumpingInterface : public LProcessInterfaceVoid {
public:
    std::vector<std::string> errors;
    bool stop = false;
    bool IsToStop() override { return stop; }
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override
    {
        // Events keep running during the wait, so a block posted to the run loop can run in it.
        // LINFINITE turns the timeout off through the third argument; any other value, say 500, is
        // a real limit.
        return LEventQueueRunUntilSignalOrStopConditionOrTimeout(signal, [this] { return stop; }, ms != LINFINITE, ms);
    }
    // A null text is stored as an empty string, since a std::string must not be built from null.
    void SetError(const char* text) override { errors.push_back(text ? text : ""); }
};

// A program of our own name that sleeps until it is killed.
class SleepingProgram {
public:
    explicit SleepingProgram(const std::string& name)
    {
        // A copy under its own path, so that a search by path cannot hit some other running sleep.
        path = MakeScratchFolder("observer") + "/" + name;
        std::filesystem::copy_file("/bin/sleep", path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
        // On failure the value of pid is not to be relied on; -1 makes Kill and End do nothing.
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }
    ~SleepingProgram() { End(); }
    // Only sends the signal. The child stays uncollected and pid stays set until End waits for it.
    void Kill()
    {
        // The guard matters: kill with 0 or a negative number addresses whole groups of processes.
        if (pid > 0)
            kill(pid, SIGKILL);
    }
    void End()
    {
        Kill();
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        // Once collected, the number may be given to another process, so it is forgotten; a second
        // End then does nothing.
        pid = -1;
    }
    std::string path;
    pid_t pid = -1;
};

} // namespace

TEST_F(ModalTest, AnObserverFindsARunningApplicationByItsPathAndWaitsForItsEnd)
{
    SleepingProgram program("kelvarowatched");
    ASSERT_GT(program.pid, 0);
    PumpingInterface job;
    LProcessSerialNumber psn;
    // The program shows in the process table once it has started.
    for (int tries = 0; tries < 2000 && !LGetProcessSerialNumber(job, psn, program.path.c_str()); tries++)
        usleep(1000);
    ASSERT_EQ(psn.lowLongOfPSN, (uint32_t)program.pid);
    // The path counts exactly.
    LProcessSerialNumber other;
    EXPECT_FALSE(LGetProcessSerialNumber(job, other, (program.path + "/").c_str()));
    EXPECT_EQ(other.lowLongOfPSN, 0u);

    LMacApplicationObserver observer(job, program.path.c_str(), psn);
    EXPECT_TRUE(job.errors.empty());
    // Posted, not called, so the program is still running when the observer is made and dies only
    // once the wait runs the loop.
    cf::RunLoop::Post([&] { program.Kill(); });
    EXPECT_EQ(observer.WaitForeverForApplicationToExit(), LPROCESS_COMPLETE);
}

TEST_F(ModalTest, AnObserverOfAnApplicationThatIsNotRunningSaysSoAndItsWaitFailsAtOnce)
{
    SleepingProgram program("kelvaroended");
    ASSERT_GT(program.pid, 0);
    PumpingInterface job;
    LProcessSerialNumber psn;
    psn.lowLongOfPSN = (uint32_t)program.pid;
    // End also collects the child, so no zombie entry is left in the process table under this pid.
    program.End();
    LMacApplicationObserver observer(job, program.path.c_str(), psn);
    EXPECT_THAT(job.errors, ElementsAre("kelvaroended no se está ejecutando."));
    EXPECT_EQ(observer.WaitForeverForApplicationToExit(), LPROCESS_FAILED);

    // A stop asked for before the search finds nothing.
    job.stop = true;
    EXPECT_FALSE(LGetProcessSerialNumber(job, psn, "/bin/sh"));
}
