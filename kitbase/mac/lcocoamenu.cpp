/*
 * Builds, changes and runs the menu bar, its submenus and popup menus. Item tables and a key map
 * pass through LMenuAdd and its helpers, which create items tagged with their command ids; later
 * changes find the items again by that tag, at any depth. A chosen item ends in handleItemClick,
 * which passes the tag to the popup's paint control, the popup's window or the window associated
 * with the item's menu. The main menu, its disable count, the builder's nesting level and the
 * current popup's receivers are shared and unlocked, so calls must not overlap between threads.
 */
#include "kitbase/mac/lcocoamenu.h"

#include <cstdio>
#include <cstring>
#include <cwctype>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/window.h"

LCocoaMenu LMainMenu::theMainMenu;
// Calls of DisableMenus not yet matched by EnableMenus; the bar's items are enabled again when it
// returns to 0.
uint64_t LMainMenu::uRefCount = 0;

namespace {

// The builder's nesting level: 0 is the level of the menu bar.
int iChild = 0;

// The receiver while a popup is open: ShowPopupMenu sets it and clears it afterwards. Null makes
// handleItemClick treat the item as one of the menu bar. A paint control, when set, takes
// precedence over the window.
LWindow* gCurrentPopupMenuWindow = nullptr;
LPopupMenuCommandReceiver* gCurrentPopupMenuPaintControl = nullptr;

// Counts the closing NUL, so a title has at most 259 bytes.
constexpr size_t kTitleBufferSize = 260;

// "Failed to find ..." traces carry the id or index.
void TraceNotFound(const char* prettyFunction, const char* what, int value)
{
    LDebug::LogPrettyFunctionF(prettyFunction, false, "%s %d", what, value);
}

// Every item of the id, at any depth; none is reported under the caller's name.
std::vector<appkit::MenuItem*> ItemsOfId(const char* prettyFunction, appkit::Menu* menu, int command)
{
    std::vector<appkit::MenuItem*> found;
    LCocoaMenuImpl::findItems(menu, command, &found);
    if (found.empty())
        TraceNotFound(prettyFunction, "Failed to find menu item with ID:", command);
    return found;
}

// Reads the window that createMenu or SetParentWindow attached to the menu; may be null.
LWindow* OwningWindow(const appkit::Menu* menu)
{
    return menu ? static_cast<LWindow*>(menu->AssociatedPointer(kAssociatedParentLWindowKey)) : nullptr;
}

void CopyTitle(const std::string& title, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    // Limited by the caller's buffer and by the common title size: a buffer of 10 takes 9 bytes
    // and the NUL, one of 1000 takes 259. A null or empty buffer is left untouched above, which
    // also keeps the subtraction from wrapping.
    size_t n = std::min(title.size(), std::min(size, kTitleBufferSize) - 1);
    memcpy(out, title.data(), n);
    out[n] = 0;
}

// The item that holds the submenu, searched at every depth.
appkit::MenuItem* ItemHoldingSubmenu(appkit::Menu* menu, const appkit::Menu* submenu)
{
    for (appkit::MenuItem* item : menu->Items()) {
        if (item->Submenu() == submenu)
            return item;
        if (item->Submenu())
            if (appkit::MenuItem* found = ItemHoldingSubmenu(item->Submenu(), submenu))
                return found;
    }
    return nullptr;
}

// Key codes with a key-equivalent character of their own.
char16_t KeyEquivalentOfKeyCode(uint32_t keyCode)
{
    static const uint8_t kFunctionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111,
                                            105, 107, 113, 106, 64, 79, 80, 90};
    // The place in the table decides the character: a match at index 3 gives 0xF704 + 3 = 0xF707.
    // The order of the entries therefore matters.
    for (size_t i = 0; i < sizeof(kFunctionKeys); i++)
        if (kFunctionKeys[i] == keyCode)
            return (char16_t)(0xF704 + i);
    switch (keyCode) {
    case 36: return 0x000D;
    case 51: return 0x0008;
    case 53: return 0x001B;
    case 117: return 0x007F;
    case 115: return 0xF729;
    case 119: return 0xF72B;
    case 116: return 0xF72C;
    case 121: return 0xF72D;
    case 123: return 0xF702;
    case 124: return 0xF703;
    case 125: return 0xF701;
    case 126: return 0xF700;
    case 114: return 0xF746;
    case 110: return 0xF735;
    // Tells the caller to keep the character it already has.
    default: return 0;
    }
}

