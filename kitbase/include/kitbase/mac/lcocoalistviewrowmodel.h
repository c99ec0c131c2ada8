#pragma once
// One row of a list: an item model per data column (its text, images and data word), made when
// the column is first set. The row is its own row delegate, and a sort by a column identifier
// reads the row's item of that column. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoaoutlineviewmodel.h"

// The identifiers of a list's data columns in data-column order, shared by its rows.
using LListColumnIDs = std::vector<std::string>;

class LCocoaListViewRowModel : public LCocoaOutlineViewRowModel, public LCocoaOutlineViewRowDelegate {
public:
    // Sized for the columns as they are now.
    explicit LCocoaListViewRowModel(std::shared_ptr<const LListColumnIDs> columnIDs);

    // The item of the column; null for a column the row has no item for, or that is no data
    // column.
    LCocoaOutlineViewItemModel* itemForColumn(const std::string& column) override;
    // The same, made on first use; null only for an identifier that is no data column. Only the
    // row's first item can show an image.
    LCocoaOutlineViewItemModel* makeItemForColumn(const std::string& column);
    void setText(const char* text, const std::string& column) override;
    const std::string* textForColumn(const std::string& column) override;
    void setImage(appkit::Image* image, const std::string& column) override;
    appkit::Image* imageForColumn(const std::string& column) override;
    void setData(uint64_t data, const std::string& column) override;
    uint64_t dataForColumn(const std::string& column) override;

    // A sort by a column's identifier compares the rows' items of that column.
    const appkit::KeyValueObject* ValueForKey(const std::string& key) const override;

private:
    int IndexOf(const std::string& column) const;

    std::shared_ptr<const LListColumnIDs> ids;
    // One slot per data column (dictItems).
    std::vector<std::unique_ptr<LCocoaOutlineViewItemModel>> dictItems;
    bool anyItem = false;
};
