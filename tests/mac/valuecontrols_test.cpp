// A dialog of the four value controls (up-down, track bar, volume slider, date and time pickers)
// as a person sees it, at scale 1 and 2, and the controls under real input on an X server of
// their own with a window manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "kitbase/mac/lcocoadatetimeimpl.h"
#include "kitbase/mac/lcocoainputupdownimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatrackbarimpl.h"
#include "kitbase/mac/lcocoavolumesliderimpl.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/ltooltip.h"
#include "kitbase/mac/lvolumeslider.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/slider.h"
#include "support/childprocess.h"
#include "support/onscreen.h"
#include "support/scratchfiles.h"
#include "support/xserverpixels.h"

using testing::Contains;
using testing::IsEmpty;

namespace {

constexpr int kSpeedLabel = 800;
constexpr int kSpeed = 801;
constexpr int kPositionLabel = 803;
constexpr int kPosition = 804;
constexpr int kVolumeLabel = 805;
constexpr int kVolume = 806;
constexpr int kFromLabel = 807;
constexpr int kFrom = 808;
constexpr int kTimeLabel = 809;
constexpr int kTime = 810;
constexpr int kCmPosition = 4820;
constexpr int kCmPositionEnd = 4821;
constexpr int kCmDate = 4822;

// The events of the window system until the condition holds; the bound only keeps a broken
// build from hanging.
bool PumpUntil(const std::function<bool()>& condition)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class ValueControlsTest : public WindowTest {
protected:
    ApplicationStarted started;
    ScopedProgramPictures pictures;
    RecordingWindow window;
    LVolumeSlider volume;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        // Laid out in points: pixels at the main screen's scale.
        const double s = LMacWindow::GetBackingScaleFactor(nullptr);
        auto px = [s](double points) { return (int)std::lround(points * s); };
        ASSERT_TRUE(window.Create(px(520), px(216)));
        const struct {
            int cid;
            const char* text;
        } labels[] = {{kSpeedLabel, "Velocidad lenta (%):"},
                      {kPositionLabel, "Posición:"},
                      {kVolumeLabel, "Volumen:"},
                      {kFromLabel, "Desde la fecha:"},
                      {kTimeLabel, "Hora:"}};
        int y = 16;
        for (const auto& label : labels) {
            window.AddStatic(label.cid, label.text);
            window.MoveControlPixels(label.cid, px(16), px(y + 3), px(140), px(17));
            y += 40;
        }
        window.AddInputUpDown(kSpeed, LInputFlags());
        window.UDInit(kSpeed, 10, 99, 1);
        window.UDSetInt(kSpeed, 50);
        window.MoveControlPixels(kSpeed, px(170), px(16), px(80), px(21));
        LTrackBarFlags tip;
        tip.bToolTip = true;
        window.AddHTrackBar(kPosition, tip);
        window.TBSetRange(kPosition, 0, 1000);
        window.TBSetPosition(kPosition, 250);
        window.HandleHTBChange(kPosition, kCmPosition);
        LViewSetCommandId(LMacWindow::GetControlHandle(window.hwndDlg, kPosition), kCmPositionEnd, keyCmdTrackBarEnd);
        window.MoveControlPixels(kPosition, px(170), px(54), px(330), px(24));
        window.AddVolumeSlider(kVolume);
        window.MoveControlPixels(kVolume, px(170), px(88), px(220), px(30));
        window.AddDateTime(kFrom, LDateTimeFlags());
        window.HandleDTPChange(kFrom, kCmDate);
        window.MoveControlPixels(kFrom, px(170), px(134), px(130), px(24));
        LDateTimeFlags timeOnly;
        timeOnly.flags = 8;
        window.AddDateTime(kTime, timeOnly);
        window.MoveControlPixels(kTime, px(170), px(174), px(100), px(24));
        // A fixed moment, so that the pictures are the same from run to run.
        window.DTPSetDateTime(kFrom, LDateTime(1700000000));
        window.DTPSetDateTime(kTime, LDateTime(1700000000));
        volume.Init(window, kVolume);
        LCocoaVolumeSliderImpl* slider = VolumeView();
        ASSERT_NE(slider, nullptr);
        slider->setLevel(-12);
        for (int cid : {kSpeedLabel, kPositionLabel, kVolumeLabel, kFromLabel, kTimeLabel})
            window.WidenControlToText(cid);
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

    template <class Kind>
    Kind* Control(int cid)
    {
        return dynamic_cast<Kind*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    }
    LCocoaVolumeSliderImpl* VolumeView() { return Control<LCocoaVolumeSliderImpl>(kVolume); }
    std::vector<int> Commands()
    {
        std::vector<int> ids;
        for (const std::string& line : window.Commands())
            ids.push_back(std::stoi(line.substr(8)));
        window.log.clear();
        return ids;
    }
};

bool OneColour(const ui::Picture& picture)
{
    return std::all_of(picture.pixels.begin(), picture.pixels.end(),
                       [&](uint32_t pixel) { return pixel == picture.pixels.front(); });
}

} // namespace

