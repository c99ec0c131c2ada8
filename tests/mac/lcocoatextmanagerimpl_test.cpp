/*
 * Tests how text is measured and drawn on a paint surface. Drawing goes into small bitmaps whose
 * inked pixels are examined, while the cutting of long text is checked by asking the shared text
 * manager what it laid out last. That manager keeps state between draws, so the order of the draws
 * in the trimming test matters. Box sizes are mostly derived from text measured in the same font
 * beforehand, which keeps the tests from depending on exact glyph widths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <thread>

#include "kitbase/mac/lcocoatextmanagerimpl.h"
#include "kitbase/mac/lpaintsurface.h"
#include "platform/appkit/font.h"
#include "support/paintbitmap.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"
#include "support/ui.h"

using testing::EndsWith;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

class TextDrawingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without a usable display the tests of this fixture are skipped rather than failed.
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
    }
};

// Takes edges, not a size: left 37 and right 137 give a box 100 wide.
LBoundingBox2f Box(float left, float top, float right, float bottom)
{
    LBoundingBox2f box;
    box.left = left;
    box.top = top;
    box.right = right;
    box.bottom = bottom;
    return box;
}

// As the tests below use them, alignX is 0 left, 1 centred, 2 right and 5 natural; alignY is 0
// top, 1 centred and 2 bottom; wrapping is 1 to wrap and 0 for a single line; trimming is 0 for no
// request, 2 to break at words and 3 for an ellipsis.
LDrawTextFormat Format(int alignX, int alignY, int wrapping, int trimming)
{
    LDrawTextFormat format;
    format.alignX = alignX;
    format.alignY = alignY;
    format.wrapping = wrapping;
    format.trimming = trimming;
    return format;
}

// The size of a text on one line of the context's font.
void OneLine(const LPaintContext& pd, const char* text, float& width, float& height)
{
    // Wrapping is on, but the box is far wider than any text measured here, so the line does not
    // break.
    LPaintSurface::MeasureText(pd, width, height, text, Box(0, 0, 10000, FLT_MAX), Format(0, 0, 1, 0));
}

TEST_F(TextDrawingTest, NothingIsDrawnWithoutTextOrRoom)
{
    struct Case {
        const char* text;
        int w, h;
    } cases[] = {{"", 50, 20}, {nullptr, 50, 20}, {"Text", 0, 20}, {"Text", 50, 0}, {"Text", -5, 20}};
    for (const Case& c : cases) {
        PaintBitmap bitmap(60, 30);
        LPaintSurface::DrawText(bitmap.pd, c.text, 0, 0, c.w, c.h, 0, 0, 1, 0);
        EXPECT_TRUE(bitmap.Untouched()) << c.w << " " << c.h;
    }
    // The counterpart to the cases above: the same text with room leaves ink, so an untouched
    // bitmap there means something.
    PaintBitmap bitmap(60, 30);
    LPaintSurface::DrawText(bitmap.pd, "Text", 0, 0, 50, 20, 0, 0, 1, 0);
    EXPECT_FALSE(bitmap.Untouched());
}

TEST_F(TextDrawingTest, MeasuringIgnoresTheBoxOrigin)
{
    PaintBitmap bitmap(10, 10);
    float width = 0, height = 0;
    LPaintSurface::MeasureText(bitmap.pd, width, height, "abc", Box(0, 0, 100, FLT_MAX), Format(0, 0, 1, 0));
    // A fresh context measures with the system font at size 13.
    appkit::Size expected = appkit::SizeWithSystemFont("abc", 13);
    EXPECT_NEAR(expected.width, width, 0.01);
    EXPECT_NEAR(expected.height, height, 0.01);

    // The box moves by 37 and 11 but stays 137 - 37 = 100 wide, so the size must not change.
    float movedWidth = 0, movedHeight = 0;
    LPaintSurface::MeasureText(bitmap.pd, movedWidth, movedHeight, "abc", Box(37, 11, 137, FLT_MAX),
                               Format(0, 0, 1, 0));
    EXPECT_FLOAT_EQ(width, movedWidth);
    EXPECT_FLOAT_EQ(height, movedHeight);

    // Wrapped in a narrow box the words take two lines.
    float narrowWidth = 0, narrowHeight = 0;
    // The box holds one "abc" with two pixels to spare, so the second word has to go to the next
    // line.
    LPaintSurface::MeasureText(bitmap.pd, narrowWidth, narrowHeight, "abc abc", Box(0, 0, width + 2, FLT_MAX),
                               Format(0, 0, 1, 0));
    EXPECT_FLOAT_EQ(2 * height, narrowHeight);

    // Starting at -1 shows that the zeros are written by the call and not left over.
    float none = -1, noneHeight = -1;
    LPaintSurface::MeasureText(bitmap.pd, none, noneHeight, "", Box(0, 0, 100, 100), Format(0, 0, 1, 0));
    EXPECT_EQ(0, none);
    EXPECT_EQ(0, noneHeight);
}

TEST_F(TextDrawingTest, VerticalAlignmentMovesTheTextDownTheBox)
{
    // A 12-pixel font is 14 pixels high: centred in a 40-pixel box it starts 13 pixels down,
    // aligned to the bottom 26.
    LGuiFont font(12, false, false, false, nullptr, false);
    int inkTop[3] = {0, 0, 0};
    for (int alignY = 0; alignY < 3; ++alignY) {
        PaintBitmap bitmap(100, 60);
        bitmap.pd.SetFont(font);
        if (alignY == 0) {
            // The offsets of 13 and 26 rest on a line height of 14, so the test stops here if the
            // font gives another.
            float width, height;
            OneLine(bitmap.pd, "Hg", width, height);
            ASSERT_NEAR(14, height, 0.05);
        }
        // The box runs from 10 to 10 + 40 = 50, hence the limit of 50 for the lowest ink.
        LPaintSurface::DrawText(bitmap.pd, "Hg", 0, 10, 100, 40, 0, alignY, 1, 0);
        int left, right, bottom;
        ASSERT_TRUE(bitmap.InkBounds(left, inkTop[alignY], right, bottom));
        EXPECT_LT(bottom, 50) << alignY;
    }
    // Comparing ink with ink cancels the blank space above the letters. One pixel of tolerance
    // covers rounding to whole pixels.
    EXPECT_NEAR(13, inkTop[1] - inkTop[0], 1);
    EXPECT_NEAR(26, inkTop[2] - inkTop[0], 1);
}

TEST_F(TextDrawingTest, HorizontalAlignmentPlacesEachLineInTheBox)
{
    // The second member doubles as a marker: -1 expects the ink at the left edge, -2 at the right
    // edge, and any other value is the expected middle.
    struct Case {
        int alignX;
        double centre; // of the ink, in a box from 0 to 200
    } cases[] = {{0, -1}, {1, 100}, {2, -2}, {5, -1}};
    PaintBitmap probe(10, 10);
    float width, height;
    OneLine(probe.pd, "abc", width, height);
    for (const Case& c : cases) {
        PaintBitmap bitmap(200, 20);
        LPaintSurface::DrawText(bitmap.pd, "abc", 0, 0, 200, 20, c.alignX, 0, 1, 0);
        int left, top, right, bottom;
        ASSERT_TRUE(bitmap.InkBounds(left, top, right, bottom)) << c.alignX;
        // The bounds include the last inked column, so ink from 90 to 109 has its middle at (90 +
        // 109 + 1) / 2 = 100.
        if (c.centre == -1) // left, and natural (left to right)
            EXPECT_LE(left, 1) << c.alignX;
        else if (c.centre == -2)
            EXPECT_GE(right, 200 - 2) << c.alignX;
        else
            EXPECT_NEAR(c.centre, (left + right + 1) / 2.0, 2) << c.alignX;
    }
}

TEST_F(TextDrawingTest, TrimmingCutsTheLastVisibleLineWithAnEllipsis)
{
    PaintBitmap bitmap(200, 40);
    float width, height;
    OneLine(bitmap.pd, "Hello wonderful", width, height);
    // Four pixels too narrow for "Hello wonderful" and one line high, so the second word cannot be
    // shown whole.
    int boxWidth = (int)width - 4, boxHeight = (int)std::ceil(height);
    LCocoaTextManagerImpl* engine = LCocoaTextManagerImpl::sharedTextManager();

    LPaintSurface::DrawText(bitmap.pd, "Hello wonderful world", 0, 0, boxWidth, boxHeight, 0, 0, 1, 3);
    // The drawing above went through this same shared manager, so its layout still holds that
    // text. It must be read before the next draw replaces it.
    std::string shown = engine->layoutManager().ShownText();
    EXPECT_THAT(shown, StartsWith("Hello won"));
    EXPECT_THAT(shown, EndsWith("\u2026"));
    int left, top, right, bottom;
    ASSERT_TRUE(bitmap.InkBounds(left, top, right, bottom));
    EXPECT_LT(right, boxWidth);

    // A text that fits is drawn as it is.
    LPaintSurface::DrawText(bitmap.pd, "Hello", 0, 0, boxWidth, boxHeight, 0, 0, 1, 3);
    EXPECT_EQ("Hello", engine->layoutManager().ShownText());

    // The container keeps its mode: a later draw without trimming still cuts.
    LPaintSurface::DrawText(bitmap.pd, "Hello wonderful world", 0, 0, boxWidth, boxHeight, 0, 0, 1, 0);
    EXPECT_THAT(engine->layoutManager().ShownText(), EndsWith("\u2026"));
    // Breaking at words again: the cut word goes to the hidden line.
    LPaintSurface::DrawText(bitmap.pd, "Hello wonderful world", 0, 0, boxWidth, boxHeight, 0, 0, 1, 2);
    EXPECT_EQ("Hello ", engine->layoutManager().ShownText());
}

TEST_F(TextDrawingTest, WithoutContainerModesTheTextIsCutByHand)
{
    // Switches the container's own line break modes off until the end of the test, when the old
    // value returns.
    ScopedOverride<bool> noModes(appkit::gTextContainerHasLineBreakModes, false);
    PaintBitmap bitmap(200, 60);
    float lineWidth, lineHeight;
    OneLine(bitmap.pd, "abcdef", lineWidth, lineHeight);
    float longer, unused;
    OneLine(bitmap.pd, "abcdefg", longer, unused);
    int oneLine = (int)std::ceil(lineHeight);
    int width = (int)std::ceil(lineWidth);
    // The width is rounded up to whole pixels, so this makes sure that it did not grow enough to
    // admit a seventh letter.
    ASSERT_LT(width, longer);
    LCocoaTextManagerImpl* engine = LCocoaTextManagerImpl::sharedTextManager();

    // One line holds "abcdef"; from the seventh letter on nothing shows: the last three
    // visible letters give way to the ellipsis.
    LPaintSurface::DrawText(bitmap.pd, "abcdefghij", 0, 0, width, oneLine, 0, 0, 1, 3);
    // Six letters are visible; "def" gives way to three dots, leaving six characters again. Here
    // the manager's text itself is changed, and the ellipsis is three full stops rather than one
    // character.
    EXPECT_EQ("abc...", engine->text());

    // "Hello " on the first line, "won" on the second, the rest hidden from the tenth
    // character: the cut word and the white space before it are dropped.
    float hello, wond;
    OneLine(bitmap.pd, "Hello", hello, unused);
    OneLine(bitmap.pd, "wond", wond, unused);
    int between = (int)std::ceil(hello);
    // "Hello" fits on a line but "wond" does not, so the long word breaks after "won" at the
    // latest.
    ASSERT_LT(between, wond);
    LPaintSurface::DrawText(bitmap.pd, "Hello wonderful world", 0, 0, between, (int)std::ceil(2 * lineHeight), 0, 0,
                            1, 3);
    // Nine characters are visible, "Hello won". Without the cut word and the space five remain,
    // and the dots follow them.
    EXPECT_EQ("Hello...", engine->text());

    // A text that fits stays whole.
    LPaintSurface::DrawText(bitmap.pd, "abc", 0, 0, width, oneLine, 0, 0, 1, 3);
    EXPECT_EQ("abc", engine->text());
}

TEST_F(TextDrawingTest, NoWrapInAnEmptyBox)
{
    PaintBitmap bitmap(10, 10);
    float width = 0, height = 0;
    TraceCapture trace;
    std::string text = "a rather long line that would wrap in any narrow box";
    // With wrapping off the empty box sets no limit: the text gets its full one-line size, as in
    // the very wide box below.
    LPaintSurface::MeasureText(bitmap.pd, width, height, text.c_str(), Box(0, 0, 0, 0), Format(0, 0, 0, 0));
    float oneWidth, oneHeight;
    OneLine(bitmap.pd, text.c_str(), oneWidth, oneHeight);
    EXPECT_FLOAT_EQ(oneWidth, width);
    EXPECT_FLOAT_EQ(oneHeight, height);
    EXPECT_FALSE(trace.Contains("NoWrap wrapping can't be enabled"));

    // Centring needs a box width to work with, so the combination is traced, yet not as an error.
    LPaintSurface::MeasureText(bitmap.pd, width, height, text.c_str(), Box(0, 0, 0, 0), Format(1, 0, 0, 0));
    EXPECT_TRUE(trace.Contains("NoWrap wrapping can't be enabled with non left horizontal alignment"));
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
}

TEST_F(TextDrawingTest, TextTakesTheContextsColourFontAndLines)
{
    PaintBitmap plain(200, 30), red(200, 30), underlined(200, 30);
    red.pd.colorText = LGuiColorAlpha(255, 0, 0);
    // Size 13 matches the context's default font, so the underline is the only difference from the
    // plain bitmap.
    LGuiFont lined(13, false, true, false, nullptr, false);
    underlined.pd.SetFont(lined);
    for (PaintBitmap* bitmap : {&plain, &red, &underlined})
        LPaintSurface::DrawText(bitmap->pd, "xxxx", 0, 0, 200, 30, 0, 0, 1, 0);
    int left, top, right, bottom;
    ASSERT_TRUE(red.InkBounds(left, top, right, bottom));
    int inked = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            uint32_t pixel = red.Pixel(x, y);
            // Faint pixels at the edges of the strokes are left out; the colour is judged where at
            // least about half the pixel is covered.
            if (PaintBitmap::Alpha(pixel) < 128)
                continue;
            ++inked;
            EXPECT_GE(PaintBitmap::Red(pixel), 250) << x << "," << y;
            EXPECT_LE(PaintBitmap::Green(pixel) + PaintBitmap::Blue(pixel), 6) << x << "," << y;
        }
    // Without this the loop would also pass if no pixel had been compared.
    EXPECT_GT(inked, 0);
    // "x" has no descender: the underline alone reaches below the plain text.
    int plainBottom, lineBottom;
    ASSERT_TRUE(plain.InkBounds(left, top, right, plainBottom));
    ASSERT_TRUE(underlined.InkBounds(left, top, right, lineBottom));
    EXPECT_GT(lineBottom, plainBottom);
}

TEST_F(TextDrawingTest, OtherThreadsMeasureWithAnEngineOfTheirOwn)
{
    PaintBitmap bitmap(10, 10);
    float width = 0, height = 0;
    LPaintSurface::MeasureText(bitmap.pd, width, height, "Kelvaro", Box(0, 0, 500, 500), Format(0, 0, 1, 0));
    float threadWidth = 0, threadHeight = 0;
    std::thread worker([&] {
        LPaintSurface::MeasureText(bitmap.pd, threadWidth, threadHeight, "Kelvaro", Box(0, 0, 500, 500),
                                   Format(0, 0, 1, 0));
    });
    // Joining before the comparison guarantees that the worker has finished writing the two
    // captured sizes.
    worker.join();
    // Both widths start at 0 and would compare equal if neither thread had measured anything.
    EXPECT_GT(width, 0);
    EXPECT_FLOAT_EQ(width, threadWidth);
    EXPECT_FLOAT_EQ(height, threadHeight);
}

} // namespace
