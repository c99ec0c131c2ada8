// The time read-out: the LCD box's gradient and border, and its text centred in the window's
// large bold font (clipped on both sides when wider than the box).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kitbase/gui/lsndtimedisplay.h"
#include "mac/lwindowtestsupport.h"
#include "support/paintbitmap.h"
#include "support/ui.h"

namespace {

constexpr int kTime = 106;

uint32_t Rgb(uint32_t pixel)
{
    return pixel & 0xFFFFFF;
}

class TimeDisplayTest : public WindowTest {
protected:
    RecordingWindow window;
    LSndTimeDisplay display;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(500, 200));
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        ASSERT_NE(window.AddPaintControl(kTime), nullptr);
        display.Init(window, kTime);
    }
    void TearDown() override
    {
        display.DestroyPaintControl();
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    std::unique_ptr<PaintBitmap> PaintAt(int width, int height, const char* text)
    {
        window.MoveControlPixels(kTime, 10, 10, width, height);
        ui::RunPending();
        EXPECT_EQ(display.widthPixels, width);
        display.SetText(text);
        auto bitmap = std::make_unique<PaintBitmap>(width, height);
        display.Paint(bitmap->pd);
        return bitmap;
    }

    // The columns inside the border that hold text (anything darker than the background).
    static void TextColumns(const PaintBitmap& b, int width, int height, int& first, int& last)
    {
        first = -1;
        last = -1;
        for (int x = 1; x < width - 1; x++)
            for (int y = 1; y < height - 1; y++)
                if (PaintBitmap::Green(b.Pixel(x, y)) < 128) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
    }
};

} // namespace

TEST_F(TimeDisplayTest, TheLcdBoxHasItsBorderAndAVerticalGradientFlatWhenBothColoursAreWhite)
{
    auto plain = PaintAt(200, 40, "");
    // The corners are where the stroke's ends meet: only the sides are checked.
    for (int x : {1, 100, 198}) {
        EXPECT_EQ(Rgb(plain->Pixel(x, 0)), 0x969696u) << x;
        EXPECT_EQ(Rgb(plain->Pixel(x, 39)), 0x969696u) << x;
    }
    for (int y : {1, 20, 38}) {
        EXPECT_EQ(Rgb(plain->Pixel(0, y)), 0x969696u) << y;
        EXPECT_EQ(Rgb(plain->Pixel(199, y)), 0x969696u) << y;
    }
    // The default colours: white at the top to (210, 210, 210) at the bottom.
    EXPECT_GT(PaintBitmap::Red(plain->Pixel(100, 2)), 245);
    EXPECT_LT(PaintBitmap::Red(plain->Pixel(100, 37)), 216);
    EXPECT_GT(PaintBitmap::Red(plain->Pixel(100, 2)), PaintBitmap::Red(plain->Pixel(100, 20)));

    display.colorTop = LGuiColor(255, 255, 255);
    display.colorBottom = LGuiColor(255, 255, 255);
    auto white = PaintAt(200, 40, "");
    for (int y = 1; y < 39; y++)
        for (int x = 1; x < 199; x += 11)
            ASSERT_EQ(Rgb(white->Pixel(x, y)), 0xFFFFFFu) << x << "," << y;
    EXPECT_EQ(Rgb(white->Pixel(0, 20)), 0x969696u);
    EXPECT_EQ(Rgb(white->Pixel(100, 39)), 0x969696u);
}

TEST_F(TimeDisplayTest, TheTextIsCentredAndAWiderTextStartsLeftOfTheBoxClippedOnBothSides)
{
    display.colorTop = LGuiColor(255, 255, 255);
    display.colorBottom = LGuiColor(255, 255, 255);
    struct Case {
        int width;
        const char* text;
        bool wider;
    } cases[] = {
        {300, "0:00:00.00", false},
        {301, "1:23:45.67", false},
        {40, "0:00:00.00", true},
        {90, "123456:59:59.99 extra text", true},
    };
    for (const Case& c : cases) {
        auto bitmap = PaintAt(c.width, 40, c.text);
        int first = 0, last = 0;
        TextColumns(*bitmap, c.width, 40, first, last);
        ASSERT_GE(first, 0) << c.text << " in " << c.width;
        // One line, centred in the height whatever the width.
        EXPECT_GT(display.lastTextY, 0) << c.width;
        if (c.wider) {
            EXPECT_LT(display.lastTextX, 0) << c.width;
            // Ink right up to both sides of the box.
            EXPECT_LE(first, 3) << c.width;
            EXPECT_GE(last, c.width - 4) << c.width;
        } else {
            EXPECT_GT(display.lastTextX, 0);
            // The same room on both sides, give or take the glyphs' own side bearings.
            EXPECT_NEAR(first - 1, (c.width - 2) - last, 3) << c.text << " in " << c.width;
        }
    }
}
