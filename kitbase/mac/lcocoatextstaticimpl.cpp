/*
 * Implements static text labels: a text field with its own colours and drawing rectangle, and the
 * window operations that create labels and read or change them by control ID. The AddStatic
 * overloads build the label through MakeStatic, hand it to the dialog view if there is one, and
 * then drop their own reference, which leaves the view as its owner. The setters look the control
 * up again on each call and change nothing when it is not a static label.
 */
#include "kitbase/mac/lcocoatextstaticimpl.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoahyperlinkimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lguiobjects.h"
#include "platform/appkit/font.h"

LStaticFlags::LStaticFlags(int style)
{
    // Styles 0, 1 and 2 stand for left, centre and right in ApplyStaticFlags; any other value is
    // logged and becomes left.
    if (style < 0 || style > 2) {
        LDebug::Log("LStaticFlags::LStaticFlags invalid style: ", style, true);
        style = 0;
    }
    alignment = style;
}

appkit::Rect LCocoaTextStaticCellDrawingRect(const appkit::TextField& field, const appkit::Rect& platformRect)
{
    appkit::Rect rect = platformRect;
    if (!field.Text().empty()) {
        // The rectangle grows equally on both sides, so its middle stays put: x 10 and width 50
        // become x 8 and width 54, or x 6 and width 58 for centred text.
        double widen = field.Alignment() == appkit::FieldAlignment::Centre ? 4 : 2;
        rect.origin.x -= widen;
        rect.size.width += 2 * widen;
    }
    // One line centred in a 21-point band at the top of a taller label.
    if (rect.size.height >= 21)
        rect.origin.y = (int)((21 - appkit::SystemFontSize()) * 0.5 + 0.5);
    return rect;
}

LCocoaTextStaticImpl::LCocoaTextStaticImpl(const appkit::Rect& rect, LWindow* window)
    : appkit::TextField(rect, kStatic), pWindow(window)
{
    LTRACEPF("%s", "");
    LTextFieldSetStatic(this);
}

void LCocoaTextStaticImpl::SetEnabled(bool enabled)
{
    appkit::TextField::SetEnabled(enabled);
    // Either branch sets the text colour, so a colour given earlier through SetStaticTextColor is
    // replaced.
    if (enabled)
        SetSystemTextColor();
    else
        SetTextColor(kStaticDisabledTextColor);
}

appkit::Rect LCocoaTextStaticImpl::DrawingRectForBounds(const appkit::Rect& bounds) const
{
    return LCocoaTextStaticCellDrawingRect(*this, appkit::TextField::DrawingRectForBounds(bounds));
}

// ---- the window's operations

