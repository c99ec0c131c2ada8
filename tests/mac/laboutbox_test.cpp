// The about box: its pages and their window sizes, the tabs that exist, the distributor's texts
// and web address, and the icon at the screen's scale.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

#include "kitbase/gen/lsharedsettings.h"
#include "kitbase/halvex/llicenseterms.h"
#include "kitbase/mac/laboutbox.h"
#include "kitbase/mac/lcocoahyperlinkimpl.h"
#include "kitbase/mac/lcocoatabviewimpl.h"
#include "lwindowtestsupport.h"
#include "support/scratchfiles.h"

namespace {

// The cast drops the fraction, so adding a half rounds to the nearest integer for values of zero
// or more: 297.5 gives 298.
int R(double value)
{
    return (int)(value + 0.5);
}

// Opens the about box and lets it settle; closes it at the end.
class ShownAboutBox : public LAboutBox {
public:
    bool Show()
    {
        if (!Open(nullptr) || !ui::WaitExposed(*wndw))
            return false;
        ui::RunPending();
        return true;
    }
    ~ShownAboutBox()
    {
        // Open may have failed or the test may have ended early, so only a window that still
        // exists is closed.
        if (IsWindowValid())
            Close(IDOK);
    }
    // Width and height travel as one vector, so a single EXPECT_EQ compares both and prints both
    // on failure.
    std::vector<int> ClientSize() const
    {
        int w = 0, h = 0;
        GetClientSize(w, h);
        return {w, h};
    }
    // Widths scale with the character width and heights with the character height. With characters
    // of 8 by 16 pixels, 42.5 by 15 units gives 340 by 240.
    std::vector<int> SizeInUnits(double width, double height) const
    {
        return {R(charWidthPixels * width), R(charHeightPixels * height)};
    }
    // The cast gives null when the control is not a tab view.
    LCocoaTabViewImpl* Tabs() const { return dynamic_cast<LCocoaTabViewImpl*>(GetControlHandle(hwndDlg, kTabs)); }
    bool Visible(int cid) const { return _IsControlVisible(GetControlHandle(hwndDlg, cid)); }
    // Which of the about page's controls and the text control are shown.
    std::vector<bool> Shown() const
    {
        // The order here must match kAboutPageShown and kTextPageShown, which are compared with it
        // element by element.
        return {Visible(kIcon), Visible(kName), Visible(kVersion), Visible(kDistributor), Visible(kWebLink),
                Visible(kText)};
    }
    std::vector<int> Place(int cid) const
    {
        int x = 0, y = 0, w = 0, h = 0;
        GetControlPixels(cid, x, y, w, h);
        return {x, y, w, h};
    }
    std::string Text() const
    {
        // One byte more than the text length leaves room for the terminating null, at which the
        // returned string ends.
        std::vector<char> text(GetTextLength(kText) + 1);
        GetText(kText, text.data(), text.size());
        return text.data();
    }
};

// The two pages are exact opposites: the five about controls are shown, or the text control alone.
const std::vector<bool> kAboutPageShown = {true, true, true, true, true, false};
const std::vector<bool> kTextPageShown = {false, false, false, false, false, true};

} // namespace

