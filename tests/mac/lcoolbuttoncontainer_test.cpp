#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcoolbuttoncontainer.h"
#include "kitbase/mac/lpaintsurface.h"
#include "lwindowtestsupport.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

constexpr int kRecord = 301;
constexpr int kPause = 302;

// A dialog with cool buttons that draws the ones handed to it: it notes what each drawing got and
// fills the paint rectangle.
class CoolDialog : public RecordingWindow, public LCoolButtonContainer {
public:
    struct Drawn {
        int cid;
        cg::Rect ps;
        cg::AffineTransform ctm;
        float fontSize;
    };
    std::vector<Drawn> drawn;
    bool fill = true;

    void CoolButtonCustomDraw(LPaintContext& pd, int cid) override
    {
        drawn.push_back({cid, pd.ps, pd.cgContext->GetCTM(), pd.fontCurrent.IsValid() ? pd.fontCurrent.GetSizef() : 0});
        if (fill)
            LPaintSurface::FillRect(pd, LGuiSolidBrush(200, 0, 0), (float)pd.ps.origin.x, (float)pd.ps.origin.y,
                                    (float)pd.ps.size.width, (float)pd.ps.size.height);
    }
};

class CoolButtonTest : public WindowTest {
protected:
    CoolDialog dialog;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(dialog.Create(400, 300));
        dialog.AddCoolButtonIconText(kRecord, "Grabar");
        dialog.MoveControlPixels(kRecord, 20, 20, 90, 30);
        dialog.AddCoolButtonIconOnly(kPause);
        dialog.MoveControlPixels(kPause, 140, 20, 40, 30);
    }
    void TearDown() override
    {
        if (dialog.CoolButtonWindow())
            dialog.CoolButtonContainerDestroy(dialog);
        WindowTest::TearDown();
    }

    LCocoaButtonImpl* Button(int cid)
    {
        return dynamic_cast<LCocoaButtonImpl*>(LMacWindow::GetControlHandle(dialog.hwndDlg, cid));
    }

    void Show()
    {
        dialog.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*dialog.wndw));
        dialog.log.clear();
    }

    // How many different colours the picture holds.
    static size_t Colours(const ui::Picture& picture)
    {
        return std::set<uint32_t>(picture.pixels.begin(), picture.pixels.end()).size();
    }
};

} // namespace

// The record button's configuration: 77 on the press, its own id on the release, its border only
// under the mouse.
TEST_F(CoolButtonTest, UpDownSendsTheDownCommandOnPressAndItsIdOnRelease)
{
    dialog.CoolButtonContainerInit(dialog);
    dialog.CoolButtonInitUpDown(kRecord, -1, 77, true, false);
    dialog.CoolButtonInit(kPause, false, true);
    EXPECT_TRUE(Button(kRecord)->ShowsBorderOnlyWhileMouseInside());
    EXPECT_FALSE(Button(kPause)->ShowsBorderOnlyWhileMouseInside());
    Show();
    LCocoaButtonImpl* record = Button(kRecord);
    ui::MousePress(*record, 20, 10);
    EXPECT_THAT(dialog.Commands(), ElementsAre("Command 77"));
    ui::MouseRelease(*record, 20, 10);
    EXPECT_THAT(dialog.Commands(), ElementsAre("Command 77", "Command 301"));

    // A separate up command replaces the id; a down command of -1 sends nothing.
    dialog.log.clear();
    dialog.CoolButtonInitUpDown(kPause, 88, -1, false, false);
    ui::MousePress(*Button(kPause), 10, 10);
    ui::MouseRelease(*Button(kPause), 10, 10);
    EXPECT_THAT(dialog.Commands(), ElementsAre("Command 88"));
}

// Latching makes a check button for good: on and down, then off and up.
TEST_F(CoolButtonTest, SetCoolButtonDownMakesALatchingCheckButton)
{
    dialog.CoolButtonContainerInit(dialog);
    LCocoaButtonImpl* record = Button(kRecord);
    ASSERT_TRUE(record->isTypeCoolButton());
    struct Step {
        bool down;
        int state;
    };
    for (Step step : {Step{true, appkit::kControlStateOn}, Step{false, appkit::kControlStateOff}}) {
        SCOPED_TRACE(step.down);
        dialog.SetCoolButtonDown(kRecord, step.down);
        EXPECT_TRUE(record->isTypeCheckButton());
        EXPECT_EQ(record->isDown(), step.down);
        EXPECT_EQ(record->State(), step.state);
        EXPECT_EQ(dialog.GetCheck(kRecord), step.down);
    }
}

