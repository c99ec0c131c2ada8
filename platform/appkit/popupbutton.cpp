/*
 * Runs a pull-down button from a list of items kept in the view, with a push button and its menu
 * as the native side. Changes to what the menu shows go into the list and then through Rebuild,
 * which makes one action per item, so an action's position in the menu is its item's position in
 * the list. Menu signals come back through PopUpButtonAccess to Opened, Closing and Picked. The
 * last two share closePending, so that a closing is told once, and after the pick if there was
 * one.
 */
#include "platform/appkit/popupbutton.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>

#include "nativewidget_p.h"
#include "window_p.h"

namespace appkit {

namespace {

// Cocoa's pull-down button has its bezel inside the frame: the widget takes the body.
constexpr EdgeInsets kPullDownBodyInsets{0, 3, 3, 3};

QString Escaped(const std::string& text)
{
    // The toolkit reads & as a mnemonic.
    return QString::fromStdString(text).replace("&", "&&");
}

QPushButton* PushOf(const View* view)
{
    return static_cast<QPushButton*>(WidgetOf(view));
}

QMenu* MenuOf(const View* view)
{
    QPushButton* push = PushOf(view);
    return push ? push->menu() : nullptr;
}

} // namespace

// Lets the signal handlers, which are plain lambdas, reach the button's own Opened, Closing and
// Picked.
struct PopUpButtonAccess {
    static void Opened(PopUpButton* button) { button->Opened(); }
    static void Closing(PopUpButton* button) { button->Closing(); }
    static void Picked(PopUpButton* button, int position) { button->Picked(position); }
    static void MakeWidget(PopUpButton* button, QPushButton* push)
    {
        auto* menu = new QMenu(push);
        push->setMenu(menu);
        push->setAutoDefault(false);
        // The push button is the context object of these connections, so they end when it is
        // destroyed.
        QObject::connect(menu, &QMenu::aboutToShow, push, [button] { Opened(button); });
        QObject::connect(menu, &QMenu::aboutToHide, push, [button] { Closing(button); });
        QObject::connect(menu, &QMenu::triggered, push, [button, menu](QAction* action) {
            // An action that is no longer in the menu gives -1, which Picked ignores.
            Picked(button, (int)menu->actions().indexOf(action));
        });
    }
};

namespace {

NativeWidget* MakePullDown()
{
    return new NativeWidget(new QPushButton());
}

} // namespace

PopUpButton::PopUpButton(const Rect& frameRect) : View(frameRect, MakePullDown())
{
    // The menu is attached here, after the base class has taken the widget; until then MenuOf
    // gives null and Rebuild would do nothing.
    PopUpButtonAccess::MakeWidget(this, PushOf(this));
    SetAlignmentRectInsets(kPullDownBodyInsets);
}

PopUpButton::~PopUpButton() = default;

std::string PopUpButton::Title() const
{
    QPushButton* push = PushOf(this);
    // Undoes Escaped: "R&D" is held by the button as "R&&D" and read back as "R&D".
    return push ? push->text().replace("&&", "&").toStdString() : std::string();
}

void PopUpButton::SetTitle(const std::string& title)
{
    if (QPushButton* push = PushOf(this))
        push->setText(Escaped(title));
}

void PopUpButton::InsertItem(const std::string& title, int position)
{
    Item item;
    item.title = title;
    Insert(item, position);
}

void PopUpButton::InsertSeparator(int position)
{
    Item item;
    item.separator = true;
    Insert(item, position);
}

// A position outside the list, such as -1, appends. The selection stays on its item: with item 2
// selected, an insert at 1 makes it 3. No selection, -1, stays -1.
void PopUpButton::Insert(const Item& item, int position)
{
    if (position < 0 || position > NumberOfItems())
        position = NumberOfItems();
    items.insert(items.begin() + position, item);
    if (selected >= position)
        selected++;
    Rebuild();
}

void PopUpButton::RemoveItemAtIndex(int position)
{
    if (position < 0 || position >= NumberOfItems())
        return;
    items.erase(items.begin() + position);
    // Removing the selected item leaves none selected; removing one before it moves the index
    // down, so 3 becomes 2 when item 1 goes.
    if (selected == position)
        selected = -1;
    else if (selected > position)
        selected--;
    Rebuild();
}

void PopUpButton::RemoveAllItems()
{
    items.clear();
    selected = -1;
    Rebuild();
}

bool PopUpButton::IsSeparatorItem(int position) const
{
    return position >= 0 && position < NumberOfItems() && items[position].separator;
}

std::string PopUpButton::ItemTitle(int position) const
{
    return position >= 0 && position < NumberOfItems() ? items[position].title : std::string();
}

int PopUpButton::ItemTag(int position) const
{
    return position >= 0 && position < NumberOfItems() ? items[position].tag : 0;
}

void PopUpButton::SetItemTag(int position, int value)
{
    // No rebuild here: the tag is not shown in the menu. The same goes for the represented value.
    if (position >= 0 && position < NumberOfItems())
        items[position].tag = value;
}

bool PopUpButton::ItemState(int position) const
{
    return position >= 0 && position < NumberOfItems() && items[position].state;
}

void PopUpButton::SetItemState(int position, bool on)
{
    if (position < 0 || position >= NumberOfItems())
        return;
    items[position].state = on;
    Rebuild();
}

bool PopUpButton::IsItemEnabled(int position) const
{
    return position >= 0 && position < NumberOfItems() && items[position].enabled;
}

void PopUpButton::SetItemEnabled(int position, bool enabled)
{
    if (position < 0 || position >= NumberOfItems())
        return;
    items[position].enabled = enabled;
    Rebuild();
}

uintptr_t PopUpButton::ItemRepresentedValue(int position) const
{
    return position >= 0 && position < NumberOfItems() ? items[position].represented : 0;
}

void PopUpButton::SetItemRepresentedValue(int position, uintptr_t value)
{
    if (position >= 0 && position < NumberOfItems())
        items[position].represented = value;
}

void PopUpButton::SetItemKeyEquivalent(int position, const std::string& characters, unsigned modifierMask)
{
    if (position < 0 || position >= NumberOfItems())
        return;
    items[position].keyCharacters = characters;
    items[position].keyMask = modifierMask;
    Rebuild();
}

std::string PopUpButton::ItemKeyEquivalent(int position) const
{
    return position >= 0 && position < NumberOfItems() ? items[position].keyCharacters : std::string();
}

unsigned PopUpButton::ItemKeyEquivalentModifierMask(int position) const
{
    return position >= 0 && position < NumberOfItems() ? items[position].keyMask : 0;
}

void PopUpButton::SetItemFont(int position, const std::string& family, double pointSize)
{
    if (position < 0 || position >= NumberOfItems())
        return;
    items[position].fontFamily = family;
    items[position].fontSize = pointSize;
    Rebuild();
}

void PopUpButton::SelectItemAtIndex(int position)
{
    // A position outside the list clears the selection. The menu is not rebuilt, as Rebuild does
    // not show which item is selected.
    selected = position >= 0 && position < NumberOfItems() ? position : -1;
}

bool PopUpButton::IsEnabled() const
{
    QPushButton* push = PushOf(this);
    return push && push->isEnabled();
}

void PopUpButton::SetEnabled(bool enabled)
{
    if (QPushButton* push = PushOf(this))
        push->setEnabled(enabled);
}

// The menu shows the model: the title item is kept but never shown; key equivalents are shown
// only (the window's key handling runs them).
void PopUpButton::Rebuild()
{
    QMenu* menu = MenuOf(this);
    if (!menu)
        return;
    // Removed, and deleted on a later pass: a rebuild may come from inside an action's own signal.
    for (QAction* old : menu->actions()) {
        menu->removeAction(old);
        old->deleteLater();
    }
    for (int at = 0; at < NumberOfItems(); at++) {
        const Item& item = items[at];
        auto* action = new QAction(Escaped(item.title), menu);
        action->setSeparator(item.separator);
        menu->addAction(action);
        // Hidden but still added, so that the menu's positions stay equal to the list's and Picked
        // needs no offset.
        if (at == 0)
            action->setVisible(false);
        if (item.separator)
            continue;
        action->setEnabled(item.enabled);
        // Only marked items can be checked, so picking an unmarked one does not put a check on it.
        action->setCheckable(item.state);
        action->setChecked(item.state);
        if (!item.keyCharacters.empty()) {
            const int keys = QtModifiers(item.keyMask);
            // Raised to upper case, so "c" and "C" show the same key; Shift shows only when the
            // mask has it.
            QKeySequence plain(QString::fromStdString(item.keyCharacters).toUpper());
            if (!plain.isEmpty())
                action->setShortcut(QKeySequence(plain[0].key() | keys));
            // The narrowest shortcut context keeps the action from answering the key throughout
            // the window.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        if (!item.fontFamily.empty()) {
            QFont font(QString::fromStdString(item.fontFamily));
            // The size is taken as pixels and its fraction is cut: 12.5 becomes 12.
            font.setPixelSize((int)item.fontSize);
            action->setFont(font);
        }
    }
}

void PopUpButton::Opened()
{
    menuOpen = true;
    // Makes a close notice still queued from an earlier hiding do nothing when it arrives while
    // the menu is open.
    closePending = false;
    MenuWillOpen();
}

void PopUpButton::Closing()
{
    menuOpen = false;
    closePending = true;
    // A pick arrives after the menu has hidden: the close is told once it has been handled, or
    // on the next pass when nothing was picked.
    QPushButton* push = PushOf(this);
    // Queued, so it runs after the pick that may follow the hiding. If Picked has already told the
    // close, closePending is false and nothing happens here.
    QMetaObject::invokeMethod(
        push,
        [this, push] {
            // The button may be gone by now: this is first only compared as a pointer, and its
            // member is read only when the widget still belongs to it.
            if (ViewOfWidget(push) != this || !closePending)
                return;
            closePending = false;
            // Held during the call, because MenuDidClose may give up the last other reference to
            // the button.
            Retain();
            MenuDidClose();
            Release();
        },
        Qt::QueuedConnection);
}

void PopUpButton::Picked(int position)
{
    if (position < 0 || position >= NumberOfItems())
        return;
    // The button is kept alive until the end, since ItemChosen may release it and the lines after
    // it still use its members.
    Retain();
    // Selection and marks are set before ItemChosen, so its handler already finds the new
    // selection.
    selected = position;
    // The menu's own check toggling gives way to the model's marks.
    Rebuild();
    ItemChosen(position);
    // When the menu hid before this pick, the close is told here, after the choice; clearing the
    // flag first stops the queued call from telling it again.
    if (closePending) {
        closePending = false;
        MenuDidClose();
    }
    Release();
}

} // namespace appkit
