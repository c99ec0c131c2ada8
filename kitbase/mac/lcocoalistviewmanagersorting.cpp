// A list's sorting (by a window's sorter or by the texts in the user's locale) and the drags of
// its rows that a window's drag handler hears of.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"
#include "kitbase/mac/llistviewhelpers.h"
#include "kitbase/mac/llistviewsorter.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/string.h"

// The sorter is only stored: rows already shown keep their order until the next sort. With a null
// sorter, compareCells and prepareCells fall back to the locale's order of the texts. The pointer
// is not owned here and must stay valid while a sort runs, because each comparison goes through
// it.
void LCocoaListViewManager::setLvSorter(LListViewSorter* sorter)
{
    pSorter = sorter;
    if (_listView)
        _listView->setSortableHeader(true);
}

// The key is the column's identifier, which getSortColumn later looks up in arrColumnIDs. Both
// functions stored in the descriptor capture this manager, so it must outlive every copy of the
// descriptor.
appkit::SortDescriptor LCocoaListViewManager::sortDescriptorForColumn(const std::string& identifier, bool ascending)
{
    appkit::SortDescriptor descriptor{identifier, ascending,
                                      [this](const appkit::KeyValueObject* left, const appkit::KeyValueObject* right) {
                                          return compareCells(left, right);
                                      }};
    descriptor.prepare = [this](const std::vector<const appkit::KeyValueObject*>& cells) { return prepareCells(cells); };
    return descriptor;
}

namespace {

// The cell's item model; the exact type is checked first (the general cast is slow).
const LCocoaOutlineViewItemModel* ItemModelOf(const appkit::KeyValueObject* value)
{
    if (value && typeid(*value) == typeid(LCocoaOutlineViewItemModel))
        return static_cast<const LCocoaOutlineViewItemModel*>(value);
    // Derived classes, foreign types and null all end here; casting a null pointer gives null.
    return dynamic_cast<const LCocoaOutlineViewItemModel*>(value);
}

// A missing model or text reads as the empty string. That string is static because callers keep
// the reference, and prepareCells even its address, after the return.
const std::string& TextOf(const LCocoaOutlineViewItemModel* model)
{
    static const std::string empty;
    return model && model->text() ? *model->text() : empty;
}

// What a sort by the sorter compares of each cell, taken once: the texts one after another in
// one block (each as far as its first NUL, as the sorter reads it) and the cells' data words.
struct SortCells {
    std::vector<char> texts;
    // Offsets into the block, one for each cell. The texts "ab" and "c" are stored as ab, NUL, c,
    // NUL with the offsets 0 and 3.
    std::vector<size_t> at;
    std::vector<uint64_t> data;
    const char* Text(size_t n) const { return texts.data() + at[n]; }
};

} // namespace

// Compares one pair without preparation. A cell with no item model takes part as an empty text
// with the data word 0, so rows with unset cells can still be ordered.
int LCocoaListViewManager::compareCells(const appkit::KeyValueObject* left, const appkit::KeyValueObject* right)
{
    auto* l = ItemModelOf(left);
    auto* r = ItemModelOf(right);
    const std::string& leftText = TextOf(l);
    const std::string& rightText = TextOf(r);
    if (!pSorter)
        return cf::StringCompareNumericInLocale(leftText, rightText);
    return compareForSorter(leftText.c_str(), l ? l->data : 0, rightText.c_str(), r ? r->data : 0);
}

// Shared by compareCells and the function prepareCells returns, so both ways of sorting give the
// same order. pSorter must not be null here. Only the direction of the first descriptor counts.
int LCocoaListViewManager::compareForSorter(const char* leftText, uint64_t leftData, const char* rightText,
                                            uint64_t rightData)
{
    if (arrSortDesc.empty()) {
        LDEBUGPF("No active sort descriptor");
        return 0;
    }
    // The data words reach the sorter through its own fields, not as arguments, so they must be
    // set again before each call, and two sorts must not use one sorter at the same time.
    pSorter->nData1 = leftData;
    pSorter->nData2 = rightData;
    int order = pSorter->LVCompareFunc(pSorter, leftText, rightText);
    if (order == 0)
        return 0;
    // The sorter may return any number; just its sign is kept before the direction is applied. A
    // result of 7 gives 1 when ascending and -1 when descending.
    int sign = order > 0 ? 1 : -1;
    return arrSortDesc.front().ascending ? sign : -sign;
}

