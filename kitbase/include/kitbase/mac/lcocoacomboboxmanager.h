#pragma once
// The list of a combo box and the box's data source: an ordered array of items with unique texts
// (a text added again adds nothing and yields the row it has). A separator is the item whose
// text is 30 hyphens, so a list holds at most one. Positions are counted two ways: a row counts
// every item (what the drop-down list shows), an index counts the entries that are not
// separators. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lguiobjects.h"
#include "platform/appkit/combobox.h"

class LWindow;
class LCocoaComboBoxImpl;

// The separator's text, shown as it is.
extern const char kComboBoxSeparatorText[];

class LCocoaComboBoxItemModel {
public:
    virtual ~LCocoaComboBoxItemModel() = default;
    std::string text;
    uint64_t data = 0;
};

// An entry of a box that may hold images: stored, never drawn.
class LCocoaComboBoxExtendedItemModel : public LCocoaComboBoxItemModel {
public:
    ~LCocoaComboBoxExtendedItemModel() override;
    // Retains the pictures (either may be null).
    void setImages(appkit::Image* picture, appkit::Image* selectedPicture);
    appkit::Image* image = nullptr;
    appkit::Image* imageSelected = nullptr;
};

class LCocoaComboBoxManager final : public appkit::ComboBoxDataSource {
public:
    // Becomes the box's data source; the box owns its manager.
    LCocoaComboBoxManager(LCocoaComboBoxImpl* box, LWindow* window);
    ~LCocoaComboBoxManager();
    LCocoaComboBoxManager(const LCocoaComboBoxManager&) = delete;
    LCocoaComboBoxManager& operator=(const LCocoaComboBoxManager&) = delete;

    int dropdownCommand() const { return _dropdownCommand; }
    void setDropdownCommand(int command) { _dropdownCommand = command; }
    int selectionChangeCommand() const { return _selectionChangeCommand; }
    void setSelectionChangeCommand(int command) { _selectionChangeCommand = command; }
    uint64_t separatorCount() const { return nSeparators; }
    // The pictures extended entries take by position (1 the first); not owned.
    void setImageList(LGuiImageList* list) { pImageList = list; }

    // Each returns the row of the new or existing item (-1 when refused).
    int addItem(const char* text);
    int addItemWithData(const char* text, uint64_t data);
    int addItemWithImages(const char* text, uint64_t data, int image, int selectedImage);
    int insertItem(const char* text, int row);
    int insertItemWithImages(const char* text, int row, uint64_t data, int image, int selectedImage);
    // Reloads; when nothing is selected, selects the row and shows its text.
    void reloadAndSelectItem(int row);
    void setImageForItem(int row, int image, int selectedImage);
    void addSeparator();
    void deleteItemAtIndex(int index);
    void deleteAllItems();
    void selectItemWithText(const char* text);
    // Selects the entry's row and shows its text.
    void selectItemAtIndex(int index);
    // The selected entry's index; -1 when nothing (or a separator) is selected.
    int getSelecteditem() const;
    // At most 259 bytes and a terminator into a buffer of LSTR.
    void getCurrentText(char* buffer) const;
    void getItemText(char* buffer, int at, bool skipSeparators) const;
    void setCurrentText(const char* text);
    void setItemData(uint64_t data, int index);
    uint64_t getItemDataAtIndex(int index) const;
    // The row of the item with exactly the text; -1 when none.
    int getItemWithText(const char* text) const;
    int getItemCount() const;

    int NumberOfItemsInComboBox() override { return (int)arrItems.size(); }
    std::string ObjectValueForItemAtIndex(int row) override;

    void comboBoxWillPopUp();
    void comboBoxSelectionDidChange();
    // Editing ended: a text that is not empty joins the list.
    void handleEndEditing();

    // The row of the entry with the index, or -1.
    int rowOfIndex(int index) const;

private:
    int append(std::unique_ptr<LCocoaComboBoxItemModel> item);
    appkit::Image* imageAt(int position) const;

    LCocoaComboBoxImpl* cmbBox;
    LWindow* pWindow;
    std::vector<std::unique_ptr<LCocoaComboBoxItemModel>> arrItems;
    LGuiImageList* pImageList = nullptr;
    uint64_t nSeparators = 0;
    int _dropdownCommand = -1;
    int _selectionChangeCommand = -1;
};
