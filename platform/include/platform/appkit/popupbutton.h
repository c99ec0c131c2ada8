#pragma once
// A pop-up button in pull-down mode: a button that opens a menu of items. Item 0 is the title
// item, which the menu does not show; the button shows its own title. Items are addressed by
// their position in the menu. A pick selects the picked item, then runs ItemChosen; the menu's
// opening and closing run MenuWillOpen and MenuDidClose (the close comes once the pick, if any,
// has been handled). Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/view.h"

namespace appkit {

class PopUpButton : public View {
public:
    explicit PopUpButton(const Rect& frame);

    std::string Title() const;
    void SetTitle(const std::string& title);

    int NumberOfItems() const { return (int)items.size(); }
    // A plain item (no action, no key equivalent) at the position; past the end appends.
    void InsertItem(const std::string& title, int position);
    void InsertSeparator(int position);
    void RemoveItemAtIndex(int position);
    void RemoveAllItems();
    bool IsSeparatorItem(int position) const;
    std::string ItemTitle(int position) const;
    int ItemTag(int position) const;
    void SetItemTag(int position, int value);
    // The item's check mark.
    bool ItemState(int position) const;
    void SetItemState(int position, bool on);
    bool IsItemEnabled(int position) const;
    void SetItemEnabled(int position, bool enabled);
    // A value the item carries for its owner.
    uintptr_t ItemRepresentedValue(int position) const;
    void SetItemRepresentedValue(int position, uintptr_t value);
    // Characters (lower case) and Cocoa's modifier flags; shown beside the item.
    void SetItemKeyEquivalent(int position, const std::string& characters, unsigned modifierMask);
    std::string ItemKeyEquivalent(int position) const;
    unsigned ItemKeyEquivalentModifierMask(int position) const;
    // The item's title shown in the named font at the given size.
    void SetItemFont(int position, const std::string& family, double pointSize);

    // -1 selects nothing.
    void SelectItemAtIndex(int position);
    int IndexOfSelectedItem() const { return selected; }
    bool IsMenuOpen() const { return menuOpen; }

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    bool AcceptsFirstResponder() const override { return true; }

    virtual void MenuWillOpen() {}
    virtual void MenuDidClose() {}
    virtual void ItemChosen(int position) { (void)position; }

protected:
    ~PopUpButton() override;

private:
    friend struct PopUpButtonAccess;
    struct Item {
        std::string title;
        bool separator = false;
        int tag = 0;
        bool state = false;
        bool enabled = true;
        uintptr_t represented = 0;
        std::string keyCharacters;
        unsigned keyMask = 0;
        std::string fontFamily;
        double fontSize = 0;
    };
    void Insert(const Item& item, int position);
    void Rebuild();
    void Opened();
    void Closing();
    void Picked(int position);

    std::vector<Item> items;
    int selected = -1;
    bool menuOpen = false;
    bool closePending = false;
};

} // namespace appkit
