/*
 * Checks the controls of a dialog that only display something: icons and bitmaps, group boxes,
 * separator lines and progress bars. The fixture writes a known red picture into a scratch bundle
 * and creates a window. Tests add controls through the window's own calls, then fetch the native
 * view by its id to compare frames, values and state. Where drawing matters they show the window
 * first and read pixels back from a grab of the view.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>

#include <cstdlib>
#include <string>

#include "kitbase/mac/lcocoagroupimpl.h"
#include "kitbase/mac/lcocoaimagecontrolimpl.h"
#include "kitbase/mac/lcocoaprogressbarimpl.h"
#include "kitbase/mac/lguiobjects.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/image.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

constexpr int kImage = 40;
constexpr int kProgress = 104;

// A window and a bundle of the program in the scratch world with one picture: resource 305, a
// 16 x 16 square of pure red.
class PassiveControlsTest : public WindowTest {
protected:
    RecordingWindow window;
    ScopedScratchBundle bundle;

    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base class only ends the base SetUp, so it has to be asked for here, or
        // the picture and window would still be made.
        if (IsSkipped())
            return;
        // The picture has to be on disk before a test adds a control with resource 305, and the
        // file name carries that number.
        std::string png = bundle.PictureFolder() + "/png";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(png)));
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(QColor(255, 0, 0));
        ASSERT_TRUE(picture.save(QString::fromStdString(png + "/305.png")));
        ASSERT_TRUE(window.Create(400, 300));
    }

    template <class T>
    T* Control(int cid)
    {
        // The result is null both for an id without a control and for a control of another class,
        // so tests assert on it before using it.
        return dynamic_cast<T*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    }

    void Show()
    {
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    }
};

} // namespace

// A control with an area keeps it and the picture scales into it, centred; one without width
// takes the picture's size.
TEST_F(PassiveControlsTest, ImageControlsKeepTheirFrameOrTakeThePicturesSize)
{
    window.AddIcon(kImage, 305, 20, 30, 100, 50);
    window.AddIcon(41, 305, 200, 30, 0, 40);
    window.AddBitmap(42);
    auto* kept = Control<LCocoaImageControlImpl>(kImage);
    auto* sized = Control<LCocoaImageControlImpl>(41);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(kept->Frame(), appkit::MakeRect(20, 30, 100, 50));
    // The scale is the smaller of 100/16 and 50/16, that is 3.125, which makes the picture 50 x
    // 50. The 50 points of width left over are split evenly, so it starts at x = 25.
    EXPECT_EQ(kept->ImageRect(), appkit::MakeRect(25, 0, 50, 50));
    // With width 0 the given height of 40 is dropped as well, and both sides come from the
    // picture.
    EXPECT_EQ(sized->Frame(), appkit::MakeRect(200, 30, 16, 16));
    EXPECT_EQ(Control<LCocoaImageControlImpl>(42)->GetImage(), nullptr);
    window.SetPictureImageTransparent(42, 305);
    // A control added without a rectangle keeps its placeholder frame when it gets a picture
    // later; it does not shrink to 16 x 16.
    EXPECT_EQ(Control<LCocoaImageControlImpl>(42)->Frame(), appkit::MakeRect(0, -300, 500, 30));
    EXPECT_NE(Control<LCocoaImageControlImpl>(42)->GetImage(), nullptr);

    Show();
    ui::Picture drawn = ui::GrabView(*kept);
    ASSERT_EQ(drawn.width, 100);
    // The picture covers x from 25 to 75, so the middle is red while x = 10 and x = 90 fall into
    // the empty margins on either side.
    EXPECT_EQ(drawn.At(50, 25), 0xFFFF0000u);
    EXPECT_NE(drawn.At(10, 25), 0xFFFF0000u);
    EXPECT_NE(drawn.At(90, 25), 0xFFFF0000u);
}

TEST_F(PassiveControlsTest, OnlyResourcesAboveZeroAreShownAndAMissingOneIsAnError)
{
    // The capture starts before the first control is added, so that the silence for resource 0 can
    // be told from the error for 999.
    TraceCapture trace;
    window.AddIcon(kImage, 0, 0, 0, 32, 32);
    EXPECT_EQ(Control<LCocoaImageControlImpl>(kImage)->GetImage(), nullptr);
    EXPECT_TRUE(trace.ErrorLines().empty());
    window.AddIcon(41, 999, 0, 0, 32, 32);
    EXPECT_EQ(Control<LCocoaImageControlImpl>(41)->GetImage(), nullptr);
    EXPECT_TRUE(trace.Contains("Unable to load resource:"));

    LGuiIcon icon(305);
    window.SetIconIcon(kImage, icon);
    EXPECT_EQ(Control<LCocoaImageControlImpl>(kImage)->GetImage(), icon.GetCocoaImage());
}

// In a top-level window the toolbar band is part of the pixel rectangle.
TEST_F(PassiveControlsTest, IconRectangleLeavesTheToolbarOut)
{
    window.wndw->SetToolbarHeight(30);
    window.AddIcon(kImage, -1, 10, 60, 100, 40);
    // The given y of 60 counts from above the toolbar: 60 - 30 = 30. Resource -1 loads no picture,
    // so the frame comes from the rectangle alone.
    EXPECT_EQ(Control<LCocoaImageControlImpl>(kImage)->Frame(), appkit::MakeRect(10, 30, 100, 40));
}

TEST_F(WindowTest, DISABLED_IconPlaceholderAtScaleTwoChild)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create(400, 300));
    // The expected frames below hold only at this scale, so the test stops here on any other
    // screen.
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 2);
    window.AddIcon(kImage);
    window.AddProgressBar(kProgress);
    auto* icon = dynamic_cast<LCocoaImageControlImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, kImage));
    ASSERT_NE(icon, nullptr);
    // The placeholder is given in pixels, the progress bar's in points.
    EXPECT_EQ(icon->Frame(), appkit::MakeRect(0, -150, 250, 15));
    // Both placeholders start from the same numbers. The icon's are divided by the scale of 2,
    // giving -150, 250 and 15, while the progress bar's stay as they are.
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, kProgress)->Frame(), appkit::MakeRect(0, -300, 500, 30));
    window.DestroyCommon();
}

TEST(PassiveControls, IconPlaceholderAtScaleTwo)
{
    // The disabled test is named in full because it passes only on a screen of scale two.
    ExpectPassesOnScreen("WindowTest.DISABLED_IconPlaceholderAtScaleTwoChild", "one-1440x900-2x");
}

// A group box lies behind the window's other controls, hides an empty title, and shows at half
// opacity while disabled.
TEST_F(PassiveControlsTest, GroupBoxes)
{
    window.AddCheckBox(1, "Antes", 20, 150, 100, 20);
    window.AddGroup(50, "Opciones", 10, 10, 200, 100);
    window.AddGroup(51, "", 220, 10, 150, 100);
    auto* group = Control<LCocoaGroupImpl>(50);
    ASSERT_NE(group, nullptr);
    // Subviews are ordered from back to front. The check box was added first, yet the group added
    // last is at the very back.
    EXPECT_EQ(window.hwndDlg->Subviews().front(), Control<LCocoaGroupImpl>(51));
    EXPECT_EQ(group->TitlePosition(), appkit::BoxTitlePosition::AtTop);
    EXPECT_EQ(Control<LCocoaGroupImpl>(51)->TitlePosition(), appkit::BoxTitlePosition::None);
    EXPECT_EQ(group->TitleFont().PointSize(), 11);

    Show();
    ui::Picture enabled = ui::GrabView(*window.hwndDlg);
    // The darkest pixel of the title.
    int darkX = 0, darkY = 0, darkest = 255 * 3;
    // The scanned area lies around the top left corner of the first group, clear of the second
    // group at x = 220 and the check box at y = 150.
    for (int y = 5; y < 30; y++)
        for (int x = 12; x < 120; x++) {
            uint32_t p = enabled.At(x, y);
            // Brightness is the sum of the three colour channels, from 0 to 765; alpha is left
            // out.
            int sum = (int)((p >> 16) & 0xFF) + (int)((p >> 8) & 0xFF) + (int)(p & 0xFF);
            if (sum < darkest) {
                darkest = sum;
                darkX = x;
                darkY = y;
            }
        }
    // This point near the window's corner lies outside all three controls.
    uint32_t background = enabled.At(390, 290);
    int backgroundSum = (int)((background >> 16) & 0xFF) + (int)((background >> 8) & 0xFF) + (int)(background & 0xFF);
    // Without a clear contrast, the halfway check further down would pass whatever the opacity.
    ASSERT_LT(darkest, backgroundSum - 150) << "the title is drawn";

    LMacWindow::EnableControl(group, false);
    EXPECT_FALSE(group->IsEnabled());
    EXPECT_EQ(group->AlphaValue(), 0.5);
    ui::Picture disabled = ui::GrabView(*window.hwndDlg);
    uint32_t p = disabled.At(darkX, darkY);
    int halfway = (int)((p >> 16) & 0xFF) + (int)((p >> 8) & 0xFF) + (int)(p & 0xFF);
    // Half opacity blends the title evenly with what is behind it: a sum of 100 over a background
    // of 700 should come out near 400. The 12 allows for rounding and colour conversion.
    EXPECT_NEAR(halfway, (darkest + backgroundSum) / 2, 12);

    LMacWindow::EnableControl(group, true);
    EXPECT_EQ(group->AlphaValue(), 1);
    EXPECT_EQ(ui::GrabView(*window.hwndDlg).pixels, enabled.pixels);
}

TEST_F(PassiveControlsTest, SeparatorsTakeAPointHighRectangle)
{
    window.AddHLine(60);
    window.AddHLine(61, 10, 50, 300);
    auto* placeholder = Control<LCocoaSeparatorImpl>(60);
    auto* line = Control<LCocoaSeparatorImpl>(61);
    ASSERT_NE(placeholder, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(placeholder->Frame(), appkit::MakeRect(0, -300, 500, 30));
    // The call takes only x, y and width; the height of 1 is the control's own.
    EXPECT_EQ(line->Frame(), appkit::MakeRect(10, 50, 300, 1));
    EXPECT_EQ(line->Type(), appkit::BoxType::Separator);
    EXPECT_EQ(line->TitlePosition(), appkit::BoxTitlePosition::None);
}

TEST_F(PassiveControlsTest, ProgressBarValueAndIndeterminateMode)
{
    window.AddProgressBar(kProgress);
    auto* bar = Control<LCocoaProgressBarImpl>(kProgress);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->MinValue(), 0);
    EXPECT_EQ(bar->MaxValue(), 100);
    EXPECT_FALSE(bar->IsIndeterminate());
    window.PBSetProgress(kProgress, 0.25);
    // Progress is given as a fraction and stored on the bar's scale of 0 to 100, so 0.25 becomes
    // 25.
    EXPECT_EQ(bar->DoubleValue(), 25);
    window.PBSetProgressIndeterminateOn(kProgress);
    EXPECT_TRUE(bar->IsIndeterminate());
    EXPECT_TRUE(bar->IsAnimating());
    window.PBSetProgressIndeterminateOff(kProgress);
    EXPECT_FALSE(bar->IsIndeterminate());
    EXPECT_FALSE(bar->IsAnimating());
    // The value set before the indeterminate mode is still there after it.
    EXPECT_EQ(bar->DoubleValue(), 25);

    // Another kind of control or none: nothing happens, nothing is logged.
    AddPlainControl(window.hwndDlg, 8);
    TraceCapture trace;
    window.PBSetProgress(8, 0.5);
    window.PBSetProgress(99, 0.5);
    window.PBSetProgressIndeterminateOn(8);
    window.SetPictureImageTransparent(8, 305);
    EXPECT_TRUE(trace.ErrorLines().empty());
    // The calls with the wrong ids have not reached the real bar either.
    EXPECT_EQ(bar->DoubleValue(), 25);
}
