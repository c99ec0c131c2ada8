#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lstatusbar.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/window.h"
#include "support/paintbitmap.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

constexpr int kBarHeightPoints = 30;

// A window 800 points wide with its status bar.
class StatusBarTest : public WindowTest {
protected:
    RecordingWindow window;
    LStatusBar bar;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        double s = 1;
        appkit::Screen screen;
        if (appkit::MainScreen(screen))
            s = screen.backingScaleFactor;
        ASSERT_TRUE(window.Create((int)(800 * s), (int)(400 * s)));
        bar.StatusBarInit(window.hwndDlg, 0);
        ASSERT_NE(Control(), nullptr);
    }

    appkit::View* Control() { return LMacWindow::GetControlHandle(window.hwndDlg, kStatusBarControlId); }

    std::vector<int> Widths()
    {
        std::vector<int> widths;
        for (int i = 0; i < bar.nParts; i++)
            widths.push_back(bar.parts[i].iWidth);
        return widths;
    }

    // The bar painted into a bitmap of its size over the area (x, width) of its pixels.
    std::unique_ptr<PaintBitmap> PaintArea(int x, int width)
    {
        int w = 0;
        int h = 0;
        bar.painter.GetSizePixels(w, h);
        auto bitmap = std::make_unique<PaintBitmap>(w, h);
        bitmap->pd.ps = cg::MakeRect(x, 0, width, h);
        bitmap->pd.hView = Control();
        bar.painter.Paint(bitmap->pd);
        return bitmap;
    }
};

// The leftmost column in which text ink (dark pixels) lies, from column from on; -1 when none.
int FirstInkColumn(const PaintBitmap& bitmap, int from, int width, int height)
{
    for (int x = from; x < width; x++)
        for (int y = 0; y < height; y++) {
            uint32_t p = bitmap.Pixel(x, y);
            if (PaintBitmap::Alpha(p) == 255 && PaintBitmap::Red(p) < 120)
                return x;
        }
    return -1;
}

int Margin(const LWindow& window)
{
    return (int)(window.charWidthPixels * 1.25 + 0.5);
}

// The bar's geometry and look at the screen's scale: its height, where a part's text starts, and
// a picture kept for a person.
void CheckBarAtScale(const char* pictureName)
{
    RecordingWindow window;
    appkit::Screen screen;
    ASSERT_TRUE(appkit::MainScreen(screen));
    double s = screen.backingScaleFactor;
    ASSERT_TRUE(window.Create((int)(800 * s), (int)(400 * s)));
    LStatusBar bar;
    bar.StatusBarInit(window.hwndDlg, 0);
    appkit::View* control = LMacWindow::GetControlHandle(window.hwndDlg, kStatusBarControlId);
    ASSERT_NE(control, nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    window.GetControlPixels(kStatusBarControlId, x, y, w, h);
    EXPECT_EQ(h, (int)(kBarHeightPoints * s));
    EXPECT_EQ(w, (int)(800 * s));
    int clientWidth = 0, clientHeight = 0;
    window.GetClientSize(clientWidth, clientHeight);
    EXPECT_EQ(y, clientHeight - h);

    const int edges[] = {(int)(300 * s), -1};
    bar.StatusBarSetParts(2, edges);
    bar.StatusBarSetText("Grabando", 0);
    bar.StatusBarSetText("00:01:07", 1);

    // The text starts margin pixels into its part (a glyph's own side bearing is at most a
    // couple of pixels).
    PaintBitmap bitmap(w, h);
    bitmap.pd.hView = control;
    bar.painter.Paint(bitmap.pd);
    int margin = Margin(window);
    EXPECT_EQ(margin, (int)(window.charWidthPixels * 1.25 + 0.5));
    int first = FirstInkColumn(bitmap, 0, w, h);
    EXPECT_GE(first, margin);
    EXPECT_LE(first, margin + 2 * s);
    int second = FirstInkColumn(bitmap, (int)(300 * s), w, h);
    EXPECT_GE(second, (int)(300 * s) + margin);
    EXPECT_LE(second, (int)(300 * s) + margin + 2 * s);

    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    ui::Picture picture = ui::GrabView(*control);
    ASSERT_EQ(picture.width, w);
    ASSERT_EQ(picture.height, h);
    EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/" + pictureName));
    // Grey 200 behind the text, a line along the top, text ink in each part.
    EXPECT_GT(picture.Count(0xC8C8C8, 0, 0, 1, w, h - 1), w * (h - 1) * 3 / 4);
    EXPECT_EQ(picture.Count(0xC8C8C8, 0, 0, 0, w, 1), 0);
    EXPECT_GT(picture.Count(0x000000, 60, 0, 0, (int)(300 * s), h), 10);
    EXPECT_GT(picture.Count(0x000000, 60, (int)(300 * s), 0, w - (int)(300 * s), h), 10);
    window.DestroyCommon();
}

} // namespace

