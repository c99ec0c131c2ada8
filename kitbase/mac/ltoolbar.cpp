/*
 * Builds a window's toolbar from the caller's rows and passes later changes on to it by command
 * ID. The three set-up calls take one path: a new toolbarMgr is made, rows are copied into items,
 * and UpdateToolBar creates what is shown. The name has to be set before them, because the toolbar
 * identifier and the settings key come from it. The copied items belong to this object, and
 * toolbarMgr works from a pointer to their list.
 */
#include "kitbase/mac/ltoolbar.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoatoolbarimpl.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace {

constexpr int32_t kCmHelp = IDHELP; // 'ahlp'
constexpr int32_t kCmShare = 9303;
constexpr int32_t kCmSuite = 98;
constexpr const char kSettingsSection[] = "ToolBar";

// Command+Shift+"/" shows the manual.
const LKeyToCommandMap staticAdditionalKeyMap[] = {{LKey(LKey::kCommand | LKey::kShift | '/'), kCmHelp}};

// The copy includes the terminator and must be freed with delete[]. The text must not be null,
// since strlen reads it unchecked.
char* CopyText(const char* text)
{
    size_t length = strlen(text);
    char* copy = new char[length + 1];
    memcpy(copy, text, length + 1);
    return copy;
}

// The description a tooltip shows for a key, in the form menus show (glyphs); the key tables
// give it.
void ToolTipKeyDescription(const LKey& key, char description[LSTR])
{
    // GetDescription is given no buffer size, so the fit is checked at compile time.
    static_assert(LSTR >= kLKeyDescriptionSize, "a key's description fits the tip's buffer");
    key.GetDescription(description);
}

} // namespace

// An owned string is duplicated and a borrowed one shares its pointer. The flags are copied along,
// so each item frees just its own memory; sharing an owned pointer would free it twice. szKey is
// shared in either case.
LToolBar::ToolBarItem::ToolBarItem(const ToolBarItem& other)
    : Type(other.Type), CommandID(other.CommandID), IconID(other.IconID), szKey(other.szKey),
      szText(other.bTextOwned ? CopyText(other.szText) : other.szText),
      szTip(other.bTipOwned ? CopyText(other.szTip) : other.szTip), bTextOwned(other.bTextOwned),
      bTipOwned(other.bTipOwned)
{
}

LToolBar::ToolBarItem::~ToolBarItem()
{
    if (bTextOwned)
        delete[] szText;
    if (bTipOwned)
        delete[] szTip;
}

LToolBar::LToolBar() = default;

LToolBar::~LToolBar()
{
    // The manager was handed the address of items, so it goes before the items are freed.
    delete toolbarMgr;
    toolbarMgr = nullptr;
    for (LGuiJPG& image : shareImages)
        image.Release();
    FreeItems();
}

void LToolBar::FreeItems()
{
    for (size_t i = 0; i < items.Size; i++)
        delete items[i];
    // Drops the pointers that were just deleted, so nothing can reach them through the list.
    items.SetSize(0);
}

void LToolBar::SetToolBarName(const char* name)
{
    snprintf(szName, sizeof(szName), "%s", name ? name : "");
    // A long name is cut to fit the identifier.
    std::string identifier = std::string("daz.adiridirevuzod.adudorera.") + szName;
    snprintf(szIdentifier, sizeof(szIdentifier), "%s", identifier.c_str());
}

void LToolBar::SetToolBar(LWindow* window, const ToolBarItem* rows, int count, const LKeyToCommandMap* keys,
                          int keyCount)
{
    _SetToolBar(window, rows, count, keys, keyCount);
}

void LToolBar::CreateToolBar(LWindow* window)
{
    pWindow = window;
    // A window set up again gets a fresh manager; on the first call this deletes null, which does
    // nothing.
    delete toolbarMgr;
    LTRACEF("LToolBar::CreateToolBar ID: %s", szIdentifier);
    toolbarMgr = new LCocoaToolbarImpl(window, szIdentifier);
}

void LToolBar::_SetToolBar(LWindow* window, const ToolBarItem* rows, int count, const LKeyToCommandMap* keys,
                           int keyCount)
{
    // Returning before CreateToolBar leaves an existing toolbar as it was.
    if (count == 0)
        return;
    LTRACEF("LToolBar::_SetToolBar \"%s\"", szName);
    CreateToolBar(window);
    AddToolBarItems(rows, count, keys, keyCount);
    UpdateToolBar();
    LTRACEF("LToolBar::_SetToolBar returning");
}

