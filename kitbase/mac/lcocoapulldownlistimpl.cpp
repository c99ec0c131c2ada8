/*
 * Builds a drop-down list on AppKit's pop-up button and gives LMacWindow the PDL operations that
 * reach it by control ID. The menu holds a title entry at position 0 with tag -1, then choices and
 * separators; a choice's tag is its index, which callers use, and positionOfIndex turns that into
 * a menu position. Adding, inserting and deleting keep the tags running from 0 without gaps. A
 * pick by the user arrives in ItemChosen and leaves as _selectionChangeCommand, while opening and
 * closing go through the menu delegate, which also moves the check mark.
 */
#include "kitbase/mac/lcocoapulldownlistimpl.h"

#include <cstdio>
#include <cstdlib>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lsoundrecorddevice.h"
#include "platform/appkit/font.h"

namespace {

// Marks an entry without data. All ones is used, so 0 can be stored as real data, and storing all
// ones equals having none.
constexpr uintptr_t kNoData = ~uintptr_t(0);

std::string Text(const char* title)
{
    return LMacNSStringFromString(title);
}

} // namespace

// ---- the delegate

void LCocoaPullDownListMenuDelegate::menuWillOpen()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // Kept as a menu position, not an index, so that menuDidClose can tell whether the pick
    // changed and which entry loses its check mark.
    selectedItem = pdl->IndexOfSelectedItem();
    LViewSendCommandWithKey(pdl, keyCmdPDLDropDown, pWindow);
    bMenuOpen = true;
}

void LCocoaPullDownListMenuDelegate::menuDidClose()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    bMenuOpen = false;
    int now = pdl->IndexOfSelectedItem();
    // handleSelection updates the title but not the marks, so a changed pick is marked here: going
    // from position 2 to 4 clears the mark at 2 and sets it at 4.
    if (now != selectedItem) {
        pdl->SetItemState(selectedItem, false);
        pdl->SetItemState(now, true);
        selectedItem = -1;
    }
    LViewSendCommandWithKey(pdl, keyCmdPDLDropDownClosed, pWindow);
}

// ---- the list

LCocoaPullDownListImpl::LCocoaPullDownListImpl(const appkit::Rect& rect, LWindow* window)
    : appkit::PopUpButton(rect), pWindow(window)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
}

void LCocoaPullDownListImpl::setID(int cid)
{
    SetTag(cid);
}

void LCocoaPullDownListImpl::setMenuDelegate(std::unique_ptr<LCocoaPullDownListMenuDelegate> delegate)
{
    _menuDelegate = std::move(delegate);
}

// Finds a choice by its tag, since separators make positions and indices drift apart. With A, B, a
// separator and C, index 2 lies at position 4: the title takes 0, A 1, B 2, the separator 3. Gives
// -1 for an index that no choice has.
int LCocoaPullDownListImpl::positionOfIndex(int index) const
{
    if (index < 0)
        return -1;
    for (int at = 1; at < NumberOfItems(); at++)
        if (!IsSeparatorItem(at) && ItemTag(at) == index)
            return at;
    return -1;
}

int LCocoaPullDownListImpl::addItem(const char* title)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Title: %s", title ? title : "");
    // The title entry is made with the first choice. deleteAllItems removes it too, so the next
    // addItem makes it anew; its tag of -1 lets a selected title count as no choice.
    if (NumberOfItems() == 0) {
        InsertItem("", 0);
        SetItemTag(0, -1);
        SetItemRepresentedValue(0, kNoData);
    }
    // Read before the insert and selected again after it, so that appending leaves the current
    // choice as it was, even if the button changes its selection on insert.
    int chosen = getSelectedItem();
    InsertItem(Text(title), NumberOfItems());
    int position = NumberOfItems() - 1;
    selectAtIndex(chosen);
    // Counted after the insert and without separators: two choices, a separator and the new entry
    // give a count of 3, so the new index is 2, though its position is 4.
    int index = getItemCount() - 1;
    SetItemTag(position, index);
    SetItemRepresentedValue(position, kNoData);
    return index;
}