TEST_F(StatusBarTest, InitMakesOnePartAsWideAsTheClientAtTheBottom)
{
    EXPECT_EQ(bar.nParts, 1);
    EXPECT_THAT(Widths(), ElementsAre(800));
    int x = 0, y = 0, w = 0, h = 0;
    window.GetControlPixels(kStatusBarControlId, x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 400 - 30);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 30);
    // The client area without the bar.
    window.GetClientSizeMinusToolbarMinusStatusBar(w, h);
    EXPECT_EQ(h, 370);
}

TEST_F(StatusBarTest, RightEdgesGiveThePartWidths)
{
    struct Case {
        std::vector<int> edges;
        std::vector<int> widths;
    } cases[] = {
        {{200, 350, -1}, {200, 150, 450}},
        {{100, -1}, {100, 700}},
        {{-1}, {800}},
        {{300, 500}, {300, 200}},
    };
    for (const Case& c : cases) {
        bar.StatusBarSetParts((int)c.edges.size(), c.edges.data());
        EXPECT_EQ(Widths(), c.widths);
    }
    const int edges[] = {200, 350, -1};
    bar.StatusBarSetParts(3, edges);
    struct Hit {
        int x;
        int part;
    } hits[] = {{0, 0}, {199, 0}, {200, 1}, {349, 1}, {350, 2}, {799, 2}, {800, -1}};
    for (const Hit& hit : hits)
        EXPECT_EQ(bar.GetPartAtX(hit.x), hit.part) << hit.x;
}

TEST_F(StatusBarTest, NineEdgesGiveEightPartsAndTheTrace)
{
    const int edges[] = {50, 100, 150, 200, 250, 300, 350, 400, 450};
    TraceCapture trace;
    bar.StatusBarSetParts(9, edges);
    EXPECT_TRUE(trace.Contains("LStatusBar::StatusBarSetParts nParts > LSTATUSBAR_MAX_PARTS"));
    EXPECT_EQ(bar.nParts, 8);
    EXPECT_THAT(Widths(), ElementsAre(50, 50, 50, 50, 50, 50, 50, 50));

    // A negative count sets nothing.
    TraceCapture negative;
    bar.StatusBarSetParts(-1, edges);
    EXPECT_TRUE(negative.Contains("iNumParts >= 0"));
    EXPECT_EQ(bar.nParts, 8);
}

TEST_F(StatusBarTest, TextOfPartThreeRaisesTheCountToFour)
{
    bar.StatusBarSetText("Tres", 3);
    EXPECT_EQ(bar.nParts, 4);
    EXPECT_STREQ(bar.parts[3].szText, "Tres");
    // The parts between keep their width: part 3 starts far past the bar's 800 pixels.
    EXPECT_THAT(Widths(), ElementsAre(800, 2000, 2000, 2000));
    EXPECT_EQ(bar.GetPartAtX(799), 0);
    EXPECT_EQ(bar.GetPartAtX(800 + 4000), 3);
    // A text within the count leaves it.
    bar.StatusBarSetText("Uno", 1);
    EXPECT_EQ(bar.nParts, 4);
}

