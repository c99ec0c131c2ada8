#pragma once
// The data source and delegate of an outline view: it owns the control's rows as a tree of nodes
// whose represented objects are row models, answers the view's questions about rows and
// children, builds the cell views, sends the selection and drag-start commands to the window,
// keeps the selection across reloads (also a reload queued to a later turn of the main loop),
// sorts, deletes, and passes drags on to the window's drag source and drop target.
//
// Rows are numbered from 0 in display order: a walk of the tree that enters a node's children
// only when its row model is expanded. The answers of that walk are kept until the tree or an
// expanded flag changes, so that looking rows up one after another stays cheap on long lists.
//
// The manager is counted: its owner (the list or tree view) holds one count, and a queued reload
// holds another until it has run. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kitbase/gen/lgeometry.h"
#include "platform/appkit/outlineview.h"

class LWindow;
class LGuiIcon;
class LGuiImageListItem;
template <class T>
class LList;
class LDragSource;
class LDropTarget;
class LCocoaOutlineViewImpl;
class LCocoaOutlineViewRowModel;
class LCocoaOutlineViewTextField;
class LCocoaListControlClickHandler;
class LOutlineViewLabelEditHandler;

namespace appkit {
class Image;
}

class LCocoaOutlineViewManager : public appkit::OutlineViewDataSource, public appkit::OutlineViewDelegate {
public:
    // Becomes neither the view's delegate nor its data source: the subclass makes it both.
    LCocoaOutlineViewManager(LCocoaOutlineViewImpl* view, LWindow* window);
    LCocoaOutlineViewManager(const LCocoaOutlineViewManager&) = delete;
    LCocoaOutlineViewManager& operator=(const LCocoaOutlineViewManager&) = delete;

    void Retain() { ++retainCount; }
    void Release();

    LWindow* kitbaseWindow() const { return pWindow; }
    LCocoaOutlineViewImpl* outlineView() const { return _outlineView; }
    appkit::TreeNode* rootNode() const { return _rootNode; }

    // Rows and nodes.
    int rowCount();
    int rowCountOfTree(appkit::TreeNode* node);
    bool isRowValid(int row);
    // Counting from the first child of the parent (null: the root); null out of range.
    appkit::TreeNode* treeNodeOfRow(int row, appkit::TreeNode* parent);
    // The first node below the parent, in pre-order over every level, whose text in the column
    // equals the text exactly; the parent itself when none does.
    appkit::TreeNode* treeNodeOfRow(const std::string& text, const std::string& columnID, appkit::TreeNode* parent);
    // The first shown row at or after fromRow, counting from the node's first child (null: the
    // root), whose node the predicate takes; -1 when none.
    int searchForTreeNode(appkit::TreeNode* node, int fromRow,
                          const std::function<bool(appkit::TreeNode* node, int row)>& predicate);
    int indexOfNode(const appkit::TreeNode* node);
    std::vector<size_t> indexPathOfRow(int row);
    // Places a new row (the node takes the row model) under the row whose text in the lookup
    // column is the parent text (the top level for an empty text or when no row has it): at the
    // end for a negative index, else at the index. The view is not reloaded.
    void assignRow(LCocoaOutlineViewRowModel* row, const char* parentText, int index);

    // The view's questions.
    int NumberOfChildrenOfItem(appkit::OutlineView& view, appkit::TreeNode* item) override;
    appkit::TreeNode* ChildOfItem(appkit::OutlineView& view, int index, appkit::TreeNode* item) override;
    bool IsItemExpandable(appkit::OutlineView& view, appkit::TreeNode* item) override;

    // The image table: items name images by their index in it.
    void setImages(const uint32_t* resourceIds);
    void setImageList(LList<LGuiImageListItem>& list);
    void setIcons(LGuiIcon* icons, int count);
    // The index of the icon's image; -1 for no icon or an icon without image.
    int setIcon(LGuiIcon* icon);
    const std::vector<appkit::Image*>& images() const { return arrImages; }

