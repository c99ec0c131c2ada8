// How much room texts, labels, check boxes and push buttons need before a dialog places them, in
// window pixels; the bottom row of dialog buttons with one extra button; reading and applying a
// control's font.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lguiobjects.h"
#include "platform/appkit/font.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/textlayout.h"

namespace {

// The smallest width of OK and Cancel, in points.
constexpr int kMinimumDialogButtonWidth = 96;

// Sized in points, so callers scale the result to pixels themselves. It also stands in for a
// control whose font is nil.
appkit::Font LabelFont()
{
    return appkit::Font::LabelFontOfSize(appkit::SystemFontSize());
}

// Rounding up keeps a fraction of a pixel from cutting the text: 80.6 becomes 81, while 80.0 stays
// 80.
int Ceiling(double value)
{
    return (int)std::ceil(value);
}

// v in single precision, plus 0.5, truncated.
int RoundSingle(float value)
{
    // Adding half before the cast rounds a positive value to the nearest pixel: 18.45 gives 18 and
    // 18.5 gives 19. The cast drops the fraction towards zero, so -1.6 would give -1.
    return (int)(value + 0.5f);
}

// A scroll container stands for its document view.
LWindowHandle ControlOf(LWindowHandle view)
{
    // A null view fails the cast and comes back as null. A scroll container without a document
    // view comes back as itself.
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(view))
        if (LWindowHandle document = scroll->DocumentView())
            return document;
    return view;
}

// The font of the window's control for measuring: false (traced) for an unknown id or a control
// without a font.
bool MeasuringFont(const LMacWindow& window, int id, appkit::Font& font)
{
    // The id is resolved first, because ControlOf returns null for null and the result is
    // dereferenced just below.
    LWindowHandle control = LMacWindow::GetControlHandle(window.hwndDlg, id);
    if (!control) {
        LDebug::Log("Invalid control", true);
        return false;
    }
    control = ControlOf(control);
    if (!control->RespondsToFont()) {
        LDebug::Log("Control has invalid font", true);
        return false;
    }
    // A control may support fonts and still have none set. Falling back to the label font lets the
    // measurement go on instead of reporting failure.
    font = control->GetFont();
    if (font.IsNil())
        font = LabelFont();
    return true;
}

// Whole pixels a button needs: the intrinsic width and the padding in points, truncated, then
// times the scale, truncated.
int ButtonWidthPixels(const LCocoaButtonImpl& button, double padding, double s)
{
    // The truncation happens twice and the order matters. An intrinsic width of 80.7 with padding
    // 2 is 82.7, cut to 82 points, which is 164 pixels at scale 2; scaling first would give 165.
    return (int)(s * (int)(button.IntrinsicContentSize().width + padding));
}

} // namespace

// ---- text

int LMacWindow::MeasureStaticTextWidthPixels(const char* text) const
{
    // The text size comes back in points, so it is scaled before rounding: 40.3 points at scale 2
    // are 80.6, returned as 81 pixels.
    double s = GetBackingScaleFactor(hwndDlg);
    return Ceiling(appkit::SizeWithAttributes(LMacNSStringFromString(text), LabelFont()).width * s);
}

// Wraps in the label font, whatever font the control that later shows the text has.
int LMacWindow::MeasureStaticTextHeightPixels(const char* text, int width) const
{
    return MeasureTextHeight(LabelFont(), text, width);
}

// Unlike the overload taking a text, this measures in the control's own font.
int LMacWindow::MeasureStaticTextWidthPixels(int id) const
{
    return MeasureTextWidth(id);
}

int LMacWindow::MeasureStaticTextHeightPixels(int id, int width) const
{
    return MeasureTextHeight(id, width);
}

// Measures a text the control need not be showing yet, in that control's font. Without a usable
// font the answer is 0, which callers can't tell from an empty text.
int LMacWindow::MeasureTextWidth(int id, const char* text) const
{
    appkit::Font font;
    if (!MeasuringFont(*this, id, font))
        return 0;
    double s = GetBackingScaleFactor(hwndDlg);
    return Ceiling(appkit::SizeWithAttributes(LMacNSStringFromString(text), font).width * s);
}

namespace {

// The control's own text: false (traced) for an unknown id or a control without text.
bool OwnText(const LMacWindow& window, int id, std::string& text)
{
    // Text is read through ControlOf, so for a scrolling control it is the document view's text
    // that is measured.
    LWindowHandle control = LMacWindow::GetControlHandle(window.hwndDlg, id);
    if (!control) {
        LDebug::Log("Invalid control", true);
        return false;
    }
    if (!ControlOf(control)->GetOwnText(text)) {
        LDebug::Log("Control has no text", true);
        return false;
    }
    return true;
}

} // namespace