TEST_F(StatusBarTest, BadIndexesAndCallsBeforeInitChangeNothing)
{
    struct Case {
        int index;
        const char* trace;
    } cases[] = {
        {8, "LStatusBar::StatusBarSetText idx > LSTATUSBAR_MAX_PARTS"},
        {-1, "LStatusBar::StatusBarSetText idx < 0"},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        bar.StatusBarSetText("fuera", c.index);
        EXPECT_TRUE(trace.Contains(c.trace)) << c.index;
        EXPECT_EQ(bar.nParts, 1);
    }
    bar.StatusBarSetText(nullptr, 0);
    EXPECT_STREQ(bar.parts[0].szText, "");

    LStatusBar early;
    TraceCapture trace;
    early.StatusBarSetText("antes", 0);
    const int edges[] = {-1};
    early.StatusBarSetParts(1, edges);
    EXPECT_TRUE(trace.Contains("LStatusBar::StatusBarSetText called before StatusBarInit"));
    EXPECT_TRUE(trace.Contains("LStatusBar::StatusBarSetParts called before StatusBarInit"));
    EXPECT_STREQ(early.parts[0].szText, "");
    EXPECT_EQ(early.parts[0].iWidth, 2000);

    TraceCapture noWindow;
    LStatusBar orphan;
    auto* loose = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
    orphan.StatusBarInit(loose, 0);
    loose->Release();
    EXPECT_TRUE(noWindow.Contains("LStatusBar::StatusBarInit pThis has not been set for window"));
    EXPECT_EQ(orphan.painter.GetView(), nullptr);
}

// A text that is only the beginning of the product's name says nothing: it is traced (and set).
TEST_F(StatusBarTest, TheProductNameAloneIsTraced)
{
    struct Case {
        const char* text;
        bool traced;
    } cases[] = {{"Kelvaro", true}, {"Kel", true}, {"Kelvaro 6.19", false}, {"Grabando", false}};
    for (const Case& c : cases) {
        TraceCapture trace;
        bar.StatusBarSetText(c.text, 0);
        EXPECT_EQ(trace.Contains("This statusbar text does not say anything useful"), c.traced) << c.text;
        EXPECT_STREQ(bar.parts[0].szText, c.text);
    }
}

// A bar that outlives its window finds no window any more: traced, texts still kept.
TEST_F(StatusBarTest, ABarOutlivingItsWindowOnlyTraces)
{
    window.DestroyCommon();
    TraceCapture trace;
    bar.StatusBarSetText("Kelvaro", 0);
    EXPECT_TRUE(trace.Contains("LStatusBar::StatusBarIsVisible StatusBarGetParentThisProperty FAILED"));
    EXPECT_STREQ(bar.parts[0].szText, "Kelvaro");
    bar.OnPainterLButtonUp(10, 10);
    EXPECT_TRUE(trace.Contains("LStatusBar::OnPainterLButtonUp StatusBarGetParentThisProperty FAILED"));
    EXPECT_TRUE(window.Commands().empty());
}

TEST_F(StatusBarTest, AHiddenBarIsLaidOutWithHeightZero)
{
    struct Case {
        bool hidden;
        int barHeight;
        int remaining;
    } cases[] = {{true, 0, 400}, {false, 30, 370}};
    for (const Case& c : cases) {
        Control()->SetHidden(c.hidden);
        int width = 800;
        int height = 400;
        LStatusBar::StatusBarLayout(window.hwndDlg, width, height);
        EXPECT_EQ(height, c.remaining);
        int x = 0, y = 0, w = 0, h = 0;
        window.GetControlPixels(kStatusBarControlId, x, y, w, h);
        EXPECT_EQ(h, c.barHeight);
        EXPECT_EQ(y, 400 - c.barHeight);
        EXPECT_EQ(w, 800);
    }
}

