#pragma once
// Menus from tables: windows declare menus as rows of LMenuItem and shortcuts as LKeyToCommandMap
// tables; these build the menu bar and pop-up menus from them, give every item its command id as
// tag, and turn every choice into the owning window's Command(id, 0). The menu bar carries a
// disable counter that modal runs raise and lower. Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lkey.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/menu.h"

// One row of a menu table. Rules, first match wins: id above 0 with text an item (with the
// image when positive); id below -1 with text the item of the negated id, without image; -1 with
// text opens a submenu that the following rows fill; 0 without text a separator; -1 without
// text closes the innermost open submenu; anything else is skipped. Texts may hold '&' mnemonic
// markers (dropped; "&&" gives one '&'); text after a tab is ignored.
struct LMenuItem {
    int32_t mid;
    const char* text;
    int32_t image;
};

// What receives the commands of a pop-up menu instead of a window (a paint control).
class LPopupMenuCommandReceiver {
public:
    virtual ~LPopupMenuCommandReceiver() = default;
    virtual void PaintControlCommand(int command, int detail) = 0;
};

// Titles as menus show them: single '&' dropped, "&&" made one '&', cut at the first tab, at most
// 259 characters; null gives "".
std::string LMenuCleanTitle(const char* text);

// The menu operations by command id. Every search by id walks all depths, pre-order.
class LCocoaMenuImpl {
public:
    LCocoaMenuImpl() = delete;

    // A new menu (the caller owns it) with the cleaned title, automatic enabling off, tied to
    // the window.
    static appkit::Menu* createMenu(const char* title, LWindow* window);
    // A new item (the caller owns it): cleaned title, enabled, chosen through handleItemClick
    // unless the id is negative; tag = the id, or -1 for a negative id or an empty text.
    static appkit::MenuItem* createItem(int command, const char* title);
    static appkit::MenuItem* addItem(appkit::Menu* menu, int command, const char* title);
    static appkit::MenuItem* addItem(appkit::Menu* menu, int command, const char* title, LKey shortcut);
    static appkit::MenuItem* insertItemAtIndex(appkit::Menu* menu, int command, int index, const char* title);
    // Into the menu that holds the first item of the other id, at its place; that item, or null.
    static appkit::MenuItem* insertItemBeforeCommand(appkit::Menu* menu, int command, int beforeCommand,
                                                     const char* title);
    static void addSeparator(appkit::Menu* menu);
    static void insertSeparatorAtIndex(appkit::Menu* menu, int index);
    static void insertSeparatorBeforeCommand(appkit::Menu* menu, int command);
    // An item with the cleaned title holding the submenu (a copy when it has a supermenu).
    static void addSubmenu(appkit::Menu* menu, const char* title, appkit::Menu* submenu);
    // The submenu hangs from the first item of the id (it takes that item's title).
    static void addSubmenu(appkit::Menu* menu, int command, appkit::Menu* submenu);
    static void removeSubmenu(appkit::Menu* menu, appkit::Menu* submenu);
    static void removeSubmenu(appkit::Menu* menu, const char* title);
    // Every item of the id, from the menu that holds it; false when none.
    static bool removeItem(appkit::Menu* menu, int command);
    static void deleteItem(appkit::Menu* menu, int command);
    static void setTitle(appkit::Menu* menu, const char* title);
    static void getTitle(appkit::Menu* menu, char* out, size_t size);
    static int getItemCount(appkit::Menu* menu);
    static void clearMenu(appkit::Menu* menu);
    static void setItemTitle(appkit::Menu* menu, int command, const char* title);
    static void setItemTitleAtIndex(appkit::Menu* menu, int index, const char* title);
    static bool getItemTitle(appkit::Menu* menu, int command, char* out, size_t size);
    static bool getItemTitleAtIndex(appkit::Menu* menu, int index, char* out, size_t size);
    // Pictures are the program's resource ids.
    static void setItemImage(appkit::MenuItem* item, int image);
    static void setItemImage(appkit::MenuItem* item, int checkedImage, int uncheckedImage);
    static void setItemImage(appkit::Menu* menu, int command, int image);
    // The key equivalent of a key (one UTF-16 character) and its Cocoa modifier mask.
    static std::u16string getKeyEquivalentForLKey(LKey key, unsigned* modifierMask);
    static void setItemShortcut(appkit::Menu* menu, int command, LKey shortcut);
    static void enableItem(appkit::Menu* menu, int command, bool enabled);
    static bool isItemEnabled(appkit::Menu* menu, int command);
    // Every top-level item.
    static void enableItems(appkit::Menu* menu, bool enabled);
    static void showItem(appkit::Menu* menu, int command, bool visible);
    static void checkItem(appkit::Menu* menu, int command, bool on);
    static appkit::Menu* getSubmenuAtIndex(appkit::Menu* menu, int index);
    static appkit::Menu* getSubmenu(appkit::Menu* menu, const char* title);
    static void findItems(appkit::Menu* menu, int command, std::vector<appkit::MenuItem*>* items);
    static appkit::MenuItem* findFirstItem(appkit::Menu* menu, int command);
    // The action of every item: the command goes to the pop-up's receiver or window, or to the
    // window that owns the item's menu.
    static void handleItemClick(appkit::MenuItem& item);