// The control is looked up twice, once for its text and once for its font; failing either lookup
// gives 0.
int LMacWindow::MeasureTextWidth(int id) const
{
    std::string text;
    return OwnText(*this, id, text) ? MeasureTextWidth(id, text.c_str()) : 0;
}

// The width is in pixels and is converted to points further down, in the overload that takes a
// font.
int LMacWindow::MeasureTextHeight(int id, const char* text, int width) const
{
    appkit::Font font;
    return MeasuringFont(*this, id, font) ? MeasureTextHeight(font, text, width) : 0;
}

int LMacWindow::MeasureTextHeight(int id, int width) const
{
    std::string text;
    return OwnText(*this, id, text) ? MeasureTextHeight(id, text.c_str(), width) : 0;
}

// Takes from the layout just the number of wrapped lines and works out the height from the point
// size. For 3 lines at 13 points the gap is floor(13 / 3) = 4, so the height is 3 * 13 + 4 * 4 =
// 55 points, or 110 pixels at scale 2.
int LMacWindow::MeasureTextHeight(const appkit::Font& font, const char* text, int width) const
{
    double s = GetBackingScaleFactor(hwndDlg);
    // Wrapped at the width in points, without line-fragment padding, with room for every line.
    appkit::TextLayout layout;
    layout.SetText(LMacNSStringFromString(text));
    layout.SetFont(font);
    // The scale is a double, so the division keeps fractions: 301 pixels at scale 2 wrap at 150.5
    // points.
    layout.SetContainerSize(appkit::Size{width / s, (double)FLT_MAX});
    if (layout.GlyphCount() == 0)
        return 0;
    // An empty text has already left with 0; otherwise the formula would still charge it for one
    // gap.
    int lines = layout.LineFragmentCount();
    double p = font.PointSize();
    // There is one more gap than there are lines: one above, one below and one between each pair.
    // The gap must stay equal to the line spacing SetControlFont gives labels, or measured labels
    // would no longer fit.
    double points = lines * p + (lines + 1) * std::floor(p / 3);
    return Ceiling(points * s);
}

// ---- buttons

int LMacWindow::MeasureButtonWidthPixels(const char* text) const
{
    // Measures through a temporary button that is never put into a window. Text and type have to
    // be set before its intrinsic size is asked, since both belong to what is measured.
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    auto* button = new LCocoaButtonImpl(appkit::Rect{}, nullptr);
    button->setText(text);
    button->setTypePushButton();
    int width = ButtonWidthPixels(*button, 0.5, GetBackingScaleFactor(hwndDlg));
    // Gives back the reference that came with new; the width is already taken.
    button->Release();
    return width;
}

// Measures the existing button as it stands, with 2 points of padding where the overload taking a
// text uses 0.5. An unknown id or a control of another class gives 0.
int LMacWindow::MeasureButtonWidthPixels(int id) const
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", id);
    auto* button = dynamic_cast<LCocoaButtonImpl*>(GetControlHandle(hwndDlg, id));
    return button ? ButtonWidthPixels(*button, 2, GetBackingScaleFactor(hwndDlg)) : 0;
}

// The minimum is in points and scaled here: at scale 2 a button needing 150 pixels gets 192, one
// needing 210 keeps 210. A missing OK button still yields the minimum, so callers check for it
// first.
int LMacWindow::MeasureOkButtonWidthPixels() const
{
    return std::max(MeasureButtonWidthPixels(IDOK), (int)(kMinimumDialogButtonWidth * GetBackingScaleFactor(hwndDlg)));
}

int LMacWindow::MeasureCancelButtonWidthPixels() const
{
    return std::max(MeasureButtonWidthPixels(IDCANCEL),
                    (int)(kMinimumDialogButtonWidth * GetBackingScaleFactor(hwndDlg)));
}

// The caption is measured in the label font, and three character widths are added beside it: at
// 7.3 pixels each that is 21.9, rounded to 22. If the id is no button the text stays empty and
// just that addition remains.
int LMacWindow::MeasureCheckBoxWidthPixels(int id) const
{
    char text[LSTR] = "";
    if (auto* button = dynamic_cast<LCocoaButtonImpl*>(GetControlHandle(hwndDlg, id)))
        button->getText(text);
    return MeasureStaticTextWidthPixels(text) + (int)(3 * charWidthPixels + 0.5f);
}

