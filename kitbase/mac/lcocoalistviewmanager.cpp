/*
 * Holds a list's rows and answers the window's questions about them. Rows are the top-level nodes
 * of a tree, cells are keyed by column ID strings, and pictures are indexes into arrImages. A new
 * row enters the tree at once while the view catches up in a queued reload; as long as
 * reloadQueued() is true, the view's row numbers need not be the tree's. For that reason inserting
 * skips the selection during that time, and deleting forces the reload first. Lookups that fail
 * give -1, 0, null or an empty text.
 */
#include "kitbase/mac/lcocoalistviewmanager.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cwctype>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugheld.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/llistviewlabeledithandler.h"
#include "kitbase/mac/lmacwindowmanager.h"
#include "platform/appkit/image.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/string.h"

const char kListCheckboxColumnID[] = "LV_CHECKBOX_COLUMN";

// Retaining the nodes keeps them valid for a walk that deletes rows as it goes.
LListViewSelectedRows::LListViewSelectedRows(std::vector<appkit::TreeNode*> nodes) : held(std::move(nodes))
{
    for (appkit::TreeNode* node : held)
        node->Retain();
}

LListViewSelectedRows::~LListViewSelectedRows()
{
    for (appkit::TreeNode* node : held)
        node->Release();
}

LCocoaListViewManager::LCocoaListViewManager(LCocoaListViewImpl* listView, const LVColDynamicGlobal* columns,
                                             const char* section, LWindow* window)
    : LCocoaOutlineViewManager(listView, window), _listView(listView), sharedColumnIDs(std::make_shared<LListColumnIDs>())
{
    LASSERTTEXT(listView != nullptr, "_listView != nil");
    // Without a list the manager gets no header and no columns.
    if (!listView)
        return;
    listView->SetDataSource(this);
    listView->SetDelegate(this);
    pEditHandler = nullptr;
    appkit::Window* platformWindow = listView->GetWindow();
    LASSERTTEXT(platformWindow && dynamic_cast<LMacWindowManager*>(platformWindow->Delegate()),
                "[listView.window.delegate isKindOfClass:[LMacWindowManager class]]");
    appkit::TableHeaderView* header = listView->HeaderView();
    // The new header takes over the old one's frame, or an empty one if there was none. The
    // reference from its creation is kept until the destructor.
    _lvHeader = new LCocoaListViewHeader(header ? header->Frame() : appkit::Rect{}, window);
    listView->SetHeaderView(_lvHeader);
    createColumns(columns, section);
}

LCocoaListViewManager::~LCocoaListViewManager()
{
    if (_lvHeader)
        _lvHeader->Release();
}

// Rows -------------------------------------------------------------------------------------------

LCocoaListViewRowModel* LCocoaListViewManager::createRow()
{
    // The rows share one column ID object through the pointer and hold no copies of it.
    return new LCocoaListViewRowModel(sharedColumnIDs);
}

LCocoaListViewRowModel* LCocoaListViewManager::rowAtIndex(int row)
{
    // A list's rows are the top-level rows.
    const std::vector<appkit::TreeNode*>& rows = _rootNode->ChildNodes();
    if (row < 0 || row >= (int)rows.size())
        return nullptr;
    // Null also when the node stands for an object of another class.
    return dynamic_cast<LCocoaListViewRowModel*>(rows[(size_t)row]->RepresentedObject());
}

int LCocoaListViewManager::appendRow(LCocoaListViewRowModel* row)
{
    // The row goes into the tree here, at the end, so its index is known before the view has
    // reloaded: with three rows before, the result is 3.
    assignRow(row, "", -1);
    queueReloadAndRestoreSelections(nullptr);
    return rowCount() - 1;
}

int LCocoaListViewManager::addRow(const char* const* texts, int textCount, int image, uintptr_t data)
{
    LCocoaListViewRowModel* row = createRow();
    // The shorter of texts and columns decides: five texts for three columns fill three cells. A
    // null array leaves the cells without text.
    for (int at = 0; texts && at < textCount && at < (int)arrColumnIDs.size(); at++)
        row->setText(texts[at], arrColumnIDs[(size_t)at]);
    if (!arrColumnIDs.empty()) {
        // A row's picture and data belong to its first column.
        row->setData((uint64_t)data, arrColumnIDs[0]);
        setImageForRow(row, arrColumnIDs[0], image, false);
    }
    return appendRow(row);
}