TEST_F(WindowTest, WithoutCreditsTheAboutBoxHasTwoTabs)
{
    ShownAboutBox about;
    ASSERT_TRUE(about.Show());
    EXPECT_EQ(about.wndw->Title(), "Acerca de Kelvaro");
    EXPECT_EQ(about.ClientSize(), about.SizeInUnits(42.5, 15));
    EXPECT_EQ(about.Shown(), kAboutPageShown);
    ASSERT_NE(about.Tabs(), nullptr);
    // The notices registered at start-up supply licence terms but no credits, so there is no third
    // tab.
    ASSERT_EQ(about.Tabs()->count(), 2);
    EXPECT_EQ(about.Tabs()->getTabLabel(0), "Acerca de");
    EXPECT_EQ(about.Tabs()->getTabLabel(1), "Condiciones de la licencia");
    char text[LSTR];
    EXPECT_STREQ(about.GetStaticText(LAboutBox::kName, text), "Kelvaro");

    ui::ClickTab(*about.Tabs(), 1);
    // Choosing a text page also enlarges the window, from 42.5 by 15 units to 62.5 by 35.3.
    EXPECT_EQ(about.ClientSize(), about.SizeInUnits(62.5, 35.3));
    EXPECT_EQ(about.Shown(), kTextPageShown);
    // rfind with position 0 can only match at the very start, so a result of 0 means the text
    // begins with this heading.
    EXPECT_EQ(about.Text().rfind("CONTRATO DE LICENCIA", 0), 0u);

    // Open again while open: an error that only brings it back.
    EXPECT_FALSE(about.Open(nullptr));
    EXPECT_TRUE(about.IsWindowValid());
}

TEST_F(WindowTest, TheCreditsPageAndBackResizeTheAboutBox)
{
    // Constructing a component registers it. Both are declared before the box, so they are
    // registered when it opens and are destroyed after it. The second has no licence text, only
    // credits.
    LComponentLicense first("Licencia del primer componente", "Créditos del primer componente");
    LComponentLicense second(nullptr, "Créditos del segundo componente");
    ShownAboutBox about;
    ASSERT_TRUE(about.Show());
    ASSERT_EQ(about.Tabs()->count(), 3);
    EXPECT_EQ(about.Tabs()->getTabLabel(2), "Créditos");

    // These repeat the layout's measures, each rounded on its own before being combined, because
    // rounding a sum once could differ by a pixel.
    int m = R(about.charWidthPixels * 1.25);
    int g = R(about.charHeightPixels * 0.59);
    int t = R(about.charHeightPixels * 1.2);
    std::vector<int> large = about.SizeInUnits(62.5, 35.3);

    ui::ClickTab(*about.Tabs(), 2);
    EXPECT_EQ(about.ClientSize(), large);
    EXPECT_EQ(about.Shown(), kTextPageShown);
    // The text control starts 2 * m from the left and loses 4 * m of width, which leaves equal
    // side margins. It starts at t + 2 * g and its height is short by t + 4 * g, so 2 * g remains
    // below it.
    EXPECT_EQ(about.Place(LAboutBox::kText),
              std::vector<int>({2 * m, t + 2 * g, large[0] - 4 * m, large[1] - t - 4 * g}));
    // The last registered reads first.
    EXPECT_STREQ(about.szCredits.c_str(), "Créditos del segundo componente\r\n\r\n===================\r\n\r\n"
                                          "Créditos del primer componente");
    // The text control keeps one line end of each pair.
    EXPECT_EQ(about.Text(), "Créditos del segundo componente\n\n===================\n\nCréditos del primer componente");
    ui::ClickTab(*about.Tabs(), 1);
    // Credits and terms share the one text control, so the same controls stay shown and only the
    // text changes.
    EXPECT_EQ(about.Shown(), kTextPageShown);
    // Read from the member and not from the control, which would have reduced the line ends that
    // the separator below contains.
    std::string terms = about.szLicenseTerms.c_str();
    EXPECT_EQ(terms.rfind("CONTRATO DE LICENCIA", 0), 0u);
    // After the program's own terms: the test's component, then the notices registered at start-up, last
    // registered first, each after a separator line.
    const std::string separator = "\r\n\r\n===================\r\n\r\n";
    size_t at = 0;
    for (const char* piece : {"Licencia del primer componente", "This application may use the a52dec component.",
                              "This application may use the aacdec component.",
                              "This application may use the MP3CODEC component."}) {
        // Searching onward from the last match makes the order count: a piece that stands earlier
        // than the one before it is not found.
        size_t found = terms.find(separator + piece, at);
        ASSERT_NE(found, std::string::npos) << piece;
        at = found + separator.size();
    }
    // No separator may follow the last notice, so the component with a null licence adds no empty
    // section at the end.
    EXPECT_EQ(terms.find(separator, at), std::string::npos);

    ui::ClickTab(*about.Tabs(), 0);
    EXPECT_EQ(about.ClientSize(), about.SizeInUnits(42.5, 15));
    EXPECT_EQ(about.Shown(), kAboutPageShown);
}