// Picks the measurement by the control's class. A result of 0 means there is nothing to fit: no
// control, no text or a kind not handled here.
int LMacWindow::MeasureControlWidthForTextPixels(int id) const
{
    LWindowHandle control = GetControlHandle(hwndDlg, id);
    if (!control) {
        LDebug::Log("Invalid control", true);
        return 0;
    }
    if (auto* button = dynamic_cast<LCocoaButtonImpl*>(control)) {
        char text[LSTR] = "";
        button->getText(text);
        // Tested before the type, because an empty check box would otherwise report the three
        // character widths.
        if (!text[0])
            return 0;
        if (button->isTypeCheckBox() || button->isTypeRadioButton())
            return MeasureCheckBoxWidthPixels(id);
        return button->isTypePushButton() ? MeasureButtonWidthPixels(id) : 0;
    }
    if (auto* field = dynamic_cast<appkit::TextField*>(control)) {
        std::string text;
        if (!field->GetOwnText(text) || text.empty())
            return 0;
        // The cell draws inside its frame: what it keeps at the sides is room the text lacks.
        const appkit::Rect bounds = appkit::MakeRect(0, 0, 1000, 100);
        // The 1000 by 100 frame is just a probe. If the cell draws 996 wide inside it, the padding
        // is 4 points, or 8 pixels at scale 2.
        const double padding = bounds.size.width - field->DrawingRectForBounds(bounds).size.width;
        return MeasureTextWidth(id, text.c_str()) + Ceiling(padding * GetBackingScaleFactor(hwndDlg));
    }
    return 0;
}

// Grows a control but does not shrink it, and returns the pixels added so that a caller can move
// what stands beside it.
int LMacWindow::WidenControlToText(int id, bool keepRightEdge)
{
    const int need = MeasureControlWidthForTextPixels(id);
    int x = 0, y = 0, w = 0, h = 0;
    GetControlPixels(id, x, y, w, h);
    if (need <= w)
        return 0;
    const int extra = need - w;
    LTRACEPF("ID: %d, %d more pixels for its text", id, extra);
    // With x 100, width 80 and a need of 110, extra is 30. Keeping the right edge moves x to 70,
    // so the control still ends at 180.
    MoveControlPixels(id, keepRightEdge ? x - extra : x, y, need, h);
    return extra;
}

// Places OK, Cancel and the special button from right to left, with edge as the right limit for
// the next one. An absent OK or Cancel takes no room, and the others move up.
void LMacWindow::LayoutOkCancelHelpSpecial(int specialId, int x, int y, int right, int height)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // With a character height of 15, the buttons are 18 high (18.45) and the margin below is 14
    // (14.1). In an area with y 0 and height 400, top is 368.
    int buttonHeight = RoundSingle(1.23f * charHeightPixels);
    int top = y + height - buttonHeight - RoundSingle(0.94f * charHeightPixels);
    // Help is square, its side being the button height, and stands at the left, outside the
    // running edge.
    if (GetControlHandle(hwndDlg, IDHELP))
        MoveControlPixels(IDHELP, x + RoundSingle(2 * charWidthPixels), top, buttonHeight, buttonHeight);
    // With right at 600 and a character width of 7, edge starts at 586 and gap is 9. An OK button
    // 96 wide then goes to 490 and leaves edge at 481.
    int edge = right - RoundSingle(2 * charWidthPixels);
    int gap = RoundSingle(1.25f * charWidthPixels);
    if (GetControlHandle(hwndDlg, IDOK)) {
        int w = MeasureOkButtonWidthPixels();
        edge -= w;
        MoveControlPixels(IDOK, edge, top, w, buttonHeight);
        edge -= gap;
    }
    if (GetControlHandle(hwndDlg, IDCANCEL)) {
        int w = MeasureCancelButtonWidthPixels();
        // Continuing the example, a Cancel button 96 wide goes to 385, and edge moves on to 376.
        MoveControlPixels(IDCANCEL, edge - w, top, w, buttonHeight);
        edge -= w + gap;
    }
    // A missing control and one that is no button both end here as null. Help, OK and Cancel are
    // already placed by then.
    auto* special = dynamic_cast<LCocoaButtonImpl*>(GetControlHandle(hwndDlg, specialId));
    if (!special) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Button %d is not special", specialId);
        return;
    }
    int w = 0;
    if (special->isTypeCheckBox()) {
        char text[LSTR];
        special->getText(text);
        w = MeasureStaticTextWidthPixels(text) + RoundSingle(3 * charWidthPixels);
    } else {
        w = MeasureButtonWidthPixels(specialId);
    }
    MoveControlPixels(specialId, edge - w, top, w, buttonHeight);
}