// Encodes a single UTF-16 unit as one to three bytes for the trace output. 0xF704 takes the last
// branch and gives EF 9C 84.
std::string Utf8Of(char16_t c)
{
    std::string out;
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

// Turns a table's caption into the title shown: a single '&' is dropped, a double one becomes one
// '&', and everything from the first tab on is cut. "&Open\tX" gives "Open", and "A && B" gives "A
// & B". Null gives an empty title.
std::string LMenuCleanTitle(const char* text)
{
    std::string out;
    if (!text)
        return out;
    for (const char* p = text; *p && *p != '\t' && out.size() < kTitleBufferSize - 1; p++) {
        if (*p == '&') {
            if (p[1] != '&')
                continue;
            // Steps onto the second '&', which is then copied as an ordinary character.
            p++;
        }
        out += *p;
    }
    return out;
}

// ---- LCocoaMenuImpl

appkit::Menu* LCocoaMenuImpl::createMenu(const char* title, LWindow* window)
{
    auto* menu = new appkit::Menu(LMenuCleanTitle(title));
    // With automatic enabling, AppKit would decide the items' state itself and undo what
    // enableItem and enableItems set.
    menu->SetAutoenablesItems(false);
    // This is where handleItemClick finds the window for an item of the menu bar. The menu is
    // returned with a reference the caller must release.
    menu->SetAssociatedPointer(kAssociatedParentLWindowKey, window);
    return menu;
}

appkit::MenuItem* LCocoaMenuImpl::createItem(int command, const char* title)
{
    std::string clean = LMenuCleanTitle(title);
    appkit::MenuItem::Action action;
    // A negative command leaves the item without an action, so choosing it runs nothing.
    if (command >= 0)
        action = [](appkit::MenuItem& item) { handleItemClick(item); };
    auto* item = new appkit::MenuItem(clean, action);
    // Items without a command or a title get -1, which findItems and deleteItem refuse to look
    // for, so they cannot be hit by id.
    item->SetTag(command < 0 || clean.empty() ? -1 : command);
    item->SetEnabled(true);
    return item;
}

appkit::MenuItem* LCocoaMenuImpl::addItem(appkit::Menu* menu, int command, const char* title)
{
    appkit::MenuItem* item = createItem(command, title);
    menu->AddItem(item);
    // The menu holds its own reference now. The returned pointer is borrowed and lasts as long as
    // the item stays in a menu.
    item->Release();
    return item;
}

appkit::MenuItem* LCocoaMenuImpl::addItem(appkit::Menu* menu, int command, const char* title, LKey shortcut)
{
    appkit::MenuItem* item = createItem(command, title);
    unsigned mask = 0;
    std::u16string key = getKeyEquivalentForLKey(shortcut, &mask);
    item->SetKeyEquivalent(key, mask);
    LTRACEPF("Adding item '%s' with shortcut key '%s' and modifier mask '%u'", item->Title().c_str(),
             key.empty() ? "" : Utf8Of(key[0]).c_str(), mask);
    menu->AddItem(item);
    item->Release();
    return item;
}

appkit::MenuItem* LCocoaMenuImpl::insertItemAtIndex(appkit::Menu* menu, int command, int index, const char* title)
{
    appkit::MenuItem* item = createItem(command, title);
    menu->InsertItem(item, index);
    item->Release();
    return item;
}

appkit::MenuItem* LCocoaMenuImpl::insertItemBeforeCommand(appkit::Menu* menu, int command, int beforeCommand,
                                                          const char* title)
{
    appkit::MenuItem* found = findFirstItem(menu, beforeCommand);
    if (!found) {
        TraceNotFound(__PRETTY_FUNCTION__, "Failed to find item with command id:", beforeCommand);
        return nullptr;
    }
    // The item may sit in a submenu, so the insertion goes into the menu that really holds it and
    // uses its index there.
    appkit::Menu* holder = found->ParentMenu();
    insertItemAtIndex(holder, command, holder->IndexOfItem(found), title);
    // The result is the item that was searched for, not the new one; null means that nothing was
    // inserted.
    return found;
}

void LCocoaMenuImpl::addSeparator(appkit::Menu* menu)
{
    appkit::MenuItem* separator = appkit::MenuItem::SeparatorItem();
    menu->AddItem(separator);
    separator->Release();
}

void LCocoaMenuImpl::insertSeparatorAtIndex(appkit::Menu* menu, int index)
{
    appkit::MenuItem* separator = appkit::MenuItem::SeparatorItem();
    menu->InsertItem(separator, index);
    separator->Release();
}

void LCocoaMenuImpl::insertSeparatorBeforeCommand(appkit::Menu* menu, int command)
{
    appkit::MenuItem* found = findFirstItem(menu, command);
    if (!found) {
        TraceNotFound(__PRETTY_FUNCTION__, "Failed to find item with command id:", command);
        return;
    }
    // As with items, the separator goes into the menu that holds the found item, which may be a
    // submenu.
    appkit::Menu* holder = found->ParentMenu();
    insertSeparatorAtIndex(holder, holder->IndexOfItem(found));
}

void LCocoaMenuImpl::addSubmenu(appkit::Menu* menu, const char* title, appkit::Menu* submenu)
{
    if (!menu || !submenu)
        return;
    auto* item = new appkit::MenuItem(LMenuCleanTitle(title), [](appkit::MenuItem& chosen) { handleItemClick(chosen); });
    item->SetTag(-1);
    // A menu can hang below one item only, so one that is already attached is copied. Later
    // changes through the caller's pointer then do not reach the copy.
    appkit::Menu* attached = submenu->Supermenu() ? submenu->Copy() : submenu;
    menu->AddItem(item);
    item->SetSubmenu(attached);
    // Just the copy's reference belongs to this method; the caller keeps and releases its own.
    if (attached != submenu)
        attached->Release();
    item->Release();
}

// Hangs the submenu below an item that already exists, found by its id at any depth, and gives the
// submenu that item's title.
void LCocoaMenuImpl::addSubmenu(appkit::Menu* menu, int command, appkit::Menu* submenu)
{
    LTRACEPF("ID: %d", command);
    if (!menu || !submenu)
        return;
    appkit::Menu* attached = submenu->Supermenu() ? submenu->Copy() : submenu;
    appkit::MenuItem* item = findFirstItem(menu, command);
    if (!item) {
        TraceNotFound(__PRETTY_FUNCTION__, "Failed to find item with command id:", command);
        // The copy was made before the search, so it has to be given up on this path too.
        if (attached != submenu)
            attached->Release();
        return;
    }
    attached->SetTitle(item->Title());
    // A submenu attached below a disabled title does not work: the menu bar is enabled for the
    // attachment when one modal run alone has disabled it.
    bool disableAgain = false;
    for (appkit::Menu* up = menu; up; up = up->Supermenu())
        if (up == LMainMenu::GetMainMenu() && LMainMenu::uRefCount > 0) {
            // With a count of 1 this brings it to 0 and enables the bar; with 2 it goes to 1 and
            // the bar stays disabled. DisableMenus at the end restores the count in both cases.
            LMainMenu::EnableMenus();
            disableAgain = true;
            break;
        }
    if (!item->IsEnabled())
        LTRACEPF("Menu item %d disabled, submenu could work incorrectly", item->Tag());
    if (appkit::MenuItem* parent = item->ParentItem(); parent && !parent->IsEnabled())
        LTRACEPF("Parent item of menu item %d disabled, submenu could work incorrectly", item->Tag());
    item->SetSubmenu(attached);
    if (attached != submenu)
        attached->Release();
    if (disableAgain)
        LMainMenu::DisableMenus();
}

// Removes the item along with its submenu, wherever below the menu it hangs. Menus are compared by
// address, so a copy made by addSubmenu is not found through the original.
void LCocoaMenuImpl::removeSubmenu(appkit::Menu* menu, appkit::Menu* submenu)
{
    if (!menu || !submenu)
        return;
    if (appkit::MenuItem* item = ItemHoldingSubmenu(menu, submenu))
        item->ParentMenu()->RemoveItem(item);
}

void LCocoaMenuImpl::removeSubmenu(appkit::Menu* menu, const char* title)
{
    // getSubmenu looks at the menu's direct items only; an unknown title gives null, and nothing
    // is removed.
    removeSubmenu(menu, getSubmenu(menu, title));
}

bool LCocoaMenuImpl::removeItem(appkit::Menu* menu, int command)
{
    std::vector<appkit::MenuItem*> found = ItemsOfId(__PRETTY_FUNCTION__, menu, command);
    if (found.empty())
        return false;
    // A found item may lie inside the submenu of another found one. Removing the outer item could
    // then free the inner one, so each is kept alive until its turn.
    for (appkit::MenuItem* item : found)
        item->Retain();
    for (appkit::MenuItem* item : found) {
        if (appkit::Menu* holder = item->ParentMenu())
            holder->RemoveItem(item);
        item->Release();
    }
    return true;
}

void LCocoaMenuImpl::deleteItem(appkit::Menu* menu, int command)
{
    // -1 is shared by submenu holders and items without a command or title; taking it as an id
    // would remove them all.
    if (command == -1 || !menu)
        return;
    // Works on a copy of the list, since removing items changes the menu's own.
    std::vector<appkit::MenuItem*> items = menu->Items();
    for (appkit::MenuItem* item : items) {
        // The submenu is searched before its holder may be removed and take it along. Unlike
        // removeItem, this reports no missing id.
        if (item->Submenu())
            deleteItem(item->Submenu(), command);
        if (item->Tag() == command)
            menu->RemoveItem(item);
    }
}

void LCocoaMenuImpl::setTitle(appkit::Menu* menu, const char* title)
{
    if (menu)
        menu->SetTitle(LMenuCleanTitle(title));
}

void LCocoaMenuImpl::getTitle(appkit::Menu* menu, char* out, size_t size)
{
    // A null menu gives an empty string, so the buffer is still terminated.
    CopyTitle(menu ? menu->Title() : std::string(), out, size);
}

int LCocoaMenuImpl::getItemCount(appkit::Menu* menu)
{
    return menu ? menu->NumberOfItems() : 0;
}

void LCocoaMenuImpl::clearMenu(appkit::Menu* menu)
{
    if (menu)
        menu->RemoveAllItems();
}

void LCocoaMenuImpl::setItemTitle(appkit::Menu* menu, int command, const char* title)
{
    std::vector<appkit::MenuItem*> found = ItemsOfId(__PRETTY_FUNCTION__, menu, command);
    for (appkit::MenuItem* item : found)
        item->SetTitle(LMenuCleanTitle(title));
}

void LCocoaMenuImpl::setItemTitleAtIndex(appkit::Menu* menu, int index, const char* title)
{
    if (appkit::MenuItem* item = menu ? menu->ItemAt(index) : nullptr)
        item->SetTitle(LMenuCleanTitle(title));
    else
        TraceNotFound(__PRETTY_FUNCTION__, "Failed to find item at index:", index);
}

bool LCocoaMenuImpl::getItemTitle(appkit::Menu* menu, int command, char* out, size_t size)
{
    appkit::MenuItem* item = findFirstItem(menu, command);
    if (!item) {
        TraceNotFound(__PRETTY_FUNCTION__, "Failed to find item with command id:", command);
        // The buffer becomes an empty string on failure too, so callers may read it without
        // checking the result.
        CopyTitle("", out, size);
        return false;
    }
    CopyTitle(item->Title(), out, size);
    return true;
}

bool LCocoaMenuImpl::getItemTitleAtIndex(appkit::Menu* menu, int index, char* out, size_t size)
{
    appkit::MenuItem* item = menu ? menu->ItemAt(index) : nullptr;
    if (!item) {
        TraceNotFound(__PRETTY_FUNCTION__, "Failed to find item at index:", index);
        CopyTitle("", out, size);
        return false;
    }
    CopyTitle(item->Title(), out, size);
    return true;
}

void LCocoaMenuImpl::setItemImage(appkit::MenuItem* item, int image)
{
    if (item)
        item->SetImage(image);
}

void LCocoaMenuImpl::setItemImage(appkit::MenuItem* item, int checkedImage, int uncheckedImage)
{
    if (item)
        item->SetStateImages(checkedImage, uncheckedImage);
}

void LCocoaMenuImpl::setItemImage(appkit::Menu* menu, int command, int image)
{
    std::vector<appkit::MenuItem*> found = ItemsOfId(__PRETTY_FUNCTION__, menu, command);
    for (appkit::MenuItem* item : found)
        item->SetImage(image);
}

// Gives the character and, through modifierMask, the modifiers AppKit needs for a shortcut. The
// key is taken by value, so the Shift removed below does not affect the caller's key.
std::u16string LCocoaMenuImpl::getKeyEquivalentForLKey(LKey key, unsigned* modifierMask)
{
    char16_t c = (char16_t)key.GetCharBytes();
    std::u16string text(1, c);
    // Letters are the characters whose two cases differ. They go in as lower case, because AppKit
    // reads a capital as including Shift; a wanted Shift stays in the mask.
    if (std::towupper(c) != std::towlower(c))
        text[0] = (char16_t)std::towlower(c);
    else if (key.HasShift() && key.IsShiftedChar())
        // '?' says Shift by itself. The key's own character ('/') keeps Shift in the mask:
        // Command + Shift + '/' is not Command + '/'.
        key.uKey &= ~LKey::kShift;
    // A key is expected to have a character or a key code, not both. When both are there, the
    // assertion is logged and a known key code wins.
    if (uint32_t keyCode = key.GetKeyCode()) {
        if (key.GetCharBytes() != 0)
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "GetCharBytes() == 0", __FILE__, __LINE__);
        if (char16_t special = KeyEquivalentOfKeyCode(keyCode))
            text = std::u16string(1, special);
    }
    // Taken last, so that a Shift removed above is missing from the mask.
    if (modifierMask)
        *modifierMask = LKeyEventFlagsFromModifiers(key);
    return text;
}

