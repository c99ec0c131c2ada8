/*
 * Keeps a tree of Cocoa-style menus and items in step with Qt's QMenu and QAction objects. An
 * item's setters store the value and then push the state to its QAction through UpdateNative; a
 * trigger from Qt comes back through Perform. Lifetimes are counted: a menu holds a count of its
 * items, an item one of its submenu, and the last Release deletes the object with its Qt
 * counterpart. PerformKeyEquivalent matches key presses against the item tree itself, and the
 * delegate is asked to update a menu before it is searched or shown.
 */
#include "platform/appkit/menu.h"

#include <QAction>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <algorithm>

#include "geometry_p.h"
#include "menu_p.h"
#include "platform/appkit/application.h"
#include "platform/appkit/keyboardlayout.h"
#include "platform/appkit/window.h"
#include "window_p.h"

namespace appkit {

namespace {

// The script's slot is made on first use and never deleted, so it does not depend on the order in
// which globals are set up or torn down.
Menu::PopUpScript& Script()
{
    static Menu::PopUpScript* script = new Menu::PopUpScript();
    return *script;
}

// A widget key of a Cocoa key-equivalent character: the function-key characters, the control
// characters of the edit keys, or the character itself.
int QtKeyOfEquivalent(char16_t c)
{
    // The range holds twenty characters, which map in order to F1 to F20: 0xF708 is 4 past the
    // start and gives Qt::Key_F5.
    if (c >= 0xF704 && c <= 0xF717)
        return Qt::Key_F1 + (c - 0xF704);
    switch (c) {
    case 0x0D: return Qt::Key_Return;
    case 0x08: return Qt::Key_Backspace;
    case 0x1B: return Qt::Key_Escape;
    case 0x7F: return Qt::Key_Delete;
    case 0x09: return Qt::Key_Tab;
    case 0xF729: return Qt::Key_Home;
    case 0xF72B: return Qt::Key_End;
    case 0xF72C: return Qt::Key_PageUp;
    case 0xF72D: return Qt::Key_PageDown;
    case 0xF702: return Qt::Key_Left;
    case 0xF703: return Qt::Key_Right;
    case 0xF701: return Qt::Key_Down;
    case 0xF700: return Qt::Key_Up;
    case 0xF746: return Qt::Key_Help;
    case 0xF735: return Qt::Key_Menu;
    default: break;
    }
    // Qt's codes for the letter keys are the upper-case letters, so 'c' must become 'C' (0x43) to
    // equal Qt::Key_C.
    return QChar(c).toUpper().unicode();
}

// The key-equivalent character of a key event: the inverse of the table above for the keys
// that have one, else the key's character without modifiers.
std::u16string EquivalentOfEvent(const Event& event)
{
    int key = event.native.key;
    // F5 is 4 past Qt::Key_F1 and gives 0xF708, the character that QtKeyOfEquivalent turns back
    // into F5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20)
        return std::u16string(1, (char16_t)(0xF704 + (key - Qt::Key_F1)));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return u"\r";
    case Qt::Key_Backspace: return u"\b";
    case Qt::Key_Escape: return u"\x1b";
    case Qt::Key_Delete: return u"\x7f";
    case Qt::Key_Tab: return u"\t";
    case Qt::Key_Home: return u"\uF729";
    case Qt::Key_End: return u"\uF72B";
    case Qt::Key_PageUp: return u"\uF72C";
    case Qt::Key_PageDown: return u"\uF72D";
    case Qt::Key_Left: return u"\uF702";
    case Qt::Key_Right: return u"\uF703";
    case Qt::Key_Down: return u"\uF701";
    case Qt::Key_Up: return u"\uF700";
    case Qt::Key_Help: return u"\uF746";
    case Qt::Key_Menu: return u"\uF735";
    default: break;
    }
    // The text may be empty or longer than one UTF-16 unit; SameEquivalent then refuses it, so
    // such a key matches no item.
    return QString::fromStdString(event.charactersIgnoringModifiers).toStdU16String();
}

// The character the event's key types without modifiers on the selected layout ('/' for the
// key that types '?' with Shift); empty when the layout gives none.
std::u16string UnshiftedEquivalentOfEvent(const Event& event)
{
    if (event.keyCode == kKeyCodeUnknown)
        return u"";
    std::shared_ptr<const UCKeyboardLayout> layout = CopyCurrentKeyboardLayout();
    char16_t c = 0;
    size_t length = 0;
    uint32_t dead = 0;
    // The modifier state passed is 0, which is what yields the unshifted character. There is room
    // for one unit only, and a failure, no output or a zero character all count as "none".
    if (UCKeyTranslate(layout.get(), event.keyCode, kUCKeyActionDown, 0, KeyboardType(),
                       kUCKeyTranslateNoDeadKeysMask, &dead, 1, &length, &c) != kUCNoErr ||
        length == 0 || c == 0)
        return u"";
    return std::u16string(1, c);
}

// The modifiers that take part in a match. Both the item's mask and the event's flags are cut down
// to these, so another flag, such as Caps Lock, cannot prevent a match.
constexpr unsigned kEquivalentMask =
    kEventModifierCommand | kEventModifierShift | kEventModifierOption | kEventModifierControl;

// Letter case is ignored because Shift is compared separately, through the mask. An item without
// an equivalent has an empty string and so matches nothing.
bool SameEquivalent(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != 1 || b.size() != 1)
        return false;
    return QChar(a[0]).toLower() == QChar(b[0]).toLower();
}

