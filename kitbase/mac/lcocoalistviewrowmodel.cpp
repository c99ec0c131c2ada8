/*
 * Keeps the cells of one list row in a vector that runs parallel to a list of column identifiers
 * shared between rows: a column's position in the list is its cell's position in the row. The
 * setters create a cell's item model on first use, while the getters and ValueForKey create
 * nothing and answer null or 0 for an unset cell. All of them find their cell through IndexOf.
 */
#include "kitbase/mac/lcocoalistviewrowmodel.h"

#include "kitbase/mac/lcfstring.h"

LCocoaListViewRowModel::LCocoaListViewRowModel(std::shared_ptr<const LListColumnIDs> columnIDs)
    : ids(std::move(columnIDs))
{
    delegate = this;
    dictItems.resize(ids ? ids->size() : 0);
}

int LCocoaListViewRowModel::IndexOf(const std::string& column) const
{
    if (!ids)
        return -1;
    // The row's size is fixed when it is made, while the shared list may grow. With 3 cells and a
    // fourth identifier added later, position 3 is found but reported as -1.
    for (size_t at = 0; at < ids->size(); at++)
        if ((*ids)[at] == column)
            return at < dictItems.size() ? (int)at : -1;
    return -1;
}

LCocoaOutlineViewItemModel* LCocoaListViewRowModel::itemForColumn(const std::string& column)
{
    int at = IndexOf(column);
    return at < 0 ? nullptr : dictItems[(size_t)at].get();
}

LCocoaOutlineViewItemModel* LCocoaListViewRowModel::makeItemForColumn(const std::string& column)
{
    int at = IndexOf(column);
    if (at < 0)
        return nullptr;
    std::unique_ptr<LCocoaOutlineViewItemModel>& item = dictItems[(size_t)at];
    if (!item) {
        item = std::make_unique<LCocoaOutlineViewItemModel>();
        // The image area belongs to the row's first cell.
        item->canShowImage = !anyItem;
        // First means the first cell to be given content, not the leftmost: if column 2 is set
        // before column 0, column 2 gets the image area. Setting data alone counts as well.
        anyItem = true;
    }
    return item.get();
}

void LCocoaListViewRowModel::setText(const char* text, const std::string& column)
{
    if (LCocoaOutlineViewItemModel* item = makeItemForColumn(column))
        item->setText(LMacNSStringFromString(text));
}

const std::string* LCocoaListViewRowModel::textForColumn(const std::string& column)
{
    LCocoaOutlineViewItemModel* item = itemForColumn(column);
    return item ? item->text() : nullptr;
}

void LCocoaListViewRowModel::setImage(appkit::Image* image, const std::string& column)
{
    if (LCocoaOutlineViewItemModel* item = makeItemForColumn(column))
        item->setImage(image);
}

appkit::Image* LCocoaListViewRowModel::imageForColumn(const std::string& column)
{
    LCocoaOutlineViewItemModel* item = itemForColumn(column);
    return item ? item->image() : nullptr;
}

void LCocoaListViewRowModel::setData(uint64_t data, const std::string& column)
{
    if (LCocoaOutlineViewItemModel* item = makeItemForColumn(column))
        item->data = data;
}

uint64_t LCocoaListViewRowModel::dataForColumn(const std::string& column)
{
    LCocoaOutlineViewItemModel* item = itemForColumn(column);
    return item ? item->data : 0;
}

// Hands out the item model itself, the type the list's cell comparison looks for; the key is a
// column identifier.
const appkit::KeyValueObject* LCocoaListViewRowModel::ValueForKey(const std::string& key) const
{
    int at = IndexOf(key);
    return at < 0 ? nullptr : dictItems[(size_t)at].get();
}
