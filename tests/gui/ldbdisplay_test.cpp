#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/gui/ldbdisplay.h"
#include "mac/lwindowtestsupport.h"
#include "support/paintbitmap.h"
#include "support/tracecapture.h"

namespace {

constexpr int kMeter = 300;
constexpr int kBarHeight = 12;

LDBMultiChannel<LdB<signed char>> Levels(std::vector<int> values)
{
    LDBMultiChannel<LdB<signed char>> levels((chancount_t)values.size());
    for (size_t c = 0; c < values.size(); c++)
        levels[(chancount_t)c] = LdB<signed char>((signed char)values[c]);
    return levels;
}

// A meter that counts its paints.
class CountingMeter : public LDBDisplayHorizontal {
public:
    int paints = 0;
    void Paint(LPaintContext& pd) override
    {
        paints++;
        LDBDisplayHorizontal::Paint(pd);
    }
};

// A window with a meter 100 pixels wide (the bar spans the whole control).
class LevelDisplayTest : public WindowTest {
protected:
    RecordingWindow window;
    CountingMeter meter;
    double s = 1;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(400, 300));
        s = LMacWindow::GetBackingScaleFactor(window.hwndDlg);
        ASSERT_NE(window.AddDBDisplay(kMeter), nullptr);
        meter.Init(window, kMeter);
        window.MoveControlPixels(kMeter, 10, 10, 100, kBarHeight);
        ASSERT_EQ(meter.widthPixels, 100);
        ASSERT_EQ(meter.heightPixels, kBarHeight);
    }
    void TearDown() override
    {
        meter.DestroyPaintControl();
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    appkit::View* View() { return LMacWindow::GetControlHandle(window.hwndDlg, kMeter); }

    // The meter painted into a bitmap of its size after taking the levels.
    std::unique_ptr<PaintBitmap> PaintWith(std::vector<int> values)
    {
        meter.SetLevel(Levels(values));
        auto bitmap = std::make_unique<PaintBitmap>(meter.widthPixels, meter.heightPixels);
        meter.Paint(bitmap->pd);
        return bitmap;
    }
};

uint32_t Rgb(uint32_t pixel)
{
    return pixel & 0xFFFFFF;
}

std::string Hex(uint32_t rgb)
{
    char text[16];
    snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

// The colour of a column at a row: its components within one of the expected ones, opaque.
void ExpectColour(const PaintBitmap& bitmap, int x, int y, int red, int green, int blue)
{
    uint32_t p = bitmap.Pixel(x, y);
    EXPECT_EQ(PaintBitmap::Alpha(p), 255) << "x " << x << " y " << y;
    EXPECT_NEAR(PaintBitmap::Red(p), red, 1) << "x " << x << " y " << y << " " << Hex(Rgb(p));
    EXPECT_NEAR(PaintBitmap::Green(p), green, 1) << "x " << x << " y " << y << " " << Hex(Rgb(p));
    EXPECT_NEAR(PaintBitmap::Blue(p), blue, 1) << "x " << x << " y " << y << " " << Hex(Rgb(p));
}

} // namespace

TEST_F(LevelDisplayTest, LevelsMapToColumnsOfAHundredPixelBar)
{
    meter.CalculateColours(100, false);
    struct Case {
        int db;
        int column;
    } cases[] = {{-48, 0}, {-27, 35}, {-20, 46}, {-6, 70}, {0, 80}, {11, 98}, {12, 99}};
    for (const Case& c : cases)
        EXPECT_EQ(meter.dbToPixel[(size_t)(c.db - meter.dbMin)], c.column) << c.db << " dB";
    // The mapping itself: nothing below the lowest level, the whole length above the highest.
    EXPECT_EQ(meter.LevelToPixels(-127, 100), 0);
    EXPECT_EQ(meter.LevelToPixels(13, 100), 100);
}

