#pragma once
// An editable combo box (NSComboBox): a text input with a button that opens a list of rows. The
// rows come from a data source, asked again on ReloadData. The text edits as an input's does
// (TextField). The box's selected row is its own: it changes by a pick in the list or by the
// program, and a selection by the program never changes the text (nor does a reload). Opening
// the list runs WillPopUp; a pick of a row in it runs ListSelectionDidChange with the row. While
// Completes is on, typed text is completed inline from the rows (case ignored). Main thread only.

#include <string>

#include "platform/appkit/textfield.h"

namespace appkit {

class ComboBoxDataSource {
public:
    virtual int NumberOfItemsInComboBox() = 0;
    // The text of the row; the row may be out of range.
    virtual std::string ObjectValueForItemAtIndex(int row) = 0;

protected:
    ~ComboBoxDataSource() = default;
};

class ComboBox : public TextField {
public:
    explicit ComboBox(const Rect& frame);

    // Not kept: the owner clears it before the source goes.
    void SetDataSource(ComboBoxDataSource* source);
    ComboBoxDataSource* DataSource() const { return dataSource; }
    // The list takes the data source's rows as they are now.
    void ReloadData();
    int NumberOfItems() const;
    int IndexOfSelectedItem() const { return selected; }
    // -1 (or a row out of range) selects nothing.
    void SelectItemAtIndex(int row);
    bool Completes() const { return completes; }
    void SetCompletes(bool on);
    // The list opened as the button opens it, and closed.
    void PopUp();
    void ClosePopUp();
    bool IsPopUpOpen() const;

    virtual void WillPopUp() {}
    virtual void SelectionDidChange() {}
    // A pick in the open list: by default the row becomes the selection and its text the box's,
    // then SelectionDidChange runs.
    virtual void ListSelectionDidChange(int row);

protected:
    ~ComboBox() override;

private:
    friend struct ComboBoxAccess;
    ComboBoxDataSource* dataSource = nullptr;
    int selected = -1;
    bool completes = false;
};

} // namespace appkit