int LCocoaListViewManager::addRowWithImage(const char* const* texts, int textCount, int image)
{
    LCocoaListViewRowModel* row = createRow();
    for (int at = 0; texts && at < textCount && at < (int)arrColumnIDs.size(); at++)
        row->setText(texts[at], arrColumnIDs[(size_t)at]);
    if (!arrImages.empty() && !arrColumnIDs.empty()) {
        // Stricter than setImageForRow, which addRow uses with its data argument: an index equal
        // to the number of pictures is logged here too.
        if (image >= 0 && image < (int)arrImages.size())
            row->setImage(arrImages[(size_t)image], arrColumnIDs[0]);
        else
            LDEBUGPF("Invalid image index");
    }
    return appendRow(row);
}

int LCocoaListViewManager::addRow(const char* const* texts, int textCount)
{
    LCocoaListViewRowModel* row = createRow();
    for (int at = 0; texts && at < textCount && at < (int)arrColumnIDs.size(); at++)
        row->setText(texts[at], arrColumnIDs[(size_t)at]);
    return appendRow(row);
}

int LCocoaListViewManager::insertRow(const char* text, int atIndex, int image, uintptr_t data)
{
    // A position outside the list appends the row instead, and the result is then its real index.
    // With three rows, inserting at 3 is an append.
    if (atIndex < 0 || atIndex >= rowCount())
        return addRow(text, image, data);
    LCocoaListViewRowModel* row = createRow();
    if (!arrColumnIDs.empty()) {
        row->setText(text, arrColumnIDs[0]);
        row->setData((uint64_t)data, arrColumnIDs[0]);
        setImageForRow(row, arrColumnIDs[0], image, false);
    }
    // The rows selected now stay selected once the new row has moved them down.
    std::vector<appkit::TreeNode*> selected;
    // With a reload queued the view's selection cannot be matched to the tree's rows, so none is
    // noted and none is handed on.
    if (!reloadQueued())
        selected = selectedNodes();
    LListViewSelectedRows held(selected);
    assignRow(row, "", atIndex);
    queueReloadAndRestoreSelections(reloadQueued() || selected.empty() ? nullptr : &held.nodes());
    return atIndex;
}

void LCocoaListViewManager::setImageForRow(LCocoaListViewRowModel* row, const std::string& columnID, int imageIndex,
                                           bool alternateImage)
{
    if (!row)
        return;
    if (imageIndex < 0) {
        LDEBUGPF("%s %d", "Invalid image index:", imageIndex);
        return;
    }
    int count = (int)arrImages.size();
    // An index equal to the number of pictures quietly means no picture. With four pictures, 0 to
    // 3 are set, 4 does nothing, and 5 is logged.
    if (count == 0 || imageIndex == count)
        return;
    if (imageIndex > count) {
        LDEBUGPF("%s %d", "Invalid image index:", imageIndex);
        return;
    }
    appkit::Image* image = arrImages[(size_t)imageIndex];
    if (!image)
        return;
    if (LCocoaOutlineViewItemModel* item = row->makeItemForColumn(columnID)) {
        if (alternateImage)
            item->setSelectedImage(image);
        else
            item->setImage(image);
    }
}

// Cells ------------------------------------------------------------------------------------------

LCocoaListViewRowModel* LCocoaListViewManager::checkedRow(int row, bool quietWhenEmpty)
{
    // A negative row is turned away without a log line. The readers of text also pass
    // quietWhenEmpty, so asking an empty list logs nothing.
    if (row < 0)
        return nullptr;
    int count = rowCount();
    if (count == 0 && quietWhenEmpty)
        return nullptr;
    if (row >= count) {
        LDEBUGPF("Invalid row index");
        return nullptr;
    }
    LCocoaListViewRowModel* model = rowAtIndex(row);
    if (!model)
        LDEBUGPF("Invalid row");
    return model;
}