void LCocoaMenuImpl::setItemShortcut(appkit::Menu* menu, int command, LKey shortcut)
{
    std::vector<appkit::MenuItem*> found = ItemsOfId(__PRETTY_FUNCTION__, menu, command);
    unsigned mask = 0;
    // Worked out once and then given to every item of the id.
    std::u16string key = getKeyEquivalentForLKey(shortcut, &mask);
    for (appkit::MenuItem* item : found)
        item->SetKeyEquivalent(key, mask);
}

void LCocoaMenuImpl::enableItem(appkit::Menu* menu, int command, bool enabled)
{
    std::vector<appkit::MenuItem*> found = ItemsOfId(__PRETTY_FUNCTION__, menu, command);
    for (appkit::MenuItem* item : found)
        item->SetEnabled(enabled);
}

// Judges by the first item found, while enableItem changes all of them. An unknown id counts as
// disabled.
bool LCocoaMenuImpl::isItemEnabled(appkit::Menu* menu, int command)
{
    appkit::MenuItem* item = findFirstItem(menu, command);
    return item && item->IsEnabled();
}

void LCocoaMenuImpl::enableItems(appkit::Menu* menu, bool enabled)
{
    if (!menu)
        return;
    // Only the direct items change. Items inside submenus keep their own state, so disabling and
    // enabling the menu bar does not disturb them.
    for (appkit::MenuItem* item : menu->Items())
        item->SetEnabled(enabled);
}

