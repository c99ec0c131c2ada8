/*
 * Holds the entries behind a combo box, feeds them to it as its data source and keeps its
 * selection in step as rows come and go. Two numberings run through the code: a row counts all
 * items as the list shows them, while an index skips the separators. rowOfIndex turns an index
 * into a row, and getSelecteditem goes the other way. Texts are unique, so adding one that is
 * already present gives its row instead of a second item.
 */
#include "kitbase/mac/lcocoacomboboxmanager.h"

#include <cstring>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoacomboboximpl.h"
#include "kitbase/mac/lcommands.h"
#include "platform/appkit/image.h"

// An item is a separator by this text alone; the code looks at no other mark.
const char kComboBoxSeparatorText[] = "------------------------------";

namespace {

std::string Text(const char* text)
{
    return LMacNSStringFromString(text);
}

void CopyOut(char* buffer, const std::string& text)
{
    if (buffer)
        utf8strlcpy(buffer, text.c_str(), LSTR);
}

bool IsSeparator(const LCocoaComboBoxItemModel& item)
{
    return item.text == kComboBoxSeparatorText;
}

} // namespace

// ---- the items

LCocoaComboBoxExtendedItemModel::~LCocoaComboBoxExtendedItemModel()
{
    setImages(nullptr, nullptr);
}

void LCocoaComboBoxExtendedItemModel::setImages(appkit::Image* picture, appkit::Image* selectedPicture)
{
    // The new pictures are retained before the old ones are released. Setting the same picture
    // again takes its count from 1 to 2 and back; the other order would destroy it in between.
    if (picture)
        picture->Retain();
    if (selectedPicture)
        selectedPicture->Retain();
    if (image)
        image->Release();
    if (imageSelected)
        imageSelected->Release();
    image = picture;
    imageSelected = selectedPicture;
}

// ---- the manager

LCocoaComboBoxManager::LCocoaComboBoxManager(LCocoaComboBoxImpl* box, LWindow* window) : cmbBox(box), pWindow(window)
{
    if (cmbBox)
        cmbBox->SetDataSource(this);
}

LCocoaComboBoxManager::~LCocoaComboBoxManager()
{
    // A box that has meanwhile been given another data source keeps it.
    if (cmbBox && cmbBox->DataSource() == this)
        cmbBox->SetDataSource(nullptr);
}

std::string LCocoaComboBoxManager::ObjectValueForItemAtIndex(int row)
{
    if (row < 0 || row >= (int)arrItems.size())
        return std::string();
    return arrItems[(size_t)row]->text;
}

int LCocoaComboBoxManager::rowOfIndex(int index) const
{
    if (index < 0)
        return -1;
    int entries = 0;
    for (size_t row = 0; row < arrItems.size(); row++) {
        if (IsSeparator(*arrItems[row]))
            continue;
        // With the rows "a", separator, "b", index 1 fails at row 0, where entries goes to 1,
        // skips row 1 and matches at row 2.
        if (entries++ == index)
            return (int)row;
    }
    return -1;
}

appkit::Image* LCocoaComboBoxManager::imageAt(int position) const
{
    // Positions start at 0. A negative one, or one past the end of the list, gives null, which
    // setImages takes as no picture.
    if (!pImageList || position < 0)
        return nullptr;
    LGuiImageListItem* item = pImageList->pHead;
    for (int at = 0; item && at < position; at++)
        item = LGuiImageList::NextOf(item);
    return item ? item->image : nullptr;
}

int LCocoaComboBoxManager::append(std::unique_ptr<LCocoaComboBoxItemModel> item)
{
    if (IsSeparator(*item))
        nSeparators++;
    arrItems.push_back(std::move(item));
    if (cmbBox)
        cmbBox->ReloadData();
    return (int)arrItems.size() - 1;
}

int LCocoaComboBoxManager::addItem(const char* text)
{
    LTRACEPF("%s", "");
    // In an extended box a plain text still gets pictures: both positions are passed as 0, the
    // head of the image list.
    if (cmbBox && cmbBox->isExtended())
        return addItemWithData(text, 0);
    int present = getItemWithText(text);
    if (present >= 0) {
        if (cmbBox)
            cmbBox->ReloadData();
        return present;
    }
    auto item = std::make_unique<LCocoaComboBoxItemModel>();
    item->text = Text(text);
    return append(std::move(item));
}

int LCocoaComboBoxManager::addItemWithData(const char* text, uint64_t data)
{
    return addItemWithImages(text, data, 0, 0);
}

