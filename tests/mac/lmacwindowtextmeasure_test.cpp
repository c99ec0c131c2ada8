/*
 * Checks text measuring, control fonts and the layout of a dialog's bottom row, both as numbers
 * and as pixels of the drawn window. Expected values are worked out here from font sizes, the
 * window's character size and the backing scale, then compared with what LMacWindow gives. The
 * Check helpers take the scale as a parameter, so the same checks serve the fixture's window at
 * scale 1 and the DISABLED_ tests at scale 2, which ExpectPassesOnScreen starts by name. Layouts
 * are read back as control frames; drawings are grabbed as a picture in which InkIn finds the
 * painted area.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/mac/lguiobjects.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/font.h"
#include "support/childprocess.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

namespace {

constexpr int kSpecial = 60;

appkit::Font LabelFont()
{
    return appkit::Font::LabelFontOfSize(appkit::SystemFontSize());
}

// Rounds halves up: 2.5 gives 3 and 2.4 gives 2. It is meant for sizes of zero or more, as the
// cast cuts towards zero and -1.6 would give -1. The sum stays in single precision, because a
// double could land on the other side of a half.
int RoundSingle(float value)
{
    return (int)(value + 0.5f);
}

// Heights of wrapped label texts at the window's scale s: one 13-point line is 13 + 2 x 4 points,
// two lines 26 + 3 x 4.
void CheckHeights(LMacWindow& window, double s)
{
    // The 21 and 38 points below hold only for a 13-point system font.
    ASSERT_EQ(appkit::SystemFontSize(), 13);
    double first = appkit::SizeWithAttributes("Primera", LabelFont()).width;
    double second = appkit::SizeWithAttributes("segunda", LabelFont()).width;
    // Room for either word but not for both.
    int narrow = (int)std::ceil(std::max(first, second) * s) + 2;
    // Makes sure the narrow case really wraps. With words of, say, 45.3 and 50.1 points at scale
    // 1, narrow is 51 + 2 = 53, well under the 95.4 of both together.
    ASSERT_LT(narrow, (first + second) * s);
    struct Case {
        const char* text;
        int width;
        int expected;
    };
    // At scale 1 the results are 21, 38, 21 and 0, at scale 2 they are 42, 76, 42 and 0. An empty
    // text has no height at all, not that of one line with its margins.
    const Case cases[] = {
        {"Una línea", 1000, (int)std::ceil(21 * s)},
        {"Primera segunda", narrow, (int)std::ceil(38 * s)},
        {"Primera segunda", 1000, (int)std::ceil(21 * s)},
        {"", 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.width));
        EXPECT_EQ(window.MeasureStaticTextHeightPixels(c.text, c.width), c.expected);
    }
}

// Widths are the ceiling of the text's width times the scale.
void CheckWidths(LMacWindow& window, double s)
{
    // Fixes the width of this one text for as long as the override lives; returning false leaves
    // other texts to the real measuring. The fraction is what makes it useful: at scale 2, 100.2
    // becomes 200.4 and then 201, while rounding before scaling would give 202.
    ScopedOverride<appkit::TextWidthHook> widths(appkit::gTextWidthHook,
                                                 [](const std::string& text, const appkit::Font&, double& width) {
                                                     if (text != "ancho")
                                                         return false;
                                                     width = 100.2;
                                                     return true;
                                                 });
    EXPECT_EQ(window.MeasureStaticTextWidthPixels("ancho"), (int)std::ceil(100.2 * s));
    window.AddButton(70, "ancho");
    // A control's own text and a text given for that control must measure the same as the bare
    // string above.
    EXPECT_EQ(window.MeasureTextWidth(70), (int)std::ceil(100.2 * s));
    EXPECT_EQ(window.MeasureTextWidth(70, "ancho"), (int)std::ceil(100.2 * s));
}

class TextMeasureTest : public WindowTest {
protected:
    RecordingWindow window;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(600, 400));
    }

    // The control must already have been added, as its handle is used directly.
    appkit::Rect FrameOf(int cid) { return LMacWindow::GetControlHandle(window.hwndDlg, cid)->Frame(); }
};

} // namespace

TEST_F(TextMeasureTest, WidthsAndWrappedHeightsAtScaleOne)
{
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 1);
    CheckWidths(window, 1);
    CheckHeights(window, 1);
}

// GoogleTest passes over names that begin with DISABLED_ unless told to run them, so this runs
// only when the test below asks for it. The scale is asserted first, so a run on the wrong screen
// fails instead of checking the wrong figures.
TEST_F(WindowTest, DISABLED_TextMeasureAtScaleTwoChild)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create(600, 400));
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 2);
    CheckWidths(window, 2);
    CheckHeights(window, 2);
    window.DestroyCommon();
}

TEST(TextMeasure, AtScaleTwo)
{
    ExpectPassesOnScreen("WindowTest.DISABLED_TextMeasureAtScaleTwoChild", "one-1440x900-2x");
}

// Refusals give 0 and name what was missing.
TEST_F(TextMeasureTest, RefusalsAreTracedAndMeasureZero)
{
    // Control 8 exists but has neither text nor font, so it gets past the lookup at which 99 fails
    // and reaches the later refusals.
    AddPlainControl(window.hwndDlg, 8);
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must capture nothing and get the
        // window as their argument.
        int (*measure)(LMacWindow&);
        const char* error;
    };
    const Case cases[] = {
        {"width of no control", [](LMacWindow& w) { return w.MeasureTextWidth(99); }, "Invalid control"},
        {"height of no control", [](LMacWindow& w) { return w.MeasureTextHeight(99, 200); }, "Invalid control"},
        {"given text, no control", [](LMacWindow& w) { return w.MeasureTextWidth(99, "abc"); }, "Invalid control"},
        {"own text of a view without text", [](LMacWindow& w) { return w.MeasureTextWidth(8); },
         "Control has no text"},
        {"static text of a view without text", [](LMacWindow& w) { return w.MeasureStaticTextHeightPixels(8, 100); },
         "Control has no text"},
        {"given text, view without font", [](LMacWindow& w) { return w.MeasureTextWidth(8, "abc"); },
         "Control has invalid font"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that exactly one error line can be asked of each.
        TraceCapture trace;
        EXPECT_EQ(c.measure(window), 0);
        std::vector<std::string> errors = trace.ErrorLines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], testing::HasSubstr(c.error));
    }
}

TEST_F(TextMeasureTest, CheckBoxWidthIsItsTextAndThreeCharacters)
{
    window.AddCheckBox(9, "Guardar al salir");
    // The three characters are added as one rounded sum: a character width of 7.2 gives 21.6, so
    // 22 pixels on top of the text.
    EXPECT_EQ(window.MeasureCheckBoxWidthPixels(9),
              window.MeasureStaticTextWidthPixels("Guardar al salir") + (int)(3 * window.charWidthPixels + 0.5f));
}

// The bottom row: Help at the left, OK at the right, Cancel left of OK, the extra button left of
// Cancel; each moved as a push button (its frame 6 pixels wider at each side).
TEST_F(TextMeasureTest, BottomRowWithTheSpecialButton)
{
    window.AddOkCancelHelp();
    window.AddSpecialButton(kSpecial, "Más opciones");
    const float cw = window.charWidthPixels, ch = window.charHeightPixels;
    const int right = 600, height = 400;
    window.LayoutOkCancelHelpSpecial(kSpecial, 0, 0, right, height);
    // The row is worked out from the right edge inwards, each step rounded by itself. With cw 7
    // and ch 16, h is 20, top is 400 - 20 - 15 = 365 and okRight is 600 - 14 = 586. An OK button
    // 80 wide then starts at 506, and Cancel ends 9 pixels before it, at 497.
    const int h = RoundSingle(1.23f * ch);
    const int top = height - h - RoundSingle(0.94f * ch);
    const int okRight = right - RoundSingle(2 * cw);
    const int okLeft = okRight - window.MeasureOkButtonWidthPixels();
    const int cancelRight = okLeft - RoundSingle(1.25f * cw);
    const int cancelLeft = cancelRight - window.MeasureCancelButtonWidthPixels();
    const int specialRight = cancelLeft - RoundSingle(1.25f * cw);
    // From layout rectangle to frame: 6 more at the left and right, 1 above and 2 below. In the
    // example above, 506, 365, 80 x 20 becomes 500, 364, 92 x 23.
    EXPECT_EQ(FrameOf(IDOK), appkit::MakeRect(okLeft - 6, top - 1, okRight - okLeft + 12, h + 3));
    EXPECT_EQ(FrameOf(IDCANCEL), appkit::MakeRect(cancelLeft - 6, top - 1, cancelRight - cancelLeft + 12, h + 3));
    EXPECT_EQ(FrameOf(kSpecial).MaxX(), specialRight + 6);
    EXPECT_EQ(FrameOf(kSpecial).size.width, window.MeasureButtonWidthPixels(kSpecial) + 12);
    EXPECT_EQ(FrameOf(IDHELP).origin.x, RoundSingle(2 * cw) - 6);
}

TEST_F(TextMeasureTest, WithoutOkCancelEndsAtTheRowsRightEdge)
{
    window.AddCancel(0, 0, 80);
    window.AddCheckBox(kSpecial, "Recordar");
    const int right = 500;
    window.LayoutOkCancelHelpSpecial(kSpecial, 0, 0, right, 300);
    // Cancel takes the place that OK has otherwise. With cw 7 its layout edge is 500 - 14 = 486,
    // and its frame ends at 492.
    EXPECT_EQ(FrameOf(IDCANCEL).MaxX(), right - RoundSingle(2 * window.charWidthPixels) + 6);
    // A check box is as wide as its text and three characters.
    EXPECT_EQ(FrameOf(kSpecial).size.width, window.MeasureStaticTextWidthPixels("Recordar") +
                                                 RoundSingle(3 * window.charWidthPixels) + 4);

    TraceCapture trace;
    AddPlainControl(window.hwndDlg, 61);
    // A plain view is not accepted as the extra button; the layout call traces that.
    window.LayoutOkCancelHelpSpecial(61, 0, 0, right, 300);
    EXPECT_TRUE(trace.Contains("Button 61 is not special"));
}

// Reading a control's font: the family, the size in device pixels, bold and italic; a view
// without a font of its own gives the label font.
TEST_F(TextMeasureTest, ControlFontsReadBack)
{
    window.AddButton(9, "Negrita");
    // The three flags after the size are bold, underline and italic, as the traits read below and
    // the underlined font in a later test show.
    LGuiFont bold(15, true, false, true, "DejaVu Sans", false);
    ASSERT_TRUE(bold.IsValid());
    window.SetControlFont(LMacWindow::GetControlHandle(window.hwndDlg, 9), bold);
    LGuiFont read;
    LMacWindow::GetControlFont(LMacWindow::GetControlHandle(window.hwndDlg, 9), read);
    ASSERT_TRUE(read.IsValid());
    EXPECT_EQ(read.GetSizef(), 15);
    EXPECT_EQ(read.font.SymbolicTraits(), appkit::kFontBoldTrait | appkit::kFontItalicTrait);
    EXPECT_EQ(read.font.FamilyName(), "DejaVu Sans");

    AddPlainControl(window.hwndDlg, 8);
    TraceCapture trace;
    // read still holds the bold italic font from above, so size 13 without traits proves that it
    // was overwritten.
    LMacWindow::GetControlFont(LMacWindow::GetControlHandle(window.hwndDlg, 8), read);
    EXPECT_EQ(read.GetSizef(), 13);
    EXPECT_EQ(read.font.SymbolicTraits(), 0u);
    EXPECT_TRUE(trace.Contains("This class of controls is not supported now"));
    window.SetControlFont(LMacWindow::GetControlHandle(window.hwndDlg, 8), bold);
    // Counted over both the reading and the setting on control 8.
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
}

namespace {

// The smallest rectangle of pixels in the band that differ from the background colour.
appkit::Rect InkIn(const ui::Picture& picture, int left, int top, int right, int bottom, uint32_t background)
{
    // The bounds start inside out, so the first differing pixel sets all four. In a band from 0 to
    // 10, x0 starts at 10 and x1 at -1; a single pixel at 4 makes both 4, hence the + 1 in the
    // width. right and bottom are exclusive, and the band is clipped to the picture, so callers
    // may pass edges beyond it.
    int x0 = right, y0 = bottom, x1 = left - 1, y1 = top - 1;
    for (int y = std::max(0, top); y < std::min(bottom, picture.height); y++)
        for (int x = std::max(0, left); x < std::min(right, picture.width); x++)
            if (picture.At(x, y) != background) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // With no differing pixel x1 is still below x0, and the result is an empty rectangle.
    return x1 < x0 ? appkit::Rect{} : appkit::MakeRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// The row of buttons drawn: each body lies on its layout rectangle (in device pixels).
void CheckButtonRowPicture(RecordingWindow& window, double s)
{
    window.AddOkCancelHelp();
    window.AddSpecialButton(kSpecial, "Más opciones");
    int width = 0, height = 0;
    window.GetClientSize(width, height);
    window.LayoutOkCancelHelpSpecial(kSpecial, 0, 0, width, height);
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    ui::Picture picture = ui::GrabView(*window.hwndDlg);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    // Taken near the top left corner, away from the row at the bottom. InkIn compares exactly, so
    // the background has to be one even colour.
    uint32_t background = picture.At(2, 2);
    for (int cid : {IDOK, IDCANCEL, kSpecial}) {
        SCOPED_TRACE(CommandName(cid));
        int x = 0, y = 0, w = 0, h = 0;
        window.GetControlPixels(cid, x, y, w, h);
        // The layout rectangle: the frame less the push button's margins.
        appkit::Rect body = appkit::MakeRect(x + (int)(6 * s), y + (int)(1 * s), w - (int)(12 * s), h - (int)(3 * s));
        // Looks 4 pixels beyond the frame on each side, so that a body drawn too far out is
        // noticed rather than cut off at the frame.
        appkit::Rect ink = InkIn(picture, x - 4, y - 4, x + w + 4, y + h + 4, background);
        EXPECT_NEAR(ink.MinX(), body.MinX(), s);
        EXPECT_NEAR(ink.MaxX(), body.MaxX(), s);
        EXPECT_NEAR(ink.MinY(), body.MinY(), 2 * s);
        EXPECT_NEAR(ink.MaxY(), body.MaxY(), 2 * s);
        // The title is drawn inside the body: more than a frame's two colours.
        int inner = 0;
        // Scans the middle row of the body, staying 4 pixels clear of its sides, and counts pixels
        // that differ from the first one. A button drawn without its title would pass the edge
        // checks but leave this count at 0.
        for (int px = (int)body.MinX() + 4; px < (int)body.MaxX() - 4; px++)
            if (picture.At(px, (int)(body.MinY() + body.size.height / 2)) != picture.At((int)body.MinX() + 4, (int)(body.MinY() + body.size.height / 2)))
                inner++;
        EXPECT_GT(inner, 0);
    }
}

} // namespace

// A font given to a label: its size, a third of it between lines and no line taller than the
// font, the line breaking kept; the label's own text and font serve measuring.
TEST_F(TextMeasureTest, StaticTextTakesAFontWithItsLineSpacing)
{
    window.AddStatic(20, "Primera segunda", LStaticFlags(2, 0));
    window.AddStatic(21, "Primera segunda");
    auto* cut = dynamic_cast<LCocoaTextStaticImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, 20));
    auto* label = dynamic_cast<LCocoaTextStaticImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, 21));
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(label, nullptr);
    struct Case {
        LCocoaTextStaticImpl* view;
        int size;
        double spacing;
        appkit::FieldLineBreak lineBreak;
    };
    // The spacing is a third of the size, cut to whole points: 13 gives 4, 18 gives 6 and 11 gives
    // 3. The order matters, as label takes two fonts in turn and must end with 11 points for the
    // measuring after the loop.
    const Case cases[] = {
        {cut, 13, 4, appkit::FieldLineBreak::TruncateTail},
        {label, 18, 6, appkit::FieldLineBreak::Clip},
        {label, 11, 3, appkit::FieldLineBreak::Clip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TraceCapture trace;
        window.SetControlFont(c.view, LGuiFont(c.size, true, false, false, nullptr, false));
        EXPECT_EQ(trace.ErrorLines().size(), 0u);
        EXPECT_EQ(c.view->LineSpacing(), c.spacing);
        EXPECT_EQ(c.view->MaximumLineHeight(), c.size);
        EXPECT_EQ(c.view->LineBreak(), c.lineBreak);
        LGuiFont read;
        LMacWindow::GetControlFont(c.view, read);
        EXPECT_EQ(read.GetSizef(), c.size);
        EXPECT_NE(read.font.SymbolicTraits() & appkit::kFontBoldTrait, 0u);
    }
    // Measured in its own font: one line of 11 points is 11 + 2 x 3.
    TraceCapture trace;
    appkit::Font eleven = label->GetFont();
    // No scale factor is needed, since the fixture's window is at scale 1.
    EXPECT_EQ(window.MeasureTextWidth(21),
              (int)std::ceil(appkit::SizeWithAttributes("Primera segunda", eleven).width));
    EXPECT_EQ(window.MeasureStaticTextHeightPixels(21, 1000), 17);
    EXPECT_TRUE(trace.ErrorLines().empty());

    // An underlined font underlines the label's whole text.
    window.SetControlFont(label, LGuiFont(13, false, true, false, nullptr, false));
    appkit::View::WholeTextAttributes attributes;
    ASSERT_TRUE(label->GetWholeTextAttributes(attributes));
    EXPECT_TRUE(attributes.underline);
}

// Two wrapped lines of a 13-point label lie 13 + 4 pixels apart once the font is set.
TEST_F(TextMeasureTest, LabelLinesLieAFontAndAThirdApart)
{
    appkit::Font font = LabelFont();
    int word = (int)std::ceil(appkit::SizeWithAttributes("Hola", font).width);
    window.AddStatic(22, "Hola Hola");
    auto* label = dynamic_cast<LCocoaTextStaticImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, 22));
    ASSERT_NE(label, nullptr);
    // Wide enough for one word but not for two, so the text breaks at the space; 60 leaves height
    // for both lines.
    label->SetFrame(appkit::MakeRect(10, 10, word + 6, 60));
    window.SetControlFont(label, LGuiFont(13, false, false, false, nullptr, false));
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    ui::Picture picture = ui::GrabView(*label);
    uint32_t background = picture.At(0, picture.height - 1);
    // Row 20 parts the two lines: the first takes 13 points from the top, and the second starts 17
    // further down.
    appkit::Rect first = InkIn(picture, 0, 0, picture.width, 20, background);
    appkit::Rect second = InkIn(picture, 0, 20, picture.width, picture.height, background);
    ASSERT_GT(first.size.height, 0);
    ASSERT_GT(second.size.height, 0);
    // Both lines hold the same word, so their ink has the same shape and the distance between the
    // tops is exactly the line distance, 13 + 4.
    EXPECT_EQ(second.MinY() - first.MinY(), 17);
    EXPECT_EQ(second.size.height, first.size.height);
}

TEST_F(TextMeasureTest, PictureOfAButtonRowAtScaleOne)
{
    CheckButtonRowPicture(window, 1);
}

TEST_F(WindowTest, DISABLED_ButtonRowPictureAtScaleTwoChild)
{
    RecordingWindow window;
    // Pixels: the row needs twice the room.
    ASSERT_TRUE(window.Create(1200, 800));
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 2);
    CheckButtonRowPicture(window, 2);
    window.DestroyCommon();
}

// Gives the picture check its own run on the 2x screen, where the disabled test above first
// asserts the scale.
TEST(TextMeasure, PictureOfAButtonRowAtScaleTwo)
{
    ExpectPassesOnScreen("WindowTest.DISABLED_ButtonRowPictureAtScaleTwoChild", "one-1440x900-2x");
}