// While the window is active, painting only the right half still draws each part at its own
// place and asks for the whole bar; the left half stays untouched.
TEST_F(StatusBarTest, AHalfRedrawDrawsPartsInPlaceAndAsksForAFullOne)
{
    const int edges[] = {200, 500, -1};
    bar.StatusBarSetParts(3, edges);
    bar.StatusBarSetText("izquierda", 0);
    bar.StatusBarSetText("derecha", 2);
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    window.wndw->MakeKeyAndOrderFront();
    ui::RunPending();
    ASSERT_TRUE(window.wndw->IsKeyWindow());

    struct Case {
        int x;
        int width;
        bool fullAsked;
    } cases[] = {{400, 400, true}, {0, 800, false}};
    for (const Case& c : cases) {
        int before = Control()->DisplayRequests();
        auto bitmap = PaintArea(c.x, c.width);
        EXPECT_EQ(Control()->DisplayRequests() > before, c.fullAsked) << c.x;
        int first = FirstInkColumn(*bitmap, 400, 800, 30);
        EXPECT_GE(first, 500 + Margin(window));
        EXPECT_LE(first, 500 + Margin(window) + 2);
    }
    auto half = PaintArea(400, 400);
    EXPECT_EQ(PaintBitmap::Alpha(half->Pixel(100, 15)), 0);
    EXPECT_EQ(PaintBitmap::Alpha(half->Pixel(600, 15)), 255);

    // Not active: no full redraw is asked for.
    window.wndw->SetEnabled(false);
    int before = Control()->DisplayRequests();
    PaintArea(400, 400);
    EXPECT_EQ(Control()->DisplayRequests(), before);
    window.wndw->SetEnabled(true);
    window.DestroyCommon();
}

// The mouse over a part with a tip shows it; past the parts or out of the bar it goes; a click
// on a part with a command sends it to the window.
TEST_F(StatusBarTest, TipsFollowTheMouseAndClicksSendThePartsCommand)
{
    const int edges[] = {200, 500, -1};
    bar.StatusBarSetParts(3, edges);
    bar.StatusBarSetTip("Tiempo grabado", 1);
    bar.StatusBarSetCommand(kCmMine, 2);
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    appkit::View& control = *Control();

    ui::MouseMove(control, 300, 10);
    EXPECT_TRUE(bar.bTooltipShown);
    EXPECT_EQ(control.ToolTip(), "Tiempo grabado");
    // A part without a tip changes nothing.
    ui::MouseMove(control, 100, 10);
    EXPECT_EQ(control.ToolTip(), "Tiempo grabado");
    bar.painter.EvMouseMove(900, 10);
    EXPECT_FALSE(bar.bTooltipShown);
    EXPECT_FALSE(control.HasToolTip());
    ui::MouseMove(control, 300, 10);
    bar.painter.EvMouseOut();
    EXPECT_FALSE(control.HasToolTip());

    window.log.clear();
    ui::MousePress(control, 100, 10);
    ui::MouseRelease(control, 100, 10);
    ui::MousePress(control, 600, 10);
    ui::MouseRelease(control, 600, 10);
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kCmMine)));
    window.DestroyCommon();
}

TEST_F(StatusBarTest, ThePictureAtScaleOne)
{
    CheckBarAtScale("status-bar-scale-1.png");
}

TEST_F(StatusBarTest, DISABLED_ThePictureAtScaleTwoChild)
{
    appkit::Screen screen;
    ASSERT_TRUE(appkit::MainScreen(screen));
    ASSERT_EQ(screen.backingScaleFactor, 2);
    CheckBarAtScale("status-bar-scale-2.png");
}

// On a 2× screen the bar is 60 pixels high and its text starts int(cw × 1.25 + 0.5) pixels into
// the part, cw being the window's character width in pixels.
TEST(StatusBar, AtScaleTwoTheBarIsSixtyPixelsHigh)
{
    ExpectPassesOnScreen("StatusBarTest.DISABLED_ThePictureAtScaleTwoChild", "one-1440x900-2x");
}