const std::string* LCocoaListViewManager::checkedColumnID(int column)
{
    if (column < 0 || column >= (int)arrColumnIDs.size()) {
        LDEBUGPF("Invalid column index");
        return nullptr;
    }
    // The pointer leads into arrColumnIDs and holds until that vector changes.
    return &arrColumnIDs[(size_t)column];
}

// Callers count columns in the order of arrColumnIDs, while the view has positions of its own; the
// ID links the two. The result is -1 for a column that does not exist.
int LCocoaListViewManager::displayColumnOf(int column) const
{
    if (!_listView || column < 0 || column >= (int)arrColumnIDs.size())
        return -1;
    return _listView->ColumnWithIdentifier(arrColumnIDs[(size_t)column]);
}

namespace {

// A cell setter's trace text, "Text: %s, row: %d, column: %d" as printf writes it, cut to the
// buffer (size bytes, terminated) as a trace line is cut.
void PutCellTraceText(char* buffer, size_t size, const char* text, int row, int column)
{
    char* at = buffer;
    // One byte is kept back for the terminator, so size must be at least 1. In a buffer of 16 the
    // line for text "abc" ends after the 15 characters "Text: abc, row:".
    char* const end = buffer + size - 1;
    auto put = [&](const char* part, size_t length) {
        length = std::min(length, (size_t)(end - at));
        memcpy(at, part, length);
        at += length;
    };
    auto putNumber = [&](int value) {
        // Room enough for a 32-bit number, which takes at most 11 characters with its sign.
        // to_chars writes no terminator, so the length comes from the end it returns.
        char digits[16];
        std::to_chars_result done = std::to_chars(digits, digits + sizeof digits, value);
        put(digits, (size_t)(done.ptr - digits));
    };
    put("Text: ", 6);
    put(text, strlen(text));
    put(", row: ", 7);
    putNumber(row);
    put(", column: ", 10);
    putNumber(column);
    *at = 0;
}

} // namespace

void LCocoaListViewManager::setItemText(const char* text, int row, int column)
{
    if (reloadQueued()) {
        // The list is being filled (its rows are shown by the reload to come): its cells' lines
        // are held and written together, which the reload does at the latest.
        char line[kLDebugLineSize];
        PutCellTraceText(line, sizeof line, text ? text : "", row, column);
        LDebugHoldPrettyFunctionLine(__PRETTY_FUNCTION__, line);
    } else {
        LTRACEPF("Text: %s, row: %d, column: %d", text ? text : "", row, column);
    }
    LCocoaListViewRowModel* model = checkedRow(row, false);
    if (!model)
        return;
    const std::string* id = checkedColumnID(column);
    if (!id)
        return;
    if (id->empty()) {
        LDEBUGPF("Missing column ID string for index %d", column);
        return;
    }
    // The model is changed first, so that the cell or the whole list redraws from the new text.
    model->setText(text, *id);
    // A reload to come shows the cell anyway (and the view's rows are not yet the list's).
    if (reloadQueued())
        return;
    // A column the view does not show needs no redraw. The cell alone is reloaded, in a way that
    // keeps the focus for a user who is typing in the list.
    int shown = displayColumnOf(column);
    if (shown >= 0)
        reloadCellPreservingFocusAtRow(row, shown);
}

char* LCocoaListViewManager::getItemText(char* buffer, int row, int column)
{
    if (!buffer)
        return buffer;
    // Emptied before the checks, so a bad row or column leaves an empty text. No size is passed,
    // so the caller must bring a buffer large enough for what LOutlineViewCopyText writes.
    buffer[0] = 0;
    LCocoaListViewRowModel* model = checkedRow(row, true);
    if (!model)
        return buffer;
    const std::string* id = checkedColumnID(column);
    if (!id)
        return buffer;
    return LOutlineViewCopyText(model->textForColumn(*id), buffer);
}

void LCocoaListViewManager::getItemLongText(LStringLongTemplate<char>* text, int row, int column)
{
    if (!text) {
        LDEBUGPF("Destination string not provided");
        return;
    }
    // Cleared before the checks, so a failed lookup does not leave the text of an earlier call.
    text->Clear();
    LCocoaListViewRowModel* model = checkedRow(row, true);
    if (!model)
        return;
    const std::string* id = checkedColumnID(column);
    if (!id)
        return;
    if (const std::string* cell = model->textForColumn(*id))
        text->Append(cell->c_str(), cell->size());
}

