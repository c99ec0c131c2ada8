#pragma once
// The data of lists and trees: one item model per cell (its text, images and the caller's data)
// and one row model per row, which is what the row's tree node represents. A row model hands out
// its cells through its row delegate, the subclass row models being their own delegate. The node
// owns its row model, a subclass row model its item models. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/appkit/textfield.h"
#include "platform/appkit/treenode.h"

namespace appkit {
class Image;
}

class LCocoaOutlineViewItemModel : public appkit::KeyValueObject {
public:
    LCocoaOutlineViewItemModel() = default;
    ~LCocoaOutlineViewItemModel() override;
    LCocoaOutlineViewItemModel(const LCocoaOutlineViewItemModel&) = delete;
    LCocoaOutlineViewItemModel& operator=(const LCocoaOutlineViewItemModel&) = delete;

    // The cell has an image area.
    bool canShowImage = false;
    // The caller's data word of the cell.
    uint64_t data = 0;

    // Null when the cell has no text (it shows as an empty text).
    const std::string* text() const { return _text ? &*_text : nullptr; }
    void setText(const std::string& value) { _text = value; }
    void setText(std::string&& value) { _text = std::move(value); }
    void clearText() { _text.reset(); }
    // Retained; null clears.
    appkit::Image* image() const { return _image; }
    void setImage(appkit::Image* value);
    // Shown while the row is selected; none: the image.
    appkit::Image* selectedImage() const { return _selectedImage; }
    void setSelectedImage(appkit::Image* value);

private:
    std::optional<std::string> _text;
    appkit::Image* _image = nullptr;
    appkit::Image* _selectedImage = nullptr;
};

// How a row model hands out its cells, each named by its column's identifier.
class LCocoaOutlineViewRowDelegate {
public:
    virtual ~LCocoaOutlineViewRowDelegate() = default;
    virtual LCocoaOutlineViewItemModel* itemForColumn(const std::string& column) = 0;
    // The text of a zero-terminated 8-bit string (as LMacNSStringFromString reads it).
    virtual void setText(const char* text, const std::string& column) = 0;
    // Null when the column has no text.
    virtual const std::string* textForColumn(const std::string& column) = 0;
    virtual void setImage(appkit::Image* image, const std::string& column) = 0;
    virtual appkit::Image* imageForColumn(const std::string& column) = 0;
    virtual void setData(uint64_t data, const std::string& column) = 0;
    virtual uint64_t dataForColumn(const std::string& column) = 0;
};

class LCocoaOutlineViewRowModel : public appkit::KeyValueObject {
public:
    LCocoaOutlineViewRowModel() = default;
    LCocoaOutlineViewRowModel(const LCocoaOutlineViewRowModel&) = delete;
    LCocoaOutlineViewRowModel& operator=(const LCocoaOutlineViewRowModel&) = delete;

    // The row may be expanded.
    bool canHaveChildRows = false;
    // The row's check box is checked.
    bool checkboxState = false;
    // The node whose represented object this row is (not owned).
    appkit::TreeNode* treeNode = nullptr;
    // Hands out the row's cells (not owned).
    LCocoaOutlineViewRowDelegate* delegate = nullptr;

    // The row is expanded: kept equal to the view's expansion, read by every row walk (a change
    // is marked on the tree, so that what was counted from it is counted again).
    bool expanded() const { return _expanded; }
    void setExpanded(bool value);

    // Per-row colours: the text colour is kept for the subclasses; the background is given to
    // the row's view.
    const std::optional<appkit::CalibratedColor>& textColor() const { return _textColor; }
    void setTextColor(const std::optional<appkit::CalibratedColor>& color) { _textColor = color; }
    const std::optional<appkit::CalibratedColor>& backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(const std::optional<appkit::CalibratedColor>& color) { _backgroundColor = color; }

    LCocoaOutlineViewItemModel* getColumnItem(const std::string& column) const
    {
        return delegate ? delegate->itemForColumn(column) : nullptr;
    }
    const std::string* getColumnText(const std::string& column) const
    {
        return delegate ? delegate->textForColumn(column) : nullptr;
    }

private:
    bool _expanded = false;
    std::optional<appkit::CalibratedColor> _textColor;
    std::optional<appkit::CalibratedColor> _backgroundColor;
};

// The row model of a tree node; null for none.
inline LCocoaOutlineViewRowModel* LOutlineViewRowModelOfNode(const appkit::TreeNode* node)
{
    return node ? dynamic_cast<LCocoaOutlineViewRowModel*>(node->RepresentedObject()) : nullptr;
}

// A cell's text into a caller's buffer of 260 bytes: at most 259 bytes, ending after the last
// whole UTF-8 character that fits, and a terminator; a missing text gives the empty text.
// Returns the buffer.
char* LOutlineViewCopyText(const std::string* text, char* buffer);
