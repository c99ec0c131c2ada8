/*
 * Adds labels and hyperlinks to a test window by control id, reads the native text field behind
 * each id, and checks its text rectangle, colours, alignment, text and response to clicks. A click
 * can show up in two places: as a "Command <id>" line in the window's log, or as an entry in
 * `opened`, which the open handler installed by SetUp fills. Link tests therefore check both.
 * Tests that need pixels or clicks add their controls first and then call Show, which leaves the
 * log empty for what follows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "kitbase/mac/lcocoahyperlinkimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/mac/lguiobjects.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/workspace.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr int kLabel = 300;
constexpr int kLink = 301;
constexpr int kInput = 302;

class StaticTextTest : public WindowTest {
protected:
    ApplicationStarted started;
    RecordingWindow window;
    std::vector<std::string> opened;

    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base's SetUp leaves only that function, so it has to be tested here before
        // a window is created.
        if (IsSkipped())
            return;
        // The handler records the target and answers that it was accepted. It captures this
        // fixture, so it must not stay installed after the test.
        appkit::SetOpenHandler([this](const std::string& target) {
            opened.push_back(target);
            return appkit::kOpenAccepted;
        });
        ASSERT_TRUE(window.Create(400, 300));
    }
    void Show()
    {
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        // A failing ASSERT returns from Show only; the calling test still goes on.
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        ui::RunPending();
        window.log.clear();
    }
    void TearDown() override
    {
        // Taken out before the window goes, so no later open request can reach the captured
        // fixture.
        appkit::SetOpenHandler(nullptr);
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    appkit::TextField& Field(int cid)
    {
        // The id must belong to a text field already added, since the handle is cast and
        // dereferenced as it comes.
        return *static_cast<appkit::TextField*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    }
    void Click(int cid)
    {
        ui::MousePress(Field(cid), 4, 4);
        ui::MouseRelease(Field(cid), 4, 4);
    }
    // The first row of the label's picture with dark ink (-1 when none).
    int InkTop(int cid)
    {
        // The result is a row of the grabbed picture, counted from its top. Grey values run from 0
        // to 255, so the limit of 128 passes over the light edges of smoothed letters.
        QImage picture = appkit::WidgetOf(&Field(cid))->grab().toImage();
        for (int y = 0; y < picture.height(); y++)
            for (int x = 0; x < picture.width(); x++)
                if (qGray(picture.pixel(x, y)) < 128)
                    return y;
        return -1;
    }
};

} // namespace

TEST_F(StaticTextTest, ATallLabelShowsItsLineInTheTop21Points)
{
    window.AddStatic(kLabel, "Hg", LStaticFlags(), 10, 10, 120, 42);
    window.AddStatic(kLabel + 10, "Hg", LStaticFlags(), 10, 100, 120, 20);
    Show();
    appkit::TextField& tall = Field(kLabel);
    appkit::TextField& low = Field(kLabel + 10);
    EXPECT_EQ(tall.DrawingRectForBounds(tall.Bounds()).origin.y, 4);
    EXPECT_EQ(low.DrawingRectForBounds(low.Bounds()).origin.y, 0);
    // What shows: the same line, 4 points lower in the tall label.
    int tallTop = InkTop(kLabel);
    int lowTop = InkTop(kLabel + 10);
    // InkTop gives -1 for a label without ink. If only the tall label had none, the difference
    // below would be negative and fail as well.
    ASSERT_GE(lowTop, 0);
    EXPECT_EQ(tallTop - lowTop, 4);
}

TEST_F(StaticTextTest, TheTextRectangleIsWiderThanThePlatformsByAlignment)
{
    // Width beyond the platform's 96 points, and the left edge. Alignment 1 gives 96 + 8 = 104
    // from x -2, so the text rectangle reaches 2 points past the bounds on both sides; 0 and 2
    // give exactly the 100 points of the bounds.
    struct {
        int alignment;
        double wider;
        double left;
    } const cases[] = {{0, 4, 0}, {1, 8, -2}, {2, 4, 0}};
    for (const auto& c : cases) {
        int cid = kLabel + c.alignment;
        window.AddStatic(cid, "Texto", LStaticFlags(0, c.alignment), 0, 0, 100, 20);
        appkit::TextField& label = Field(cid);
        appkit::Rect rect = label.DrawingRectForBounds(label.Bounds());
        // The platform's rectangle is 4 points narrower than the bounds.
        EXPECT_EQ(rect.size.width - (100 - 4), c.wider) << c.alignment;
        EXPECT_EQ(rect.origin.x, c.left) << c.alignment;
    }
    EXPECT_EQ(Field(kLabel + 1).Alignment(), appkit::FieldAlignment::Centre);
    // An empty label keeps the platform's rectangle.
    window.AddStatic(kLabel + 9, "", LStaticFlags(0, 1), 0, 0, 100, 20);
    // Centred with text this would be 104; without text it stays 100 - 4 = 96.
    EXPECT_EQ(Field(kLabel + 9).DrawingRectForBounds(Field(kLabel + 9).Bounds()).size.width, 96);
    // An alignment out of range leaves the label left-aligned, silently.
    TraceCapture trace;
    // The capture starts just before this call, so it also covers the building of the flags. A
    // hyperlink given style 7 does leave an error line.
    window.AddStatic(kLabel + 7, "Texto", LStaticFlags(0, 7));
    EXPECT_EQ(Field(kLabel + 7).Alignment(), appkit::FieldAlignment::Left);
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
}

TEST_F(StaticTextTest, ARedLabelTurnsGreyWhenDisabledAndSystemColourWhenEnabled)
{
    window.AddStatic(kLabel, "Aviso");
    window.SetStaticTextColor(kLabel, LGuiColor(255, 0, 0));
    appkit::TextField& label = Field(kLabel);
    EXPECT_EQ(label.TextColor(), (appkit::CalibratedColor{1, 0, 0, 1}));
    LMacWindow::EnableControl(&label, false);
    EXPECT_FALSE(label.IsEnabled());
    EXPECT_EQ(label.TextColor(), kStaticDisabledTextColor);
    LMacWindow::EnableControl(&label, true);
    // Enabling does not bring the red back: a caller who wants the colour again has to set it
    // after enabling.
    EXPECT_EQ(label.TextColor(), appkit::SystemTextColor());

    LGuiSolidBrush yellow(255, 255, 0);
    window.SetStaticTextColorAndBackground(kLabel, LGuiColor(0, 0, 255), yellow);
    EXPECT_EQ(label.TextColor(), (appkit::CalibratedColor{0, 0, 1, 1}));
    EXPECT_TRUE(label.DrawsBackground());
    EXPECT_EQ(label.BackgroundColor(), (appkit::CalibratedColor{1, 1, 0, 1}));
}

TEST_F(StaticTextTest, StaticTextOfLabelsAndHyperlinksOnly)
{
    window.AddStatic(kLabel, "Etiqueta");
    window.AddHyperLink(kLink, "Visite la web");
    LInputFlags flags;
    window.AddInput(kInput, flags);
    window.SetText(kInput, "entrada");
    char text[LSTR];
    EXPECT_STREQ(window.GetStaticText(kLabel, text), "Etiqueta");
    EXPECT_STREQ(window.GetStaticText(kLink, text), "Visite la web");
    window.SetStaticText(kLabel, "Otra");
    EXPECT_STREQ(window.GetStaticText(kLabel, text), "Otra");

    window.AddButton(kInput + 1, "Aceptar");
    TraceCapture trace;
    for (int cid : {kInput, kInput + 1}) {
        // Filled beforehand so that an empty result proves the call wrote to the buffer, and did
        // not just leave it alone.
        strcpy(text, "old");
        window.GetStaticText(cid, text);
        EXPECT_STREQ(text, "") << cid;
    }
    EXPECT_EQ(trace.Count("Invalid static text control"), 2);
    // A label's height is 1.23 character heights.
    EXPECT_EQ(Field(kLabel).Frame().size.height, (int)(window.charHeightPixels * 1.23f + 0.5f));
}

TEST_F(StaticTextTest, AHyperlinkSendsItsIdOrOpensItsAddress)
{
    window.AddHyperLink(kLink, "Ayuda");
    window.MoveControlPixels(kLink, 10, 10, 100, 20);
    Show();
    auto& link = static_cast<LCocoaHyperLinkImpl&>(Field(kLink));
    EXPECT_EQ(link.TextColor(), (appkit::CalibratedColor{0, 0, 238.0 / 255.0, 1}));
    EXPECT_TRUE(link.IsUnderlined());

    Click(kLink);
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kLink)));
    EXPECT_THAT(opened, IsEmpty());

    window.log.clear();
    // With an address the click goes to the open handler and the command is no longer sent.
    window.HLInit(kLink, "https://example.com/ayuda?tema=1");
    Click(kLink);
    EXPECT_THAT(window.Commands(), IsEmpty());
    EXPECT_THAT(opened, ElementsAre("https://example.com/ayuda?tema=1"));

    // Without an address the link goes back to sending its id; the count of 1 below shows that
    // nothing more was opened.
    window.HLInit(kLink);
    Click(kLink);
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kLink)));
    EXPECT_EQ(opened.size(), 1u);

    // A new text keeps the look.
    link.setText("Más ayuda");
    EXPECT_TRUE(link.IsUnderlined());
    EXPECT_EQ(link.TextColor(), (appkit::CalibratedColor{0, 0, 238.0 / 255.0, 1}));
}

TEST_F(StaticTextTest, OnlyAWholeWebAddressIsOpened)
{
    // A refused address does not make the link dead: the click sends the command, as it does
    // without an address. A scheme alone is not enough, as the mailto row shows, and a space in
    // the host is refused too.
    struct {
        const char* address;
        bool opens;
    } const cases[] = {
        {"https://example.com/a", true},
        {"ftp://example.com/file.txt", true},
        {"www.example.com", false},
        {"http://exa mple.com", false},
        {"; rm -rf ~", false},
        {"mailto:someone@example.com", false},
        {"://nothing", false},
        {"", false},
    };
    window.AddHyperLink(kLink, "Enlace");
    window.MoveControlPixels(kLink, 10, 10, 100, 20);
    Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        window.log.clear();
        // Each call replaces the address of the row before, so one link serves the whole table.
        window.HLInit(kLink, c.address);
        Click(kLink);
        if (c.opens) {
            EXPECT_THAT(opened, ElementsAre(c.address));
            EXPECT_THAT(window.Commands(), IsEmpty());
        } else {
            EXPECT_THAT(opened, IsEmpty());
            EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kLink)));
        }
    }
}

TEST_F(StaticTextTest, HyperlinkStylesAlignAndAnInvalidStyleIsTraced)
{
    TraceCapture trace;
    window.AddHyperLinkWithStyle(kLink, "Centro", "https://example.com", 1, 10, 10, 100);
    EXPECT_EQ(Field(kLink).Alignment(), appkit::FieldAlignment::Centre);
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
    window.AddHyperLinkWithStyle(kLink + 1, "Raro", "https://example.com", 7, 10, 40, 100, 20);
    EXPECT_EQ(Field(kLink + 1).Alignment(), appkit::FieldAlignment::Left);
    // The capture has run since before the first link, which was checked to add nothing, so this
    // single line comes from style 7. The link is still created, left-aligned.
    ASSERT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_TRUE(trace.Contains("LStaticFlags::LStaticFlags invalid style: 7"));
    // The one-line form takes a line's height.
    EXPECT_EQ(Field(kLink).Frame().size.height, window.StaticTextLineHeightPoints());
}
