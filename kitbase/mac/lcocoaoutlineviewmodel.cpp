/*
 * Holds the images and expansion state behind outline view items and rows, and copies text into
 * fixed-size buffers.
 */
#include "kitbase/mac/lcocoaoutlineviewmodel.h"

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ltypes.h"
#include "platform/appkit/image.h"

LCocoaOutlineViewItemModel::~LCocoaOutlineViewItemModel()
{
    if (_image)
        _image->Release();
    if (_selectedImage)
        _selectedImage->Release();
}

void LCocoaOutlineViewItemModel::setImage(appkit::Image* value)
{
    // Retaining the new image before releasing the old one keeps it alive when the same image is
    // set again.
    if (value)
        value->Retain();
    if (_image)
        _image->Release();
    _image = value;
}

void LCocoaOutlineViewItemModel::setSelectedImage(appkit::Image* value)
{
    if (value)
        value->Retain();
    if (_selectedImage)
        _selectedImage->Release();
    _selectedImage = value;
}

void LCocoaOutlineViewRowModel::setExpanded(bool value)
{
    if (_expanded == value)
        return;
    _expanded = value;
    if (treeNode)
        treeNode->MarkChanged();
}

// The copy limit is LSTR whatever the buffer's real size, so callers must supply at least that
// much room. Null text gives an empty string.
char* LOutlineViewCopyText(const std::string* text, char* buffer)
{
    if (!buffer)
        return buffer;
    buffer[0] = 0;
    // Whole characters only: a sequence cut at the end would read back as a wrong character.
    if (text)
        utf8strlcpy(buffer, text->c_str(), LSTR);
    return buffer;
}