int LCocoaPullDownListImpl::addItemWithData(const char* title, uintptr_t data)
{
    int index = addItem(title);
    if (positionOfIndex(index) < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Menu item not found");
        return -1;
    }
    setItemData(data, index);
    return index;
}

int LCocoaPullDownListImpl::addItemWithFont(const char* title, const char* fontName)
{
    int index = addItem(title);
    int position = positionOfIndex(index);
    if (position < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Menu item not found");
        return -1;
    }
    SetItemFont(position, fontName ? fontName : "", appkit::SystemFontSize());
    return index;
}

// An index that no choice has, negative or past the end, appends instead. The return value is then
// the real index: asking for 9 in a list of three gives 3.
int LCocoaPullDownListImpl::insertItem(const char* title, int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Title: %s Index: %d", title ? title : "", index);
    int position = positionOfIndex(index);
    if (position < 0)
        return addItem(title);
    int chosen = getSelectedItem();
    InsertItem(Text(title), position);
    SetItemTag(position, index);
    SetItemRepresentedValue(position, kNoData);
    // Before renumbering: a choice at the insertion point moves to the new entry.
    selectAtIndex(chosen);
    // With A, B, C and C chosen, inserting at 1 selects C by its old index 2 first; then B becomes
    // 2 and C becomes 3. Selecting after this loop would hit B.
    for (int at = position + 1; at < NumberOfItems(); at++)
        if (!IsSeparatorItem(at))
            SetItemTag(at, ItemTag(at) + 1);
    return index;
}

void LCocoaPullDownListImpl::addItemSeparator()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    InsertSeparator(NumberOfItems());
}

void LCocoaPullDownListImpl::insertItemSeparatorAtIndex(int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    int position = positionOfIndex(index);
    if (position < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid index");
        return;
    }
    // The separator goes behind the entry with this index, not in front of it. It takes no index
    // itself, so no tags change.
    InsertSeparator(position + 1);
}

void LCocoaPullDownListImpl::deleteItemAtIndex(int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    int position = positionOfIndex(index);
    if (position < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid index");
        return;
    }
    int chosen = getSelectedItem();
    RemoveItemAtIndex(position);
    if (NumberOfItems() <= 1)
        return;
    // Before renumbering, so that the same entry stays chosen.
    if (chosen != index)
        selectAtIndex(chosen);
    for (int at = position; at < NumberOfItems(); at++)
        if (!IsSeparatorItem(at))
            SetItemTag(at, ItemTag(at) - 1);
    // Without a choice at this point, the entry before the gap is taken: deleting 3 picks 2, while
    // deleting 1 or 0 picks 0. This also gives a choice to a list that had none.
    if (getSelectedItem() < 0)
        selectAtIndex(index - 1 > 0 ? index - 1 : 0);
}

void LCocoaPullDownListImpl::deleteAllItems()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // This takes the title entry with it. With nothing selected, updateTitle then blanks the
    // button.
    RemoveAllItems();
    updateTitle();
}

// Compares whole titles, case included, and returns the index of the first match, so a later
// duplicate isn't found. The title entry is passed over.
int LCocoaPullDownListImpl::findItem(const char* title) const
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Title: %s", title ? title : "");
    std::string wanted = Text(title);
    for (int at = 1; at < NumberOfItems(); at++)
        if (!IsSeparatorItem(at) && ItemTitle(at) == wanted)
            return ItemTag(at);
    return -1;
}

void LCocoaPullDownListImpl::setItemData(uintptr_t data, int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    int position = positionOfIndex(index);
    if (position < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Menu item not found");
        return;
    }
    SetItemRepresentedValue(position, data);
}

