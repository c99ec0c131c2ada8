/*
 * Opens progress dialogs as modal windows and checks their layout, cancelling, waits, delay
 * warnings, reports and parent windows. A JobDialog test stores a lambda in body, and Open puts up
 * the window, runs the lambda through MainFunction and closes the window before returning. What
 * happens during the job is therefore noted in captured locals and checked afterwards.
 * ProcessRunAsDialog and ProcessQueueRunAsDialog run a CopyJob or QueueItems in the same way,
 * while LProcessDialogRunInterface keeps a window open for a scope. Time, alerts and text measures
 * are replaced where a result depends on them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kitbase/gen/lsignalobject.h"
#include "kitbase/mac/lprogressdialog.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/font.h"
#include "platform/appkit/progressindicator.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/scopedoverride.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/virtualtime.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Answers for the queued alerts: the first button is Continuar or Aceptar, and the second is
// Cancelar where the alert has one.
constexpr long kFirst = appkit::kAlertFirstButtonReturn;
constexpr long kSecond = appkit::kAlertSecondButtonReturn;

// A progress window whose job the test gives.
class JobDialog : public LProgressDialog {
public:
    explicit JobDialog(const char* caption = "Trabajo") : LProgressDialog(caption) {}
    ~JobDialog() override = default;

    std::function<bool(JobDialog&)> body;
    // Calling an empty std::function would throw, so a dialog without a body simply counts as a
    // job that succeeded.
    bool MainFunction() override { return body ? body(*this) : true; }

    // For use while the window is up, from the body or after _Open: hwndDlg is null again once
    // Open has returned.
    appkit::View* Control(int cid) const { return GetControlHandle(hwndDlg, cid); }
    std::string Text(int cid) const
    {
        // Zeroed, so that the result is an empty string if GetStaticText writes nothing.
        char text[260] = {};
        GetStaticText(cid, text);
        return text;
    }
    appkit::ProgressIndicator* Bar() const
    {
        // Null when the control is missing or is not a progress indicator, so a caller has to
        // check it once before relying on it.
        return dynamic_cast<appkit::ProgressIndicator*>(Control(kProgressDialogBarId));
    }
};

struct PixelRect {
    int x, y, w, h;
    // Compares all four numbers, so one EXPECT_EQ covers a whole rectangle.
    bool operator==(const PixelRect&) const = default;
};
// GoogleTest picks this up to print a mismatch as numbers instead of raw bytes. It has to stay in
// the same namespace as PixelRect to be found.
std::ostream& operator<<(std::ostream& out, const PixelRect& r)
{
    return out << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}
PixelRect RectOf(const LWindow& window, int cid)
{
    PixelRect r{};
    window.GetControlPixels(cid, r.x, r.y, r.w, r.h);
    return r;
}

// The character unit measured as 8 x 17 pixels.
struct FixedUnit8x17 {
    // The overrides belong to this object, so it has to be created before the dialog opens and
    // kept while its sizes are checked.
    ScopedOverride<appkit::TextWidthHook> widths{
        appkit::gTextWidthHook, [](const std::string& text, const appkit::Font&, double& width) {
            // Answers only for the 62 characters the unit is measured with, 26 + 26 letters and 10
            // digits. A total of 62 * 8 makes the average 8. Other texts, such as the name line,
            // are declined with false.
            if (text != "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                return false;
            width = 62 * 8;
            return true;
        }};
    ScopedOverride<appkit::LineHeightHook> heights{appkit::gLineHeightHook, [](const appkit::Font&, double& height) {
                                                       height = 17;
                                                       return true;
                                                   }};
};

void Click(appkit::View& view)
{
    // A button acts when the mouse is released inside it, so both halves are needed, at the same
    // point.
    ui::MousePress(view, 10, 10);
    ui::MouseRelease(view, 10, 10);
}

// The front modal window's control, for code that has no dialog object at hand.
appkit::View* ModalControl(int cid)
{
    appkit::Window* modal = appkit::Application::ModalWindow();
    // The search starts at the modal window's content view. With no modal window the answer is
    // null, which callers have to allow for.
    return modal ? LMacWindow::GetControlHandle(modal->ContentView(), cid) : nullptr;
}

class ProgressDialogTest : public WindowTest {
protected:
    ScopedProgramPictures pictures;
};

} // namespace

TEST_F(ProgressDialogTest, TheWindowIsLaidOutInCharacterUnits)
{
    FixedUnit8x17 unit;
    for (bool extraLine : {false, true}) {
        SCOPED_TRACE(extraLine);
        JobDialog dialog("Copiando");
        TraceCapture trace;
        // Puts the window up without running a job, so it can be examined from here. After Open it
        // would already be closed.
        ASSERT_TRUE(dialog._Open(nullptr, extraLine));
        EXPECT_THAT(trace.ErrorLines(), testing::IsEmpty());
        ASSERT_NE(dialog.wndw, nullptr);
        EXPECT_EQ(dialog.charWidthPixels, 8);
        EXPECT_EQ(dialog.charHeightPixels, 17);
        int w = 0, h = 0;
        dialog.GetClientSize(w, h);
        // The extra line adds its own 21 pixels and a gap of 10 above it, which makes 159.
        const int height = extraLine ? 128 + 10 + 21 : 128;
        EXPECT_EQ(w, 440);
        EXPECT_EQ(h, height);
        // The margin of 16, the icon's 64 and a gap of 10 start the text column at 90, and 90 +
        // 334 leaves a margin of 16 in the 440. Downwards, the second status line begins at 16 +
        // 21 = 37 and the bar at 37 + 21 + 10 = 68. The extra line follows at 68 + 6 + 10 = 84.
        EXPECT_EQ(RectOf(dialog, kProgressDialogIconId), (PixelRect{16, 16, 64, 64}));
        EXPECT_EQ(RectOf(dialog, kProgressDialogStatusId), (PixelRect{90, 16, 334, 21}));
        EXPECT_EQ(RectOf(dialog, kProgressDialogStatus2Id), (PixelRect{90, 37, 334, 21}));
        EXPECT_EQ(RectOf(dialog, kProgressDialogBarId), (PixelRect{90, 68, 334, 6}));
        if (extraLine)
            EXPECT_EQ(RectOf(dialog, kProgressDialogExtraLineId), (PixelRect{90, 84, 334, 21}));
        else
            EXPECT_EQ(dialog.Control(kProgressDialogExtraLineId), nullptr);
        PixelRect name = RectOf(dialog, kProgressDialogNameLineId);
        EXPECT_EQ(name.x, 90);
        // Placed from the bottom edge, so it moves down with the extra line: 91 in the plain
        // window and 122 in the taller one.
        EXPECT_EQ(name.y, height - 16 - 21);
        // This width depends on the real font, so it is compared with the dialog's own measurement
        // and not with a fixed number.
        EXPECT_EQ(name.w, dialog.MeasureStaticTextWidthPixels(dialog.Text(kProgressDialogNameLineId).c_str()));
        EXPECT_THAT(dialog.Text(kProgressDialogNameLineId), HasSubstr("Kelvaro"));
        EXPECT_EQ(dialog.Text(kProgressDialogStatusId), "");

        EXPECT_EQ(dialog.wndw->Title(), "Copiando");
        EXPECT_EQ(dialog.wndw->StyleMask() & appkit::kWindowStyleClosable, 0u);
        EXPECT_EQ(dialog.wndw->Level(), appkit::kModalPanelWindowLevel);
        EXPECT_TRUE(dialog.wndw->IsVisible());
        auto* cancel = dynamic_cast<appkit::Button*>(dialog.Control(IDCANCEL));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->Title(), "Cancelar");
        // The Escape character as key equivalent lets the Escape key press the button, which the
        // next test relies on.
        EXPECT_EQ(cancel->KeyEquivalent(), "\x1b");
        // The button sits in the bottom row, inside the client area, clear of the name line.
        PixelRect button = RectOf(dialog, IDCANCEL);
        EXPECT_LE(button.x + button.w, 440);
        EXPECT_LE(button.y + button.h, height);
        EXPECT_GT(button.y, 68);
        EXPECT_LT(name.x + name.w, button.x);
        ASSERT_NE(dialog.Bar(), nullptr);
        EXPECT_EQ(dialog.Bar()->MinValue(), 0);
        // The bar counts from 0 to 100 while SetProgress takes a fraction, so 0.25 shows as 25.
        EXPECT_EQ(dialog.Bar()->MaxValue(), 100);
    }
}

TEST_F(ProgressDialogTest, CancelGreysAtOnceStopsChecksAndWaitsAndTheWindowClosesWhenTheJobReturns)
{
    for (bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape);
        JobDialog dialog;
        // Each starting value is the opposite of what is expected, and the wait results start at
        // -1, so a body that never ran cannot pass.
        bool firstCheck = true, stopSeen = false, greyed = false, upDuringJob = false;
        lprresult_t waited = -1, waitedSignal = -1, waitedGroup = -1;
        dialog.body = [&](JobDialog& d) {
            firstCheck = d.IsToStop();
            EXPECT_EQ(appkit::Application::ModalWindow(), d.wndw);
            // Input is sent only once the window is on screen.
            EXPECT_TRUE(ui::WaitExposed(*d.wndw));
            appkit::View* cancel = d.Control(IDCANCEL);
            // Key code 53 is Escape, so both passes end at the same Cancel button.
            if (byEscape)
                ui::KeyClick(*d.wndw, 53);
            else
                Click(*cancel);
            // A check also runs what is queued on the run loop, so input still waiting there is
            // handled before the answer is given.
            stopSeen = d.IsToStop();
            greyed = !cancel->IsEnabled();
            // Waits started after Cancel end at once.
            waited = d.ProcessWait(LINFINITE);
            LSignalObject signal;
            waitedSignal = d.ProcessWaitSignalForever(signal);
            LSignalObjectGroup group;
            group.Add(signal);
            waitedGroup = d.ProcessWaitSignalObjectGroup(group, 100000);
            // Cancel only asks the job to stop. The window has to stay up until the body returns,
            // since the job may still use it.
            upDuringJob = d.IsWindowValid() && d.wndw->IsVisible();
            return true;
        };
        // A cancelled job still makes Open return true here, as its body did. Whether it was
        // stopped is asked through IsStopRequested, which still answers after the window is gone.
        EXPECT_TRUE(dialog.Open(nullptr));
        EXPECT_FALSE(firstCheck);
        EXPECT_TRUE(stopSeen);
        EXPECT_TRUE(greyed);
        EXPECT_EQ(waited, LPROCESS_STOPPED);
        EXPECT_EQ(waitedSignal, LPROCESS_STOPPED);
        EXPECT_EQ(waitedGroup, LPROCESS_STOPPED);
        EXPECT_TRUE(upDuringJob);
        EXPECT_EQ(dialog.hwndDlg, nullptr);
        EXPECT_EQ(dialog.wndw, nullptr);
        EXPECT_EQ(appkit::Application::ModalDepth(), 0);
        EXPECT_TRUE(dialog.IsStopRequested());
    }
}

TEST_F(ProgressDialogTest, WaitsRunTheLoopUntilTheirSignalOrTimeOutOnVirtualTime)
{
    // Running out of time means different things: a plain ProcessWait has then done its work and
    // is COMPLETE, while a wait for a signal that never came is FAILED. Both take the full 500
    // virtual milliseconds. A signal set beforehand ends the wait with no time passed.
    struct Case {
        const char* name;
        bool setSignal;
        std::function<lprresult_t(JobDialog&, LSignalObject&)> wait;
        lprresult_t expected;
        uint64_t elapsedMs;
    };
    const Case cases[] = {
        {"ProcessWait", false, [](JobDialog& d, LSignalObject&) { return d.ProcessWait(500); }, LPROCESS_COMPLETE, 500},
        {"signal, time-out", false, [](JobDialog& d, LSignalObject& s) { return d.ProcessWaitSignal(s, 500); },
         LPROCESS_FAILED, 500},
        {"signal set", true, [](JobDialog& d, LSignalObject& s) { return d.ProcessWaitSignal(s, 500); },
         LPROCESS_COMPLETE, 0},
        {"group, time-out", false,
         [](JobDialog& d, LSignalObject& s) {
             LSignalObjectGroup group;
             group.Add(s);
             return d.ProcessWaitSignalObjectGroup(group, 500);
         },
         LPROCESS_FAILED, 500},
        {"group forever, set", true,
         [](JobDialog& d, LSignalObject& s) {
             LSignalObjectGroup group;
             group.Add(s);
             return d.ProcessWaitSignalObjectGroupForever(group);
         },
         LPROCESS_COMPLETE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTime time;
        JobDialog dialog;
        lprresult_t result = -1;
        uint64_t elapsed = 0;
        bool secondStepRan = false, secondStepDone = false;
        dialog.body = [&](JobDialog& d) {
            LSignalObject signal;
            if (c.setSignal)
                signal.Signal();
            // The time moves in two steps: the wait must outlast the first.
            EXPECT_TRUE(cf::RunLoop::Post([&] {
                // These steps are posted before the wait starts and move the time only if the wait
                // itself runs the loop. After the first, 300 of 500 ms have passed and the wait
                // must go on. The second, posted from inside the first, brings the total to 500.
                time.AdvanceMs(300);
                cf::RunLoop::Post([&] {
                    time.AdvanceMs(200);
                    secondStepDone = true;
                });
            }));
            const uint64_t start = time.NowMs();
            TraceCapture trace;
            result = c.wait(d, signal);
            elapsed = time.NowMs() - start;
            // Copied at the moment the wait returns, because a step that runs later, for instance
            // in RunPending below, must not count.
            secondStepRan = secondStepDone;
            EXPECT_TRUE(trace.Contains(std::string("Returning: ") + LProcessResultName(c.expected)));
            return true;
        };
        ASSERT_TRUE(dialog.Open(nullptr));
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(elapsed, c.elapsedMs);
        EXPECT_EQ(secondStepRan, c.elapsedMs != 0);
        // Waits that end at once leave their posted steps in the queue. They refer to locals of
        // this pass of the loop, so they have to run before those go out of scope.
        ui::RunPending();
    }
}

TEST_F(ProgressDialogTest, AGapOfMoreThanThreeSecondsBetweenChecksIsTracedOnceAndNestedChecksAreNoGap)
{
    VirtualTime time;
    JobDialog dialog;
    std::vector<std::string> errors;
    int nestedChecks = 0;
    dialog.body = [&](JobDialog& d) {
        // Marks the start of the first measured gap, before the capture opens.
        d.IsToStop();
        TraceCapture trace;
        // Exactly 3000 ms is still within the limit, so this check adds no line.
        time.AdvanceMs(3000);
        d.IsToStop();
        time.AdvanceMs(5000);
        // A check made by a handler that the next check's pump runs.
        EXPECT_TRUE(cf::RunLoop::Post([&] {
            nestedChecks++;
            // Runs while the outer check is still busy with its pump. It may neither trace a
            // second line nor hide the 5000 ms that the outer check has to report.
            d.IsToStop();
        }));
        d.IsToStop();
        {
            // A step of the time of day is no gap.
            TestClock wall;
            struct timeval now = LClockWallTime();
            // Moves only the time of day, by an hour. Gaps must be measured on a clock that such a
            // step does not touch.
            wall.SetWall(now.tv_sec + 3600, now.tv_usec);
            d.IsToStop();
        }
        time.AdvanceMs(4000);
        // The 4000 ms before this would be over the limit. Starting the count afresh keeps the
        // next check silent.
        d.ResetDelayWarningTimer();
        d.IsToStop();
        // Taken inside the body because the capture ends with it.
        errors = trace.ErrorLines();
        return true;
    };
    ASSERT_TRUE(dialog.Open(nullptr));
    EXPECT_EQ(nestedChecks, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("Process should call IsToStop at least once every 3000 milliseconds. It has "
                                     "been 5000 ms since the last call."));
}

TEST_F(ProgressDialogTest, SetErrorShowsTheErrorOverTheWindowAndReadingItIsNoGap)
{
    VirtualTime time;
    AlertLog alerts;
    // Queued in advance, since the alert comes up and is answered within the SetError call.
    alerts.Answer(kFirst);
    // Ten seconds go by while the alert is up, far over the 3000 ms limit. The check after
    // SetError must still trace nothing, as the job could not call IsToStop in that time.
    alerts.whileShown = [&](const appkit::Alert&) { time.AdvanceMs(10000); };
    JobDialog dialog("Guardar grabación");
    appkit::Window* shownOver = nullptr;
    std::vector<std::string> errors;
    dialog.body = [&](JobDialog& d) {
        shownOver = d.wndw;
        TraceCapture trace;
        d.SetError("No se pudo copiar el archivo.");
        d.IsToStop();
        errors = trace.ErrorLines();
        return true;
    };
    ASSERT_TRUE(dialog.Open(nullptr));
    EXPECT_THAT(alerts.Lines(), ElementsAre("2 Guardar grabación: No se pudo copiar el archivo. [Continuar]"));
    ASSERT_EQ(alerts.shown.size(), 1u);
    // Only addresses are compared, because the window itself is closed by now.
    EXPECT_EQ(alerts.shown[0].attachedTo, shownOver);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ProgressDialogTest, StatusLevelsZeroAndOneFillTheLinesAndTheBarFollowsTheProgress)
{
    JobDialog dialog;
    dialog.body = [&](JobDialog& d) {
        d.SetStatus("Copiando", 0);
        d.SetStatus("archivo.wav", 1);
        // The window has lines for levels 0 and 1 only. A deeper level is dropped without a trace,
        // while the negative one below is logged, and neither may change the two lines.
        d.SetStatus("nivel dos", 2);
        EXPECT_EQ(d.Text(kProgressDialogStatusId), "Copiando");
        EXPECT_EQ(d.Text(kProgressDialogStatus2Id), "archivo.wav");
        {
            TraceCapture trace;
            d.SetStatus("negativo", -1);
            EXPECT_TRUE(trace.Contains("iLevel >= 0"));
        }
        EXPECT_EQ(d.Text(kProgressDialogStatusId), "Copiando");
        EXPECT_EQ(d.Text(kProgressDialogStatus2Id), "archivo.wav");
        d.SetStatusF(0, "%d de %d", 3, 4);
        EXPECT_EQ(d.Text(kProgressDialogStatusId), "3 de 4");

        d.SetProgress(0.25);
        EXPECT_EQ(d.Bar()->DoubleValue(), 25);
        d.SetProgressIndeterminateOn();
        EXPECT_TRUE(d.Bar()->IsIndeterminate());
        d.SetProgressIndeterminateOff();
        EXPECT_FALSE(d.Bar()->IsIndeterminate());
        // A sub-job fills its share of the bar.
        LProcessInterfaceSubProcess sub(d, 0.5, 0.25);
        sub.SetProgress(0.5);
        EXPECT_EQ(d.Bar()->DoubleValue(), 62.5);
        return true;
    };
    ASSERT_TRUE(dialog.Open(nullptr));
}

namespace {

// A job over its data, run by ProcessRunAsDialog.
struct CopyJob {
    lprresult_t answer = LPROCESS_COMPLETE;
    int ran = 0;
    appkit::Window* modal = nullptr;
    std::function<void(LProcessInterface&)> during;
};

// Chosen by the type of the job, as ProcessRunAsDialog is given only a CopyJob. It stands in the
// same namespace as CopyJob so that it can be found through that type.
lprresult_t Process(LProcessInterface& p, CopyJob& job)
{
    job.ran++;
    // The job receives only the interface, so the window is found as the one that is modal while
    // the job runs.
    job.modal = appkit::Application::ModalWindow();
    if (job.during)
        job.during(p);
    return job.answer;
}

// An item of a queue: fails with the error text when it has one.
struct QueueItem : LListable {
    std::string error;
    // Both pointers refer to the test's own variables and have to be set before the queue runs:
    // RunTest counts through ran without a check, and writes to barAtStart whenever a bar is up.
    std::vector<double>* barAtStart = nullptr;
    int* ran = nullptr;

    lprresult_t RunTest(LProcessInterface& p)
    {
        (*ran)++;
        // Read before the item does any work, so the value is the progress made by the items ahead
        // of it.
        if (auto* bar = dynamic_cast<appkit::ProgressIndicator*>(ModalControl(kProgressDialogBarId)))
            barAtStart->push_back(bar->DoubleValue());
        p.SetStatus("elemento", 0);
        if (error.empty())
            return LPROCESS_COMPLETE;
        // The text goes to SetError before the failure is returned, and it is what the queue's
        // alert shows.
        p.SetError(error.c_str());
        return LPROCESS_FAILED;
    }
};

} // namespace

TEST_F(ProgressDialogTest, ProcessRunAsDialogRunsTheJobOverItsParentAndReturnsItsResult)
{
    RecordingWindow parent;
    ASSERT_TRUE(parent.Create());
    for (lprresult_t answer : {LPROCESS_COMPLETE, LPROCESS_FAILED, LPROCESS_STOPPED}) {
        SCOPED_TRACE(answer);
        CopyJob job;
        job.answer = answer;
        appkit::Window* parentOfDialog = nullptr;
        job.during = [&](LProcessInterface&) {
            // Read during the job, because the link to the parent is gone once the dialog has
            // closed.
            parentOfDialog = job.modal ? job.modal->ParentWindow() : nullptr;
        };
        TraceCapture trace;
        EXPECT_EQ(ProcessRunAsDialog(parent.hwndDlg, "Guardar grabación", job), answer);
        EXPECT_EQ(job.ran, 1);
        ASSERT_NE(job.modal, nullptr);
        EXPECT_EQ(parentOfDialog, parent.wndw);
        EXPECT_TRUE(parent.wndw->ChildWindows().empty());
        EXPECT_EQ(appkit::Application::ModalDepth(), 0);
        // A parent that was out of sight is shown first.
        if (answer == LPROCESS_COMPLETE) {
            // COMPLETE is first in the list, so this pass is the one that meets the parent still
            // hidden. It then stays visible for the other two.
            EXPECT_TRUE(trace.Contains("Showing parent window"));
        }
        EXPECT_TRUE(parent.IsWindowVisible());
    }
}

TEST_F(ProgressDialogTest, WithoutAParentADialogOpensOverTheFrontModalWindow)
{
    CopyJob inner;
    JobDialog outer("Fuera");
    appkit::Window* innerParent = nullptr;
    appkit::Window* outerWindow = nullptr;
    inner.during = [&](LProcessInterface&) { innerParent = inner.modal ? inner.modal->ParentWindow() : nullptr; };
    outer.body = [&](JobDialog& d) {
        outerWindow = d.wndw;
        EXPECT_EQ(ProcessRunAsDialog(nullptr, "Dentro", inner), LPROCESS_COMPLETE);
        // When the inner dialog closes, the outer one has to be the modal window again, because
        // its own job is still running.
        EXPECT_EQ(appkit::Application::ModalWindow(), d.wndw);
        return true;
    };
    ASSERT_TRUE(outer.Open(nullptr));
    EXPECT_EQ(inner.ran, 1);
    ASSERT_NE(outerWindow, nullptr);
    EXPECT_EQ(innerParent, outerWindow);
    // Both windows were open at the same time, so different addresses mean that the inner dialog
    // had a window of its own.
    EXPECT_NE(inner.modal, outerWindow);
}

TEST_F(ProgressDialogTest, AParentThatCannotLaunchModalDialogsRefusesEveryForm)
{
    RecordingWindow parent;
    ASSERT_TRUE(parent.Create());
    parent.InitCommon(LCocoaDialogCenterOnScreen, true);
    parent.bCanLaunchModal = false;
    TraceCapture trace;

    CopyJob job;
    EXPECT_EQ(ProcessRunAsDialog(parent.hwndDlg, "x", job), LPROCESS_FAILED);
    EXPECT_EQ(job.ran, 0);

    int ran = 0;
    std::vector<double> bars;
    LProcessQueue<QueueItem> queue;
    auto* item = new QueueItem;
    item->ran = &ran;
    item->barAtStart = &bars;
    queue.AddBottom(item);
    uint64_t errors = 77;
    // Refusal gives the queue form COMPLETE where the single job above gets FAILED. The error
    // count keeps the caller's 77, so the output is not written when no item was started.
    EXPECT_EQ(ProcessQueueRunAsDialog(parent.hwndDlg, "y", queue, true, errors), LPROCESS_COMPLETE);
    EXPECT_EQ(errors, 77u);
    EXPECT_EQ(ran, 0);

    JobDialog dialog;
    bool jobRan = false;
    // The single = is an assignment: it notes that the job ran and returns true in one expression.
    dialog.body = [&](JobDialog&) { return jobRan = true; };
    EXPECT_FALSE(dialog.Open(parent.hwndDlg));
    EXPECT_FALSE(dialog.DirectOpen(parent.hwndDlg));
    EXPECT_FALSE(jobRan);
    EXPECT_EQ(dialog.wndw, nullptr);
    // One line for each refused call: the job, the queue, Open and DirectOpen.
    EXPECT_EQ(trace.Count("Parent window can't launch modal dialogs"), 4);
    EXPECT_EQ(appkit::Application::ModalDepth(), 0);
}

TEST_F(ProgressDialogTest, AQueueRunsItsItemsInEqualSharesAndAsksAfterAFailure)
{
    struct Case {
        const char* name;
        int items;
        // The index of the item that fails, or -1 for none. The count in ran includes the failing
        // item itself.
        int failing;
        bool continueAfterError;
        std::vector<long> answers;
        lprresult_t result;
        uint64_t errors;
        int ran;
        std::vector<std::string> alerts;
    };
    // A failure at the end leaves nothing to go on with, so that alert only informs. One in the
    // middle asks whether to go on, unless continueAfterError is false, when the queue shows an
    // error and stops there.
    const std::string plainWarning = "0 Advertencia: falla [Aceptar]";
    const std::string question = "0 Advertencia: falla [Continuar][Cancelar]";
    // The result depends on where the failure lies: going on after one in the middle ends as
    // COMPLETE with 1 error, while a failure of the last item makes the whole run FAILED.
    // Cancelling at the question gives STOPPED after 2 of the 4 items.
    const Case cases[] = {
        {"empty", 0, -1, true, {}, LPROCESS_COMPLETE, 0, 0, {}},
        {"all pass", 4, -1, true, {}, LPROCESS_COMPLETE, 0, 4, {}},
        // Ten shares of 0.1 add up to less than 1.0: the last item is known by its place.
        {"last of ten fails", 10, 9, true, {kFirst}, LPROCESS_FAILED, 1, 10, {plainWarning}},
        {"last of four fails", 4, 3, true, {kFirst}, LPROCESS_FAILED, 1, 4, {plainWarning}},
        {"middle fails, go on", 4, 1, true, {kFirst}, LPROCESS_COMPLETE, 1, 4, {question}},
        {"middle fails, cancel", 4, 1, true, {kSecond}, LPROCESS_STOPPED, 1, 2, {question}},
        {"middle fails, no option", 4, 1, false, {kFirst}, LPROCESS_FAILED, 1, 2, {"2 Error: falla [Aceptar]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertLog alerts;
        for (long answer : c.answers)
            alerts.Answer(answer);
        // The counter and the list are declared before the queue, so they outlive the items that
        // point to them.
        int ran = 0;
        std::vector<double> bars;
        LProcessQueue<QueueItem> queue;
        for (int i = 0; i < c.items; i++) {
            auto* item = new QueueItem;
            item->ran = &ran;
            item->barAtStart = &bars;
            if (i == c.failing)
                item->error = "falla";
            queue.AddBottom(item);
        }
        // Unlike a refused run, a run that starts must overwrite this value, even with 0 for an
        // empty queue.
        uint64_t errors = 99;
        TraceCapture trace;
        EXPECT_EQ(ProcessQueueRunAsDialog(nullptr, "Running Tests", queue, c.continueAfterError, errors), c.result);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(alerts.Lines(), c.alerts);
        EXPECT_TRUE(trace.Contains("ProcessQueueRunAsDialog"));
        // Has to stop the test on a mismatch, because the loop below indexes bars up to c.ran.
        ASSERT_EQ((int)bars.size(), c.ran);
        // Item i of n starts at 100 * i / n, so four items start at 0, 25, 50 and 75. The small
        // tolerance allows for rounding in the added shares.
        for (int i = 0; i < c.ran; i++)
            EXPECT_NEAR(bars[i], 100.0 * i / c.items, 1e-9) << i;
        EXPECT_EQ(appkit::Application::ModalDepth(), 0);
    }
}

TEST_F(ProgressDialogTest, AScopedWindowOpensAtOnceAndItsCancelClosesItBeforeTheCallerLooks)
{
    {
        // The window is up and modal as soon as the constructor returns. There is no body and no
        // Open call here; the caller does its work between the statements below.
        LProcessDialogRunInterface run(nullptr, "Kelvaro starting up ...");
        ASSERT_NE(run.wndw, nullptr);
        EXPECT_EQ(appkit::Application::ModalWindow(), run.wndw);
        EXPECT_EQ(run.wndw->Title(), "Kelvaro starting up ...");
        LProcessInterface& p = run;
        p.SetStatus("Conectando", 0);
        EXPECT_EQ(ModalControl(kProgressDialogStatusId) != nullptr, true);
        EXPECT_FALSE(p.IsToStop());
        ASSERT_TRUE(ui::WaitExposed(*run.wndw));
        Click(*LMacWindow::GetControlHandle(run.hwndDlg, IDCANCEL));
        // By the time the stop is reported the window is already closed. A JobDialog's stays up
        // until its job returns, but here no Open call is waiting to close it.
        EXPECT_TRUE(p.IsToStop());
        EXPECT_EQ(run.hwndDlg, nullptr);
        EXPECT_EQ(appkit::Application::ModalDepth(), 0);
        // Later reports change nothing and harm nothing.
        p.SetStatus("Paso 2", 0);
        p.SetProgress(0.5);
        EXPECT_EQ(p.ProcessWait(1000), LPROCESS_STOPPED);
    }
    // A window the caller closes itself is gone when the object is.
    {
        // Nothing is cancelled in this block, so the depth falling from 1 to 0 is the work of the
        // destructor at its end.
        LProcessDialogRunInterface run(nullptr, "Autorizando con Dropbox");
        EXPECT_EQ(appkit::Application::ModalDepth(), 1);
    }
    EXPECT_EQ(appkit::Application::ModalDepth(), 0);
}
