/*
 * Shows a static text field that acts as a link when clicked. With a stored web address a click
 * opens the page; without one it sends the control's id to the window as a command. The window's
 * operations build a link with MakeHyperLink, set its address and alignment where given, and
 * finish with Place, which adds it to the dialog and gives up the creator's reference.
 */
#include "kitbase/mac/lcocoahyperlinkimpl.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lworkspace.h"
#include "platform/appkit/workspace.h"

LCocoaHyperLinkImpl::LCocoaHyperLinkImpl(const appkit::Rect& rect, LWindow* window)
    : appkit::TextField(rect, kStatic), pWindow(window)
{
    LTRACEPF("%s", "");
    LTextFieldSetStatic(this);
    SetPointingHandCursor(true);
    updateText();
}

// The old address is cleared first, so a null, empty or rejected text also removes it. An empty
// _url is the state in which MouseDown sends the id.
void LCocoaHyperLinkImpl::setURL(const char* text)
{
    _url.clear();
    if (!text || !*text)
        return;
    // Only a whole web address is opened; anything else leaves the link sending its id.
    if (appkit::IsWebAddress(text))
        _url = text;
    else
        LTRACEPF("Not a web address, the link sends its id: %s", text);
}

// Colour and underline are applied again after the new text is set.
void LCocoaHyperLinkImpl::setText(const char* text)
{
    LTextFieldSetText(this, text);
    updateText();
}

void LCocoaHyperLinkImpl::setColor(const appkit::CalibratedColor& color)
{
    LTRACEPF("%s", "");
    urlColor = color;
    updateText();
}

void LCocoaHyperLinkImpl::setUnderLine(bool underline)
{
    LTRACEPF("%s", "");
    bUnderLine = underline;
}

// Applies the stored colour and, if bUnderLine is set, the underline. It does not take an
// underline away; updateTextNormal does that.
void LCocoaHyperLinkImpl::updateText()
{
    SetTextColor(urlColor);
    if (bUnderLine)
        SetUnderlined(true);
    SetNeedsDisplay();
}

void LCocoaHyperLinkImpl::updateTextNormal()
{
    if (bUnderLine)
        SetUnderlined(false);
    SetNeedsDisplay();
}

// The edit control's focus is dealt with before the link acts, so that this is done by the time
// the page opens or the window handles the command.
void LCocoaHyperLinkImpl::MouseDown(const appkit::Event& event)
{
    (void)event;
    LTRACEPF("%s", "");
    LViewLoseEditControlFocus(this);
    if (hasURL())
        LOpenWebPage(_url.c_str());
    else
        LViewSendControlCommand(Tag(), 0, pWindow);
}

void LCocoaHyperLinkImpl::RightMouseDown(const appkit::Event& event)
{
    LTRACEPF("%s", "");
    LViewLoseEditControlFocus(this);
    appkit::TextField::RightMouseDown(event);
}

// Passes the field's own rectangle through the function of the static text control, so a link
// places its text by the same rule.
appkit::Rect LCocoaHyperLinkImpl::DrawingRectForBounds(const appkit::Rect& bounds) const
{
    return LCocoaTextStaticCellDrawingRect(*this, appkit::TextField::DrawingRectForBounds(bounds));
}

// ---- the window's operations

namespace {

// The caller receives the creator's reference and must hand the link to Place, which releases it.
LCocoaHyperLinkImpl* MakeHyperLink(LMacWindow& window, int cid, const char* text, const appkit::Rect& rect)
{
    auto* link = new LCocoaHyperLinkImpl(rect, static_cast<LWindow*>(&window));
    LTextFieldSetID(link, cid);
    link->setText(text);
    return link;
}

// Returns null when there is no dialog: nothing else holds the link then, and the Release destroys
// it. The pointer must not be used by the caller after that.
LWindowHandle Place(LMacWindow& window, LCocoaHyperLinkImpl* link)
{
    if (window.hwndDlg)
        window.hwndDlg->AddSubview(link);
    link->Release();
    return window.hwndDlg ? link : nullptr;
}

} // namespace

void LMacWindow::AddHyperLink(int cid, const char* text)
{
    LTRACEPF("%s", "");
    Place(*this, MakeHyperLink(*this, cid, text, appkit::MakeRect(0, -300, 8, StaticTextLineHeightPoints())));
}

LWindowHandle LMacWindow::AddHyperLink(int cid, const char* text, const char* url, int x, int y, int w, int h)
{
    LTRACEPF("%s", "");
    double s = GetBackingScaleFactor(hwndDlg);
    // The caller's values are divided by the backing scale to give points: at a scale of 2, x =
    // 100 and w = 60 become 50 and 30.
    LCocoaHyperLinkImpl* link = MakeHyperLink(*this, cid, text, appkit::MakeRect(x / s, y / s, w / s, h / s));
    link->setURL(url);
    return Place(*this, link);
}

LWindowHandle LMacWindow::AddHyperLinkWithStyle(int cid, const char* text, const char* url, int style, int x, int y,
                                                int w, int h)
{
    LTRACEPF("%s", "");
    // Without a dialog the rectangle stays all zero, which does no harm because Place then
    // discards the link and returns null.
    appkit::Rect rect{};
    // The values are taken as points here and not divided by the scale; the edges are only moved
    // to the nearest device pixel.
    if (hwndDlg)
        rect = appkit::BackingAlignedRect(appkit::MakeRect(x, y, w, h), GetBackingScaleFactor(hwndDlg),
                                          appkit::kAlignAllEdgesNearest);
    LCocoaHyperLinkImpl* link = MakeHyperLink(*this, cid, text, rect);
    link->setURL(url);
    // The style is used for the alignment alone: 1 centres, 2 aligns right, and any other value
    // aligns left.
    LStaticFlags flags(style);
    if (flags.alignment == 1)
        LTextFieldSetTextAlignment(link, appkit::FieldAlignment::Centre);
    else if (flags.alignment == 2)
        LTextFieldSetTextAlignment(link, appkit::FieldAlignment::Right);
    else
        LTextFieldSetTextAlignment(link, appkit::FieldAlignment::Left);
    return Place(*this, link);
}

// The height is that of one line of static text.
LWindowHandle LMacWindow::AddHyperLinkWithStyle(int cid, const char* text, const char* url, int style, int x, int y,
                                                int w)
{
    LTRACEPF("%s", "");
    return AddHyperLinkWithStyle(cid, text, url, style, x, y, w, StaticTextLineHeightPoints());
}

// Gives an existing link its address. If the id is unknown or belongs to another kind of control,
// the cast gives null and nothing happens.
void LMacWindow::HLInit(int cid, const char* url)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::HLInit(LCocoaWindow::cid, const tchar *)", false, "%s", "");
    if (auto* link = dynamic_cast<LCocoaHyperLinkImpl*>(GetControlHandle(hwndDlg, cid)))
        link->setURL(url);
}

void LMacWindow::HLInit(int cid)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::HLInit(LCocoaWindow::cid)", false, "%s", "");
    HLInit(cid, "");
}