void LCocoaPullDownListImpl::setItemKey(LKey key, int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    int position = positionOfIndex(index);
    if (position < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Menu item not found");
        return;
    }
    // AppKit reads a capital letter as a key equivalent with Shift, so the character is lowered
    // and the modifiers are passed apart from it.
    const char16_t units[2] = {LKeyLowerCase(key.GetCharUCS2()), 0};
    LStringLongTemplate<char> lower;
    LCopyFromUnicode(lower, units);
    SetItemKeyEquivalent(position, lower.c_str(), LKeyEventFlagsFromModifiers(key));
}

// An unknown index gives 0 and an existing entry without data gives kNoData, so a caller can't
// tell an unknown index from a stored 0.
uintptr_t LCocoaPullDownListImpl::getItemDataAtIndex(int index) const
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    int position = positionOfIndex(index);
    if (position < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Menu item not found");
        return 0;
    }
    return ItemRepresentedValue(position);
}

int LCocoaPullDownListImpl::findItemWithData(uintptr_t data) const
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // The title entry comes first: all ones finds it, whose tag is -1.
    for (int at = 0; at < NumberOfItems(); at++)
        if (!IsSeparatorItem(at) && ItemRepresentedValue(at) == data)
            return ItemTag(at);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Not found");
    return -1;
}

std::string LCocoaPullDownListImpl::getItemTitleAtIndex(int index) const
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    int position = positionOfIndex(index);
    if (position < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Menu item not found");
        return std::string();
    }
    return ItemTitle(position);
}

void LCocoaPullDownListImpl::updateTitle()
{
    int position = IndexOfSelectedItem();
    SetTitle(position >= 0 ? ItemTitle(position) : std::string());
}

void LCocoaPullDownListImpl::selectAtIndex(int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    // The old mark must go before SelectItemAtIndex, since IndexOfSelectedItem names the new entry
    // afterwards. An index no choice has becomes position -1, which deselects, and updateTitle
    // blanks the title.
    SetItemState(IndexOfSelectedItem(), false);
    SelectItemAtIndex(positionOfIndex(index));
    updateTitle();
    SetItemState(IndexOfSelectedItem(), true);
}

void LCocoaPullDownListImpl::selectWithTitle(const char* title)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Title: %s", title ? title : "");
    int index = findItem(title);
    // A title that isn't there selects the first choice, unlike selectAtIndex, which deselects for
    // an unknown index.
    selectAtIndex(index >= 0 ? index : 0);
}

// Goes back from position to index through the tag. A selected title entry gives its tag -1, the
// same answer as no selection.
int LCocoaPullDownListImpl::getSelectedItem() const
{
    int position = IndexOfSelectedItem();
    return position >= 0 ? ItemTag(position) : -1;
}

bool LCocoaPullDownListImpl::getSelectedItemTitle(std::string& title) const
{
    int position = IndexOfSelectedItem();
    title = position >= 0 ? ItemTitle(position) : std::string();
    return position >= 0;
}

int LCocoaPullDownListImpl::getItemCount() const
{
    int count = 0;
    for (int at = 1; at < NumberOfItems(); at++)
        if (!IsSeparatorItem(at))
            count++;
    return count;
}

void LCocoaPullDownListImpl::enableItemAtIndex(int index, bool enable)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    int position = positionOfIndex(index);
    if (position < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Menu item not found");
        return;
    }
    SetItemEnabled(position, enable);
}

bool LCocoaPullDownListImpl::isItemAtIndexEnabled(int index) const
{
    int position = positionOfIndex(index);
    if (position < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Menu item not found");
        return false;
    }
    return IsItemEnabled(position);
}

void LCocoaPullDownListImpl::enableAllItems(bool enable)
{
    for (int at = 0; at < NumberOfItems(); at++)
        SetItemEnabled(at, enable);
}

void LCocoaPullDownListImpl::handleSelection()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    updateTitle();
    // Sent for a pick by the user; selectAtIndex sends no such command, so a choice set by the
    // program does not come back to the window.
    LViewSendControlCommand(_selectionChangeCommand, 0, pWindow);
}

