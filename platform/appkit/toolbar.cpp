/*
 * Keeps a toolbar's ordered items and tells its window whenever what it shows may have changed.
 * Items are reference counted and in turn hold counted references to their view and menu form. A
 * new view or size of an item travels through the toolbar's Changed() to the window, while
 * validation goes the other way and asks the toolbar's delegate about each item.
 */
#include "platform/appkit/toolbar.h"

#include <algorithm>

#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace appkit {

const char kToolbarFlexibleSpaceItemIdentifier[] = "NSToolbarFlexibleSpaceItem";
const char kToolbarSeparatorItemIdentifier[] = "NSToolbarSeparatorItem";

// ---- Items

ToolbarItem::ToolbarItem(const std::string& itemIdentifier) : identifier(itemIdentifier) {}

ToolbarItem::~ToolbarItem()
{
    if (view)
        view->Release();
    if (menuForm)
        menuForm->Release();
}

void ToolbarItem::Release()
{
    if (--retainCount == 0)
        delete this;
}

void ToolbarItem::SetView(View* value)
{
    if (value == view)
        return;
    if (value)
        value->Retain();
    View* earlier = view;
    view = value;
    // An empty text goes on as null, which View::SetToolTip() records as having no tooltip.
    if (view)
        view->SetToolTip(toolTip.empty() ? nullptr : toolTip.c_str());
    // The band lets go of the earlier view before it may go.
    if (toolbar)
        toolbar->Changed();
    if (earlier)
        earlier->Release();
}

void ToolbarItem::SetToolTip(const std::string& text)
{
    toolTip = text;
    if (view)
        view->SetToolTip(toolTip.empty() ? nullptr : toolTip.c_str());
}

void ToolbarItem::SetMinSize(const Size& size)
{
    minSize = size;
    if (toolbar)
        toolbar->Changed();
}

void ToolbarItem::SetMaxSize(const Size& size)
{
    maxSize = size;
    if (toolbar)
        toolbar->Changed();
}

void ToolbarItem::SetMenuFormRepresentation(MenuItem* item)
{
    if (item == menuForm)
        return;
    if (item)
        item->Retain();
    if (menuForm)
        menuForm->Release();
    menuForm = item;
}

void ToolbarItem::Validate()
{
    if (toolbar && toolbar->Delegate())
        SetEnabled(toolbar->Delegate()->ValidateToolbarItem(*this));
}

// ---- The toolbar

Toolbar::Toolbar(const std::string& toolbarIdentifier) : identifier(toolbarIdentifier) {}

Toolbar::~Toolbar()
{
    // Items that others still hold outlive the toolbar, so the plain back pointer is cleared
    // before the reference goes.
    for (ToolbarItem* item : items) {
        item->toolbar = nullptr;
        item->Release();
    }
}

void Toolbar::Release()
{
    if (--retainCount == 0)
        delete this;
}

void Toolbar::InsertItemWithItemIdentifier(const std::string& itemIdentifier, int index)
{
    ToolbarItem* item = nullptr;
    if (itemIdentifier == kToolbarFlexibleSpaceItemIdentifier || itemIdentifier == kToolbarSeparatorItemIdentifier)
        item = new ToolbarItem(itemIdentifier);
    else if (delegate)
        item = delegate->ItemForItemIdentifier(*this, itemIdentifier, true);
    if (!item)
        return;
    // Positions outside the list are pulled in: with 3 items, 9 appends at 3 and -1 inserts at 0.
    // No Retain() follows, so the toolbar takes over the reference that came with the item.
    index = std::clamp(index, 0, (int)items.size());
    items.insert(items.begin() + index, item);
    item->toolbar = this;
    Changed();
}

void Toolbar::RemoveItemAtIndex(int index)
{
    if (index < 0 || index >= (int)items.size())
        return;
    ToolbarItem* item = items[(size_t)index];
    items.erase(items.begin() + index);
    // The window hears of the removal while the item is out of the list but still alive, since the
    // Release() below may destroy it.
    Changed();
    item->toolbar = nullptr;
    item->Release();
}

void Toolbar::SetVisible(bool value)
{
    if (value == visible)
        return;
    visible = value;
    Changed();
}

void Toolbar::ValidateVisibleItems()
{
    std::vector<ToolbarItem*> now = items;
    for (ToolbarItem* item : now)
        item->Validate();
}

void Toolbar::Changed()
{
    if (window)
        window->ToolbarChanged();
}

} // namespace appkit
