#pragma once
// Menus and menu items in Cocoa's model: items with a title, a tag, a state, enabled and hidden
// flags, a picture, a submenu, a key equivalent (one UTF-16 character and Cocoa's modifier
// mask) and an action. Each menu is backed by one widget menu, each item by one widget action;
// titles reach the widgets with '&' escaped, key equivalents are only shown there (the program
// runs them itself, after the key window's own key equivalents). Menus and items are counted:
// the last Release deletes them. Main thread only.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/appkit/geometry.h"

namespace appkit {

class Menu;
struct MenuWidgetAccess;
class MenuItem;
class View;
class Window;

// What a menu asks of its delegate before it is shown or its key equivalents are searched.
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    // Validation: the items' states are brought up to date (also before a key equivalent).
    virtual void MenuNeedsUpdate(Menu& menu) { (void)menu; }
    // The menu is about to be shown.
    virtual void MenuWillOpen(Menu& menu) { (void)menu; }
};

class MenuItem {
public:
    enum { kStateMixed = -1, kStateOff = 0, kStateOn = 1 };
    using Action = std::function<void(MenuItem&)>;

    MenuItem(const std::string& title, Action action);
    // A separator line.
    static MenuItem* SeparatorItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    void Retain();
    void Release();

    bool IsSeparatorItem() const { return separator; }
    std::string Title() const { return title; }
    void SetTitle(const std::string& text);
    int Tag() const { return tag; }
    void SetTag(int value) { tag = value; }
    int State() const { return state; }
    void SetState(int value);
    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool value);
    bool IsHidden() const { return hidden; }
    void SetHidden(bool value);
    // The picture shown in the item: a resource id of the program, 0 for none.
    int Image() const { return image; }
    void SetImage(int resourceId) { image = resourceId; }
    // Pictures for the on and off states (resource ids, 0 for none).
    int OnStateImage() const { return onImage; }
    int OffStateImage() const { return offImage; }
    void SetStateImages(int on, int off);

    // The key equivalent: empty for none, else one UTF-16 character; the mask holds Cocoa's
    // modifier bits (Command, Shift, Option, Control).
    const std::u16string& KeyEquivalent() const { return keyEquivalent; }
    unsigned KeyEquivalentModifierMask() const { return keyMask; }
    void SetKeyEquivalent(const std::u16string& key, unsigned modifierMask);

    bool HasAction() const { return static_cast<bool>(action); }
    void SetAction(Action value) { action = std::move(value); }
    // The item is chosen: its action runs (nothing without one or when disabled).
    void Perform();

    // Retains the submenu (released when replaced); the submenu's supermenu is this item's menu.
    Menu* Submenu() const { return submenu; }
    void SetSubmenu(Menu* menu);
    bool HasSubmenu() const { return submenu != nullptr; }
    // The menu that holds the item, and the item of the supermenu that holds that menu.
    Menu* ParentMenu() const { return menu; }
    MenuItem* ParentItem() const;

    // The text the widget shows: '&' escaped, so no mnemonic is made of it.
    static std::string WidgetTitle(const std::string& title);
    // The key sequence the widget shows: Command as Ctrl, Option as Alt, Control as Meta.
    static std::string ShortcutText(const std::u16string& key, unsigned modifierMask);
    // What the widget action shows now (tests read it).
    std::string ShownTitle() const;
    std::string ShownShortcut() const;
    // Whether the widget action is shown (hidden items, and the item of the services menu, are not).
    bool IsShownInWidget() const;

private:
    friend class Menu;
    struct Native;
    ~MenuItem();
    explicit MenuItem(bool separatorItem);
    void UpdateNative();

    Native* native;
    int retainCount = 1;
    bool separator = false;
    std::string title;
    int tag = 0;
    int state = kStateOff;
    bool enabled = true;
    bool hidden = false;
    int image = 0;
    int onImage = 0;
    int offImage = 0;
    std::u16string keyEquivalent;
    unsigned keyMask = 0;
    Action action;
    Menu* submenu = nullptr;
    Menu* menu = nullptr;
};

class Menu {
public:
    explicit Menu(const std::string& title);
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    void Retain();
    void Release();
    // A new menu with copies of the items (submenus copied too); the caller owns it. Actions,
    // associations and delegates are carried over.
    Menu* Copy() const;

    std::string Title() const { return title; }
    void SetTitle(const std::string& text);
    bool AutoenablesItems() const { return autoenables; }
    void SetAutoenablesItems(bool value) { autoenables = value; }
    void SetDelegate(MenuDelegate* value) { delegate = value; }
    MenuDelegate* Delegate() const { return delegate; }

    int NumberOfItems() const { return (int)items.size(); }
    const std::vector<MenuItem*>& Items() const { return items; }
    // Null outside the range.
    MenuItem* ItemAt(int index) const;
    // -1 when absent.
    int IndexOfItem(const MenuItem* item) const;
    int IndexOfItemWithSubmenu(const Menu* submenu) const;
    // The menu retains the item; an item already in a menu is refused (false).
    bool AddItem(MenuItem* item);
    bool InsertItem(MenuItem* item, int index);
    void RemoveItemAt(int index);
    void RemoveItem(MenuItem* item);
    void RemoveAllItems();
    // The menu whose item holds this one as submenu, or null.
    Menu* Supermenu() const { return supermenu; }

    // Objects tied to the menu by key (an address); not owned. Null clears.
    void SetAssociatedPointer(const void* key, void* value);
    void* AssociatedPointer(const void* key) const;

    // The size the menu takes on screen, in points.
    Size MenuSize() const;

    // Offers the key to the items that can be chosen (enabled, shown, below enabled and shown
    // items), after the delegates have validated them; true when an item's action ran.
    bool PerformKeyEquivalent(const Event& event);

    // Shows the menu with its top-left corner at the point of the window (base coordinates) and
    // returns once the user has chosen or dismissed it; the chosen item's action has run then.
    static void PopUpContextMenu(Menu& menu, Window& window, const Point& locationInWindow, View* view);

    // Tests: a pop-up menu is never shown; the script answers instead with the tag of the item to
    // choose (found depth first among the items that can be chosen) or kNoChoice. It is given the
    // menu and the top-left corner the menu would have had on the screen (global points). Null
    // shows menus again.
    static constexpr int kNoChoice = -0x7FFFFFFF;
    using PopUpScript = std::function<int(Menu& menu, const Point& screenTopLeft)>;
    static void SetPopUpScript(PopUpScript script);

private:
    friend class MenuItem;
    friend struct MenuWidgetAccess;
    struct Native;
    ~Menu();
    void Validate();
    void ShowWindowList();
    MenuItem* FindKeyEquivalent(const std::u16string& key, unsigned mask);

    Native* native;
    int retainCount = 1;
    std::string title;
    bool autoenables = true;
    MenuDelegate* delegate = nullptr;
    std::vector<MenuItem*> items;
    Menu* supermenu = nullptr;
    std::map<const void*, void*> associations;
};

} // namespace appkit