// An item the user could choose: shown, enabled, with an action, in menus whose items are too.
bool Choosable(const MenuItem* item)
{
    // FindKeyEquivalent filters only downwards from the menu it starts in; this walk also covers
    // the items above that menu, where one hidden or disabled item is enough to refuse.
    for (const MenuItem* up = item; up; up = up->ParentItem())
        if (up->IsHidden() || !up->IsEnabled())
            return false;
    return !item->IsSeparatorItem();
}

// Searches depth first and returns the first match, so with duplicate tags the earlier item wins.
// An item with a submenu is never returned itself, and a hidden or disabled one rules out
// everything below it.
MenuItem* FindChoosableTag(Menu& menu, int tag)
{
    for (MenuItem* item : menu.Items()) {
        if (item->IsSeparatorItem() || item->IsHidden() || !item->IsEnabled())
            continue;
        if (item->Submenu()) {
            if (MenuItem* found = FindChoosableTag(*item->Submenu(), tag))
                return found;
            continue;
        }
        if (item->Tag() == tag)
            return item;
    }
    return nullptr;
}

} // namespace

struct MenuItem::Native {
    // The action has no Qt parent and belongs to the item. The guarded pointer reads null if the
    // action goes some other way, hence the tests before its uses.
    QPointer<QAction> action;
};

struct Menu::Native {
    QPointer<QMenu> menu;
    // The windows menu's list of windows, as the widget shows it (not items of the menu).
    std::vector<QPointer<QAction>> windowList;
};

namespace {

// A window the windows menu lists: a titled window shown or in the dock, not a panel.
bool Listed(Window* window)
{
    return (window->StyleMask() & kWindowStyleTitled) && !window->IsPanel() && !window->Title().empty() &&
           (window->IsVisible() || window->IsMiniaturized());
}

// Compares addresses only and never reads through the pointer, so it may be asked about a window
// that has been deleted.
bool StillOpen(Window* window)
{
    std::vector<Window*> open = Application::Windows();
    return std::find(open.begin(), open.end(), window) != open.end();
}

} // namespace

// The windows menu ends with the windows of the application, the key window checked; choosing
// one brings it forward, out of the dock when it is there. Rebuilt each time the menu opens.
void Menu::ShowWindowList()
{
    QMenu* widget = native->menu;
    // Deleting an action also takes it out of the widget menu. Entries that went with the widget
    // read null here, and deleting null does nothing.
    for (QPointer<QAction>& action : native->windowList)
        delete action.data();
    native->windowList.clear();
    if (!widget)
        return;
    std::vector<Window*> listed;
    for (Window* window : Application::Windows())
        if (Listed(window))
            listed.push_back(window);
    if (listed.empty())
        return;
    // The separator is stored with the windows' actions so that the next rebuild removes it too;
    // otherwise one more would stay each time the menu opens.
    native->windowList.push_back(widget->addSeparator());
    for (Window* window : listed) {
        QAction* action = widget->addAction(QString::fromStdString(MenuItem::WidgetTitle(window->Title())));
        // Must come before setChecked, which Qt ignores on an action that is not checkable.
        action->setCheckable(true);
        action->setChecked(window->IsKeyWindow());
        // The window may close while its line is still in the menu, so the captured pointer is
        // checked against the open windows before use.
        QObject::connect(action, &QAction::triggered, [window] {
            if (!StillOpen(window))
                return;
            if (window->IsMiniaturized())
                window->Deminiaturize();
            window->MakeKeyAndOrderFront();
        });
        native->windowList.push_back(action);
    }
}

