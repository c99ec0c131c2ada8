/*
 * Tests menus built from tables of rows: how the rows nest, which titles, keys and images the
 * items show, how the bar is disabled, and how a choice or key travels back to its window as a
 * command. Tests fill the bar through the fixture's Build, then compare the text lines from
 * Describe or the log of a RecordingWindow. The bar, its disable counter and the pop-up script are
 * static, so they outlive a test body and TearDown resets them. Tests that click keys or open
 * pop-ups call InitCommon first. Logs are cleared just before the step under test, so exact
 * comparisons see only its effects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCursor>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lkeyhandler.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/textfield.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

// In key tables this modifier is Command; a menu item's shown shortcut spells it "Ctrl+", while
// the key's own description, as logged by LoggingKeys, says "Comando-".
constexpr uint32_t kCmd = LKey::kCommand;

// What a menu holds, one line per item: the tag and title, "-" for a separator, and the
// submenu's lines indented below its item.
void Describe(appkit::Menu* menu, std::vector<std::string>& out, const std::string& indent = "")
{
    for (appkit::MenuItem* item : menu->Items()) {
        // Separators are handled before the tag is read, so a row of id 0 appears as a bare dash
        // at its depth.
        if (item->IsSeparatorItem()) {
            out.push_back(indent + "-");
            continue;
        }
        out.push_back(indent + std::to_string(item->Tag()) + " " + item->Title());
        // Each level adds two spaces, so an item in a submenu of a bar menu gets four: "    11 y".
        if (item->Submenu())
            Describe(item->Submenu(), out, indent + "  ");
    }
}

// Returns the lines as a new vector for ElementsAre. The call inside passes two arguments and so
// picks the recursive overload above.
std::vector<std::string> Describe(appkit::Menu* menu)
{
    std::vector<std::string> out;
    Describe(menu, out);
    return out;
}

// Fixture for tests that share the one static menu bar. Whatever a test leaves in that static
// state has to be undone here, before the next test builds its own.
class MenuTest : public WindowTest {
protected:
    void TearDown() override
    {
        LMainMenu::theMainMenu.Release();
        // Set directly instead of through EnableMenus, because a test may end with the bar still
        // disabled: the key equivalent test leaves the counter at 1.
        LMainMenu::uRefCount = 0;
        // The scripts capture locals of the test body by reference, so none may stay installed
        // after the body has ended.
        appkit::Menu::SetPopUpScript(nullptr);
        WindowTest::TearDown();
    }
    // A menu bar owned by the window, filled from the table.
    void Build(RecordingWindow& window, const std::vector<LMenuItem>& rows,
               const std::vector<LKeyToCommandMap>& keys = {})
    {
        // The bar is made only when none is valid. A second Build in the same test refills the
        // existing bar; a test that wants an empty one, or one for another window, must release
        // theMainMenu first.
        if (!LMainMenu::theMainMenu.IsValid()) {
            appkit::Menu* bar = LCocoaMenuImpl::createMenu("", &window);
            LMainMenu::SetMainMenu(bar);
            // Gives up the reference from createMenu. theMainMenu is used right afterwards, so the
            // bar lives on through the reference it holds.
            bar->Release();
            LMainMenu::theMainMenu.SetParentWindow(&window);
        }
        // An empty key list goes in as a null table with a count of 0.
        LMainMenu::SetMenuFromMainWindow(&window, rows.data(), rows.size(), keys.empty() ? nullptr : keys.data(),
                                         keys.size());
    }
};

} // namespace

// Id -1 with a text opens a menu, id -1 without one closes the innermost open menu, and id 0 is a
// separator. Here the first closing row ends B, so 12 lands back in A, followed by the separator
// and 13; the last row ends A.
TEST_F(MenuTest, NestedBlocksBuildSubmenusInTableOrder)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    Build(window, {{-1, "A", -1}, {10, "x", -1}, {-1, "B", -1}, {11, "y", -1}, {-1, nullptr, -1}, {12, "z", -1},
                   {0, nullptr, -1}, {13, "w", -1}, {-1, nullptr, -1}});
    EXPECT_THAT(Describe(LMainMenu::GetMainMenu()),
                ElementsAre("-1 A", "  10 x", "  -1 B", "    11 y", "  12 z", "  -", "  13 w"));
    // Every menu built knows the window its choices go to.
    appkit::Menu* a = LCocoaMenuImpl::getSubmenu(LMainMenu::GetMainMenu(), "A");
    // Stops the test here if the lookup fails, since the next lines dereference the submenu.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->AssociatedPointer(kAssociatedParentLWindowKey), &window);
    // Item 1 of A is the title of B, after x at 0, so this checks the nested menu as well as the
    // outer one.
    EXPECT_EQ(a->ItemAt(1)->Submenu()->AssociatedPointer(kAssociatedParentLWindowKey), &window);
}

TEST_F(MenuTest, AnItemShowsItsKeyOrElseItsImageNeverBoth)
{
    // An image of 0 or an empty key text means the item shows none. In the fourth case the key
    // belongs to command 8, so row 7 has no key entry and keeps its image 300.
    struct Case {
        LMenuItem row;
        std::vector<LKeyToCommandMap> keys;
        int tag;
        int image;
        std::string key;
    } const cases[] = {
        // A negative id is the item of the negated id, without image, still with its key.
        {{-5, "cinco", 300}, {}, 5, 0, ""},
        {{-5, "cinco", 300}, {{LKey(kCmd | 'F'), 5}}, 5, 0, "Ctrl+F"},
        {{7, "siete", 300}, {{LKey(kCmd | 'S'), 7}}, 7, 0, "Ctrl+S"},
        {{7, "siete", 300}, {{LKey(kCmd | 'S'), 8}}, 7, 300, ""},
        // An entry without a key keeps the image away too.
        {{7, "siete", 300}, {{LKey(0), 7}}, 7, 0, ""},
    };
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row.mid) + " keys " + std::to_string(c.keys.size()));
        // Without this the bar of the previous case would be filled again; releasing it makes
        // Build create an empty one for each case.
        LMainMenu::theMainMenu.Release();
        Build(window, {{-1, "M", -1}, c.row, {-1, nullptr, -1}}, c.keys);
        appkit::MenuItem* item = LMainMenu::GetMainMenu()->ItemAt(0)->Submenu()->ItemAt(0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Tag(), c.tag);
        EXPECT_EQ(item->Image(), c.image);
        EXPECT_EQ(item->ShownShortcut(), c.key);
    }
}

TEST_F(MenuTest, TitlesDropMnemonicsAndShortcutTextAndTheTabIsTracedOnlyForMenuRows)
{
    struct Case {
        const char* text;
        const char* title;
        const char* shown;
    } const cases[] = {
        {"&Abrir", "Abrir", "Abrir"},
        {"Guardar && salir", "Guardar & salir", "Guardar && salir"},
        {"Cerrar\tCtrl+W", "Cerrar", "Cerrar"},
        {"&&&Todo\tx&y", "&Todo", "&&Todo"},
        {nullptr, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LMenuCleanTitle(c.text), c.title);
        appkit::MenuItem* item = LCocoaMenuImpl::createItem(1, c.text);
        EXPECT_EQ(item->Title(), c.title);
        // The widget would read a single '&' as a mnemonic.
        EXPECT_EQ(item->ShownTitle(), c.shown);
        // createItem hands its reference to the caller, and no menu has taken this item.
        item->Release();
    }

    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    TraceCapture trace;
    Build(window, {{-1, "&Archivo\tF", -1}, {1, "Uno\tCtrl+U", -1}, {-1, "Sub\tS", -1}, {2, "Dos", -1},
                   {-1, nullptr, -1}, {-1, nullptr, -1}});
    // Three rows contain a tab, but only the two that open menus are reported; "Uno" loses its
    // shortcut text without a trace.
    EXPECT_EQ(trace.Count("contains a shortcut"), 2);
    // The trace quotes the row's raw text, with the '&' and the tab, not the cleaned title.
    EXPECT_TRUE(trace.Contains("Menu item -1 with text \"&Archivo\tF\" contains a shortcut"));
    EXPECT_TRUE(trace.Contains("Menu item -1 with text \"Sub\tS\" contains a shortcut"));
    EXPECT_THAT(Describe(LMainMenu::GetMainMenu()), ElementsAre("-1 Archivo", "  1 Uno", "  -1 Sub", "    2 Dos"));
}

TEST_F(MenuTest, RebuildingTheMenuBarReplacesItsMenus)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    std::vector<LMenuItem> rows = {{-1, "&Archivo", -1}, {301, "Grabar", -1}, {-1, nullptr, -1},
                                   {-1, "Editar", -1},   {302, "Copiar", -1}, {-1, nullptr, -1}};
    Build(window, rows);
    // Capturing starts after the first Build, so the two traces counted below come from the
    // second, matching the two menus of the bar.
    TraceCapture trace;
    Build(window, rows);
    EXPECT_THAT(Describe(LMainMenu::GetMainMenu()), ElementsAre("-1 Archivo", "  301 Grabar", "-1 Editar", "  302 Copiar"));
    EXPECT_EQ(trace.Count("MenuBar previously created"), 2);
}

TEST_F(MenuTest, ClashingIdsAndKeysAreTracedOncePerOrderAndSeparatorsAreNeverCompared)
{
    std::vector<LMenuItem> rows = {{-1, "M", -1}, {5, "a", -1}, {0, nullptr, -1}, {5, "b", -1},
                                   {6, "c", -1},  {7, "d", -1}, {0, nullptr, -1}, {-1, nullptr, -1}};
    std::vector<LKeyToCommandMap> keys = {{LKey(kCmd | 'K'), 6}, {LKey(kCmd | 'K'), 7}};
    TraceCapture trace;
    // CheckMenu works on the tables alone, so this test needs neither a window nor a bar.
    CheckMenu(rows.data(), rows.size(), keys.data(), keys.size());
    // Each row is compared with the others in both directions, so one clash gives two lines. The
    // repeated ids 0 and -1 add nothing to the count.
    EXPECT_EQ(trace.Count("Possible problem clashing idCommand"), 2);
    EXPECT_TRUE(trace.Contains("clashing idCommand 5:\"a\" == 5:\"b\""));
    EXPECT_TRUE(trace.Contains("clashing idCommand 5:\"b\" == 5:\"a\""));
    EXPECT_EQ(trace.Count("Possible problem clashing key combination"), 2);
    EXPECT_TRUE(trace.Contains("clashing key combination 6:\"c\" == 7:\"d\""));
    EXPECT_TRUE(trace.Contains("clashing key combination 7:\"d\" == 6:\"c\""));
}

TEST_F(MenuTest, TheDisableCounterChangesTheTitlesOnlyAtZeroAndNeverGoesBelowIt)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    Build(window, {{-1, "A", -1}, {1, "x", -1}, {-1, nullptr, -1}, {-1, "B", -1}, {2, "y", -1}, {-1, nullptr, -1}});
    appkit::Menu* bar = LMainMenu::GetMainMenu();
    // Reads the states of the bar's own titles afresh at each call, without going into the
    // submenus.
    auto titlesEnabled = [&] {
        std::vector<bool> states;
        for (appkit::MenuItem* item : bar->Items())
            states.push_back(item->IsEnabled());
        return states;
    };
    LMainMenu::DisableMenus();
    LMainMenu::DisableMenus();
    EXPECT_EQ(LMainMenu::uRefCount, 2u);
    EXPECT_THAT(titlesEnabled(), ElementsAre(false, false));
    // Items inside keep their own state.
    EXPECT_TRUE(bar->ItemAt(0)->Submenu()->ItemAt(0)->IsEnabled());
    // The counter goes from 2 to 1, so the titles stay disabled; only the next call, from 1 to 0,
    // enables them.
    LMainMenu::EnableMenus();
    EXPECT_THAT(titlesEnabled(), ElementsAre(false, false));
    LMainMenu::EnableMenus();
    EXPECT_THAT(titlesEnabled(), ElementsAre(true, true));
    TraceCapture trace;
    // One call too many is traced and leaves the counter at 0, so a later DisableMenus would still
    // count from there.
    LMainMenu::EnableMenus();
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
    EXPECT_TRUE(trace.Contains("Main menu was not disabled"));
}

TEST_F(MenuTest, ASubmenuAttachedWhileOneRunDisabledTheBarGetsEnabledTitlesForTheAttachment)
{
    // At a counter of 1 the titles are enabled for the attachment, so the disabled parent is not
    // reported; at 2 they stay disabled throughout. The counter ends as it was.
    for (uint64_t depth : {1u, 2u}) {
        SCOPED_TRACE(depth);
        RecordingWindow window;
        ASSERT_TRUE(window.Create());
        // The bar of the previous pass was made for a window that has since been destroyed.
        // Releasing it lets Build make one that belongs to this pass's window.
        LMainMenu::theMainMenu.Release();
        Build(window, {{-1, "A", -1}, {40, "Exportar", -1}, {-1, nullptr, -1}});
        for (uint64_t i = 0; i < depth; i++)
            LMainMenu::DisableMenus();
        appkit::Menu* sub = LCocoaMenuImpl::createMenu("", &window);
        LCocoaMenuImpl::addItem(sub, 41, "MP3");
        TraceCapture trace;
        LCocoaMenuImpl::addSubmenu(LMainMenu::GetMainMenu(), 40, sub);
        // The submenu stays alive through the item it was attached to, as the checks below read it
        // from there.
        sub->Release();
        EXPECT_EQ(trace.Contains("Parent item of menu item 40 disabled"), depth == 2);
        EXPECT_EQ(LMainMenu::uRefCount, depth);
        appkit::MenuItem* title = LMainMenu::GetMainMenu()->ItemAt(0);
        // Whatever happened during the attachment, the title is disabled again afterwards at both
        // depths.
        EXPECT_FALSE(title->IsEnabled());
        appkit::MenuItem* item = LCocoaMenuImpl::findFirstItem(LMainMenu::GetMainMenu(), 40);
        ASSERT_TRUE(item && item->Submenu());
        // The submenu was created with an empty title and takes that of the item it hangs from.
        EXPECT_EQ(item->Submenu()->Title(), "Exportar");
        EXPECT_EQ(item->Submenu()->ItemAt(0)->Tag(), 41);
        // Without this reset the second pass would begin at 1 and reach 3 instead of 2.
        LMainMenu::uRefCount = 0;
    }
}

TEST_F(MenuTest, KeysBecomeKeyEquivalentsAndModifierMasks)
{
    // Letters come out in lower case, so 'A' gives "a" whether or not Shift is held; for 'Z' with
    // Shift, only the mask tells of it.
    struct Case {
        LKey key;
        std::u16string equivalent;
        unsigned mask;
    } const cases[] = {
        {LKey(kCmd | 'A'), u"a", appkit::kEventModifierCommand},
        {LKey(kCmd | LKey::kOption | 'M'), u"m", appkit::kEventModifierCommand | appkit::kEventModifierOption},
        {LKey::FromKeyCode(96, LKey::kControl), u"\uF708", appkit::kEventModifierControl},
        {LKey::FromKeyCode(117), u"\x7f", 0},
        {LKey::FromKeyCode(90, kCmd), u"\uF717", appkit::kEventModifierCommand},
        {LKey::FromKeyCode(123, kCmd), u"\uF702", appkit::kEventModifierCommand},
        // A character that needs Shift says it by itself; a key's own character and a letter keep
        // Shift in the mask.
        {LKey(kCmd | LKey::kShift | '!'), u"!", appkit::kEventModifierCommand},
        {LKey(kCmd | LKey::kShift | '?'), u"?", appkit::kEventModifierCommand},
        {LKey(kCmd | LKey::kShift | '1'), u"1", appkit::kEventModifierCommand | appkit::kEventModifierShift},
        {LKey(kCmd | LKey::kShift | '/'), u"/", appkit::kEventModifierCommand | appkit::kEventModifierShift},
        {LKey(kCmd | LKey::kShift | 'Z'), u"z", appkit::kEventModifierCommand | appkit::kEventModifierShift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.uKey);
        // Starts with bits set, so the comparison also proves that the whole mask is written, even
        // where the result is 0.
        unsigned mask = 0xFFFF;
        EXPECT_EQ(LCocoaMenuImpl::getKeyEquivalentForLKey(c.key, &mask), c.equivalent);
        EXPECT_EQ(mask, c.mask);
    }
}

namespace {

// Writes the keys it receives into the window's own log, so that one list shows their order
// relative to the end of editing and to commands.
class LoggingKeys : public LKeyHandler {
public:
    // Only a reference is kept: the log must outlive the handler.
    explicit LoggingKeys(std::vector<std::string>& windowLog) : log(windowLog) {}
    bool EvKeyDown(LKey key) override
    {
        char text[kLKeyDescriptionSize];
        key.GetTextDescription(text);
        log.push_back(std::string("EvKeyDown ") + text);
        // True claims the key; in the test below the menu item's command then does not run.
        return true;
    }

private:
    std::vector<std::string>& log;
};

} // namespace

TEST_F(MenuTest, AKeyEquivalentEndsTheFieldsEditingThenGoesToTheWindowsKeyHandler)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    auto* field = new RecordingField(appkit::MakeRect(10, 10, 200, 24), window.log);
    window.hwndDlg->AddSubview(field);
    // The parent view keeps the field alive after this; the pointer is still used for typing
    // below.
    field->Release();
    Build(window, {{-1, "Archivo", -1}, {301, "Salir", -1}, {-1, nullptr, -1}}, {{LKey(kCmd | 'Q'), 301}});
    ASSERT_EQ(LMainMenu::GetMainMenu()->ItemAt(0)->Submenu()->ItemAt(0)->ShownShortcut(), "Ctrl+Q");

    // Without a key handler the item's command runs.
    ui::TypeText(*field, "hola");
    window.log.clear();
    ui::KeyClick(*window.wndw, appkit::kKeyCodeQ, appkit::kEventModifierCommand);
    // Editing ends before the command runs, so a command already finds the typed text committed.
    EXPECT_THAT(window.log, ElementsAre("EndEditing hola", "Command 301", "EnableControls", "EnableControls"));

    LoggingKeys keys(window.log);
    static_cast<LCocoaViewBase*>(window.hwndDlg)->setKeyHandler(&keys);
    // Typed after the text already there, so the field ends its editing with "hola-otra".
    ui::TypeText(*field, "-otra");
    window.log.clear();
    ui::KeyClick(*window.wndw, appkit::kKeyCodeQ, appkit::kEventModifierCommand);
    // The Command key going down alone reaches the handler too.
    std::erase(window.log, "EvKeyDown Command");
    // No "Command 301" here: the handler took the key in place of the item, though the field's
    // editing was still ended first.
    EXPECT_THAT(window.log, ElementsAre("EndEditing hola-otra", "EvKeyDown Comando-Q"));

    // A disabled item (here: under a title the counter disabled) takes no key.
    window.log.clear();
    // The item itself stays enabled; only its title in the bar is disabled. The counter is left at
    // 1 for TearDown to clear.
    LMainMenu::DisableMenus();
    ui::KeyClick(*window.wndw, appkit::kKeyCodeQ, appkit::kEventModifierCommand);
    EXPECT_THAT(window.log, ElementsAre());
    // The handler is a local declared after the window and is destroyed before it, so the view
    // must let go of it first.
    static_cast<LCocoaViewBase*>(window.hwndDlg)->setKeyHandler(nullptr);
}

TEST_F(MenuTest, ShiftWithPunctuationShowsAndMatchesTheKeyItNames)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    const unsigned short slash = 44, one = 18;
    const unsigned cmd = appkit::kEventModifierCommand, cmdShift = cmd | appkit::kEventModifierShift;
    // One key click and whether it should run command 401.
    struct Press {
        unsigned short keyCode;
        unsigned flags;
        bool chooses;
    };
    // Each key is tried with and without Shift, and exactly one of the two may choose the item.
    // Shift with '/' and plain '?' answer to the same press and differ only in the text shown:
    // "Ctrl+Shift+/" against "Ctrl+?".
    struct Case {
        LKey key;
        std::string shown;
        std::vector<Press> presses;
    } const cases[] = {
        {LKey(kCmd | LKey::kShift | '/'), "Ctrl+Shift+/", {{slash, cmdShift, true}, {slash, cmd, false}}},
        {LKey(kCmd | '/'), "Ctrl+/", {{slash, cmd, true}, {slash, cmdShift, false}}},
        {LKey(kCmd | LKey::kShift | '?'), "Ctrl+?", {{slash, cmdShift, true}, {slash, cmd, false}}},
        {LKey(kCmd | LKey::kShift | '1'), "Ctrl+Shift+1", {{one, cmdShift, true}, {one, cmd, false}}},
        {LKey(kCmd | LKey::kShift | '!'), "Ctrl+!", {{one, cmdShift, true}, {one, cmd, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The bar is not released between cases: Build replaces the "Ayuda" menu, so command 401
        // exists once, with the key of the current case.
        Build(window, {{-1, "Ayuda", -1}, {401, "Ayuda", -1}, {-1, nullptr, -1}}, {{c.key, 401}});
        EXPECT_EQ(LMainMenu::GetMainMenu()->ItemAt(0)->Submenu()->ItemAt(0)->ShownShortcut(), c.shown);
        for (const Press& press : c.presses) {
            SCOPED_TRACE(press.flags);
            window.log.clear();
            ui::KeyClick(*window.wndw, press.keyCode, press.flags);
            // Counts the command alone, because a chosen item also leaves EnableControls lines in
            // the log.
            EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "Command 401"), press.chooses ? 1 : 0);
        }
    }
}

TEST_F(MenuTest, APopUpMenuStaysTenPointsInsideTheScreenAndSendsTheChoiceToItsWindow)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    appkit::Screen screen;
    ASSERT_TRUE(window.wndw->GetScreen(screen));
    const double sx = screen.frame.origin.x, sy = screen.frame.origin.y;
    const double sw = screen.frame.size.width, sh = screen.frame.size.height;

    LPopupMenu popup;
    popup.AppendMenuItem(21, "Copiar");
    popup.AppendMenuItem(22, "Borrar");
    // Measured after both items are in, as the expected positions below depend on the menu's final
    // size.
    appkit::Size size = popup.GetMenu()->MenuSize();
    ASSERT_GT(size.height, 0);

    // The point is the menu's top-left corner and y grows upwards. Asked 5 above the lower edge, a
    // menu 40 high opens with its top at 50, which leaves its bottom at 10. Near the right edge x
    // moves left by the menu's width plus 10, and at the upper edge the top drops by 10. The last
    // point needs no move.
    struct Case {
        appkit::Point asked;
        appkit::Point opened;
    } const cases[] = {
        {{sx + 3, sy + 400}, {sx + 10, sy + 400}},
        {{sx + 100, sy + 5}, {sx + 100, sy + 10 + size.height}},
        {{sx + sw - 5, sy + sh}, {sx + sw - 10 - size.width, sy + sh - 10}},
        {{sx + 100, sy + 400}, {sx + 100, sy + 400}},
    };
    for (const Case& c : cases) {
        appkit::Point opened{-1, -1};
        // Stands in for the user: it notes where the menu opened and returns the tag of the chosen
        // item, 22.
        appkit::Menu::SetPopUpScript([&](appkit::Menu&, const appkit::Point& at) {
            opened = at;
            return 22;
        });
        window.log.clear();
        popup.ShowPopupMenu(&window, nullptr, c.asked, true);
        EXPECT_DOUBLE_EQ(opened.x, c.opened.x);
        EXPECT_DOUBLE_EQ(opened.y, c.opened.y);
        EXPECT_THAT(window.log, ElementsAre("Command 22", "EnableControls", "EnableControls"));
        // The window is known as the pop-up's target only while the menu is open.
        EXPECT_EQ(LCocoaMenuImpl::currentPopupMenuWindow(), nullptr);
    }
}

// A window's pop-up menu opens at the pointer (left- or right-aligned) or with its top-left
// corner at a client pixel point, and its choice comes back to the window as a command.
TEST_F(MenuTest, AWindowsPopUpMenuOpensAtThePointerOrAtAClientPoint)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    LPopupMenu popup;
    popup.AppendMenuItem(21, "Abrir");
    popup.AppendMenuItem(22, "Salir (apagar)");
    const appkit::Size size = popup.GetMenu()->MenuSize();
    ASSERT_GT(size.width, 0);
    appkit::Screen screen;
    ASSERT_TRUE(window.wndw->GetScreen(screen));
    // A pointer well inside the screen, so that no edge moves the menu.
    QCursor::setPos(QPoint(500, 300));
    // Read back from AppKit, because the expected points are in its coordinates and not in those
    // of QCursor.
    const appkit::Point pointer = appkit::MouseLocation();
    // The right-aligned menu opens a full width left of the pointer; if that fell within ten
    // points of the screen's edge, the menu would be moved and the expected point would be wrong.
    ASSERT_GT(pointer.x - size.width, screen.frame.origin.x + 10);

    struct Case {
        const char* name;
        // Held as a function so that the script is installed and the log cleared before the menu
        // opens.
        std::function<void()> show;
        appkit::Point expected;
    };
    // Right alignment subtracts the width: a pointer at x 500 and a menu 120 wide give 380. The
    // client point goes through the window's own conversion from pixels to screen points.
    const Case cases[] = {
        {"at the pointer", [&] { window.DisplayPopupMenu(popup, false); }, pointer},
        {"right-aligned at the pointer", [&] { window.DisplayPopupMenu(popup, true); },
         appkit::Point{pointer.x - size.width, pointer.y}},
        {"at a client point", [&] { window.DisplayPopupMenuAtPointLeftAlign(popup, LPoint{40, 30}); },
         window.ConvertToCocoaPointScreen(40, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appkit::Point opened{-1, -1};
        appkit::Menu::SetPopUpScript([&](appkit::Menu&, const appkit::Point& at) {
            opened = at;
            return 22;
        });
        window.log.clear();
        c.show();
        EXPECT_DOUBLE_EQ(opened.x, c.expected.x);
        EXPECT_DOUBLE_EQ(opened.y, c.expected.y);
        EXPECT_THAT(window.log, ElementsAre("Command 22", "EnableControls", "EnableControls"));
    }
}

TEST_F(MenuTest, AChoiceForAWindowThatIsGoneIsDroppedWithAnError)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    Build(window, {{-1, "A", -1}, {5, "x", -1}, {-1, nullptr, -1}});
    appkit::Menu* bar = LMainMenu::GetMainMenu();
    window.log.clear();
    LCocoaMenuImpl::findFirstItem(bar, 5)->Perform();
    EXPECT_THAT(window.log, ElementsAre("Command 5"));
    // Only the window is destroyed; the C++ object and the bar live on, so the item can still be
    // chosen and still refers to that object.
    window.DestroyCommon();
    window.log.clear();
    TraceCapture trace;
    LCocoaMenuImpl::findFirstItem(bar, 5)->Perform();
    EXPECT_THAT(window.log, ElementsAre());
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_TRUE(trace.Contains("Invalid window"));
}

TEST_F(MenuTest, OperationsByIdReachEveryDepthAndReportMissingIds)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    Build(window, {{-1, "A", -1}, {1, "uno", -1}, {-1, "B", -1}, {2, "dos", -1}, {1, "otro uno", -1},
                   {-1, nullptr, -1}, {-1, nullptr, -1}});
    appkit::Menu* bar = LMainMenu::GetMainMenu();
    // Id 1 occurs in A and again in B, and one call changes both items.
    LCocoaMenuImpl::enableItem(bar, 1, false);
    std::vector<appkit::MenuItem*> ones;
    LCocoaMenuImpl::findItems(bar, 1, &ones);
    ASSERT_EQ(ones.size(), 2u);
    EXPECT_FALSE(ones[0]->IsEnabled());
    EXPECT_FALSE(ones[1]->IsEnabled());
    LCocoaMenuImpl::insertItemBeforeCommand(bar, 3, 2, "tres");
    // Goes directly before 2 and so after the 3 just inserted. With the two calls swapped, the
    // separator would come before 3.
    LCocoaMenuImpl::insertSeparatorBeforeCommand(bar, 2);
    LCocoaMenuImpl::checkItem(bar, 2, true);
    EXPECT_THAT(Describe(bar), ElementsAre("-1 A", "  1 uno", "  -1 B", "    3 tres", "    -", "    2 dos",
                                           "    1 otro uno"));
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(bar, 2)->State(), appkit::MenuItem::kStateOn);
    // Removes both items of id 1, not just the first one found.
    EXPECT_TRUE(LCocoaMenuImpl::removeItem(bar, 1));
    EXPECT_THAT(Describe(bar), ElementsAre("-1 A", "  -1 B", "    3 tres", "    -", "    2 dos"));

    TraceCapture trace;
    EXPECT_FALSE(LCocoaMenuImpl::removeItem(bar, 99));
    // Filled beforehand, so that the empty string below proves the buffer is cleared when the id
    // is missing.
    char title[260] = "x";
    EXPECT_FALSE(LCocoaMenuImpl::getItemTitle(bar, 99, title, sizeof(title)));
    EXPECT_STREQ(title, "");
    EXPECT_TRUE(trace.Contains("Failed to find menu item with ID: 99"));
    EXPECT_TRUE(trace.Contains("Failed to find item with command id: 99"));
    // The titles of A and B carry the tag -1, yet a search for it finds nothing.
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(bar, -1), nullptr);
}