// Without a bound window every configuring call traces "Invalid window" and changes nothing; a
// control that is no button is refused by id.
TEST_F(CoolButtonTest, CallsBeforeInitOrOnOtherControlsChangeNothing)
{
    AddPlainControl(dialog.hwndDlg, 5);
    LCocoaButtonImpl* record = Button(kRecord);
    {
        TraceCapture trace;
        dialog.CoolButtonInit(kRecord, true, false);
        dialog.CoolButtonInitUpDown(kRecord, 10, 77, true, false);
        dialog.SetCoolButtonDown(kRecord, true);
        cg::Rect dirty = appkit::MakeRect(0, 0, 20, 20);
        EXPECT_FALSE(dialog.EvCoolButtonCustomDraw(kRecord, nullptr, dirty));
        EXPECT_EQ(trace.Count("Invalid window"), 4);
        EXPECT_EQ(trace.ErrorLines().size(), 4u);
    }
    EXPECT_TRUE(record->isTypeCoolButton());
    EXPECT_FALSE(record->ShowsBorderOnlyWhileMouseInside());
    EXPECT_EQ(record->State(), appkit::kControlStateOff);

    dialog.CoolButtonContainerInit(dialog);
    TraceCapture trace;
    dialog.CoolButtonInit(5, true, false);
    dialog.SetCoolButtonDown(99, true);
    EXPECT_EQ(trace.Count("GetCocoaButton Invalid control type: 5"), 1);
    EXPECT_EQ(trace.Count("Invalid control type: 99"), 1);
    auto context = cg::Context::CreateWithImage(10, 10, 1, true);
    EXPECT_FALSE(dialog.EvCoolButtonCustomDraw(99, context.get(), appkit::MakeRect(0, 0, 5, 5)));
    EXPECT_EQ(trace.Count("Invalid control: 99"), 1);
    EXPECT_TRUE(dialog.drawn.empty());

    dialog.CoolButtonContainerInit(dialog);
    EXPECT_EQ(trace.Count("CoolButtonContainerInit called twice!"), 1);
}

// A dialog that hands a button to custom drawing without drawing it is told so.
TEST_F(CoolButtonTest, BaseDrawingDrawsNothingAndSaysSo)
{
    LCoolButtonContainer plain;
    plain.CoolButtonContainerInit(dialog);
    auto context = cg::Context::CreateWithImage(90, 30, 1, true);
    TraceCapture trace;
    EXPECT_TRUE(plain.EvCoolButtonCustomDraw(kRecord, context.get(), appkit::MakeRect(0, 0, 90, 30)));
    EXPECT_EQ(trace.Count("you need to override this function because you have used CoolButtonInitCustomDraw with "
                          "idControl = 301"),
              1);
    EXPECT_EQ(context->PixelAt(45, 15), 0u);
    plain.CoolButtonContainerDestroy(dialog);
}

// The button's border shows under the mouse only; a latched button shows it pressed in without
// the mouse. Pictures by pixel.
TEST_F(CoolButtonTest, BorderUnderTheMouseAndWhenLatched)
{
    dialog.CoolButtonContainerInit(dialog);
    dialog.CoolButtonInit(kPause, true, false);
    Show();
    LCocoaButtonImpl* pause = Button(kPause);
    ui::MouseMove(*Button(kRecord), 5, 5);
    ui::Picture away = ui::GrabView(*pause);
    ASSERT_GT(away.width, 0);
    EXPECT_EQ(Colours(away), 1u);

    ui::MouseMove(*pause, 10, 10);
    EXPECT_TRUE(pause->IsPointerInside());
    ui::Picture hovered = ui::GrabView(*pause);
    EXPECT_GT(Colours(hovered), 1u);

    ui::MouseMove(*Button(kRecord), 5, 5);
    EXPECT_FALSE(pause->IsPointerInside());
    EXPECT_EQ(ui::GrabView(*pause).pixels, away.pixels);

    dialog.SetCoolButtonDown(kPause, true);
    ui::Picture latched = ui::GrabView(*pause);
    EXPECT_GT(Colours(latched), 1u);
    EXPECT_NE(latched.pixels, hovered.pixels);
    hovered.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/coolbutton-hovered.png");
    latched.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/coolbutton-latched.png");
}