void LCocoaMenuImpl::showItem(appkit::Menu* menu, int command, bool visible)
{
    std::vector<appkit::MenuItem*> found = ItemsOfId(__PRETTY_FUNCTION__, menu, command);
    for (appkit::MenuItem* item : found)
        item->SetHidden(!visible);
}

// Marks the first item of the id only, unlike enableItem and showItem.
void LCocoaMenuImpl::checkItem(appkit::Menu* menu, int command, bool on)
{
    appkit::MenuItem* item = findFirstItem(menu, command);
    if (!item) {
        TraceNotFound(__PRETTY_FUNCTION__, "Failed to find item with command id:", command);
        return;
    }
    item->SetState(on ? appkit::MenuItem::kStateOn : appkit::MenuItem::kStateOff);
}

appkit::Menu* LCocoaMenuImpl::getSubmenuAtIndex(appkit::Menu* menu, int index)
{
    appkit::MenuItem* item = menu ? menu->ItemAt(index) : nullptr;
    return item ? item->Submenu() : nullptr;
}

appkit::Menu* LCocoaMenuImpl::getSubmenu(appkit::Menu* menu, const char* title)
{
    if (!menu)
        return nullptr;
    std::string clean = LMenuCleanTitle(title);
    // The first item with the title decides, even if it has no submenu; the result is then null.
    // The title is cleaned first, so it may be given as it stands in a table.
    for (appkit::MenuItem* item : menu->Items())
        if (item->Title() == clean)
            return item->Submenu();
    return nullptr;
}