TEST_F(ValueControlsTest, ADialogOfTheFourControls)
{
    // The window manager activates the window when it likes: it is drawn once it is active.
    const bool onServer = QGuiApplication::platformName() == "xcb";
    if (onServer) {
        ASSERT_TRUE(PumpUntil([&] { return window.wndw->IsKeyWindow(); }));
    }
    EXPECT_THAT(ui::TextsCut(*window.hwndDlg), IsEmpty());
    const double s = window.wndw->BackingScaleFactor();
    ui::Picture picture = ui::GrabView(*window.hwndDlg);
    EXPECT_EQ(picture.width, (int)std::lround(520 * s));
    EXPECT_FALSE(OneColour(picture));
    // Every control lies inside the window.
    for (int cid : {kSpeed, kPosition, kVolume, kFrom, kTime}) {
        SCOPED_TRACE(cid);
        int x, y, w, h;
        window.GetControlPixels(cid, x, y, w, h);
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + w, picture.width);
        EXPECT_LE(y + h, picture.height);
    }
    // On an X server the picture is kept under a name of its own, and the server's pixels are
    // what the window draws.
    const std::string name = std::string(onServer ? "value-controls-xserver-" : "value-controls-") +
                             std::to_string((int)s) + "x.png";
    EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/" + name));
    if (onServer) {
        QWidget* widget = appkit::WidgetOf(window.hwndDlg);
        widget->window()->repaint();
        EXPECT_EQ(ShownAsDrawn(widget, std::string(KELVARO_BINARY_DIR) + "/pictures/" + name.substr(0, name.size() - 4)), "");
    }
}

TEST(ValueControlsScaleTest, ADialogOfTheFourControlsAtScaleTwo)
{
    ExpectPassesOnScreen("ValueControlsTest.ADialogOfTheFourControls", "one-1440x900-2x");
}

// Input as the X server delivers it (xdotool moves the real pointer and presses real keys),
// with a window manager giving focus: only under ValueControlsOnScreen.
TEST_F(ValueControlsTest, RealInputOnAnXServer)
{
    if (QGuiApplication::platformName() != "xcb" || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "needs an X server and xdotool (ValueControlsOnScreen runs it)";
    ASSERT_TRUE(PumpUntil([&] { return window.wndw->IsKeyWindow(); }));
    auto onScreen = [](appkit::View& view, double x, double y) {
        QPoint global = appkit::WidgetOf(&view)->mapToGlobal(QPoint((int)x, (int)y));
        return std::vector<std::string>{std::to_string(global.x()), std::to_string(global.y())};
    };
    auto xdotool = [](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ChildResult result = RunProgram(args);
        EXPECT_EQ(result.ExitCode(), 0) << result.stderrText;
    };

    // The track bar's knob dragged by the pointer: the balloon follows it, the window stays key,
    // and the end comes once when the button goes up.
    auto* bar = Control<LCocoaTrackBarImpl>(kPosition);
    ASSERT_NE(bar, nullptr);
    appkit::Rect knob = bar->KnobRect();
    const double kx = knob.origin.x + knob.size.width / 2;
    const double ky = knob.origin.y + knob.size.height / 2;
    std::vector<std::string> at = onScreen(*bar, kx, ky);
    xdotool({"mousemove", at[0], at[1], "mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return bar->cell().isTracking(); }));
    at = onScreen(*bar, kx + 120, ky);
    xdotool({"mousemove", at[0], at[1]});
    LCocoaTooltipImpl* balloon = bar->cell().valueTooltip();
    ASSERT_TRUE(PumpUntil([&] { return balloon->IsVisible() && bar->DoubleValue() > 300; }));
    EXPECT_EQ(balloon->text(), std::to_string((long)bar->DoubleValue()));
    EXPECT_TRUE(window.wndw->IsKeyWindow());
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return !bar->cell().isTracking(); }));
    EXPECT_FALSE(balloon->IsVisible());
    std::vector<int> commands = Commands();
    EXPECT_THAT(commands, Contains(kCmPosition));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kCmPositionEnd), 1);
    EXPECT_EQ(commands.back(), kCmPositionEnd);

    // The stepper clicked: the field takes the focus and the stepped value; typed digits go
    // into the field, and leaving it clamps.
    auto* upDown = Control<LCocoaInputUpDownImpl>(kSpeed);
    ASSERT_NE(upDown, nullptr);
    appkit::View& stepper = *upDown->stepper();
    at = onScreen(stepper, stepper.Frame().size.width / 2, stepper.Frame().size.height / 4);
    xdotool({"mousemove", at[0], at[1], "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return window.UDGetInt(kSpeed) == 51; }));
    EXPECT_EQ(window.wndw->FirstResponder(), upDown->textField());
    EXPECT_THAT(Commands(), testing::ElementsAre(kSpeed + 1, kSpeed));
    xdotool({"key", "ctrl+a", "1", "5", "0"});
    ASSERT_TRUE(PumpUntil([&] { return ui::ShownText(*upDown->textField()) == "150"; }));
    EXPECT_EQ(window.UDGetInt(kSpeed), 99);
    xdotool({"key", "Up"});
    ASSERT_TRUE(PumpUntil([&] { return ui::ShownText(*upDown->textField()) == "151"; }));
    xdotool({"key", "Tab"});
    ASSERT_TRUE(PumpUntil([&] { return ui::ShownText(*upDown->textField()) == "99"; }));

    // The date picker clicked on its day and stepped with the arrow key.
    auto* from = Control<LCocoaDateTimeImpl>(kFrom);
    ASSERT_NE(from, nullptr);
    const time_t before = window.DTPGetDateTime(kFrom).ttTime;
    Commands();
    at = onScreen(*from, 8, from->Frame().size.height / 2);
    xdotool({"mousemove", at[0], at[1], "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return window.wndw->FirstResponder() == from; }));
    xdotool({"key", "Up"});
    ASSERT_TRUE(PumpUntil([&] { return window.DTPGetDateTime(kFrom).ttTime != before; }));
    EXPECT_THAT(Commands(), Contains(kCmDate));
}

// The value controls' tests again on an X server of their own (Xvfb) with a window manager
// (openbox), where the window system gives focus, activation and the pointer for real.
TEST(ValueControlsOnScreen, BehaveTheSameOnAnXServerWithAWindowManager)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool({"xdotool"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("UpDownTest.*:TrackBarTest.*:VolumeSliderTest.*:DateTimeTest.*:ValueControlsTest.*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
