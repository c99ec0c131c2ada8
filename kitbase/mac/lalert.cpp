#include "kitbase/mac/lalert.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/alert.h"

#include <string>
#include <utility>
#include <vector>

namespace {

int RunAlert(appkit::Alert& alert)
{
    if (!LIsMainThread())
        LDebug::LogAssert("LIsMainThread()", "LAlert::_Run Alerts can only be opened on the main thread", __FILE__,
                          __LINE__);
    long response = appkit::RunModal(alert);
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

void SetUp(appkit::Alert& alert, LAlertParentView parent, const char* text, const char* caption, const char* yes,
           const char* no, const char* cancel)
{
    alert.parentView = parent;
    alert.style = appkit::kAlertStyleInformational;
    alert.messageText = caption ? caption : "";
    alert.informativeText = text ? text : "";
    // The cancel text is the second button, the no text the third.
    alert.buttons = {yes ? yes : "", cancel ? cancel : "", no ? no : ""};
}

int RunButtons(LAlertParentView parent, int style, const char* text, const char* caption,
               std::vector<std::string> buttons)
{
    appkit::Alert alert;
    alert.parentView = parent;
    alert.style = style;
    alert.messageText = caption ? caption : "";
    alert.informativeText = text ? text : "";
    alert.buttons = std::move(buttons);
    return RunAlert(alert);
}

void DisplayOk(LAlertParentView parent, const char* text, const char* caption, int style)
{
    RunButtons(parent, style, text, caption, {"Aceptar"});
}

} // namespace

void LAlert::DisplayOkError(LAlertParentView parent, const char* text, const char* caption)
{
    DisplayOk(parent, text, caption, appkit::kAlertStyleCritical);
}

void LAlert::DisplayOkInfo(LAlertParentView parent, const char* text, const char* caption)
{
    DisplayOk(parent, text, caption, appkit::kAlertStyleInformational);
}

void LAlert::DisplayOkWarning(LAlertParentView parent, const char* text, const char* caption)
{
    DisplayOk(parent, text, caption, appkit::kAlertStyleWarning);
}

void LAlertWithButtonText::DisplayOkError(LAlertParentView parent, const char* text, const char* caption,
                                          const char* ok)
{
    RunButtons(parent, appkit::kAlertStyleCritical, text, caption, {ok ? ok : "Aceptar"});
}

int LAlertWithButtonText::DisplayOkCancel(LAlertParentView parent, const char* text, const char* caption,
                                          const char* ok, const char* cancel)
{
    return RunButtons(parent, appkit::kAlertStyleInformational, text, caption,
                      {ok ? ok : "", cancel ? cancel : ""}) == 1
               ? 1
               : 2;
}

int LAlertWithButtonText::DisplayYesNo(LAlertParentView parent, const char* text, const char* caption,
                                       const char* yes, const char* no)
{
    return RunButtons(parent, appkit::kAlertStyleInformational, text, caption, {yes ? yes : "", no ? no : ""}) == 1
               ? 1
               : 3;
}

int LAlertWithButtonText::DisplayYesNoCancel(LAlertParentView parent, const char* text, const char* caption,
                                             const char* yes, const char* no, const char* cancel)
{
    appkit::Alert alert;
    SetUp(alert, parent, text, caption, yes, no, cancel);
    return RunAlert(alert);
}

int LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(LAlertParentView parent, const char* text,
                                                        const char* caption, const char* checkText, bool& state,
                                                        const char* yes, const char* no, const char* cancel)
{
    LTRACEPF("%s", "");
    appkit::Alert alert;
    SetUp(alert, parent, text, caption, yes, no, cancel);
    alert.showsCheckBox = true;
    alert.checkBoxTitle = checkText ? checkText : "";
    alert.checkBoxState = state;
    int result = RunAlert(alert);
    state = alert.checkBoxState;
    return result;
}

int LAlertDisplayYesNoCancel(const char* text, const char* caption, const char* checkText, bool* checkState,
                             const char* yes, const char* no, const char* cancel)
{
    if (!checkText || !checkState)
        return LAlertWithButtonText::DisplayYesNoCancel(nullptr, text, caption, yes, no, cancel);
    return LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(nullptr, text, caption, checkText, *checkState, yes,
                                                               no, cancel);
}