void LToolBar::SetToolBarWithHelp(LWindow* window, const ToolBarItem* rows, int count, const LKeyToCommandMap* keys,
                                  int keyCount)
{
    // Built once and shared by later calls, which is fine because AddToolBarItems copies rows and
    // changes only the copies.
    static const ToolBarItem staticAdditionalItems[] = {
        ToolBarItem(TBI_FLEXSPACE, 0, 0, "", "", ""),
        ToolBarItem(TBI_BUTTON, kCmHelp, 302, "Ayuda", "Ayuda", "Mostrar el manual"),
    };
    if (count == 0)
        return;
    LTRACEF("LToolBar::SetToolBarWithHelp \"%s\"", szName);
    CreateToolBar(window);
    AddToolBarItems(rows, count, keys, keyCount);
    // Appended after the caller's rows, with a key map of its own. The 2 and the 1 are the lengths
    // of the two tables and must change with them.
    AddToolBarItems(staticAdditionalItems, 2, staticAdditionalKeyMap, 1);
    UpdateToolBar();
}

void LToolBar::SetToolBarWithShareSuiteAndHelp(LWindow* window, const ToolBarItem* rows, int count,
                                               const LKeyToCommandMap* keys, int keyCount)
{
    static const ToolBarItem staticAdditionalItems[] = {
        ToolBarItem(TBI_FLEXSPACE, 0, 0, "", "", ""),
        ToolBarItem(TBI_DROPDOWN_WHOLE, kCmShare, 314, "Compartir", "Compartir", "Compartir Kelvaro"),
        ToolBarItem(TBI_BUTTON, kCmSuite, 354, "Suite Halvex", "Suite Halvex", "Ver más programas de Halvex"),
        ToolBarItem(TBI_BUTTON, kCmHelp, 302, "Ayuda", "Ayuda", "Mostrar el manual"),
    };
    static const struct {
        int command;
        const char* title;
        int image;
    } shareItems[] = {
        {9320, "Gustar Halvex Software en Facebook", 311},
        {9310, "Compartir Kelvaro en Facebook", 310},
        {9311, "Compartir Kelvaro en Twitter", 312},
        {9316, "Compartir Kelvaro en LinkedIn", 313},
    };
    if (count == 0)
        return;
    LTRACEF("LToolBar::SetToolBarWithShareSuiteAndHelp \"%s\"", szName);
    CreateToolBar(window);
    AddToolBarItems(rows, count, keys, keyCount);
    // The 4 must match the length of staticAdditionalItems. The loop below has its own 4, for
    // shareItems.
    AddToolBarItems(staticAdditionalItems, 4, staticAdditionalKeyMap, 1);
    UpdateToolBar();
    // The Share arrow sends the share command, which opens the share menu.
    HandleToolBarItemDropdown(window, kCmShare, kCmShare);
    for (size_t i = 0; i < 4; i++) {
        shareImages[i] = LGuiJPG(shareItems[i].image);
        // An image that did not load is passed as 0, so the entry is still added with its title.
        shareMenu.AppendMenuItem(shareItems[i].command, shareItems[i].title,
                                 shareImages[i].IsValid() ? shareItems[i].image : 0);
    }
}

// Gives null when either part is missing or empty, which tells the caller to keep the plain tip.
// Otherwise "Abrir" and "X" become "Abrir (X)", cut to LSTR - 1 bytes, in memory the caller must
// free with delete[].
char* LToolBar::MakeToolTipWithKey(const char* tip, const char* description)
{
    if (!tip || !tip[0] || !description || !description[0])
        return nullptr;
    char text[LSTR];
    snprintf(text, sizeof(text), "%s (%s)", tip, description);
    return CopyText(text);
}

void LToolBar::AddToolBarItems(const ToolBarItem* rows, int count, const LKeyToCommandMap* keys, int keyCount)
{
    // Taken before the list grows: with 3 items present, 2 new rows land in slots 3 and 4.
    const size_t start = items.Size;
    LTRACEF("LToolBar::AddToolBarItems start=%d, nItems=%d", (int)start, count);
    if (count <= 0 || !rows)
        return;
    items.SetSize(start + (size_t)count);
    for (int i = 0; i < count; i++) {
        ToolBarItem* copy = new ToolBarItem(rows[i]);
        if (keys && keyCount > 0 && copy->szTip && copy->szTip[0]) {
            if (const LKeyToCommandMap* entry = LFindKey(keys, (size_t)keyCount, copy->CommandID)) {
                char description[LSTR];
                ToolTipKeyDescription(entry->key, description);
                if (char* tip = MakeToolTipWithKey(copy->szTip, description)) {
                    // The old tip can go only now, because the new one was made from it. A
                    // borrowed tip belongs to the caller's row and is left alone.
                    if (copy->bTipOwned)
                        delete[] copy->szTip;
                    copy->szTip = tip;
                    // Makes the item's destructor free the new text.
                    copy->bTipOwned = true;
                }
            }
        }
        items[start + (size_t)i] = copy;
    }
    if (toolbarMgr)
        toolbarMgr->setItems(&items);
}

