/*
 * Checks a volume control made of a slider between two icons: its layout, its level range and the
 * commands it sends. Init binds an LVolumeSlider to the control, creates the subviews and applies
 * the range; until then the control is empty. Level changes made by the program stay silent, while
 * the user's drags send the control's id to the window, where the fixture reads it from the log. A
 * second fixture runs without any pictures.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lcocoavolumesliderimpl.h"
#include "kitbase/mac/lvolumeslider.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/imageview.h"
#include "platform/appkit/slider.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using testing::Contains;
using testing::Each;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

constexpr int kVolume = 500;
constexpr int kPullDown = 501;

class VolumeSliderTest : public WindowTest {
protected:
    ApplicationStarted started;
    // The icons of the lowest and highest volume come from the program's pictures.
    ScopedProgramPictures pictures;
    // Declared last, so it is destroyed first, while the pictures and the started application
    // still exist.
    RecordingWindow window;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(600, 200));
        window.AddVolumeSlider(kVolume);
        window.AddPullDownList(kPullDown);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        ui::RunPending();
        window.log.clear();
    }
    void TearDown() override
    {
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    LCocoaVolumeSliderImpl& View()
    {
        return *static_cast<LCocoaVolumeSliderImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, kVolume));
    }
    std::vector<int> Commands()
    {
        std::vector<int> ids;
        // Eight characters are cut off, the length of "Command ", so "Command 500" gives 500.
        // std::stoi throws if the rest doesn't start with a number.
        for (const std::string& line : window.Commands())
            ids.push_back(std::stoi(line.substr(8)));
        window.log.clear();
        return ids;
    }
    // The darkest grey of the picture: how strongly an icon shows.
    static int Darkest(const ui::Picture& picture)
    {
        int darkest = 255;
        // Bits 8 to 15 stand for the grey: 0xFF404040 gives 0x40, or 64. A picture without pixels
        // leaves 255, the palest value.
        for (uint32_t pixel : picture.pixels)
            darkest = std::min(darkest, (int)((pixel >> 8) & 0xFF));
        return darkest;
    }
};

} // namespace

TEST_F(VolumeSliderTest, TheIconsKeepTheirWidthAndTheSliderTakesTheRest)
{
    EXPECT_TRUE(View().Subviews().empty());
    LVolumeSlider volume;
    volume.Init(window, kVolume);
    ASSERT_EQ(volume.Control(), &View());
    ASSERT_EQ(View().Frame().size.width, 500);
    auto span = [](appkit::View* view) {
        return std::make_pair(view->Frame().origin.x, view->Frame().origin.x + view->Frame().size.width);
    };
    // At width 500 the right icon starts at 500 - 17 = 483, and the slider runs up to it from 17 +
    // 5 = 22. At 640 the slider's end and the icon's start both become 640 - 17 = 623.
    EXPECT_EQ(span(View().viewVolMin()), std::make_pair(0.0, 17.0));
    EXPECT_EQ(span(View().slider()), std::make_pair(22.0, 483.0));
    EXPECT_EQ(span(View().viewVolMax()), std::make_pair(483.0, 500.0));
    EXPECT_EQ(View().viewVolMin()->Frame().size.height, 17);
    ASSERT_NE(View().viewVolMin()->GetImage(), nullptr);
    ASSERT_NE(View().viewVolMax()->GetImage(), nullptr);

    // Wider: only the slider's right edge and the right icon move.
    appkit::Rect frame = View().Frame();
    frame.size.width = 640;
    View().SetFrame(frame);
    EXPECT_EQ(span(View().viewVolMin()), std::make_pair(0.0, 17.0));
    EXPECT_EQ(span(View().slider()), std::make_pair(22.0, 623.0));
    EXPECT_EQ(span(View().viewVolMax()), std::make_pair(623.0, 640.0));
    // Laid out by the window: the view goes down by half a character height.
    window.MoveControlPixels(kVolume, 10, 20, 300, 30);
    // Adding 0.5 and cutting off rounds to the nearest pixel: a character height of 15 gives 7.5 +
    // 0.5 = 8, so y would be 28.
    EXPECT_EQ(View().Frame().origin.y, 20 + (int)(window.charHeightPixels * 0.5f + 0.5f));
}

TEST_F(VolumeSliderTest, LevelsAreWholeDecibelsAndTheProgramsSendNothing)
{
    LVolumeSlider volume;
    volume.Init(window, kVolume);
    EXPECT_EQ(View().minLevel(), -60);
    EXPECT_EQ(View().maxLevel(), 0);
    View().setLevel(-12);
    EXPECT_EQ(View().level(), -12);
    // The fraction is cut towards zero: -12.7 reads as -12, where rounding or flooring would give
    // -13.
    View().slider()->SetDoubleValue(-12.7);
    EXPECT_EQ(View().level(), -12);
    // Covers both ways used above, setLevel and a direct change of the inner slider's value.
    EXPECT_THAT(Commands(), IsEmpty());
    // The wide range, set on a bound slider.
    volume.SetLevelRange(-127, 0);
    EXPECT_EQ(View().minLevel(), -127);
    EXPECT_EQ(volume.MinLevel(), -127);
}

// Without a control, SetLevelRange can only keep the numbers. Init then has to use them in place
// of the default -60 to 0.
TEST_F(VolumeSliderTest, ARangeSetBeforeInitIsTheOneInitApplies)
{
    LVolumeSlider volume;
    volume.SetLevelRange(-127, -3);
    volume.Init(window, kVolume);
    EXPECT_EQ(View().minLevel(), -127);
    EXPECT_EQ(View().maxLevel(), -3);
}

TEST_F(VolumeSliderTest, TheUsersMovesSendTheControlId)
{
    LVolumeSlider volume;
    volume.Init(window, kVolume);
    window.MoveControlPixels(kVolume, 10, 20, 300, 30);
    View().setLevel(-30);
    ui::RunPending();
    appkit::Slider& slider = *View().slider();
    // The knob's place depends on the level and the width, so it is read after both are set and
    // pending work has run.
    appkit::Rect knob = slider.KnobRect();
    const double x = knob.origin.x + knob.size.width / 2;
    const double y = knob.origin.y + knob.size.height / 2;
    ui::MousePress(slider, x, y);
    ui::MouseMove(slider, x + 60, y);
    ui::MouseRelease(slider, x + 60, y);
    std::vector<int> commands = Commands();
    // Each also passes on an empty list, so this check is what proves that a command came at all.
    EXPECT_THAT(commands, Contains(kVolume));
    EXPECT_THAT(commands, Each(kVolume));
    EXPECT_GT(View().level(), -30);
}

TEST_F(VolumeSliderTest, DisablingGreysTheSliderAndBothIcons)
{
    LVolumeSlider volume;
    volume.Init(window, kVolume);
    window.MoveControlPixels(kVolume, 10, 20, 300, 30);
    const int enabledShade = Darkest(ui::GrabView(*View().viewVolMax()));
    LMacWindow::EnableControl(&View(), false);
    EXPECT_FALSE(View().IsEnabled());
    EXPECT_FALSE(View().slider()->IsEnabled());
    EXPECT_FALSE(View().viewVolMin()->IsEnabled());
    EXPECT_FALSE(View().viewVolMax()->IsEnabled());
    // The icon shows paler.
    EXPECT_GT(Darkest(ui::GrabView(*View().viewVolMax())), enabledShade + 40);
    LMacWindow::EnableControl(&View(), true);
    EXPECT_TRUE(View().slider()->IsEnabled());
    EXPECT_TRUE(View().viewVolMin()->IsEnabled());
    // An exact match shows that greying doesn't alter the picture for good.
    EXPECT_EQ(Darkest(ui::GrabView(*View().viewVolMax())), enabledShade);
}

// On the wrong kind of control, Init logs the id, leaves Control() null and adds no subviews to
// it.
TEST_F(VolumeSliderTest, InitOnAnotherKindOfControlLogsAndBindsNothing)
{
    TraceCapture trace;
    LVolumeSlider volume;
    volume.Init(window, kPullDown);
    EXPECT_THAT(trace.Text(), HasSubstr("Invalid control type:"));
    EXPECT_THAT(trace.Text(), HasSubstr(std::to_string(kPullDown)));
    EXPECT_EQ(volume.Control(), nullptr);
    EXPECT_TRUE(LMacWindow::GetControlHandle(window.hwndDlg, kPullDown)->Subviews().empty());
    // Later ranges are only kept.
    volume.SetLevelRange(-20, 0);
    // With no control bound, this value comes from the LVolumeSlider's own copy.
    EXPECT_EQ(volume.MinLevel(), -20);
}

namespace {

class VolumeSliderWithoutPicturesTest : public WindowTest {
protected:
    ApplicationStarted started;
    // A bundle of the program without any picture.
    ScopedScratchBundle bundle;
    RecordingWindow window;

    void TearDown() override
    {
        window.DestroyCommon();
        WindowTest::TearDown();
    }
};

} // namespace

TEST_F(VolumeSliderWithoutPicturesTest, MissingIconsAreLoggedAndTheSliderStillWorks)
{
    ASSERT_TRUE(window.Create(600, 200));
    window.AddVolumeSlider(kVolume);
    TraceCapture trace;
    LVolumeSlider volume;
    volume.Init(window, kVolume);
    auto* view = static_cast<LCocoaVolumeSliderImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, kVolume));
    EXPECT_EQ(trace.Count("Unable to load resource:"), 2);
    EXPECT_TRUE(trace.Contains("imageVolMin != nil"));
    EXPECT_TRUE(trace.Contains("imageVolMax != nil"));
    EXPECT_EQ(view->viewVolMin()->GetImage(), nullptr);
    // Still 500 - 17: the layout goes by the fixed icon width, not by the size of a loaded
    // picture.
    EXPECT_EQ(view->viewVolMax()->Frame().origin.x, 483);
    view->setLevel(-20);
    EXPECT_EQ(view->level(), -20);
}
