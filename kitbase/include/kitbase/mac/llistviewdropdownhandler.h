#pragma once
// Fills the menus of a list's drop-down cells as they open, and hears the entry the user chose.
// Columns are data columns; the list itself does not store the choice (the handler does, if it
// wants it shown). Main thread only.

class LListViewDropDownHandler {
public:
    virtual ~LListViewDropDownHandler() = default;
    // The drop-down of the cell at the row and column is about to open, emptied: add its entries.
    virtual void EvLVDropDownFill(int cid, int column, int row) = 0;
    // The entry at the index, with its title, was chosen in the cell at the row and column.
    virtual void EvLVDropDownSelect(int cid, int row, int column, int index, const char* title) = 0;

    // Not read by the list.
    void* pDropDownObject = nullptr;
};