bool LCocoaPullDownListImpl::ResignFirstResponder()
{
    LViewSendCommandWithKey(this, keyCmdTextFocusLost, pWindow);
    return appkit::PopUpButton::ResignFirstResponder();
}

void LCocoaPullDownListImpl::MenuWillOpen()
{
    // The press that opens the menu ends text editing elsewhere in the window first.
    LViewLoseEditControlFocus(this);
    if (_menuDelegate)
        _menuDelegate->menuWillOpen();
}

void LCocoaPullDownListImpl::MenuDidClose()
{
    if (_menuDelegate)
        _menuDelegate->menuDidClose();
}

void LCocoaPullDownListImpl::ItemChosen(int position)
{
    (void)position;
    handleSelection();
}

// ---- the window's operations

namespace {

// Null for a missing control and also for one of another type, so each caller below checks before
// use.
LCocoaPullDownListImpl* PullDownOf(const LMacWindow& window, int cid)
{
    return dynamic_cast<LCocoaPullDownListImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

} // namespace

LWindowHandle LMacWindow::AddPullDownList(int cid)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    auto* list = new LCocoaPullDownListImpl(appkit::MakeRect(0, -300, 500, 30), static_cast<LWindow*>(this));
    list->setID(cid);
    list->setMenuDelegate(std::make_unique<LCocoaPullDownListMenuDelegate>(list, static_cast<LWindow*>(this)));
    // Until HandlePDLSelChange sets another command, a pick reports the control ID itself.
    list->setSelectionChangeCommand(cid);
    if (hwndDlg)
        hwndDlg->AddSubview(list);
    list->Release();
    // After Release the dialog's reference keeps the list alive. Without a dialog it is already
    // gone, so null is returned instead of its old address.
    return hwndDlg ? list : nullptr;
}

LWindowHandle LMacWindow::AddPullDownList(int cid, int x, int y, int w, int h)
{
    LWindowHandle list = AddPullDownList(cid);
    if (!list)
        return nullptr;
    appkit::Rect rect = appkit::BackingAlignedRect(appkit::MakeRect(x, y, w, h + 3), GetBackingScaleFactor(hwndDlg),
                                                   appkit::kAlignAllEdgesNearest);
    list->SetFrame(rect);
    return list;
}

void LMacWindow::PDLClear(int cid)
{
    if (LCocoaPullDownListImpl* list = PullDownOf(*this, cid))
        list->deleteAllItems();
}

int LMacWindow::PDLAddString(int cid, const char* text)
{
    LCocoaPullDownListImpl* list = PullDownOf(*this, cid);
    return list ? list->addItem(text) : -1;
}

void LMacWindow::PDLFill(int cid, const char** texts)
{
    LCocoaPullDownListImpl* list = PullDownOf(*this, cid);
    if (!list || !texts)
        return;
    for (int i = 0; texts[i]; i++)
        list->addItem(texts[i]);
}

void LMacWindow::PDLDeleteItem(int cid, int index)
{
    if (LCocoaPullDownListImpl* list = PullDownOf(*this, cid))
        list->deleteItemAtIndex(index);
}

void LMacWindow::PDLSetCurSel(int cid, int index)
{
    if (LCocoaPullDownListImpl* list = PullDownOf(*this, cid))
        list->selectAtIndex(index);
}

void LMacWindow::PDLSetCurSel(int cid, const char* text)
{
    if (LCocoaPullDownListImpl* list = PullDownOf(*this, cid))
        list->selectWithTitle(text);
}

int LMacWindow::PDLGetCurSel(int cid) const
{
    LCocoaPullDownListImpl* list = PullDownOf(*this, cid);
    return list ? list->getSelectedItem() : -1;
}

int LMacWindow::PDLFindString(int cid, const char* text) const
{
    LCocoaPullDownListImpl* list = PullDownOf(*this, cid);
    return list ? list->findItem(text) : -1;
}