void LCocoaListViewManager::setItemImage(int imageIndex, int row, int column, bool alternateImage)
{
    LTRACEPF("Image index: %d, row: %d, column: %d", imageIndex, row, column);
    // A negative index leaves the cell's present picture as it is; it is no way to remove one.
    if (imageIndex < 0)
        return;
    LCocoaListViewRowModel* model = checkedRow(row, false);
    if (!model)
        return;
    if (arrImages.empty()) {
        LDEBUGPF("No images");
        return;
    }
    if (imageIndex >= (int)arrImages.size()) {
        LDEBUGPF("Invalid image index");
        return;
    }
    const std::string* id = checkedColumnID(column);
    if (!id)
        return;
    appkit::Image* image = arrImages[(size_t)imageIndex];
    if (!image) {
        LDEBUGPF("Invalid image");
        return;
    }
    if (LCocoaOutlineViewItemModel* item = model->makeItemForColumn(*id)) {
        if (alternateImage)
            item->setSelectedImage(image);
        else
            item->setImage(image);
    }
    // Reloads the one cell, at the position where the view shows the column.
    int shown = displayColumnOf(column);
    if (shown >= 0 && _listView)
        _listView->ReloadDataForRowIndexes(appkit::IndexSet{row}, appkit::IndexSet{shown});
}

int LCocoaListViewManager::getItemImage(int row, int column, bool alternateImage)
{
    // Any failure is only -1: callers ask of rows and columns freely.
    LCocoaListViewRowModel* model = rowAtIndex(row);
    if (!model || column < 0 || column >= (int)arrColumnIDs.size())
        return -1;
    LCocoaOutlineViewItemModel* item = model->itemForColumn(arrColumnIDs[(size_t)column]);
    appkit::Image* image = item ? (alternateImage ? item->selectedImage() : item->image()) : nullptr;
    if (!image)
        return -1;
    // Compares pointers, so a picture that is not in arrImages gives -1, and one listed twice
    // gives its first index.
    auto found = std::find(arrImages.begin(), arrImages.end(), image);
    return found == arrImages.end() ? -1 : (int)(found - arrImages.begin());
}

void LCocoaListViewManager::setItemData(uintptr_t data, int row, int column)
{
    // This line is named "Image:" in every trace so far; its value is the data.
    LTRACEPF("Image: %d, row: %d, column: %d", (int)data, row, column);
    LCocoaListViewRowModel* model = checkedRow(row, false);
    if (!model)
        return;
    const std::string* id = checkedColumnID(column);
    if (!id)
        return;
    // The data is not on show, so no reload follows.
    model->setData((uint64_t)data, *id);
}

uintptr_t LCocoaListViewManager::getItemData(int row, int column)
{
    // Any failure is only 0: callers ask of rows and columns freely.
    LCocoaListViewRowModel* model = rowAtIndex(row);
    if (!model || column < 0 || column >= (int)arrColumnIDs.size())
        return 0;
    // A stored 0 looks the same to the caller as a failure.
    return (uintptr_t)model->dataForColumn(arrColumnIDs[(size_t)column]);
}

// Finds ------------------------------------------------------------------------------------------