struct MenuWidgetAccess {
    static QMenu* Get(const Menu& menu) { return menu.native->menu; }
};

QMenu* MenuWidgetOf(const Menu& menu)
{
    return MenuWidgetAccess::Get(menu);
}

// ---- MenuItem

MenuItem::MenuItem(const std::string& text, Action value) : MenuItem(false)
{
    title = text;
    action = std::move(value);
    UpdateNative();
}

MenuItem::MenuItem(bool separatorItem) : native(new Native), separator(separatorItem)
{
    native->action = new QAction();
    native->action->setSeparator(separatorItem);
    // With the widget context Qt acts on the shortcut only while a widget holding the action has
    // the focus. The text is still shown in the menu, and the matching is left to
    // PerformKeyEquivalent.
    native->action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(native->action, &QAction::triggered, [this] { Perform(); });
}

MenuItem* MenuItem::SeparatorItem()
{
    auto* item = new MenuItem(true);
    // A separator is disabled from the start, so Perform does nothing on it.
    item->enabled = false;
    item->UpdateNative();
    return item;
}

MenuItem::~MenuItem()
{
    // The submenu is let go while the QAction still exists, so that it can be detached from the
    // submenu's widget before that may be deleted.
    SetSubmenu(nullptr);
    delete native->action.data();
    delete native;
}

void MenuItem::Retain()
{
    retainCount++;
}

void MenuItem::Release()
{
    if (--retainCount == 0)
        delete this;
}

void MenuItem::SetTitle(const std::string& text)
{
    title = text;
    if (submenu)
        submenu->SetTitle(text);
    UpdateNative();
}

void MenuItem::SetState(int value)
{
    state = value;
    UpdateNative();
}

void MenuItem::SetEnabled(bool value)
{
    enabled = value;
    UpdateNative();
}

void MenuItem::SetHidden(bool value)
{
    hidden = value;
    UpdateNative();
}

void MenuItem::SetStateImages(int on, int off)
{
    onImage = on;
    offImage = off;
}

void MenuItem::SetKeyEquivalent(const std::u16string& key, unsigned modifierMask)
{
    keyEquivalent = key;
    keyMask = modifierMask & kEquivalentMask;
    UpdateNative();
}

void MenuItem::Perform()
{
    if (!enabled || !action)
        return;
    // The action may release the last count of the item's menu: keep the item for the call.
    Retain();
    // A copy is called, so the callable stays alive even if the item's own action is replaced
    // during the call.
    Action call = action;
    call(*this);
    Release();
}

void MenuItem::SetSubmenu(Menu* value)
{
    if (value == submenu)
        return;
    // The new submenu is retained before the old one is released, in case the old one holds the
    // last count of the new.
    if (value)
        value->Retain();
    if (submenu) {
        submenu->supermenu = nullptr;
        if (native->action)
            native->action->setMenu(nullptr);
        submenu->Release();
    }
    submenu = value;
    if (submenu) {
        // This is null while the item is in no menu yet; InsertItem fills it in later.
        submenu->supermenu = menu;
        if (native->action)
            native->action->setMenu(submenu->native->menu);
    }
    // Needed because visibility depends on the submenu: the item of the services menu is hidden.
    UpdateNative();
}

// Climbs from the item's menu to the menu above and finds the item there that opens it. Items of a
// top-level menu have no parent and give null.
MenuItem* MenuItem::ParentItem() const
{
    Menu* holder = menu;
    Menu* above = holder ? holder->Supermenu() : nullptr;
    if (!above)
        return nullptr;
    int index = above->IndexOfItemWithSubmenu(holder);
    return above->ItemAt(index);
}

std::string MenuItem::WidgetTitle(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Qt takes a single '&' as the mark of a mnemonic, so "Cut & Paste" has to be passed as
        // "Cut && Paste" to be shown as written.
        if (c == '&')
            out += '&';
        out += c;
    }
    return out;
}

std::string MenuItem::ShortcutText(const std::u16string& key, unsigned mask)
{
    // Anything but a single UTF-16 unit gives an empty text, with which UpdateNative clears the
    // action's shortcut.
    if (key.size() != 1)
        return "";
    const int combined = QtKeyOfEquivalent(key[0]) | QtModifiers(mask);
    return QKeySequence(combined).toString(QKeySequence::PortableText).toStdString();
}

std::string MenuItem::ShownTitle() const
{
    return native->action ? native->action->text().toStdString() : "";
}