TEST_F(LevelDisplayTest, ColumnsRunFromGreenThroughYellowToOrangeThenBlackThenRed)
{
    meter.CalculateColours(100, false);
    struct Case {
        int column;
        int red, green, blue;
    } cases[] = {
        {0, 7, 103, 0},    {17, 117, 176, 0}, {35, 234, 255, 0}, {36, 234, 251, 0},
        {69, 239, 123, 0}, {70, 0, 0, 0},     {71, 255, 20, 37}, {99, 255, 20, 37},
    };
    for (const Case& c : cases) {
        const LGuiColor& colour = meter.columnColours[(size_t)c.column];
        EXPECT_EQ(colour.rgb.red, c.red << 8) << "column " << c.column;
        EXPECT_EQ(colour.rgb.green, c.green << 8) << "column " << c.column;
        EXPECT_EQ(colour.rgb.blue, c.blue << 8) << "column " << c.column;
    }

    // Painted at 0 dB the bar uncovers columns 0 to 79, drawn one pixel in from the left edge.
    auto bitmap = PaintWith({0});
    const int row = kBarHeight / 2;
    for (const Case& c : cases)
        if (c.column < 80)
            ExpectColour(*bitmap, 1 + c.column, row, c.red, c.green, c.blue);
    ExpectColour(*bitmap, 1 + 79, row, 255, 20, 37);
    // Past the level only the black background.
    ExpectColour(*bitmap, 1 + 80, row, 0, 0, 0);
    ExpectColour(*bitmap, 99, row, 0, 0, 0);
}

TEST_F(LevelDisplayTest, QuietLevelsShowOnlyBlackAndLoudOnesFillTheBar)
{
    for (int quiet : {-48, -60, -127}) {
        auto bitmap = PaintWith({quiet});
        int blackPixels = 0;
        for (int y = 0; y < kBarHeight; y++)
            for (int x = 0; x < 100; x++)
                blackPixels += bitmap->Pixel(x, y) == 0xFF000000;
        EXPECT_EQ(blackPixels, 100 * kBarHeight) << quiet << " dB";
    }
    for (int loud : {12, 20, 127}) {
        auto bitmap = PaintWith({loud});
        const int row = kBarHeight / 2;
        // The last column is red; only the colour-change column and the one-pixel border are black.
        ExpectColour(*bitmap, 99, row, 255, 20, 37);
        int black = 0;
        for (int x = 0; x < 100; x++)
            black += Rgb(bitmap->Pixel(x, row)) == 0;
        EXPECT_EQ(black, 2) << loud << " dB";
        ExpectColour(*bitmap, 0, row, 0, 0, 0);
        ExpectColour(*bitmap, 71, row, 0, 0, 0);
    }
}

TEST_F(LevelDisplayTest, RepaintsOnlyTheStripThatChanged)
{
    appkit::View* view = View();
    meter.SetLevel(Levels({-27}));
    // The first levels bring a channel count the meter has not drawn: all of it.
    int requests = view->DisplayRequests();
    size_t rects = view->DirtyRects().size();

    // The same levels again: nothing at all.
    meter.SetLevel(Levels({-27}));
    EXPECT_EQ(view->DisplayRequests(), requests);
    EXPECT_EQ(view->DirtyRects().size(), rects);

    // Up to -6 dB: columns 35 to 70 over the bar's height.
    meter.SetLevel(Levels({-6}));
    ASSERT_EQ(view->DirtyRects().size(), rects + 1);
    appkit::Rect strip = view->DirtyRects().back();
    EXPECT_DOUBLE_EQ(strip.origin.x, 35 / s);
    EXPECT_DOUBLE_EQ(strip.origin.y, 0);
    EXPECT_DOUBLE_EQ(strip.size.width, 36 / s);
    EXPECT_DOUBLE_EQ(strip.size.height, kBarHeight / s);

    // Two channels now: the whole control, no strip.
    requests = view->DisplayRequests();
    meter.SetLevel(Levels({-6, -6}));
    EXPECT_EQ(view->DisplayRequests(), requests + 1);
    EXPECT_EQ(view->DirtyRects().size(), rects + 1);

    // Between the quietest and loudest positions, old and new: -30 (30) to -6 (70).
    meter.SetLevel(Levels({-30, -12}));
    ASSERT_EQ(view->DirtyRects().size(), rects + 2);
    strip = view->DirtyRects().back();
    EXPECT_DOUBLE_EQ(strip.origin.x, 30 / s);
    EXPECT_DOUBLE_EQ(strip.size.width, 41 / s);
}

