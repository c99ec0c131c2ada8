/*
 * Drives an LInfoBar inside a real window and checks the window's height, the commands sent by
 * clicks and the painted pixels. The fixture makes the window, waits until it is exposed and
 * empties its log, so a test sees only what it caused itself. Painting sets the rectangles of the
 * buttons and the close mark, so a test calls Show, then Paint, and only then clicks or reads a
 * rectangle. Sizes are in pixels, with s as the number of pixels to a point; only the simulated
 * mouse events take points. The last test runs the others again on a screen of scale 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "kitbase/mac/linfobar.h"
#include "kitbase/mac/lmonitorinfo.h"
#include "kitbase/mac/lresizable.h"
#include "lwindowtestsupport.h"
#include "support/paintbitmap.h"
#include "support/tracecapture.h"

namespace {

constexpr unsigned kMainStyle = appkit::kWindowStyleTitled | appkit::kWindowStyleClosable |
                                appkit::kWindowStyleMiniaturizable | appkit::kWindowStyleResizable;

// A window hosting the bar as the main window does: the bar across the top while it shows.
class InfoBarWindow : public RecordingWindow, public LResizable {
public:
    LInfoBar<InfoBarWindow> bar{*this};

    // A hidden bar is not moved and keeps its old place. The height is not needed because the bar
    // hangs from the top edge and has its own.
    void LayoutControls(int width, int height) override
    {
        (void)height;
        if (bar.bVisible)
            MoveControlPixels(kInfoBarControlId, 0, 0, width, bar.BarHeightPixels());
    }
    // The control is added before Init and ShowControl, which both refer to it by its id. It
    // starts hidden, so the first Show really goes from hidden to shown. When the window cannot be
    // created nothing else is set up.
    bool Make(int width, int height)
    {
        if (!CreateCocoaWindow(width, height, kMainStyle, false, nullptr))
            return false;
        ResizableHandlerSet(this);
        pThis = this;
        AddPaintControl(kInfoBarControlId);
        bar.Init(*this, kInfoBarControlId);
        ShowControl(kInfoBarControlId, false);
        return true;
    }
};

class InfoBarTest : public WindowTest {
protected:
    InfoBarWindow window;
    // Pixels per point of the main screen; stays 1 when no screen is found.
    double s = 1;

    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // here before a window is made.
        if (IsSkipped())
            return;
        appkit::Screen screen;
        if (appkit::MainScreen(screen))
            s = screen.backingScaleFactor;
        ASSERT_TRUE(window.Make((int)(600 * s), (int)(300 * s)));
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        ui::RunPending();
        window.log.clear();
    }
    void TearDown() override
    {
        // The bar gives up its paint control while the window that holds it still exists.
        window.bar.DestroyPaintControl();
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    appkit::View* BarView() { return LMacWindow::GetControlHandle(window.hwndDlg, kInfoBarControlId); }
    int ClientHeight()
    {
        int w = 0, h = 0;
        window.GetClientSize(w, h);
        return h;
    }
    // The bar painted into a bitmap of its size; the buttons' rectangles are set from then on.
    std::unique_ptr<PaintBitmap> Paint()
    {
        // The size is read from the bar at the time of the call, so a bitmap made before a change
        // of width would not match.
        auto bitmap = std::make_unique<PaintBitmap>(window.bar.widthPixels, window.bar.heightPixels);
        window.bar.Prepaint(bitmap->pd);
        return bitmap;
    }
    // A click in the middle of a rectangle.
    void Click(const LRectangle& rect)
    {
        int x = (rect.left + rect.right) / 2;
        int y = (rect.top + rect.bottom) / 2;
        // Calls the bar's own handlers in its pixels, bypassing the window's event path;
        // AClickThroughTheWindowReachesTheWindow covers that path.
        window.bar.EvLButtonDown(x, y);
        window.bar.EvLButtonUp(x, y);
    }
};

// The tolerance holds for each channel separately, not for the sum of the differences.
bool Near(uint32_t pixel, int red, int green, int blue, int tolerance)
{
    return std::abs(PaintBitmap::Red(pixel) - red) <= tolerance &&
           std::abs(PaintBitmap::Green(pixel) - green) <= tolerance &&
           std::abs(PaintBitmap::Blue(pixel) - blue) <= tolerance;
}

} // namespace

TEST_F(InfoBarTest, ShowingTwiceGrowsTheWindowOnceAndHidingShrinksItOnce)
{
    const int before = ClientHeight();
    const int bar = (int)(32 * s);
    EXPECT_EQ(window.bar.BarHeightPixels(), bar);

    // After the message come three pairs of label and command, then the close mark's command. A
    // null label with -1 stands for a button that is not there.
    window.bar.Show("Primero", nullptr, -1, nullptr, -1, nullptr, -1, -1);
    EXPECT_EQ(ClientHeight(), before + bar);
    EXPECT_FALSE(BarView()->IsHidden());
    EXPECT_TRUE(BarView()->IsEnabled());
    EXPECT_EQ(BarView()->ToolTip(), "Primero");
    int x = 0, y = 0, w = 0, h = 0;
    window.GetControlPixels(kInfoBarControlId, x, y, w, h);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(h, bar);

    // A second message replaces the first without resizing.
    window.bar.Show("Segundo", "Uno", kCmMine, nullptr, -1, nullptr, -1, -1);
    EXPECT_EQ(ClientHeight(), before + bar);
    EXPECT_STREQ(window.bar.szMessage, "Segundo");
    EXPECT_EQ(BarView()->ToolTip(), "Segundo");

    window.bar.Hide();
    EXPECT_EQ(ClientHeight(), before);
    EXPECT_TRUE(BarView()->IsHidden());
    EXPECT_FALSE(BarView()->IsEnabled());
    window.bar.Hide();
    EXPECT_EQ(ClientHeight(), before);
}

TEST_F(InfoBarTest, AWindowAsTallAsTheWorkAreaKeepsItsSize)
{
    LRectangle work;
    LMonitorInfo::GetMonitorRect(window.hwndDlg, work);
    InfoBarWindow tall;
    // Leaves 10 points of the work area free, less than the 32 the bar needs, so the window has no
    // room to grow.
    ASSERT_TRUE(tall.Make((int)(600 * s), work.Height() - (int)(10 * s)));
    tall.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*tall.wndw));
    int w = 0, before = 0, after = 0;
    tall.GetClientSize(w, before);
    tall.bar.Show("Alto", nullptr, -1, nullptr, -1, nullptr, -1, -1);
    tall.GetClientSize(w, after);
    EXPECT_EQ(after, before);
    // The fixture's TearDown knows only its own window, so this second one is taken down here, in
    // the same order.
    tall.bar.DestroyPaintControl();
    tall.DestroyCommon();
}

TEST_F(InfoBarTest, AClickHidesTheBarAndSendsOnlyAPositiveCommand)
{
    // Both -1 and 0 count as no command for a button, and -1 does for the close mark. The bar has
    // to hide in all five cases, whether or not something is sent.
    struct Case {
        int buttonCommand;
        int closeCommand;
        bool onClose;
        bool sent;
    } cases[] = {
        {kCmMine, -1, false, true}, {-1, -1, false, false}, {0, -1, false, false},
        {-1, kCmMine, true, true},  {-1, -1, true, false},
    };
    for (const Case& c : cases) {
        // The window is shared by all cases, so the previous case's command must go before the
        // whole list is compared.
        window.log.clear();
        window.bar.Show("Mensaje", "Aceptar", c.buttonCommand, nullptr, -1, nullptr, -1, c.closeCommand);
        Paint();
        Click(c.onClose ? window.bar.closeButton.rect : window.bar.buttons[0].rect);
        EXPECT_FALSE(window.bar.bVisible) << c.buttonCommand << " " << c.closeCommand;
        // hot and pressed hold the command of the button concerned, with -1 for none, so a hidden
        // bar must not keep either.
        EXPECT_EQ(window.bar.hot, -1);
        EXPECT_EQ(window.bar.pressed, -1);
        std::vector<std::string> expected;
        if (c.sent)
            expected.push_back("Command " + std::to_string(kCmMine));
        EXPECT_EQ(window.Commands(), expected) << c.buttonCommand << " " << c.closeCommand;
    }
}

TEST_F(InfoBarTest, AClickThroughTheWindowReachesTheWindow)
{
    // The two buttons carry different commands, so a click that landed on the first would send
    // kCmMine + 10 and fail the comparison.
    window.bar.Show("Mensaje", "Uno", kCmMine + 10, "Dos", kCmMine, nullptr, -1, -1);
    ui::RunPending();
    Paint();
    const LRectangle rect = window.bar.buttons[1].rect;
    // Rectangles are in pixels and the event is in points, hence the division by s. Dividing by
    // 2.0 keeps the half: edges 100 and 161 at scale 2 give 65.25 points.
    ui::MousePress(*BarView(), (rect.left + rect.right) / 2.0 / s, (rect.top + rect.bottom) / 2.0 / s);
    EXPECT_EQ(window.bar.pressed, kCmMine);
    ui::MouseRelease(*BarView(), (rect.left + rect.right) / 2.0 / s, (rect.top + rect.bottom) / 2.0 / s);
    EXPECT_FALSE(window.bar.bVisible);
    EXPECT_EQ(window.Commands(), std::vector<std::string>{"Command " + std::to_string(kCmMine)});
}

TEST_F(InfoBarTest, PressingMovingOffAndReleasingElsewhereSendsNothing)
{
    // The close mark has the same command as the button, so a command sent by either would show up
    // in the log.
    window.bar.Show("Mensaje", "Uno", kCmMine, nullptr, -1, nullptr, -1, kCmMine);
    Paint();
    const LRectangle rect = window.bar.buttons[0].rect;
    window.bar.EvLButtonDown(rect.left + 2, rect.top + 2);
    EXPECT_EQ(window.bar.pressed, kCmMine);
    EXPECT_EQ(window.bar.hot, kCmMine);
    window.bar.EvMouseMove(rect.left - 20, 2);
    EXPECT_EQ(window.bar.hot, -1);
    window.bar.EvLButtonUp(rect.left - 20, 2);
    EXPECT_TRUE(window.bar.bVisible);
    // The release ends the press even though it hit nothing; otherwise a later release could still
    // be taken for a click on this button.
    EXPECT_EQ(window.bar.pressed, -1);
    EXPECT_TRUE(window.Commands().empty());
}

TEST_F(InfoBarTest, WithoutButtonsTheMessageIsCentredLeftOfTheCloseMark)
{
    window.bar.Show("Hay una versión nueva", nullptr, -1, nullptr, -1, nullptr, -1, -1);
    auto bitmap = Paint();
    const int w = window.bar.widthPixels;
    const int h = window.bar.heightPixels;
    // Starts as an empty span, right below left, so a bitmap without any dark pixel fails the
    // ASSERT_GE instead of yielding a centre.
    int left = w, right = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t p = bitmap->Pixel(x, y);
            // Picks out the text alone: the gradient has red near 250, the top border 145 and the
            // mark's colour 155, all above the limit of 100.
            if (PaintBitmap::Red(p) < 100 && PaintBitmap::Green(p) < 100) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    ASSERT_GE(right, left);
    const int margin = (int)(2 * window.charWidthPixels + 0.5);
    // The 8 pixels and the margin both come off the right-hand side. For a width of 600 and
    // characters 8 wide, the margin is 16 and the centre 288 instead of 300.
    const double centre = (w - 8 - margin) / 2.0;
    EXPECT_NEAR((left + right) / 2.0, centre, 3 * s);
}

TEST_F(InfoBarTest, TheBarShowsItsGradientBorderAndCloseMark)
{
    window.bar.Show("Grabación guardada", "Abrir", kCmMine, "Mostrar", kCmMine + 1, nullptr, -1, kCmMine + 2);
    auto bitmap = Paint();
    const int w = window.bar.widthPixels;
    const int h = window.bar.heightPixels;
    // The border along the top, the gradient from the first colour to the second below it.
    EXPECT_TRUE(Near(bitmap->Pixel(w / 4, 0), 145, 145, 145, 2));
    EXPECT_TRUE(Near(bitmap->Pixel(w / 4, 1), 255, 245, 131, 6));
    EXPECT_TRUE(Near(bitmap->Pixel(w / 4, h - 1), 250, 235, 62, 6));
    EXPECT_LT(PaintBitmap::Blue(bitmap->Pixel(w / 4, h - 1)), PaintBitmap::Blue(bitmap->Pixel(w / 4, 1)));

    // The six lines of the close mark, each crossing the mark's hit rectangle through its middle.
    const int margin = (int)(2 * window.charWidthPixels + 0.5);
    // The unit of the mark's geometry, cut to a whole number. Characters 8 wide give g = 2; with w
    // = 600 and h = 32, r is 584, l is 568, and the hit rectangle runs from 6 to 24 vertically.
    const int g = (int)(1.5 * window.charWidthPixels + 0.5) / 6;
    const int r = w - margin;
    const int v = h / 2;
    const int l = r - 8 * g;
    const LRectangle& hit = window.bar.closeButton.rect;
    EXPECT_EQ(hit.left, l);
    EXPECT_EQ(hit.top, v - 5 * g);
    EXPECT_EQ(hit.right, r);
    EXPECT_EQ(hit.bottom, v + 4 * g);
    // Each row is x and y of the start, then of the end. The first three lines fall to the right
    // and the last three rise, so the two strokes cross near the middle, where one could hide the
    // absence of the other.
    const int lines[6][4] = {
        {l, v - 4 * g, r, v + 4 * g},     {r - 7 * g, v - 4 * g, r, v + 3 * g}, {l, v - 3 * g, r - g, v + 4 * g},
        {l, v + 3 * g, r, v - 5 * g},     {l, v + 2 * g, r - g, v - 5 * g},     {r - 7 * g, v + 3 * g, r, v - 4 * g},
    };
    for (const auto& line : lines) {
        // A quarter of the way along each line: the mark's colour, darker than the yellow.
        int x = line[0] + (line[2] - line[0]) / 4;
        int y = line[1] + (line[3] - line[1]) / 4;
        uint32_t p = bitmap->Pixel(x, y);
        // Red decides here, since the gradient never drops much below 250. Blue alone would prove
        // little: towards the bottom the gradient itself goes down to 62.
        EXPECT_LT(PaintBitmap::Red(p), 225) << x << ", " << y;
        EXPECT_LT(PaintBitmap::Blue(p), 100) << x << ", " << y;
    }
    // Outside the mark's corners, only the gradient.
    EXPECT_GT(PaintBitmap::Red(bitmap->Pixel(l - 2, v)), 240);

    // The buttons: a light face inside a border of the mark's colour, after the message.
    const LRectangle& first = window.bar.buttons[0].rect;
    const LRectangle& second = window.bar.buttons[1].rect;
    EXPECT_LT(first.right, second.left);
    EXPECT_LT(second.right, l);
    EXPECT_TRUE(Near(bitmap->Pixel(first.left + 3, first.top + 3), 245, 245, 245, 2));
    // Taken at half height on the left edge, away from the corners.
    EXPECT_TRUE(Near(bitmap->Pixel(first.left, (first.top + first.bottom) / 2), 155, 138, 50, 2));

    ui::RunPending();
    // Takes the view as the window shows it, whereas the checks above look at a bitmap painted
    // directly by Prepaint.
    ui::Picture picture = ui::GrabView(*BarView());
    EXPECT_EQ(picture.width, w);
    EXPECT_TRUE(
        picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/infobar-" + std::to_string((int)s) + "x.png"));
    // The border's half-pixel offset leaves the first column half covered.
    EXPECT_EQ(picture.Count(0x919191, 2, 1, 0, w - 1, 1), w - 1);
}

TEST_F(InfoBarTest, ATooLongMessageIsTracedAndCut)
{
    std::string message(300, 'a');
    TraceCapture trace;
    window.bar.Show(message.c_str(), nullptr, -1, nullptr, -1, nullptr, -1, -1);
    // The trace carries all 300 characters, while the bar keeps the first 259 and drops the rest.
    EXPECT_TRUE(trace.Contains("LInfoBar::Show  szMessage is too long: " + message));
    EXPECT_EQ(std::string(window.bar.szMessage), std::string(259, 'a'));
}

// Sizes, hit rectangles, the centring and the picture in the pixels of scale 2.
TEST(InfoBarScaleTest, TheBarAtScaleTwo)
{
    // The filter does not match InfoBarScaleTest, so this test does not start itself again.
    ExpectPassesOnScreen("InfoBarTest.*", "one-1440x900-2x");
}
