// A list's sorting (by a window's sorter or by the texts in the user's locale) and the drags of
// its rows that a window's drag handler hears of.
#include <algorithm>
#include <typeinfo>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"
#include "kitbase/mac/llistviewhelpers.h"
#include "kitbase/mac/llistviewsorter.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/string.h"

void LCocoaListViewManager::setLvSorter(LListViewSorter* sorter)
{
    pSorter = sorter;
    if (_listView)
        _listView->setSortableHeader(true);
}

appkit::SortDescriptor LCocoaListViewManager::sortDescriptorForColumn(const std::string& identifier, bool ascending)
{
    return appkit::SortDescriptor{identifier, ascending, [this](const appkit::KeyValueObject* left,
                                                                const appkit::KeyValueObject* right) {
                                      return compareCells(left, right);
                                  }};
}

namespace {

// The cell's item model; the exact type is checked first (a sort asks this twice per comparison,
// and the general cast took half of a large sort's time).
const LCocoaOutlineViewItemModel* ItemModelOf(const appkit::KeyValueObject* value)
{
    if (value && typeid(*value) == typeid(LCocoaOutlineViewItemModel))
        return static_cast<const LCocoaOutlineViewItemModel*>(value);
    return dynamic_cast<const LCocoaOutlineViewItemModel*>(value);
}

} // namespace

int LCocoaListViewManager::compareCells(const appkit::KeyValueObject* left, const appkit::KeyValueObject* right)
{
    static const std::string empty;
    auto* l = ItemModelOf(left);
    auto* r = ItemModelOf(right);
    const std::string& leftText = l && l->text() ? *l->text() : empty;
    const std::string& rightText = r && r->text() ? *r->text() : empty;
    if (!pSorter)
        return cf::StringCompareNumericInLocale(leftText, rightText);
    if (arrSortDesc.empty()) {
        LDEBUGPF("No active sort descriptor");
        return 0;
    }
    pSorter->nData1 = l ? l->data : 0;
    pSorter->nData2 = r ? r->data : 0;
    int order = pSorter->LVCompareFunc(pSorter, leftText.c_str(), rightText.c_str());
    if (order == 0)
        return 0;
    int sign = order > 0 ? 1 : -1;
    return arrSortDesc.front().ascending ? sign : -sign;
}

void LCocoaListViewManager::sortRowsUsingColumn(int column)
{
    appkit::TableColumn* found = tableColumnOfDataColumn(column);
    if (!found || !found->SortDescriptorPrototype())
        return;
    _listView->SetSortDescriptors({*found->SortDescriptorPrototype()});
}

void LCocoaListViewManager::sortRowsUsingColumn(int column, bool ascending)
{
    appkit::TableColumn* found = tableColumnOfDataColumn(column);
    if (!found)
        return;
    appkit::SortDescriptor descriptor = sortDescriptorForColumn(found->Identifier(), ascending);
    found->SetSortDescriptorPrototype(descriptor);
    bIgnoreSelectionChangeNotification = true;
    _listView->SetSortDescriptors({descriptor});
    bIgnoreSelectionChangeNotification = false;
}

int LCocoaListViewManager::getSortColumn() const
{
    if (arrSortDesc.empty())
        return 0;
    auto found = std::find(arrColumnIDs.begin(), arrColumnIDs.end(), arrSortDesc.front().key);
    return (int)(found - arrColumnIDs.begin());
}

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
    lvDragSession = &session;
    lvDraggedNodes = items;
    LListViewDragHandler::DragSessionStarted(&session, pDragHandler, &view);
    pDragHandler->EvLVDragBegin(view.Tag());
    appkit::IndexSet rows;
    for (appkit::TreeNode* node : items)
        if (int row = indexOfNode(node); row >= 0)
            rows.push_back(row);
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
        appkit::Rect inWindow = window->ConvertRectFromScreen(appkit::MakeRect(screenPoint.x, screenPoint.y, 1, 1));
        appkit::Point inList = view.ConvertPointFromBase(inWindow.origin);
        row = view.RowAtPoint(inList);
        if (row < 0)
            row = inList.y < 0 ? 0 : view.NumberOfRows();
    }
    LPointI at = screenPointsToWindowPixels(screenPoint);
    LListViewDragHandler* handler = pDragHandler;
    handler->EvLVDragFinishRow(view.Tag(), std::max(row, 0));
    handler->EvLVDragFinish(view.Tag(), at.x, at.y);
    LListViewDragHandler::DragSessionFinished();
    lvDragSession = nullptr;
    lvDraggedNodes.clear();
}