void LCocoaMenuImpl::findItems(appkit::Menu* menu, int command, std::vector<appkit::MenuItem*>* items)
{
    if (!items) {
        LTRACEPF("Invalid array");
        return;
    }
    if (!menu || command == -1)
        return;
    // Appends in display order, with an item ahead of those in its own submenu; findFirstItem
    // relies on this order. The vector is not cleared first.
    for (appkit::MenuItem* item : menu->Items()) {
        if (item->Tag() == command && !item->IsSeparatorItem())
            items->push_back(item);
        if (item->Submenu())
            findItems(item->Submenu(), command, items);
    }
}

appkit::MenuItem* LCocoaMenuImpl::findFirstItem(appkit::Menu* menu, int command)
{
    std::vector<appkit::MenuItem*> found;
    findItems(menu, command, &found);
    return found.empty() ? nullptr : found.front();
}

// Every item with an action ends here. A paint control gets the tag directly; otherwise the target
// is the popup's window or, without one, the window of the item's menu.
void LCocoaMenuImpl::handleItemClick(appkit::MenuItem& item)
{
    // Read before any command runs, since a command may change the menu and the tag is still
    // needed for the last trace.
    int tag = item.Tag();
    if (LPopupMenuCommandReceiver* control = gCurrentPopupMenuPaintControl) {
        LTRACEPF("Running paint control command: %d", tag);
        control->PaintControlCommand(tag, 0);
        LTRACEPF("Finished paint control command: %d", tag);
        return;
    }
    LWindow* window = gCurrentPopupMenuWindow;
    if (window)
        LTRACEPF("Popup menu");
    else {
        LTRACEPF("Menubar menu");
        // Submenus built by LMenuAdd carry the window of the menu above them, so the item's own
        // menu is enough to ask.
        window = OwningWindow(item.ParentMenu());
    }
    if (!window || !window->IsWindowValid()) {
        LDEBUGPF("Invalid window");
        return;
    }
    LWindowHandle content = window->hwndDlg;
    // The focus may be in another window than the target, so the key window is asked first and the
    // target's own window serves when there is none.
    appkit::Window* keyWindow = appkit::Application::KeyWindow();
    if (!keyWindow)
        keyWindow = LMacWindow::GetCocoaWindow(content);
    // An edit field gives up the focus before the command runs.
    if (keyWindow && dynamic_cast<appkit::TextField*>(keyWindow->FirstResponder())) {
        LTRACEPF("Losing edit control focus");
        LViewLoseEditControlFocus(content);
    }
    const appkit::Event* event = appkit::Application::CurrentEvent();
    auto* view = dynamic_cast<LCocoaViewBase*>(content);
    // The item was reached through its shortcut, not with the mouse. The key goes to the key
    // handler instead of the command, so the two do not both run.
    if (event && event->type == appkit::kEventKeyDown && view && view->keyHandler()) {
        // The window's own key table decides what the key does.
        LTRACEPF("Sending EvKeyDown");
        view->keyHandler()->EvKeyDown(*event);
        return;
    }
    LTRACEPF("Running command: %d", tag);
    // Asked only now, because taking the focus away runs other code, which may have closed the
    // window.
    if (!LCocoaWindow::GetThisProperty(content))
        LTRACEPF("Window is invalid");
    else
        LViewSendCommandToWindow(tag, 0, window);
    LTRACEPF("Finished command: %d", tag);
}

void LCocoaMenuImpl::setCurrentPopupMenuWindow(LWindow* window)
{
    gCurrentPopupMenuWindow = window;
}

LWindow* LCocoaMenuImpl::currentPopupMenuWindow()
{
    return gCurrentPopupMenuWindow;
}

void LCocoaMenuImpl::setCurrentPopupMenuPaintControl(LPopupMenuCommandReceiver* control)
{
    gCurrentPopupMenuPaintControl = control;
}

LPopupMenuCommandReceiver* LCocoaMenuImpl::currentPopupMenuPaintControl()
{
    return gCurrentPopupMenuPaintControl;
}