bool MenuItem::IsShownInWidget() const
{
    return native->action && native->action->isVisible();
}

std::string MenuItem::ShownShortcut() const
{
    return native->action ? native->action->shortcut().toString(QKeySequence::PortableText).toStdString() : "";
}

void MenuItem::UpdateNative()
{
    QAction* widget = native->action;
    if (!widget)
        return;
    widget->setText(QString::fromStdString(WidgetTitle(title)));
    widget->setEnabled(enabled);
    // Nothing offers services here: the services menu's item is never shown.
    bool services = submenu && submenu == Application::ServicesMenu();
    widget->setVisible(!hidden && !services);
    // A state that is neither off nor on leaves the action checkable but unchecked. Checkable is
    // set first because Qt ignores setChecked without it.
    widget->setCheckable(state != kStateOff);
    widget->setChecked(state == kStateOn);
    std::string shortcut = ShortcutText(keyEquivalent, keyMask);
    widget->setShortcut(QKeySequence::fromString(QString::fromStdString(shortcut), QKeySequence::PortableText));
}

// ---- Menu

Menu::Menu(const std::string& text) : native(new Native), title(text)
{
    native->menu = new QMenu();
    native->menu->setTitle(QString::fromStdString(MenuItem::WidgetTitle(title)));
    // The order matters: the delegate brings the items up to date first, then hears of the
    // opening, and the window list is added last so that it ends up below whatever the delegate
    // put in.
    QObject::connect(native->menu, &QMenu::aboutToShow, [this] {
        Validate();
        if (delegate)
            delegate->MenuWillOpen(*this);
        if (this == Application::WindowsMenu())
            ShowWindowList();
    });
}

Menu::~Menu()
{
    // Items are taken out while the QMenu still exists, so that their actions can be removed from
    // it. The window list's actions are the widget's children and go with it.
    RemoveAllItems();
    delete native->menu.data();
    delete native;
}

void Menu::Retain()
{
    retainCount++;
}

void Menu::Release()
{
    if (--retainCount == 0)
        delete this;
}

// Makes a deep copy: items and submenus are new, while the delegate and the associated pointers
// are shared. The caller receives the copy's first count and has to release it.
Menu* Menu::Copy() const
{
    auto* copy = new Menu(title);
    copy->autoenables = autoenables;
    copy->delegate = delegate;
    copy->associations = associations;
    for (MenuItem* item : items) {
        MenuItem* twin = item->separator ? MenuItem::SeparatorItem() : new MenuItem(item->title, item->action);
        twin->tag = item->tag;
        twin->state = item->state;
        twin->enabled = item->enabled;
        twin->hidden = item->hidden;
        twin->image = item->image;
        twin->onImage = item->onImage;
        twin->offImage = item->offImage;
        twin->keyEquivalent = item->keyEquivalent;
        twin->keyMask = item->keyMask;
        // The fields above were set directly, without the setters, so one push to the widget
        // covers them all.
        twin->UpdateNative();
        copy->AddItem(twin);
        if (item->submenu) {
            Menu* sub = item->submenu->Copy();
            twin->SetSubmenu(sub);
            // SetSubmenu took its own count, so the one from Copy is given up; the twin's is
            // dropped below for the same reason.
            sub->Release();
        }
        twin->Release();
    }
    return copy;
}

void Menu::SetTitle(const std::string& text)
{
    title = text;
    if (native->menu)
        native->menu->setTitle(QString::fromStdString(MenuItem::WidgetTitle(title)));
}

MenuItem* Menu::ItemAt(int index) const
{
    return index >= 0 && index < (int)items.size() ? items[index] : nullptr;
}

int Menu::IndexOfItem(const MenuItem* item) const
{
    auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : (int)(found - items.begin());
}

int Menu::IndexOfItemWithSubmenu(const Menu* submenu) const
{
    for (size_t i = 0; i < items.size(); i++)
        if (submenu && items[i]->submenu == submenu)
            return (int)i;
    return -1;
}

bool Menu::AddItem(MenuItem* item)
{
    return InsertItem(item, (int)items.size());
}

bool Menu::InsertItem(MenuItem* item, int index)
{
    // An item can be in one menu at a time; one that already has a menu is refused rather than
    // moved. An index equal to the size appends.
    if (!item || item->menu || index < 0 || index > (int)items.size())
        return false;
    item->Retain();
    // Looked up before the list changes, when the index still names the item to insert in front
    // of. Null makes Qt append.
    QAction* before = index < (int)items.size() ? items[index]->native->action.data() : nullptr;
    items.insert(items.begin() + index, item);
    item->menu = this;
    if (item->submenu)
        item->submenu->supermenu = this;
    if (native->menu && item->native->action)
        native->menu->insertAction(before, item->native->action);
    return true;
}