namespace {

appkit::CalibratedColor ColorOf(const LGuiColor& color)
{
    return appkit::CalibratedColor{color.RedF(), color.GreenF(), color.BlueF(), 1};
}

LCocoaTextStaticImpl* StaticOf(const LMacWindow& window, int cid)
{
    // The ID may belong to another kind of control; the cast turns that into null, which the
    // callers test for.
    return dynamic_cast<LCocoaTextStaticImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

void ApplyStaticFlags(appkit::TextField* field, const LStaticFlags& flags)
{
    if (flags.alignment == 2)
        LTextFieldSetTextAlignment(field, appkit::FieldAlignment::Right);
    else if (flags.alignment == 1)
        LTextFieldSetTextAlignment(field, appkit::FieldAlignment::Centre);
    else if (flags.alignment == 0)
        LTextFieldSetTextAlignment(field, appkit::FieldAlignment::Left);
    // Any other ellipsis value leaves the field's line breaking as it is.
    if (flags.ellipsis == 2)
        field->SetLineBreak(appkit::FieldLineBreak::TruncateTail);
    else if (flags.ellipsis == 1)
        field->SetLineBreak(appkit::FieldLineBreak::TruncateMiddle);
}

} // namespace

int LMacWindow::StaticTextLineHeightPoints() const
{
    // The 0.5 rounds to the nearest point: a character height of 16 gives 19.68, hence 20.
    return (int)(charHeightPixels * 1.23f + 0.5f);
}

LCocoaTextStaticImpl* LMacWindow::MakeStatic(int cid, const char* text, const appkit::Rect& rect)
{
    // The label is returned with the reference from new, which the caller has to release.
    auto* label = new LCocoaTextStaticImpl(rect, static_cast<LWindow*>(this));
    LTextFieldSetID(label, cid);
    LTextFieldSetText(label, text);
    return label;
}

void LMacWindow::AddStatic(int cid, const char* text)
{
    LTRACEPF("%s", "");
    LCocoaTextStaticImpl* label = MakeStatic(cid, text, appkit::MakeRect(0, -300, 8, StaticTextLineHeightPoints()));
    if (hwndDlg)
        hwndDlg->AddSubview(label);
    // Without a dialog view this drops the label's reference from new, and nothing else keeps it
    // alive.
    label->Release();
}

void LMacWindow::AddStatic(int cid, const char* text, const LStaticFlags& flags)
{
    LTRACEPF("%s", "");
    LCocoaTextStaticImpl* label = MakeStatic(cid, text, appkit::MakeRect(0, -300, 8, StaticTextLineHeightPoints()));
    ApplyStaticFlags(label, flags);
    if (hwndDlg)
        hwndDlg->AddSubview(label);
    label->Release();
}

void LMacWindow::AddStatic(int cid, const char* text, const LStaticFlags& flags, int x, int y, int w, int h)
{
    LTRACEPF("%s", "");
    appkit::Rect rect{};
    // Edges are moved to whole device pixels, which at a scale of 2 means half points. The scale
    // comes from the view, so without one the rectangle stays zero.
    if (hwndDlg)
        rect = appkit::BackingAlignedRect(appkit::MakeRect(x, y, w, h), GetBackingScaleFactor(hwndDlg),
                                          appkit::kAlignAllEdgesNearest);
    LCocoaTextStaticImpl* label = MakeStatic(cid, text, rect);
    ApplyStaticFlags(label, flags);
    if (hwndDlg)
        hwndDlg->AddSubview(label);
    label->Release();
}

void LMacWindow::SetStaticText(int cid, const char* text)
{
    LTRACEPF("%s", "");
    LASSERTTEXT(text != nullptr, "sz != nullptr");
    if (LCocoaTextStaticImpl* label = StaticOf(*this, cid))
        LTextFieldSetText(label, text ? text : "");
}

char* LMacWindow::GetStaticText(int cid, char* text) const
{
    LTRACEPF("%s", "");
    LASSERTTEXT(text != nullptr, "sz != nullptr");
    if (!text)
        return nullptr;
    // Cleared first, so the caller gets an empty string when the control is of the wrong kind.
    text[0] = 0;
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    // Hyperlinks are accepted as well as labels. The caller's buffer must hold 260 bytes, the
    // limit passed on here.
    if (dynamic_cast<LCocoaTextStaticImpl*>(view) || dynamic_cast<LCocoaHyperLinkImpl*>(view))
        LTextFieldGetText(static_cast<appkit::TextField*>(view), text, 260);
    else
        LDEBUGPF("Invalid static text control");
    return text;
}

void LMacWindow::SetStaticTextColor(int cid, LGuiColor color)
{
    LTRACEPF("%s", "");
    if (LCocoaTextStaticImpl* label = StaticOf(*this, cid))
        label->SetTextColor(ColorOf(color));
}

void LMacWindow::SetStaticTextColorAndBackground(int cid, LGuiColor color, LGuiBrush& brush)
{
    SetStaticTextColor(cid, color);
    LDebug::LogPrettyFunctionF("void LMacWindow::SetStaticTextBackgroundColor(LCocoaWindow::cid, LGuiBrush &)", false,
                               "%s", "");
    if (LCocoaTextStaticImpl* label = StaticOf(*this, cid)) {
        // A text field paints its background colour only while background drawing is switched on.
        label->SetDrawsBackground(true);
        label->SetBackgroundColor(ColorOf(brush.color));
    }
}