// ---- fonts

void LMacWindow::GetControlFont(LWindowHandle view, LGuiFont& font)
{
    LDebug::LogPrettyFunctionF("static void LMacWindow::GetControlFont(LControlHandle, LGuiFont &)", false, "%s", "");
    // A null view is tolerated: the label font then supplies family, size and traits.
    LWindowHandle control = ControlOf(view);
    appkit::Font cocoaFont;
    if (control && control->RespondsToFont())
        cocoaFont = control->GetFont();
    else
        LDebug::Log("This class of controls is not supported now. Add another else statement to get font for this "
                    "kind on class properly or system font will be used.",
                    false);
    if (cocoaFont.IsNil())
        cocoaFont = LabelFont();
    // The caller's font is left as it was, since it is written just once, at the very end.
    if (cocoaFont.IsNil()) {
        LDebug::Log("Can't detect control's cocoa font", true);
        return;
    }
    char family[LSTR];
    utf8strlcpy(family, cocoaFont.FamilyName().c_str(), LSTR);
    unsigned traits = cocoaFont.SymbolicTraits();
    appkit::View::WholeTextAttributes attributes;
    // When the attributes can't be read they are reset, so a partly filled answer can't add an
    // underline or strikeout.
    if (!control || !control->GetWholeTextAttributes(attributes)) {
        LDebug::Log("Can't find text of control", false);
        attributes = appkit::View::WholeTextAttributes();
    }
    double s = GetBackingScaleFactor(view);
    LGuiFont made;
    // Points become pixels and the fraction is dropped: 12.3 points at scale 2 are 24.6, kept as
    // 24. SetControlFont divides by the scale on the way back.
    made.CocoaFontCreate(family, (float)(int)(s * cocoaFont.PointSize()), (traits & appkit::kFontBoldTrait) != 0,
                         (traits & appkit::kFontItalicTrait) != 0, 0);
    // Underline and strikeout belong to the text and not to the font's traits, so they are carried
    // over separately.
    made.bUnderline = attributes.underline;
    made.bStrikeout = attributes.strikethrough;
    font.SetFont(made);
}

// Takes the size in pixels and gives the control a font in points. An invalid font leaves the
// control unchanged, without a trace.
void LMacWindow::SetControlFont(LWindowHandle view, const LGuiFont& font)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::SetControlFont(LControlHandle, LGuiFont &)", false, "%s", "");
    LWindowHandle control = view ? ControlOf(view) : nullptr;
    if (!control || !control->RespondsToFont()) {
        LDebug::Log("This class of controls is not supported now. Add another else statement to set font for this "
                    "kind on class properly",
                    true);
        return;
    }
    if (!font.IsValid())
        return;
    // Before the window has a view, the control itself supplies the scale.
    double s = GetBackingScaleFactor(hwndDlg ? hwndDlg : control);
    // A size of 26 pixels at scale 2 becomes 13 points.
    appkit::Font cocoaFont = appkit::Font::ConvertToSize(font.font, font.GetSizef() / s);
    control->SetFont(cocoaFont);
    if (auto* label = dynamic_cast<LCocoaTextStaticImpl*>(control)) {
        // A third of the size between lines, so that a label sized by MeasureTextHeight shows
        // every line; its line breaking stays.
        double p = cocoaFont.PointSize();
        label->SetLineSpacing(std::floor(p / 3), p);
    }
    if (font.IsUnderlined() || font.IsStrikeout()) {
        // The current attributes are read first and combined with the font's, so an underline
        // already there survives. A font without underline or strikeout therefore doesn't remove
        // them.
        appkit::View::WholeTextAttributes attributes;
        control->GetWholeTextAttributes(attributes);
        attributes.underline = attributes.underline || font.IsUnderlined();
        attributes.strikethrough = attributes.strikethrough || font.IsStrikeout();
        if (!control->SetWholeTextAttributes(attributes))
            LDebug::Log("Can't find text of control.", true);
    }
}

void LMacWindow::FontCreateFromWindow(LGuiFont& font, float size, const char* name, int bold, int italic,
                                      int underline, int strikeout)
{
    font.CreateFromDialog(hwndDlg, size, name, bold, italic, underline, strikeout);
}
