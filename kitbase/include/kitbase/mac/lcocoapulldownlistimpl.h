#pragma once
// The pull-down list: a button that shows the chosen entry and opens a menu of entries. Menu
// position 0 is the title entry (tag -1); entries follow with their index (their position among
// entries, separators not counted) as tag and one integer datum each (all ones until set). The
// chosen entry carries the check mark. A pick sends the selection command to the window. Main
// thread only.

#include <cstdint>
#include <memory>

#include "kitbase/mac/lkey.h"
#include "platform/appkit/popupbutton.h"

class LWindow;
class LCocoaPullDownListImpl;

// The menu's delegate: tells the window of the menu opening and closing, and moves the check
// mark to what was picked.
class LCocoaPullDownListMenuDelegate {
public:
    LCocoaPullDownListMenuDelegate(LCocoaPullDownListImpl* list, LWindow* window) : pdl(list), pWindow(window) {}
    void menuWillOpen();
    void menuDidClose();
    bool isMenuOpen() const { return bMenuOpen; }

private:
    LCocoaPullDownListImpl* pdl;
    LWindow* pWindow;
    // Menu position of the entry chosen when the menu opened; -1 none.
    int selectedItem = -1;
    bool bMenuOpen = false;
};

class LCocoaPullDownListImpl : public appkit::PopUpButton {
public:
    // window may be null (cells of lists).
    LCocoaPullDownListImpl(const appkit::Rect& rect, LWindow* window);

    LWindow* kitbaseWindow() const { return pWindow; }
    int selectionChangeCommand() const { return _selectionChangeCommand; }
    void setSelectionChangeCommand(int command) { _selectionChangeCommand = command; }
    LCocoaPullDownListMenuDelegate* menuDelegate() const { return _menuDelegate.get(); }

    // The control id as tag; a pick runs handleSelection.
    void setID(int cid);
    void setMenuDelegate(std::unique_ptr<LCocoaPullDownListMenuDelegate> delegate);

    int addItem(const char* title);
    int addItemWithData(const char* title, uintptr_t data);
    int addItemWithFont(const char* title, const char* fontName);
    int insertItem(const char* title, int index);
    void addItemSeparator();
    void insertItemSeparatorAtIndex(int index);
    void deleteItemAtIndex(int index);
    void deleteAllItems();
    int findItem(const char* title) const;
    void setItemData(uintptr_t data, int index);
    uintptr_t getItemDataAtIndex(int index) const;
    int findItemWithData(uintptr_t data) const;
    // The entry's key equivalent: the key's character on the keyboard layout, lower case, with
    // its Command, Shift, Option and Control.
    void setItemKey(LKey key, int index);
    std::string getItemTitleAtIndex(int index) const;
    void updateTitle();
    void selectAtIndex(int index);
    void selectWithTitle(const char* title);
    int getSelectedItem() const;
    // False when nothing is chosen.
    bool getSelectedItemTitle(std::string& title) const;
    int getItemCount() const;
    void enableItemAtIndex(int index, bool enable);
    bool isItemAtIndexEnabled(int index) const;
    void enableAllItems(bool enable);
    void handleSelection();

    // Menu position of the entry with that index; -1 when none has it.
    int positionOfIndex(int index) const;

    bool ResignFirstResponder() override;
    void MenuWillOpen() override;
    void MenuDidClose() override;
    void ItemChosen(int position) override;

protected:
    ~LCocoaPullDownListImpl() override = default;

private:
    LWindow* pWindow;
    int _selectionChangeCommand = -1;
    std::unique_ptr<LCocoaPullDownListMenuDelegate> _menuDelegate;
};