// ---- LCocoaMenu

LCocoaMenu::~LCocoaMenu()
{
    Release();
}

void LCocoaMenu::SetParentWindow(LWindow* window)
{
    // Remembered even without a menu. Submenus already made keep the window they were created
    // with.
    pParentWindow = window;
    if (menu)
        menu->SetAssociatedPointer(kAssociatedParentLWindowKey, window);
}

void LCocoaMenu::Create(LWindow* window, const char* title)
{
    if (IsValid()) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "!IsValid()", __FILE__, __LINE__);
        // An existing menu is given up first, so its reference is not lost when the member is
        // overwritten.
        Release();
    }
    menu = LCocoaMenuImpl::createMenu(title, window);
    SetParentWindow(window);
}

void LCocoaMenu::AppendMenuItem(int command, const char* text)
{
    if (menu)
        LCocoaMenuImpl::addItem(menu, command, text);
}

void LCocoaMenu::AppendMenuItem(int command, const char* text, int image)
{
    if (menu)
        LCocoaMenuImpl::addItem(menu, command, text)->SetImage(image);
}

void LCocoaMenu::EnableMenuItem(int command, bool enable)
{
    LCocoaMenuImpl::enableItem(menu, command, enable);
}

void LCocoaMenu::SetDefaultMenuItem(int command)
{
    // The default item is shown by its check mark; marks on other items stay as they are.
    LCocoaMenuImpl::checkItem(menu, command, true);
}

appkit::Menu* LCocoaMenu::GetMenuByCaption(const char* caption) const
{
    if (!IsValid()) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "IsValid()", __FILE__, __LINE__);
        return nullptr;
    }
    std::string clean = LMenuCleanTitle(caption);
    // The menu's own title is compared before its direct submenus, so the result can be this menu
    // itself. LMenuAdd has to rule that case out.
    if (menu->Title() == clean)
        return menu;
    return LCocoaMenuImpl::getSubmenu(menu, clean.c_str());
}

int LCocoaMenu::GetNumberOfItems() const
{
    return LCocoaMenuImpl::getItemCount(menu);
}

void LCocoaMenu::Release()
{
    if (!menu)
        return;
    appkit::Menu* old = menu;
    // Cleared before the release, so the member does not point to a freed menu while the rest
    // runs.
    menu = nullptr;
    // The application must not go on showing a menu this object gives up.
    if (appkit::Application::MainMenu() == old)
        appkit::Application::SetMainMenu(nullptr);
    old->Release();
}

void LCocoaMenu::Assign(appkit::Menu* value)
{
    if (value == menu)
        return;
    // The new menu is retained first: it may be a submenu of the old one and would otherwise be
    // freed with it. The same menu has already returned above, so it is not taken off the
    // application.
    if (value)
        value->Retain();
    Release();
    menu = value;
}

// ---- LMainMenu

void LMainMenu::SetMainMenu(appkit::Menu* menu)
{
    // Assign takes a reference of its own, so the caller may release the menu afterwards.
    theMainMenu.Assign(menu);
    appkit::Application::SetMainMenu(menu);
}

void LMainMenu::SetMenuFromMainWindow(LWindow* mainWindow, const LMenuItem* items, size_t count,
                                      const LKeyToCommandMap* keys, size_t keyCount)
{
    if (!items) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pMenuItems != nullptr", __FILE__, __LINE__);
        return;
    }
    if (count == 0) {
        LTRACEPF("No menu items, returning");
        return;
    }
    if (!theMainMenu.IsValid()) {
        // The main window installs the menu bar before it fills it: make one for it.
        LDEBUGPF("No menu bar");
        appkit::Menu* bar = LCocoaMenuImpl::createMenu("", mainWindow);
        SetMainMenu(bar);
        bar->Release();
        theMainMenu.SetParentWindow(mainWindow);
    }
    // LMenuAdd treats rows as top-level menus of the bar only at level 0.
    iChild = 0;
    // LMenuAdd returns the first row it has not used, so a whole submenu is passed over in one
    // step.
    for (size_t index = 0; index < count;)
        index = LMenuAdd(theMainMenu.GetMenu(), items, index, count, keys, keyCount);
    CheckMenu(items, count, keys, keyCount);
}

void LMainMenu::DisableMenus()
{
    LTRACEPF("Ref count = %llu", (unsigned long long)uRefCount);
    // Calls may be nested: only the first one disables the items, and two calls need two of
    // EnableMenus before the bar works again.
    if (uRefCount++ == 0)
        LCocoaMenuImpl::enableItems(GetMainMenu(), false);
}

void LMainMenu::EnableMenus()
{
    LTRACEPF("Ref count = %llu", (unsigned long long)uRefCount);
    // The count is unsigned; taking 1 from 0 would wrap to a huge number and the bar could not be
    // enabled again.
    if (uRefCount == 0) {
        LTRACEPF("Main menu was not disabled");
        return;
    }
    if (--uRefCount == 0)
        LCocoaMenuImpl::enableItems(GetMainMenu(), true);
}

// ---- LPopupMenu

LPopupMenu::LPopupMenu()
{
    // A popup has no window at first; ShowPopupMenu names the receiver each time it is shown.
    Create(nullptr, "");
}

