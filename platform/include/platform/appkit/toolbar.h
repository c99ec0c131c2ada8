#pragma once
// A window's toolbar (NSToolbar): an ordered list of items, each made by the toolbar's delegate
// from an identifier when it is inserted. Items carry their own views, which the window shows in
// a band at the top of its client area, left to right, a flexible space taking what is left.
// Counted objects; main thread only.

#include <string>
#include <vector>

#include "platform/appkit/geometry.h"

namespace appkit {

class MenuItem;
class Toolbar;
class View;
class Window;

// The standard items the toolbar makes itself.
extern const char kToolbarFlexibleSpaceItemIdentifier[];
extern const char kToolbarSeparatorItemIdentifier[];

enum ToolbarDisplayMode : int {
    kToolbarDisplayModeDefault = 0,
    kToolbarDisplayModeIconAndLabel = 1,
    kToolbarDisplayModeIconOnly = 2,
    kToolbarDisplayModeLabelOnly = 3,
};

class ToolbarItem {
public:
    explicit ToolbarItem(const std::string& identifier);
    ToolbarItem(const ToolbarItem&) = delete;
    ToolbarItem& operator=(const ToolbarItem&) = delete;

    void Retain() { ++retainCount; }
    void Release();

    const std::string& ItemIdentifier() const { return identifier; }
    // The toolbar holding the item; null while it holds none.
    Toolbar* GetToolbar() const { return toolbar; }

    // Retains the view (the earlier one is released).
    void SetView(View* view);
    View* GetView() const { return view; }
    const std::string& Label() const { return label; }
    void SetLabel(const std::string& text) { label = text; }
    // Also the tip of the item's view.
    const std::string& ToolTip() const { return toolTip; }
    void SetToolTip(const std::string& text);
    int Tag() const { return tag; }
    void SetTag(int value) { tag = value; }
    virtual bool IsEnabled() const { return enabled; }
    virtual void SetEnabled(bool value) { enabled = value; }
    // The item's size in the band (the view is given the largest).
    Size MinSize() const { return minSize; }
    Size MaxSize() const { return maxSize; }
    void SetMinSize(const Size& size);
    void SetMaxSize(const Size& size);
    // What the item is in the menu of items that did not fit (retained).
    MenuItem* MenuFormRepresentation() const { return menuForm; }
    void SetMenuFormRepresentation(MenuItem* item);
    // The standard validation: the delegate says whether the item is enabled.
    virtual void Validate();

protected:
    virtual ~ToolbarItem();

private:
    friend class Toolbar;
    int retainCount = 1;
    std::string identifier;
    Toolbar* toolbar = nullptr;
    View* view = nullptr;
    std::string label;
    std::string toolTip;
    int tag = 0;
    bool enabled = true;
    Size minSize;
    Size maxSize;
    MenuItem* menuForm = nullptr;
};

class ToolbarDelegate {
public:
    virtual ~ToolbarDelegate() = default;
    // A new item for the identifier (one count, taken by the toolbar), or null.
    virtual ToolbarItem* ItemForItemIdentifier(Toolbar& toolbar, const std::string& identifier,
                                               bool willBeInserted) = 0;
    virtual std::vector<std::string> DefaultItemIdentifiers(Toolbar& toolbar) = 0;
    virtual std::vector<std::string> AllowedItemIdentifiers(Toolbar& toolbar) { return DefaultItemIdentifiers(toolbar); }
    virtual std::vector<std::string> SelectableItemIdentifiers(Toolbar& toolbar)
    {
        (void)toolbar;
        return {};
    }
    virtual bool ValidateToolbarItem(ToolbarItem& item)
    {
        (void)item;
        return true;
    }
};

class Toolbar {
public:
    explicit Toolbar(const std::string& identifier);
    Toolbar(const Toolbar&) = delete;
    Toolbar& operator=(const Toolbar&) = delete;

    void Retain() { ++retainCount; }
    void Release();

    const std::string& Identifier() const { return identifier; }
    ToolbarDelegate* Delegate() const { return delegate; }
    void SetDelegate(ToolbarDelegate* value) { delegate = value; }
    bool AllowsUserCustomization() const { return allowsUserCustomization; }
    void SetAllowsUserCustomization(bool value) { allowsUserCustomization = value; }
    bool AutosavesConfiguration() const { return autosavesConfiguration; }
    void SetAutosavesConfiguration(bool value) { autosavesConfiguration = value; }
    int DisplayMode() const { return displayMode; }
    void SetDisplayMode(int mode) { displayMode = mode; }

    const std::vector<ToolbarItem*>& Items() const { return items; }
    // The item made for the identifier (by the toolbar for the standard ones, else by the
    // delegate) goes in at the index (kept within 0 to the item count); nothing when none is made.
    void InsertItemWithItemIdentifier(const std::string& identifier, int index);
    void RemoveItemAtIndex(int index);

    bool IsVisible() const { return visible; }
    void SetVisible(bool value);
    const std::string& SelectedItemIdentifier() const { return selected; }
    void SetSelectedItemIdentifier(const std::string& value) { selected = value; }
    // Every item validates itself.
    void ValidateVisibleItems();

    // The window it is attached to (Window::SetToolbar); null when none.
    Window* GetWindow() const { return window; }

private:
    friend class Window;
    friend class ToolbarItem;
    ~Toolbar();
    // The window shows the items again.
    void Changed();

    int retainCount = 1;
    std::string identifier;
    ToolbarDelegate* delegate = nullptr;
    bool allowsUserCustomization = true;
    bool autosavesConfiguration = false;
    int displayMode = kToolbarDisplayModeDefault;
    std::vector<ToolbarItem*> items;
    bool visible = true;
    std::string selected;
    Window* window = nullptr;
};

} // namespace appkit