namespace {

// The code points of a UTF-8 text (a byte that begins no whole sequence stands for itself).
std::u32string CodePoints(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    const auto* p = (const unsigned char*)text.data();
    size_t n = text.size();
    for (size_t at = 0; at < n;) {
        unsigned char lead = p[at];
        // The top bits of the first byte give the length: 0xC3 shifted right by 5 is 6, so two
        // bytes. A byte that cannot begin a character gives 0.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text is treated the same way, which also keeps the
        // inner loop inside the text.
        if (length == 0 || at + length > n) {
            out.push_back(lead);
            at++;
            continue;
        }
        // The shifted mask strips the length bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. The bytes C3 A9 give 3, then 3 * 64 + 0x29 = 0xE9.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool whole = true;
        for (size_t k = 1; k < length; k++) {
            if ((p[at + k] & 0xC0) != 0x80) {
                whole = false;
                break;
            }
            code = (code << 6) | (p[at + k] & 0x3F);
        }
        // Steps on by one byte, not by the announced length, so a good character after a broken
        // one is still read.
        if (!whole) {
            out.push_back(lead);
            at++;
            continue;
        }
        out.push_back(code);
        at += length;
    }
    return out;
}

// The cell's text begins with the wanted text (all of it when whole), letter case ignored when
// asked. A shorter cell text does not match.
bool TextMatches(const std::string& cell, const std::string& wanted, bool whole, bool ignoreCase)
{
    // Exact case can be compared byte by byte. Ignoring case needs whole characters, since a
    // letter outside ASCII takes several bytes.
    if (!ignoreCase) {
        if (whole)
            return cell == wanted;
        return cell.size() >= wanted.size() && cell.compare(0, wanted.size(), wanted) == 0;
    }
    std::u32string a = CodePoints(cell);
    std::u32string b = CodePoints(wanted);
    // This also keeps the loop within the cell's text. Ignoring case, "read" matches "Readme" as a
    // beginning but not as a whole.
    if (whole ? a.size() != b.size() : a.size() < b.size())
        return false;
    // Equal characters pass without the two case lookups.
    for (size_t at = 0; at < b.size(); at++)
        if (a[at] != b[at] && LCharsetsLowerCaseChar(a[at]) != LCharsetsLowerCaseChar(b[at]))
            return false;
    return true;
}

} // namespace

int LCocoaListViewManager::findRowWithText(const char* text, int column, int startRow)
{
    // A start of -1 is accepted here, while the other finds want 0 or more. The match is the whole
    // text with exact case.
    if (!text || startRow < -1 || column < 0 || column >= (int)arrColumnIDs.size())
        return -1;
    const std::string wanted(text);
    const std::string& id = arrColumnIDs[(size_t)column];
    return searchForTreeNode(nullptr, startRow, [&](appkit::TreeNode* node, int) {
        LCocoaOutlineViewRowModel* row = LOutlineViewRowModelOfNode(node);
        const std::string* cell = row ? row->getColumnText(id) : nullptr;
        return cell && *cell == wanted;
    });
}

int LCocoaListViewManager::findRowWithTextPartialMatch(const char* text, int column, int startRow, bool ignoreCase)
{
    if (!text || startRow < 0 || column < 0 || column >= (int)arrColumnIDs.size())
        return -1;
    const std::string wanted(text);
    const std::string& id = arrColumnIDs[(size_t)column];
    return searchForTreeNode(nullptr, startRow, [&](appkit::TreeNode* node, int) {
        LCocoaOutlineViewRowModel* row = LOutlineViewRowModelOfNode(node);
        const std::string* cell = row ? row->getColumnText(id) : nullptr;
        // Partial means the beginning of the cell: "me" does not find "Readme".
        return cell && TextMatches(*cell, wanted, false, ignoreCase);
    });
}

int LCocoaListViewManager::findRowWithText(const char* text, const int* columns, int startRow, bool partialMatch,
                                           bool ignoreCase)
{
    if (!text || !columns || startRow < 0)
        return -1;
    std::vector<const std::string*> ids;
    // The column list ends at its first negative entry, which the caller must supply: {0, 2, -1}
    // searches columns 0 and 2. Columns beyond the last are left out without a word.
    for (const int* at = columns; *at >= 0; at++)
        if (*at < (int)arrColumnIDs.size())
            ids.push_back(&arrColumnIDs[(size_t)*at]);
    const std::string wanted(text);
    return searchForTreeNode(nullptr, startRow, [&](appkit::TreeNode* node, int) {
        LCocoaOutlineViewRowModel* row = LOutlineViewRowModelOfNode(node);
        if (!row)
            return false;
        // One matching column is enough for the row.
        for (const std::string* id : ids)
            if (const std::string* cell = row->getColumnText(*id))
                if (TextMatches(*cell, wanted, !partialMatch, ignoreCase))
                    return true;
        return false;
    });
}