// Another window is opened over the box, then the box is made key again. The name is changed
// first, so finding "Kelvaro" afterwards shows that activation wrote it anew, while page and size
// must be those of the licence tab.
TEST_F(WindowTest, BecomingActiveAgainKeepsThePageAndRenamesTheProduct)
{
    ShownAboutBox about;
    ASSERT_TRUE(about.Show());
    ui::ClickTab(*about.Tabs(), 1);
    about.SetStaticText(LAboutBox::kName, "Otro");
    RecordingWindow other;
    ASSERT_TRUE(other.Create());
    other.InitCommon(LCocoaDialogCenterOnScreen, true);
    ui::RunPending();
    about.wndw->MakeKeyAndOrderFront();
    ui::RunPending();
    ASSERT_TRUE(about.wndw->IsKeyWindow());
    char text[LSTR];
    EXPECT_STREQ(about.GetStaticText(LAboutBox::kName, text), "Kelvaro");
    EXPECT_EQ(about.Shown(), kTextPageShown);
    EXPECT_EQ(about.ClientSize(), about.SizeInUnits(62.5, 35.3));
    other.DestroyCommon();
}

TEST_F(WindowTest, TheDistributorsSettingsGiveTheTextAndTheWebAddress)
{
    struct Case {
        const char* setting;
        const char* url;
    } cases[] = {
        {"ejemplo.es/kelvaro", "http://ejemplo.es/kelvaro"},
        {"http://ejemplo.es/kelvaro", "http://ejemplo.es/kelvaro"},
        {"https://ejemplo.es/kelvaro", "https://ejemplo.es/kelvaro"},
    };
    LSharedSettingSetString("Distributor", "Name", "Distribuciones Ejemplo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Set before the box is made, and each case makes a new box, so every box opens with its
        // own case's address.
        LSharedSettingSetString("Distributor", "URL", c.setting);
        ShownAboutBox about;
        ASSERT_TRUE(about.Show());
        auto* link = dynamic_cast<LCocoaHyperLinkImpl*>(LMacWindow::GetControlHandle(about.hwndDlg, LAboutBox::kWebLink));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->url(), c.url);
        char text[LSTR];
        EXPECT_STREQ(about.GetStaticText(LAboutBox::kDistributor, text), "Distribuido por Distribuciones Ejemplo");
        // The link shows this fixed caption whatever the address; the address itself is checked
        // through url().
        EXPECT_STREQ(about.GetStaticText(LAboutBox::kWebLink, text), "Página web de Kelvaro");
    }
}

