/*
 * Draws titled group boxes and separator lines, and adds them to a window. LMacWindow creates each
 * control, tags it with its id, hands it to the dialog's view and then releases its own reference,
 * so the control lives on only if there is a dialog to hold it. Group boxes also start a new group
 * of radio buttons, which makes the order in which controls are added matter.
 */
#include "kitbase/mac/lcocoagroupimpl.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcontrolservices.h"
#include "platform/appkit/font.h"

namespace {

// The small system font's size in points.
constexpr double kSmallSystemFontSize = 11;

} // namespace

LCocoaGroupImpl::LCocoaGroupImpl(const appkit::Rect& rect, const char* titleText)
    : appkit::Box(rect, appkit::BoxType::Primary)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    setTitle(titleText);
    SetTitleFont(appkit::Font::LabelFontOfSize(kSmallSystemFontSize));
}

// The title's position follows its text: an empty title takes no room, and a later one brings the
// place at the top back.
void LCocoaGroupImpl::setTitle(const char* titleText)
{
    std::string text = LMacNSStringFromString(titleText);
    SetTitle(text);
    SetTitlePosition(text.empty() ? appkit::BoxTitlePosition::None : appkit::BoxTitlePosition::AtTop);
}

// A disabled box is drawn at half opacity; the flag is kept beside it.
void LCocoaGroupImpl::SetEnabled(bool enable)
{
    enabled = enable;
    SetAlphaValue(enable ? 1.0 : 0.5);
    SetNeedsDisplay();
}

LCocoaSeparatorImpl::LCocoaSeparatorImpl(const appkit::Rect& rect) : appkit::Box(rect, appkit::BoxType::Separator)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
}

// ---- the window's operations

void LMacWindow::AddGroup(int cid, const char* title, int x, int y, int w, int h)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d, Text: %s", cid, title ? title : "");
    appkit::Rect rect = LMacWindowAlignedRect(hwndDlg, appkit::MakeRect(x, y, w, h));
    auto* group = new LCocoaGroupImpl(rect, title);
    group->SetTag(cid);
    // Behind every other control of the window.
    if (hwndDlg)
        hwndDlg->AddSubviewAtBack(group);
    group->Release();
    // Radio buttons after a group box form a group of their own.
    AddRadioButtonGroup();
}

// The flags have no effect; the box is the same as from the overload without them.
void LMacWindow::AddGroup(int cid, const char* title, const LGroupBoxFlags& flags, int x, int y, int w, int h)
{
    (void)flags;
    AddGroup(cid, title, x, y, w, h);
}

void LMacWindow::AddHLine(int cid)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", cid);
    // No position is given by the caller, so the line starts with a provisional frame.
    auto* line = new LCocoaSeparatorImpl(appkit::MakeRect(0, -300, 500, 30));
    line->SetTag(cid);
    if (hwndDlg)
        hwndDlg->AddSubview(line);
    line->Release();
}

void LMacWindow::AddHLine(int cid, int x, int y, int w)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", cid);
    // The line is one unit high before the rectangle is aligned for the window.
    auto* line = new LCocoaSeparatorImpl(LMacWindowAlignedRect(hwndDlg, appkit::MakeRect(x, y, w, 1)));
    line->SetTag(cid);
    if (hwndDlg)
        hwndDlg->AddSubview(line);
    line->Release();
}