int LCocoaComboBoxManager::addItemWithImages(const char* text, uint64_t data, int image, int selectedImage)
{
    LTRACEPF("%s", "");
    bool extended = cmbBox && cmbBox->isExtended();
    // Position 0 passes for a plain box too, since addItemWithData sends it for both pictures;
    // there it has no effect.
    if (!extended && (image >= 1 || selectedImage >= 1)) {
        LDEBUGPF("Combo box is not extended");
        return -1;
    }
    int present = getItemWithText(text);
    // The entry already there keeps its own data and pictures.
    if (present >= 0) {
        if (cmbBox)
            cmbBox->ReloadData();
        return present;
    }
    std::unique_ptr<LCocoaComboBoxItemModel> item;
    if (extended) {
        auto full = std::make_unique<LCocoaComboBoxExtendedItemModel>();
        full->setImages(imageAt(image), imageAt(selectedImage));
        item = std::move(full);
    } else {
        item = std::make_unique<LCocoaComboBoxItemModel>();
    }
    item->text = Text(text);
    item->data = data;
    return append(std::move(item));
}

int LCocoaComboBoxManager::insertItem(const char* text, int row)
{
    LTRACEPF("%s", "");
    // Looked up before the row is checked: a text already in the list gives its present row and
    // does not move, whatever row was asked for.
    int present = getItemWithText(text);
    if (present >= 0)
        return present;
    if (row < 0) {
        LDEBUGPF("Invalid insertion index");
        return -1;
    }
    // A row at or past the end means append.
    if (row >= (int)arrItems.size())
        return addItem(text);
    auto item = std::make_unique<LCocoaComboBoxItemModel>();
    item->text = Text(text);
    if (IsSeparator(*item))
        nSeparators++;
    arrItems.insert(arrItems.begin() + row, std::move(item));
    // Rows at and after the insertion moved down by one.
    if (cmbBox && cmbBox->IndexOfSelectedItem() >= row)
        cmbBox->SelectItemAtIndex(cmbBox->IndexOfSelectedItem() + 1);
    reloadAndSelectItem(row);
    return row;
}

int LCocoaComboBoxManager::insertItemWithImages(const char* text, int row, uint64_t data, int image, int selectedImage)
{
    LTRACEPF("%s", "");
    bool extended = cmbBox && cmbBox->isExtended();
    if (!extended && (image >= 1 || selectedImage >= 1)) {
        LDEBUGPF("Combo box is not extended");
        return -1;
    }
    int present = getItemWithText(text);
    if (present >= 0)
        return present;
    if (row < 0) {
        LDEBUGPF("Invalid insertion index");
        return -1;
    }
    if (row >= (int)arrItems.size())
        return addItemWithImages(text, data, image, selectedImage);
    std::unique_ptr<LCocoaComboBoxItemModel> item;
    if (extended) {
        auto full = std::make_unique<LCocoaComboBoxExtendedItemModel>();
        full->setImages(imageAt(image), imageAt(selectedImage));
        item = std::move(full);
    } else {
        item = std::make_unique<LCocoaComboBoxItemModel>();
    }
    item->text = Text(text);
    item->data = data;
    if (IsSeparator(*item))
        nSeparators++;
    arrItems.insert(arrItems.begin() + row, std::move(item));
    // The selection is a row number, so it has to follow its entry: with row 2 selected, an
    // insertion at row 1 makes it 3. A negative number, for no selection, is below any valid row
    // and stays as it is.
    if (cmbBox && cmbBox->IndexOfSelectedItem() >= row)
        cmbBox->SelectItemAtIndex(cmbBox->IndexOfSelectedItem() + 1);
    reloadAndSelectItem(row);
    return row;
}

void LCocoaComboBoxManager::reloadAndSelectItem(int row)
{
    if (!cmbBox)
        return;
    cmbBox->ReloadData();
    // An existing selection is left alone; only a box without one takes this row, and its text
    // with it.
    if (cmbBox->IndexOfSelectedItem() < 0 && row >= 0 && row < (int)arrItems.size()) {
        cmbBox->SelectItemAtIndex(row);
        cmbBox->SetStringValue(arrItems[(size_t)row]->text);
    }
}

void LCocoaComboBoxManager::setImageForItem(int row, int image, int selectedImage)
{
    if (!pImageList || row < 0 || row >= (int)arrItems.size())
        return;
    // Plain items have no place for pictures and are left alone.
    if (auto* item = dynamic_cast<LCocoaComboBoxExtendedItemModel*>(arrItems[(size_t)row].get()))
        item->setImages(imageAt(image), imageAt(selectedImage));
}

void LCocoaComboBoxManager::addSeparator()
{
    LTRACEPF("%s", "");
    addItem(kComboBoxSeparatorText);
}

