/*
 * Builds toolbars from tables of rows in a real window and checks the items, tips, stored lists,
 * sizes, clicks and painted pixels that result. ToolbarWindow is both the window and its toolbar:
 * Build creates the window, sets the toolbar's name and hands the rows to SetToolBar, where the
 * window's kind decides which items are added after them. Tests then find items by command number
 * through the manager, which exists only if there were rows. Those that click or read pixels first
 * show the window and wait until it is exposed. Command numbers end up in the window's log, which
 * the click tests clear before each step.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoatoolbarimpl.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/ltoolbar.h"
#include "kitbase/mac/lusersettings.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/window.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/ui.h"

namespace {

typedef LToolBar::ToolBarItem Row;

// These numbers are also spelled out in expected texts such as "Command 201" and "Ids_Grabar_201",
// so a change here has to be made there too.
constexpr int kCmRecord = 201;
constexpr int kCmStop = 202;
constexpr int kCmSettings = 203;
constexpr int kCmFormat = 204;
constexpr int kCmExport = 205;
constexpr int kCmView = 206;

// A window of each toolbar kind: the plain one, a frame window (Help) and the main window
// (Share, Suite and Help).
enum class Kind { Plain, Frame, Main };

class ToolbarWindow : public RecordingWindow, public LToolBar {
public:
    explicit ToolbarWindow(Kind toolbarKind) : kind(toolbarKind) {}
    ~ToolbarWindow()
    {
        // Skipped when Build was never called or nothing was created, as there is then no window
        // to take down.
        if (hwndDlg || wndw)
            DestroyCommon();
    }

    void SetToolBar(LWindow* window, const Row* rows, int count, const LKeyToCommandMap* keys,
                    int keyCount) override
    {
        if (kind == Kind::Frame)
            SetToolBarWithHelp(window, rows, count, keys, keyCount);
        else if (kind == Kind::Main)
            SetToolBarWithShareSuiteAndHelp(window, rows, count, keys, keyCount);
        else
            _SetToolBar(window, rows, count, keys, keyCount);
    }

    bool Build(const char* name, const Row* rows, int count, const LKeyToCommandMap* keys = nullptr,
               int keyCount = 0)
    {
        if (!Create(600, 300))
            return false;
        // The name has to be set before the rows go in: the item identifiers contain it and the
        // list of item names is stored under it.
        SetToolBarName(name);
        SetToolBar(this, rows, count, keys, keyCount);
        return true;
    }

    LCocoaToolbarItemImpl* Item(int command) const
    {
        // Null also when the window was built without rows, since it then has no manager.
        return GetManager() ? GetManager()->findItem(command) : nullptr;
    }
    // The commands of the items the toolbar shows, in order (0 for spaces and separators).
    std::vector<int> ShownCommands() const
    {
        std::vector<int> out;
        // Unlike Item, this needs a manager, so call it only on a window built with at least one
        // row.
        for (appkit::ToolbarItem* item : GetManager()->toolbar()->Items()) {
            // Spaces and separators are not of the program's own item class, so the cast gives
            // null for them and they count as 0.
            auto* ours = dynamic_cast<LCocoaToolbarItemImpl*>(item);
            out.push_back(ours ? ours->commandID() : 0);
        }
        return out;
    }

private:
    Kind kind;
};

// The window's pictures are the program's own resources, in a scratch bundle.
class ToolbarTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        // Made only once the base class has started the UI, and given back before it in TearDown.
        // A test's windows are local to its body, so they are gone before the pictures are.
        pictures = std::make_unique<ScopedProgramPictures>();
    }
    void TearDown() override
    {
        pictures.reset();
        WindowTest::TearDown();
    }

    std::unique_ptr<ScopedProgramPictures> pictures;
};

// Tests pass a count of 0, 2 or 3 to use just the front of this table. The empty tip in the last
// row is there on purpose: FrameWindowAddsHelpAndKeepsPlainTips gives that command a key and
// expects the tip to stay empty.
const Row kThreeRows[] = {
    Row(TBI_BUTTON, kCmRecord, 302, "Grabar", "Grabar", "Empezar a grabar"),
    Row(TBI_DROPDOWN, kCmStop, 314, "Detener", "Detener", "Detener la grabación"),
    Row(TBI_BUTTON, kCmSettings, 354, "Ajustes", "Ajustes", ""),
};

std::string StoredList(const char* name)
{
    char value[LSTR];
    LUserSettingGetString("ToolBar", name, "<none>", value);
    return value;
}

// A view's pixel at a point (points from its top left), at scale 1.
QRgb PixelAt(appkit::View& view, int x, int y)
{
    return ui::GrabView(view).At(x, y);
}

int Lightness(QRgb pixel)
{
    // The sum runs from 0 for black to 765 for white, which is why the limits below are written as
    // 3 times a channel value.
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel);
}

} // namespace

TEST(ToolBarTip, KeyDescriptionInBrackets)
{
    struct Case {
        const char* tip;
        const char* description;
        const char* expected; // null: no tip made
    };
    const std::string longTip(300, 'a');
    const Case cases[] = {
        {"Empezar a grabar", "⌘R", "Empezar a grabar (⌘R)"},
        {"Mostrar el manual", "⇧⌘/", "Mostrar el manual (⇧⌘/)"},
        {"", "⌘R", nullptr},
        {"Empezar a grabar", "", nullptr},
        {nullptr, "⌘R", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip ? c.tip : "(null)");
        // The caller owns the returned array, and unique_ptr<char[]> frees it with delete[].
        std::unique_ptr<char[]> tip(LToolBar::MakeToolTipWithKey(c.tip, c.description));
        if (!c.expected) {
            EXPECT_EQ(tip, nullptr);
            continue;
        }
        ASSERT_NE(tip, nullptr);
        EXPECT_STREQ(tip.get(), c.expected);
    }
    // At most 259 characters.
    std::unique_ptr<char[]> cut(LToolBar::MakeToolTipWithKey(longTip.c_str(), "⌘R"));
    // The 300 letters pass the limit by themselves, so the text is cut whatever the length of the
    // key description.
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(strlen(cut.get()), 259u);
}

TEST_F(ToolbarTest, FrameWindowAddsHelpAndKeepsPlainTips)
{
    const LKeyToCommandMap keys[] = {{LKey(LKey::kCommand | 'R'), kCmRecord}, {LKey(LKey::kCommand | '.'), kCmSettings}};
    ToolbarWindow window(Kind::Frame);
    ASSERT_TRUE(window.Build("Frame", kThreeRows, 3, keys, 2));
    const LVector<const Row*>& items = window.GetItems();
    // Three rows, then the flexible space and the Help item that a frame window adds.
    ASSERT_EQ(items.Size, 5u);
    // An empty tip gets no key description, even with a key for its command.
    EXPECT_STREQ(items[2]->szTip, "");
    EXPECT_FALSE(items[2]->bTipOwned);
    // A command without a key keeps its tip as it is.
    EXPECT_STREQ(items[1]->szTip, "Detener la grabación");
    EXPECT_EQ(items[3]->Type, TBI_FLEXSPACE);
    EXPECT_EQ(items[4]->CommandID, IDHELP);
    EXPECT_EQ(items[4]->IconID, 302);
    EXPECT_STREQ(items[4]->szTip, "Mostrar el manual (Ctrl+?)");
    // The items show their rows' tips.
    ASSERT_NE(window.Item(kCmStop), nullptr);
    EXPECT_EQ(window.Item(kCmStop)->GetView()->ToolTip(), "Detener la grabación");
    EXPECT_EQ(window.Item(IDHELP)->itemString(), "Ayuda");
    // The names are joined with one space. The flexible space has an empty name, which leaves two
    // spaces in a row before "Ayuda".
    EXPECT_EQ(StoredList("Frame"), "Grabar Detener Ajustes  Ayuda");
}

TEST_F(ToolbarTest, MainWindowKnownListAndShareMenu)
{
    const Row rows[] = {
        Row(TBI_BUTTON, kCmRecord, 302, "Grabar", "Grabar", "Empezar a grabar"),
        Row(2, kCmFormat, 302, "Formato", "Formato", "Formato"), // left out of the list
        Row(TBI_SEPARATOR, 0, 0, "", "", ""),
        Row(TBI_BUTTON, kCmSettings, 354, "Ajustes", "Ajustes", "Ajustes"),
    };
    ToolbarWindow window(Kind::Main);
    ASSERT_TRUE(window.Build("Main", rows, 4));
    std::string known;
    window.GetKnownItemList(known);
    // The row of type 2 is missing. The two double spaces come from entries with empty names: the
    // separator after "Grabar" and the space in front of the added items.
    EXPECT_EQ(known, "Grabar  Ajustes  Compartir Suite Halvex Ayuda");
    EXPECT_EQ(StoredList("Main"), known);
    // The Share arrow sends the share command; the share menu holds its four items.
    auto* share = dynamic_cast<LCocoaDropDownButton*>(window.Item(9303)->button());
    ASSERT_NE(share, nullptr);
    // A whole drop-down has no part of its own for a plain click: a click at either side sends the
    // drop-down command, as DropDownClicks shows.
    EXPECT_TRUE(share->isWholeType());
    EXPECT_EQ(share->dropDownCommand(), 9303);
    appkit::Menu* menu = window.GetShareMenu().GetMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->NumberOfItems(), 4);
    const struct {
        int command;
        const char* title;
        int image;
    } expected[] = {{9320, "Gustar Halvex Software en Facebook", 311},
                    {9310, "Compartir Kelvaro en Facebook", 310},
                    {9311, "Compartir Kelvaro en Twitter", 312},
                    {9316, "Compartir Kelvaro en LinkedIn", 313}};
    // Compared position by position, so the order of the menu is checked along with its commands,
    // titles and picture numbers.
    for (int i = 0; i < 4; i++) {
        appkit::MenuItem* item = menu->ItemAt(i);
        EXPECT_EQ(item->Tag(), expected[i].command);
        EXPECT_EQ(item->Title(), expected[i].title);
        EXPECT_EQ(item->Image(), expected[i].image);
    }
    EXPECT_EQ(window.Item(98)->itemString(), "Suite Halvex");
    EXPECT_EQ(window.Item(IDHELP)->GetView()->ToolTip(), "Mostrar el manual (Ctrl+?)");
}

TEST_F(ToolbarTest, ItemsResetOnlyWhenTheTableChanged)
{
    auto buildAndCountResets = [](const Row* rows, int count) {
        // The capture has to exist before the window is built, because the reset it counts happens
        // inside Build. The window is gone when the lambda returns, so only the stored list
        // carries over from one call to the next.
        TraceCapture trace;
        ToolbarWindow window(Kind::Plain);
        EXPECT_TRUE(window.Build("Reset", rows, count));
        int resets = trace.Count("LToolBar::ResetToolBarItems");
        EXPECT_EQ(window.ShownCommands().size(), (size_t)count);
        return resets;
    };
    EXPECT_EQ(buildAndCountResets(kThreeRows, 2), 1); // nothing stored yet
    EXPECT_EQ(buildAndCountResets(kThreeRows, 2), 0);
    EXPECT_EQ(StoredList("Reset"), "Grabar Detener");
    // The stored "Grabar Detener" no longer matches the three names of the new table, so the items
    // are reset once and the new list is stored. The call after it finds its own list and resets
    // nothing.
    EXPECT_EQ(buildAndCountResets(kThreeRows, 3), 1);
    EXPECT_EQ(buildAndCountResets(kThreeRows, 3), 0);
    EXPECT_EQ(StoredList("Reset"), "Grabar Detener Ajustes");
}

TEST_F(ToolbarTest, NoRowsNoToolbar)
{
    ToolbarWindow window(Kind::Frame);
    // A count of 0 means no toolbar at all: even the Help item of a frame window is left out, and
    // no list is stored.
    ASSERT_TRUE(window.Build("Empty", kThreeRows, 0));
    EXPECT_EQ(window.GetManager(), nullptr);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), 0);
    EXPECT_EQ(StoredList("Empty"), "<none>");
    LRectangle rect;
    TraceCapture trace;
    // False here stands for a window without a toolbar. A command missing from an existing toolbar
    // gives true and a zero rectangle instead, as HeightsAndBounds checks.
    EXPECT_FALSE(window.GetToolBarItemBounds(kCmRecord, rect));
    EXPECT_TRUE(trace.Contains("Invalid window"));
}

TEST_F(ToolbarTest, HeightsAndBounds)
{
    ToolbarWindow window(Kind::Frame);
    ASSERT_TRUE(window.Build("Heights", kThreeRows, 3));
    // Items of 42 + 14 points and the band's margins above and below them.
    const int band = (int)(kToolbarButtonHeight + kToolbarLabelHeight + 2 * appkit::Window::kToolbarMarginY);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), band);
    appkit::View* child = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
    window.hwndDlg->AddSubview(child);
    // The parent holds a reference of its own after AddSubview, so the test gives back the one it
    // got from new and can still use the view.
    child->Release();
    // Only the window's content view answers with the band's height; a view inside it gives 0.
    EXPECT_EQ(LToolBar::GetToolBarHeight(child), 0);

    window.wndw->MakeKeyAndOrderFront();
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    LRectangle first, rect;
    ASSERT_TRUE(window.GetToolBarItemBounds(kCmRecord, first));
    ASSERT_TRUE(window.GetToolBarItemBounds(kCmStop, rect));
    // The first item (48 points) one margin into the band, the second one item spacing after
    // it; both as high as the band.
    const double s = window.GetBackingScaleFactor();
    const double margin = appkit::Window::kToolbarMarginY;
    const double second = margin + kToolbarButtonWidth + appkit::Window::kToolbarItemSpacing;
    // Bounds come in pixels: points times the backing scale, rounded to the nearest whole number
    // by adding 0.5. The margin above the items also serves as the space to the left of the first
    // one.
    EXPECT_EQ(first.left, (int)(margin * s + 0.5));
    EXPECT_EQ(first.right, (int)((margin + kToolbarButtonWidth) * s + 0.5));
    EXPECT_EQ(rect.left, (int)(second * s + 0.5));
    EXPECT_EQ(rect.right, (int)((second + kToolbarDropDownSplitWidth) * s + 0.5));
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.bottom, band);
    // A command the toolbar does not hold: true and a zero rectangle.
    rect = LRectangle{1, 2, 3, 4};
    // The rectangle was filled with 1 to 4 beforehand, so the zeros below show that the call wrote
    // all four sides.
    EXPECT_TRUE(window.GetToolBarItemBounds(4242, rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 0);

    // A hidden toolbar has no height; the content view takes the band back.
    const double contentHeight = window.hwndDlg->Frame().size.height;
    // The content height was taken with the toolbar shown, so hiding it must add exactly one band.
    window.ShowToolBar(false);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), 0);
    EXPECT_EQ(window.hwndDlg->Frame().size.height, contentHeight + band);
    window.ShowToolBar(true);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), band);
    LToolBar::ShowToolBar(window.hwndDlg, false);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), 0);

    // The window's own toggle command shows a hidden toolbar and hides a shown one.
    window.Command(IDTOOLBARTOGGLE, 0);
    // The static ShowToolBar call above left the toolbar hidden, so the first toggle shows it and
    // the second hides it.
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), band);
    window.Command(IDTOOLBARTOGGLE, 0);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), 0);
}

TEST_F(ToolbarTest, ItemIdentifiers)
{
    const Row rows[] = {
        Row(TBI_BUTTON, kCmRecord, 302, "Grabar", "Grabar", ""),
        Row(TBI_DROPDOWN, kCmStop, 314, "Detener", "Detener", ""),
        Row(TBI_SEPARATOR, 0, 0, "", "", ""),
        Row(TBI_BUTTON, kCmSettings, 354, "Ajustes", "Ajustes", ""),
        Row(TBI_FLEXSPACE, 0, 0, "", "", ""),
    };
    ToolbarWindow window(Kind::Plain);
    ASSERT_TRUE(window.Build("Ids", rows, 5));
    // An item's identifier is made of a fixed prefix, the toolbar's name, the item's name and its
    // command, as in Ids_Detener_202. Separators and flexible spaces use AppKit's standard
    // identifiers, which hold no command.
    EXPECT_EQ(window.GetManager()->itemIdentifiers(),
              (std::vector<std::string>{"daz.adiridirevuzod.adudorera.Ids_Grabar_201",
                                        "daz.adiridirevuzod.adudorera.Ids_Detener_202", "NSToolbarSeparatorItem",
                                        "daz.adiridirevuzod.adudorera.Ids_Ajustes_203",
                                        "NSToolbarFlexibleSpaceItem"}));
    EXPECT_EQ(window.ShownCommands(), (std::vector<int>{kCmRecord, kCmStop, 0, kCmSettings, 0}));
}

TEST_F(ToolbarTest, LongLabelWidensItsItem)
{
    const Row rows[] = {
        Row(TBI_BUTTON, kCmRecord, 302, "Grabar", "Grabar", ""),
        Row(TBI_BUTTON, kCmExport, 302, "Exportar", "Exportar grabaciones", ""),
        Row(TBI_DROPDOWN, kCmStop, 314, "Det", "Det", ""),
        Row(TBI_DROPDOWN_WHOLE, kCmView, 314, "Ver", "Ver", ""),
    };
    ToolbarWindow window(Kind::Plain);
    ASSERT_TRUE(window.Build("Labels", rows, 4));
    QFont font("DejaVu Sans");
    // The expected width is measured here with Qt, so the font and its pixel size must be those
    // the label is drawn with.
    font.setPixelSize(11);
    const double wide = QFontMetricsF(font).horizontalAdvance("Exportar grabaciones");
    // Makes sure the label is long enough to matter: an item is as wide as its label plus 8, which
    // passes the 48 points of a normal button only when the label is wider than 40.
    ASSERT_GT(wide, 40);
    LCocoaToolbarItemImpl* item = window.Item(kCmExport);
    EXPECT_NEAR(item->MaxSize().width, wide + 8, 1);
    // The button and the label are widened together with the item, so a click near the edge still
    // lands on the button.
    EXPECT_EQ(item->MaxSize().width, item->button()->Frame().size.width);
    EXPECT_EQ(item->MaxSize().width, item->label()->Frame().size.width);
    // Items with short labels keep the fixed width of their type.
    EXPECT_EQ(window.Item(kCmRecord)->MaxSize().width, kToolbarButtonWidth);
    EXPECT_EQ(window.Item(kCmStop)->MaxSize().width, kToolbarDropDownSplitWidth);
    EXPECT_EQ(window.Item(kCmView)->MaxSize().width, kToolbarDropDownWholeWidth);
    EXPECT_EQ(window.Item(kCmRecord)->MaxSize().height, kToolbarButtonHeight + kToolbarLabelHeight);
}

TEST_F(ToolbarTest, DropDownClicks)
{
    const Row rows[] = {
        Row(TBI_DROPDOWN, kCmStop, 314, "Detener", "Detener", ""),
        Row(TBI_DROPDOWN_WHOLE, kCmView, 314, "Ver", "Ver", ""),
        Row(TBI_BUTTON, kCmRecord, 302, "Grabar", "Grabar", ""),
    };
    ToolbarWindow window(Kind::Plain);
    ASSERT_TRUE(window.Build("Clicks", rows, 3));
    // Gives the arrow a command other than the item's own, so the log tells which part of the
    // button was hit.
    window.HandleToolBarItemDropdown(&window, kCmStop, 9001);
    window.HandleToolBarItemDropdown(&window, kCmView, 9002);
    window.wndw->MakeKeyAndOrderFront();
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    // The static casts rely on the table above: rows of the two drop-down types make
    // LCocoaDropDownButton objects.
    auto* split = static_cast<LCocoaDropDownButton*>(window.Item(kCmStop)->button());
    auto* whole = static_cast<LCocoaDropDownButton*>(window.Item(kCmView)->button());
    appkit::View* plain = window.Item(kCmRecord)->button();
    const double x0 = split->SplitOrigin();
    // The 49 points of picture and arrow are centred in a button 65 wide. With the origin at 8 the
    // divider lies at x = 44: a click at 43 sends 202 and one at 44 sends 9001.
    ASSERT_EQ(x0, 8.0); // (65 - 49) / 2

    struct Case {
        appkit::View* button;
        double x;
        std::string expected;
    };
    const Case cases[] = {
        {split, x0 + 35, "Command 202"},  // left of the divider: the item's own command
        {split, x0 + 36, "Command 9001"}, // at the divider: the arrow's command
        {split, x0 + 45, "Command 9001"},
        {whole, 5, "Command 9002"},       // a whole drop-down always opens
        {whole, 40, "Command 9002"},
        {plain, 24, "Command 201"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expected << " at " << c.x);
        window.log.clear();
        // The height of 20 lies inside the 42 points of the button, so only x decides which part
        // is hit.
        ui::MousePress(*c.button, c.x, 20);
        ui::MouseRelease(*c.button, c.x, 20);
        EXPECT_EQ(window.Commands(), std::vector<std::string>{c.expected});
    }

    // Pressed, dragged out and released outside: nothing. Dragged back in first: the command.
    window.log.clear();
    ui::MousePress(*plain, 24, 20);
    ui::MouseMove(*plain, 24, 200);
    ui::MouseRelease(*plain, 24, 200);
    EXPECT_TRUE(window.Commands().empty());
    ui::MousePress(*plain, 24, 20);
    // Leaving the button does not end the press. Only the place of the release counts, so coming
    // back to y = 21 sends the command once.
    ui::MouseMove(*plain, 24, 200);
    ui::MouseMove(*plain, 24, 21);
    ui::MouseRelease(*plain, 24, 21);
    EXPECT_EQ(window.Commands(), std::vector<std::string>{"Command 201"});

    // A disabled item sends nothing.
    window.EnableToolBarItem(kCmRecord, false);
    window.log.clear();
    ui::MousePress(*plain, 24, 20);
    ui::MouseRelease(*plain, 24, 20);
    EXPECT_TRUE(window.Commands().empty());
}

TEST_F(ToolbarTest, DisabledDropDownIsTinted)
{
    const Row rows[] = {Row(TBI_DROPDOWN, kCmStop, 314, "Detener", "Detener", "")};
    ToolbarWindow window(Kind::Plain);
    ASSERT_TRUE(window.Build("Tint", rows, 1));
    window.wndw->MakeKeyAndOrderFront();
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    auto* button = static_cast<LCocoaDropDownButton*>(window.Item(kCmStop)->button());
    const int x0 = button->SplitOrigin();
    struct Point {
        const char* what;
        int x, y;
    };
    // The arrow's middle, the divider, the picture's middle.
    const Point points[] = {{"arrow", x0 + 44, 28}, {"divider", x0 + 36, 20}, {"picture", x0 + 16, 19}};
    std::vector<QRgb> enabled;
    // Taken while the item is enabled, as the reference for the comparison after it is disabled.
    for (const Point& p : points)
        enabled.push_back(PixelAt(*button, p.x, p.y));
    EXPECT_LT(Lightness(enabled[0]), 3 * 60) << "the arrow is dark";
    // The picture's point must be opaque, or the comparison below would measure something other
    // than the picture.
    EXPECT_EQ(qAlpha(enabled[2]), 255);

    window.EnableToolBarItem(kCmStop, false);
    ui::RunPending();
    EXPECT_FALSE(window.GetManager()->isItemEnabled(kCmStop));
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(points[i].what);
        QRgb disabled = PixelAt(*button, points[i].x, points[i].y);
        // Disabling has to lighten all three points by more than 30 of the 765 steps, so the arrow
        // and the divider are tinted as well as the picture.
        EXPECT_GT(Lightness(disabled), Lightness(enabled[i]) + 30);
    }
    // Changing nothing through command 0.
    window.EnableToolBarItem(0, true);
    // Spaces and separators have command 0 in these tables, so a call with 0 must not reach a real
    // item.
    EXPECT_FALSE(window.GetManager()->isItemEnabled(kCmStop));
}

TEST_F(ToolbarTest, HiddenItemComesBackAtItsPlaceWithItsTableState)
{
    ToolbarWindow window(Kind::Frame);
    ASSERT_TRUE(window.Build("Hide", kThreeRows, 3));
    window.EnableToolBarItem(kCmStop, false);
    // The disabled state and the new label are set before hiding to show that they are lost: the
    // item that comes back is enabled and labelled "Detener" as in its table row. Code that hides
    // an item has to set such changes again after showing it.
    window.GetManager()->setItemLabel(kCmStop, "Otro");
    window.HideToolBarItem(kCmStop, true);
    EXPECT_FALSE(window.GetManager()->isItemVisible(kCmStop));
    EXPECT_EQ(window.ShownCommands(), (std::vector<int>{kCmRecord, kCmSettings, 0, IDHELP}));
    window.HideToolBarItem(kCmStop, false);
    EXPECT_EQ(window.ShownCommands(), (std::vector<int>{kCmRecord, kCmStop, kCmSettings, 0, IDHELP}));
    EXPECT_TRUE(window.GetManager()->isItemEnabled(kCmStop));
    EXPECT_EQ(window.Item(kCmStop)->itemString(), "Detener");
    // Shown again while an earlier item is hidden: still after the items before it in the list.
    window.HideToolBarItem(kCmRecord, true);
    window.HideToolBarItem(kCmSettings, true);
    // Settings is third in the table, but with Record hidden it must go in second, straight after
    // Stop. Its place is found from the items shown before it, not from its table position alone.
    window.HideToolBarItem(kCmSettings, false);
    EXPECT_EQ(window.ShownCommands(), (std::vector<int>{kCmStop, kCmSettings, 0, IDHELP}));
    // Showing a shown item changes nothing.
    window.HideToolBarItem(kCmSettings, false);
    EXPECT_EQ(window.ShownCommands(), (std::vector<int>{kCmStop, kCmSettings, 0, IDHELP}));
}

TEST_F(ToolbarTest, MenuFormSendsTheSameCommand)
{
    ToolbarWindow window(Kind::Frame);
    ASSERT_TRUE(window.Build("Menu", kThreeRows, 3));
    // AppKit uses this menu item in place of the toolbar item, for example in the overflow menu,
    // so it must carry the same title and command.
    appkit::MenuItem* form = window.Item(kCmSettings)->MenuFormRepresentation();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Title(), "Ajustes");
    EXPECT_EQ(form->Tag(), kCmSettings);
    window.log.clear();
    form->Perform();
    EXPECT_EQ(window.Commands(), std::vector<std::string>{"Command 203"});
}

TEST_F(ToolbarTest, SelectableItem)
{
    const Row rows[] = {
        Row(7, kCmView, 302, "Ver", "Ver", ""),
        Row(TBI_BUTTON, kCmRecord, 302, "Grabar", "Grabar", ""),
    };
    ToolbarWindow window(Kind::Plain);
    ASSERT_TRUE(window.Build("Select", rows, 2));
    LCocoaToolbarImpl* manager = window.GetManager();
    // Of the two rows only the one of type 7 is listed as selectable; an ordinary button is not.
    EXPECT_EQ(manager->SelectableItemIdentifiers(*manager->toolbar()),
              std::vector<std::string>{"daz.adiridirevuzod.adudorera.Select_Ver_206"});
    EXPECT_FALSE(manager->isItemSelected(kCmView));
    manager->selectItem(kCmView, true);
    // Selecting shows in three places that must agree: the manager's answer, the toolbar's
    // selected identifier and the button's state.
    EXPECT_TRUE(manager->isItemSelected(kCmView));
    EXPECT_EQ(manager->toolbar()->SelectedItemIdentifier(), "daz.adiridirevuzod.adudorera.Select_Ver_206");
    EXPECT_EQ(window.Item(kCmView)->button()->state(), 1);
    EXPECT_FALSE(manager->isItemSelected(kCmRecord));
    manager->selectItem(kCmView, false);
    EXPECT_FALSE(manager->isItemSelected(kCmView));
}

// A picture of the main window's toolbar at the screen's scale: the band and the items grow with
// the scale, the Help picture shows in the middle of its button and its label under it. Saved
// beside the build for a person to look at.
TEST_F(ToolbarTest, DISABLED_PictureChild)
{
    // The DISABLED_ prefix keeps this out of normal runs. ToolbarPicture.AtScaleOneAndTwo starts
    // it in a child process, once for each screen scale.
    ToolbarWindow window(Kind::Main);
    ASSERT_TRUE(window.Build("Picture", kThreeRows, 3));
    window.wndw->MakeKeyAndOrderFront();
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    const double s = window.wndw->BackingScaleFactor();
    const int band = (int)(kToolbarButtonHeight + kToolbarLabelHeight + 2 * appkit::Window::kToolbarMarginY);
    EXPECT_EQ(LToolBar::GetToolBarHeight(window.hwndDlg), (int)(band * s));

    LCocoaToolbarItemImpl* help = window.Item(IDHELP);
    ASSERT_NE(help, nullptr);
    ui::Picture picture = ui::GrabView(*help->GetView());
    ASSERT_EQ(picture.width, (int)(kToolbarButtonWidth * s));
    ASSERT_EQ(picture.height, (int)((kToolbarButtonHeight + kToolbarLabelHeight) * s));
    // The picture 302 is a blue disc.
    QRgb middle = picture.At((int)(24 * s), (int)(21 * s));
    // The point (24, 21) is the middle of the 48 by 42 button, and at scale 2 it is read at pixel
    // (48, 42). The tolerance of 8 leaves room for the scaling of the picture.
    EXPECT_NEAR(qRed(middle), 40, 8);
    EXPECT_NEAR(qGreen(middle), 110, 8);
    EXPECT_NEAR(qBlue(middle), 200, 8);
    // The label's ink lies in its 14 points under the button.
    int ink = 0;
    // Starts at the button's lower edge, so only the label is counted: at scale 2 these are rows
    // 84 to 111.
    for (int y = (int)(42 * s); y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            if (Lightness(picture.At(x, y)) < 3 * 128)
                ink++;
    EXPECT_GT(ink, 10);
    std::string path = std::string(KELVARO_BINARY_DIR) + "/toolbar-scale-" + std::to_string((int)s) + ".png";
    // QImage uses the pixel buffer without copying it, so picture has to live until the file is
    // saved. The scale in the file name keeps the two runs from overwriting each other.
    QImage saved(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                 QImage::Format_ARGB32);
    EXPECT_TRUE(saved.save(QString::fromStdString(path)));
}

TEST(ToolbarPicture, AtScaleOneAndTwo)
{
    for (const char* screens : {"one-1440x900-1x", "one-1440x900-2x"}) {
        SCOPED_TRACE(screens);
        // Qt reads QT_QPA_PLATFORM when the application object is made, so a different screen
        // needs a new process.
        ChildResult child =
            RunTestInChild("ToolbarTest.DISABLED_PictureChild", {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform(screens)}});
        // The exit code means something only if the child ended normally, so a crash fails here
        // too and its error output is shown.
        EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
    }
}

TEST_F(ToolbarTest, OnStateBackground)
{
    const Row rows[] = {
        Row(10, kCmView, 302, "Ver", "Ver", ""),
        Row(TBI_BUTTON, kCmRecord, 302, "Grabar", "Grabar", ""),
    };
    ToolbarWindow window(Kind::Plain);
    ASSERT_TRUE(window.Build("OnState", rows, 2));
    window.wndw->MakeKeyAndOrderFront();
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    LCocoaToolbarItemImpl* check = window.Item(kCmView);
    // The row of type 10 gets a view of the check item class, and the ordinary button must not.
    ASSERT_NE(dynamic_cast<LCocoaToolbarCheckItem*>(check->GetView()), nullptr);
    EXPECT_EQ(dynamic_cast<LCocoaToolbarCheckItem*>(window.Item(kCmRecord)->GetView()), nullptr);
    // A corner of the item, away from its picture and label.
    const QRgb off = PixelAt(*check->GetView(), 1, 1);
    check->button()->setState(1);
    // Lets the repaint caused by the new state happen before the pixel is read again.
    ui::RunPending();
    const QRgb on = PixelAt(*check->GetView(), 1, 1);
    EXPECT_NE(on, off);
    // The background of the on state is a neutral grey of about 217, with the three channels
    // equal. Switching it off must bring back exactly the earlier pixel.
    EXPECT_NEAR(qRed(on), 217, 2);
    EXPECT_EQ(qRed(on), qGreen(on));
    EXPECT_EQ(qRed(on), qBlue(on));
    check->button()->setState(0);
    ui::RunPending();
    EXPECT_EQ(PixelAt(*check->GetView(), 1, 1), off);
}