void LPopupMenu::ShowPopupMenu(LWindow* window, LWindowHandle view, appkit::Point point, bool screenCoordinates)
{
    appkit::Window* nsWindow = window ? LMacWindow::GetCocoaWindow(window->hwndDlg) : nullptr;
    if (!nsWindow || !GetMenu()) {
        LDEBUGPF("Invalid window");
        return;
    }
    LWindowHandle contentView = view ? view : nsWindow->ContentView();
    const appkit::Event* event = appkit::Application::CurrentEvent();
    // A right click that landed in another window moves the popup there, but the commands still go
    // to the window passed in.
    if (event && event->type == appkit::kEventRightMouseUp && event->window && event->window != nsWindow) {
        LTRACEPF("Using the window from the right click event");
        nsWindow = event->window;
        contentView = nsWindow->ContentView();
    }
    if (!contentView) {
        LDEBUGPF("Invalid content view");
        return;
    }
    appkit::Rect frame = nsWindow->Frame();
    if (!screenCoordinates) {
        // From the (flipped) view to the content view, then to the window's base and the screen.
        double x = point.x;
        double y = point.y;
        // Adds up the origins of the views on the way, stopping at the content view.
        for (appkit::View* up = contentView; up && up != nsWindow->ContentView(); up = up->Superview()) {
            x += up->Frame().origin.x;
            y += up->Frame().origin.y;
        }
        double contentHeight = nsWindow->ContentView() ? nsWindow->ContentView()->Frame().size.height : 0;
        // Screen y grows upwards, view y downwards. With the window at (100, 200), a content
        // height of 300 and the point (15, 25) in the content view, the result is (115, 475).
        point = appkit::Point{frame.origin.x + x, frame.origin.y + contentHeight - y};
    }
    // Kept 10 points inside the window's screen; the point is the menu's top-left corner.
    appkit::Screen screen;
    appkit::Rect area = nsWindow->GetScreen(screen) ? screen.frame : appkit::Rect{};
    appkit::Size size = GetMenu()->MenuSize();
    double sx = area.origin.x, sy = area.origin.y, sw = area.size.width, sh = area.size.height;
    // On a screen from 0 to 1440, a menu 200 wide at x = 1300 would end at 1500; it is moved to
    // 1440 - 10 - 200 = 1230.
    if (point.x < sx + 10)
        point.x = sx + 10;
    else if (point.x + size.width >= sx + sw - 10)
        point.x = sx + sw - 10 - size.width;
    // The menu hangs down from its point, so its lower edge is y minus its height. A menu 300 high
    // at y = 200 on a screen starting at 0 is raised to 310.
    if (point.y - size.height < sy + 10)
        point.y = sy + 10 + size.height;
    else if (point.y >= sy + sh - 10)
        point.y = sy + sh - 10;
    // Back from screen to window coordinates, which the popup call is given.
    appkit::Point base{point.x - frame.origin.x, point.y - frame.origin.y};
    // A paint control set beforehand is the receiver, so the window is not recorded beside it.
    if (!gCurrentPopupMenuPaintControl)
        gCurrentPopupMenuWindow = window;
    appkit::Menu::PopUpContextMenu(*GetMenu(), *nsWindow, base, contentView);
    // The popup call returns once the menu is closed. The record is dropped then, or later clicks
    // in the menu bar would go to this window.
    gCurrentPopupMenuWindow = nullptr;
    LTRACEPF("Returning");
}

// ---- LMenuContainer, LMainMenuDelegate

void LMenuContainer::SetMenu(LWindow* window, const LMenuItem* items, size_t count, const LKeyToCommandMap* keys,
                             size_t keyCount)
{
    (void)window;
    (void)items;
    (void)keys;
    LTRACEPF("Window menus are not used here (%zu rows, %zu keys)", count, keyCount);
}

void LMainMenuDelegate::MenuWillOpen(appkit::Menu& menu)
{
    (void)menu;
    // Tells the window that the menu is about to open, provided that a window and a positive
    // command were set.
    if (kitbaseWindow && menuOpeningCommand > 0)
        LViewSendCommandToWindow(menuOpeningCommand, 0, kitbaseWindow);
}

// ---- Building from tables

