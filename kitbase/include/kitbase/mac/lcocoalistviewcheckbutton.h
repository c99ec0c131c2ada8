#pragma once
// The special cells of a list: the check box of the check-box column, and the pull-down list of a
// drop-down column's cell. Both are bound to the row they show on every cell request (a cell
// handed back for reuse shows another row) and report to the list's manager. Main thread only.

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoapulldownlistimpl.h"

class LCocoaListViewManager;
class LCocoaOutlineViewRowModel;

class LCocoaListViewCheckButton : public LCocoaButtonImpl {
public:
    // A check box without title, row or manager.
    LCocoaListViewCheckButton(const appkit::Rect& rect, LWindow* window);

    LCocoaOutlineViewRowModel* row() const { return _row; }
    void setRow(LCocoaOutlineViewRowModel* row) { _row = row; }
    LCocoaListViewManager* listViewManager() const { return _listViewManager; }
    void setListViewManager(LCocoaListViewManager* manager) { _listViewManager = manager; }

    // The user's click: the row stores the box's state, and the manager sends its command.
    void handleCheckboxClick();
    void Clicked() override { handleCheckboxClick(); }

protected:
    ~LCocoaListViewCheckButton() override = default;

private:
    LCocoaOutlineViewRowModel* _row = nullptr;
    LCocoaListViewManager* _listViewManager = nullptr;
};

// A drop-down column's cell: its menu's opening and closing and the entry chosen go to the list's
// manager (the menu's delegate and the action target), not to a window.
class LCocoaListViewDropDownCell : public LCocoaPullDownListImpl {
public:
    LCocoaListViewDropDownCell(const appkit::Rect& rect, LCocoaListViewManager* manager);

    LCocoaListViewManager* listViewManager() const { return _listViewManager; }
    void setListViewManager(LCocoaListViewManager* manager) { _listViewManager = manager; }

    void MenuWillOpen() override;
    void MenuDidClose() override;
    void ItemChosen(int position) override;

protected:
    ~LCocoaListViewDropDownCell() override = default;

private:
    LCocoaListViewManager* _listViewManager;
};