// Recording for an hour marks 180,000 strips: what the view keeps of them stays bounded.
TEST_F(LevelDisplayTest, ALongRecordingKeepsABoundedRecordOfStrips)
{
    appkit::View* view = View();
    for (int i = 0; i < 5000; i++)
        meter.SetLevel(Levels({i % 2 ? -27 : -6}));
    EXPECT_LE(view->DirtyRects().size(), appkit::View::kKeptDirtyRects);
    meter.SetLevel(Levels({-48}));
    EXPECT_DOUBLE_EQ(view->DirtyRects().back().origin.x, 0);
    // From -27 dB (column 35) down to nothing.
    EXPECT_DOUBLE_EQ(view->DirtyRects().back().size.width, 36 / s);
}

TEST_F(LevelDisplayTest, TwoChannelsDrawTwoRowsAndTheTipNamesTheLouder)
{
    auto bitmap = PaintWith({-20, -30});
    // Inner height 12 - 3 = 9: rows 1-4 for the first channel, row 5 the gap, rows 6-10 the second.
    for (int y : {1, 4}) {
        EXPECT_NE(Rgb(bitmap->Pixel(1 + 45, y)), 0u) << y;
        EXPECT_EQ(Rgb(bitmap->Pixel(1 + 46, y)), 0u) << y;
    }
    for (int y : {6, 10}) {
        EXPECT_NE(Rgb(bitmap->Pixel(1 + 29, y)), 0u) << y;
        EXPECT_EQ(Rgb(bitmap->Pixel(1 + 30, y)), 0u) << y;
    }
    for (int x = 0; x < 100; x++) {
        EXPECT_EQ(Rgb(bitmap->Pixel(x, 5)), 0u) << x;
        EXPECT_EQ(Rgb(bitmap->Pixel(x, 11)), 0u) << x;
    }

    meter.EvMouseHover(10, 5);
    EXPECT_EQ(View()->ToolTip(), "Nivel actual: -20dB");
}

TEST_F(LevelDisplayTest, TheTipNamesTheLevelOrNoneOutsideTheBar)
{
    struct Case {
        std::vector<int> levels;
        const char* tip;
    } cases[] = {
        {{-128}, "Nivel actual: --dB"},
        {{}, "Nivel actual: -127dB"},
        {{-127}, "Nivel actual: -127dB"},
        {{-3}, "Nivel actual: -3dB"},
        // Only the first two channels count.
        {{-40, -10, 0}, "Nivel actual: -10dB"},
    };
    for (const Case& c : cases) {
        meter.SetLevel(Levels(c.levels));
        meter.EvMouseHover(50, kBarHeight);
        EXPECT_EQ(View()->ToolTip(), c.tip);
    }
    meter.EvMouseHover(50, kBarHeight + 1);
    EXPECT_FALSE(View()->HasToolTip());
}

TEST_F(LevelDisplayTest, ADisabledDisplayIsGreyWithoutBars)
{
    View()->SetEnabled(false);
    auto bitmap = PaintWith({0, 12});
    for (int y = 0; y < kBarHeight; y++)
        for (int x = 0; x < 100; x++)
            ASSERT_EQ(bitmap->Pixel(x, y), 0xFF808080u) << x << ", " << y;
}