    // The columns (identifiers in definition order), the column looked up by text, the
    // alignment of each column's text.
    std::vector<std::string> arrColumnIDs;
    std::string nszColumn0ID;
    std::map<std::string, appkit::FieldAlignment> dictAlign;
    // The sort in force (entry 0).
    std::vector<appkit::SortDescriptor> arrSortDesc;

    // Editing and cells.
    void endRowEditing();
    void endRowEditing(int row);
    void reloadCellPreservingFocusAtRow(int row, int column);
    virtual void handleBeginEditing(LCocoaOutlineViewTextField* field) { (void)field; }
    virtual void handleEndEditing(LCocoaOutlineViewTextField* field) { (void)field; }
    virtual void textFieldReceivedFocus(LCocoaOutlineViewTextField* field) { (void)field; }
    appkit::View* ViewForTableColumn(appkit::OutlineView& view, appkit::TableColumn* column,
                                     appkit::TreeNode* item) override;
    appkit::TableRowView* RowViewForItem(appkit::OutlineView& view, appkit::TreeNode* item) override;
    void DidAddRowView(appkit::OutlineView& view, appkit::TableRowView* rowView, int row) override;
    void SelectionDidChange(appkit::OutlineView& view) override;

    // Reloads that keep the selection, by node.
    void reloadAndRestoreSelections();
    // With nodes, those are selected again; null: the rows selected now.
    void reloadAndRestoreGivenSelections(const std::vector<appkit::TreeNode*>* nodes);
    // The same once, on a later turn of the main loop; calls while one is queued do nothing.
    void queueReloadAndRestoreSelections(const std::vector<appkit::TreeNode*>* nodes);
    // When a reload is queued, or onlyIfQueued is false: at once, the queued one then doing
    // nothing.
    void ReloadAndRestoreSelectionsNow(bool onlyIfQueued);
    void ReloadAndRestoreSelectionsNow() { ReloadAndRestoreSelectionsNow(false); }
    bool reloadQueued() const { return bReloadQueued; }

    // Deleting, sorting, expanding.
    void deleteAllRows();
    void deleteRow(int row);
    void sortRows();
    void SortDescriptorsDidChange(appkit::OutlineView& view, const std::vector<appkit::SortDescriptor>& old) override;
    void expandRow(LCocoaOutlineViewRowModel* row);
    void collapseRow(LCocoaOutlineViewRowModel* row);
    void ItemDidExpand(appkit::OutlineView& view, appkit::TreeNode* item) override;
    void ItemDidCollapse(appkit::OutlineView& view, appkit::TreeNode* item) override;

    // Commands (-1: none) and handlers.
    int selectionChangeCommand() const { return _selectionChangeCommand; }
    void setSelectionChangeCommand(int command) { _selectionChangeCommand = command; }
    int checkStateChangeCommand() const { return _checkStateChangeCommand; }
    void setCheckStateChangeCommand(int command) { _checkStateChangeCommand = command; }
    int dragStartCommand() const { return _dragStartCommand; }
    void setDragStartCommand(int command) { _dragStartCommand = command; }
    // The commands posted for presses in the rows: made with the click handler when the first is
    // set (only with a window); -1 while there is no handler.
    void setClickCommand(int command);
    void setDoubleClickCommand(int command);
    void setRightClickCommand(int command);
    int clickCommand() const;
    int doubleClickCommand() const;
    int rightClickCommand() const;
    void createClickHandler();
    void destroyClickHandler();
    LCocoaListControlClickHandler* clickHandler() const { return _clickHandler; }
    // Cleared when the view goes: queued work then does nothing.
    bool asyncValid() const { return bAsyncValid; }
    void setAsyncValid(bool valid) { bAsyncValid = valid; }
    LOutlineViewLabelEditHandler* editHandler() const { return _editHandler; }
    void setEditHandler(LOutlineViewLabelEditHandler* handler) { _editHandler = handler; }
    LDragSource* dragSource() const { return pDragSource; }
    void setDragSource(LDragSource* source) { pDragSource = source; }
    LDropTarget* dropTarget() const { return pDropTarget; }
    void setDropTarget(LDropTarget* target) { pDropTarget = target; }
    appkit::DraggingSession* dragSession() const { return draggingSession; }
    const std::vector<appkit::TreeNode*>& dragNodes() const { return draggedNodes; }
    void resetDraggingSession();
    // The outline view that last handed a row to a drag.
    static appkit::OutlineView* draggedView() { return draggedOutlineView; }