// Joins the items' keys with blanks, skipping type 2 and null keys: "A", null, "B" gives "A B".
// UpdateToolBar uses the result to notice a changed set of items.
void LToolBar::GetKnownItemList(std::string& list) const
{
    list.clear();
    bool first = true;
    for (size_t i = 0; i < items.Size; i++) {
        const ToolBarItem* item = items[i];
        LTRACEF("LToolBar::GetKnownItemList i=%d, CommandID=%d, szText=\"%s\", szTip=\"%s\", szKey=\"%s\"", (int)i,
                item->CommandID, item->szText ? item->szText : "", item->szTip ? item->szTip : "",
                item->szKey ? item->szKey : "");
        if (item->Type == 2 || !item->szKey)
            continue;
        // An empty key still adds its blank.
        if (!first)
            list += ' ';
        first = false;
        list += item->szKey;
    }
}

void LToolBar::UpdateToolBar()
{
    LTRACEF("LToolBar::UpdateToolBar");
    std::string known;
    GetKnownItemList(known);
    char stored[LSTR];
    LUserSettingGetString(kSettingsSection, szName, "", stored);
    // Compared before the new list is saved, since saving first would make the two match and the
    // reset would never run. With nothing stored yet, any non-empty list counts as changed.
    if (known != stored) {
        LTRACEF("LToolBar::ResetToolBarItems");
        if (toolbarMgr)
            toolbarMgr->resetItems();
    }
    LUserSettingSetString(kSettingsSection, szName, known.c_str());
    if (toolbarMgr)
        toolbarMgr->createItems();
}

void LToolBar::HideToolBarItem(int command, bool hide)
{
    // showItem takes the opposite sense, so hide is inverted.
    if (toolbarMgr)
        toolbarMgr->showItem(command, !hide);
}

void LToolBar::EnableToolBarItem(int command, bool enable)
{
    // Command 0 is what the spacer rows above carry, so it names no single item.
    if (command != 0 && toolbarMgr)
        toolbarMgr->enableItem(command, enable);
}

void LToolBar::HandleToolBarItemDropdown(LWindow* window, int command, int dropDownCommand)
{
    (void)window;
    LASSERTTEXT(toolbarMgr != nullptr, "toolbarMgr != nil");
    if (toolbarMgr)
        toolbarMgr->setDropDownCommand(command, dropDownCommand);
}

// Scales the item's bounds by the window's backing factor, falling back to the main screen's and
// then to 1. It fails only without a window; without a manager it returns true and a zero
// rectangle.
bool LToolBar::GetToolBarItemBounds(int command, LRectangle& rect) const
{
    rect = LRectangle();
    if (!pWindow) {
        LDEBUGPF("Invalid window");
        return false;
    }
    appkit::Rect r = toolbarMgr ? toolbarMgr->getDropDownItemBounds(command) : appkit::Rect{};
    double s = 1;
    appkit::Window* window = LMacWindow::GetCocoaWindow(pWindow->hwndDlg);
    if (window) {
        s = window->BackingScaleFactor();
    } else {
        appkit::Screen screen;
        if (appkit::MainScreen(screen))
            s = screen.backingScaleFactor;
    }
    if (s < 1) {
        LDEBUGPF("Invalid scale factor");
        s = 1;
    }
    // Adding 0.5 before the cast rounds non-negative values to the nearest integer: 10.3 at scale
    // 2 is 20.6, which becomes 21.
    rect.left = (int)(r.origin.x * s + 0.5);
    rect.right = (int)((r.origin.x + r.size.width) * s + 0.5);
    rect.top = (int)(r.origin.y * s + 0.5);
    rect.bottom = (int)((r.origin.y + r.size.height) * s + 0.5);
    return true;
}

void LToolBar::ShowToolBar(bool show)
{
    if (toolbarMgr)
        toolbarMgr->showToolbar(show);
}

// Goes through the view's own window and not toolbarMgr, so it affects whatever toolbar that
// window has.
void LToolBar::ShowToolBar(LWindowHandle view, bool show)
{
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    if (window && window->GetToolbar())
        window->GetToolbar()->SetVisible(show);
}

int LToolBar::GetToolBarHeight(LWindowHandle view)
{
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    // The subtraction below makes sense only for the view that fills the window's content, so any
    // other view gives 0.
    if (!window || window->ContentView() != view || !window->HasVisibleToolbar())
        return 0;
    double content = window->ContentRectForFrameRect(window->Frame()).size.height;
    // The height is what the content rectangle has beyond the view: 600 less 548 is 52, and at
    // scale 2 the result is 104.
    return (int)((float)(content - view->Frame().size.height) * LMacWindow::GetBackingScaleFactor(view));
}