int LCocoaListViewManager::findRowWithData(uintptr_t data, int column, int startRow)
{
    if (startRow < 0 || column < 0 || column >= (int)arrColumnIDs.size())
        return -1;
    const std::string& id = arrColumnIDs[(size_t)column];
    return searchForTreeNode(nullptr, startRow, [&](appkit::TreeNode* node, int) {
        LCocoaOutlineViewRowModel* row = LOutlineViewRowModelOfNode(node);
        // Data lives with the row's delegate, so a row without one cannot match, not even when 0
        // is wanted.
        return row && row->delegate && row->delegate->dataForColumn(id) == (uint64_t)data;
    });
}

void LCocoaListViewManager::deleteRowWithText(const char* text)
{
    // Removes at most one row, the one the search finds by the exact text of its first column.
    int row = findRowWithText(text, 0, 0);
    if (row >= 0)
        deleteRow(row);
}

// Deleting while walking the selection -----------------------------------------------------------

std::unique_ptr<LListViewSelectedRows> LCocoaListViewManager::createSelectedRowsArray()
{
    // Nothing selected gives null, not an empty object, so the caller must test the pointer.
    if (!_listView || _listView->NumberOfSelectedRows() == 0) {
        LTRACEPF("No row selection");
        return nullptr;
    }
    std::vector<appkit::TreeNode*> nodes;
    // The nodes are noted instead of row numbers, because the numbers shift as soon as a row is
    // deleted.
    for (int row : _listView->SelectedRowIndexes()) {
        appkit::TreeNode* node = treeNodeOfRow(row, nullptr);
        if (!node) {
            LDEBUGPF("Invalid node");
            continue;
        }
        nodes.push_back(node);
    }
    return std::make_unique<LListViewSelectedRows>(std::move(nodes));
}

// Deletes the row an iterator stands on. With selectedRows the index counts in that fixed list, so
// index 2 stays the third selected row whatever was deleted before. Without it the index counts in
// the present rows, and after deleting row 2 the next row is the new row 2.
void LCocoaListViewManager::deleteRowUsingIterator(const LMacWindow::LVIterator* iterator,
                                                   const LListViewSelectedRows* selectedRows)
{
    if (!iterator) {
        LDEBUGPF("Invalid iterator");
        return;
    }
    if (!iterator->list) {
        LDEBUGPF("Invalid list view");
        LDEBUGPF("%s %d", "Invalid iterator index:", -1);
        return;
    }
    if (iterator->index < 0) {
        LDEBUGPF("%s %d", "Invalid iterator index:", -1);
        return;
    }
    if (!_listView)
        return;
    // The reload, the end of editing and the selection reports can run foreign code, so the
    // manager holds itself; the returns further down must release it again.
    Retain();
    // The view's rows must be the tree's before one of them is taken out of it.
    ReloadAndRestoreSelectionsNow(true);
    endRowEditing();
    int index = iterator->index;
    appkit::TreeNode* node = nullptr;
    if (selectedRows) {
        if (index < (int)selectedRows->nodes().size())
            node = selectedRows->nodes()[(size_t)index];
    } else if (index < (int)_rootNode->ChildNodes().size()) {
        node = _rootNode->ChildNodes()[(size_t)index];
    }
    if (!node) {
        LDEBUGPF("%s %d", "Invalid iterator index:", index);
        Release();
        return;
    }
    // A node without a parent is no longer in the tree, as when it was removed earlier in the
    // walk.
    appkit::TreeNode* parent = node->ParentNode();
    if (!LOutlineViewRowModelOfNode(node) || !parent) {
        LDEBUGPF("Invalid node");
        Release();
        return;
    }
    // Taking the node out of its parent may drop the tree's reference, and it must last until the
    // end of the removal.
    node->Retain();
    if (selectedRows)
        bIgnoreSelectionChangeNotification = true;
    // The view takes the row out and keeps the other selected rows selected where they slide to.
    LListViewSelectedRows before(selectedNodes());
    // Compared again after the removal to learn whether the view reported a selection change
    // itself.
    int heard = selectionNotifications;
    // Taken while the node is still in the tree; the view and the tree must both remove at this
    // same position. The view knows top-level rows by a null parent.
    size_t position = node->IndexInParent();
    _listView->RemoveItemsAtIndexes(appkit::IndexSet{(int)position}, parent == _rootNode ? nullptr : parent,
                                    appkit::kTableViewAnimationSlideUp);
    parent->RemoveChildAt(position);
    // A selected row that went changed the selection, whether or not the view said so.
    if (selectionNotifications == heard && selectedNodes() != before.nodes())
        SelectionDidChange(*_listView);
    node->Release();
    // Must be reset before leaving, or later selection changes would be ignored as well.
    bIgnoreSelectionChangeNotification = false;
    reloadAndRestoreSelections();
    Release();
}