int LMacWindow::PDLGetCount(int cid) const
{
    LCocoaPullDownListImpl* list = PullDownOf(*this, cid);
    return list ? list->getItemCount() : -1;
}

void LMacWindow::PDLSetItemData(int cid, int index, uintptr_t data)
{
    if (LCocoaPullDownListImpl* list = PullDownOf(*this, cid))
        list->setItemData(data, index);
}

uintptr_t LMacWindow::PDLGetItemData(int cid, int index) const
{
    LCocoaPullDownListImpl* list = PullDownOf(*this, cid);
    return list ? list->getItemDataAtIndex(index) : 0;
}

int LMacWindow::PDLFindItemData(int cid, uintptr_t data) const
{
    LCocoaPullDownListImpl* list = PullDownOf(*this, cid);
    return list ? list->findItemWithData(data) : -1;
}

// The buffer must hold LSTR bytes. It is emptied first, so a missing list or choice leaves an
// empty string, on which PDLGetInt relies.
char* LMacWindow::PDLGetText(int cid, char* text) const
{
    text[0] = 0;
    std::string title;
    if (LCocoaPullDownListImpl* list = PullDownOf(*this, cid))
        if (list->getSelectedItemTitle(title))
            // A long title ends after its last whole character within the buffer.
            utf8strlcpy(text, title.c_str(), LSTR);
    return text;
}

// Picks by title, so 20 selects the entry that reads exactly "20"; without such an entry
// selectWithTitle takes the first.
void LMacWindow::PDLSetInt(int cid, int n)
{
    char text[32];
    snprintf(text, sizeof text, "%d", n);
    PDLSetCurSel(cid, text);
}

int LMacWindow::PDLGetInt(int cid) const
{
    char text[LSTR];
    // strtol stops at the first character that doesn't belong to the number: "20 ms" gives 20, and
    // text without a leading number gives 0.
    return (int)strtol(PDLGetText(cid, text), nullptr, 10);
}

void LMacWindow::HandlePDLSelChange(int cid, int command)
{
    if (LCocoaPullDownListImpl* list = PullDownOf(*this, cid))
        list->setSelectionChangeCommand(command);
}

void LMacWindow::PDLFillSoundPlayDevice(int cid, bool, bool, bool)
{
    LCocoaPullDownListImpl* list = PullDownOf(*this, cid);
    if (!list)
        return;
    list->deleteAllItems();
    LSoundPlayDeviceList devices;
    // The default entry takes index 0 and the named devices follow from 1. The two functions below
    // use that list index as the device's own.
    list->addItem(LSOUNDPLAYDEVICE_DEFAULT_NAME);
    for (const LSoundPlayDeviceListItem* item = devices.pHead; item; item = LSoundPlayDeviceList::NextOf(item))
        if (item->szName[0])
            list->addItem(item->szName);
}

void LMacWindow::PDLSetSoundPlayDevice(int cid, const LSoundPlayDevice& device)
{
    if (LCocoaPullDownListImpl* list = PullDownOf(*this, cid))
        list->selectAtIndex(device.index);
}

LSoundPlayDevice LMacWindow::PDLGetSoundPlayDevice(int cid, bool) const
{
    LCocoaPullDownListImpl* list = PullDownOf(*this, cid);
    return LSoundPlayDevice(list ? list->getSelectedItem() : -1);
}

void LSoundRecordDeviceInit(LWindow& window, int control, const LSoundRecordDevice& device)
{
    window.PDLClear(control);
    LSoundRecordDeviceList list;
    LSoundRecordDevice::GetSoundRecordDeviceList(list);
    for (const LSoundRecordDeviceListItem* item = list.pHead; item; item = LSoundRecordDeviceList::NextOf(item))
        if (item->szDisplayName[0])
            window.PDLAddString(control, item->szDisplayName);
    window.PDLSetCurSel(control, device.index);
}