// A custom-drawn button is painted by the dialog over its whole frame, and again as the mouse
// comes and goes.
TEST_F(CoolButtonTest, CustomDrawingPaintsThroughTheDialog)
{
    dialog.CoolButtonContainerInit(dialog);
    Button(kPause)->handleCustomDrawWith(&dialog);
    EXPECT_TRUE(Button(kPause)->isCustomDraw());
    Show();
    LCocoaButtonImpl* pause = Button(kPause);
    ui::Picture picture = ui::GrabView(*pause);
    appkit::Rect frame = pause->Frame();
    ASSERT_EQ(picture.width, (int)frame.size.width);
    ASSERT_EQ(picture.height, (int)frame.size.height);
    EXPECT_EQ(picture.Count(0xC80000, 1, 0, 0, picture.width, picture.height), picture.width * picture.height);
    ASSERT_FALSE(dialog.drawn.empty());
    EXPECT_EQ(dialog.drawn.back().cid, kPause);
    EXPECT_EQ(dialog.drawn.back().fontSize, 13);

    ui::MouseMove(*Button(kRecord), 5, 5);
    int before = pause->DisplayRequests();
    ui::MouseMove(*pause, 5, 5);
    EXPECT_GE(pause->DisplayRequests(), before + 1);
    ui::MouseMove(*Button(kRecord), 5, 5);
    EXPECT_GE(pause->DisplayRequests(), before + 2);

    // Without its container the button draws nothing and says so.
    Button(kRecord)->handleCustomDrawWith(nullptr);
    TraceCapture trace;
    DrawViewInto(dialog, Button(kRecord), appkit::MakeRect(0, 0, 10, 10));
    EXPECT_TRUE(trace.Contains("pCoolButtonContainer is nil. Drawing aborted."));
}

// At scale 2 the dirty rectangle reaches the dialog in device pixels, the context scaled by one
// half and the font at twice its size; the context is as before afterwards.
TEST_F(WindowTest, DISABLED_CoolButtonCustomDrawAtScaleTwoChild)
{
    CoolDialog dialog;
    ASSERT_TRUE(dialog.Create(400, 300));
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(dialog.hwndDlg), 2);
    dialog.AddCoolButtonIconOnly(kRecord);
    dialog.MoveControlPixels(kRecord, 40, 40, 80, 60);
    dialog.CoolButtonContainerInit(dialog);
    appkit::View* button = LMacWindow::GetControlHandle(dialog.hwndDlg, kRecord);
    auto context = cg::Context::CreateWithImage(100, 100, 2, true);
    cg::AffineTransform before = context->GetCTM();
    ASSERT_TRUE(dialog.EvCoolButtonCustomDraw(kRecord, context.get(), appkit::MakeRect(5, 3, 20, 20)));
    ASSERT_EQ(dialog.drawn.size(), 1u);
    EXPECT_EQ(dialog.drawn[0].ps, appkit::MakeRect(10, 6, 40, 40));
    EXPECT_EQ(dialog.drawn[0].ctm.a, before.a / 2);
    EXPECT_EQ(dialog.drawn[0].ctm.d, before.d / 2);
    EXPECT_EQ(dialog.drawn[0].fontSize, 26);
    EXPECT_EQ(context->GetCTM(), before);
    // Filled in device pixels: 40 x 40 of them from (10, 6).
    EXPECT_EQ(context->PixelAt(10, 6) & 0xFFFFFF, 0xC80000u);
    EXPECT_EQ(context->PixelAt(49, 45) & 0xFFFFFF, 0xC80000u);
    EXPECT_EQ(context->PixelAt(50, 46), 0u);
    (void)button;
    dialog.CoolButtonContainerDestroy(dialog);
    dialog.DestroyCommon();
}

TEST(CoolButtons, CustomDrawAtScaleTwo)
{
    ExpectPassesOnScreen("WindowTest.DISABLED_CoolButtonCustomDrawAtScaleTwoChild", "one-1440x900-2x");
}