void Menu::RemoveItemAt(int index)
{
    MenuItem* item = ItemAt(index);
    if (!item)
        return;
    items.erase(items.begin() + index);
    if (native->menu && item->native->action)
        native->menu->removeAction(item->native->action);
    item->menu = nullptr;
    if (item->submenu)
        item->submenu->supermenu = nullptr;
    // Comes last, since it may delete the item.
    item->Release();
}

void Menu::RemoveItem(MenuItem* item)
{
    // An item that is not in the menu gives index -1, which RemoveItemAt ignores.
    RemoveItemAt(IndexOfItem(item));
}

void Menu::RemoveAllItems()
{
    while (!items.empty())
        RemoveItemAt((int)items.size() - 1);
}

void Menu::SetAssociatedPointer(const void* key, void* value)
{
    if (value)
        associations[key] = value;
    else
        associations.erase(key);
}

void* Menu::AssociatedPointer(const void* key) const
{
    auto found = associations.find(key);
    return found == associations.end() ? nullptr : found->second;
}

Size Menu::MenuSize() const
{
    if (!native->menu)
        return Size{};
    QSize hint = native->menu->sizeHint();
    return Size{(double)hint.width(), (double)hint.height()};
}

void Menu::Validate()
{
    if (delegate)
        delegate->MenuNeedsUpdate(*this);
}

MenuItem* Menu::FindKeyEquivalent(const std::u16string& key, unsigned mask)
{
    // The delegate may build its items on demand, so it is asked before the search, and again for
    // each submenu entered. One key press can run this up to three times.
    Validate();
    for (MenuItem* item : items) {
        if (item->separator || item->hidden || !item->enabled)
            continue;
        if (item->submenu) {
            if (MenuItem* found = item->submenu->FindKeyEquivalent(key, mask))
                return found;
            continue;
        }
        if (item->keyMask == mask && SameEquivalent(item->keyEquivalent, key))
            return item;
    }
    return nullptr;
}

bool Menu::PerformKeyEquivalent(const Event& event)
{
    if (event.type != kEventKeyDown)
        return false;
    unsigned mask = event.modifierFlags & kEquivalentMask;
    std::u16string key = EquivalentOfEvent(event);
    MenuItem* item = FindKeyEquivalent(key, mask);
    // Shift with a key that is not a letter: an equivalent may name the character Shift typed
    // ("?" with Command: the character says Shift), or the key's own character with Shift in
    // its mask ("/" with Command and Shift, shown as Ctrl+Shift+/).
    if (!item && (mask & kEventModifierShift) && key.size() == 1 && !QChar(key[0]).isLetter()) {
        item = FindKeyEquivalent(key, mask & ~kEventModifierShift);
        if (!item) {
            std::u16string unshifted = UnshiftedEquivalentOfEvent(event);
            // The same character would only repeat the first search, so it is skipped.
            if (!unshifted.empty() && unshifted != key)
                item = FindKeyEquivalent(unshifted, mask);
        }
    }
    if (!item || !Choosable(item) || !item->HasAction())
        return false;
    item->Perform();
    return true;
}

void Menu::PopUpContextMenu(Menu& menu, Window& window, const Point& locationInWindow, View* view)
{
    (void)view;
    Rect frame = window.Frame();
    Point screen{frame.origin.x + locationInWindow.x, frame.origin.y + locationInWindow.y};
    menu.Retain();
    // With a script the menu is never shown, so this call is what updates it.
    menu.Validate();
    if (Script()) {
        int tag = Script()(menu, screen);
        if (tag != kNoChoice)
            if (MenuItem* chosen = FindChoosableTag(menu, tag))
                chosen->Perform();
        menu.Release();
        return;
    }
    // The top-left corner in Cocoa's global points; the widget menu takes the window system's.
    QRect at = QtRectFromCocoa(MakeRect(screen.x, screen.y - 1, 1, 1));
    if (menu.native->menu)
        menu.native->menu->exec(at.topLeft());
    menu.Release();
}

void Menu::SetPopUpScript(PopUpScript script)
{
    // An empty script brings the real menu back, as PopUpContextMenu tests it for a target.
    Script() = std::move(script);
}

} // namespace appkit
