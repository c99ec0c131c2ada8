/*
 * Shows modal alerts with one to three buttons and an optional check box, and reports the button
 * as 1, 2 or 3. The static Display functions pass their texts to RunWithButtons or
 * RunWithCheckBox, which fill an alert object and call _Run. That builds the platform alert,
 * attaches it to the parent view's window, blocks until it is answered and translates the
 * response. The last function serves alerts raised during drawing, which have to wait until the
 * run loop can show them.
 */
#include "kitbase/mac/lalert.h"

#include <strings.h>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"

namespace {

const char kOk[] = "Aceptar";
const char kCancel[] = "Cancelar";

// The window object an alert over the view belongs to: the view's own, or for an embedded
// window the one of its platform window's content view when there is one.
LWindow* ParentWindowObject(appkit::View* view, appkit::Window* cocoa)
{
    // The result is null when the view has no window object; an embedded window for which no
    // holder is found is returned itself.
    LWindow* window = LCocoaWindow::GetThisProperty(view);
    if (window && !window->bTopLevel && cocoa)
        if (LWindow* holder = LCocoaWindow::GetThisProperty(cocoa->ContentView()))
            return holder;
    return window;
}

// The numbers follow the order in which _Run added the buttons. A stopped or aborted alert, or an
// unknown code, counts as 2, which the two-button forms read as no or cancel and the three-button
// forms as cancel.
int ResponseToButton(long response)
{
    switch (response) {
    case appkit::kAlertFirstButtonReturn:
        return 1;
    case appkit::kAlertSecondButtonReturn:
        return 2;
    case appkit::kAlertThirdButtonReturn:
        return 3;
    case appkit::kAlertResponseStop:
    case appkit::kAlertResponseAbort:
        return 2;
    default:
        LDebug::Log("Invalid result returned", true);
        return 2;
    }
}

// A null text becomes empty, and _Run then leaves out the second or third button. The first button
// is added regardless, and its text here replaces the one from the constructor, so callers have to
// supply it.
void SetButtons(LAlert& alert, const char* first, const char* second, const char* third)
{
    LAlert::CopyText(alert.szFirstButton, first);
    LAlert::CopyText(alert.szSecondButton, second);
    LAlert::CopyText(alert.szOtherText, third);
}

// defaultButton counts from 1 in the order first, second, third, like the result.
int RunWithButtons(LAlertParentView parent, int64_t style, const char* informative, const char* caption, const char* first,
                   const char* second = nullptr, const char* third = nullptr, int defaultButton = LALERT_DEFAULT_FIRST)
{
    LAlert alert(parent, informative, caption);
    alert.style = style;
    SetButtons(alert, first, second, third);
    alert.iDefaultButton = defaultButton;
    return alert._Run();
}

// The check-box forms: the box shown in the caller's state, which gets the final state back.
int RunWithCheckBox(LAlertParentView parent, const char* informative, const char* caption, const char* checkText,
                    bool& state, const char* first, const char* second = nullptr, const char* third = nullptr,
                    int defaultButton = LALERT_DEFAULT_FIRST)
{
    LAlertWithButtonTextAndCheckBox alert(parent, informative, caption);
    SetButtons(alert, first, second, third);
    alert.iDefaultButton = defaultButton;
    // _Run shows the box and reads its state back only with this flag set, so it has to be set
    // before the call.
    alert.bCheckBox = true;
    LAlert::CopyText(alert.szCheckBoxText, checkText);
    alert.bCheckBoxState = state;
    int result = alert._Run();
    // The state goes back whichever button ended the alert, so a caller that must ignore the box
    // after a cancel has to check the result first.
    state = alert.bCheckBoxState;
    return result;
}

} // namespace

// Null texts are taken as empty. The first button gets the OK text, so an alert with nothing else
// set still has a labelled button.
LAlert::LAlert(LAlertParentView parent, const char* textIn, const char* caption) : parentView(parent)
{
    LTRACEPF("Text = \"%s\", Caption = \"%s\"", textIn ? textIn : "", caption ? caption : "");
    text = textIn ? textIn : "";
    CopyText(szCaption, caption);
    CopyText(szFirstButton, kOk);
}

// Taking the array by reference keeps its size known, so sizeof gives 260 and not the size of a
// pointer. The target is emptied first, which makes a null source an empty text.
void LAlert::CopyText(char (&target)[260], const char* source)
{
    target[0] = 0;
    if (source)
        utf8strlcpy(target, source, sizeof target);
}