// Returns a comparison that takes two positions in cells, not two cells. The type checks and text
// lookups are then done once per cell instead of once per comparison.
std::function<int(size_t, size_t)>
LCocoaListViewManager::prepareCells(const std::vector<const appkit::KeyValueObject*>& cells)
{
    // The locale's comparison reads the whole texts where they are.
    if (!pSorter) {
        // Only addresses are kept, so the models and their texts must stay unchanged while the
        // returned function is in use. The table is shared, so copies of the function do not copy
        // it.
        auto texts = std::make_shared<std::vector<const std::string*>>(cells.size());
        for (size_t n = 0; n < cells.size(); n++)
            (*texts)[n] = &TextOf(ItemModelOf(cells[n]));
        return [texts](size_t left, size_t right) {
            return cf::StringCompareNumericInLocale(*(*texts)[left], *(*texts)[right]);
        };
    }
    // The sorter's: each comparison then reads two short texts lying close together instead of
    // two item models and their strings spread over the heap.
    auto table = std::make_shared<SortCells>();
    table->at.resize(cells.size());
    table->data.resize(cells.size());
    // Holds the source addresses between the measuring pass and the copying pass.
    std::vector<const char*> texts(cells.size());
    size_t bytes = 0;
    for (size_t n = 0; n < cells.size(); n++) {
        const LCocoaOutlineViewItemModel* model = ItemModelOf(cells[n]);
        texts[n] = TextOf(model).c_str();
        table->data[n] = model ? model->data : 0;
        table->at[n] = bytes;
        // One byte more than the length, for the closing NUL. The texts "ab", "" and "xyz" get the
        // offsets 0, 3 and 4, and the block needs 8 bytes.
        bytes += strlen(texts[n]) + 1;
    }
    // The block gets its full size before the first copy, so it is allocated once.
    table->texts.resize(bytes);
    for (size_t n = 0; n < cells.size(); n++)
        memcpy(table->texts.data() + table->at[n], texts[n], strlen(texts[n]) + 1);
    // Texts and data are a snapshot, but the sorter and the direction are read from the manager at
    // each comparison.
    return [this, table](size_t left, size_t right) {
        return compareForSorter(table->Text(left), table->data[left], table->Text(right), table->data[right]);
    };
}

// Sorts with the descriptor the column already carries, and so in its stored direction. A column
// without one is left alone.
void LCocoaListViewManager::sortRowsUsingColumn(int column)
{
    appkit::TableColumn* found = tableColumnOfDataColumn(column);
    if (!found || !found->SortDescriptorPrototype())
        return;
    _listView->SetSortDescriptors({*found->SortDescriptorPrototype()});
}

// Makes a new descriptor for the wanted direction and leaves it on the column as well, so that a
// later call without a direction repeats this one.
void LCocoaListViewManager::sortRowsUsingColumn(int column, bool ascending)
{
    appkit::TableColumn* found = tableColumnOfDataColumn(column);
    if (!found)
        return;
    appkit::SortDescriptor descriptor = sortDescriptorForColumn(found->Identifier(), ascending);
    found->SetSortDescriptorPrototype(descriptor);
    // The flag covers the whole change of descriptors. Afterwards it becomes false whatever it was
    // before, so a caller that had raised it must raise it again.
    bIgnoreSelectionChangeNotification = true;
    _listView->SetSortDescriptors({descriptor});
    bIgnoreSelectionChangeNotification = false;
}

int LCocoaListViewManager::getSortColumn() const
{
    if (arrSortDesc.empty())
        return 0;
    // A key that is not among the identifiers gives their count, one past the last position. With
    // no descriptor at all the answer is 0, the same as for the first column.
    auto found = std::find(arrColumnIDs.begin(), arrColumnIDs.end(), arrSortDesc.front().key);
    return (int)(found - arrColumnIDs.begin());
}

