/*
 * Checks what the alert functions hand to the platform's alert, how its answer becomes the
 * caller's result, and what happens to menu bar, parent window and threads meanwhile. Most tests
 * queue answers in an AlertLog, call a display function and then read the alerts it recorded; one
 * opens a real message box and closes it with a posted key. The whileShown hook looks at state
 * that matters only while an alert is up, such as the menu's count. The menu and the pending
 * program error are global, so the tests that set them up also reset them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "kitbase/gen/ldebugalert.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lpaintcontrol.h"
#include "kitbase/mac/lcocoamenu.h"
#include "lwindowtestsupport.h"
#include "appkit/window_p.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/scopedenv.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

constexpr long kFirst = appkit::kAlertFirstButtonReturn;
constexpr long kSecond = appkit::kAlertSecondButtonReturn;
constexpr long kThird = appkit::kAlertThirdButtonReturn;
constexpr long kStop = appkit::kAlertResponseStop;
constexpr long kAbort = appkit::kAlertResponseAbort;

// Adds nothing to WindowTest; it gives these tests a suite name of their own.
class AlertTest : public WindowTest {};

} // namespace

TEST_F(AlertTest, EachDisplayFunctionShowsItsButtonsAndStyleAndMapsTheAnswer)
{
    // The check-box rows capture this by reference and pass it on as the caller's state, so it has
    // to outlive the table.
    bool state = false;
    struct Case {
        const char* name;
        // Functions that return nothing are wrapped to give 0, so one loop can run every row; for
        // those rows the shown line and the trace are the real test.
        std::function<int()> show;
        const char* line;
        // The caller's result for the first, second and third button, for Escape (the modal run
        // stopped), an aborted run and an answer the alert should never give.
        std::vector<int> results;
    };
    // An expected line reads style, message text, informative text, buttons in the order shown,
    // then the check box with its starting state. "2 c: t [Aceptar]" is thus the error style, with
    // the third argument "c" as message and the second argument "t" below it. Warnings have style
    // 0, information and questions 1.
    const Case cases[] = {
        {"DisplayOkError", [] { LAlert::DisplayOkError(nullptr, "t", "c"); return 0; }, "2 c: t [Aceptar]",
         {0, 0, 0, 0, 0, 0}},
        {"DisplayOkWarning", [] { LAlert::DisplayOkWarning(nullptr, "t", "c"); return 0; }, "0 c: t [Aceptar]",
         {0, 0, 0, 0, 0, 0}},
        {"DisplayOkInfo", [] { LAlert::DisplayOkInfo(nullptr, "t", "c"); return 0; }, "1 c: t [Aceptar]",
         {0, 0, 0, 0, 0, 0}},
        {"named DisplayOkError",
         [] { LAlertWithButtonText::DisplayOkError(nullptr, "t", "c", "Continuar"); return 0; },
         "2 c: t [Continuar]", {0, 0, 0, 0, 0, 0}},
        {"named DisplayOkInfo", [] { LAlertWithButtonText::DisplayOkInfo(nullptr, "t", "c", "Vale"); return 0; },
         "1 c: t [Vale]", {0, 0, 0, 0, 0, 0}},
        {"DisplayOkCancel",
         [] { return (int)LAlertWithButtonText::DisplayOkCancel(nullptr, "t", "c", "Continuar", "Cancelar"); },
         "1 c: t [Continuar][Cancelar]", {1, 0, 0, 0, 0, 0}},
        {"DisplayYesNo", [] { return (int)LAlertWithButtonText::DisplayYesNo(nullptr, "t", "c", "Sí", "No"); },
         "1 c: t [Sí][No]", {1, 0, 0, 0, 0, 0}},
        {"DisplayYesNoWarning",
         [] { return (int)LAlertWithButtonText::DisplayYesNoWarning(nullptr, "t", "c", "Sí", "No"); },
         "0 c: t [Sí][No]", {1, 0, 0, 0, 0, 0}},
        {"DisplayYesNoCancel",
         [] {
             // The extra choice is the middle argument but the third button, and the cancel text
             // is the second button. The results follow the buttons: Copiar gives 1, Cancelar 2,
             // Mover a carpeta... 3. Escape, an aborted run and an unknown answer all count as
             // cancel, 2.
             return LAlertWithButtonText::DisplayYesNoCancel(nullptr, "t", "c", "Copiar", "Mover a carpeta...",
                                                             "Cancelar");
         },
         "1 c: t [Copiar][Cancelar][Mover a carpeta...]", {1, 2, 3, 2, 2, 2}},
        {"check-box DisplayOkInfo",
         [&] {
             LAlertWithButtonTextAndCheckBox::DisplayOkInfo(nullptr, "t", "c", "No volver a mostrar", state, "Vale");
             return 0;
         },
         "1 c: t [Vale] {No volver a mostrar off}", {0, 0, 0, 0, 0, 0}},
        {"check-box DisplayYesNo",
         [&] {
             return (int)LAlertWithButtonTextAndCheckBox::DisplayYesNo(nullptr, "t", "c", "Recordar", state, "Sí",
                                                                        "No");
         },
         "1 c: t [Sí][No] {Recordar off}", {1, 0, 0, 0, 0, 0}},
        {"check-box DisplayYesNoCancel",
         [&] {
             return LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(nullptr, "t", "c", "Recordar", state,
                                                                        "Copiar", "Mover a carpeta...", "Cancelar");
         },
         "1 c: t [Copiar][Cancelar][Mover a carpeta...] {Recordar off}", {1, 2, 3, 2, 2, 2}},
    };
    // The order must match that of the results in each row, since both are read with the same
    // index.
    const long answers[] = {kFirst, kSecond, kThird, kStop, kAbort, 5};
    for (const Case& c : cases) {
        for (size_t i = 0; i < std::size(answers); i++) {
            SCOPED_TRACE(std::string(c.name) + " answered " + std::to_string(answers[i]));
            // The expected lines say "off", so each call has to start with the box cleared.
            state = false;
            TraceCapture trace;
            // A new log for each call, so that exactly one line is expected in it.
            AlertLog alerts;
            alerts.Answer(answers[i]);
            EXPECT_EQ(c.show(), c.results[i]);
            EXPECT_THAT(alerts.Lines(), ElementsAre(c.line));
            // Only an answer outside the platform's set is an error.
            EXPECT_EQ(trace.Contains("Invalid result returned"), answers[i] == 5);
        }
    }
}

TEST_F(AlertTest, TheCheckBoxStateComesBackWhicheverButtonClosesTheAlert)
{
    for (long answer : {kFirst, kSecond, kThird, kStop}) {
        for (bool initial : {false, true}) {
            // -1 leaves the box as it was, 0 clears it and 1 ticks it.
            for (int set : {-1, 0, 1}) {
                SCOPED_TRACE(testing::Message() << answer << " from " << initial << " set " << set);
                bool state = initial;
                AlertLog alerts;
                alerts.Answer(answer, set);
                LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(nullptr, "t", "c", "Recordar", state, "Sí", "No",
                                                                    "Cancelar");
                // Stops the test before shown[0] is read from an empty list.
                ASSERT_EQ(alerts.shown.size(), 1u);
                EXPECT_EQ(alerts.shown[0].checkBoxState, initial);
                // Starting from true, -1 must give back true and 0 must give false. The result is
                // the same for all four answers, so cancelling does not discard the user's change
                // to the box.
                EXPECT_EQ(state, set < 0 ? initial : set == 1);
            }
        }
    }
}

TEST_F(AlertTest, FixedTextsAreCutTo259CharactersAndTheInformativeTextIsKeptWhole)
{
    const std::string longText(300, 'x');
    // Far longer than the 259 bytes allowed for the other texts, so a limit on this one would
    // show.
    const std::string informative(5000, 'i');
    bool state = false;
    AlertLog alerts;
    alerts.Answer(kFirst);
    LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(nullptr, informative.c_str(), longText.c_str(),
                                                        longText.c_str(), state, longText.c_str(), longText.c_str(),
                                                        longText.c_str());
    ASSERT_EQ(alerts.shown.size(), 1u);
    const AlertLog::Shown& shown = alerts.shown[0];
    EXPECT_EQ(shown.messageText, std::string(259, 'x'));
    EXPECT_EQ(shown.checkBoxTitle, std::string(259, 'x'));
    EXPECT_THAT(shown.buttons, ElementsAre(std::string(259, 'x'), std::string(259, 'x'), std::string(259, 'x')));
    EXPECT_EQ(shown.informativeText, informative);

    // A cut never splits a character: 130 two-byte letters are 260 bytes, of which 129 fit.
    std::string accented;
    for (int i = 0; i < 130; i++)
        accented += "é";
    LAlert alert(nullptr, "", accented.c_str());
    // A plain cut at 259 bytes would keep the first byte of the 130th letter, so the cut moves
    // back one byte to 258.
    EXPECT_EQ(std::string(alert.szCaption), accented.substr(0, 258));
}

TEST_F(AlertTest, AViewOutsideAnyWindowGetsAnAlertOfItsOwn)
{
    auto* loose = new appkit::View(appkit::MakeRect(0, 0, 100, 100));
    TraceCapture trace;
    AlertLog alerts;
    alerts.Answer(kFirst);
    LAlert::DisplayOkInfo(loose, "t", "c");
    ASSERT_EQ(alerts.shown.size(), 1u);
    // The alert still knows the view it was given, but there is no window to attach to, hence none
    // to show first either.
    EXPECT_EQ(alerts.shown[0].parentView, loose);
    EXPECT_EQ(alerts.shown[0].attachedTo, nullptr);
    EXPECT_FALSE(trace.Contains("Showing parent window"));
    // Gives up the reference from new, once the recorded pointer has been compared.
    loose->Release();
}

TEST_F(AlertTest, AHiddenParentIsShownFirstAndTheAlertOpensOverIt)
{
    for (bool visible : {false, true}) {
        SCOPED_TRACE(visible);
        RecordingWindow window;
        ASSERT_TRUE(window.Create());
        window.InitCommon(LCocoaDialogCenterOnScreen, visible);
        // Waiting is only for the visible case, as a window that is still hidden is not going to
        // be exposed.
        if (visible) {
            ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        }
        ASSERT_EQ(window.wndw->IsVisible(), visible);
        // A control of the window stands for the parent as well as the window's own view.
        appkit::View* control = AddPlainControl(window.hwndDlg, 7);
        TraceCapture trace;
        AlertLog alerts;
        alerts.Answer(kFirst);
        // Two alerts follow, one for each kind of parent, and each takes an answer.
        alerts.Answer(kFirst);
        LAlert::DisplayOkInfo(window.hwndDlg, "t", "c");
        LAlert::DisplayOkInfo(control, "t", "c");
        ASSERT_EQ(alerts.shown.size(), 2u);
        for (const AlertLog::Shown& shown : alerts.shown) {
            EXPECT_EQ(shown.attachedTo, window.wndw);
            // The alert must find the window visible even in the pass that began with it hidden.
            EXPECT_TRUE(shown.attachedVisible);
        }
        EXPECT_EQ(trace.Contains("Showing parent window"), !visible);
        window.DestroyCommon();
    }
}

TEST_F(AlertTest, TheMenuBarIsDisabledWhileAnAlertIsUpAlsoWhenAlertsNest)
{
    RecordingWindow mainWindow;
    ASSERT_TRUE(mainWindow.Create());
    const LMenuItem rows[] = {{-1, "Archivo", -1}, {1, "a", -1}, {-1, nullptr, -1}};
    LMainMenu::SetMenuFromMainWindow(&mainWindow, rows, std::size(rows), nullptr, 0);
    std::vector<std::string> seen;
    AlertLog alerts;
    // Runs while the alert is up, and notes the count and the menu's state before it opens the
    // second alert. The inner message does not match "outer", so the nesting ends at two.
    alerts.whileShown = [&](const appkit::Alert& alert) {
        seen.push_back(alert.messageText + " " + std::to_string(LMainMenu::uRefCount) +
                       (LMainMenu::GetMainMenu()->Items()[0]->IsEnabled() ? " on" : " off"));
        if (alert.messageText == "outer")
            LAlert::DisplayOkInfo(nullptr, "t", "inner");
    };
    alerts.Answer(kFirst);
    alerts.Answer(kFirst);
    LAlert::DisplayOkInfo(nullptr, "t", "outer");
    // The count rises to 2 for the inner alert. It is a count and not a flag so that closing the
    // inner alert does not enable the menu under the outer one.
    EXPECT_THAT(seen, ElementsAre("outer 1 off", "inner 2 off"));
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
    EXPECT_TRUE(LMainMenu::GetMainMenu()->Items()[0]->IsEnabled());
    // The menu and its count outlive this test but the window they were set from does not, so both
    // are reset here.
    LMainMenu::theMainMenu.Release();
    LMainMenu::uRefCount = 0;
}

TEST_F(AlertTest, AThirdButtonNamedLikeOkOrCancelIsReportedAndStillShown)
{
    // The comparison ignores case: "aceptar" is reported against the usual OK text, "CANCELAR"
    // against the cancel text.
    struct Case {
        const char* third;
        const char* assertion;
    } const cases[] = {{"aceptar", "tstricmp(szOtherText, TEXT(L_OK)) != 0"},
                       {"CANCELAR", "tstricmp(szOtherText, TEXT(L_CANCEL)) != 0"},
                       {"Mover", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.third);
        TraceCapture trace;
        AlertLog alerts;
        alerts.Answer(kThird);
        // The report does not stop the alert, and its third button still gives 3.
        EXPECT_EQ(LAlertWithButtonText::DisplayYesNoCancel(nullptr, "t", "c", "Sí", c.third, "No"), 3);
        EXPECT_EQ(alerts.shown.size(), 1u);
        // The shared start of both assertions is searched for, so "Mover" must have set off
        // neither.
        EXPECT_EQ(trace.Contains("tstricmp(szOtherText"), c.assertion != nullptr);
        if (c.assertion) {
            EXPECT_TRUE(trace.Contains(c.assertion));
        }
    }
}

TEST_F(AlertTest, ARealAlertOverAWindowStandsAboveItAndEscapeAnswersTheSecondButton)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    QWidget* parentSeen = nullptr;
    std::string captionSeen;
    // Posted before the call, because the call does not return until the box is closed; the box's
    // own loop then runs this.
    cf::RunLoop::Post([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        parentSeen = box->parentWidget();
        captionSeen = box->text().toStdString();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // Escape has to give 2, the result of Cancelar, which is the last argument but the second
    // button.
    EXPECT_EQ(LAlertWithButtonText::DisplayYesNoCancel(window.hwndDlg, "¿Qué hacer?", "Archivos", "Copiar",
                                                       "Mover a carpeta...", "Cancelar"),
              2);
    EXPECT_EQ(parentSeen, appkit::WindowWidgetOf(*window.wndw));
    EXPECT_EQ(captionSeen, "Archivos");
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
    window.DestroyCommon();
}

TEST_F(AlertTest, AnAlertAskedForOnAnotherThreadIsReportedAndShownOnTheMainThread)
{
    TraceCapture trace;
    AlertLog alerts;
    bool shownOnMainThread = false;
    alerts.whileShown = [&](const appkit::Alert&) { shownOnMainThread = cf::RunLoop::IsMainThread(); };
    alerts.Answer(kThird, 1);
    // Atomic because the main thread polls it while the worker runs. The plain result and state
    // are read only after the join.
    std::atomic<bool> done{false};
    int result = 0;
    bool state = false;
    std::thread worker([&] {
        result = LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(nullptr, "t", "c", "Recordar", state, "Sí", "No",
                                                                     "Cancelar");
        done = true;
        // Wakes the main loop to see it.
        cf::RunLoop::Post([] {});
    });
    // The main thread has to run its loop here: the worker waits for an alert that is shown on
    // this thread, so joining at once would leave both waiting.
    EXPECT_TRUE(cf::RunLoop::RunUntil([&] { return done.load(); }, 60000));
    worker.join();
    EXPECT_EQ(result, 3);
    // The tick made on the main thread reaches the variable whose reference the worker passed.
    EXPECT_TRUE(state);
    EXPECT_TRUE(shownOnMainThread);
    EXPECT_TRUE(trace.Contains("Alerts can only be opened on the main thread"));
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
}

namespace {

// A paint that writes a trace line, as the player's time display does when it makes its font.
class TracingPaint : public LPaintControl {
public:
    int paints = 0;
    void Paint(LPaintContext& pd) override
    {
        paints++;
        // This is the main-thread line that would bring up a waiting program error in the middle
        // of the paint.
        LDebug::Log("TracingPaint::Paint", false);
        pd.cgContext->SetRGBFillColor(1, 1, 1, 1);
        pd.cgContext->FillRect(cg::MakeRect(0, 0, widthPixels, heightPixels));
    }
};

} // namespace

// The program-error alert armed by a worker is shown by the next main-thread line; when that line
// is written by a paint, the alert waits until the paint has ended (its loop would paint into the
// surface the paint holds), and it still comes without another line being written.
TEST_F(AlertTest, AProgramErrorArmedWhileAViewDrawsIsShownOnceTheDrawingHasEnded)
{
    ScopedEnv alertsOn{"LDEBUGALERTDISABLED", nullptr};
    // Clears anything an earlier test left pending, so the alert seen below can only come from
    // this worker.
    gDebugReportAssertData = LDebugReportAssertData{};
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    appkit::View* view = window.AddPaintControl(71, 10, 10, 100, 20, LPaintControlFlags{});
    ASSERT_NE(view, nullptr);
    TracingPaint control;
    control.Init(window, 71);
    // Lets the first paints happen now, before the error is armed and the paints are counted.
    ui::RunPending();
    QWidget* widget = appkit::WidgetOf(view);

    AlertLog alerts;
    alerts.Answer(kSecond);
    std::vector<bool> paintingWhenShown;
    // Asks both the widget and the application, as either may still be drawing when the alert
    // opens.
    alerts.whileShown = [&](const appkit::Alert&) {
        paintingWhenShown.push_back(widget->paintingActive() || appkit::Application::IsDrawing());
    };
    // Joined at once, so the error is armed before the repaint and the next line on the main
    // thread is the one from Paint.
    std::thread([] { LDEBUGF("worker failed while the view was about to draw"); }).join();
    const int before = control.paints;
    // repaint draws before it returns, unlike update, so the paint has both begun and ended by the
    // next line.
    widget->repaint();
    EXPECT_GT(control.paints, before);
    // Gives the postponed alert its turn; the test writes no further line that could bring it up.
    ui::RunPending();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, "Program Error");
    // A single false means one alert, opened outside any drawing.
    EXPECT_THAT(paintingWhenShown, ElementsAre(false));
    EXPECT_FALSE(gDebugReportAssertData.bPending);
    control.DestroyPaintControl();
    window.DestroyCommon();
    gDebugReportAssertData = LDebugReportAssertData{};
}
