/*
 * Supplies the tree's outline view, the model behind a row and the check box drawn in a cell. The
 * view holds a counted reference to its manager and hands it the focus events of text fields. A
 * row model owns a single item and ignores column names, since the tree has one column. A click on
 * a check box travels from the button into the row model and then to the manager, which tells the
 * window.
 */
#include "kitbase/mac/lcocoatreeviewimpl.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcocoatreeviewmanager.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcustomcocoascrollview.h"

const char kTreeColumnID[] = "TVCOLUMN";

// The view -----------------------------------------------------------------------------------------

LCocoaTreeViewImpl::LCocoaTreeViewImpl(const appkit::Rect& rect, LWindow* window) : LCocoaOutlineViewImpl(rect, window)
{
}

// The manager can outlive the view when others hold it, so it is told to forget the view before
// the reference is released. Reversed, the calls could reach a manager already destroyed.
LCocoaTreeViewImpl::~LCocoaTreeViewImpl()
{
    if (_manager) {
        _manager->setAsyncValid(false);
        _manager->forgetView(this);
        _manager->Release();
        _manager = nullptr;
    }
}

void LCocoaTreeViewImpl::setDefaultSettingsAndFlags(const LTreeFlags& flags)
{
    // One column that takes the view's width; no focus ring here either.
    SetColumnAutoresizingStyle(appkit::ColumnAutoresizing::LastColumnOnly);
    // The flag word is tested bit by bit, so editing and check boxes can be switched on
    // independently.
    setEditable((flags.nFlags & kTreeFlagEditable) != 0);
    setHierarchical(true);
    setHasCheckboxes((flags.nFlags & kTreeFlagCheckBoxes) != 0);
}

// Takes a reference to the new manager before giving up the old one. Null is accepted and leaves
// the view without a manager.
void LCocoaTreeViewImpl::setManager(LCocoaTreeViewManager* manager)
{
    if (manager == _manager)
        return;
    if (manager)
        manager->Retain();
    if (_manager)
        _manager->Release();
    _manager = manager;
}

void LCocoaTreeViewImpl::textFieldReceivedFocus(LCocoaOutlineViewTextField* field)
{
    if (_manager)
        _manager->textFieldReceivedFocus(field);
}

void LCocoaTreeViewImpl::MouseDown(const appkit::Event& event)
{
    LViewLoseEditControlFocus(this);
    LCocoaOutlineViewImpl::MouseDown(event);
}

void LCocoaTreeViewImpl::RightMouseDown(const appkit::Event& event)
{
    LViewLoseEditControlFocus(this);
    // The window gets the right click first; the base class sees it only when the command call
    // returns false.
    if (!LViewSendCommandWithKey(this, keyCmdCtrlRightClick, pWindow))
        LCocoaOutlineViewImpl::RightMouseDown(event);
}

// Accepts the tree itself or a scroll view that has the tree as its document view. Another kind of
// control, or null, gives null.
LCocoaTreeViewImpl* LTreeViewOfControl(appkit::View* control)
{
    if (auto* tree = dynamic_cast<LCocoaTreeViewImpl*>(control))
        return tree;
    auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(control);
    return scroll ? dynamic_cast<LCocoaTreeViewImpl*>(scroll->DocumentView()) : nullptr;
}

// The row model -------------------------------------------------------------------------------------

LCocoaTreeViewRowModel::LCocoaTreeViewRowModel() : _item(std::make_unique<LCocoaOutlineViewItemModel>())
{
    // The row acts as its own delegate, so questions about a column's content come back to the
    // methods below.
    delegate = this;
    canHaveChildRows = true;
}

// The item stays owned by the row; the pointer must not be kept beyond the row's life.
LCocoaOutlineViewItemModel* LCocoaTreeViewRowModel::itemForColumn(const std::string& column)
{
    (void)column;
    return _item.get();
}

void LCocoaTreeViewRowModel::setText(const char* text, const std::string& column)
{
    (void)column;
    _item->setText(LMacNSStringFromString(text));
}

const std::string* LCocoaTreeViewRowModel::textForColumn(const std::string& column)
{
    (void)column;
    return _item->text();
}

void LCocoaTreeViewRowModel::setImage(appkit::Image* image, const std::string& column)
{
    (void)column;
    _item->setImage(image);
}

void LCocoaTreeViewRowModel::setSelectedImage(appkit::Image* image, const std::string& column)
{
    (void)column;
    _item->setSelectedImage(image);
}

appkit::Image* LCocoaTreeViewRowModel::imageForColumn(const std::string& column)
{
    (void)column;
    return _item->image();
}

void LCocoaTreeViewRowModel::setData(uint64_t data, const std::string& column)
{
    (void)column;
    _item->data = data;
}

uint64_t LCocoaTreeViewRowModel::dataForColumn(const std::string& column)
{
    (void)column;
    return _item->data;
}

// Hands out the whole item whatever the key, because the manager's sort comparison reads the text
// from an item model.
const appkit::KeyValueObject* LCocoaTreeViewRowModel::ValueForKey(const std::string& key) const
{
    (void)key;
    return _item.get();
}

// The check box -------------------------------------------------------------------------------------

LCocoaTreeViewCheckButton::LCocoaTreeViewCheckButton(const appkit::Rect& rect, LWindow* window)
    : LCocoaButtonImpl(rect, window)
{
    setTypeCheckBox();
    SetTitle("");
}

void LCocoaTreeViewCheckButton::handleCheckboxClick()
{
    // The row is updated before the manager is told, so a handler that looks at the row already
    // finds the new state. A state other than on counts as unchecked.
    if (_row)
        _row->checkboxState = State() == appkit::kControlStateOn;
    if (_treeViewManager)
        _treeViewManager->handleCheckboxClick();
}