    static void setCurrentPopupMenuWindow(LWindow* window);
    static LWindow* currentPopupMenuWindow();
    static void setCurrentPopupMenuPaintControl(LPopupMenuCommandReceiver* control);
    static LPopupMenuCommandReceiver* currentPopupMenuPaintControl();
};

// One menu: owned, released when the object goes or on Release; the owning window is not owned.
class LCocoaMenu {
public:
    LCocoaMenu() = default;
    ~LCocoaMenu();
    LCocoaMenu(const LCocoaMenu&) = delete;
    LCocoaMenu& operator=(const LCocoaMenu&) = delete;

    bool IsValid() const { return menu != nullptr; }
    appkit::Menu* GetMenu() const { return menu; }
    LWindow* GetParentWindow() const { return pParentWindow; }
    void SetParentWindow(LWindow* window);

    void Create(LWindow* window, const char* title);
    void AppendMenuItem(int command, const char* text);
    void AppendMenuItem(int command, const char* text, int image);
    void EnableMenuItem(int command, bool enable);
    void SetDefaultMenuItem(int command);
    // The help menu for "Ayuda" on the menu bar, this menu when its title is the caption, else
    // the submenu of the first top-level item with that title; null when none.
    appkit::Menu* GetMenuByCaption(const char* caption) const;
    int GetNumberOfItems() const;
    void Release();
    // Replaces the menu held (the old one released, the new one retained).
    void Assign(appkit::Menu* value);

private:
    appkit::Menu* menu = nullptr;
    LWindow* pParentWindow = nullptr;
};

class LMainMenu {
public:
    static LCocoaMenu theMainMenu;
    static uint64_t uRefCount;

    static appkit::Menu* GetMainMenu() { return theMainMenu.GetMenu(); }
    // Holds the menu bar's menu; its key equivalents then work after the key window's own.
    static void SetMainMenu(appkit::Menu* menu);
    // Builds the menu bar from a table of blocks (an opening row with the menu's title, its rows,
    // a closing row); menus of a caption already there are replaced.
    static void SetMenuFromMainWindow(LWindow* mainWindow, const LMenuItem* items, size_t count,
                                      const LKeyToCommandMap* keys, size_t keyCount);
    // The disable counter: from 0 to 1 the menu bar's titles are disabled, back to 0 enabled.
    static void DisableMenus();
    static void EnableMenus();
};

// A pop-up menu: made empty at construction, without owning window.
class LPopupMenu : public LCocoaMenu {
public:
    LPopupMenu();
    // Shows the menu at the point (of the view, the window's content view when null, or of the
    // screen) kept 10 points inside the screen, and returns once the user chose or dismissed it;
    // a chosen item's command has been sent to the window by then.
    void ShowPopupMenu(LWindow* window, LWindowHandle view, appkit::Point point, bool screenCoordinates);
};

// A window's own menu: windows have none on this platform.
class LMenuContainer {
public:
    static void SetMenu(LWindow* window, const LMenuItem* items, size_t count, const LKeyToCommandMap* keys,
                        size_t keyCount);
};

// A menu delegate that sends a command to a window when its menu is about to open.
class LMainMenuDelegate : public appkit::MenuDelegate {
public:
    LWindow* kitbaseWindow = nullptr;
    int menuOpeningCommand = 0;
    void MenuWillOpen(appkit::Menu& menu) override;
};

// Building from tables: one row (a submenu with its rows, or an item) into the menu, returning
// the index after what it used; the rows of a submenu up to its closing row; one item.
size_t LMenuAdd(appkit::Menu* menu, const LMenuItem* items, size_t index, size_t count,
                const LKeyToCommandMap* keys, size_t keyCount);
void LMenuAddItems(appkit::Menu* menu, const LMenuItem* items, size_t& index, size_t count,
                   const LKeyToCommandMap* keys, size_t keyCount);
void LMenuAddItem(appkit::Menu* menu, int command, const char* text, const LKeyToCommandMap* keys, size_t keyCount,
                  int image);
// Traces rows sharing a command id, and commands sharing a key, once per order of the pair.
void CheckMenu(const LMenuItem* items, size_t count, const LKeyToCommandMap* keys, size_t keyCount);