int LAlert::_Run()
{
    LTRACEPF("%s", "");
    if (!LIsMainThread())
        LDebug::LogAssert("LIsMainThread()", "LAlert::_Run Alerts can only be opened on the main thread", __FILE__,
                          __LINE__);
    // The third place is for the no button. The OK or cancel text there, in upper or lower case,
    // is reported, since callers would take an answer of 3 for a no.
    if (strcasecmp(szOtherText, kOk) == 0)
        LDebug::LogAssert("tstricmp(szOtherText, TEXT(L_OK)) != 0", "", __FILE__, __LINE__);
    if (strcasecmp(szOtherText, kCancel) == 0)
        LDebug::LogAssert("tstricmp(szOtherText, TEXT(L_CANCEL)) != 0", "", __FILE__, __LINE__);

    appkit::Alert alert;
    alert.parentView = parentView;
    alert.messageText = szCaption;
    alert.informativeText = text.c_str();
    alert.buttons.push_back(szFirstButton);
    // Empty texts add no button, and the response counts the buttons really added: a third text
    // without a second one takes the second place and answers 2.
    if (szSecondButton[0])
        alert.buttons.push_back(szSecondButton);
    if (szOtherText[0])
        alert.buttons.push_back(szOtherText);
    // A default beyond the buttons there are falls back on the first.
    if (iDefaultButton >= 1 && (size_t)iDefaultButton <= alert.buttons.size())
        alert.defaultButton = (size_t)(iDefaultButton - 1);
    alert.showsCheckBox = bCheckBox;
    if (bCheckBox) {
        alert.checkBoxTitle = szCheckBoxText;
        alert.checkBoxState = bCheckBoxState;
    }
    alert.style = (int)style;

    // Starting from abort makes the result 2 if show doesn't get as far as running the alert.
    long response = appkit::kAlertResponseAbort;
    // Captures the locals by reference, which holds on another thread as well because PostAndWait
    // returns after show has run. Without a view or its window the alert runs unattached.
    auto show = [&] {
        auto* view = static_cast<appkit::View*>(parentView);
        if (appkit::Window* cocoa = view ? view->GetWindow() : nullptr) {
            if (LWindow* window = ParentWindowObject(view, cocoa))
                window->ShowIfNotUsableAsParent();
            // The parent may have been shown in another window than before: ask again.
            alert.attachedTo = view->GetWindow();
        }
        // The menus are off while the modal alert runs. The two calls belong together: a way out
        // between them would leave the menus disabled.
        LMainMenu::DisableMenus();
        response = appkit::RunModal(alert);
        LMainMenu::EnableMenus();
    };
    // Windows exist only on the main thread: from another thread the alert is shown there, and
    // this thread waits for the answer.
    if (LIsMainThread())
        show();
    else
        cf::RunLoop::PostAndWait(show);
    // Copies the user's final choice into the member from which RunWithCheckBox takes it.
    if (bCheckBox)
        bCheckBoxState = alert.checkBoxState;
    return ResponseToButton(response);
}

// The one-button forms differ in style and button text and drop the result, as there is no choice
// to report.
void LAlert::DisplayOkError(LAlertParentView parent, const char* informative, const char* caption)
{
    RunWithButtons(parent, LALERT_STYLE_CRITICAL, informative, caption, kOk);
}

void LAlert::DisplayOkWarning(LAlertParentView parent, const char* informative, const char* caption)
{
    RunWithButtons(parent, LALERT_STYLE_WARNING, informative, caption, kOk);
}

void LAlert::DisplayOkInfo(LAlertParentView parent, const char* informative, const char* caption)
{
    RunWithButtons(parent, LALERT_STYLE_INFORMATIONAL, informative, caption, kOk);
}

void LAlertWithButtonText::DisplayOkError(LAlertParentView parent, const char* informative, const char* caption,
                                          const char* ok)
{
    RunWithButtons(parent, LALERT_STYLE_CRITICAL, informative, caption, ok);
}

void LAlertWithButtonText::DisplayOkInfo(LAlertParentView parent, const char* informative, const char* caption,
                                         const char* ok)
{
    RunWithButtons(parent, LALERT_STYLE_INFORMATIONAL, informative, caption, ok);
}