size_t LMenuAdd(appkit::Menu* menu, const LMenuItem* items, size_t index, size_t count, const LKeyToCommandMap* keys,
                size_t keyCount)
{
    // Adds the entry that starts at index and returns the index of the first row after it. The
    // index must be below count. A submenu takes all its rows with it, a plain item takes one.
    const LMenuItem& row = items[index];
    if (row.text && strchr(row.text, '\t'))
        LTRACEPF("Menu item %d with text \"%s\" contains a shortcut, the shortcut should be added via the "
                 "WithShortcut variations instead",
                 row.mid, row.text);
    std::string caption = LMenuCleanTitle(row.text);
    // Filling the bar again replaces a top-level menu of the same name instead of adding a second
    // one. A row without text has an empty caption, which may match the bar's own empty title; the
    // comparison with the main menu keeps the bar out of this.
    if (LMainMenu::theMainMenu.IsValid())
        if (appkit::Menu* existing = LMainMenu::theMainMenu.GetMenuByCaption(caption.c_str());
            existing && existing != LMainMenu::GetMainMenu() && iChild == 0) {
            LTRACEPF("MenuBar previously created \"%s\"", caption.c_str());
            LCocoaMenuImpl::removeSubmenu(menu, existing);
        }
    if (row.mid == -1 && row.text) {
        appkit::Menu* submenu = LCocoaMenuImpl::createMenu(caption.c_str(), OwningWindow(menu));
        // Attached while still empty. As it has no supermenu yet, addSubmenu does not copy it, and
        // the rows filled in next show up in the attached menu.
        LCocoaMenuImpl::addSubmenu(menu, caption.c_str(), submenu);
        // With the submenu's row at 0, an item at 1 and the end row at 2, LMenuAddItems starts at
        // 1 and leaves next at 3.
        size_t next = index + 1;
        LMenuAddItems(submenu, items, next, count, keys, keyCount);
        submenu->Release();
        LTRACEPF("LMenuAdd returning, i = %zu", next);
        return next;
    }
    if (row.mid <= 0 || !row.text) {
        LDEBUGPF("Not a regular menu item");
        return index + 1;
    }
    LMenuAddItem(menu, row.mid, row.text, keys, keyCount, row.image);
    return index + 1;
}

// Fills one submenu and moves the caller's index past the row that closes it, an id of -1 without
// text. If that row is missing, it runs to the end of the table.
void LMenuAddItems(appkit::Menu* menu, const LMenuItem* items, size_t& index, size_t count,
                   const LKeyToCommandMap* keys, size_t keyCount)
{
    if (!items) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pMenuItems != nullptr", __FILE__, __LINE__);
        return;
    }
    while (index < count) {
        const LMenuItem& row = items[index];
        LTRACEPF("Adding Menu Item %d \"%s\"", row.mid, row.text ? row.text : "");
        if (row.mid > 0 && row.text) {
            LMenuAddItem(menu, row.mid, row.text, keys, keyCount, row.image);
        } else if (row.mid < -1 && row.text) {
            // An id below -1 stands for its positive command without an image: -57 adds command
            // 57.
            LMenuAddItem(menu, -row.mid, row.text, keys, keyCount, -1);
        } else if (row.mid == -1 && row.text) {
            // Raised for the nested submenu, so one that shares its name with a menu of the bar
            // does not remove that menu.
            iChild++;
            index = LMenuAdd(menu, items, index, count, keys, keyCount);
            iChild--;
            // The index already points past the nested submenu; adding 1 would skip a row.
            continue;
        } else if (row.mid == 0 && !row.text) {
            LCocoaMenuImpl::addSeparator(menu);
        } else if (row.mid == -1 && !row.text) {
            index++;
            return;
        }
        index++;
    }
}

void LMenuAddItem(appkit::Menu* menu, int command, const char* text, const LKeyToCommandMap* keys, size_t keyCount,
                  int image)
{
    // The key map decides the form of the item: an entry with a key gives a shortcut and no image.
    // The image is used only for a command with no entry at all, so an entry with the key 0 leaves
    // the item with neither.
    const LKeyToCommandMap* entry = LFindKey(keys, keyCount, command);
    if (entry && entry->key.uKey != 0) {
        LCocoaMenuImpl::addItem(menu, command, text, entry->key);
        return;
    }
    appkit::MenuItem* item = LCocoaMenuImpl::addItem(menu, command, text);
    if (!entry && image > 0)
        LCocoaMenuImpl::setItemImage(item, image);
}

// Only traces repeated ids and shortcuts and changes nothing. Every row is compared with every
// other, so each clash appears twice, once from either side.
void CheckMenu(const LMenuItem* items, size_t count, const LKeyToCommandMap* keys, size_t keyCount)
{
    if (!items)
        return;
    if (keyCount != 0 && !keys)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "KeyToCommandMapList != nullptr", __FILE__, __LINE__);
    for (size_t i = 0; i < count; i++) {
        const LMenuItem& a = items[i];
        // Separators, submenu titles and end rows have no command of their own and may repeat.
        if (a.mid == 0 || a.mid == -1)
            continue;
        for (size_t j = 0; j < count; j++) {
            const LMenuItem& b = items[j];
            if (i == j || b.mid == 0 || b.mid == -1)
                continue;
            if (a.mid == b.mid)
                LTRACEPF("Possible problem clashing idCommand %d:\"%s\" == %d:\"%s\"", a.mid, a.text ? a.text : "",
                         b.mid, b.text ? b.text : "");
            if (!keys)
                continue;
            const LKeyToCommandMap* ka = LFindKey(keys, keyCount, a.mid);
            const LKeyToCommandMap* kb = LFindKey(keys, keyCount, b.mid);
            if (ka && kb && ka->key.uKey == kb->key.uKey)
                LTRACEPF("Possible problem clashing key combination %d:\"%s\" == %d:\"%s\"", a.mid,
                         a.text ? a.text : "", b.mid, b.text ? b.text : "");
        }
    }
}
