/*
 * Provides the check box and the drop-down list that sit in list view cells and pass what the user
 * does on to the list's manager. Either works without a manager and then reports nothing.
 */
#include "kitbase/mac/lcocoalistviewcheckbutton.h"

#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"

LCocoaListViewCheckButton::LCocoaListViewCheckButton(const appkit::Rect& rect, LWindow* window)
    : LCocoaButtonImpl(rect, window)
{
    setTypeCheckBox();
    SetTitle("");
}

void LCocoaListViewCheckButton::handleCheckboxClick()
{
    // The row takes the new state before the manager is told, so a manager that reads the row sees
    // the box as it now is.
    if (_row)
        _row->checkboxState = State() == appkit::kControlStateOn;
    if (_listViewManager)
        _listViewManager->handleCheckboxClick();
}

LCocoaListViewDropDownCell::LCocoaListViewDropDownCell(const appkit::Rect& rect, LCocoaListViewManager* manager)
    : LCocoaPullDownListImpl(rect, nullptr), _listViewManager(manager)
{
}

void LCocoaListViewDropDownCell::MenuWillOpen()
{
    if (_listViewManager)
        _listViewManager->menuWillOpen(this);
}

void LCocoaListViewDropDownCell::MenuDidClose()
{
    if (_listViewManager)
        _listViewManager->menuDidClose(this);
}

void LCocoaListViewDropDownCell::ItemChosen(int position)
{
    (void)position;
    if (_listViewManager)
        _listViewManager->handlePDLItemSelection(this);
}