void LCocoaListViewManager::endSelectedRowsIteration(const LListViewSelectedRows* selectedRows)
{
    // Ends a walk over the selection with one command for all its deletions. The mark is cleared
    // in any case, so it cannot leak into the next walk.
    if (!bReceivedSelectionChangeNotification)
        return;
    bReceivedSelectionChangeNotification = false;
    if (!selectedRows || selectedRows->nodes().empty())
        return;
    std::vector<appkit::TreeNode*> now = selectedNodes();
    // Compares nodes by address and order. That is sound because selectedRows still holds its
    // nodes, so a new node cannot have the address of a deleted one.
    if (now != selectedRows->nodes())
        LViewSendControlCommand(selectionChangeCommand(), 0, pWindow);
}

// Editing ----------------------------------------------------------------------------------------

void LCocoaListViewManager::handleBeginEditing(LCocoaOutlineViewTextField* field)
{
    // The handler is told the list's id, not the cell.
    if (field && pEditHandler && _listView)
        pEditHandler->EvLVLabelEditBegin(_listView->Tag());
}

void LCocoaListViewManager::handleEndEditing(LCocoaOutlineViewTextField* field)
{
    if (!field || !_listView)
        return;
    // The handler may change the list (rename, reload) while it runs.
    Retain();
    if (pEditHandler) {
        // The text is copied before the handler runs, since the handler may change or remove the
        // field.
        std::string text = field->StringValue();
        // The row the field was edited in, which the selection need not be any more.
        appkit::TreeNode* node = field->rowNode();
        // A field that belongs to no row is reported as row -1.
        const int row = node ? _listView->RowForItem(node) : -1;
        pEditHandler->EvLVLabelEditFinish(_listView->Tag(), row, text.c_str());
    }
    if (pWindow && pWindow->hwndDlg)
        pWindow->hwndDlg->SetNeedsDisplay();
    Release();
}

void LCocoaListViewManager::textFieldReceivedFocus(LCocoaOutlineViewTextField* field)
{
    (void)field;
    LTRACEPF("%s", "");
}

appkit::View* LCocoaListViewManager::ViewForTableColumn(appkit::OutlineView& view, appkit::TableColumn* column,
                                                        appkit::TreeNode* item)
{
    LASSERTTEXT(&view == _listView, "listView == theView");
    // Special cells have the first say, and what they decline goes to the base class. A null
    // column goes there directly.
    appkit::View* cell = column ? specialCellForColumn(view, column, item) : nullptr;
    if (!cell)
        cell = LCocoaOutlineViewManager::ViewForTableColumn(view, column, item);
    // A cell that is a control follows the list's enabled state.
    if (cell && cell->HasEnabledState())
        cell->SetEnabled(view.IsEnabled());
    // A cell may be a plain container without an enabled state, so the text field inside it is set
    // separately.
    if (cell)
        if (LCocoaOutlineViewTextField* field = LCocoaOutlineViewImpl::getTextFieldForCellView(cell))
            field->SetEnabled(view.IsEnabled());
    return cell;
}

void LCocoaListViewManager::SelectionDidChange(appkit::OutlineView& view)
{
    // Counted before anything else runs; deleteRowUsingIterator compares the count to avoid
    // reporting one change twice.
    selectionNotifications++;
    LCocoaOutlineViewManager::SelectionDidChange(view);
    if (_listView)
        _listView->layoutBackgroundImage();
}