    // Drags from the control.
    const appkit::KeyValueObject* PasteboardWriterForItem(appkit::OutlineView& view, appkit::TreeNode* item) override;
    void DraggingSessionWillBegin(appkit::OutlineView& view, appkit::DraggingSession& session,
                                  const appkit::Point& screenPoint, const std::vector<appkit::TreeNode*>& items) override;
    void DraggingSessionEnded(appkit::OutlineView& view, appkit::DraggingSession& session,
                              const appkit::Point& screenPoint, unsigned operation) override;
    // Drops on the control, passed on by the view.
    unsigned draggingEntered(const appkit::DraggingInfo& info);
    unsigned draggingUpdated(const appkit::DraggingInfo& info);
    void draggingExited(const appkit::DraggingInfo& info);
    void draggingEnded(const appkit::DraggingInfo& info);
    bool prepareForDragOperation(const appkit::DraggingInfo& info);
    bool performDragOperation(const appkit::DraggingInfo& info);

    // The view is going: nothing of the manager reaches it any more, and queued work does
    // nothing.
    void forgetView(LCocoaOutlineViewImpl* view);

    // A screen point (points) in the pixels of the window the view lies in.
    LPointI screenPointsToWindowPixels(const appkit::Point& screenPoint);

    // Set while a reload restores the selection: selection changes send no command.
    bool bIgnoreSelectionChangeNotification = false;
    // A selection change arrived while they were ignored.
    bool bReceivedSelectionChangeNotification = false;

protected:
    virtual ~LCocoaOutlineViewManager();

    // Observes the field's beginning and end of editing.
    void observeField(LCocoaOutlineViewTextField* field);
    void stopObservingField(LCocoaOutlineViewTextField* field);
    // The nodes of the selected rows (rows without a node skipped), each held.
    std::vector<appkit::TreeNode*> selectedNodes();

    LWindow* pWindow;
    LCocoaOutlineViewImpl* _outlineView;
    appkit::TreeNode* _rootNode;
    std::vector<appkit::Image*> arrImages;

private:
    // The rows in display order, walked again when the tree or a flag changed.
    void UpdateRowCache();
    bool DropTakesPart(const appkit::DraggingInfo& info) const;

    int retainCount = 1;
    LCocoaListControlClickHandler* _clickHandler = nullptr;
    std::vector<appkit::TreeNode*> draggedNodes;
    appkit::DraggingSession* draggingSession = nullptr;
    LDragSource* pDragSource = nullptr;
    LDropTarget* pDropTarget = nullptr;
    LOutlineViewLabelEditHandler* _editHandler = nullptr;
    bool bReloadQueued = false;
    bool bAsyncValid = true;
    int _selectionChangeCommand = -1;
    int _checkStateChangeCommand = -1;
    int _dragStartCommand = -1;
    // Observations of cell text fields: begin and end of editing.
    std::unordered_map<const LCocoaOutlineViewTextField*, std::pair<uint64_t, uint64_t>> observations;
    // The rows of the walk from the root, as of the tree's generation, and each node's row, made
    // from them when first asked for (a drawing needs only the rows).
    std::vector<appkit::TreeNode*> rowCache;
    std::unordered_map<const appkit::TreeNode*, int> rowOfNode;
    uint64_t cacheGeneration = 0;
    bool cacheValid = false;
    bool rowOfNodeValid = false;
    int countCache = 0;
    uint64_t countGeneration = 0;
    bool countValid = false;

    static appkit::OutlineView* draggedOutlineView;
};