TEST_F(LevelDisplayTest, TheMarkStepFollowsTheWidth)
{
    int wide = meter.MapCharacterUnitsToPixelsX(45.0f);
    int narrow = meter.MapCharacterUnitsToPixelsX(23.3f);
    ASSERT_GT(narrow, 0);
    struct Case {
        int width;
        int step;
    } cases[] = {{wide + 1, 3}, {wide, 6}, {narrow + 1, 6}, {narrow, 12}, {1, 12}};
    for (const Case& c : cases) {
        meter.CalculateColours(c.width, false);
        EXPECT_EQ(meter.dbStep, c.step) << c.width;
    }

    // The scale shown on a wide meter: one label per step from 12 down, none at the lowest level.
    window.MoveControlPixels(kMeter, 10, 10, wide + 40, 2 * kBarHeight + 8);
    meter.bShowScale = true;
    TraceCapture trace;
    auto bitmap = PaintWith({0});
    EXPECT_EQ(meter.dbStep, 3);
    // A mark is a short line just above the bar, at the table's column.
    int markRow = meter.heightPixels / 2 - 1;
    for (int mark = 12; mark > -48; mark -= 3)
        EXPECT_NE(bitmap->Pixel(meter.dbToPixel[(size_t)(mark + 48)], markRow), 0u) << mark;
    EXPECT_EQ(bitmap->Pixel(meter.dbToPixel[0], markRow), 0u);
}

TEST_F(LevelDisplayTest, ResizingRebuildsBeforeTheNextPaintOnly)
{
    PaintWith({0});
    EXPECT_FALSE(meter.bRebuild);
    EXPECT_EQ(meter.columnColours.DebugArraySize, 100u);
    PaintWith({-1});
    EXPECT_FALSE(meter.bRebuild);
    window.MoveControlPixels(kMeter, 10, 10, 200, kBarHeight);
    EXPECT_TRUE(meter.bRebuild);
    auto bitmap = PaintWith({-6});
    EXPECT_EQ(meter.columnColours.DebugArraySize, 200u);
    // -6 dB is column 140 of 200 now; the bar shows the columns below it.
    EXPECT_NE(Rgb(bitmap->Pixel(140, kBarHeight / 2)), 0u);
    EXPECT_EQ(Rgb(bitmap->Pixel(141, kBarHeight / 2)), 0u);
}

// The meter in a shown window: what the window draws, and no paint without a change.
TEST_F(LevelDisplayTest, TheWindowDrawsTheMeterAndRestsWhenNothingChanges)
{
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    meter.SetLevel(Levels({-6, 0}));
    ui::Picture picture = ui::GrabView(*View());
    // Device pixels: the control is 100 of them at any scale.
    ASSERT_EQ(picture.width, 100);
    ASSERT_EQ(picture.height, kBarHeight);
    EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/leveldisplay-" + std::to_string((int)s) +
                             "x.png"));
    // Rows 1-4 show -6 dB, rows 6-10 show 0 dB.
    EXPECT_EQ(picture.Count(0x75B000, 1, 1 + 17, 3, 1, 1), 1);
    EXPECT_EQ(picture.Count(0xFF1425, 1, 1 + 71, 8, 1, 1), 1);
    EXPECT_EQ(picture.Count(0x000000, 0, 1 + 71, 3, 1, 1), 1);

    ui::RunPending();
    int paints = meter.paints;
    ui::RunPending();
    EXPECT_EQ(meter.paints, paints);
}

// The strips asked for in points and the picture in device pixels at scale 2.
TEST(LevelDisplayScaleTest, StripsAndPictureAtScaleTwo)
{
    ExpectPassesOnScreen("LevelDisplayTest.RepaintsOnlyTheStripThatChanged:"
                         "LevelDisplayTest.TheWindowDrawsTheMeterAndRestsWhenNothingChanges",
                         "one-1440x900-2x");
}