void LCocoaComboBoxManager::deleteItemAtIndex(int index)
{
    LTRACEPF("%s", "");
    // An index never leads to a separator, so nSeparators stays right without being touched here.
    int row = rowOfIndex(index);
    if (row < 0)
        return;
    arrItems.erase(arrItems.begin() + row);
    if (cmbBox) {
        // The box still holds the row number from before the erase. If 3 was selected and row 1
        // went, the same entry is now row 2.
        int selected = cmbBox->IndexOfSelectedItem();
        if (selected == row)
            cmbBox->SelectItemAtIndex(-1);
        else if (selected > row)
            cmbBox->SelectItemAtIndex(selected - 1);
        cmbBox->ReloadData();
    }
}

void LCocoaComboBoxManager::deleteAllItems()
{
    LTRACEPF("%s", "");
    arrItems.clear();
    nSeparators = 0;
    if (cmbBox) {
        cmbBox->SelectItemAtIndex(-1);
        cmbBox->ReloadData();
    }
}

void LCocoaComboBoxManager::selectItemWithText(const char* text)
{
    LTRACEPF("%s", "");
    int row = getItemWithText(text);
    if (row >= 0 && cmbBox)
        cmbBox->SelectItemAtIndex(row);
}

void LCocoaComboBoxManager::selectItemAtIndex(int index)
{
    LTRACEPF("%s", "");
    int row = rowOfIndex(index);
    if (row < 0 || !cmbBox)
        return;
    cmbBox->SelectItemAtIndex(row);
    cmbBox->SetStringValue(arrItems[(size_t)row]->text);
    cmbBox->ReloadData();
}

int LCocoaComboBoxManager::getSelecteditem() const
{
    int row = cmbBox ? cmbBox->IndexOfSelectedItem() : -1;
    if (row < 0 || row >= (int)arrItems.size())
        return -1;
    if (IsSeparator(*arrItems[(size_t)row])) {
        LDEBUGPF("Error finding selection");
        return -1;
    }
    // Counts the entries above the selected row: with "a", separator, "b" and row 2 selected, the
    // index is 1.
    int index = 0;
    for (int at = 0; at < row; at++)
        if (!IsSeparator(*arrItems[(size_t)at]))
            index++;
    return index;
}

void LCocoaComboBoxManager::getCurrentText(char* buffer) const
{
    CopyOut(buffer, cmbBox ? cmbBox->Text() : std::string());
}

void LCocoaComboBoxManager::getItemText(char* buffer, int at, bool skipSeparators) const
{
    // A pick in the list passes skipSeparators as false, since it has a row; the window's calls
    // pass true with an index. Out of range gives an empty text.
    int row = skipSeparators ? rowOfIndex(at) : at;
    CopyOut(buffer, row >= 0 && row < (int)arrItems.size() ? arrItems[(size_t)row]->text : std::string());
}

void LCocoaComboBoxManager::setCurrentText(const char* text)
{
    if (cmbBox)
        cmbBox->SetStringValue(Text(text));
}

void LCocoaComboBoxManager::setItemData(uint64_t data, int index)
{
    int row = rowOfIndex(index);
    if (row >= 0)
        arrItems[(size_t)row]->data = data;
}

uint64_t LCocoaComboBoxManager::getItemDataAtIndex(int index) const
{
    int row = rowOfIndex(index);
    // A missing entry gives 0, which a stored 0 cannot be told from.
    return row >= 0 ? arrItems[(size_t)row]->data : 0;
}

// Gives a row, not an index, so the result must not be passed to selectItemAtIndex or the other
// methods that take an index.
int LCocoaComboBoxManager::getItemWithText(const char* text) const
{
    std::string wanted = Text(text);
    for (size_t row = 0; row < arrItems.size(); row++)
        if (arrItems[row]->text == wanted)
            return (int)row;
    return -1;
}

int LCocoaComboBoxManager::getItemCount() const
{
    int entries = 0;
    for (const auto& item : arrItems)
        if (!IsSeparator(*item))
            entries++;
    return entries;
}

void LCocoaComboBoxManager::comboBoxWillPopUp()
{
    LViewSendControlCommand(_dropdownCommand, 0, pWindow);
}

void LCocoaComboBoxManager::comboBoxSelectionDidChange()
{
    LViewSendControlCommand(_selectionChangeCommand, 0, pWindow);
}

void LCocoaComboBoxManager::handleEndEditing()
{
    // Typed text joins the list once; addItem finds it if it is already there.
    if (cmbBox && !cmbBox->Text().empty())
        addItem(cmbBox->Text().c_str());
}