// Asks the list view itself, while getSortColumn reads arrSortDesc. False can mean descending,
// unsorted or no list view.
bool LCocoaListViewManager::isSortAscending() const
{
    if (!_listView || _listView->SortDescriptors().empty())
        return false;
    return _listView->SortDescriptors().front().ascending;
}

// Drags ------------------------------------------------------------------------------------------

const appkit::KeyValueObject* LCocoaListViewManager::PasteboardWriterForItem(appkit::OutlineView& view,
                                                                             appkit::TreeNode* item)
{
    if (!pDragHandler)
        return LCocoaOutlineViewManager::PasteboardWriterForItem(view, item);
    // The row's model serves as the pasteboard writer itself.
    return LOutlineViewRowModelOfNode(item);
}

void LCocoaListViewManager::DraggingSessionWillBegin(appkit::OutlineView& view, appkit::DraggingSession& session,
                                                     const appkit::Point& screenPoint,
                                                     const std::vector<appkit::TreeNode*>& items)
{
    if (!pDragHandler) {
        LCocoaOutlineViewManager::DraggingSessionWillBegin(view, session, screenPoint, items);
        return;
    }
    // The session and its nodes are recorded before the handler hears of the drag. The move and
    // end calls compare their session with this one and pass on no other.
    lvDragSession = &session;
    lvDraggedNodes = items;
    LListViewDragHandler::DragSessionStarted(&session, pDragHandler, &view);
    pDragHandler->EvLVDragBegin(view.Tag());
    appkit::IndexSet rows;
    // Nodes for which indexOfNode gives a negative index are left out of the selection.
    for (appkit::TreeNode* node : items)
        if (int row = indexOfNode(node); row >= 0)
            rows.push_back(row);
    // The nodes may arrive in any order; rows 5 and 2 become 2 and 5 for the index set.
    std::sort(rows.begin(), rows.end());
    view.SelectRowIndexes(rows, false);
}

void LCocoaListViewManager::DraggingSessionMovedTo(appkit::OutlineView& view, appkit::DraggingSession& session,
                                                   const appkit::Point& screenPoint)
{
    if (!pDragHandler || &session != lvDragSession)
        return;
    LPointI at = screenPointsToWindowPixels(screenPoint);
    pDragHandler->EvLVDragMove(view.Tag(), at.x, at.y);
}

void LCocoaListViewManager::DraggingSessionEnded(appkit::OutlineView& view, appkit::DraggingSession& session,
                                                 const appkit::Point& screenPoint, unsigned operation)
{
    if (!pDragHandler || &session != lvDragSession) {
        LCocoaOutlineViewManager::DraggingSessionEnded(view, session, screenPoint, operation);
        return;
    }
    // The end point in the list's rows: the row there, else 0 above them and the count below.
    int row = -1;
    if (appkit::Window* window = view.GetWindow()) {
        // The window converts rectangles, so the point travels as the origin of a 1 by 1 one.
        appkit::Rect inWindow = window->ConvertRectFromScreen(appkit::MakeRect(screenPoint.x, screenPoint.y, 1, 1));
        appkit::Point inList = view.ConvertPointFromBase(inWindow.origin);
        row = view.RowAtPoint(inList);
        // With 12 rows, a point at y = -5 gives row 0 and a point below the last row gives 12, one
        // past the last index. Without a window the row stays -1 and is raised to 0 for the
        // handler.
        if (row < 0)
            row = inList.y < 0 ? 0 : view.NumberOfRows();
    }
    LPointI at = screenPointsToWindowPixels(screenPoint);
    // A local copy, so both calls below reach the same handler even if the first one changes
    // pDragHandler.
    LListViewDragHandler* handler = pDragHandler;
    handler->EvLVDragFinishRow(view.Tag(), std::max(row, 0));
    handler->EvLVDragFinish(view.Tag(), at.x, at.y);
    // The record of the drag is dropped after both handler calls, so the session and its nodes are
    // still there while the handler works.
    LListViewDragHandler::DragSessionFinished();
    lvDragSession = nullptr;
    lvDraggedNodes.clear();
}