// True means the first button; the cancel button and an aborted alert both give false.
bool LAlertWithButtonText::DisplayOkCancel(LAlertParentView parent, const char* informative, const char* caption,
                                           const char* ok, const char* cancel)
{
    return RunWithButtons(parent, LALERT_STYLE_INFORMATIONAL, informative, caption, ok, cancel) == 1;
}

// With defaultButton 2 the no button becomes the default, while the returned value still depends
// on the button pressed.
bool LAlertWithButtonText::DisplayYesNo(LAlertParentView parent, const char* informative, const char* caption,
                                        const char* yes, const char* no, int defaultButton)
{
    return RunWithButtons(parent, LALERT_STYLE_INFORMATIONAL, informative, caption, yes, no, nullptr, defaultButton) == 1;
}

bool LAlertWithButtonText::DisplayYesNoWarning(LAlertParentView parent, const char* informative, const char* caption,
                                               const char* yes, const char* no, int defaultButton)
{
    return RunWithButtons(parent, LALERT_STYLE_WARNING, informative, caption, yes, no, nullptr, defaultButton) == 1;
}

// Returns 1 for yes, 2 for cancel and 3 for no. With cancel in second place, an aborted alert,
// which also gives 2, counts as a cancel.
int LAlertWithButtonText::DisplayYesNoCancel(LAlertParentView parent, const char* informative, const char* caption,
                                             const char* yes, const char* no, const char* cancel)
{
    // The cancel text is the second button, the no text the third.
    return RunWithButtons(parent, LALERT_STYLE_INFORMATIONAL, informative, caption, yes, cancel, no);
}

LAlertWithButtonTextAndCheckBox::LAlertWithButtonTextAndCheckBox(LAlertParentView parent, const char* informative,
                                                                 const char* caption)
    : LAlert(parent, informative, caption)
{
    LTRACEPF("%s", "");
}

void LAlertWithButtonTextAndCheckBox::DisplayOkInfo(LAlertParentView parent, const char* informative, const char* caption,
                                                    const char* checkText, bool& state, const char* ok)
{
    LTRACEPF("%s", "");
    RunWithCheckBox(parent, informative, caption, checkText, state, ok);
}

bool LAlertWithButtonTextAndCheckBox::DisplayYesNo(LAlertParentView parent, const char* informative, const char* caption,
                                                   const char* checkText, bool& state, const char* yes,
                                                   const char* no, int defaultButton)
{
    LTRACEPF("%s", "");
    return RunWithCheckBox(parent, informative, caption, checkText, state, yes, no, nullptr, defaultButton) == 1;
}

// The answers are those of the form without a box: 1 for yes, 2 for cancel, 3 for no. state is
// updated after a cancel too.
int LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(LAlertParentView parent, const char* informative,
                                                        const char* caption, const char* checkText, bool& state,
                                                        const char* yes, const char* no, const char* cancel,
                                                        int defaultButton)
{
    LTRACEPF("%s", "");
    return RunWithCheckBox(parent, informative, caption, checkText, state, yes, cancel, no, defaultButton);
}

// The box needs both its text and a place for its state; if either is null, the plain alert is
// shown and checkState is left alone. No parent is passed, so the alert is attached to no window.
int LAlertDisplayYesNoCancel(const char* informative, const char* caption, const char* checkText, bool* checkState,
                             const char* yes, const char* no, const char* cancel)
{
    if (!checkText || !checkState)
        return LAlertWithButtonText::DisplayYesNoCancel(nullptr, informative, caption, yes, no, cancel);
    return LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(nullptr, informative, caption, checkText, *checkState, yes,
                                                               no, cancel);
}

// Returns true while the application is drawing, when the caller has to leave its alert armed
// instead of showing it, and false when it may go ahead at once.
bool LAlertHoldWhileDrawing()
{
    if (!appkit::Application::IsDrawing())
        return false;
    // One call on its way is enough: it shows whatever is armed when it runs.
    static bool posted = false;
    // posted is set only after Post succeeds, so a failed attempt is repeated at the next call.
    // The posted function clears it before showing the alert, so that another one armed meanwhile
    // can post again.
    if (!posted && cf::RunLoop::Post([] {
            posted = false;
            LDebugAlertShowPending();
        }))
        posted = true;
    return true;
}