// The icon's place and picture; run at scale 1 here and at scale 2 in a child.
static void ExpectIconOfSide(int side)
{
    // The program's own icon, from a bundle that holds the shipped picture.
    ScopedScratchBundle bundle;
    // The folder has to exist first, since QFile::copy does not create it. The copy also fails if
    // the target file is already there.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bundle.PictureFolder() + "/png")));
    ASSERT_TRUE(QFile::copy(KELVARO_RESOURCES_DIR "/resources/png/300.png",
                            QString::fromStdString(bundle.PictureFolder() + "/png/300.png")));
    ShownAboutBox about;
    ASSERT_TRUE(about.Show());
    int W = R(about.charWidthPixels * 42.5);
    int g = R(about.charHeightPixels * 0.59);
    int t = R(about.charHeightPixels * 1.2);
    int x = 0, y = 0, w = 0, h = 0;
    about.GetControlPixels(LAboutBox::kIcon, x, y, w, h);
    // The icon is centred across the window: with W = 340 and a side of 64, x is 138.
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({(W - side) / 2, t + 2 * g, side, side}));

    ui::Picture picture = ui::GrabView(*about.hwndDlg);
    // Checked first, so that the pixels sampled below lie inside the grabbed picture.
    ASSERT_GE(picture.width, x + w);
    ASSERT_GE(picture.height, y + h);
    // The recording dot in the middle of the icon, the blue ground around it, and the name below.
    EXPECT_EQ(picture.At(x + w / 2, y + h / 2) & 0xFFFFFF, 0xE02030u);
    // At least an eighth of the icon must be close to this blue: more than 512 of the 4096 pixels
    // at side 64.
    EXPECT_GT(picture.Count(0x1E3A8A, 8, x, y, w, h), w * h / 8);
    // The lines below it, each under the one before, and the link centred under them.
    auto height = [&](const char* text) {
        // Measuring the height at the text's own width gives the height of the text without
        // wrapping.
        return about.MeasureStaticTextHeightPixels(text, about.MeasureStaticTextWidthPixels(text));
    };
    char version[LSTR];
    char distributor[LSTR];
    about.GetStaticText(LAboutBox::kVersion, version);
    about.GetStaticText(LAboutBox::kDistributor, distributor);
    int nameTop = y + h + g;
    int nameHeight = height("Kelvaro") + 4;
    // A gap separates name and version, but the distributor line follows the version directly,
    // with no gap.
    int versionTop = nameTop + nameHeight + g;
    int distributorTop = versionTop + height(version);
    EXPECT_EQ(about.Place(LAboutBox::kName), std::vector<int>({0, nameTop, W, nameHeight}));
    EXPECT_EQ(about.Place(LAboutBox::kVersion), std::vector<int>({0, versionTop, W, height(version)}));
    EXPECT_EQ(about.Place(LAboutBox::kDistributor), std::vector<int>({0, distributorTop, W, height(distributor)}));
    int linkWidth = about.MeasureStaticTextWidthPixels("Página web de Kelvaro");
    // The link is centred and then moved 12 pixels right: with W = 340 and a link 120 wide, x is
    // 110 + 12 = 122.
    EXPECT_EQ(about.Place(LAboutBox::kWebLink),
              std::vector<int>({(W - linkWidth) / 2 + 12, distributorTop + height(distributor) + g - 3, linkWidth,
                                R(about.charHeightPixels * 1.23)}));
    int nx = 0, ny = 0, nw = 0, nh = 0;
    about.GetControlPixels(LAboutBox::kName, nx, ny, nw, nh);
    int m = R(about.charWidthPixels * 1.25);
    // The background colour is sampled near the left edge, level with the middle of the name, away
    // from the strip checked next.
    uint32_t ground = picture.At(m + 4, ny + nh / 2) & 0xFFFFFF;
    // In a strip 40 pixels wide around the centre, less than nine tenths may match the background,
    // so something must be drawn there. For a height of 20 that means fewer than 720 of 800
    // pixels.
    EXPECT_LT(picture.Count(ground, 24, W / 2 - 20, ny, 40, nh), 40 * nh * 9 / 10);
}

TEST_F(WindowTest, TheAboutBoxIconIs64PointsSquare)
{
    ExpectIconOfSide(64);
}

// Disabled so that an ordinary run on a scale 1 screen skips it; the last test starts it by name.
// The scale is asserted first, because 128 is 64 points times 2 and holds only there.
TEST_F(WindowTest, DISABLED_AboutBoxIconAtScaleTwoChild)
{
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(nullptr), 2);
    ExpectIconOfSide(128);
}

TEST(AboutBox, TheIconIs128PixelsAtScaleTwo)
{
    // The string must match the suite and test name above exactly, including the DISABLED_ prefix.
    ExpectPassesOnScreen("WindowTest.DISABLED_AboutBoxIconAtScaleTwoChild", "one-1440x900-2x");
}
